// BattleCamera: the orbit camera of the battle. Its state lives in the battle's working
// FieldEnvironment (target, azimuth, elevation, distance, brightness); each value is a
// channel that is set at once or moved to a goal over time, and held inside the ranges of
// the field's environment text. The target is the look-at point (scrolled by the view
// director) plus a target base (the sideways follow and the quakes). The camera also keeps
// the battle's two viewports and the stretch of the board they show.
#pragma once

#include <cstdint>
#include <memory>

#include "battle/stage/collision_shapes.h"
#include "battle/stage/field_description.h"
#include "battle/stage/task_scheduler.h"
#include "platform/math/math.h"

// [SECTION] Movers

using CameraStep = double (*)(double dt, double duration);
// 0 for dt 0, else min(5 dt, max(0.05 duration / dt, DBL_EPSILON)).
double CameraStepFunction(double dt, double duration);

class ValueMover {
  public:
    ValueMover(float start, float goal, double duration, CameraStep step)
        : start_(start), goal_(goal), current_(start), duration_(duration), step_(step) {}
    virtual ~ValueMover() = default;
    float GetCurrent() const { return current_; }
    float GetStart() const { return start_; }
    float GetGoal() const { return goal_; }
    double Remaining() const { return duration_ > elapsed_ ? duration_ - elapsed_ : 0.0; }
    // False once the move has finished (its value at the goal).
    bool Advance(double dt);
    virtual bool Interpolate(double dt, double previous, double elapsed, double duration);
    virtual bool Normalise(bool running) { return running; }

  protected:
    virtual float Difference() const { return goal_ - current_; }
    float start_, goal_, current_;
    double duration_, elapsed_ = 0;
    CameraStep step_;
};

class AzimuthMover : public ValueMover {
  public:
    AzimuthMover(float start, float goal, double duration, CameraStep step);
    bool Normalise(bool running) override;

  protected:
    float Difference() const override;
};

class ElevationMover : public ValueMover {
  public:
    ElevationMover(float start, float goal, double duration, CameraStep step);
    bool Normalise(bool running) override;
};

// [SECTION] Limits

class RangeLimit {
  public:
    RangeLimit(float min, float max) : min_(min), max_(max) {}
    virtual ~RangeLimit() = default;
    float GetMin() const { return min_; }
    float GetMax() const { return max_; }
    // With min <= max the allowed values are [min, max]; with min > max (-inf, max] and
    // [min, inf). Others go to the nearer bound; NaN to the minimum.
    virtual float Clamp(float value) const;

  protected:
    float min_, max_;
};

// An arc of angles from min upwards to max, both wrapped into [0, 2 pi).
class AngleRangeLimit : public RangeLimit {
  public:
    AngleRangeLimit(float min, float max);
    float Clamp(float value) const override;
};

// [SECTION] Camera

struct CameraChannel {
    std::unique_ptr<ValueMover> mover;
    std::unique_ptr<RangeLimit> limit;
    float value = 0;
    float Clamped(float v) const { return limit ? limit->Clamp(v) : v; }
    // Advances a running move; whether one ran.
    bool Update(double dt);
    // The rule of every Move*To: a running move to the same goal with no more time left than
    // `duration`, or no move and the value at the goal, is kept.
    bool Keeps(float goal, double duration) const;
};

struct CameraVectorChannel {
    CameraChannel axis[3];
    bool Moving() const { return axis[0].mover != nullptr; }
    platform::Vec3 Clamped(const platform::Vec3& v) const;
    bool Update(double dt);
};

class BattleCamera : public BattleTask {
  public:
    BattleCamera(BATTLESYSTEM* owner, FieldEnvironment* working, const FieldEnvironment* loaded);
    ~BattleCamera() override = default;

    void SetViewports(const float board[4], const float play[4]);
    void SetLimits(const FieldEnvironment* environment = nullptr);
    void SetTargetBase(const platform::Vec3& base);
    platform::Vec3 GetLookAt();
    platform::Vec3 GetLookAtGoal();
    void SetLookAt(const platform::Vec3& point);
    void MoveLookAtTo(const platform::Vec3& goal, double duration);
    void MoveAzimuthTo(float goal, double duration);
    void MoveElevationTo(float goal, double duration);
    void MoveDistanceTo(float goal, double duration);
    void SetBrightness(float level);
    float GetAzimuthGoal(double* remaining = nullptr);
    float GetElevationGoal(double* remaining = nullptr);
    float GetDistanceGoal(double* remaining = nullptr);
    void UpdateVisibleArea(bool reset);
    // The field point at height 0 under (reference x, the outer play area's top), once per
    // battle frame.
    platform::Vec3 GetReferencePoint();

    bool OnUpdate(BattleStepRecord* step) override;

    FieldEnvironment* env;
    const FieldEnvironment* loaded;
    CameraChannel azimuth, elevation, distance, brightness;
    CameraVectorChannel lookAt;
    float boardRect[4] = {};
    platform::Viewport boardViewport;
    float playRect[4] = {}, playInner[4] = {}, playOuter[4] = {};
    platform::Viewport playViewport;
    float referenceX = 0;
    platform::Vec3 referencePoint{0, 0, 0};
    int64_t referenceFrame = -1;
    // min x, min z, max x, max z of the board under the play area, and its three copies.
    float visible[4] = {}, view08[4] = {}, stage12[4] = {}, far13[4] = {};
    // The copies as boxes of their size at the origin, angle 0: units count as in view while
    // their body touches the view box, inside the stage while it touches the stage box.
    BoxShape viewBox, stageBox, farBox;
    float azimuthGoal = 0, elevationGoal = 0, distanceGoal = 0;
    platform::Vec3 targetBase{0, 0, 0};
    platform::Vec3 baseCopy{0, 0, 0};

  private:
    void Move(CameraChannel& channel, float current, float goal, double duration, int kind);
    float Goal(CameraChannel& channel, float current, double* remaining);
    void WriteTarget();
};
