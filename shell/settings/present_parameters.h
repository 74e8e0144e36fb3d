// The display settings turned into the device's present parameters: back-buffer size and
// format, depth format, windowed flag, refresh rate and presentation interval.
#pragma once

#include "platform/gfx/gfx.h"

// Whether the adapter takes a depth format with the present back-buffer format (in full
// screen the back buffer's format is the display's; in a window it is the desktop's).
bool DepthFormatAccepted(platform::GfxFormat depth);

// Recomputes the back-buffer format, the depth format, the refresh rate and the interval of
// Settings().presentParams from the stored display settings and the adapter's abilities.
void SetupPresentParameters();

// Reads the display settings (clamped to their ranges), checks the adapter for the stored
// device type and prepares the present parameters, as the start-up dialog leaves them when
// the player starts the game without changing anything.
void LoadDisplaySettings();
