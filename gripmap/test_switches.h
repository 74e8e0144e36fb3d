// Switches for tests of the real gripmap, read from the environment when it starts:
//   VORN_TEST_INPUT=PATH    feed an input script (platform/input/input_script.h), one frame
//                           a pass of the dialog's loop, with the extra action "click ID"
//                           (the pointer presses and releases on that control); two frames
//                           after its last line the dialog ends as if its steps ran out
//                           (nothing is written unless the script clicked "关闭")
//   VORN_TEST_PAD=A,B,H     attach a virtual pad of A axes, B buttons and H hats first
//   VORN_TEST_CAPTURE=PATH  write the dialog's last frame as a PNG when it closes
// Problems with them are written to the standard error (the log is off in gripmap).
// Relative paths are taken from the working folder. A normal run sets none of them and is
// not affected.
#pragma once

// Reads the switches and prepares the run: queues the script as the dialog's test steps
// and attaches the pad. Call once the input layer runs. False (said on the standard error)
// when the input script cannot be read: a run meant to be driven must not go on undriven.
bool StartGripmapTestRun();
// Writes the picture and detaches the pad; call before the input layer shuts down.
void EndGripmapTestRun();
