// Save slots: the script's save requests, the menu's saves and loads, the slot labels of
// the menu bar, and the system variables (game variables 0-8) that slot 20 carries.
//
// Slots 0-19 are the player's; slot 20 is written only by scripts (every save request saves
// there) and its variables 0-8 are restored by every load and at every start of the program.
// A save does not capture the game at the moment of the menu click: the script's save
// request captures the image (GetScriptData), the menu's save writes that image to a slot
// (SaveToSlot), and a load goes back to the label the request named (SetScriptData).
//
// Menu ids: load 40200-40220 and save 40250-40270 are slots 0-20. Other slot numbers in the
// same folder belong to other files: 80 the hi-scores, 90 the read-text flags, 91 the choice
// history, 99 the title flags.
#pragma once

#include <cstdint>

#include "shell/saves/save_file.h"

namespace platform {
struct MenuBar;
}

inline constexpr int kSaveSlotCount = 21;
inline constexpr int kAutoSaveSlot = 20;
inline constexpr uint32_t kLoadSlotFirstId = 40200;
inline constexpr uint32_t kSaveSlotFirstId = 40250;

// Local date and time of a slot, to the minute.
struct SlotTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// What the menus show of a slot: its header, its time (the file's last write, or the time
// this run saved it) and whether it holds a save.
struct SlotInfo {
    SaveHeader header;
    SlotTime time;
    bool used = false;
};

// The save request of native command 24. With a title the image's header takes the title
// and the label (or, without one, the label the running thread is in); then the adventure
// part and the player data are captured into the image. With `save_now` the image is saved
// to slot 20 at once and the result is that save's. False when nothing could be captured
// (the image is then empty, so a menu save refuses it).
bool GetScriptData(const char* title, const char* label, bool save_now);

// The menu's save of the image to the slot of a save id (40250-40270); other ids: false and
// nothing happens. Asks before it overwrites a used slot (not slot 20), refuses while no
// save request has captured anything, and reports the result in a message box (not for slot
// 20). False when nothing was written.
bool SaveToSlot(uint32_t id);

// The load of the slot of a load id (40200-40220); other ids: false and nothing happens. The
// whole file is checked first: a file that is missing, damaged or not loadable is reported
// and leaves the running game as it was. Then the adventure is reset, the script state and
// the player data are restored, variables 0-8 come from slot 20, and the thread moves to the
// saved label.
bool SetScriptData(uint32_t id);

// Fills the slot information on first use (once per run) and relabels all 21 load and save
// items of the menu bar.
void ReadSaveHeaders(platform::MenuBar& menu);
// Relabels one slot's load and save item.
void UpdateSaveMenu(int slot, platform::MenuBar& menu);
// "%04d/%02d/%02d　%02d:%02d　%s" for a used slot, "----/--/--　--:--　没有记录" for an
// unused one (CP936).
std::string SlotLabel(const SlotInfo& info);
// The slot's information, read from disk on the first use of the run.
const SlotInfo& GetSlotInfo(int slot);

// Game variables 0-8 from the snapshot in slot 20; false (nothing changed) without a valid
// slot 20.
bool RestoreSystemVariables();
// Start-up and script reload: globals back to their initial values, variables 0-8 from slot
// 20, and the player data initialised (clean, or keeping their values).
void LoadSystemData(bool clean);

// Puts the script's save request and the system data in place of the adventure's
// not-available links (the menu commands reach SaveToSlot, SetScriptData and ReadSaveHeaders
// through the start-up's wiring).
void InstallSaves();
// Forgets the slot information and empties the image (tests).
void ResetSaveSlots();
