// UNIT: the base of every object that takes part in a battle as a body (the player's unit,
// enemies, items, projectiles, effect units). A unit is a task of its battle and reference
// counted: a new unit holds one count for itself (given back by Remove) and one for the
// battle's unit list.
//
// A unit lives on the battle's board (its logical plane); where it shows in the 3D field is
// derived from the board position and cached until the battle draws again. Each fixed step
// runs one template (OnUpdate) that calls the hooks in a fixed order: timers, the death
// fade, hit records, movement, behaviour, then the state handler. The derived classes fill
// the hooks; a hook that answers false ends the unit's step.
//
// Hits: each step the battle prepares every unit's body (BeginHitFrame), tests each pair once
// (CheckHit; race masks first, then shapes) and lets every unit carry its contacts over from
// the previous step (AccumulateHits), matched by the other unit's serial. In its own step a
// unit then handles its first contact that hurts it or that it collects.
//
// Main thread only.
//
// Index of this file:
// [SECTION] Records
// [SECTION] UNIT
// [SECTION] CharacterUnit and PLAYERUNIT
// [SECTION] UNIT_DEAD
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "battle/stage/collision_shapes.h"
#include "battle/stage/task_scheduler.h"
#include "battle/stage/unit_parameters.h"
#include "battle/units/named_id.h"
#include "battle/units/skin.h"
#include "battle/units/unit_link.h"
#include "battle/units/unit_voices.h"
#include "foundation/object_lifetime.h"
#include "foundation/script_value.h"
#include "platform/math/math.h"

struct EffectRecord;
class PlayerData;
class PlayerDisplay;
struct RaceRecord;
struct UnitCreateParams;
class UNIT;
class UNIT_DEAD;

// [SECTION] Records

// The answers of the class tests.
enum UnitClassId : int32_t {
    kUnitClassUnit = 0,
    kUnitClassPlayer = 1,
    kUnitClassCharacter = 2,
    kUnitClassArtificialBase = 3,
    kUnitClassArtificial = 4,
    kUnitClassLeader = 5,
    kUnitClassEnemy = 6,
    kUnitClassEnemyRace20 = 7,
    kUnitClassEnemyRace26 = 8,
    kUnitClassItem = 9,
    kUnitClassOwned = 10,
    kUnitClassEffect = 11,
    kUnitClassEffectExtendedView = 12,
    kUnitClassEffectNoBody = 13,
    kUnitClassAttack = 14,
};

enum UnitState : int32_t {
    kUnitNew = 0,
    kUnitStarting = 1,
    kUnitActive = 2,
    kUnitDying = 3,
    kUnitRemoved = 4,
};

// Race kinds with a meaning of their own here.
enum : int32_t { kRaceKindItem = 12 };

// How ClassifyHit sorts a contact.
enum : int32_t { kHitNone = 0, kHitDamage = 1, kHitItem = 2 };

// Modes of EndBy (and of the keep tests that end a unit).
enum : int32_t { kEndNone = 0, kEndActivate = 2, kEndKill = 3, kEndRemove = 4 };

// Contact time after which a lasting contact hits again: never.
inline constexpr double kDefaultRepeatInterval = std::numeric_limits<double>::infinity();

// One contact with another unit; the record holds one reference to it.
struct UnitHit {
    explicit UnitHit(UNIT* other);
    UnitHit(UnitHit&& from) noexcept;
    UnitHit& operator=(UnitHit&& from) noexcept;
    UnitHit(const UnitHit&) = delete;
    UnitHit& operator=(const UnitHit&) = delete;
    ~UnitHit();

    uint64_t serial = 0;  // of the other unit: contacts of consecutive steps are matched by it
    UNIT* other = nullptr;
    double contactTime = 0;
    double repeatInterval = kDefaultRepeatInterval;
    int32_t hitCount = 0;
};

// A vector in the x-z plane kept in polar and cartesian form, each rebuilt on demand.
class PlanarVector {
  public:
    enum : int32_t { kPolar = 0, kCartesian = 1, kBoth = 2 };

    float Angle();
    float Length();
    float X();
    float Z();
    void SetX(float x);
    void SetZ(float z);
    void SetPolar(float angle, float length);
    // Multiplies the length; only the polar form stays valid.
    void Scale(float factor);

  private:
    void MakePolar();
    void MakeCartesian();

    float angle_ = 0, length_ = 0, x_ = 0, z_ = 0;
    int32_t validity_ = kBoth;
};

// The movement of one step, from the board position at its start.
struct UnitMove {
    bool result = true;  // what the step answers when a hook stops it
    bool moved = false;  // the target was changed
    platform::Vec3 from;
    platform::Vec3 to;
    PlanarVector velocity;  // board units per second
};

// [SECTION] UNIT

