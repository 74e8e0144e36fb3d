// The game mode a battle object takes while it lives: Enter saves the current mode and sets
// the new one, Leave gives the saved one back. An empty scope holds 9 (nothing saved).
#pragma once

#include <cstdint>

class GameModeScope {
  public:
    GameModeScope() = default;
    GameModeScope(const GameModeScope&) = delete;
    GameModeScope& operator=(const GameModeScope&) = delete;
    // Leaves when something is still saved.
    ~GameModeScope();

    // False when a mode is already saved or `mode` is 9; else saves GameMode, sets `mode`.
    bool Enter(int32_t mode);
    // Restores the saved mode and empties the scope; nothing when empty.
    void Leave();

    int32_t saved = 9;
};
