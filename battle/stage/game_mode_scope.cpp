/*
 * Swaps the global GameMode for the life of a scope; kGameModeIdle in saved marks it empty, so
 * Idle itself is never saved over.
 */
#include "battle/stage/game_mode_scope.h"

#include "shell/modes/game_mode.h"  // the program's game-mode word

GameModeScope::~GameModeScope() {
    Leave();
}

bool GameModeScope::Enter(int32_t mode) {
    if (saved != kGameModeIdle || mode == kGameModeIdle) return false;
    saved = GameMode;
    GameMode = mode;
    return true;
}

void GameModeScope::Leave() {
    if (saved == kGameModeIdle) return;
    GameMode = saved;
    saved = kGameModeIdle;
}
