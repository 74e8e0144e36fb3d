#include "battle/flow/battle_front_end.h"

#include <algorithm>
#include <exception>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "battle/stage/field_backdrop.h"
#include "foundation/log.h"
#include "shell/script/game_variables.h"

// The battle-side objects. Their classes come with the battle itself; until then none of
// them can be constructed and the pointers stay null.
struct BATTLESYSTEM {};
struct UnitSelector {};
struct ShowRank {};

namespace {

constexpr char kBattleKind[] = "BATTLESYSTEM";
constexpr char kInitializeError[] = "::Initialize error. ";
constexpr char kExceptionOccurred[] = "The exception occurred. ";
constexpr char kMemoryWentWrong[] = "Memory allocation went wrong. ";
constexpr char kStartError[] = "Battle start processing error !";

std::vector<int> g_active_modes;
BATTLESYSTEM* g_battle = nullptr;
UnitSelector* g_unit_selector = nullptr;
ShowRank* g_show_rank = nullptr;

template <typename T>
void DestroyObject(T*& object) {
    T* doomed = object;
    object = nullptr;  // nulled before the delete, as every battle owner does
    delete doomed;
}

// Construction of the battle: the constructor writes its own report into `errors` and
// throws on failure.
BATTLESYSTEM* ConstructBattleSystem(int /*stage*/, int /*begin_mode*/, bool /*test*/,
                                    std::ostringstream& /*errors*/) {
    throw std::runtime_error("the battle is not part of this build");
}

void ReportHead(std::ostringstream& errors) {
    errors << kBattleKind << kInitializeError << kExceptionOccurred;
}

void StageLabel(std::ostringstream& errors, int stage) {
    errors << "(StageNo:" << stage << ") ";
}

UnitSelector* UnitSelectorInstance(int op) {
    if (op == kInstanceGet) return g_unit_selector;
    DestroyObject(g_unit_selector);
    if (op == kInstanceDestroy) return nullptr;
    // The screen's class comes with the battle screens; its construction fails until then.
    LogPrintf("UnitSelector begin error.");
    return nullptr;
}

ShowRank* ShowRankInstance(int op) {
    if (op == kInstanceGet) return g_show_rank;
    DestroyObject(g_show_rank);
    if (op == kInstanceDestroy) return nullptr;
    LogPrintf("ShowRank begin error.");
    return nullptr;
}

}  // namespace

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
    BattleInstance(kInstanceDestroy, 0, 0, false);
    UnitSelectorInstance(kInstanceDestroy);
    ShowRankInstance(kInstanceDestroy);
}

const std::vector<int>& ActiveBattleModes() {
    return g_active_modes;
}

BATTLESYSTEM* BattleInstance(int op, int stage, int begin_mode, bool test) {
    if (op == kInstanceGet) return g_battle;
    DestroyObject(g_battle);
    if (op == kInstanceDestroy) return nullptr;

    std::ostringstream errors;
    BATTLESYSTEM* battle = nullptr;
    try {
        battle = ConstructBattleSystem(stage, begin_mode, test, errors);
    } catch (std::ostringstream&) {
        // The constructor's own report is already in the stream.
    } catch (const std::bad_alloc& e) {
        ReportHead(errors);
        errors << kMemoryWentWrong;
        StageLabel(errors, stage);
        errors << '"' << e.what() << "\" ";
    } catch (const std::exception& e) {
        ReportHead(errors);
        StageLabel(errors, stage);
        errors << '"' << e.what() << "\" ";
    } catch (const std::string& text) {
        ReportHead(errors);
        StageLabel(errors, stage);
        errors << '"' << text << "\" ";
    } catch (const char* text) {
        ReportHead(errors);
        StageLabel(errors, stage);
        errors << '"' << (text ? text : "") << "\" ";
    } catch (...) {
        ReportHead(errors);
        StageLabel(errors, stage);
    }
    if (battle) {
        g_battle = battle;
        ActivateBattleMode(kBattleModeBattle);
        return battle;
    }
    errors << '\n' << kBattleKind << kInitializeError << kStartError;
    const std::string text = errors.str();
    LogLines(text.c_str());
    LogPrintf("%s", "");
    return nullptr;
}

bool BeginBattle(int stage, int begin_mode, bool test) {
    ActivateBattleMode(-1);
    int32_t value = 0;
    SetVar(9, &value);
    if (BattleInstance(kInstanceCreate, stage, begin_mode, test)) return true;
    value = -1;
    SetVar(9, &value);
    return false;
}

void EndBattle(int result) {
    ActivateBattleMode(-1);
    if (result != 0) {
        const int32_t value = result;
        SetVar(9, &value);
    }
}

void ShutdownBattle() {
    ActivateBattleMode(-1);
}

void SetBattleDeviceLost(bool /*lost*/) {}

bool UpdateBattle(double& /*time_step*/) {
    // The receivers in their fixed order: the unit selector, the rank screen, the battle.
    // None of them can exist until the battle side is built.
    return false;
}

bool DrawBattle(platform::GfxTexture* /*target*/, bool /*from_loop*/, bool /*vsync*/) {
    return false;
}

bool BeginUnitSelect() {
    return UnitSelectorInstance(kInstanceCreate) != nullptr;
}

bool BeginShowRank() {
    return ShowRankInstance(kInstanceCreate) != nullptr;
}

bool ShowTitleFieldBackdrop(const char* field_name) {
    return ShowFieldBackdrop(field_name);
}
