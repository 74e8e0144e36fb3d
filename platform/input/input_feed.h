// Feeding input without hardware: events pushed into the queue as a device would send them,
// and virtual game pads. Used by tests and by headless runs that drive the game.
#pragma once

#include <cstdint>

namespace platform {

// `repeat`: the key's auto-repeat while it is held.
void FeedKey(uint8_t key_code, bool down, bool repeat = false);
// Button index as the mouse state numbers them: 0 left, 1 right, 2 middle, 3-4 side.
void FeedMouseButton(int button, bool down);
void FeedMouseMotion(int dx, int dy);
void FeedMouseWheel(int notches);
// Window focus as the window layer reports it (null: the program's only window).
void FeedFocus(void* window, bool gained);

// A virtual pad: returns its handle (>= 0) or -1. Axis values are -32768..32767, hat values
// a bit set of 1 up, 2 right, 4 down, 8 left.
int AttachVirtualPad(int axes, int buttons, int hats);
void DetachVirtualPad(int handle);
void SetVirtualPadAxis(int handle, int axis, int value);
void SetVirtualPadButton(int handle, int button, bool down);
void SetVirtualPadHat(int handle, int hat, uint8_t value);

}  // namespace platform
