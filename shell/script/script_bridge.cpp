/*
 * Carries values and calls between the scenario script and the battle. Arguments of a script
 * command are turned into typed values, with a fallback for missing ones. In the other direction,
 * queued hooks write variables, start a script through the installed services and then write more
 * variables. The services are one shared set, looked up at each use, so installing them later also
 * affects hooks already queued.
 */
#include "shell/script/script_bridge.h"

#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "shell/script/game_variables.h"
#include "shell/script/scr_value.h"

namespace {

ScriptBridgeServices& Services() {
    static ScriptBridgeServices services;
    return services;
}

bool StartCalledScript(const char* file, const char* label, int32_t start_value) {
    const ScriptBridgeServices& s = Services();
    if (s.startScript) return s.startScript(file, label, start_value);
    // The flag is shared by all hooks, so only the first failure for want of an engine is logged;
    // later ones just return false.
    static bool reported = false;
    if (!reported) {
        reported = true;
        LogPrintf("ScriptCallHook: no adventure engine to start \"%s\" at \"%s\"", file, label);
    }
    return false;
}

// The queue deletes through SafeDelete, so a hook whose destructor throws is logged.
void DeleteHook(std::unique_ptr<ScriptCallHook>& hook) {
    // Ownership is released first so that the unique_ptr does not delete the hook a second time.
    ScriptCallHook* raw = hook.release();
    SafeDelete(raw);
}

}  // namespace

void SetScriptBridgeServices(ScriptBridgeServices services) {
    Services() = std::move(services);
}

// --- ScriptParams -------------------------------------------------------------------------

ScriptParams::ScriptParams(const char* name, ScrArgs args, int32_t required)
    : name_(name), args_(args), required_(required) {}

ScriptValue ScriptParams::Get(int32_t index, const ScriptValue& fallback) const {
    const char* name = name_ ? name_ : "";
    if (index < 0 || static_cast<size_t>(index) >= args_.size()) {
        // With required 2, a missing index 2 is logged while a missing index 3 quietly gives the
        // fallback, as an optional parameter.
        if (index <= required_)
            LogPrintf("Error: Script parameters are insufficient. (%s index:%d)", name, index);
        return fallback;
    }
    try {
        const ScrValue& v = *args_[index];
        switch (v.kind) {
            case kScrFloat:
                return ScriptValue(v.AsFloat());
            case kScrString:
                return ScriptValue(v.text);
            case kScrRef:
                return ScriptValue(GetVar(v.RawPayload()));
            default:
                // The payload bits are read back as signed: 0xFFFFFFFF becomes -1, which is also
                // what a none value gives.
                return ScriptValue(static_cast<int32_t>(v.AsU32()));
        }
    } catch (...) {
        LogPrintf("Error: A type does not suit. (%s index:%d)", name, index);
        return fallback;
    }
}

int32_t ScriptParams::GetInt(int32_t index, int32_t fallback) const {
    return Get(index, ScriptValue(fallback)).AsInt();
}

// --- Calls ---------------------------------------------------------------------------------

void VariableSet::Apply() const {
    if (setDrawFlag && Services().setBattleDrawFlag) Services().setBattleDrawFlag(drawFlag);
    for (const auto& [index, value] : words) SetVar(static_cast<uint32_t>(index), &value);
}

ScriptCallHook::ScriptCallHook(const char* label_text, const char* script_file, int32_t start_value)
    : scriptFile(script_file ? script_file : ""),
      label(label_text ? label_text : ""),
      startValue(start_value) {}

bool ScriptCallHook::Run(ScriptCallQueue& queue) {
    before.Apply();
    const std::string& file = scriptFile.empty() ? queue.defaultScriptFile : scriptFile;
    // The words of the first set stay written even when the start fails; only the second set
    // depends on success.
    if (!StartCalledScript(file.c_str(), label.c_str(), startValue)) return false;
    after.Apply();
    return true;
}

ScriptCallQueue::~ScriptCallQueue() {
    for (std::unique_ptr<ScriptCallHook>& hook : calls_) DeleteHook(hook);
}

bool ScriptCallQueue::Push(std::unique_ptr<ScriptCallHook> hook) {
    if (!hook) return false;
    calls_.push_back(std::move(hook));
    return true;
}

int ScriptCallQueue::RunNext() {
    while (!calls_.empty()) {
        // The hook leaves the queue before it runs, so a Push made during Run appends behind the
        // remaining hooks without touching this one.
        std::unique_ptr<ScriptCallHook> hook = std::move(calls_.front());
        calls_.pop_front();
        const bool started = hook->Run(*this);
        DeleteHook(hook);
        if (started) return 1;
    }
    return 0;
}

int ScriptCallQueue::Update(bool battle_mode_active) {
    return battle_mode_active ? RunNext() : 2;
}
