// The battle front end: the only road from the shell into the battle side. It owns the
// battle-side objects that can exist in game mode 3 (the battle, the unit selector and the
// rank screen), decides which of them gets the frame, turns a failed battle start into a
// logged report and the result -1 in word 9, and tears everything down in activation order.
//
// Battle-side modes: 0 the battle, 1 the unit selector, 2 the rank screen.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {
class GfxTexture;
}
struct BATTLESYSTEM;

enum : int {
    kBattleModeBattle = 0,
    kBattleModeUnitSelector = 1,
    kBattleModeShowRank = 2,
};

// Operations of the instance functions.
enum : int {
    kInstanceGet = 0,
    kInstanceCreate = 1,
    kInstanceDestroy = 2,
};

// Mode 0-2: moves the mode to the end of the active list (appends it when missing); -1
// tears every battle-side mode down, oldest activation first.
void ActivateBattleMode(int mode);
// The active battle-side modes, oldest activation first.
const std::vector<int>& ActiveBattleModes();

BATTLESYSTEM* BattleInstance(int op, int stage, int begin_mode, bool test);

// Ends every battle-side mode, word 9 := 0, and creates the battle; on failure word 9 := -1.
bool BeginBattle(int stage, int begin_mode, bool test);
// Tears every battle-side mode down; a non-zero result goes into word 9.
void EndBattle(int result);
// Program exit: every battle-side mode down and the battle's shared device state released.
void ShutdownBattle();
// True right before a device reset or a window style change, false right after it.
void SetBattleDeviceLost(bool lost);

// Per-frame update of game mode 3 (the frame time may be changed by the receiver); false
// when no battle-side object exists.
bool UpdateBattle(double& time_step);
// Draws the active battle-side screen into `target` (null: the back buffer); false when
// none exists.
bool DrawBattle(platform::GfxTexture* target, bool from_loop, bool vsync);

// The live field behind the title screen (the shell's command 11); false when no backdrop
// can be made.
bool ShowTitleFieldBackdrop(const char* field_name);

// The two menu screens; true when created.
bool BeginUnitSelect();
bool BeginShowRank();
