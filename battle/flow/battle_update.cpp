// BATTLESYSTEM::Update: the battle's per-frame update. It advances the state machine, hands
// control to the scenario scripts the battle queued and takes it back, runs the simulation
// in fixed steps of 1/60 s with five step groups switched by the state, drops dead units and
// serves the debug chords and typed words. Whatever ends the battle only sets a result; the
// draw of the same frame ends it.
//
// Index: [SECTION] Step groups, [SECTION] Debug input, [SECTION] Update, [SECTION] Steps,
// [SECTION] Player and results
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "battle/flow/battle_front_end.h"
#include "battle/flow/battle_hud.h"
#include "battle/flow/result_screen.h"
#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/field.h"
#include "battle/stage/view_director.h"
#include "battle/units/unit.h"
#include "battle/units/unit_creation.h"
#include "effects/effect.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/sound_effect.h"
#include "shell/modes/game_mode.h"
#include "shell/script/game_variables.h"
#include "shell/script/script_bridge.h"  // ScriptCallQueue, ScriptCallHook
#include "sprite/billboard/billboard_core.h"

namespace {

// [SECTION] Step groups

// Rows by state, columns by group: which groups may run at all.
constexpr bool kStepGroupTable[7][kStepGroupCount] = {
    {1, 0, 0, 0, 0},  // built
    {1, 1, 1, 1, 1},  // playing
    {1, 1, 1, 1, 1},  // result
    {1, 0, 0, 0, 0},  // paused
    {1, 0, 0, 0, 0},  // player down
    {1, 0, 0, 0, 0},  // entry
    {1, 0, 0, 0, 0},  // finished
};

// [SECTION] Debug input

BattleShellLinks& Links() {
    return GetBattleShellLinks();
}

bool TypedWord(const char* word) {
    return Links().checkTypedWord && Links().checkTypedWord(word);
}

// The typed words that set off a special move whatever the player's race (the four moves
// and the ball ring): the move's effect type. The move is only shown: no bomb is spent and
// no bullet cleared.
struct SpecialMoveWord {
    const char* word;
    int32_t type;
};
constexpr SpecialMoveWord kSpecialMoveWords[] = {
    {"thunder", 19}, {"iceburst", 20}, {"monsters", 47}, {"horde", 48}, {"ballring", 52}};

// Toggles a debug switch: "se002" when it was on, "se001" when it was off.
void Toggle(bool& flag) {
    PlayBattleSound(flag ? "se002" : "se001");
    flag = !flag;
}

}  // namespace

void BATTLESYSTEM::StepGroups(bool game_mode_battle, uint8_t* groups) const {
    const int32_t row = state >= kBattleBuilt && state <= kBattleFinished ? state : kBattleFinished;
    const bool* table = kStepGroupTable[row];
    const bool no_hold = stepHolds <= 0;
    groups[0] = table[0] && drawState >= 1;
    groups[1] = table[1] && inControl && game_mode_battle && no_hold;
    groups[2] = table[2] && inControl && game_mode_battle;
    groups[3] = table[3] && inControl && no_hold;
    groups[4] = table[4] && inControl && game_mode_battle && no_hold;
}

// [SECTION] Update

