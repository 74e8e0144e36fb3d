/*
 * Owns the single running battle and gives the shell plain functions to start, update, draw, query
 * and end it. BeginBattle closes what is open and has BattleInstance build the battle;
 * UpdateBattle and DrawBattle then serve the first screen that exists, and EndBattle tears down
 * and publishes the result in game variable 9. The battle pointer, the list of active modes, the
 * shell's hooks and one device state block are shared by these functions. The state block outlives
 * single battles and has to be released when the device is lost.
 */
#include "battle/flow/battle_front_end.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <iterator>
#include <new>
#include <sstream>
#include <string>

#include "battle/flow/battle_screens.h"
#include "battle/flow/ranking_board.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/field_backdrop.h"
#include "battle/stage/player_data.h"
#include "battle/stage/view_director.h"
#include "battle/units/unit.h"
#include "effects/effect_fade.h"  // the fades and quakes the effects ask the battle for
#include "foundation/d3d_application.h"
#include "foundation/direct_sound.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "foundation/resource_paths.h"
#include "platform/gfx/gfx.h"
#include "shell/script/game_variables.h"

namespace {

constexpr char kBattleKind[] = "BATTLESYSTEM";
constexpr char kInitializeError[] = "::Initialize error. ";
constexpr char kExceptionOccurred[] = "The exception occurred. ";
constexpr char kMemoryWentWrong[] = "Memory allocation went wrong. ";
constexpr char kStartError[] = "Battle start processing error !";

// Hooks filled in by the shell. Any of them may be unset, so the code here tests a hook before
// calling it and has a fallback.
BattleShellLinks g_links;
// Kept in order of activation, with each mode listed at most once.
std::vector<int> g_active_modes;
// Owned here: BattleInstance alone sets and deletes it.
BATTLESYSTEM* g_battle = nullptr;
platform::GfxStateBlock* g_state_block = nullptr;
BattleFactory g_factory = nullptr;

void ReportHead(std::ostream& errors) {
    errors << kBattleKind << kInitializeError << kExceptionOccurred;
}

void StageLabel(std::ostream& errors, int stage) {
    // A negative stage is reported as 0.
    errors << ErrorFieldInt("StageNo", std::max(stage, 0), true);
}

}  // namespace

BattleShellLinks& GetBattleShellLinks() {
    return g_links;
}

// Writes four floats: left, top, right, bottom. The 800 by 600 default is used both when the hook
// is unset and when it returns false.
void GetBattleViewRect(float* rect) {
    if (g_links.viewRect && g_links.viewRect(rect)) return;
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = 800;
    rect[3] = 600;
}

void PlayBattleSound(const char* name) {
    // Moves the volume to a scale where 0 is full: 10000 gives 0 and 8000 gives -2000.
    const int32_t volume = g_links.soundVolume ? g_links.soundVolume() : 10000;
    PlaySoundFile(GetFileName(PathKind::Sound, name), volume - 10000, nullptr, 128);
}

// A mode is moved to the back of the list, even if it was there already. The value -1 instead
// closes everything, in order of activation.
void ActivateBattleMode(int mode) {
    if (mode != -1) {
        g_active_modes.erase(std::remove(g_active_modes.begin(), g_active_modes.end(), mode),
                             g_active_modes.end());
        g_active_modes.push_back(mode);
        return;
    }
    while (!g_active_modes.empty()) {
        const int first = g_active_modes.front();
        switch (first) {
            case kBattleModeBattle:
                BattleInstance(kInstanceDestroy, 0, 0, false);
                break;
            case kBattleModeUnitSelector:
                UnitSelectorInstance(kInstanceDestroy);
                break;
            case kBattleModeShowRank:
                ShowRankInstance(kInstanceDestroy);
                break;
            default:
                break;
        }
        g_active_modes.erase(g_active_modes.begin());
    }
    // Runs after the list is empty, to catch an instance that exists without being listed.
    BattleInstance(kInstanceDestroy, 0, 0, false);
    UnitSelectorInstance(kInstanceDestroy);
    ShowRankInstance(kInstanceDestroy);
}

const std::vector<int>& ActiveBattleModes() {
    return g_active_modes;
}

