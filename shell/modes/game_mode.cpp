/*
 * Holds the running mode apart from the stack of interrupted ones, so nested pushes unwind in
 * reverse order, newest first.
 */
#include "shell/modes/game_mode.h"

int GameMode = kGameModeIdle;
std::deque<int> GameModeStack;

void PushGameMode(int mode) {
    GameModeStack.push_back(GameMode);
    GameMode = mode;
}

bool PopGameMode() {
    if (GameModeStack.empty()) return false;
    GameMode = GameModeStack.back();
    GameModeStack.pop_back();
    return true;
}

void ResetGameMode() {
    GameModeStack.clear();
    GameMode = kGameModeIdle;
}
