// The five pages of the options dialog, each a template and its procedure, and what the
// pages need of the rest of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/ui.h"

inline constexpr int kOptionPageCount = 5;
enum OptionPage : int {
    kPageSound = 0,
    kPageMessage = 1,
    kPageVoice = 2,
    kPageSystem = 3,
    kPageInfo = 4
};

// What the pages need of parts that are installed by their own code; a hook left empty is
// skipped (mediaIsCd empty: this build's media is not a CD).
struct OptionDialogHooks {
    std::function<bool()> mediaIsCd;
    std::function<void*()> mainWindow;                        // owner of the music windows
    std::function<void(int32_t attenuation)> setMovieVolume;  // both movie players, 1/100 dB
    std::function<void()> releaseMessageBack;                 // rebuilt in the new window colour
    std::function<void()> repaintGame;                        // one frame, between dialog frames
};
void SetOptionDialogHooks(OptionDialogHooks hooks);
const OptionDialogHooks& GetOptionDialogHooks();

// The sound the voice slider plays while it is dragged (a file of the voice folder).
inline constexpr char kVoiceTestSound[] = "voicetest.wav";
// The sound effect the sound-effect slider plays while it is dragged.
inline constexpr char kSoundTestEffect[] = "ef929b";

struct OptionPageParts {
    std::unique_ptr<platform::ui::Dialog> page;
    std::unique_ptr<platform::ui::DialogProc> proc;
};
// Page 0 sound, 1 message, 2 voice, 3 other settings, 4 system information.
OptionPageParts MakeOptionPage(int index);
