/*
 * Turns a few control points into jittered world-space points, and those into screen-space
 * triangle strips for the current camera. The derived bolts hold no geometry of their own: their
 * updates change the colours, the drawn range or the re-shape interval that the shared base code
 * reads when it draws. Rebuild has to follow a change of the segment count, because strips are
 * built only while the cached count matches it. The creators fill in what the inherited
 * constructor does not take, such as lifetime and texture, and the ball calls the timed creator
 * once per tick.
 */
#include "effects/lightning.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_layer.h"
#include "effects/effect_random.h"
#include "effects/texture_bank.h"
#include "foundation/render_state_guards.h"

using platform::Vec3;

double FlickerEasing(double x) {
    return RandomUIntBelow(2) != 0 ? 0.0 : x;
}

// Each half is an ordinary quadratic Bezier with its own u from 0 to 1. With s = (0,0,0), c =
// (4,4,0) and e = (8,0,0), quarter is (2,0,0); t = 0.25 gives u = 0.5, p1 = (2,4,0) and the point
// (2,3,0). At t = 0.5 the second half starts with u = 0, which is c itself, so the halves join
// without a gap.
Vec3 BoltCurvePoint(const Vec3& s, const Vec3& c, const Vec3& e, float t) {
    const Vec3 quarter = (e - s) * 0.25f;
    Vec3 p0, p1, p2;
    float u;
    if (t < 0.5f) {
        u = 2 * t;
        p0 = s;
        p1 = c - quarter;
        p2 = c;
    } else {
        u = 2 * t - 1;
        p0 = c;
        p1 = c + quarter;
        p2 = e;
    }
    return p0 * ((1 - u) * (1 - u)) + p1 * (2 * u * (1 - u)) + p2 * (u * u);
}

// [SECTION] Bolt

LightningBolt::LightningBolt(const Vec3& start, const Vec3& control, const Vec3& end,
                             float thickness, float jitter_radius, int32_t segments,
                             double reshape_interval)
    : Effect(2, 1, 1, 0, true),
      start(start),
      control(control),
      end(end),
      thickness(thickness),
      jitterRadius(jitter_radius),
      segments(segments),
      reshapeInterval(reshape_interval) {
    // Members start with a cached count of -1, which no clamped count equals, so this first call
    // computes the base curve.
    Rebuild();
    // The whole bolt is shown, with the count as Rebuild clamped it: a count of 0 that
    // became 1 is drawn with its one segment.
    lastDrawn = this->segments;
}

bool LightningBolt::Update(double dt) {
    // An interval of 0 means a fixed shape and must be tested first, since it is the divisor
    // below. With an interval of 0.03, a step from age 0.02 to 0.05 goes from period 0 to period 1
    // and re-shapes; a long step over several periods still re-shapes once.
    if (reshapeInterval != 0 &&
        std::floor((age - dt) / reshapeInterval) != std::floor(age / reshapeInterval))
        Rebuild();
    return true;
}

void LightningBolt::Rebuild() {
    const int32_t n = std::clamp(segments, 1, kBoltMaxSegments);
    // The clamped count is written back because BuildStrips compares it with the cached one, and
    // because the point arrays have room for 32 segments and their closing point.
    segments = n;
    // The count is the only key of this cache. Changing start, control or end while the count
    // stays the same moves the two end points below but leaves the inner points on the curve
    // computed earlier.
    if (n != cachedSegments) {
        for (int32_t i = 0; i <= n; ++i)
            basePoints[i] = BoltCurvePoint(start, control, end, static_cast<float>(i) / n);
        cachedSegments = n;
    }
    // The ends take no jitter, so the bolt stays attached to both places however often it is
    // re-shaped. With one segment the loop does nothing and the bolt is a straight line.
    points[0] = start;
    for (int32_t i = 1; i < n; ++i) points[i] = basePoints[i] + RandomInBall(jitterRadius);
    points[n] = end;
    // One shift goes to both values, so their difference, the texture step per segment, stays the
    // same while the pattern moves.
    const float d = RandomUnit();
    vTop += d;
    vBottom += d;
}

