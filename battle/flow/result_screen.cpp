/*
 * Two battle tasks lead from the end of a stage to the hi-score name. The tally works out every
 * bonus and hands over the final score as soon as it starts; the counting states then only animate
 * numbers already fixed, with `time` running against `wait`. It next queues a script label and
 * reads the answer from variable 9 once the queue is empty. The entry screen turns held buttons
 * into presses, passes them to its panel and leaves the outcome in chosenValue and chosen. Both
 * copy the play rectangle once and draw with that copy.
 */
#include "battle/flow/result_screen.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "battle/flow/battle_front_end.h"
#include "battle/flow/battle_hud.h"
#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_sound.h"
#include "battle/stage/battle_system.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/curves.h"
#include "battle/stage/player_data.h"
#include "battle/stage/view_director.h"
#include "battle/units/player_unit.h"
#include "battle/units/unit.h"
#include "foundation/numeric_utils.h"
#include "shell/modes/game_mode.h"
#include "shell/script/game_variables.h"
#include "shell/script/script_bridge.h"  // ScriptCallQueue, ScriptCallHook

namespace {

constexpr uint8_t kKeyEnter = 28, kKeyEscape = 1;
constexpr int32_t kEntryPriority = 99000;

// BtConfig indices of the tally: per part the full amount, the longest time, the
// multiplier.
constexpr uint32_t kConfigWait = 14, kConfigQuestionWait = 27;
constexpr uint32_t kConfigPart[kTallyParts][3] = {
    {15, 16, 17}, {18, 19, 20}, {21, 22, 23}, {24, 25, 26}};
// The player data value each part multiplies.
constexpr int32_t kPartValue[kTallyParts] = {kPlayerScoreTotal, kPlayerPoints, kPlayerLife,
                                             kPlayerBombs};

// The sounds of the tally (the battle sound manager's numbers).
constexpr int32_t kSoundPartDone = 3, kSoundTallyDone = 4;

bool EnterHeld() {
    static InputBinding enter(kKeyEnter, kInputKeyboard);
    return enter.IsOn();
}

bool EscapeHeld() {
    static InputBinding escape(kKeyEscape, kInputKeyboard);
    return escape.IsOn();
}

// A missing battle or action map reads as a released button, so callers need no check of their
// own.
bool ButtonOn(BATTLESYSTEM* battle, int32_t button) {
    return battle && battle->actionMap && battle->actionMap->IsOn(button);
}

// Takes a copy, so later camera changes do not move the panel. The battle's own rectangle serves
// when there is no camera; `battle` itself must not be null.
void CopyPlayRect(BATTLESYSTEM* battle, float* rect) {
    const float* from = battle->camera ? battle->camera->playRect : battle->playRect;
    std::copy(from, from + 4, rect);
}

}  // namespace

// With full_amount 1000.5 and longest 2, an amount of 500.5 lies halfway and takes 1 s.
double TallyPartDuration(double amount, float full_amount, float longest) {
    return LerpClamp(static_cast<float>(amount), 0.5f, full_amount, 0.0f, longest);
}

int32_t TallyBonus(float multiplier, int32_t value) {
    return TruncToInt32(static_cast<double>(multiplier) * value + 0.5);
}

// [SECTION] Result screen

ResultScreen::ResultScreen(BATTLESYSTEM* owner) : BattleTask(owner) {
    wait = GetBtConfig(kConfigWait, 0);
    SetPhaseEnable(kPhaseUpdate, true);
    SetPhaseEnable(kPhaseScreenFront, true);
    AttachToOwner();
}

double ResultScreen::PartDuration(int32_t part) const {
    return TallyPartDuration(parts[part], GetBtConfig(kConfigPart[part][0], 0),
                             GetBtConfig(kConfigPart[part][1], 0));
}

