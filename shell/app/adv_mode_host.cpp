/*
 * Ties script threads to the game-mode stack: entering pushes the adventure mode, and the end of a
 * thread pops one. The installed adventure handler runs the scripts in its update and has no draw
 * part.
 */
#include "shell/app/adv_mode_host.h"

#include "foundation/log.h"
#include "shell/app/frame_driver.h"
#include "shell/modes/game_mode.h"
#include "shell/script/script_machine.h"

namespace {

std::function<void()> g_last_thread_ended;
AdvModeHost g_host;

}  // namespace

void AdvModeHost::EnterAdvMode(const char*, const char*) {
    PushGameMode(kGameModeAdventure);
}

bool AdvModeHost::EndScriptThread(const char*, bool explicit_end) {
    PopGameMode();
    // Fires only if the ended thread has already left the list.
    if (CScript::Instance().threads().empty() && g_last_thread_ended) g_last_thread_ended();
    // Read after the pop, so it tests the mode returned to.
    return explicit_end && GameMode == kGameModeAdventure;
}

void SetLastThreadEndedHandler(std::function<void()> handler) {
    g_last_thread_ended = std::move(handler);
}

void InstallAdvModeWithoutScene() {
    SetScriptHost(&g_host);
    SetGameModeHandler(kGameModeAdventure,
                       {[](double& time_step) { RunScripts(time_step); }, nullptr});
    LogPrintf("Adventure scene: not available, scripts run without pictures and texts");
}
