// The player's unit: steered through the battle's action map over the visible board, it
// fires volleys of the attack effects of its shot level in bursts of three, swings a close
// attack, and sets off the special move that turns enemy bullets into score items. Its life,
// special stock, shot level, points and scores live in a PlayerData record copied from the
// player-data manager at construction and written back when the battle ends.
//
// PLAYERUNIT (unit.h) is what the battle and the other units hold; PlayerUnit is the unit
// itself. Main thread only.
//
// Index of this file:
// [SECTION] Burst gates
// [SECTION] PlayerUnit
// [SECTION] Neighbours not built yet
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <vector>

#include "battle/stage/battle_system.h"  // BattleKeyChord
#include "battle/stage/player_data.h"
#include "battle/units/player_attack_table.h"
#include "battle/units/unit.h"

// [SECTION] Burst gates

// One shot interval's burst: a press fires at once, the burst always completes three shots
// one interval apart, and a held button starts the next burst an interval after the third.
struct ShotBurstGate {
    // One frame with the button's state; true when a shot fires this frame.
    bool Advance(bool pressed);

    int32_t count = 0;  // 0 idle, 1..3 the place in the current burst
    double timer = 0;   // seconds until the burst's next shot may fire
    bool fired = false;
    bool held = false;
    bool first = false;  // this frame began a new press
};

// Whether a volley record spawns on volley `count`: a record with neither alternation bit
// always does; bit 5 on odd volleys, bit 4 on even ones.
bool SpawnsInVolley(uint8_t motion_flags, int32_t count);

// The throw angles of n dropped points for a player at (x, z) on a board of half width w:
// evenly round the circle at the centre, and the farther out, the more of them back towards
// the centre.
std::vector<float> PointDropAngles(float x, float z, float half_width, int32_t n);

// [SECTION] PlayerUnit

class PlayerUnit : public PLAYERUNIT {
  public:
    // Reports into `errors` and throws it when the unit cannot be made.
    PlayerUnit(BATTLESYSTEM* owner, const UnitCreateParams& params, PlayerData& manager_data,
               std::ostream& errors);
    ~PlayerUnit() noexcept(false) override;

    // Task operations.
    bool OnUpdate(BattleStepRecord* step) override;
    bool OnNotify(int32_t event, int32_t value) override;

    // Life.
    bool SetLife(int32_t value, UNIT* attacker, bool* changed) override;
    bool IsInvulnerable() override;
    bool ChangeLife(int32_t value, bool* died, UNIT* attacker, bool* changed,
                    bool force_death) override;
    bool DeathStage(UNIT* attacker, bool forced) override;
    bool OnFadeOutDone(BattleStepRecord*) override;
    int32_t GetMaxLife() override { return maxLife; }

    // Steering, the board's bounds and the attacks.
    bool PreUpdate(BattleStepRecord* step, UnitMove* move) override;
    bool ConstrainMove(UnitMove* move) override;
    bool UpdateBehaviour(BattleStepRecord* step, bool* result) override;

    // The operations the battle reaches through PLAYERUNIT.
    bool KillPlayer(int32_t life) override;
    int32_t MaxLife() const override { return data.maxLife; }
    void Revive() override { Revive(true); }
    // The score total is at least 1 and not below the tenth of the difficulty's table.
    bool IsHighScore() const override;
    // The total and the stage scores into the tables, saved once; word 17 := the total's
    // rank + 1 (1-10), or 0 when it did not rank or could not be saved.
    void RecordHighScores(int32_t item) override;
    int32_t PlayerValue(int32_t index) const override { return data.Value(index); }

    // The life change of a hit (not forced); a reported death kills by the attacker.
    bool DamagePlayer(int32_t life, bool immediate, UNIT* attacker, bool* changed);
    bool ChangeLifeEx(int32_t life, bool immediate, bool* died, UNIT* attacker, bool* changed,
                      bool forced);
    // After a continue; `reposition` puts the unit back on the stage's start line.
    void Revive(bool reposition);
    // Clamped to 0..99999999; false when unchanged. Updates the current stage's score.
    bool SetScore(int32_t value, bool immediate);

    // The best total of the current difficulty's hi-score table.
    int32_t BestTotal() const;

    PlayerAttackTable attacks;
    PlayerData data;
    PlayerData* managerData;  // written back when the battle ends
    int32_t stageIndex = 0;
    float moveSpeed = 1;
    bool firing = false;
    double speedTimer = 0;
    bool keepAfterFadeOut = true;
    bool attacksEnabled = true;
    bool specialShield = false;
    std::map<float, ShotBurstGate> gates;  // ascending interval order
    double closeCooldown = 0;
    bool closeHeld = false;
    bool specialLatch = true;
    uint32_t controlCountSeen = 0;
    int32_t volleyCount = 0;
    bool firingHeld = false;

  private:
    bool PlayOver() const;
    bool InPlay() const;
    // Every value on the display, counting at `rate` (charge and level at their own rate 1).
    void ShowAll(float rate, bool immediate);
    // Points, score and hi-score as the display is to show them now.
    void ShowCounters(bool immediate);
    // The number of items made.
    int32_t DropPoints(int32_t n, std::ostream& errors);
    void DropShotLevel(std::ostream& errors);
    void FireSpecial(std::ostream& errors);
    void ApplyFiringSpeed();
    // Logs what the step wrote into the stream, followed by an empty line.
    static void LogErrors(const std::ostringstream& errors);

    BattleKeyChord levelChords[5] = {{29, 2}, {29, 3}, {29, 4}, {29, 5}, {29, 6}};
};

// [SECTION] Items

// An item unit of `race_id` at the board point, thrown out when `scatter` (ITEMUNIT::Create).
UNIT* CreatePlayerDropItem(BATTLESYSTEM* battle, int32_t race_id, const platform::Vec3& at,
                           bool scatter, float angle, float spread, float speed,
                           std::ostream& errors);
