// Motion commands, their curves, and the channels that run them.
//
// Index of this file:
// [SECTION] Arguments and curves
// [SECTION] Creation
// [SECTION] Lines and paths
// [SECTION] Wandering
// [SECTION] Oscillations
// [SECTION] Channels
#include "battle/units/unit_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <sstream>

#include "battle/units/relative_point.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "foundation/qcc.h"
#include "foundation/time_random.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kBounceTurn = 0.17453292f;  // 10 degrees
// A path's easing curve is cut into this many pieces, giving 101 samples, built once per command
// at its first eased step.
constexpr uint32_t kCurveSegments = 100;

// [SECTION] Arguments and curves

// y at x from samples keyed by x, read by linear interpolation between neighbours.
template <typename T>
T EvaluateSamples(const std::map<T, T>& samples, T x, int32_t* status) {
    // Outside the sampled range the nearest end value is returned, not an extrapolation, and
    // `status` tells the cases apart. With no samples the result is 0.
    if (samples.empty()) {
        *status = kCurveNoSamples;
        return 0;
    }
    // The first key not below x, so an x equal to a key yields that sample's own y.
    auto it = samples.lower_bound(x);
    if (it == samples.end()) {
        *status = kCurveBeyond;
        return samples.rbegin()->second;
    }
    if (it == samples.begin()) {
        *status = x < it->first ? kCurveBefore : kCurveInside;
        return it->second;
    }
    const auto before = std::prev(it);
    *status = kCurveInside;
    // The line is anchored at the upper neighbour, so both differences are negative and their
    // ratio positive. With samples (0, 0) and (1, 10), x = 0.25 gives 10 + (0 - 10) * (-0.75) /
    // (-1) = 2.5. The map's keys are distinct, so the divisor is not zero.
    return it->second +
           (before->second - it->second) * (x - it->first) / (before->first - it->first);
}

// Samples i / n for i = 0..n of `point` (a curve of no segments is its start alone).
template <typename T, typename Point>
void SampleCurve(uint32_t n, std::map<T, T>* samples, Point point) {
    // Both ends are included: n = 4 samples t = 0, 0.25, 0.5, 0.75 and 1. The samples are even in
    // t, not in x, so their spacing in x follows the control points.
    for (uint32_t i = 0; i <= n; ++i) {
        const double t = n ? static_cast<double>(i) / n : 0.0;
        T x, y;
        point(t, &x, &y);
        (*samples)[x] = y;  // an equal x replaces the earlier sample
        if (!n) break;
    }
}

}  // namespace

MotionCommandArgs MotionCommandArgs::Copy(const QccArgumentList& list) {
    MotionCommandArgs args;
    args.opcode = list.opcode();
    args.values.reserve(list.count());
    for (int32_t i = 0; i < list.count(); ++i) args.values.push_back(list.GetValue(i));
    return args;
}

// The fallback stands in for an argument that was not given. One that is present goes through the
// value's own conversion, whatever its type.
int32_t MotionCommandArgs::Int(int32_t i, int32_t fallback) const {
    return i >= 0 && static_cast<size_t>(i) < values.size() ? values[i].AsInt() : fallback;
}

float MotionCommandArgs::Float(int32_t i, float fallback) const {
    return i >= 0 && static_cast<size_t>(i) < values.size() ? values[i].AsFloat() : fallback;
}

void CubicBezierCurve::Set(const double xs[4], const double ys[4], uint32_t n) {
    for (int i = 0; i < 4; ++i) {
        x[i] = xs[i];
        y[i] = ys[i];
    }
    segments = n;
    // Evaluate samples only when this map is empty, so new control points take effect through this
    // clear. Writing the fields directly after a first Evaluate would leave the old samples in
    // use.
    samples.clear();
    set = true;
}

