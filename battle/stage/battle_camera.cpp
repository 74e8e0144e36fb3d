// Index: [SECTION] Movers, [SECTION] Limits, [SECTION] Channels, [SECTION] Camera
#include "battle/stage/battle_camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "battle/stage/battle_system.h"

using platform::Vec3;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;

// Brings an angle into [0, 2 pi), for example -0.5 to about 5.783. Infinities and NaN pass through
// unchanged.
float WrapTwoPi(float a) {
    if (!std::isfinite(a)) return a;
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    // Adding kTwoPi to a tiny negative angle can round to kTwoPi itself, which lies outside the
    // half-open range, so it becomes 0.
    return a >= kTwoPi ? 0.0f : a;
}
// Brings an angle into [-pi, pi): the shift by pi before fmod and back afterwards turns 3 pi / 2
// into -pi / 2.
float WrapPi(float a) {
    if (!std::isfinite(a)) return a;
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a - kPi;
}

}  // namespace

// [SECTION] Movers

double CameraStepFunction(double dt, double duration) {
    if (dt == 0) return 0;
    // With duration 1, a dt of 0.016 gives 0.08, five times dt, while a long dt of 0.2 gives 0.25,
    // because the second term shrinks as dt grows.
    return std::min(5 * dt, std::max(0.05 * duration / dt, DBL_EPSILON));
}

// Covers the share dt / (duration - previous) of the distance still left. With plain equal steps
// that is linear: over duration 2, a first step of 0.5 covers 1/4 of the way, the next 1/3 of the
// remaining 3/4, which is 1/4 again.
bool ValueMover::Interpolate(double dt, double previous, double elapsed, double duration) {
    if (elapsed >= duration) {
        current_ = goal_;
        return false;
    }
    if (elapsed > 0) current_ += static_cast<float>(dt / (duration - previous)) * Difference();
    return true;
}

bool ValueMover::Advance(double dt) {
    const double previous = elapsed_;
    elapsed_ += dt;
    bool running;
    // Tested first, so a move of duration 0 reaches its goal on its first call, even with dt 0.
    if (elapsed_ >= duration_) {
        running = Interpolate(duration_ - previous, previous, duration_, duration_);
    } else if (elapsed_ <= 0) {
        running = Interpolate(0, 0, 0, duration_);
    } else if (step_) {
        // The step function stretches this step but not elapsed_. Since d can exceed dt, the move
        // slows towards its goal and may finish before duration_: with duration 1 and dt 0.1, d is
        // 0.5, so the call that starts at elapsed 0.5 already arrives.
        const double d = step_(dt, duration_);
        running = Interpolate(d, previous, previous + d, duration_);
    } else {
        running = Interpolate(dt, previous, elapsed_, duration_);
    }
    return Normalise(running);
}

AzimuthMover::AzimuthMover(float start, float goal, double duration, CameraStep step)
    : ValueMover(WrapTwoPi(start), WrapTwoPi(goal), duration, step) {}
// Takes the shorter way round: from 6.0 to 0.2 the plain difference is -5.8, which wraps to about
// +0.483, so the move passes through zero.
float AzimuthMover::Difference() const {
    return WrapPi(goal_ - current_);
}
bool AzimuthMover::Normalise(bool running) {
    current_ = WrapTwoPi(current_);
    return running;
}

ElevationMover::ElevationMover(float start, float goal, double duration, CameraStep step)
    : ValueMover(WrapPi(start), WrapPi(goal), duration, step) {}
// Difference is not overridden for elevation, so the move runs straight from start to goal within
// [-pi, pi) and does not look for a shorter way round.
bool ElevationMover::Normalise(bool running) {
    current_ = WrapPi(current_);
    return running;
}

// [SECTION] Limits

float RangeLimit::Clamp(float v) const {
    if (std::isnan(v)) return std::isnan(min_) ? max_ : min_;
    if (min_ <= max_) return v < min_ ? min_ : v > max_ ? max_ : v;
    if (v <= max_ || v >= min_) return v;
    // Only values inside the forbidden gap (max, min) get here. With min 5 and max 2 the middle is
    // 3.5, so 3 goes to 2, while 4 and 3.5 itself go to 5.
    return v < max_ + (min_ - max_) / 2 ? max_ : min_;
}

AngleRangeLimit::AngleRangeLimit(float min, float max)
    : RangeLimit(WrapTwoPi(min), WrapTwoPi(max)) {}