std::vector<std::vector<BoltVertex>> LightningBolt::BuildStrips(const EffectCamera& camera) const {
    std::vector<std::vector<BoltVertex>> strips;
    const int32_t n = cachedSegments;
    // A count edited since the last Rebuild no longer describes the stored points, so nothing is
    // built until they agree again.
    if (n != segments || n < 1) return strips;
    const int32_t first = std::clamp(firstDrawn, 0, n);
    // The lower bound is the clamped first point, so a reversed range becomes an empty one. The
    // range names points, both inclusive: 2 to 5 shows three segments.
    const int32_t last = std::clamp(lastDrawn, first, n);
    if (first >= last) return strips;

    EffectScreenPoint projected[kBoltMaxSegments + 1];
    // Points outside the shown range are projected too, because the direction at its first and
    // last point is taken from their neighbours.
    for (int32_t i = 0; i <= n; ++i) projected[i] = camera.Project(points[i]);
    const float scale = thickness * camera.SizeScale();
    const float mid_u = (uLeft + uRight) / 2;

    std::vector<BoltVertex> strip;
    // Every point adds two vertices, so fewer than four means a lone point with no segment to
    // draw, and it is dropped. The clear puts the moved-from vector back into a known empty state
    // for the next run.
    const auto finish = [&] {
        if (strip.size() >= 4) strips.push_back(std::move(strip));
        strip.clear();
    };
    float v = vTop;
    // v advances in the loop header, so a point skipped for being behind the eye still uses up its
    // share of the texture and the pattern does not slide along the rest.
    for (int32_t i = first; i <= last; ++i, v += vBottom - vTop) {
        const EffectScreenPoint& p = projected[i];
        if (p.behind) {
            finish();
            continue;
        }
        const uint32_t fog = camera.FogSpecular(p.w);
        // The tips belong to the shown range, not to the whole bolt, so a growing bolt keeps a
        // point at its moving front. The vertex is pushed twice to keep two vertices per point,
        // which the strip's left and right order depends on.
        if (pointedEnds && (i == first || i == last)) {
            const BoltVertex tip{p.x, p.y, p.depth, p.rhw, endColour, fog, mid_u, v};
            strip.push_back(tip);
            strip.push_back(tip);
            continue;
        }
        // The direction runs from the previous to the next point, which smooths the corners; at
        // the bolt's two ends the point itself stands in for the absent neighbour.
        const EffectScreenPoint& next = projected[std::min(i + 1, n)];
        const EffectScreenPoint& previous = projected[std::max(i - 1, 0)];
        float dx = next.x - previous.x, dy = next.y - previous.y;
        const float dz = next.depth - previous.depth;
        // Depth counts in the length, so a stretch that runs mostly into the screen gets a shorter
        // (dx, dy) and a narrower ribbon.
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Two projected neighbours on one spot give no direction: the ribbon pinches there.
        if (length > 0) {
            dx /= length;
            dy /= length;
        } else {
            dx = dy = 0;
        }
        // Multiplying by rhw narrows the ribbon with distance. The offset is the direction turned
        // by a right angle: a direction of (0.6, 0.8) with h = 2 puts the two edges at (-1.6, 1.2)
        // and (1.6, -1.2) from the point.
        const float h = scale * p.rhw;
        strip.push_back({p.x - h * dy, p.y + h * dx, p.depth, p.rhw, edgeColour, fog, uLeft, v});
        strip.push_back({p.x + h * dy, p.y - h * dx, p.depth, p.rhw, edgeColour, fog, uRight, v});
    }
    finish();
    return strips;
}

bool LightningBolt::Draw() {
    DrawFor(GetEffectCamera());
    return true;
}

void LightningBolt::DrawFor(const EffectCamera& camera) {
    const std::vector<std::vector<BoltVertex>> strips = BuildStrips(camera);
    if (strips.empty() || !D3D_Device()) return;
    RenderStateGuard depth(platform::kRsZEnable, depthTest ? 1u : 0u);
    // A strip of k vertices holds k - 2 triangles, so three points give six vertices and four
    // triangles. BuildStrips returns no strip below four vertices, which keeps the unsigned
    // subtraction from wrapping.
    for (const std::vector<BoltVertex>& strip : strips)
        D3DTexture::DrawPrimitive(texture, platform::kPrimTriangleStrip, kBoltVertexFormat,
                                  static_cast<uint32_t>(strip.size() - 2), strip.data(),
                                  sizeof(BoltVertex));
}

// [SECTION] Timed and growing bolts

namespace {

// Expects alpha in 0 to 255; higher bits would be lost in the shift.
void SetAlpha(uint32_t& colour, uint32_t alpha) {
    colour = (colour & 0x00FFFFFFu) | alpha << 24;
}

// The fraction of a lifetime at an age; a lifetime of 0 is over at once.
double LifeFraction(double age, double lifetime) {
    return lifetime > 0 ? age / lifetime : 1.0;
}

}  // namespace

