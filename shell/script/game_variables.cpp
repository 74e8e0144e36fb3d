/*
 * Handles variable accesses beyond the current end of the store, and forwards the free functions
 * to the script machine's single store. Get and Set come here only when their inline bounds test
 * fails.
 */
#include "shell/script/game_variables.h"

#include "foundation/log.h"
#include "shell/script/script_machine.h"

int32_t GameVariables::GetSlow(uint32_t index) {
    LogPrintf("%s:%s: GetVar: index(%d)", kScrTag, kScrError, static_cast<int>(index));
    // The index is unsigned, so a script's -1 arrives as 4294967295 and is refused here, although
    // the log prints it as -1.
    if (index >= kMaxGameVariables) {
        LogPrintf("%s:%s: GetVar: index(%d) is beyond the limit of %u words, refused", kScrTag,
                  kScrError, static_cast<int>(index), kMaxGameVariables);
        return 0;
    }
    // Even a read changes the size: index 9 in a 5-word store leaves 10 words. The resize may move
    // them, so pointers into words() do not survive it.
    words_.resize(static_cast<size_t>(index) + 1, 0);
    return words_[index];
}

const int32_t* GameVariables::SetSlow(uint32_t index, const int32_t* value) {
    LogPrintf("%s:%s: SetVar: index(%d)", kScrTag, kScrError, static_cast<int>(index));
    if (index >= kMaxGameVariables) {
        LogPrintf("%s:%s: SetVar: index(%d) is beyond the limit of %u words, refused", kScrTag,
                  kScrError, static_cast<int>(index), kMaxGameVariables);
        return value;
    }
    words_.resize(static_cast<size_t>(index) + 1, 0);
    words_[index] = *value;
    return value;
}

GameVariables& ScriptVariables() {
    return CScript::Instance().variables();
}

int32_t GetVar(uint32_t index) {
    return ScriptVariables().Get(index);
}

const int32_t* SetVar(uint32_t index, const int32_t* value) {
    return ScriptVariables().Set(index, value);
}

void RestoreGlobals() {
    CScript::Instance().RestoreGlobals();
}