// Measures the angle from the middle of the arc, which also works when the arc crosses zero. With
// min 6.0 and max 0.5 the arc is about 0.783 and its middle about 6.392; 0.2 lies inside, while
// 1.0 is about 0.892 past the middle and goes to max. A NaN bound means no limit.
float AngleRangeLimit::Clamp(float v) const {
    if (std::isnan(min_) || std::isnan(max_)) return WrapTwoPi(v);
    if (std::isnan(v)) return min_;
    const float arc = WrapTwoPi(max_ - min_);
    const float middle = min_ + arc / 2;
    const float off = WrapPi(v - middle);
    if (std::fabs(off) <= arc / 2) return WrapTwoPi(v);
    return off > 0 ? max_ : min_;
}

// [SECTION] Channels

bool CameraChannel::Update(double dt) {
    // Returns true on the finishing step as well, so the caller still writes out the final value.
    // Only the published value is clamped; the mover goes on unclamped, and a goal beyond the
    // limit holds the value at the bound.
    if (!mover) return false;
    const bool running = mover->Advance(dt);
    value = Clamped(mover->GetCurrent());
    if (!running) mover.reset();
    return true;
}

// Lets callers repeat the same request every frame without restarting the move. With 0.4 left,
// asking again for duration 1 keeps the move, while asking for 0.2 replaces it. Goals are compared
// exactly.
bool CameraChannel::Keeps(float goal, double duration) const {
    if (mover) return mover->GetGoal() == goal && mover->Remaining() <= duration;
    return value == goal;
}

Vec3 CameraVectorChannel::Clamped(const Vec3& v) const {
    return {axis[0].Clamped(v.x), axis[1].Clamped(v.y), axis[2].Clamped(v.z)};
}

bool CameraVectorChannel::Update(double dt) {
    bool ran = false;
    // The non-short-circuit |= matters: all three axes must advance in the same step, since
    // Moving() looks at the first axis alone.
    for (CameraChannel& c : axis) ran |= c.Update(dt);
    return ran;
}

// [SECTION] Camera

BattleCamera::BattleCamera(BATTLESYSTEM* owner, FieldEnvironment* working,
                           const FieldEnvironment* loaded_environment)
    : BattleTask(owner), env(working), loaded(loaded_environment) {
    const float screen[4] = {0, 0, 800, 600};
    std::copy(screen, screen + 4, boardRect);
    std::copy(screen, screen + 4, playRect);
    boardViewport = ViewportOfRect(boardRect);
    playViewport = ViewportOfRect(playRect);
    UpdateVisibleArea(true);
    SetPhaseEnable(kPhaseUpdate, true);
    SetPhasePriority(kPhaseUpdate, -90000);
    brightness.value = 1.0f;
}

// baseCopy records which base is contained in env->cameraTarget, so that GetLookAt can subtract
// exactly that one again. The two must be written together.
void BattleCamera::WriteTarget() {
    baseCopy = targetBase;
    env->cameraTarget =
        targetBase + Vec3{lookAt.axis[0].value, lookAt.axis[1].value, lookAt.axis[2].value};
}

void BattleCamera::SetViewports(const float board[4], const float play[4]) {
    std::copy(board, board + 4, boardRect);
    boardViewport = ViewportOfRect(boardRect);
    std::copy(play, play + 4, playRect);
    for (int i = 0; i < 4; ++i) {
        // The coordinates are scaled from the screen origin, not around the rectangle's centre: 0,
        // 0, 800, 600 gives an outer area of 0, 0, 880, 660 and so a referenceX of 440.
        playInner[i] = play[i] * 0.9f;
        playOuter[i] = play[i] * 1.1f;
    }
    playViewport = ViewportOfRect(playRect);
    referenceX = (playOuter[0] + playOuter[2]) / 2;
    if (play[3] != play[1]) env->aspect = (play[2] - play[0]) / (play[3] - play[1]);
    // Restarts the channels from the loaded environment. SetLimits below then applies the new
    // ranges and writes the values of the channels without a mover to env; a running move
    // overwrites its value at its next update.
    azimuth.value = azimuth.Clamped(loaded->azimuth);
    elevation.value = elevation.Clamped(loaded->elevation);
    distance.value = distance.Clamped(loaded->distance);
    const Vec3 look = lookAt.Clamped(loaded->cameraTarget);
    lookAt.axis[0].value = look.x;
    lookAt.axis[1].value = look.y;
    lookAt.axis[2].value = look.z;
    brightness.value = brightness.Clamped(loaded->brightness);
    SetLimits(loaded);
}