BATTLESYSTEM* BattleInstance(int op, int stage, int begin_mode, bool test) {
    if (op == kInstanceGet) return g_battle;
    // Any operation past this point destroys the current battle first, so two never exist
    // together. If the new one then fails, there is no battle at all.
    SafeDelete(g_battle);
    if (op == kInstanceDestroy) return nullptr;

    // The device baseline and the effect links are set before construction, so the constructor can
    // rely on both.
    ApplyBattleStateBlock(false);
    GetEffectBattleLinks() = {SetBattleEffectFade, AddCameraQuake};
    std::ostringstream errors;
    BATTLESYSTEM* battle = nullptr;
    try {
        // A throw leaves the local pointer null, and that is what leads to the error report below.
        battle = g_factory
                     ? g_factory(stage, begin_mode, test, errors)
                     : new BATTLESYSTEM(&GetPlayerDataManager(), stage, begin_mode, test, errors);
    } catch (std::ostream*) {
        // The constructor's own report, lines and all, is already in the stream.
    } catch (const std::bad_alloc& e) {
        // This handler must stand before the one for std::exception, from which bad_alloc derives.
        ReportHead(errors);
        errors << kMemoryWentWrong;
        StageLabel(errors, stage);
        errors << QuotedCText(e.what(), true) << '\n';
    } catch (const std::exception& e) {
        ReportHead(errors);
        StageLabel(errors, stage);
        errors << QuotedCText(e.what(), true) << '\n';
    } catch (const std::string& text) {
        ReportHead(errors);
        StageLabel(errors, stage);
        errors << QuotedText(text, true) << '\n';
    } catch (const char* text) {
        ReportHead(errors);
        StageLabel(errors, stage);
        errors << QuotedCText(text, true) << '\n';
    } catch (...) {
        ReportHead(errors);
        StageLabel(errors, stage);
        errors << '\n';
    }
    if (battle) {
        // Published only once construction has succeeded; code that asks for the battle during its
        // constructor gets null.
        g_battle = battle;
        ActivateBattleMode(kBattleModeBattle);
        return battle;
    }
    // Also reached when a factory returns null without throwing.
    errors << kBattleKind << kInitializeError << kStartError;
    LogAllLines(errors.str().c_str());
    LogPrintf("%s", "");
    return nullptr;
}

bool BeginBattle(int stage, int begin_mode, bool test) {
    ActivateBattleMode(-1);
    int32_t value = 0;
    // Variable 9 carries the outcome: 0 from the start of a battle, -1 when it could not be
    // created, and later the nonzero result from EndBattle.
    SetVar(9, &value);
    if (BattleInstance(kInstanceCreate, stage, begin_mode, test)) return true;
    value = -1;
    SetVar(9, &value);
    return false;
}

// The result comes by value because the battle calling this is deleted in the first line. A result
// of 0 closes everything and leaves variable 9 as it was.
void EndBattle(int result) {
    ActivateBattleMode(-1);
    if (result != 0) {
        const int32_t value = result;
        SetVar(9, &value);
    }
}

void InitPlayerData(bool inherit) {
    GetPlayerDataManager().Initialize(nullptr, inherit);
}

bool StorePlayerData(std::vector<uint8_t>& payload) {
    return GetPlayerDataManager().SavePlayerData(payload, true);
}

// An empty block counts as success and starts a new run; false comes only from a block that fails
// to load.
bool RestorePlayerData(std::span<const uint8_t> rest) {
    PlayerDataManager& manager = GetPlayerDataManager();
    if (rest.empty()) {
        LogPrintf("Player data loaded. The save holds no player data; a new run starts.");
        manager.Initialize(nullptr, false);
        return true;
    }
    return manager.LoadPlayerData(rest).has_value();
}

bool CheckPlayerData(std::span<const uint8_t> rest, std::string* why) {
    // Scratch space: the values read are dropped, and only whether the block can be read matters.
    int32_t record[kPlayerValueCount];
    return rest.empty() || ReadPlayerDataBlock(rest, record, why);
}

bool GetPlayerValue(int32_t which, int32_t* value) {
    static constexpr int32_t kIndexOf[] = {kPlayerLife,   kPlayerAttackLevel, kPlayerBombs,
                                           kPlayerPoints, kPlayerContinues,   kPlayerScoreTotal};
    // Accepts 0 to 5; for other values it returns false and leaves the output untouched. For
    // example, 2 selects kPlayerBombs.
    if (which < 0 || which >= static_cast<int32_t>(std::size(kIndexOf))) return false;
    const int32_t index = kIndexOf[which];
    // While a battle has a player, its live value wins over the one stored in the manager.
    if (g_battle && g_battle->player)
        *value = g_battle->player->PlayerValue(index);
    else
        *value = GetPlayerDataManager().data().Value(index);
    return true;
}

