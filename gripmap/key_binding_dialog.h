// The set-up dialog "『Velmora』　键位设置": the keys of the battle's eight actions and,
// for the chosen game controller, its buttons for the four button actions, with a preview
// of its stick. A binding is captured by clicking its slot and pressing the key or button;
// "关闭" writes the bindings into the settings store (gripmap/bindings.h), Escape and the
// close box leave without writing. Choosing another controller writes the bindings of the
// one chosen before at once (a later Escape keeps that write).
//
// Input comes from the global DIApplication, polled every 16 ms while the dialog is shown;
// without one, or without a controller, the dialog still binds what it can.
#pragma once

#include "gripmap/bindings.h"
#include "platform/ui/ui.h"

// Control ids.
enum : int {
    kIdPadGroup = 1011,
    kIdPadCombo = 1014,
    kIdStickPreview = 1015,
    kIdStickX = 1012,
    kIdStickY = 1013,
    kIdPadDefaults = 1263,
    kIdKeyDefaults = 1264,
    kIdClose = platform::ui::kIdOk,
};
// The edits of the slots: pad buttons of slots 4-7, keys of slots 0-7.
inline constexpr int kFirstPadEdit = 1208;
inline constexpr int kFirstKeyEdit = 1213;
// The poll timer, and the capture timer of the focused edit (named by the edit's id).
inline constexpr int kPollTimer = kIdStickPreview;
inline constexpr int kPollPeriodMs = 16;

// The slot of an edit; -1 for any other id.
int PadSlotFromEditId(int id);
int KeySlotFromEditId(int id);
// The edit of a slot; 0 for a slot that has none (pad slots 0-3).
int PadEditId(int slot);
int KeyEditId(int slot);

// Shows the dialog modally in a window of its own; returns 1 ("关闭"), 2 (Escape or the
// close box), or the dialog layer's answer when it cannot be shown or its test steps ran
// out.
int RunKeyBindingDialog();
