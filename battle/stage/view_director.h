// ViewDirector: decides each fixed step where the battle camera looks. It scrolls the
// look-at point along the stage through the scroll zones (holding while a zone's guard
// lives, pacing inside the boss area), follows the player sideways, adds camera quakes, and
// turns the stage's brightness ranges and the battle's fade channels into one brightness,
// shown through the field's lighting (mode 0) or as a black overlay (modes 1 and 2).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "battle/stage/curves.h"
#include "battle/stage/input_condition.h"
#include "battle/stage/stage_data.h"
#include "battle/stage/task_scheduler.h"
#include "foundation/transform_snapshot.h"
#include "platform/math/math.h"

class BattleCamera;
class UNIT;

struct CameraQuake {
    // A direction with a NaN component or of no length becomes (0, 1, 0).
    CameraQuake(double duration, float amplitude, float frequency, const platform::Vec3& direction,
                float time_fraction, float level_fraction);
    double elapsed = 0;
    double duration;
    float amplitude;
    float frequency;
    platform::Vec3 direction;
    BezierCurve envelope;
};

struct FadeChannel {
    float current = 1.0f;
    float target = 1.0f;
    int32_t mode = 0;
};

// Fade channels in use: 1 the stage's brightness ranges, 2 pause, 3 player down and the
// result, 4 the hi-score entry, 5 effects, 6 and up: effect units.
enum : int32_t { kFadeStage = 1, kFadePause = 2, kFadeDown = 3, kFadeEntry = 4, kFadeEffects = 5 };

class ViewDirector : public BattleTask {
  public:
    // `stage` and `camera` belong to the battle (the camera may be null in tests of the
    // fades alone).
    ViewDirector(BATTLESYSTEM* owner, const StageData* stage, BattleCamera* camera);
    ~ViewDirector() override = default;

    void StartScroll(bool on);
    bool MoveCameraTo(const platform::Vec3& point, float speed, double time);
    bool AddQuake(double duration, float amplitude, float frequency,
                  const platform::Vec3& direction, float time_fraction, float level_fraction);
    void SetFade(int32_t channel, float level, int32_t mode);
    void FadeTo(int32_t channel, float level, int32_t mode);

    bool OnUpdate(BattleStepRecord* step) override;
    bool OnScreen() override { return DrawOverlay(1); }
    bool OnScreenFront() override { return DrawOverlay(2); }
    bool DrawOverlay(int32_t mode);

    // What the director asks of the battle's units (set by the battle; empty: no units).
    std::function<UNIT*(int32_t race)> firstUnitOfRace;
    std::function<bool(const UNIT* unit)> unitLives;  // in the list, neither dying nor removed
    std::function<float()> playerBoardX;              // 0 without a player

    // Process-wide: the debug chord LCtrl+LShift+V turns the automatic scroll off and on.
    static bool autoScroll;

    const StageData* stage;
    BattleCamera* camera;
    bool scrollActive = false;
    bool inBossArea = false;
    float direction = 1.0f;
    float speed = 0;
    uint32_t zoneIndex = 0;
    UNIT* holdUnit = nullptr;  // not owning; looked up in the battle's list each step
    float holdStartSpeed = 0, holdZoneSpeed = 0, holdStartPosition = 0, holdZoneEnd = 0;
    bool linkedActive = false;
    ScrollZone linked = {0, 0, 0, 0};
    std::vector<CameraQuake> quakes;
    bool insideRange = false;
    uint32_t rangeIndex = 0;
    float baseLevel = 1.0f;
    double countdown = 0;
    bool fadeChanged = true;
    std::map<int32_t, FadeChannel> channels;
    int32_t mode = 0;
    int32_t modeDrawn = 3;
    float level = 1.0f;
    float levelDrawn = 1.0f;
    ScreenVertex overlay[6] = {};
    // LCtrl, LShift and V toggle the auto-scroll.
    ChordTrigger scrollChord{InputChord(InputBinding(29, kInputKeyboard),
                                        InputBinding(42, kInputKeyboard),
                                        InputBinding(47, kInputKeyboard))};

  private:
    // The scroll of one step on z; true when it moved.
    bool Scroll(float* z, double dt);
    void MoveIn(const ScrollZone& zone, bool holding, float* z, double dt);
    void Brightness(float z, double dt);
    void Fades(const BattleStepRecord* step);
    void ChordToggle();
};
