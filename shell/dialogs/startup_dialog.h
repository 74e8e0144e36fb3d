// The start-up dialog, shown before the game window exists in a window of its own: a basic
// form (109) and an advanced form (210) in which the player chooses the display (full
// screen or window, screen size and refresh rate, colour depth, depth buffer, texture
// reduction presets, vertical sync, hardware cursor). Every change goes to the store at once
// and the form is filled again from the store, so both forms always show what is stored and
// quitting keeps the choices made. The forms prepare the present parameters of AppSettings
// (shell/settings/present_parameters.h turns the settings into them).
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/ui/ui.h"

inline constexpr int kStartupBasicForm = 109;
inline constexpr int kStartupAdvancedForm = 210;
// Results of a form: start, quit, show the advanced form, show the basic form.
inline constexpr int kStartupStart = 1;
inline constexpr int kStartupQuit = 2;
inline constexpr int kStartupShowAdvanced = 3;
inline constexpr int kStartupShowBasic = 1246;

// The forms one after another (basic, advanced, basic ...) until the player starts (1) or
// quits (2). Needs the D3DApplication. On 1 the display settings are stored, in AppSettings
// and its present parameters.
int ShowStartupDialogs();
// One form: 1, 2, 3 or 1246 as above. A form that cannot be shown answers 1 with the stored
// settings prepared; one whose test steps ran out answers 2.
int ShowStartupForm(int form);

// Fills an open form from the store and the device's capabilities; also prepares
// AppSettings and the present parameters (a form without a control simply skips it).
void LoadStartupSettings(platform::ui::Dialog& dialog);
// Adds a depth choice (format as item data) to a combo box: a format other than 0 only when
// the device accepts it with the back buffer format. Selects it when it is `current`.
bool AddDepthChoice(uint32_t format, platform::ui::Dialog& dialog, int combo,
                    const char* text_cp936, uint32_t current);

// Tests: forgets the position of the first form and the mode list.
void ResetStartupState();