class UNIT : public BattleTask, public RefCounted {
  public:
    // A unit from its factory's parameters: the race's skin is made (a skin that cannot be
    // made throws `errors` after its report), the unit placed, attached to the battle's
    // scheduler and appended to its unit list. `life` is the record that holds the life.
    UNIT(BATTLESYSTEM* owner, const UnitCreateParams& params, UnitParameters* life,
         std::ostream& errors);
    // A bare unit: no race, skin or body, not attached and not in the battle's list (the
    // stand-ins of the battle's own tests).
    explicit UNIT(BATTLESYSTEM* owner);
    ~UNIT() noexcept(false) override;

    // The count is lowered; when it was 2 or less the owning battle's clean-up flag is set
    // first (the battle then drops removed units from its list). A unit whose battle is gone
    // touches nothing of it. At 0 the unit is deleted and 0 returned.
    int32_t Release() override;

    // The race kind (0-31 select a bit of the kind masks; others select none).
    int32_t RaceKind() const;
    // 1 << kind for kinds 0-31, else 0.
    uint32_t RaceKindBit() const;
    // Whether the race's collide mask has the other unit's kind bit.
    bool Affects(const UNIT& other) const;

    // Task operations.
    bool SetGroupB(bool on) override;
    bool OnUpdate(BattleStepRecord* step) override;
    // Battle ending: the skin goes first, then the unit is removed.
    bool OnNotify(int32_t event, int32_t value) override;
    // Places the skin and runs the hit flash and blinking.
    bool OnPreField() override;
    // The body's outline while the battle shows hit shapes.
    bool OnUnfogged() override;

    // Class tests: own id only / own id and those of all bases.
    virtual bool IsClass(int32_t id) const { return id == kUnitClassUnit; }
    virtual bool IsKindOf(int32_t id) const { return IsClass(id); }
    virtual bool IsKindOfStatic(int32_t id) const { return id == kUnitClassUnit; }

    virtual int32_t GetAttackPower();
    // The effect shown where this unit's attack lands (cached).
    virtual const EffectRecord* GetHitMarkEffect();
    virtual int32_t GetLife();
    virtual int32_t GetMaxLife() { return maxLife; }
    // ChangeLife without forcing; a reported death kills the unit by the attacker. True
    // unless that kill answered false. `changed` may be null.
    virtual bool SetLife(int32_t value, UNIT* attacker, bool* changed);
    virtual int32_t GetState() { return state; }
    // States 0 and 1 become 2 (draw phases and skin on); later states answer true.
    virtual bool Activate();
    // With an attacker or forced: dying and the death stage; otherwise Remove. Dying and
    // removed units answer true and stay as they are.
    virtual bool Kill(UNIT* attacker, bool forced);
    // State 4, draw phases and skin off, death object and shadow gone, the self reference
    // given back. False. Repeating it changes nothing.
    virtual bool Remove();
    virtual bool IsInvulnerable() { return invulnerable || blinkTime > 0; }

    // The battle's collision step.
    virtual bool BeginHitFrame(bool force);
    // The pair test with a unit later in the list; whether a contact was recorded.
    virtual bool CheckHit(UNIT* other);
    virtual bool AccumulateHits(BattleStepRecord* step);

    virtual bool SpecialAction(const ScriptValueBase& a, const ScriptValueBase& b,
                               const ScriptValueBase& c, const ScriptValueBase& d);
    virtual bool IsBusy() { return false; }
    virtual void SetGroundHeight(float height);
    virtual bool MoveTo(const platform::Vec3& board_point);
    virtual bool MoveToFieldPoint(const platform::Vec3& field_point);
    virtual bool MoveToScreenPoint(const platform::Vec3& screen_point);
    // True without a skin.
    virtual bool SetSkinDefinition(const SkinDefinition& definition,
                                   const SkinMotionParams* params);
    virtual bool PlayMotion(NamedId id, const SkinMotionParams* params);
    virtual bool QueueMotion(const std::vector<NamedId>& list, const SkinMotionParams* params);