// Needs a battle and a loaded panel, both checked by OnUpdate before the call. Without a player
// the parts stay 0, so each ends as soon as the clock moves.
void ResultScreen::StartTally() {
    CopyPlayRect(battle, rect);
    if (battle->director) battle->director->FadeTo(kFadeDown, 0.5f, 1);
    if (battle->hud) battle->hud->SetEnemyLife(0, true);
    panel.stageNumber = battle->stage.stage;
    panel.SetScorePart(0, true);
    panel.SetPointsPart(0, true);
    panel.SetLifePart(0, true);
    panel.SetChargePart(0, true);
    panel.SetTotal(0, true);
    if (PLAYERUNIT* player = battle->player) {
        // Summed in 64 bits and clamped after each part, so an overflow stops at the int limit
        // instead of wrapping. Parts of 100, 50, 0 and 30 give running totals of 100, 150, 150 and
        // 180, which OnUpdate uses as the end points of the total's count.
        int64_t total = 0;
        for (int32_t k = 0; k < kTallyParts; ++k) {
            multipliers[k] = GetBtConfig(kConfigPart[k][2], 0);
            parts[k] = TallyBonus(multipliers[k], player->PlayerValue(kPartValue[k]));
            total = std::clamp<int64_t>(total + parts[k], INT32_MIN, INT32_MAX);
            runningTotals[k] = static_cast<int32_t>(total);
        }
        // The score is replaced by the whole total, not raised by it, since part 0 is itself made
        // from the score total. This must follow the loop, which still reads the old values.
        if (auto* unit = dynamic_cast<PlayerUnit*>(player))
            unit->SetScore(runningTotals[kTallyParts - 1], false);
    }
    time = 0;
    tallyState = kTallyScore;
    // PartDuration reads parts[0], so the loop above has to run first.
    wait = PartDuration(0);
}

bool ResultScreen::OnUpdate(BattleStepRecord* step) {
    if (!battle) return true;
    // Group 4 gates the skip button and group 1 the clock, so a press can be taken in a step that
    // does not advance the tally.
    if (step->groups[4]) {
        if (EnterHeld() || ButtonOn(battle, kButtonNormalAttack)) {
            // 100 is a time beyond the part's wait, not a real duration. With a wait of 1.5 the
            // part shows its full amount in the next counted step. skipHeld lets one press act
            // once, and it starts true so that a button still held from play has no effect until
            // released.
            if (tallyState != kTallyWaiting && !skipHeld) time = 100;
            skipHeld = true;
        } else {
            skipHeld = false;
        }
    }
    if (step->groups[1]) {
        time += step->step;
        switch (tallyState) {
            case kTallyWaiting:
                if (time < wait) break;
                // If the pictures fail to load, StartTally is left out, so no bonus is computed,
                // and a pause of 0 leads to the name question in the next counted step.
                if (!platform::GfxFailed(panel.Load())) {
                    StartTally();
                } else {
                    tallyState = kTallyPause;
                    time = 0;
                    wait = 0;
                }
                break;
            case kTallyScore:
            case kTallyPoints:
            case kTallyLife:
            case kTallyCharge: {
                const int32_t k = tallyState - kTallyScore;
                const int32_t before = k == 0 ? 0 : runningTotals[k - 1];
                // The clamp gives the exact full amount once time reaches wait, so even a skipped
                // part ends on its true value. Halfway through a part of 1000 on top of a total of
                // 3000, the panel shows 500 and 3500.
                const int32_t counted = LerpClampInt(time, 0, wait, 0, parts[k]);
                switch (k) {
                    case 0:
                        panel.SetScorePart(counted, true);
                        break;
                    case 1:
                        panel.SetPointsPart(counted, true);
                        break;
                    case 2:
                        panel.SetLifePart(counted, true);
                        break;
                    default:
                        panel.SetChargePart(counted, true);
                        break;
                }
                panel.SetTotal(LerpClampInt(time, 0, wait, before, runningTotals[k]), true);
                // The hi-score follows the counting total from the moment it is passed, not just
                // at the end.
                if (battle->hud && battle->hud->GetHiScore() < panel.GetTotal())
                    battle->hud->SetHiScore(panel.GetTotal(), false);
                // The comparison is strict, so a part with a wait of 0 still gets one step in
                // which its amount is set before the state moves on.
                if (time <= wait) break;
                if (tallyState < kTallyCharge) {
                    ++tallyState;
                    // Must follow the increment, because the duration belongs to the part about to
                    // count.
                    wait = PartDuration(tallyState - kTallyScore);
                    if (time < 60) time = 0;  // a skip carries over into the next part
                    if (battle->sounds) battle->sounds->Play(kSoundPartDone, false);
                } else {
                    // The button has to be seen released before a new press can shorten the pause.
                    skipHeld = true;
                    tallyState = kTallyPause;
                    wait = GetBtConfig(kConfigQuestionWait, 0);
                    time = 0;
                    if (battle->sounds) battle->sounds->Play(kSoundTallyDone, false);
                }
                break;
            }
            case kTallyPause:
                if (time < wait) break;
                tallyState = kTallyQuestion;
                if (battle->scriptCalls) {
                    // Word 9 is preset to 1, so a label that does not write it leaves the answer
                    // at yes. The queue takes ownership of the hook.
                    auto hook = std::make_unique<ScriptCallHook>("BattleIsNameEntry", nullptr);
                    hook->before.words[9] = 1;
                    hook->after.setDrawFlag = true;
                    hook->after.drawFlag = true;
                    battle->scriptCalls->Push(std::move(hook));
                }
                break;
            case kTallyQuestion:
                // The label runs from the battle's next update; steps of this frame that
                // come after the push must not read word 9 before it has run.
                if (GameMode != kGameModeBattle || !battle->inControl ||
                    (battle->scriptCalls && battle->scriptCalls->size() > 0))
                    break;
                nameEntryAnswer = GetVar(9) != 0;
                tallyState = kTallyAnswered;
                break;
            default:
                break;
        }
    }
    // Stored in every update, even when the clock group is off, so that code watching the battle
    // sees the current state.
    battle->resultTallyState = tallyState;
    if (tallyState > kTallyWaiting) panel.Update(step->step);
    return true;
}