bool TimedLightningBolt::Update(double dt) {
    LightningBolt::Update(dt);
    // At an age equal to the lifetime the bolt still lives for that step, with alpha 0.
    if (lifetime < age) return false;
    const double f = LifeFraction(age, lifetime);
    // Halfway through the life f is 0.5 and alpha is 127, the fraction being cut off.
    const uint32_t alpha = static_cast<uint32_t>(std::clamp((1 - f) * 255, 0.0, 255.0));
    SetAlpha(edgeColour, alpha);
    SetAlpha(endColour, alpha);
    if (f > 0.8) reshapeInterval = 0;
    return true;
}

bool GrowingLightningBolt::Update(double dt) {
    if (lifetime < age) return false;
    // b runs from 0 to window + 1 and the shown part trails it by window. With 10 segments, a
    // window of 1 and a lifetime of 2, age 0.5 shows points 0 to 5 and age 1.5 shows points 5 to
    // 10. A window of 0 makes both ends equal, so nothing is drawn.
    const double b = LifeFraction(age, lifetime) * (window + 1.0);
    const int32_t n = segments;
    const auto point = [n](double x) {
        return static_cast<int32_t>(std::clamp(std::trunc(n * x), 0.0, static_cast<double>(n)));
    };
    firstDrawn = point(b - window);
    lastDrawn = point(b);
    return LightningBolt::Update(dt);
}

namespace {

struct BoltShape {
    float jitter;
    int32_t segments;
};

// The defaults of a 0 jitter radius and a 0 segment count, from the length of the control
// polygon. A thickness of 0 or less (or a length that is no number) gives the largest count
// that a bolt can have instead of a division by it, which Rebuild clamps.
BoltShape DefaultShape(const Vec3& s, const Vec3& c, const Vec3& e, float thickness, float jitter,
                       int32_t segments) {
    const float length = platform::Length(e - c) + platform::Length(s - c);
    // A control polygon of length 10 with thickness 0.5 gives a jitter radius of 0.5 and 4
    // segments.
    if (jitter == 0) jitter = length * thickness * 0.1f;
    if (segments == 0) {
        const float count = thickness > 0 ? length / thickness * 0.2f : kBoltMaxSegments;
        // The limit is applied before the cast, because a float outside the range of int32_t has
        // no defined conversion. A count below 1 becomes 0, which Rebuild raises to one segment.
        segments = count >= kBoltMaxSegments ? kBoltMaxSegments
                   : count > 0               ? static_cast<int32_t>(count)
                                             : 0;
    }
    return {jitter, segments};
}

template <typename Bolt>
Bolt* MakeBolt(const char* texture_name, double lifetime, const Vec3& s, const Vec3& c,
               const Vec3& e, float thickness, bool reshape, float jitter, int32_t segments) {
    // Tested before the allocation, since constructing a bolt already registers it.
    if (EffectSpawningBlocked()) return nullptr;
    const BoltShape shape = DefaultShape(s, c, e, thickness, jitter, segments);
    auto* bolt = new Bolt(s, c, e, thickness, shape.jitter, shape.segments, reshape ? 0.03 : 0.0);
    // The inherited constructor takes no lifetime, and the default of 0 would end the bolt as soon
    // as it aged.
    bolt->lifetime = lifetime;
    LoadEffectTexture(bolt->texture, texture_name, 0, 0, 0, platform::kPoolManaged,
                      kD3DXFilterNone);
    // The constructor has shaped the bolt once already. This call keeps the cached curve but draws
    // new jitter and a further texture shift, so it also uses up random numbers.
    bolt->Rebuild();
    return bolt;
}

}  // namespace

TimedLightningBolt* CreateTimedLightningBolt(double lifetime, const Vec3& start,
                                             const Vec3& control, const Vec3& end, float thickness,
                                             bool reshape, float jitter_radius, int32_t segments) {
    return MakeBolt<TimedLightningBolt>("thunder_00", lifetime, start, control, end, thickness,
                                        reshape, jitter_radius, segments);
}

GrowingLightningBolt* CreateGrowingLightningBolt(const char* texture_name, double lifetime,
                                                 float window, const Vec3& start,
                                                 const Vec3& control, const Vec3& end,
                                                 float thickness, bool reshape, float jitter_radius,
                                                 int32_t segments) {
    auto* bolt = MakeBolt<GrowingLightningBolt>(texture_name, lifetime, start, control, end,
                                                thickness, reshape, jitter_radius, segments);
    if (!bolt) return nullptr;
    bolt->window = window;
    bolt->pointedEnds = true;
    return bolt;
}

// [SECTION] Thunder ball

