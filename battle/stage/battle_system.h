// BATTLESYSTEM: the battle's top object. One instance runs one stage from its stage event
// file to its result; it owns every battle-side service, the stage description, the field,
// the player unit and the list of all units.
//
// It is declared here, at the bottom of the battle, because every battle object reaches its
// battle (tasks attach to its scheduler, units read its counters and flags and call its
// services). Its life cycle, update and draw belong to the flow (battle/flow/
// battle_system_life.cpp, battle_update.cpp, battle_draw.cpp); the services that touch units
// to the units (battle/units/battle_unit_services.cpp); the board and field conversions and
// scoring live beside this header (battle_system.cpp). Lower code calls only what is defined
// at its own level or below.
//
// Members are declared in the order they are built; the members that the field, the units,
// the skins, the head-up display, the effects and the screens bring are created in their
// places of this order by those parts (see the construction in
// battle/flow/battle_system_life.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "battle/stage/action_map.h"
#include "battle/stage/battle_sound.h"
#include "battle/stage/boss_gauge.h"
#include "battle/stage/debug_text_layer.h"
#include "battle/stage/field_description.h"
#include "battle/stage/game_mode_scope.h"
#include "battle/stage/player_display.h"
#include "battle/stage/stage_data.h"
#include "battle/stage/task_scheduler.h"
#include "foundation/fixed_step_timer.h"
#include "foundation/render_state_guards.h"
#include "foundation/transform_snapshot.h"
#include "platform/math/math.h"

class BattleCamera;
class BattleHud;
class CONTROLLERMANAGER;
class Field;
class ScriptCallQueue;
class ViewDirector;
class ManagedTexture;
class PlayerDataManager;
class UNIT;
class PLAYERUNIT;
class TextureSkinsRegistry;

// Once-per-frame and once-per-step stamps. No counter ever holds 0xFFFFFFFF (it wraps from
// 0xFFFFFFFE to 0), so objects can use -1 as a stamp that no frame or step has.
struct BattleCounters {
    virtual ~BattleCounters() = default;
    // Advances one counter, skipping 0xFFFFFFFF.
    static void Advance(uint32_t& counter) { counter = counter >= 0xFFFFFFFEu ? 0 : counter + 1; }

    uint32_t frames = 0;
    uint32_t steps = 0;
    uint32_t groupSteps[kStepGroupCount] = {};  // steps with that group on
    uint32_t draws = 0;
    uint32_t controlChanges = 0;
};

enum BattleState : int32_t {
    kBattleBuilt = 0,
    kBattlePlaying = 1,
    kBattleResult = 2,
    kBattlePaused = 3,
    kBattlePlayerDown = 4,
    kBattleEntry = 5,
    kBattleFinished = 6,
};

enum BattleResult : int32_t {
    kResultNone = 0,
    kResultCleared = 1,
    kResultClearedWithEntry = 2,
    kResultLostBeforeBoss = 3,
    kResultLostAfterBoss = 4,
};

// Which transform snapshot the device holds now.
enum : int32_t { kViewsNone = 0, kViewsBoard = 1, kViewsField = 2 };

// Process-wide debug switches; they keep their values between battles.
extern bool BattleDebugSwitch;    // word 16 was 1 when the battle was built: key chords on
extern bool BattleShowHitShapes;  // units outline their collision bodies
extern bool BattleCharmed;        // read by the player's life change

// The viewport of a rectangle in window pixels (left, top, right, bottom); negative parts
// are cut.
platform::Viewport ViewportOfRect(const float* rect);

// The rectangle of a caption's vertices (the pause and player-down pictures).
struct BattleCaption {
    int32_t kind = -1;  // -1 none, 1 pause, 0 player down
    int32_t triangles = 0;
    TexturedScreenVertex vertices[12] = {};
};

struct BattleSpriteCache {
    int32_t key = 0;            // 1 plain, 2 alternate
    int32_t renderNumber = -1;  // of the last built draw list
    bool items = false;
};

// A two-key debug chord: on while both keys are down; pressed on the first update it is on.
// Made held, so a chord already down when the battle starts fires only after a release.
struct BattleKeyChord {
    BattleKeyChord(uint8_t first, uint8_t second)
        : trigger(InputChord(InputBinding(first, kInputKeyboard),
                             InputBinding(second, kInputKeyboard))) {}

    bool IsOn() { return trigger.chord.IsOn(); }
    bool Pressed() { return trigger.Update(); }  // the edge, once per press