int32_t GetHighScore(int32_t stage_key, int32_t difficulty) {
    // INT32_MIN stands for the current difficulty, held in variable 13.
    if (difficulty == INT32_MIN) difficulty = GetVar(13);
    return GetPlayerDataManager().GetHighScoreTable(difficulty, stage_key).entries[0].score;
}

void ResetAllHighScores() {
    GetPlayerDataManager().ResetHighScores();
}

void ShutdownBattle() {
    ActivateBattleMode(-1);
    ReleaseBattleStateBlock();
}

// On loss the battle must release the block itself, since it also has to mark the recapture. On
// return the block is only recorded, not applied.
void SetBattleDeviceLost(bool lost) {
    if (lost) {
        if (g_battle)
            g_battle->SetDeviceLost();
        else
            ReleaseBattleStateBlock();
    } else if (g_battle) {
        g_battle->RecaptureStateBlock(true);
    } else {
        ApplyBattleStateBlock(true);
    }
}

bool UpdateBattle(double& time_step) {
    // The receivers in their fixed order: the unit selector, the rank screen, the battle.
    if (UnitSelector* selector = UnitSelectorInstance(kInstanceGet))
        return selector->Update(&time_step);
    if (ShowRank* rank = ShowRankInstance(kInstanceGet)) return rank->Update(&time_step);
    if (g_battle) return g_battle->Update(&time_step);
    return false;
}

bool DrawBattle(platform::GfxTexture* target, bool from_loop, bool vsync) {
    // A screen's draw may close (destroy) it: nothing of it is touched afterwards.
    if (UnitSelector* selector = UnitSelectorInstance(kInstanceGet)) return selector->Draw(target);
    if (ShowRank* rank = ShowRankInstance(kInstanceGet)) return rank->Draw(target);
    if (g_battle) return g_battle->Draw(target, from_loop, vsync);
    return false;
}

// The first call records the device's present state and later calls bring that state back. Null
// means there is no block, for want of a device or because recording failed.
platform::GfxStateBlock* ApplyBattleStateBlock(bool create_only) {
    D3DApplication* app = D3DApp();
    platform::GfxDevice* device = app ? app->device.get() : nullptr;
    const auto record = [device] {
        // Never replaces an existing block: a new baseline requires ReleaseBattleStateBlock first.
        if (g_state_block || !device) return;
        if (platform::GfxFailed(device->CreateStateBlock(platform::kSbtAll, &g_state_block)))
            ReleaseBattleStateBlock();
    };
    if (create_only) {
        record();
        return g_state_block;
    }
    if (g_state_block)
        g_state_block->Apply();
    else
        record();
    if (device) {
        // Set after the block is applied, because a block of all states would overwrite the
        // viewport too.
        const platform::Viewport viewport{0, 0, 800, 600, 0.0f, 1.0f};
        device->SetViewport(&viewport);
        D3D_SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
        D3D_SetLookAt({0, 1, 0}, {0, 0, 0}, {0, 1, 0});
        app->SetTransform(platform::kTransformWorld, platform::MatrixIdentity());
    }
    return g_state_block;
}

void ReleaseBattleStateBlock() {
    SafeRelease(g_state_block);
}

bool AddCameraQuake(double duration, float amplitude, float frequency, const float* direction,
                    float envelope_time, float envelope_level) {
    BATTLESYSTEM* battle = BattleInstance(kInstanceGet, 0, 0, false);
    if (!battle || !battle->director) return false;
    // A null direction is passed on as the zero vector.
    const platform::Vec3 d = direction ? platform::Vec3{direction[0], direction[1], direction[2]}
                                       : platform::Vec3{0, 0, 0};
    battle->director->AddQuake(duration, amplitude, frequency, d, envelope_time, envelope_level);
    return true;
}

bool SetBattleEffectFade(float level, int32_t mode) {
    BATTLESYSTEM* battle = BattleInstance(kInstanceGet, 0, 0, false);
    if (!battle || !battle->director) return false;
    battle->director->SetFade(kFadeEffects, level, mode);
    return true;
}

bool BeginUnitSelect() {
    return UnitSelectorInstance(kInstanceCreate) != nullptr;
}

bool BeginShowRank() {
    return ShowRankInstance(kInstanceCreate) != nullptr;
}

void SetBattleFactoryForTests(BattleFactory factory) {
    // Null brings back the ordinary BATTLESYSTEM construction.
    g_factory = factory;
}

bool ShowTitleRankingBoard(int32_t difficulty) {
    return ShowRankingBoard(difficulty);
}

bool ShowTitleFieldBackdrop(const char* field_name) {
    return ShowFieldBackdrop(field_name);
}
