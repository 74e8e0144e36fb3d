// Input scripts of tests and headless runs: what a player does, frame by frame, as text.
// Lines "<frame> <action> <arguments>"; '#' starts a comment; numbers are decimal or hex
// ("0x3D"). The device actions every program understands:
//   key CODE, keyup CODE          a key (platform/input/input_keys.h) pressed, released
//   button N, buttonup N          a mouse button (0 left, 1 right, 2 middle, 3-4 side)
//   move DX DY, wheel NOTCHES     the mouse moved, its wheel turned
//   padbutton N, padbuttonup N    a button of the scripted pad pressed, released
//   padaxis AXIS VALUE            an axis of the scripted pad moved (-32768..32767)
//   padhat HAT BITS               a hat of the scripted pad (1 up, 2 right, 4 down, 8 left)
// Programs add actions of their own (vorn "char" and "quit", gripmap "click").
//
// The scripted pad is a virtual pad attached for the run, described as "AXES,BUTTONS,HATS".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ScriptedInput {
    uint64_t frame = 0;  // fed before this frame is run
    std::string action;
    std::vector<std::string> args;
    // Argument i as a number; 0 when it is missing.
    long Number(size_t i) const;
};

// The lines whose action is a device action or one of `program_actions`, in order. Lines
// with another action or a frame that is not a number are skipped and reported in
// `errors` (optional) as "line N: <text>\n".
std::vector<ScriptedInput> ParseInputScript(std::string_view text,
                                            std::initializer_list<std::string_view> program_actions,
                                            std::string* errors);

// Feeds a device action; false for any other action. Pad actions without a scripted pad
// do nothing.
bool FeedDeviceInput(const ScriptedInput& input);

// Attaches the scripted pad (replacing one attached before); false for a spec that does not
// read as three counts, or when no virtual pad can be attached. Detach it before the input
// layer shuts down.
bool AttachScriptedPad(std::string_view spec);
void DetachScriptedPad();

}  // namespace platform
