// GameMode: which of the adventure, battle and title code gets the frame, and the stack of
// the modes to go back to. A script thread that starts pushes the mode it interrupts and
// sets the adventure mode; every thread end pops one. Plain globals of the main thread.
#pragma once

#include <deque>

enum : int {
    kGameModeAdventure = 1,
    kGameModeBattle = 3,
    kGameModeTitle = 6,
    kGameModeIdle = 9,  // nothing is updated or drawn; also any value not listed here
};

extern int GameMode;
// Previous modes, pushed and popped at the back.
extern std::deque<int> GameModeStack;

// Pushes the current mode and sets `mode`.
void PushGameMode(int mode);
// Pops the back of the stack into GameMode; false (and the mode kept) when it is empty.
bool PopGameMode();
// Idle with an empty stack: the state of a new run and of the adventure reset.
void ResetGameMode();