bool BATTLESYSTEM::Update(double* frame_time) {
    if (recapture && ApplyBattleStateBlock(false)) recapture = false;
    double dt = frame_time ? *frame_time : 0;
    if (BattleDebugSwitch) {
        if (chordTimeSlow.IsOn()) dt *= 10;
        if (chordTimeFast.IsOn()) dt *= 30;
    }
    boardViewApplied = 0;
    // The shell draws between battle frames and leaves its own viewport and transforms: the
    // views are applied afresh in every update (the effect camera taken here projects shots
    // through the board's play-area viewport, not the whole screen's).
    viewsApplied = kViewsNone;
    frameTime = dt;
    if (dt > 0) totalTime += dt;
    BattleCounters::Advance(counters.frames);
    frameTimes.Add(dt);

    // The cursor for the debug overlay; its point on the board is worked out again when it
    // moved.
    float x = mouse[0], y = mouse[1];
    if (Links().cursorPosition && Links().cursorPosition(&x, &y)) {
        bool stale = false;
        if (x != mouse[0] || y != mouse[1]) {
            mouse[0] = x;
            mouse[1] = y;
            stale = true;
        }
        if (mouse[2] != 0) {
            mouse[2] = 0;
            stale = true;
        }
        if (stale) mouseWorldFrame = 0xFFFFFFFFu;
    }
    cursorType = 0;
    actionMap->Poll();

    // Pause, on the edge of the pause button; the pause fade dims the field while paused.
    const bool pause_on = actionMap->IsOn(kButtonPause);
    const bool mode_battle = GameMode == kGameModeBattle;
    if (!mode_battle || state == kBattlePlaying || state == kBattlePaused) {
        if (pause_on && !pauseHeld) {
            if (state == kBattlePlaying) {
                state = kBattlePaused;
                if (director) director->SetFade(kFadePause, 0.5f, 2);
            } else if (state == kBattlePaused) {
                state = kBattlePlaying;
                if (director) director->SetFade(kFadePause, 1.0f, 2);
            }
        }
        pauseHeld = pause_on;
    } else {
        pauseHeld = true;
        if (director) {
            const auto fade = director->channels.find(kFadePause);
            if (fade != director->channels.end() && fade->second.current != 1.0f)
                director->SetFade(kFadePause, 1.0f, 2);
        }
    }

    if (BattleDebugSwitch) {
        if (chordHitShapes.Pressed()) Toggle(BattleShowHitShapes);
        if (chordCharmed.Pressed()) Toggle(BattleCharmed);
        // A second of camera quake, to see the shake without an effect that makes one.
        if (chordQuake.Pressed() && director)
            director->AddQuake(1.0, 1.0f, 10.0f, {0, 1, 0}, 0.25f, 1.0f);
    }
    if (state == kBattlePaused) {
        if (TypedWord("drawbound")) Toggle(BattleShowHitShapes);
        if (TypedWord("charmed")) Toggle(BattleCharmed);
    }

    // The boss marker: reached when the z of the camera's look-at goal passes the trigger.
    if (camera && !bossReached && GameMode == kGameModeBattle &&
        stage.bossTrigger < camera->GetLookAtGoal().z) {
        bossReached = true;
        auto boss = std::make_unique<ScriptCallHook>("BattleBoss", nullptr);
        boss->after.setDrawFlag = true;
        boss->after.drawFlag = true;
        scriptCalls->Push(std::move(boss));
    }
    if (field) field->Advance(dt);

    if (result == kResultNone) {
        drawState = 1;
        const bool now_in_control = scriptCalls->Update(GameMode == kGameModeBattle) == 0;
        if (now_in_control != inControl) {
            inControl = now_in_control;
            pauseHeld = true;
            BattleCounters::Advance(counters.controlChanges);
            scheduler.Notify(kNotifyPauseChanged, inControl ? 0 : 1);
            if (inControl && director) director->StartScroll(true);
            if (inControl && state == kBattlePlayerDown) {
                // Back from "ZakoLose": one decision, in this order.
                const int32_t answer = GetVar(14);
                if (!player || !player->fadeOutDone || answer > 0) {
                    BeginHighScoreEntry(kResultLostBeforeBoss);
                } else if (answer == 0) {
                    Continue();
                } else {
                    // The script gave no answer: a battle left in this state could only end
                    // from outside. It ends as lost.
                    LogPrintf(
                        "BATTLESYSTEM: \"ZakoLose\" left word 14 at %d; the battle ends as lost.",
                        answer);
                    BeginHighScoreEntry(kResultLostBeforeBoss);
                }
            }
        }
        if (inControl) {
            if (state == kBattleBuilt) state = kBattlePlaying;
            if (playerStartPending) {
                playerStartPending = false;
                if (player) player->PlayVoice(1, nullptr);
            }
            if (bossReached) {
                bossPhase = true;
                if (bossNoticePending) {
                    bossNoticePending = false;
                    if (player) player->PlayVoice(2, nullptr);
                }
            }
        }
        if (state == kBattleResult && resultScreen) {
            const auto* tally = static_cast<const ResultScreen*>(resultScreen);
            if (tally->tallyState > kTallyQuestion) {
                if (tally->nameEntryAnswer) {
                    BeginHighScoreEntry(kResultClearedWithEntry);
                } else {
                    state = kBattleFinished;
                    result = kResultCleared;
                }
            }
        }
        if (state == kBattleEntry && entryScreen) {
            const auto* entry = static_cast<const HighScoreEntryScreen*>(entryScreen);
            if (!entry->active) {
                if (entry->chosen && player) player->RecordHighScores(entry->chosenValue);
                state = kBattleFinished;
                SetResult(entry->code);
            }
        }
        SetEffectCaptureSwitches(inControl && state != kBattlePaused && state != kBattlePlayerDown,
                                 drawState > 0);
        if (result == kResultNone) {
            if (!boardViewApplied) {
                ApplyBoardView();
                boardViewApplied = 1;
            }
            BattleStepRecord step;
            StepGroups(GameMode == kGameModeBattle, step.groups);
            GetBillboardCore()->NextFrame();
            stepTimer.AddTime(step, frameTime);
            while (stepTimer.TakeStep(step)) {
                BattleCounters::Advance(counters.steps);
                for (int32_t g = 0; g < kStepGroupCount; ++g)
                    if (step.groups[g]) BattleCounters::Advance(counters.groupSteps[g]);
                RunStep(&step);
                if (result != kResultNone) break;
            }
        }
        if (inControl && state == kBattlePlaying) CheckPlayerDefeat();
    }

    // The sprites advance in the battle's steps only: the frame driver's own advance of the
    // next frame does nothing.
    GetBillboardCore()->SetSkipNextUpdate(true);
    RemoveDeadUnits();
    if (hud) hud->Update(frameTime);
    if (Links().setCursorType) Links().setCursorType(cursorType);

    if (BattleDebugSwitch) {
        if (chordClear.Pressed()) SetResult(ClearCode());
        if (chordDefeat.Pressed()) SetResult(kResultLostBeforeBoss);
        if (player) {
            if (chordFillUp.Pressed()) FillUp();
            if (chordPegOut.Pressed()) PegOut();
            if (chordFullLoad.Pressed()) FullLoad();
        }
    }
    if (state == kBattlePaused) {
        if (TypedWord("squareup")) SetResult(ClearCode());
        if (TypedWord("defeat")) SetResult(kResultLostBeforeBoss);
        if (player) {
            if (TypedWord("fillup")) FillUp();
            if (TypedWord("pegout")) PegOut();
            if (TypedWord("fullload")) FullLoad();
            for (const SpecialMoveWord& move : kSpecialMoveWords)
                if (TypedWord(move.word)) SetOffSpecialMove(move.type);
        }
    }
    return true;
}

