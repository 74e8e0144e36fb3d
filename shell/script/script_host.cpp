/*
 * Gives the script machine a host to call when no other is installed, and keeps the pointer to the
 * one in use. That pointer is never null, so callers of GetScriptHost need no check.
 */
#include "shell/script/script_host.h"

#include "foundation/log.h"
#include "shell/script/script_machine.h"

namespace {

ScriptHost g_builtin_host;
ScriptHost* g_host = &g_builtin_host;

}  // namespace

bool ScriptHost::ShowText(const char* text) {
    LogPrintf("%s:%s: ShowText: no message window, text not shown. \"%s\"", kScrTag, kScrWarning,
              text ? text : "");
    return true;
}

void ScriptHost::EnterAdvMode(const char*, const char*) {}

bool ScriptHost::EndScriptThread(const char*, bool) {
    return false;
}

bool ScriptHost::CallCommand(uint32_t number, ScrArgs, double) {
    LogPrintf("%s:%s: CallCommand: no(%u) is not available.", kScrTag, kScrError, number);
    return false;
}

bool ScriptHost::RefreshVariableViewer(const char*, int32_t position) {
    return position != -1;
}

ScriptHost& GetScriptHost() {
    return *g_host;
}

ScriptHost* SetScriptHost(ScriptHost* host) {
    // The built-in host is reported as null, so handing the result back to SetScriptHost restores
    // it too.
    ScriptHost* previous = g_host == &g_builtin_host ? nullptr : g_host;
    g_host = host ? host : &g_builtin_host;
    return previous;
}