EffectParticle* AddThunderSpark(const ThunderSpark& spark) {
    const float uv[4] = {0, 0, 1, 1};
    auto* particle = new EffectParticle(
        MakeParticleRecord(spark.from, spark.halfSize, spark.halfSize, 0, spark.colour, uv),
        spark.lifetime, 2);
    particle->position.function = ChannelFunction::kToTarget;
    particle->position.easing = EasingTable::Get(1);  // sqrt x
    particle->position.p1[0] = spark.to.x;
    particle->position.p1[1] = spark.to.y;
    particle->position.p1[2] = spark.to.z;
    particle->alpha.function = ChannelFunction::kFade;
    // The easing draws a new random number at each call, so the alpha blinks even between calls at
    // the same age.
    particle->alpha.easing = FlickerEasing;
    particle->alpha.p1[0] = 0;
    particle->alpha.p2[0] = 1;
    particle->depthTest = false;
    return AddParticleWithTexture("ball_02", particle, false);
}

// unit is derived once, so a later change of reach does not resize the bolts' thickness or the
// sparks. The observer is held as a plain pointer that the ball does not delete, and it has to
// outlive the ball.
ThunderBall::ThunderBall(double lifetime, const Vec3& position, float reach, float strength,
                         bool sparks, ThunderBallObserver* observer)
    : Effect(6, 1, 1, 0, true),
      lifetime(lifetime),
      position(position),
      reach(reach),
      strength(strength),
      unit(reach / 18),
      sparks(sparks),
      observer(observer) {}

bool ThunderBall::Update(double dt) {
    constexpr double kTicksPerSecond = 66.66666666666667;
    const double before = age - dt;
    // Counts the tick borders crossed, so the rate does not depend on the frame rate: a step from
    // age 0.01 to 0.05 goes from tick 0 to tick 3 and makes three bolts.
    const int64_t ticks = static_cast<int64_t>(std::floor(age * kTicksPerSecond) -
                                               std::floor(before * kTicksPerSecond));
    // The ball ends by this count and not by its age. A lifetime of 2 allows 70 bolts, which at
    // the tick rate are used up after about 1.05 seconds, a little past half the lifetime.
    const int32_t total = static_cast<int32_t>(std::trunc(lifetime * 35));
    const double half_life = lifetime * 0.5;
    if (total <= 0) return false;
    for (int64_t i = 0; i < ticks; ++i) {
        const float thickness = RandomLerp(0.6f, 1.0f) * unit * strength;
        const float jitter = RandomLerp(1.8f, 2.2f) * unit;
        const int32_t segments = RandomIntSpan(5, 9);
        // The tick index counts 0.03 s here, twice the tick period: the bolts reach further
        // as the ball ages.
        const double grown = half_life > 0 ? std::max(0.0, (before + 0.03 * i) / half_life) : 1.0;
        // The fourth root makes the bolts long early on: with a reach of 18, unit is 1, and a
        // sixteenth of the half life already gives 9 of the 18 units reached at the full half
        // life.
        const float distance = static_cast<float>(unit * reach * std::pow(grown, 0.25));
        const Vec3 tip = position + RandomDirection() * distance;
        // The control point is the midpoint, so the base curve is a straight line and the jitter
        // alone bends the bolt.
        TimedLightningBolt* bolt = CreateTimedLightningBolt(0.7f, position, (position + tip) * 0.5f,
                                                            tip, thickness, true, jitter, segments);
        if (bolt) {
            bolt->pointedEnds = true;
            bolt->depthTest = false;
            if (observer) observer->BoltMade(bolt);
        }
        if (sparks) {
            for (int k = 0; k < 2; ++k) {
                ThunderSpark spark;
                spark.from = position;
                spark.halfSize = RandomLerp(0.8f, 2.4f) * unit;
                spark.lifetime = RandomLerp(0.5f, 0.8f);
                const float flight = RandomLerp(1.0f, 17.0f) * unit;  // drawn before the direction
                spark.to = position + RandomDirection() * flight;
                AddThunderSpark(spark);
                if (observer) observer->SparkMade(spark);
            }
        }
        // Counts attempts, including those where no bolt could be created, so the ball still ends
        // while spawning is blocked. Ticks left over in the step are dropped.
        if (++boltsMade >= total) return false;
    }
    return true;
}

ThunderBall* CreateThunderBall(double lifetime, const Vec3& position, float reach, float strength,
                               bool sparks, ThunderBallObserver* observer) {
    if (EffectSpawningBlocked()) return nullptr;
    return new ThunderBall(lifetime, position, reach, strength, sparks, observer);
}