    // Step hooks.
    virtual bool ProcessHitRecords(BattleStepRecord* step, bool* result);
    virtual bool PreUpdate(BattleStepRecord* step, UnitMove* move);
    virtual bool UpdateBehaviour(BattleStepRecord* step, bool* result);
    virtual bool ConstrainMove(UnitMove* move);
    virtual void ApplyStateToTask();
    virtual void ApplyStateToSkin();
    // Sets the life through the life record (which clamps it); true when it changed. A death
    // is reported only with an attacker (or forced), in state 2 and at a life of 0.
    virtual bool ChangeLife(int32_t value, bool* died, UNIT* attacker, bool* changed,
                            bool force_death);
    virtual void SetState(int32_t value) { state = value; }
    virtual bool UpdateByState(BattleStepRecord* step);
    virtual bool UpdateStarting(BattleStepRecord* step);
    virtual bool UpdateActive(BattleStepRecord*) { return true; }
    virtual bool UpdateDying(BattleStepRecord*) { return true; }
    // Keep tests: true while the condition holds, else EndBy(mode).
    virtual bool KeepWhileAlive(int32_t mode);
    virtual bool KeepWhileInStageArea(int32_t mode);
    virtual bool KeepWhileBeforeLine(int32_t mode);
    virtual bool KeepWhileAnimating(int32_t mode);
    virtual bool Stand();
    virtual bool SetSkinDefinitionIfIdle(const SkinDefinition& definition,
                                         const SkinMotionParams* params);
    virtual bool PlayMotionIfIdle(NamedId id, const SkinMotionParams* params);
    virtual bool QueueMotionIfIdle(const std::vector<NamedId>& list,
                                   const SkinMotionParams* params);
    virtual bool OnIdle(BattleStepRecord* step);
    virtual int32_t ClassifyHit(const UnitHit& hit);
    // Asked of the attacker before it damages a target.
    virtual bool CanHit(BattleStepRecord*, UNIT*) { return true; }
    // Asked of the target before damage; true when a hit mark was shown (no red flash then).
    virtual bool ShowHitMark(BattleStepRecord*, const UnitHit&) { return false; }
    virtual bool ApplyHitFrom(BattleStepRecord* step, UnitHit& hit);
    virtual bool TouchItem(BattleStepRecord* step, UnitHit& hit);
    // The class's death stage: by default the death object's start, else Remove.
    virtual bool DeathStage(UNIT* attacker, bool forced);
    virtual bool OnFadeOutDone(BattleStepRecord*) { return true; }
    virtual bool OnActivated() { return true; }
    // Stores the point at the ground height; nothing for the current point.
    virtual bool SetPosition(const platform::Vec3& board_point);

    // The board position; a NaN y is first rebuilt from the field position.
    virtual platform::Vec3 GetPosition();
    // The field position, computed again once the battle has drawn since.
    virtual platform::Vec3 GetFieldPosition();
    // A changed scale goes to the skin and rebuilds the body from the race.
    void SetScale(float value);
    // NaN restores 5; others are at least the float epsilon.
    void SetTurnThreshold(float value);
    // 2 activates, 3 kills, 4 kills (unless dying already) and removes; others do nothing.
    bool EndBy(int32_t mode, UNIT* attacker);
    // The body touches the camera's view box / misses its stage box (cached per hit frame).
    bool IsInViewArea();
    bool IsOutsideStageArea();
    // The body's outline, when there is a body and it is hittable.
    void DrawBody();
    // life x 1000 / maximum life in 0..1000, computed without overflow; a maximum of 0 or
    // less gives 1000 for a positive life and 0 otherwise.
    int32_t LifePermille();

    uint64_t serial = 0;
    int32_t typeId = 0;  // the effect record id of an effect unit (its trim limit)
    const RaceRecord* race = nullptr;
    const RaceRecord* pooledRace = nullptr;
    SKIN* skin = nullptr;  // owned
    float scale = 1.0f;
    bool autoTurn = true;
    float turnThreshold = 5.0f;
    bool skinOption = false;
    bool hittable = true;
    const EffectRecord* hitMarkEffect = nullptr;
    UnitLink* shadow = nullptr;  // owned: the ground shadow of the classes that have one
    UNIT_DEAD* death = nullptr;  // owned: the death fade of the classes that have one
    UNIT* selfRef = nullptr;
    int32_t state = kUnitNew;
    UnitParameters* params = nullptr;  // not owned
    int32_t maxLife = 0;
    int32_t group = 0;
    float groundHeight = 0;
    platform::Plane groundPlane;
    platform::Vec3 position;
    platform::Vec3 fieldPosition;
    int64_t fieldStamp = -1;  // the battle's draw counter the field position is valid for
    platform::Vec3 fieldOffset;
    platform::Vec3 previousPosition;
    platform::Vec3 olderPosition;
    bool bodyDirty = true;
    bool bodyMoved = true;
    int32_t fastMoveCount = 0;
    std::unique_ptr<CollisionShape> body;         // board coordinates
    std::unique_ptr<CollisionShape> sourceShape;  // unit-local, from the race
    std::vector<UnitHit> hits;
    std::vector<UnitHit> previousHits;
    bool inViewCache = false;
    bool inViewValid = true;
    bool outsideCache = false;
    bool outsideValid = true;
    bool invulnerable = false;
    double blinkTime = 0;
    double flashTime = 0;
    bool blinkPhase = false;
    double blinkStepTime = 0;
    double invulnerableDuration = 0;
    double flashDuration = 0;
    double blinkInterval = 0;