void BattleCamera::SetLimits(const FieldEnvironment* e) {
    if (!e) e = loaded;
    // A full circle needs no limit, and would break as one: 0 and 2 pi both wrap to 0, leaving an
    // arc of no width. Equal bounds also mean unlimited.
    if (e->azimuthMin == e->azimuthMax || (e->azimuthMin <= 0 && e->azimuthMax >= kTwoPi))
        azimuth.limit.reset();
    else
        azimuth.limit = std::make_unique<AngleRangeLimit>(e->azimuthMin, e->azimuthMax);
    elevation.limit = std::make_unique<RangeLimit>(std::max(e->elevationMin, -1.5707963f),
                                                   std::min(e->elevationMax, 1.5707963f));
    // The small positive floor keeps a loaded minimum of 0 from letting the distance shrink to
    // nothing.
    distance.limit = std::make_unique<RangeLimit>(std::max(e->distanceMin, 1.1920929e-7f),
                                                  std::min(e->distanceMax, 3.4028235e38f));
    const float lo[3] = {e->cameraPosMin.x, e->cameraPosMin.y, e->cameraPosMin.z};
    const float hi[3] = {e->cameraPosMax.x, e->cameraPosMax.y, e->cameraPosMax.z};
    for (int i = 0; i < 3; ++i) lookAt.axis[i].limit = std::make_unique<RangeLimit>(lo[i], hi[i]);
    brightness.limit = std::make_unique<RangeLimit>(0.0f, 1.0f);

    // Channels with a running move are skipped here, as their next Update clamps to the new limits
    // anyway.
    if (!azimuth.mover) env->azimuth = azimuth.value = azimuth.Clamped(azimuth.value);
    if (!elevation.mover) env->elevation = elevation.value = elevation.Clamped(elevation.value);
    if (!distance.mover) env->distance = distance.value = distance.Clamped(distance.value);
    if (!lookAt.Moving()) {
        for (CameraChannel& c : lookAt.axis) c.value = c.Clamped(c.value);
        WriteTarget();
    }
    if (!brightness.mover)
        env->brightness = brightness.value = brightness.Clamped(brightness.value);
}

void BattleCamera::SetTargetBase(const Vec3& base) {
    if (base == targetBase) return;
    // Must be read before baseCopy changes. With the look-at at x 5, moving the base from 0 to 2
    // shifts the target from 5 to 7 and leaves the look-at at 5. During a move, target and
    // baseCopy both stay as they are until the next WriteTarget brings in the new base.
    const Vec3 look = GetLookAt();
    targetBase = base;
    if (!lookAt.Moving()) {
        env->cameraTarget = targetBase + look;
        baseCopy = targetBase;
    }
}

// Derives the look-at from the target in env, so a target written there directly is picked up.
// While a move runs, the channel values belong to the movers and are left alone.
Vec3 BattleCamera::GetLookAt() {
    const Vec3 v = lookAt.Clamped(env->cameraTarget - baseCopy);
    if (!lookAt.Moving()) {
        lookAt.axis[0].value = v.x;
        lookAt.axis[1].value = v.y;
        lookAt.axis[2].value = v.z;
    }
    return v;
}

Vec3 BattleCamera::GetLookAtGoal() {
    if (lookAt.Moving())
        return {lookAt.axis[0].mover->GetGoal(), lookAt.axis[1].mover->GetGoal(),
                lookAt.axis[2].mover->GetGoal()};
    return GetLookAt();
}

void BattleCamera::SetLookAt(const Vec3& point) {
    const Vec3 v = lookAt.Clamped(point);
    for (CameraChannel& c : lookAt.axis) c.mover.reset();
    lookAt.axis[0].value = v.x;
    lookAt.axis[1].value = v.y;
    lookAt.axis[2].value = v.z;
    WriteTarget();
}

void BattleCamera::MoveLookAtTo(const Vec3& goal, double duration) {
    const float g[3] = {goal.x, goal.y, goal.z};
    bool keep = true;
    // If one axis needs a new move, all three get one with the same duration and step function,
    // even an axis already at its goal. They then end in the same step, as Moving() requires.
    for (int i = 0; i < 3; ++i) keep = keep && lookAt.axis[i].Keeps(g[i], duration);
    if (keep) return;
    const Vec3 from = GetLookAt();
    const float f[3] = {from.x, from.y, from.z};
    for (int i = 0; i < 3; ++i)
        lookAt.axis[i].mover =
            std::make_unique<ValueMover>(f[i], g[i], duration, CameraStepFunction);
}

