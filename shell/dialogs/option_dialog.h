// The options dialog 163 ("环境选项"): a tab control with five pages (sound, message, voice,
// other settings, system information), a help box and a close button. Pages change the
// in-memory settings (AppSettings) at once and write them to the store when they close
// (switching tabs or closing the dialog). Opened by the menu and the function keys while
// the game is in dialog mode; it is drawn over the game's last frame.
//
// Also the texture filter settings as sampler states, and the small pieces the start-up
// and notice dialogs share with it: dialog templates written in UTF-8 here (the dialogs
// keep CP936, like every game text) and the help tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "shell/app/main_window.h"

// The commands that open the dialog (shell/main_window.h) choose the page shown first:
// information F7, message F9, system F10, voice F11, any other the sound page.
inline constexpr int kOptionPageCount = 5;
enum OptionPage : int {
    kPageSound = 0,
    kPageMessage = 1,
    kPageVoice = 2,
    kPageSystem = 3,
    kPageInfo = 4
};
int FirstOptionPage(int command_id);

// Modal options dialog; the caller switches dialog mode on and off around it. Drawn over the
// game's device when there is one, else in a window of its own. Returns the closing button
// (1 close, 2 Escape), or -1 when it cannot be shown.
int ShowOptionsDialog(int command_id);

// Creates page `index` inside the dialog's tab control 1203 (closing the page shown before,
// which writes its settings). Null for an index outside 0-4.
platform::ui::Dialog* CreateOptionPage(platform::ui::Dialog& options, int index);

// What the pages need of parts that are installed by their own code; a hook left empty is
// skipped (mediaIsCd empty: this build's media is not a CD).
struct OptionDialogHooks {
    std::function<bool()> mediaIsCd;
    std::function<void*()> mainWindow;                        // owner of the music windows
    std::function<void(int32_t attenuation)> setMovieVolume;  // both movie players, 1/100 dB
    std::function<void()> releaseMessageBack;                 // rebuilt in the new window colour
    std::function<void()> repaintGame;                        // one frame drawn at once
};
void SetOptionDialogHooks(OptionDialogHooks hooks);
const OptionDialogHooks& GetOptionDialogHooks();

// The sound the voice slider plays while it is dragged (a file of the voice folder).
inline constexpr char kVoiceTestSound[] = "voicetest.wav";
// The sound effect the sound-effect slider plays while it is dragged.
inline constexpr char kSoundTestEffect[] = "ef929b";

// Sets the minification and magnification filters of sampler stages first..last from two
// filter settings, with the larger of their anisotropies. Used by the battle drawing.
void SetTextureFilter(uint32_t first_stage, uint32_t last_stage, int min_setting, int mag_setting);

// A dialog template in UTF-8: texts are converted to CP936 for the dialog.
struct DialogTemplate {
    const char* title;
    int width, height;
    std::vector<platform::ui::ControlDesc> controls;
};
std::unique_ptr<platform::ui::Dialog> MakeDialog(const DialogTemplate& t);
std::string GbText(const char* utf8);

struct HelpText {
    int id;
    const char* text;  // UTF-8
};
// Attaches each text to its control, when the dialog has that control.
void AttachHelpTexts(platform::ui::Dialog& dialog, const std::vector<HelpText>& table);

// The text of a file of the game tree (CP936, as stored), or nothing when it does not
// exist. Missing files are not logged: the notice dialog reads the last run's log this way.
bool ReadTextFile(const char* path, std::string* text);
// The path of the log file ("vorn.log" in the program directory).
std::string LogFilePath();