    ChordTrigger trigger;
};

struct BATTLESYSTEM {
    // Builds the whole battle in its fixed order or, after writing a report into `errors`,
    // throws `errors` (the stream itself, by reference); the members built so far are torn
    // down by the unwinding.
    BATTLESYSTEM(PlayerDataManager* owner, int32_t stage, int32_t begin_mode, bool test,
                 std::ostream& errors);
    // Tears the battle down in the reverse order and gives the game mode back.
    virtual ~BATTLESYSTEM();
    BATTLESYSTEM(const BATTLESYSTEM&) = delete;
    BATTLESYSTEM& operator=(const BATTLESYSTEM&) = delete;

    // [flow] construction steps
    bool LoadEvents(const std::string& stage_label, std::ostream& errors);
    bool LoadField(const std::string& stage_label, std::ostream& errors);
    // The player unit, then the stage's units in file order; the first failure throws
    // `errors`.
    void CreateUnits(std::ostream& errors);

    // [flow] update and state machine
    bool Update(double* frame_time);
    // The five step-group flags of this frame, from the state table and the conditions.
    void StepGroups(bool game_mode_battle, uint8_t* groups) const;
    // 2 on stage 5 with word 15 set and word 0 clear; else 1 below stage 6, 2 from it on.
    int32_t ClearCode() const;
    // The player's debug actions: full life, no life, full load.
    void FillUp();
    void PegOut();
    void FullLoad();
    // Sets off the special move of effect type `type` at the player (a debug word's), unless
    // a move is running; logged when no record has the type.
    void SetOffSpecialMove(int32_t type);
    bool RunStep(BattleStepRecord* step);
    void CollideUnits(BattleStepRecord* step);
    void CollectItems();
    bool CheckPlayerDefeat();
    void Continue();
    void BeginHighScoreEntry(int32_t code);
    // Virtual so that the units, a library below the flow, reach it through the object.
    virtual int32_t BeginResultScreen();

    // [flow] draw
    bool Draw(void* target, bool regular_frame, bool vsync);
    void DrawShadow(int32_t pass);
    void DrawLayer(int32_t pass, int32_t layers, bool with_tasks);
    void DrawUnfogged();
    void DrawScreen();
    void DrawScreenFront();
    // The pause (state 3) or player-down (state 4) caption's vertices; none in other states or
    // without its picture.
    void PrepareCaption();
    void DrawBillboardGroup(int32_t mode, bool alternate, int32_t render_number);
    void DrawDebugOverlay();
    void LimitFrameRate();
    // Device loss and reset (the battle's state block).
    void SetDeviceLost();
    bool RecaptureStateBlock(bool create_only);

    // [stage] results, views and the services of units and effects
    // Stores the result; 3 becomes 4 once the boss has been reached.
    void SetResult(int32_t code);
    // Play is over: the state is above 4, or the result screen's tally has begun.
    bool IsPlayOver() const;
    // Points x difficulty factor x 0.1, truncated, x 10; at least 10; 0 below 1 point.
    int32_t ScaleScore(int32_t points) const;
    // Applies a view unless it is the current one.
    void ApplyBoardView();
    void ApplyFieldView();
    platform::Vec3* ScreenToBoard(platform::Vec3* out, const platform::Vec3& screen, float height);
    platform::Vec3* ScreenToField(platform::Vec3* out, const platform::Vec3& screen, float height);
    platform::Vec3* ScreenToBoardPlane(platform::Vec3* out, const platform::Vec3& screen,
                                       const platform::Plane& plane);
    platform::Vec3* BoardToFieldPoint(platform::Vec3* out, const platform::Vec3& board);
    platform::Vec3* BoardToField(platform::Vec3* out, const platform::Vec3& board, float height);
    platform::Vec3* FieldToBoard(platform::Vec3* out, const platform::Vec3& field, float height);

    // [units] the unit list
    // Appends the unit and takes one reference; null is ignored.
    void AddUnit(UNIT* unit);
    // Units whose race kind k has bit k set: killed (no attacker) or removed.
    void RemoveUnitsOfKinds(uint32_t kinds, bool kill);
    // The oldest units of the effect id beyond `maximum` (0: no limit) lose their life;
    // `keep` is passed over.
    void TrimUnitsOfType(int32_t id, uint32_t maximum, UNIT* keep);
    // Releases every unit only the list still holds; rescans after each removal.
    void RemoveDeadUnits();