    // What the skin tells the unit (both notices are ignored here). A member rather than a
    // base: its destructor may not throw, the unit's may.
    SkinListener skinListener;

  private:
    void MakeSkin(std::ostream& errors);
    void BuildSourceShape();
    void PlaceBodyByMoving();
    void CopyBody();
};

// The program-wide serial counter (the last serial given).
uint64_t LastUnitSerial();

// [SECTION] CharacterUnit and PLAYERUNIT

// A unit with a life counter of its own, seeded from `initial`; its maximum life is the
// race's.
class CharacterUnit : public UNIT {
  public:
    CharacterUnit(BATTLESYSTEM* owner, const UnitCreateParams& params,
                  const UnitParameters& initial, std::ostream& errors);

    bool IsClass(int32_t id) const override { return id == kUnitClassCharacter; }
    bool IsKindOfStatic(int32_t id) const override {
        return id == kUnitClassUnit || id == kUnitClassCharacter;
    }

    UnitParameters parameters;
};

// The player's unit, as the battle core reaches it. Its voices, counters and portrait are
// complete here (bodies in unit_voices.cpp); its life record is the manager's PlayerData.
class PLAYERUNIT : public UNIT {
  public:
    using UNIT::UNIT;

    bool IsClass(int32_t id) const override { return id == kUnitClassPlayer; }
    bool IsKindOfStatic(int32_t id) const override {
        return id == kUnitClassUnit || id == kUnitClassPlayer;
    }
    // The player's unit of the battle's player race at `position` (x, y, z; a NaN y stands
    // it on the ground), or null with a report in `errors` (player_unit.cpp).
    static PLAYERUNIT* Create(BATTLESYSTEM* battle, const float* position, float scale,
                              std::ostream& errors);

    // Voice 1-13: with a positive *delay queued for that many seconds, else now (a null
    // delay: now). False when nothing played.
    virtual bool PlayVoice(int32_t voice, const double* delay);
    // The counters of the player data, cut to their limits (taken as unsigned: negative
    // values become the limit) and shown on the head-up display unless play is over; false
    // when the value did not change or there is no player data.
    virtual bool SetLoadLevel(int32_t value, bool immediate);  // special stock, 0..5
    bool SetShotLevel(int32_t value, bool immediate);          // 0..4
    bool SetPoints(int32_t value, bool immediate);             // 0..99999999
    // The portrait: a temporary face shows for the face hold time, then the base face again;
    // another face becomes the base face. While dying only a running temporary face is ended
    // (the base face becomes 2).
    void SetFace(int32_t face, bool temporary);
    // The voice queue and the face timer by one step, while the step's unit group runs; the
    // player's step runs it before the unit's.
    void StepVoicesAndFace(const BattleStepRecord* step);
    // The life record as player data; null when it is another record (or none).
    PlayerData* Data() const;
    // The life at once: its maximum (value 1 of the player data) or the given value.
    virtual bool KillPlayer(int32_t life) = 0;
    virtual int32_t MaxLife() const = 0;
    virtual void Revive() = 0;
    virtual bool IsHighScore() const = 0;
    virtual void RecordHighScores(int32_t item) = 0;
    // One of the player data's values (0 life ... 6 score total).
    virtual int32_t PlayerValue(int32_t index) const = 0;

    // Set when the death fade-out has finished, cleared by Revive.
    bool fadeOutDone = false;
    UnitVoices voices;
    int32_t baseFace = 0;
    double faceTimer = 0;  // seconds a temporary face has shown; 0: none
    // How long a temporary face stays (BtConfig 13); NaN until first needed.
    double faceHoldTime = std::numeric_limits<double>::quiet_NaN();

  protected:
    // The head-up display's player side; null once play is over or without a display.
    PlayerDisplay* Display() const;
};

// [SECTION] UNIT_DEAD

// The death and fade-out of a unit: the race's death effect, sounds and death motion, then
// the skin shrinks away (mode 1) or vanishes after the motion (mode 2). Holds its unit.
class UNIT_DEAD : public UnitLink {
  public:
    enum : int32_t { kIdle = 2, kRunning = 3, kDone = 5 };

    // A missing death effect is reported into `errors`; the unit then dies without one.
    UNIT_DEAD(UNIT* unit, std::ostream& errors);

    // Begins the death stage once (again: true at once); false when there is nothing to
    // fade (the skin is gone at once, the caller removes the unit).
    bool Start();
    // The phase after `dt` more seconds.
    int32_t Advance(double dt);
    // Back to before the start (the player's continue).
    void Reset();

    const EffectRecord* effect = nullptr;
    bool started = false;
    int32_t phase = kIdle;
    int32_t mode = 0;
    double elapsed = 0;
    double duration = 0;
    float startSize = 1.0f;
};
