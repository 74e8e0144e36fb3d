// The options dialog 163 ("环境选项"): a tab control with five pages (sound, message, voice,
// other settings, system information), a help box and a close button. Pages change the
// in-memory settings (AppSettings) at once and write them to the store when they close
// (switching tabs or closing the dialog). Opened by the menu and the function keys while
// the game is in dialog mode; it is drawn over the game's last frame.
//
// Also the texture filter settings as sampler states.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "shell/app/main_window.h"
#include "shell/dialogs/dialog_common.h"
#include "shell/dialogs/option_dialog_pages.h"

// The commands that open the dialog (shell/app/main_window.h) choose the page shown first:
// information F7, message F9, system F10, voice F11, any other the sound page.
int FirstOptionPage(int command_id);

// Modal options dialog; the caller switches dialog mode on and off around it. Drawn over the
// game's device when there is one, else in a window of its own. Returns the closing button
// (1 close, 2 Escape), or -1 when it cannot be shown.
int ShowOptionsDialog(int command_id);

// Creates page `index` inside the dialog's tab control 1203 (closing the page shown before,
// which writes its settings). Null for an index outside 0-4.
platform::ui::Dialog* CreateOptionPage(platform::ui::Dialog& options, int index);

// Sets the minification and magnification filters of sampler stages first..last from two
// filter settings, with the larger of their anisotropies. Used by the battle drawing.
void SetTextureFilter(uint32_t first_stage, uint32_t last_stage, int min_setting, int mag_setting);
