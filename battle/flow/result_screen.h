// The screens after a stage, both tasks of the running battle that its state machine makes
// and watches (battle/flow/battle_update.cpp).
//
// ResultScreen, the tally of a cleared stage: after a wait, four bonus parts (of the score
// total, the points, the life and the bombs) count up one after the other, each with a
// sound, and are added to the player's score; then the scenario's "BattleIsNameEntry" label
// decides (word 9) whether the player may enter a name. Holding confirm (Enter or virtual
// button 5) pressed again during the count finishes every part in successive steps.
//
// HighScoreEntryScreen, the three-letter name of a new hi-score: the directions pick letters
// and move the cursor, confirm on the end mark makes the choice, cancel deletes.
#pragma once

#include <cstdint>

#include "battle/flow/result_panels.h"
#include "battle/stage/input_condition.h"
#include "battle/stage/task_scheduler.h"

enum ResultTallyState : int32_t {
    kTallyWaiting = 0,  // BtConfig 14 s before the tally
    kTallyScore = 1,    // 1-4: counting part 1-4
    kTallyPoints = 2,
    kTallyLife = 3,
    kTallyCharge = 4,
    kTallyPause = 5,     // BtConfig 27 s before the question
    kTallyQuestion = 6,  // "BattleIsNameEntry" runs
    kTallyAnswered = 7,
};
inline constexpr int32_t kTallyParts = 4;

// Duration of a part of `amount` with the pair of BtConfig values of that part: 0 for 0.5
// or less, `longest` from `full_amount` on, linear between.
double TallyPartDuration(double amount, float full_amount, float longest);
// A part's bonus: multiplier x value, rounded half up; defined for every input (NaN gives 0,
// the ends of the int range saturate).
int32_t TallyBonus(float multiplier, int32_t value);

class ResultScreen : public BattleTask {
  public:
    // Phases 1 and 11, attached to the owner's scheduler.
    explicit ResultScreen(BATTLESYSTEM* owner);

    bool OnUpdate(BattleStepRecord* step) override;
    bool OnScreenFront() override;

    float rect[4] = {};  // the camera's play area, taken when the tally starts
    ResultPanel panel;
    int32_t tallyState = kTallyWaiting;
    bool nameEntryAnswer = true;
    double time = 0;
    double wait = 0;
    int32_t parts[kTallyParts] = {};
    int32_t runningTotals[kTallyParts] = {};
    float multipliers[kTallyParts] = {};
    bool skipHeld = true;

  private:
    void StartTally();
    double PartDuration(int32_t part) const;
};

class HighScoreEntryScreen : public BattleTask {
  public:
    // Phases 0, 1 and 11 (priority 99000), attached; active once its letter sheet loaded.
    HighScoreEntryScreen(BATTLESYSTEM* owner, int32_t code);

    bool OnUpdate(BattleStepRecord* step) override;
    bool OnNotify(int32_t event, int32_t value) override;
    bool OnScreenFront() override;

    bool active = false;
    bool chosen = false;
    int32_t code = 0;  // the result it was opened with
    AutoRepeat repeats[4];
    PressTrigger triggers[4];  // virtual button 5, virtual button 6, Enter, Escape
    float rect[4] = {};
    NameEntryPanel panel;
    int32_t chosenValue = 0;

  private:
    void ResetInputs();
};