bool ResultScreen::OnScreenFront() {
    if (tallyState > kTallyWaiting) panel.Draw(rect);
    return true;
}

// [SECTION] Hi-score entry screen

HighScoreEntryScreen::HighScoreEntryScreen(BATTLESYSTEM* owner, int32_t code)
    : BattleTask(owner), code(code) {
    // Without an owner or a letter sheet, active and chosen both stay false: the task is attached
    // but neither reads input nor draws.
    if (owner && !platform::GfxFailed(panel.Load())) {
        CopyPlayRect(owner, rect);
        if (owner->director) owner->director->FadeTo(kFadeEntry, 0.5f, 1);
        ResetInputs();
        active = true;
    }
    SetPhaseEnable(kPhaseNotify, true);
    SetPhaseEnable(kPhaseUpdate, true);
    SetPhaseEnable(kPhaseScreenFront, true);
    SetPhasePriority(kPhaseScreenFront, kEntryPriority);
    AttachToOwner();
}

void HighScoreEntryScreen::ResetInputs() {
    for (AutoRepeat& r : repeats) r = AutoRepeat{};
    // Held: a confirm still down from the tally's skip does not confirm at once.
    for (PressTrigger& t : triggers) t = PressTrigger{true, false};
}

// Drops key state from before the pause change, so a key held across it does not count as a fresh
// press.
bool HighScoreEntryScreen::OnNotify(int32_t event, int32_t) {
    if (event == kNotifyPauseChanged) ResetInputs();
    return true;
}

bool HighScoreEntryScreen::OnUpdate(BattleStepRecord* step) {
    if (!active || !battle) return true;
    const double dt = step->step;
    // All eight inputs are updated in every active step before any is acted on, so that each
    // repeat and trigger keeps an unbroken record of its button.
    const bool up = repeats[0].Update(ButtonOn(battle, kButtonUp), dt);
    const bool down = repeats[1].Update(ButtonOn(battle, kButtonDown), dt);
    const bool left = repeats[2].Update(ButtonOn(battle, kButtonLeft), dt);
    const bool right = repeats[3].Update(ButtonOn(battle, kButtonRight), dt);
    const bool confirm_button = triggers[0].Update(ButtonOn(battle, kButtonNormalAttack));
    const bool back_button = triggers[1].Update(ButtonOn(battle, kButtonCloseAttack));
    const bool enter = triggers[2].Update(EnterHeld());
    const bool escape = triggers[3].Update(EscapeHeld());
    // Joined with "or", so Enter and the button pressed in the same step confirm once.
    if (enter || confirm_button) panel.Confirm();
    if (escape || back_button) panel.Back();
    if (up) panel.PreviousLetter();
    if (down) panel.NextLetter();
    if (left) panel.CursorLeft();
    if (right) panel.CursorRight();
    // Tested after all the moves, so the state left by the last of them decides.
    if (panel.confirmed) {
        PlayBattleSound("se001");
        // The value is stored before chosen is raised. Letters 1, 2 and 3 give 1 + 2 x 256 + 3 x
        // 65536 = 197121. Clearing active then stops both input and drawing.
        chosenValue = panel.LettersValue();
        chosen = true;
        active = false;
    } else {
        panel.Update(dt);
    }
    return true;
}

bool HighScoreEntryScreen::OnScreenFront() {
    if (active) panel.Draw(rect);
    return true;
}
