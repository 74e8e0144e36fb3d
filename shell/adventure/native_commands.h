// The native commands of the scenario script, numbers 0 to 36, and the system functions of
// command 0. CallCommand reads a command's arguments from the operand stack in place and
// calls into the adventure scene, music, sounds, voices, the registry and the battle; its
// result tells the machine whether the script goes on in this frame (true) or waits for the
// next one (false). Commands that return a value store it in GameVariables word 9.
//
// Arguments are read by kind: n 32-bit, w 16-bit, b 8-bit, f float, t text, var an output
// word (a reference names its word). An argument the call does not have reads as its
// default, never past the list. Script values used as sizes, amplitudes or indices are
// checked before use.
#pragma once

#include <cstdint>

#include "shell/script/script_host.h"

inline constexpr uint32_t kLastScrCommand = 36;

bool CallCommand(uint32_t number, ScrArgs args, double time_step);
// Command 0.
bool SystemCommand(uint32_t function, ScrArgs args);

// The prefix of a save title for the player's unit kind (1 to 4) and difficulty (0 to 2),
// ending in a full-width colon; empty for any other pair.
const char* SaveTitlePrefix(int32_t unit_kind, int32_t difficulty);

// The largest shake amplitude in pixels a script may ask for.
inline constexpr int32_t kMaxShakeAmplitude = 800;
