// The computer-controlled units: a CharacterUnit driven by a stack of controller programs
// instead of by the player. A unit of the stage waits hidden until the view scrolls to it,
// then starts; each step its running controller (the top of the stack) moves it, and the
// unit eases towards the target its controllers set. When a called program ends it is
// popped and the one below resumes; the last one stays.
//
// ARTIFICIALUNIT adds the hit marks and the death that pays score and drops items or a unit;
// LeaderArtificialUnit clears its followers when it dies. The bosses are in enemy_unit.h, the
// pick-ups in item_unit.h.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "battle/stage/stage_data.h"  // UnitSpawnRequest
#include "battle/units/controller.h"
#include "battle/units/unit.h"

class ArtificialUnitBase : public CharacterUnit {
  public:
    // The unit of a spawn request. The request is copied: callers may build it on their
    // stack. Its controller (when it names one) is pushed at once.
    ArtificialUnitBase(BATTLESYSTEM* owner, const UnitCreateParams& params,
                       const UnitParameters& initial, const UnitSpawnRequest& request,
                       std::ostream& errors);
    ~ArtificialUnitBase() noexcept(false) override;

    bool IsClass(int32_t id) const override { return id == kUnitClassArtificialBase; }
    bool IsKindOfStatic(int32_t id) const override {
        return CharacterUnit::IsKindOfStatic(id) || id == kUnitClassArtificialBase;
    }
    bool IsKindOf(int32_t id) const override { return IsKindOfStatic(id); }

    // Battle ending: the controllers go first (they belong to the battle's manager).
    bool OnNotify(int32_t event, int32_t value) override;
    bool Activate() override { return Start(true, true); }
    bool Remove() override;
    // The quarter-step approach to the target.
    bool PreUpdate(BattleStepRecord* step, UnitMove* move) override;
    // Runs the top controller.
    bool UpdateBehaviour(BattleStepRecord* step, bool* result) override;
    // The wait for the camera.
    bool UpdateStarting(BattleStepRecord* step) override;
    // The UNIT operation, then the target follows.
    bool SetPosition(const platform::Vec3& board_point) override;

    // Shows and activates the unit once: optionally at its spawn point's depth, optionally
    // with its draw groups applied. Later calls answer true and change nothing.
    virtual bool Start(bool move_to_spawn, bool apply_groups);
    // Deletes the top controller unless it is the only one; true in every case.
    virtual bool PopController();
    // Deletes every controller, top first.
    void ClearControllers();
    // A new controller of `number` on top of the stack; false (logged by the manager) when
    // it could not be made.
    bool PushController(int32_t number, const std::vector<ScriptValue>* arguments = nullptr);
    // The running controller, or null.
    CONTROLLER* TopController() const;

    UnitSpawnRequest request;
    platform::Vec3 spawnPoint;
    float startOffset = 0;  // NaN: started at once
    bool waitForLine = false;
    std::vector<std::unique_ptr<CONTROLLER>> controllers;  // the last one runs
    // Where the unit is easing to; NaN x: nowhere. The motion opcodes set it.
    platform::Vec3 target;

  protected:
    // Drops empty entries from the top of the stack.
    void DropEmptyControllers();
};

// Raises a unit's scale for a while (the race-20 boss's growth), remembering the scale it had.
struct ScalePulse {
    // Restores the previous unit first.
    void Raise(UNIT* unit, float amount);
    void Restore();
    void Assign(const ScalePulse& other);

    double elapsed = 0;
    double length = 0;
    double speed = 1.0;
    int32_t stage = 0;
    float amount = 1.0f;
    float savedScale = 1.0f;
    UNIT* unit = nullptr;  // not counted
};

class ARTIFICIALUNIT : public ArtificialUnitBase {
  public:
    ARTIFICIALUNIT(BATTLESYSTEM* owner, const UnitCreateParams& params,
                   const UnitParameters& initial, const UnitSpawnRequest& request,
                   std::ostream& errors);

    bool IsClass(int32_t id) const override { return id == kUnitClassArtificial; }
    bool IsKindOfStatic(int32_t id) const override {
        return ArtificialUnitBase::IsKindOfStatic(id) || id == kUnitClassArtificial;
    }

    // A unit without a shadow gets one unless its race says otherwise.
    bool Start(bool move_to_spawn, bool apply_groups) override;
    bool ShowHitMark(BattleStepRecord* step, const UnitHit& hit) override;
    // Pays the score and drops items (or the drop race's unit) once, when the player's side
    // killed it; then the death fade.
    bool DeathStage(UNIT* attacker, bool forced) override;

    bool rewardPending = true;
    int32_t dropRace = 0;  // 180..183 from the request's drop kind; 0: pick-ups

  private:
    void GiveShadow();
};

class LeaderArtificialUnit : public ARTIFICIALUNIT {
  public:
    using ARTIFICIALUNIT::ARTIFICIALUNIT;

    bool IsClass(int32_t id) const override { return id == kUnitClassLeader; }
    bool IsKindOfStatic(int32_t id) const override {
        return ARTIFICIALUNIT::IsKindOfStatic(id) || id == kUnitClassLeader;
    }

    // Its followers (race kinds 8..11) go first, and every sound effect stops.
    bool DeathStage(UNIT* attacker, bool forced) override;
};

// Race kinds 8..11: the followers a leader or a boss takes with it.
inline constexpr uint32_t kFollowerKinds = 0xF00;

// Logs what a death stage or pattern wrote into its stream, line by line.
void LogUnitErrors(const std::string& text);
