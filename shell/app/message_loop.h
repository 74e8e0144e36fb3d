// The main loop: one message or one frame at a time until the quit message. While nothing
// is due (halted, a frame would come too early, no device to draw with) it waits for the
// next message or window timer instead of spinning. While a movie plays no game frame runs:
// messages are dispatched and the movie's pictures are shown as they come due.
#pragma once

#include <cstdint>

// What a playing movie posts to its owner window when its events wait (WM_USER + 91).
inline constexpr uint32_t kMsgMovieNotify = 1115;

// Returns the quit message's exit code.
int RunMessageLoop();
