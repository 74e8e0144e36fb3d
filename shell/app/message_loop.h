// The main loop: one message or one frame at a time until the quit message. While nothing
// is due (halted, a frame would come too early, no device to draw with) it waits for the
// next message or window timer instead of spinning.
#pragma once

// Returns the quit message's exit code.
int RunMessageLoop();
