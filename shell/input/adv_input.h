// The eight input actions of the adventure scene, the title screen and the menus, bound to
// keys and pad buttons by the controller set-up program, and the reader's input of one frame
// as the adventure update sees it.
//
// Action   role here                  default key      default pad button
//   0      up (backlog back)          DIK_UP (200)     none
//   1      down (backlog forward)     DIK_DOWN (208)   none
//   2      left                       DIK_LEFT (203)   none
//   3      right                      DIK_RIGHT (205)  none
//   4      confirm / advance          DIK_Z (44)       0
//   5      cancel / hide window       DIK_X (45)       1
//   6      skip                       DIK_C (46)       2
//   7      not used here              DIK_SPACE (57)   none
//
// The key table is "KeyCustom" of the subkey "custom" (eight 32-bit key codes); the pad
// table is the value named by the attached pad's instance GUID in its braced form (eight
// signed 32-bit button indices). Each is read on first use and kept once a read succeeded;
// until then the defaults answer and the next query reads again.
#pragma once

#include <cstdint>

class DIApplication;

inline constexpr int kAdvActionCount = 8;
inline constexpr char kKeyCustomValue[] = "KeyCustom";

// The key code bound to an action (the default for an action outside 0-7).
uint32_t LoadKeyCustom(int action);
// The button index of the attached pad bound to an action; -1 for none.
int32_t LoadPadCustom(int action);
// Forget the tables read (tests, and after the set-up program rewrote them).
void ResetInputBindings();

// Down now / down now and up in the previous poll, for the keyboard of DIApplication.
bool IsKeyHeld(const DIApplication* di, uint32_t key);
bool IsKeyPressed(const DIApplication* di, uint32_t key);
// The same for pad buttons; false without a pad or for a negative index.
bool IsPadButtonHeld(const DIApplication* di, int32_t button);
bool IsPadButtonPressed(const DIApplication* di, int32_t button);

// The reader's input of one frame.
struct AdvInputFrame {
    int32_t wheel = 0;            // mouse wheel movement since the last poll
    bool backHeld = false;        // up, page up, action 0, or the pad pushed up past 90 %
    bool forwardHeld = false;     // down, page down, action 1, or the pad pushed down
    bool skipHeld = false;        // a control key or the pad's skip button held
    bool skipPressed = false;     // the skip key pressed in this poll
    bool advancePressed = false;  // left click, Enter, keypad Enter, action 4 key or button
    bool leftButtonHeld = false;
    bool rightClick = false;   // right button pressed
    bool hidePressed = false;  // space, action 5 key or button (not the right button)
    double keyRepeatDelay = 0.5;
    double keyRepeatInterval = 0.05;
};

// Reads the frame's input from the input object (none: nothing pressed).
AdvInputFrame ReadAdvInput(const DIApplication* di);