// A curve that was never set gives 0 with kCurveNotSet. `status` may be null.
double CubicBezierCurve::Evaluate(double at, int32_t* status) {
    int32_t where = kCurveNotSet;
    double result = 0;
    if (set) {
        if (samples.empty()) {
            SampleCurve<double>(segments, &samples, [this](double t, double* px, double* py) {
                const double s = 1 - t;
                // The Bernstein weights, which sum to 1. At t = 0.5 they are 1/8, 3/8, 3/8 and
                // 1/8, and at t = 0 and t = 1 the curve meets its first and last control point
                // exactly.
                const double w[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
                *px = *py = 0;
                for (int i = 0; i < 4; ++i) {
                    *px += w[i] * x[i];
                    *py += w[i] * y[i];
                }
            });
        }
        result = EvaluateSamples(samples, at, &where);
    }
    if (status) *status = where;
    return result;
}

void FloatBezierCurve::Set(float ax0, float ay0, float ax1, float ay1, float ax2, float ay2,
                           uint32_t n) {
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    x2 = ax2;
    y2 = ay2;
    segments = n;
    samples.clear();
    set = true;
}

// Works as the cubic's Evaluate does: sampled lazily, cached until the next Set, and 0 when not
// set.
float FloatBezierCurve::Evaluate(float at, int32_t* status) {
    int32_t where = kCurveNotSet;
    float result = 0;
    if (set) {
        if (samples.empty()) {
            SampleCurve<float>(segments, &samples, [this](double t, float* px, float* py) {
                const float u = static_cast<float>(t), s = 1 - u;
                *px = s * s * x0 + 2 * s * u * x1 + u * u * x2;
                *py = s * s * y0 + 2 * s * u * y1 + u * u * y2;
            });
        }
        result = EvaluateSamples(samples, at, &where);
    }
    if (status) *status = where;
    return result;
}

// [SECTION] Creation

namespace {

// Argument layout of the lines and paths: points after the duration, then channel,
// interpolation and timer.
int32_t PathPoints(int32_t opcode) {
    // Relies on the three opcodes being consecutive: 174 gives 1 point, 175 gives 2 and 176 gives
    // 3, the last of them being the target.
    return opcode - kMotionLinear + 1;
}

// Returns null for an opcode it does not know and lets exceptions through. Its two callers, Create
// and MotionChannel::TakeNext, each catch and report them.
std::unique_ptr<UnitMotionCommand> Build(const MotionCommandArgs& args, const float origin[3],
                                         const float player[3], double start_time,
                                         MotionBounds* bounds) {
    const int32_t op = args.opcode;
    if (op >= kMotionLinear && op <= kMotionCubic) {
        const int32_t count = PathPoints(op);
        float points[3][3] = {};
        for (int32_t p = 0; p < count; ++p) {
            const int32_t at = 1 + 3 * p;
            RelativePoint point(args.Float(at, 0), args.Float(at + 1, 0), args.Int(at + 2, 0));
            point.Convert(origin, player, kPointWorld);
            points[p][0] = point.x;
            // Points lie at height 0 whatever the conversion gives, so a path starting at another
            // height moves to 0 on its way.
            points[p][1] = 0;
            points[p][2] = point.z;
        }
        const float d = args.Float(0, 0);
        // The index skips the duration, the points and the channel number. A line has its
        // interpolation at 5, a cubic path at 11.
        const int32_t interpolation = args.Int(1 + 3 * count + 1, 0);
        const float* flat = &points[0][0];
        if (op == kMotionLinear)
            return std::make_unique<LinearMotion>(origin, flat, count, d, interpolation,
                                                  start_time);
        if (op == kMotionQuadratic)
            return std::make_unique<QuadraticPathMotion>(origin, flat, count, d, interpolation,
                                                         start_time);
        return std::make_unique<CubicPathMotion>(origin, flat, count, d, interpolation, start_time);
    }
    if (op == kMotionWander)
        return std::make_unique<WanderMotion>(origin, start_time, args.Float(0, 0),
                                              args.Float(1, 0), args.Float(2, 0), args.Float(3, 0),
                                              bounds);
    // Arguments left out give an oscillation along x with amplitude 1, frequency 1 and phase 0.
    if (op == kMotionSine || op == kMotionCosine) {
        const bool on_x = args.Int(0, 1) != 0;
        const float amplitude = args.Float(1, 1), frequency = args.Float(2, 1);
        const float phase = args.Float(3, 0);
        if (op == kMotionSine)
            return std::make_unique<SineMotion>(origin, start_time, on_x, amplitude, frequency,
                                                phase);
        return std::make_unique<CosineMotion>(origin, start_time, on_x, amplitude, frequency,
                                              phase);
    }
    return nullptr;
}

}  // namespace

namespace {

// The report of a construction that threw (called inside the handler).
void ReportCreateFailure(int32_t opcode, std::ostream& errors) {
    errors << "CONTROLLER"
           << "::Create error. "
           << "The exception occurred. ";
    try {
        // Rethrows the exception the caller is handling, to sort it by type. Without one in flight
        // this would terminate the program.
        throw;
    } catch (const std::bad_alloc&) {
        errors << "Memory allocation went wrong. " << ErrorFieldInt("CommandID", opcode, true)
               << "\n";
        return;
    } catch (...) {
    }
    errors << ErrorFieldInt("CommandID", opcode, true);
    // The caller's handler is still active after the inner one has ended, so the exception's text
    // can still be asked for.
    if (const char* text = CurrentExceptionText()) errors << QuotedCText(text, true);
    errors << "\n";
}

}  // namespace

std::unique_ptr<UnitMotionCommand> UnitMotionCommand::Create(
    const MotionCommandArgs& args, const float origin[3], const float player[3], double start_time,
    MotionBounds* bounds, std::ostream& errors) {
    try {
        return Build(args, origin, player, start_time, bounds);
    } catch (...) {
        ReportCreateFailure(args.opcode, errors);
    }
    return nullptr;
}

// [SECTION] Lines and paths

PathMotionBase::PathMotionBase(const float origin[3], const float* points, int32_t count, float d,
                               int32_t how, double start_time)
    : interpolation(how), startTime(start_time) {
    // `count` must be 1 to 3: the last point becomes the target and the ones before it fill
    // `control`, which has room for two.
    for (int a = 0; a < 3; ++a) {
        start[a] = origin[a];
        target[a] = points[3 * (count - 1) + a];
    }
    controls = count - 1;
    for (int32_t p = 0; p < controls; ++p) {
        control[p][0] = points[3 * p];
        control[p][1] = points[3 * p + 2];
    }
    if (interpolation == 1) {
        // The middle control point sits at x = 0.5, so the curve's x equals its parameter. Half
        // the time covers 2 * 0.25 * 0.05 + 0.25 = 0.275 of the way here, and 0.75 with the
        // ease-out below.
        easing.Set(0, 0, 0.5, 0.05, 1, 1, kCurveSegments);
    } else if (interpolation == 2) {
        easing.Set(0, 0, 0.5, 1.0, 1, 1, kCurveSegments);
    }
    // A speed, minus a duration, or (NaN) no time at all: the target at once.
    if (std::isnan(d)) {
        endTime = startTime;
    } else if (d > 0) {
        // The time comes from the straight distance between start and target, for curved paths
        // too, so a bent path is travelled faster than `d`. A distance of 100 at speed 2 takes 50.
        const double dx = target[0] - start[0], dy = target[1] - start[1];
        const double dz = target[2] - start[2];
        endTime = startTime + std::sqrt(dx * dx + dy * dy + dz * dz) / d;
    } else {
        // d = -60 lasts 60 units of the clock. Zero also lands here and ends at the start time, so
        // the target is reached at the first clock after it.
        endTime = startTime - d;
    }
}

// Writes an absolute point computed from the clock alone, without reading `position`, so steps may
// vary in length or be skipped without drift.
bool PathMotionBase::Update(float position[3], double clock) {
    if (clock <= startTime) {
        for (int a = 0; a < 3; ++a) position[a] = start[a];
        return true;
    }
    // Tested before the division below: past both tests endTime is greater than startTime, so a
    // path of no duration never divides by zero. Assigning the target itself also ends the path
    // free of rounding error.
    if (clock >= endTime) {
        for (int a = 0; a < 3; ++a) position[a] = target[a];
        return false;
    }
    double t = (clock - startTime) / (endTime - startTime);
    if (interpolation == 1 || interpolation == 2) t = easing.Evaluate(t);
    // Height follows the eased t in a straight line on curved paths as well, since control points
    // carry only x and z.
    position[1] = static_cast<float>(start[1] + t * (target[1] - start[1]));
    if (controls == 0) {
        position[0] = static_cast<float>(start[0] + t * (target[0] - start[0]));
        position[2] = static_cast<float>(start[2] + t * (target[2] - start[2]));
        return true;
    }
    // The Bezier through start, the control points and the target, in x and z.
    const double u = std::clamp(t, 0.0, 1.0), s = 1 - u;
    // A quadratic path leaves slot 2 at zero and unused. The target stays in slot 3 for both kinds
    // of curve.
    const float xs[4] = {start[0], control[0][0], control[1][0], target[0]};
    const float zs[4] = {start[2], control[0][1], control[1][1], target[2]};
    double w[4];
    int32_t n;
    if (controls == 1) {
        w[0] = s * s;
        w[1] = 2 * u * s;
        w[2] = u * u;
        n = 3;
    } else {
        w[0] = s * s * s;
        w[1] = 3 * u * s * s;
        w[2] = 3 * u * u * s;
        w[3] = u * u * u;
        n = 4;
    }
    double x = 0, z = 0;
    for (int32_t i = 0; i < n; ++i) {
        // For a quadratic path n is 3, so i = 2 reads slot 3 and passes over the empty one.
        const int32_t k = i == n - 1 ? 3 : i;  // the last weight is the target's
        x += w[i] * xs[k];
        z += w[i] * zs[k];
    }
    position[0] = static_cast<float>(x);
    position[2] = static_cast<float>(z);
    return true;
}

std::unique_ptr<UnitMotionCommand> LinearMotion::Clone() const {
    // Copies the absolute times too, so a clone made midway goes on from the same place on the
    // same clock.
    return std::make_unique<LinearMotion>(*this);
}
std::unique_ptr<UnitMotionCommand> QuadraticPathMotion::Clone() const {
    return std::make_unique<QuadraticPathMotion>(*this);
}
std::unique_ptr<UnitMotionCommand> CubicPathMotion::Clone() const {
    return std::make_unique<CubicPathMotion>(*this);
}

// [SECTION] Wandering

WanderMotion::WanderMotion(const float origin[3], double start_time, float seconds, float h,
                           float s, float v, MotionBounds* box)
    : startTime(start_time),
      endTime(start_time + seconds),
      heading(h + RandomBetween(-s, s)),
      spread(s),
      speed(v),
      lastTime(std::numeric_limits<double>::infinity()),
      bounds(box) {
    // The heading was drawn once, in the initializer above, within `s` either side of `h`. Clones
    // therefore keep it and do not draw another.
    for (int a = 0; a < 3; ++a) start[a] = origin[a];
}

std::unique_ptr<UnitMotionCommand> WanderMotion::Clone() const {
    return std::make_unique<WanderMotion>(*this);
}

// Unlike the paths, this adds to the `position` passed in once the start time is past, so the
// caller must hand back the point of the previous step.
bool WanderMotion::Update(float position[3], double clock) {
    if (clock <= startTime) {
        for (int a = 0; a < 3; ++a) position[a] = start[a];
        return true;
    }
    // lastTime begins at infinity, so the first update past the start sets it to the clock and
    // moves nothing. It also keeps elapsed from going negative if the clock runs back.
    if (clock < lastTime) lastTime = clock;
    const double elapsed = clock - lastTime;
    // Heading 0 points along +z, and a quarter turn along +x.
    float vx = std::sin(heading) * speed, vz = std::cos(heading) * speed;
    if (elapsed > 0) {
        position[0] += static_cast<float>(vx * elapsed);
        position[2] += static_cast<float>(vz * elapsed);
    }
    float box[4];
    // After endTime the wander keeps its heading and speed but no longer bounces, so it can leave
    // the view.
    if (clock < endTime && bounds && bounds->VisibleArea(box)) {
        bool crossed = false;
        // Each side crossed reflects the point and the matching velocity component.
        auto reflect = [&crossed](float* value, float* velocity, float side, bool below) {
            if (below ? !(*value < side) : !(*value > side)) return;
            *value = 2 * side - *value;
            *velocity = -*velocity;
            crossed = true;
        };
        reflect(&position[0], &vx, box[0], true);
        reflect(&position[0], &vx, box[2], false);
        reflect(&position[2], &vz, box[1], true);
        reflect(&position[2], &vz, box[3], false);
        // The heading is rebuilt from the reflected velocity once, after all four sides, because
        // the next step derives its velocity from the heading alone.
        if (crossed) heading = AngleXZ(vx, vz) + RandomBetween(-kBounceTurn, kBounceTurn);
    }
    lastTime = clock;
    // The wander counts as blocking and never reports an end, so commands queued behind it on the
    // same channel wait until the channel is cleared.
    return true;
}

// [SECTION] Oscillations

SineMotion::SineMotion(const float origin[3], double start_time, bool on_x, float a, float f,
                       float phase_turns)
    : startTime(start_time), onX(on_x), amplitude(a), frequency(f), phase(phase_turns * kTwoPi) {
    // With amplitude 10 and a phase of 0.25 turns the sine starts at 1, so the center is put 10
    // below the origin and the first point falls on the origin.
    for (int k = 0; k < 3; ++k) center[k] = origin[k];
    // So that the motion starts at the origin.
    center[onX ? 0 : 2] -= std::sin(phase) * amplitude;
}

std::unique_ptr<UnitMotionCommand> SineMotion::Clone() const {
    return std::make_unique<SineMotion>(*this);
}

float SineMotion::Wave(float angle) const {
    return std::sin(angle);
}

bool SineMotion::Update(float position[3], double clock) {
    for (int k = 0; k < 3; ++k) position[k] = center[k];
    // Frequency is in full cycles per clock unit. The angle is formed in double and narrowed only
    // for the wave.
    const double angle = (clock - startTime) * frequency * kTwoPi + phase;
    // Wave is the one part CosineMotion replaces; the other two axes stay at the center.
    position[onX ? 0 : 2] += Wave(static_cast<float>(angle)) * amplitude;
    return true;
}

CosineMotion::CosineMotion(const float origin[3], double start_time, bool on_x, float a, float f,
                           float phase_turns)
    : SineMotion(origin, start_time, on_x, a, f, phase_turns) {
    // The sine's start correction undone, the cosine's made.
    center[onX ? 0 : 2] += std::sin(phase) * amplitude - std::cos(phase) * amplitude;
}

std::unique_ptr<UnitMotionCommand> CosineMotion::Clone() const {
    return std::make_unique<CosineMotion>(*this);
}

float CosineMotion::Wave(float angle) const {
    return std::cos(angle);
}

// [SECTION] Channels

void MotionChannel::TakeNext(const MotionStepContext& context) {
    while (!running_ && next_ < queue_.size()) {
        // Moved out before the queue may be cleared, so the arguments outlive their slot. Taken
        // slots stay behind the cursor until the queue has run dry.
        const MotionCommandArgs args = std::move(queue_[next_++]);
        if (next_ == queue_.size()) {
            queue_.clear();
            next_ = 0;
        }
        // Each command starts from the unit's position at the start of the step, which includes
        // what other channels have done, not from where this channel's last command ended.
        for (int a = 0; a < 3; ++a) position[a] = origin[a] = context.unit[a];
        // The report's stream is made only for a failure: a channel takes a command every
        // few steps.
        try {
            // Starting one dt back makes the first Update cover this whole step. An unknown opcode
            // gives null and a throwing Build never reaches Run; in both cases nothing runs and
            // the loop tries the next command.
            Run(Build(args, origin, context.player, context.clock - context.dt, context.bounds));
        } catch (...) {
            std::ostringstream errors;
            ReportCreateFailure(args.opcode, errors);
            LogLines(errors.str().c_str());
            LogPrintf("%s", "");
        }
        // An oscillation with something queued behind it is dropped here before it has moved at
        // all.
        if (running_ && !running_blocks_ && queued() > 0) Run(nullptr);
    }
}

bool MotionChannel::Step(const MotionStepContext& context, float delta[3]) {
    // An oscillation never finishes by itself, so a command queued since the last step ends it
    // here.
    if (running_ && !running_blocks_ && queued() > 0) Run(nullptr);
    if (!running_) {
        if (queued() == 0) return false;
        TakeNext(context);
    }
    while (running_) {
        // The commands write absolute points, and the difference is what gets added. That is how
        // several channels can share one `delta`.
        const float before[3] = {position[0], position[1], position[2]};
        const bool more = running_->Update(position, context.clock);
        delta[0] += position[0] - before[0];
        delta[1] += position[1] - before[1];
        delta[2] += position[2] - before[2];
        if (more) return true;
        // The last stretch is already in `delta`, so a finishing command loses no movement.
        Run(nullptr);
        if (queued() == 0) return false;
        // The next command is built and moved in this same step, from the unit's position.
        TakeNext(context);
    }
    // Reached when TakeNext used up the queue without finding a command that could run.
    return false;
}