int32_t BATTLESYSTEM::ClearCode() const {
    if (GetVar(15) != 0 && stage.stage == 5 && GetVar(0) == 0) return kResultClearedWithEntry;
    return stage.stage < 6 ? kResultCleared : kResultClearedWithEntry;
}

void BATTLESYSTEM::FillUp() {
    PlayBattleSound("se001");
    player->KillPlayer(player->MaxLife());
}

void BATTLESYSTEM::PegOut() {
    PlayBattleSound("se001");
    player->KillPlayer(0);
}

void BATTLESYSTEM::FullLoad() {
    PlayBattleSound("se001");
    player->SetLoadLevel(5, false);
}

void BATTLESYSTEM::SetOffSpecialMove(int32_t type) {
    if (runningSpecials > 0) {
        LogPrintf("BATTLESYSTEM: a special move is running; move %d waits for its end.", type);
        return;
    }
    // The first plain record of the move's type, whatever races point at it.
    const EffectRecord* record = nullptr;
    BtEffectTable& table = GetBtEffectTable();
    if (table.Load())
        for (uint32_t i = 0; i < table.count() && !record; ++i)
            if (!table.At(i)->IsGroup() && table.At(i)->typeId == type) record = table.At(i);
    if (!record) {
        LogPrintf("BATTLESYSTEM: no effect record of special move %d.", type);
        return;
    }
    std::ostringstream errors;
    if (SpawnEffectUnit(player, record, errors, true, nullptr)) PlayBattleSound("se001");
    if (!errors.str().empty()) LogLines(errors.str().c_str());
}

// [SECTION] Steps

bool BATTLESYSTEM::RunStep(BattleStepRecord* step) {
    if (step->groups[1] && collectTimer > 0) {
        collectTimer -= step->step;
        if (collectTimer <= 0) CollectItems();
    }
    CollideUnits(step);
    if (step->groups[3]) GetBillboardCore()->UpdateBillboards(step->step, 0);
    scheduler.Update(step);
    if (effectsActive) {
        // The camera is taken on the first such step of a frame; the board view is applied
        // once per update already.
        if (!effectsCameraTaken) {
            ApplyBoardView();
            effectsCameraTaken = CaptureEffectCamera();
        }
        UpdateEffects(step->groups[2] ? step->step : 0);
    }
    if (result != kResultNone && drawState == 0) drawState = 1;
    return true;
}

