// Motion commands and motion channels: timed movements a controller program queues without
// waiting for them. Each numbered channel runs one command at a time, in the order queued;
// every step each channel moves its own point, and the movements of all channels are added
// to the unit's position, so channels combine (a sway on one, a path on another).
//
// Commands: a straight line (174), quadratic and cubic Bezier paths (175, 176), a wander that
// bounces inside the camera's view (177), and oscillations along x or z (178 sine, 179
// cosine). Lines and paths run on the controller clock from a start to an end time, linear
// or eased; wanders run until their channel is cleared; oscillations give way to whatever is
// queued after them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "battle/stage/curves.h"
#include "foundation/script_value.h"

class QccArgumentList;

enum : int32_t {
    kMotionLinear = 174,
    kMotionQuadratic = 175,
    kMotionCubic = 176,
    kMotionWander = 177,
    kMotionSine = 178,
    kMotionCosine = 179,
};

// A queued command: its opcode and its arguments' values, copied when it was queued (the
// program's cursor reuses its argument lists, so a queue must not keep them).
struct MotionCommandArgs {
    static MotionCommandArgs Copy(const QccArgumentList& list);

    int32_t Int(int32_t i, int32_t fallback) const;
    float Float(int32_t i, float fallback) const;

    int32_t opcode = -1;
    std::vector<ScriptValue> values;
};

// The bounce box of wandering commands: min x, min z, max x, max z of the camera's visible
// area; false while there is none (nothing bounces then).
class MotionBounds {
  public:
    virtual ~MotionBounds() = default;
    virtual bool VisibleArea(float box[4]) = 0;
};

// A cubic Bezier y(x), sampled at N + 1 parameters on first use and read by linear
// interpolation between the samples (statuses as BezierCurve's).
class CubicBezierCurve : public Curve {
  public:
    void Set(const double xs[4], const double ys[4], uint32_t segments);
    double Evaluate(double x) override { return Evaluate(x, nullptr); }
    double Evaluate(double x, int32_t* status);

    bool set = false;
    double x[4] = {}, y[4] = {};
    uint32_t segments = 0;
    std::map<double, double> samples;
};

// The quadratic Bezier y(x) of BezierCurve with float control points.
class FloatCurve {
  public:
    virtual ~FloatCurve() = default;
    virtual float Evaluate(float x) = 0;
};
class FloatBezierCurve : public FloatCurve {
  public:
    void Set(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t segments);
    float Evaluate(float x) override { return Evaluate(x, nullptr); }
    float Evaluate(float x, int32_t* status);

    bool set = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint32_t segments = 0;
    std::map<float, float> samples;
};

class UnitMotionCommand {
  public:
    // The command of `args` starting at `origin` at `start_time` (controller clock); points of
    // the arguments are converted about the origin and `player`. Null for an opcode that is
    // not a motion, or after a report into `errors` when the construction failed.
    static std::unique_ptr<UnitMotionCommand> Create(const MotionCommandArgs& args,
                                                     const float origin[3], const float player[3],
                                                     double start_time, MotionBounds* bounds,
                                                     std::ostream& errors);

    virtual ~UnitMotionCommand() = default;
    virtual std::unique_ptr<UnitMotionCommand> Clone() const = 0;
    // Blocking commands hold the channel waits; the others give way to the next command.
    virtual bool IsBlocking() const { return true; }
    // The command's point at `clock` into `position`; false once the command has finished.
    virtual bool Update(float position[3], double clock) = 0;
};

// Lines and paths: from `start` to `target` between the two times, optionally eased.
class PathMotionBase : public UnitMotionCommand {
  public:
    // Fills the common fields: `points` are the path's points in world form after the start,
    // the last is the target; `d` the speed (> 0) or minus the duration.
    PathMotionBase(const float origin[3], const float* points, int32_t count, float d,
                   int32_t interpolation, double start_time);

    bool Update(float position[3], double clock) override;

