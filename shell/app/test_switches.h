// Switches for tests and measured runs, read from the environment once at start-up:
//   VORN_TEST_FRAMES=N      end the run cleanly after N presented frames
//   VORN_TEST_CAPTURE=PATH  write the back buffer of the last frame to PATH as a PNG
//   VORN_TEST_CAPTURE_WINDOW=1  capture the window as shown instead: with the menu bar and
//                           the panels over the game's picture
//   VORN_TEST_INPUT=PATH    feed the input events of a script file (ParseTestInput)
//   VORN_TEST_PAD=A,B,H     attach a virtual pad of A axes, B buttons and H hats before the
//                           input devices are made (the script's pad actions move it)
//   VORN_TEST_ANSWER=yes|no answer every message box so (default: each box's default)
//   VORN_TEST_LOSE_DEVICE=N make the device lost at frame N and give it back at N + 2
//   VORN_TEST_STEP=MS       every frame takes exactly MS milliseconds of game time
//   VORN_TEST_WORDS=A-B     log the script's words A to B when the last script thread ends
//                           and when the frame limit ends the run
//   VORN_TEST_VOICES=1      log every voice that starts playing
// A normal run sets none of them and is not affected. Relative paths are taken from the
// working folder the program was started in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input/input_script.h"

// The device actions of platform/input/input_script.h, "char TEXT", "command ID" and
// "quit".
using TestInputEvent = platform::ScriptedInput;

struct TestSwitches {
    uint64_t frames = 0;  // 0: no limit
    std::string capture;
    bool capture_window = false;
    std::vector<TestInputEvent> input;
    std::string answer;
    std::string pad;  // the virtual pad's "AXES,BUTTONS,HATS"; empty: none
    uint64_t lose_device_at = 0;
    uint32_t step_ms = 0;  // 0: the real clock
    uint32_t words_first = 0, words_last = 0;
    bool words = false;
    bool voices = false;
};

const TestSwitches& GetTestSwitches();
// " v1 v2 ..." of the words VORN_TEST_WORDS names.
std::string TestWordsText();
// Reads the environment (and the input script); errors in the script are logged and the
// line skipped. False, with the reason in `error`, when the input script cannot be read: a
// run that was meant to be driven must not go on undriven.
bool ReadTestSwitches(std::string* error = nullptr);
// Input script lines: "<frame> <action> <arguments>", '#' starts a comment. Keys are key
// codes in hex ("0x3D") or decimal; "command ID" posts a menu command to the main window.
std::vector<TestInputEvent> ParseTestInput(const std::string& text, std::string* errors);
// The virtual pad of VORN_TEST_PAD, attached once the input layer runs and detached before
// it shuts down; nothing without the switch.
void AttachTestPad();
void DetachTestPad();

// Called after each presented frame by the message loop: feeds the input due, forces the
// device loss, captures and ends the run when the frame limit is reached.
void AfterTestFrame(uint64_t frames_presented);
// Called before each frame: feeds the events due before it.
void BeforeTestFrame(uint64_t frames_presented);
// While the game is halted no frame is presented, so the input of frames to come is fed
// one frame's worth at a time: fed input that halts the game (Pause, the menu bar at the
// top edge) can then also resume it. False when no input is left.
bool FeedTestInputWhileHalted();

// The back buffer as a PNG; false when it cannot be read or written.
bool CaptureBackBuffer(const std::string& native_path);