void BATTLESYSTEM::CollideUnits(BattleStepRecord* step) {
    if (units.empty()) return;
    collidingUnits.clear();
    collidingUnits.reserve(units.size());
    for (UNIT* unit : units)
        if (unit->BeginHitFrame(firstCollision)) collidingUnits.push_back(unit);
    firstCollision = false;
    // Only pairs whose bodies' bounding circles overlap can touch: a sweep over the circles'
    // x-extents finds them, and they are tested in list order (the earlier unit first), so
    // the hit records come out as if every pair had been tested. A unit without a body is
    // paired with every other (its own test decides).
    struct Extent {
        double lo, hi, z, r;
        uint32_t index;
        bool body;
    };
    static std::vector<Extent> extents;  // scratch, main thread only
    static std::vector<uint64_t> pairs;  // earlier index in the high half: sorts in list order
    extents.clear();
    pairs.clear();
    constexpr double kEndless = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < collidingUnits.size(); ++i) {
        Extent e{-kEndless, kEndless, 0, kEndless, static_cast<uint32_t>(i), false};
        if (CollisionShape* body = collidingUnits[i]->body.get()) {
            const CircleShape& c = body->GetBoundingCircle(false);
            e = {static_cast<double>(c.centre.x) - c.radius,
                 static_cast<double>(c.centre.x) + c.radius,
                 c.centre.z,
                 c.radius,
                 e.index,
                 true};
            if (!(e.lo <= e.hi) || std::isnan(e.z)) continue;  // NaN: such a body touches nothing
        }
        extents.push_back(e);
    }
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.lo < b.lo; });
    for (size_t k = 0; k < extents.size(); ++k) {
        const Extent& a = extents[k];
        for (size_t m = k + 1; m < extents.size() && extents[m].lo <= a.hi; ++m) {
            const Extent& b = extents[m];
            if (a.body && b.body) {
                const double dx = (a.lo + a.hi) * 0.5 - (b.lo + b.hi) * 0.5, dz = a.z - b.z;
                const double reach = a.r + b.r;
                if (dx * dx + dz * dz > reach * reach * (1 + 1e-9)) continue;
            }
            pairs.push_back(static_cast<uint64_t>(std::min(a.index, b.index)) << 32 |
                            std::max(a.index, b.index));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    for (uint64_t pair : pairs)
        collidingUnits[pair >> 32]->CheckHit(collidingUnits[pair & 0xFFFFFFFFu]);
    for (UNIT* unit : collidingUnits) unit->AccumulateHits(step);
    collidingUnits.clear();
}

// [SECTION] Player and results

bool BATTLESYSTEM::CheckPlayerDefeat() {
    if (state >= kBattlePlayerDown) return false;
    if (!player) {
        state = kBattleFinished;
        SetResult(kResultLostBeforeBoss);
        return false;
    }
    if (!player->fadeOutDone) return false;
    state = kBattlePlayerDown;
    SoundEffectPlayer_StopAll();
    auto hook =
        std::make_unique<ScriptCallHook>("ZakoLose", GetFileName(PathKind::Script, "Battle"));
    hook->before.words[14] = -1;
    hook->after.setDrawFlag = true;
    hook->after.drawFlag = true;
    scriptCalls->Push(std::move(hook));
    return true;
}

void BATTLESYSTEM::Continue() {
    state = kBattlePlaying;
    if (player) player->Revive();
}

void BATTLESYSTEM::BeginHighScoreEntry(int32_t code) {
    if (entryScreen || state >= kBattleEntry) return;
    if (!player || !player->IsHighScore()) {
        state = kBattleFinished;
        SetResult(code);
        return;
    }
    try {
        entryScreen = new HighScoreEntryScreen(this, code);
    } catch (const std::exception& e) {
        LogPrintf("BATTLESYSTEM: the hi-score entry could not be made (%s).", e.what());
        entryScreen = nullptr;
    }
    if (!entryScreen) {
        state = kBattleFinished;
        SetResult(code);
        return;
    }
    state = kBattleEntry;
    resultTallyState = 0;
    SafeRelease(resultScreen);
}

int32_t BATTLESYSTEM::BeginResultScreen() {
    if (resultScreen || state >= kBattleEntry) return result;
    try {
        resultScreen = new ResultScreen(this);
    } catch (const std::exception& e) {
        LogPrintf("BATTLESYSTEM: the result screen could not be made (%s).", e.what());
        resultScreen = nullptr;
    }
    if (resultScreen) {
        state = kBattleResult;
        return result;
    }
    if (result == kResultNone) {
        state = kBattleFinished;
        result = kResultCleared;
    }
    return result;
}
