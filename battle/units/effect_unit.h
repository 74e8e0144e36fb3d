// Effect units: the unit side of a battle effect. The effect (effects/attack_effects.h)
// moves and draws; the unit carries the collision body built from the hit shape the effect
// reports each step, the hits, the homing target and the unit's life cycle. The two meet in
// the unit's block (UnitEffectState), whose calls land here.
//
// An effect unit lives while its effect exists; when the effect has gone its active and
// dying handlers end it (kill, then remove). Main thread only.
#pragma once

#include <cstdint>
#include <limits>

#include "battle/units/owned_unit.h"
#include "battle/units/unit_creation.h"

class CONTROLLER;
class Effect;

// Bodies are moved instead of rebuilt at most this many times in a row.
inline constexpr uint32_t kEffectBodyReuseLimit = 500;
// A row of circles never has more parts than this (pairs of circles).
inline constexpr int32_t kMaxBodyCircles = 64;

class EFFECTUNIT : public OwnedUnit {
  public:
    // Takes the block and the race-like record out of the construction's handles, binds the
    // block and makes its own controller when the record names one (a controller that cannot
    // be made is reported by its manager and the unit flies without).
    explicit EFFECTUNIT(const EffectUnitConstruction& construction);
    ~EFFECTUNIT() noexcept(false) override;

    bool IsClass(int32_t id) const override { return id == kUnitClassEffect; }
    bool IsKindOfStatic(int32_t id) const override {
        return id == kUnitClassUnit || id == kUnitClassCharacter || id == kUnitClassOwned ||
               id == kUnitClassEffect;
    }

    bool OnNotify(int32_t event, int32_t value) override;
    const EffectRecord* GetHitMarkEffect() override;
    bool Remove() override;
    bool MoveTo(const platform::Vec3& board_point) override;
    bool SetPosition(const platform::Vec3& board_point) override;
    bool PreUpdate(BattleStepRecord* step, UnitMove* move) override;
    bool UpdateBehaviour(BattleStepRecord* step, bool* result) override;
    bool UpdateActive(BattleStepRecord* step) override;
    bool UpdateDying(BattleStepRecord* step) override;
    bool DeathStage(UNIT* attacker, bool forced) override;

    // Makes the effect (once) from the block and activates the unit; whether the effect exists.
    virtual bool Launch();
    // The body from the effect's hit shape (null: no body).
    virtual bool SetBodyFromShape(const EffectHitShape* shape);
    virtual bool IsInStageArea();
    // True while the effect exists, else EndBy(mode).
    virtual bool KeepWhileEffect(int32_t mode);

    // The block's calls.
    float* TargetPosition(float out[3]);
    bool EffectMoved(const EffectHitShape* shape);
    int32_t EffectFollowed(const EffectHitShape* shape, float out[3]);
    void EffectDetached();

    UnitEffectState* effectState() const { return state_.get(); }
    Effect* effect = nullptr;  // the effect engine's; given back on teardown
    // The hit shape last applied (kind -1: none).
    EffectHitShape lastShape;
    bool circleRows = false;
    uint32_t reuseCount = 0;
    UNIT* homingTarget = nullptr;  // one reference
    int32_t homingKind = 0;
    bool persistent = false;        // never ends its effect for leaving the area
    bool snapToController = false;  // jumps to its controller's position
    bool holdFlag = false;          // the record's byte-14 flag, cleared on teardown
    double settleTime = 0;
    bool notYetSeen = false;
    float bodyScale = 1.0f;
    CONTROLLER* controller = nullptr;  // owned
    platform::Vec3 controllerPosition{kNaN, kNaN, kNaN};
    platform::Vec3 startPosition{kNaN, kNaN, kNaN};
    bool rewardPending = true;
    // The unit's own copy: spawners hand in records they changed on their stack.
    const EffectRecord* record = &record_;

  protected:
    static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Controller, homing target and effect go; the block is unbound.
    void Teardown();

  private:
    // False when nothing changed.
    bool SetRowOfCircles(const EffectHitShape& shape);
    void ReleaseHomingTarget();
    UNIT* ChooseHomingTarget();

    EffectRecord record_;
    EffectStateHandle state_;
    EffectRaceHandle race_;
};

// An effect unit that also counts as in the stage area beyond its near edge (records with a
// positive homing value: homing shots come round from behind).
class EffectUnitExtendedView : public EFFECTUNIT {
  public:
    using EFFECTUNIT::EFFECTUNIT;
    bool IsClass(int32_t id) const override { return id == kUnitClassEffectExtendedView; }
    bool IsKindOfStatic(int32_t id) const override {
        return EFFECTUNIT::IsKindOfStatic(id) || id == kUnitClassEffectExtendedView;
    }
    bool IsInStageArea() override;
};

// The unit of a full-screen special move: no body of its own, the player shielded and its
// portrait changed, the screen faded while it runs, and after 1.5 s of effect time a body
// the size of the stage area. Its end undoes all of it.
class EffectUnitNoBody : public EFFECTUNIT {
  public:
    explicit EffectUnitNoBody(const EffectUnitConstruction& construction);
    ~EffectUnitNoBody() noexcept(false) override;

    bool IsClass(int32_t id) const override { return id == kUnitClassEffectNoBody; }
    bool IsKindOfStatic(int32_t id) const override {
        return EFFECTUNIT::IsKindOfStatic(id) || id == kUnitClassEffectNoBody;
    }
    bool OnUpdate(BattleStepRecord* step) override;
    bool OnNotify(int32_t event, int32_t value) override;
    // The screen effects end with the unit, not only when it is finally destroyed.
    bool Remove() override;
    bool Launch() override;
    bool SetBodyFromShape(const EffectHitShape*) override { return true; }
    bool KeepWhileEffect(int32_t mode) override;

    // Starts the 1.5 s count to the stage-wide body.
    void StartBodyTimer() { bodyTimer = 0; }

    int32_t fadeChannel = 7;
    bool counted = false;
    bool shield = false;
    bool faceSet = false;
    bool screenFaded = false;
    bool secondCount = false;
    double bodyTimer = -1.0;
    int32_t endCounter = 0;

  private:
    void SetShield(bool on);
    void Undo();
};

// The class table's entries (unit_creation.cpp).
UNIT* MakeEffectUnit(const EffectUnitConstruction& construction);
UNIT* MakeEffectUnitExtendedView(const EffectUnitConstruction& construction);
UNIT* MakeEffectUnitNoBody(const EffectUnitConstruction& construction);
bool LaunchEffectUnit(UNIT* unit);