void BattleCamera::Move(CameraChannel& c, float current, float goal, double duration, int kind) {
    // An idle channel first takes over the value in env, so Keeps compares the goal with what is
    // in effect now, not with an older stored value.
    if (!c.mover) c.value = c.Clamped(current);
    if (c.Keeps(goal, duration)) return;
    const float start = c.Clamped(current);
    if (kind == 0)
        c.mover = std::make_unique<AzimuthMover>(start, goal, duration, CameraStepFunction);
    else if (kind == 1)
        c.mover = std::make_unique<ElevationMover>(start, goal, duration, CameraStepFunction);
    else
        c.mover = std::make_unique<ValueMover>(start, goal, duration, CameraStepFunction);
}

void BattleCamera::MoveAzimuthTo(float goal, double duration) {
    Move(azimuth, env->azimuth, goal, duration, 0);
}
void BattleCamera::MoveElevationTo(float goal, double duration) {
    Move(elevation, env->elevation, goal, duration, 1);
}
void BattleCamera::MoveDistanceTo(float goal, double duration) {
    Move(distance, env->distance, goal, duration, 2);
}

void BattleCamera::SetBrightness(float level) {
    brightness.mover.reset();
    brightness.value = brightness.Clamped(level);
    env->brightness = brightness.value;
}

// A running move reports its goal as the mover holds it, without the channel's limit; an idle
// channel reports the clamped current value and no time left.
float BattleCamera::Goal(CameraChannel& c, float current, double* remaining) {
    if (c.mover) {
        if (remaining) *remaining = c.mover->Remaining();
        return c.mover->GetGoal();
    }
    if (remaining) *remaining = 0;
    return c.Clamped(current);
}

float BattleCamera::GetAzimuthGoal(double* remaining) {
    return Goal(azimuth, env->azimuth, remaining);
}
float BattleCamera::GetElevationGoal(double* remaining) {
    return Goal(elevation, env->elevation, remaining);
}
float BattleCamera::GetDistanceGoal(double* remaining) {
    return Goal(distance, env->distance, remaining);
}

void BattleCamera::UpdateVisibleArea(bool reset) {
    if (reset || !battle) {
        std::fill(visible, visible + 4, 0.0f);
    } else {
        Vec3 a, b;
        battle->ScreenToBoard(&a, {playRect[0], playRect[1], 0}, 0);
        battle->ScreenToBoard(&b, {playRect[2], playRect[3], 0}, 0);
        // The two corners may land on the board in either order, hence min and max. The area is
        // then drawn in by 1 on three sides and by 4 at its largest z.
        visible[0] = std::min(a.x, b.x) + 1;
        visible[1] = std::min(a.z, b.z) + 1;
        visible[2] = std::max(a.x, b.x) - 1;
        visible[3] = std::max(a.z, b.z) - 4;
    }
    for (int i = 0; i < 4; ++i) {
        view08[i] = visible[i] * 0.8f;
        stage12[i] = visible[i] * 1.2f;
        far13[i] = visible[i] * (i % 2 == 0 ? 1.3f : 50.6f);
    }
    // Only the extent of an area reaches its box, not its position: visible -10, -6, 10, 8 makes
    // view08 -8, -4.8, 8, 6.4 and a view box of 16 by 11.2.
    const auto assign = [](BoxShape& box, const float area[4]) {
        const float size[2] = {area[2] - area[0], area[3] - area[1]};
        box.Assign(BoxShape(size, 0, {0, 0, 0}));
    };
    assign(viewBox, view08);
    assign(stageBox, stage12);
    assign(farBox, far13);
}

Vec3 BattleCamera::GetReferencePoint() {
    if (!battle) return referencePoint;
    const int64_t frame = battle->counters.frames;
    // The first call in a frame fixes the point for that whole frame, even if the camera moves
    // afterwards. referenceFrame starts at -1, so frame 0 is computed too.
    if (frame != referenceFrame) {
        referenceFrame = frame;
        battle->ScreenToField(&referencePoint, {referenceX, playOuter[1], 0}, 0);
    }
    return referencePoint;
}

bool BattleCamera::OnUpdate(BattleStepRecord* step) {
    const double dt = step ? step->step : 0;
    // The orbit and look-at moves pause unless group 1 or 2 is set in the step; brightness below
    // runs on regardless. env is written only for channels whose move ran, so values set there
    // directly survive while a channel is idle.
    if (step && (step->groups[1] || step->groups[2])) {
        if (azimuth.Update(dt)) env->azimuth = azimuth.value;
        if (elevation.Update(dt)) env->elevation = elevation.value;
        if (distance.Update(dt)) env->distance = distance.value;
        if (lookAt.Update(dt)) WriteTarget();
    }
    if (brightness.Update(dt)) env->brightness = brightness.value;
    return true;
}
