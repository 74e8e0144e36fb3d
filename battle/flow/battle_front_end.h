// The battle front end: the only road from the shell into the battle side. It owns the
// battle-side objects that can exist in game mode 3 (the battle, the unit selector and the
// rank screen), decides which of them gets the frame, turns a failed battle start into a
// logged report and the result -1 in word 9, tears everything down in activation order, and
// holds the device state block the battle side restores before it draws.
//
// Battle-side modes: 0 the battle, 1 the unit selector, 2 the rank screen.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace platform {
class GfxTexture;
class GfxStateBlock;
}  // namespace platform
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

// What the battle needs of the shell beyond the script words and the game mode. The
// start-up installs it (shell/startup/wiring.cpp); an entry left empty answers as a shell
// that offers nothing: no typed word, no cursor, an 800 x 600 screen, sound at full volume,
// no voices.
struct BattleShellLinks {
    // True (and the typed keys cleared) when the last typed keys spell the word.
    std::function<bool(const char* word)> checkTypedWord;
    std::function<void(int32_t cell)> setCursorType;
    // The cursor in client pixels; false when it is unknown.
    std::function<bool(float* x, float* y)> cursorPosition;
    // The window's client size (the screen size setting).
    std::function<void(uint32_t* width, uint32_t* height)> screenSize;
    std::function<int32_t()> soundVolume;  // 0..10000
    std::function<int32_t()> voiceVolume;  // 0..10000
    // Whether the speaker of a voice file name has voices on (the adventure's voice switches).
    std::function<bool(const char* name)> voiceEnabled;
    std::function<int32_t()> charReduce;  // the "CharReduce" setting
    // The texture filter settings onto sampler stages 0 and 1.
    std::function<void()> applyTextureFilter;
    // The frame driver takes a single step while halted (no frame-rate wait then).
    std::function<bool()> singleStep;
    // The adventure scene's view rectangle in window pixels {left, top, right, bottom};
    // false when there is none.
    std::function<bool(float* rect)> viewRect;
};
BattleShellLinks& GetBattleShellLinks();
// The view rectangle of the links, else {0, 0, 800, 600}: where the screens draw.
void GetBattleViewRect(float* rect);
// A sound of the sound folder ("se001" ...) played once at the sound-volume setting.
void PlayBattleSound(const char* name);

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
// Program exit: every battle-side mode down and the battle's state block released.
void ShutdownBattle();
// True right before a device reset or a window style change, false right after it.
void SetBattleDeviceLost(bool lost);

// Per-frame update of game mode 3 (the frame time may be changed by the receiver); false
// when no battle-side object exists.
bool UpdateBattle(double& time_step);
// Draws the active battle-side object into `target` (null: the back buffer); false when
// none exists.
bool DrawBattle(platform::GfxTexture* target, bool from_loop, bool vsync);

// The battle's device state block: `create_only` records it when missing (with a device)
// and returns it; otherwise it is applied (recorded first when missing) and the battle's
// defaults are set: the 800 x 600 viewport, a pi/4 perspective, the look-at view from
// (0, 1, 0) and the identity world.
platform::GfxStateBlock* ApplyBattleStateBlock(bool create_only);
void ReleaseBattleStateBlock();

// A camera quake / a fade of channel 5 in the running battle; false without a battle or its
// view director.
bool AddCameraQuake(double duration, float amplitude, float frequency, const float* direction,
                    float envelope_time, float envelope_level);
bool SetBattleEffectFade(float level, int32_t mode);

// The live field behind the title screen (the shell's command 11); false when no backdrop
// can be made.
bool ShowTitleFieldBackdrop(const char* field_name);

// The player data and hi-scores behind the shell's saves and script commands, each a forward
// to the player-data manager. A new run (inherit false) or the values kept (true).
void InitPlayerData(bool inherit);
// Appends the scrambled player-data block to a save payload; false before any values exist.
bool StorePlayerData(std::vector<uint8_t>& payload);
// Restores from the rest of a loaded payload, which is the block whole. A save without a
// block (written by a game without battles) starts a new run and loads. False, with a new
// run's values in memory, when the block is refused.
bool RestorePlayerData(std::span<const uint8_t> rest);
// Whether RestorePlayerData would take the rest of a payload; `why` says why not.
bool CheckPlayerData(std::span<const uint8_t> rest, std::string* why);
// Functions 920-925 (which 0-5: life, attack level, bombs, points, continues, score total),
// from the running battle's player when there is one, else from the stored values.
bool GetPlayerValue(int32_t which, int32_t* value);
// The best score of (difficulty, stage key; -1 the totals); difficulty 0x80000000 is word 13.
int32_t GetHighScore(int32_t stage_key, int32_t difficulty);
void ResetAllHighScores();

// The two menu screens; true when created.
bool BeginUnitSelect();
bool BeginShowRank();
// The ranking board over the title (difficulty 0x80000000: word 13); true when it is up.
bool ShowTitleRankingBoard(int32_t difficulty);

// Tests
// Replaces the battle's construction (null: the real one), so that every kind of failure
// can be handed to the front end's report.
using BattleFactory = BATTLESYSTEM* (*)(int stage, int begin_mode, bool test, std::ostream& errors);
void SetBattleFactoryForTests(BattleFactory factory);