    // Members, in the order they are built.
    FieldEnvironment environment;        // the working copy the camera writes
    FieldEnvironment loadedEnvironment;  // as the field's text gave it
    PlayerDataManager* owner = nullptr;  // not owning
    int32_t difficulty = 0;              // word 13 at construction
    float difficultyFactor = 1.0f;
    TaskScheduler scheduler;
    std::unique_ptr<ScriptCallQueue> scriptCalls;
    std::unique_ptr<BattleSoundManager> sounds;
    std::unique_ptr<ActionMap> actionMap;  // the eight virtual buttons
    // The units' controller programs.
    std::unique_ptr<CONTROLLERMANAGER> controllers;
    // The head-up display's player side, not owned: set by the display while it exists.
    PlayerDisplay* playerDisplay = nullptr;
    BossGauge* bossGauge = nullptr;  // the boss gauge of the same display, not owned
    std::unique_ptr<BattleHud> hud;  // the status column, built and drawn by the flow
    BattleCamera* camera = nullptr;  // tasks of the scheduler, which frees them
    ViewDirector* director = nullptr;
    // The batches of texture skins (complete where the battle is built and torn down).
    std::unique_ptr<TextureSkinsRegistry> textureSkins;
    DebugTextLayer debugText;
    bool recapture = false;  // the state block must be applied again
    GameModeScope modeScope;
    FixedStepTimer stepTimer;
    double frameTime = 0;  // seconds of the current update, after debug scaling
    double totalTime = 0;  // the positive frame times added up
    BattleCounters counters;
    TransformSnapshot boardView;  // captured once at construction
    TransformSnapshot fieldView;  // captured at construction and at every draw
    int32_t viewsApplied = kViewsNone;
    int32_t boardViewApplied = 0;  // 1 once applied in the current update
    int32_t cursorType = 0;
    int32_t state = kBattleBuilt;
    // The result and hi-score entry screens (tasks of battle/flow/result_screen.h).
    BattleTask* resultScreen = nullptr;
    BattleTask* entryScreen = nullptr;
    int32_t resultTallyState = 0;  // the result screen's, kept by it for IsPlayOver
    bool pauseHeld = true;
    int32_t stepHolds = 0;  // full-screen special effects suspending groups 1, 3 and 4
    int32_t runningSpecials = 0;
    double collectTimer = 0;
    bool effectsRequested = false;
    bool effectsActive = false;
    double lastLimitTime = 0;
    bool inControl = true;  // no queued script runs
    bool firstCollision = true;
    BattleCaption caption;
    bool playerStartPending = true;
    bool bossNoticePending = true;
    float mouse[3] = {kUnset, kUnset, 0.0f};
    float mouseWorld[3] = {kUnset, kUnset, kUnset};
    uint32_t mouseWorldFrame = 0xFFFFFFFFu;
    StageData stage;
    bool bossReached = false;
    bool bossPhase = false;
    bool bossAlive = true;
    Field* field = nullptr;
    int32_t result = kResultNone;
    int32_t drawState = 0;  // 0 nothing drawn yet, 1 drawing
    BattleSpriteCache spriteCache;
    float statusRect[4] = {};  // the right status column, window pixels
    float playRect[4] = {};    // the left play area
    float boardRect[4] = {};   // the whole board
    ManagedTexture* shadowTexture = nullptr;
    ManagedTexture* captionTexture = nullptr;
    bool effectsCameraTaken = false;
    std::vector<UNIT*> units;      // each holds one reference, creation order
    PLAYERUNIT* player = nullptr;  // one reference
    bool unitCleanUp = false;
    FrameTimeAverager frameTimes;
    std::vector<UNIT*> collidingUnits;  // scratch, not owning

    // Debug chords (LCtrl 29, LShift 42 with S 31, A 30, B 48, C 46, Home 199, End 207,
    // L 38, F 33, T 20, Q 16).
    BattleKeyChord chordTimeSlow{29, 31};
    BattleKeyChord chordTimeFast{29, 30};
    BattleKeyChord chordHitShapes{29, 48};
    BattleKeyChord chordCharmed{29, 46};
    BattleKeyChord chordClear{42, 199};
    BattleKeyChord chordDefeat{42, 207};
    BattleKeyChord chordFillUp{29, 38};
    BattleKeyChord chordPegOut{42, 38};
    BattleKeyChord chordFullLoad{29, 33};
    BattleKeyChord chordOverlay{29, 20};
    BattleKeyChord chordQuake{29, 16};
};
