// The display hooks of the title screen (game mode 6): parts of the game that draw behind or
// over the title, and may veto its steps, push a TitleHook. The hooks keep the order they
// were added in and the last one is the current hook. Every hook hears the title's events,
// the oldest first, so what was pushed first draws first, behind what came later (the field
// backdrop behind the ranking board over it); a veto of any of them holds. The battle side's
// field backdrop and ranking board use them as the title does, so the list lives here,
// beside the game mode, where both reach it. Main thread only.
#pragma once

#include <cstdint>

// The title's events, with the argument each carries. A result 0 vetoes where noted.
enum TitleHookEvent : int32_t {
    kTitleHookRemoved = 0,      // the hook is being removed; argument 0
    kTitleHookUpdate = 1,       // start of the title update (time value: the step); 0 skips it
    kTitleHookClock = 2,        // the title clock advanced (time value: the step)
    kTitleHookClose = 3,        // a close was requested; 0 cancels it
    kTitleHookChoose = 5,       // an item with a label was chosen (its index); 0 cancels
    kTitleHookScript = 6,       // an item's script was started (the last chosen index)
    kTitleHookBeforeDraw = 7,   // before the title is drawn (the render target); 0 skips it
    kTitleHookItem = 8,         // before drawing item i in its normal look; 0 skips it
    kTitleHookItemDone = 9,     // after it
    kTitleHookHover = 10,       // before drawing the hovered item; 0 skips it
    kTitleHookHoverDone = 11,   // after it
    kTitleHookSelect = 12,      // before drawing the selected item; 0 skips it
    kTitleHookSelectDone = 13,  // after it
    kTitleHookAfterDraw = 14,   // after the title was drawn (the render target)
    kTitleHookCreate = 15,      // sent by the code that adds a hook, with its own argument
};

struct TitleHook;
using TitleHookCallback = int32_t (*)(TitleHook* hook, int32_t event, intptr_t argument,
                                      double time, void* user);

struct TitleHook {
    TitleHookCallback callback = nullptr;
    void* user = nullptr;
};

// Appends a hook and makes it current; null for a missing callback. The caller sends
// kTitleHookCreate itself when it needs it.
TitleHook* AddTitleHook(TitleHookCallback callback, void* user);
// Sends kTitleHookRemoved to the hook, frees it and takes it out of the list (a callback may
// remove its own hook); the last one left becomes current. True when the list changed.
bool RemoveTitleHook(TitleHook* hook);
// Every listed hook hears the event, the oldest first; 0 when any of them answered 0, else 1
// (also without a hook). A hook removed by an earlier one does not hear it, a hook added
// meanwhile first hears the next event.
int32_t SendTitleHookEvent(int32_t event, intptr_t argument, double time);
// Whether the hook is still in the list.
bool IsTitleHookAlive(const TitleHook* hook);
// The current hook, or null.
TitleHook* CurrentTitleHook();
// RemoveTitleHook until the list is empty.
void RemoveAllTitleHooks();
