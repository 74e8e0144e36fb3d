// Lightning: a bolt is a jagged curve from a start through a control point to an end,
// re-shaped at random now and then and drawn as a textured ribbon of screen vertices; the
// timed bolt fades and freezes over its life, the growing bolt runs out from its start and
// withdraws into its end; the thunder ball sprays timed bolts and flickering sparks from a
// point as it ages.
//
// Bolts and thunder balls are effects: a bolt lives on layer 2 and draws itself in pass 2,
// the thunder ball on layer 6 (updated, never drawn). They register when constructed, and
// the creators hand them to the registry, which deletes them when their update answers
// false. The thunder ball's sparks are particles of particle layer 2.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/effect.h"
#include "effects/effect_camera.h"
#include "effects/particle.h"
#include "foundation/d3d_texture.h"
#include "foundation/ref.h"
#include "platform/math/math.h"

// x or 0, each half of the time: the blinking alpha of the thunder sparks.
double FlickerEasing(double x);

inline constexpr int32_t kBoltMaxSegments = 32;
// The vertex format of the ribbon: pre-transformed, diffuse, specular (fog), one texture set.
inline constexpr uint32_t kBoltVertexFormat = 0x1C4;

struct BoltVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
};
static_assert(sizeof(BoltVertex) == 32);

// The two quadratic halves through the control point c: from s with the helper point
// c - (e - s) / 4, on to e with c + (e - s) / 4, so the curve passes c parallel to e - s.
// `t` in [0, 1].
platform::Vec3 BoltCurvePoint(const platform::Vec3& s, const platform::Vec3& c,
                              const platform::Vec3& e, float t);

class LightningBolt : public Effect {
  public:
    // Registers on layer 2 (masks 1); runs Rebuild once.
    LightningBolt(const platform::Vec3& start, const platform::Vec3& control,
                  const platform::Vec3& end, float thickness, float jitter_radius, int32_t segments,
                  double reshape_interval);

    // Re-shapes in each step that crosses a multiple of the re-shape interval. True.
    bool Update(double dt) override;
    // The pass-2 draw, through the effect camera's snapshot.
    bool Draw() override;
    // The segment count clamped to 1..32; the base curve again when the count changed;
    // jitter for the inner points; the texture pattern jumps along the bolt.
    void Rebuild();
    // The ribbon's triangle strips for the camera: a point behind the eye splits the ribbon.
    // Empty before a rebuild or when no segment is to be shown.
    std::vector<std::vector<BoltVertex>> BuildStrips(const EffectCamera& camera) const;
    // Draws the strips with the texture, the depth test as the flag says (restored after).
    void DrawFor(const EffectCamera& camera);

    int32_t cachedSegments = -1;
    platform::Vec3 basePoints[kBoltMaxSegments + 1] = {};
    platform::Vec3 points[kBoltMaxSegments + 1] = {};
    Ref<D3DTexture> texture;
    platform::Vec3 start, control, end;
    float thickness;
    float jitterRadius;
    int32_t segments;
    double reshapeInterval;
    uint32_t edgeColour = 0xFFFFA0FF;
    float uLeft = 0, vTop = 0, uRight = 0.25f, vBottom = 0.25f;
    int32_t firstDrawn = 0, lastDrawn = 0;
    bool pointedEnds = false;
    uint32_t endColour = 0xFF603EFA;
    bool depthTest = true;
};

// A bolt that fades out over its lifetime and stops re-shaping in its last fifth.
class TimedLightningBolt : public LightningBolt {
  public:
    using LightningBolt::LightningBolt;
    bool Update(double dt) override;
    double lifetime = 0;
};

// A bolt that grows from its start over the first 1 / (window + 1) of its life and
// withdraws from its start over the last 1 / (window + 1).
class GrowingLightningBolt : public LightningBolt {
  public:
    using LightningBolt::LightningBolt;
    bool Update(double dt) override;
    double lifetime = 0;
    float window = 0;
};

// Defaults for 0 arguments: a jitter radius of a tenth of the thickness times the length of
// the control polygon, a count of a fifth of that length over the thickness. The timed bolt
// uses the picture "thunder_00"; a picture that cannot be loaded leaves the bolt without
// texture (logged by the loader). The registry owns the bolt; null while ClearEffects runs.
TimedLightningBolt* CreateTimedLightningBolt(double lifetime, const platform::Vec3& start,
                                             const platform::Vec3& control,
                                             const platform::Vec3& end, float thickness,
                                             bool reshape, float jitter_radius, int32_t segments);
GrowingLightningBolt* CreateGrowingLightningBolt(const char* texture_name, double lifetime,
                                                 float window, const platform::Vec3& start,
                                                 const platform::Vec3& control,
                                                 const platform::Vec3& end, float thickness,
                                                 bool reshape, float jitter_radius,
                                                 int32_t segments);

// A spark of the thunder ball: a plain "ball_02" particle on particle layer 2 that moves
// from `from` to `to` with a square-root easing while its alpha flickers (FlickerEasing),
// drawn without the depth test.
struct ThunderSpark {
    platform::Vec3 from, to;
    float halfSize;  // both axes
    uint32_t colour = 0xFF6464C8;
    double lifetime;
};
// The spark's particle, in its layer; null when the layer refuses it (ClearEffects running).
EffectParticle* AddThunderSpark(const ThunderSpark& spark);

// Told of every bolt and spark a thunder ball makes (the bolt is the registry's).
class ThunderBallObserver {
  public:
    virtual ~ThunderBallObserver() = default;
    virtual void BoltMade(TimedLightningBolt* bolt) = 0;
    virtual void SparkMade(const ThunderSpark& spark) = 0;
};

class ThunderBall : public Effect {
  public:
    // Registers on layer 6 (masks 1).
    ThunderBall(double lifetime, const platform::Vec3& position, float reach, float strength,
                bool sparks, ThunderBallObserver* observer = nullptr);
    // One bolt (and two sparks) per 15 ms tick crossed in the step; false once
    // trunc(lifetime x 35) bolts were made.
    bool Update(double dt) override;

    double lifetime;
    platform::Vec3 position;
    float reach;
    float strength;
    float unit;  // reach / 18
    int32_t boltsMade = 0;
    bool sparks;
    ThunderBallObserver* observer;
};

// The registry owns the ball; null while ClearEffects runs.
ThunderBall* CreateThunderBall(double lifetime, const platform::Vec3& position, float reach,
                               float strength, bool sparks,
                               ThunderBallObserver* observer = nullptr);