    // What every step reads first, so that it shares the object's first cache line.
    int32_t interpolation = 0;  // 1 ease-in, 2 ease-out, else linear
    int32_t controls = 0;
    double startTime = 0, endTime = 0;
    float start[3] = {}, target[3] = {};
    // x, z of the control points between start and target (none for a line).
    float control[2][2] = {};
    BezierCurve easing;
};

class LinearMotion : public PathMotionBase {
  public:
    using PathMotionBase::PathMotionBase;
    std::unique_ptr<UnitMotionCommand> Clone() const override;
};
class QuadraticPathMotion : public PathMotionBase {
  public:
    using PathMotionBase::PathMotionBase;
    std::unique_ptr<UnitMotionCommand> Clone() const override;
};
class CubicPathMotion : public PathMotionBase {
  public:
    using PathMotionBase::PathMotionBase;
    std::unique_ptr<UnitMotionCommand> Clone() const override;
};

class WanderMotion : public UnitMotionCommand {
  public:
    WanderMotion(const float origin[3], double start_time, float seconds, float heading,
                 float spread, float speed, MotionBounds* bounds);
    std::unique_ptr<UnitMotionCommand> Clone() const override;
    // Never finishes by itself.
    bool Update(float position[3], double clock) override;

    double startTime = 0, endTime = 0;  // bounces happen until endTime
    float start[3] = {};
    float heading = 0, spread = 0, speed = 0;
    double lastTime;
    MotionBounds* bounds = nullptr;  // not owned: the controller's host
};

class SineMotion : public UnitMotionCommand {
  public:
    SineMotion(const float origin[3], double start_time, bool on_x, float amplitude,
               float frequency, float phase_turns);
    std::unique_ptr<UnitMotionCommand> Clone() const override;
    bool IsBlocking() const override { return false; }
    bool Update(float position[3], double clock) override;

    float center[3] = {};
    double startTime = 0;
    bool onX = true;
    float amplitude = 1, frequency = 1, phase = 0;

  protected:
    virtual float Wave(float angle) const;
};

class CosineMotion : public SineMotion {
  public:
    CosineMotion(const float origin[3], double start_time, bool on_x, float amplitude,
                 float frequency, float phase_turns);
    std::unique_ptr<UnitMotionCommand> Clone() const override;

  protected:
    float Wave(float angle) const override;
};

// What a channel's step needs of its controller.
struct MotionStepContext {
    double clock;          // after this step's advance
    double dt;             // the step
    const float* unit;     // the unit's position at the start of the step
    const float* player;   // the controller's recorded player position
    MotionBounds* bounds;  // may be null
};

class MotionChannel {
  public:
    void Queue(MotionCommandArgs args) { queue_.push_back(std::move(args)); }
    // Whether the running command blocks (the channel waits).
    bool IsBlocking() const { return running_blocks_; }
    // One step: the movement of the channel's point is added to `delta`; false once the
    // channel has neither a running nor a queued command (it is then removed).
    bool Step(const MotionStepContext& context, float delta[3]);
    size_t queued() const { return queue_.size() - next_; }

    float position[3] = {};
    float origin[3] = {};
    // Read-only: only the channel changes it (Run), which keeps the blocking flag beside it.
    const std::unique_ptr<UnitMotionCommand>& running() const { return running_; }

  private:
    // Builds queued commands until one runs (non-blocking ones give way to a next one).
    void TakeNext(const MotionStepContext& context);
    void Run(std::unique_ptr<UnitMotionCommand> command) {
        running_ = std::move(command);
        running_blocks_ = running_ && running_->IsBlocking();
    }

    std::unique_ptr<UnitMotionCommand> running_;
    bool running_blocks_ = false;  // read every step by the channel and its controller
    // Queued commands are queue_[next_] on; a vector and a cursor, so an idle channel holds
    // no memory and taking the next is no move of the rest.
    std::vector<MotionCommandArgs> queue_;
    size_t next_ = 0;
};
