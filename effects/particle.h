// Particles: textured quads (and a few triangles) that move, grow, turn, change colour and
// fade along eased channels for a fixed lifetime. They are not effects: each lives in the
// EffectLayer of its pass (effects/effect_layer.h), which updates and draws them in batches.
//
// Index: [SECTION] Records and easing, [SECTION] Channels, [SECTION] The view,
// [SECTION] Particle classes, [SECTION] Helpers
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/d3d_texture.h"
#include "foundation/ref.h"
#include "platform/math/math.h"

// [SECTION] Records and easing

// Spawn and current values of a particle (13 words), grouped by the channel that rewrites
// them.
struct ParticleRecord {
    float position[3] = {};
    float halfSize[2] = {};
    float pivot[2] = {};           // -1 to 1; 0 is the centre
    float angle = 0;               // radians
    uint32_t colour = 0xFFFFFFFF;  // ARGB
    float uv[4] = {0, 0, 1, 1};    // uLeft, vTop, uRight, vBottom
};
static_assert(sizeof(ParticleRecord) == 52);

ParticleRecord MakeParticleRecord(const platform::Vec3& position, float half_w, float half_h,
                                  float angle, uint32_t colour, const float uv[4],
                                  float pivot_x = 0, float pivot_y = 0);

using EasingFunction = double (*)(double);

// The 19 curves a curve id from the battle data picks: 0 x, 1 sqrt x, 2 x^(1/4), 3 x^(1/8),
// 4 x^2, 5 x^3, 6 x^4, 7 sin(x pi/2), 8 (1 - cos(x pi)) / 2, 9-17 the same again, 18 x. An
// id outside 0-18 is linear (18).
struct EasingTable {
    static constexpr int32_t kCount = 19;
    static EasingFunction Get(int32_t curve_id);
};

// Curves the effects use by name.
namespace easing {
double Linear(double x);
double One(double x);
double Peak(double x);  // 2 min(x, 1 - x)
double AbsSin2Pi(double x);
double AbsSin3Pi(double x);
double AbsSin4Pi(double x);
double AbsSin10Pi(double x);
double QuickSqrt(double x);  // sqrt(6.67 x) up to 0.15, then 1
double Ramp20(double x);     // min(20 x, 1)
double SqrtRamp10(double x);
double SqrtClamped(double x);
double Plateau10(double x);  // up in the first tenth, down in the last
double Plateau20(double x);
double SineThenSquare(double x);
}  // namespace easing

// [SECTION] Channels

enum class ChannelFunction : uint8_t {
    kIdentity,  // the current value stays
    kToTarget,  // start + e(t) (p1 - start), t = age / lifetime
    kRate,      // start + e(age) p1
    kFade,      // scalars: start e(u), in over p1, held to p2, out to the end
    kThrown,    // 3-vectors: start + e(age) p1 + e(age)^2 p2 / 2
    kCircling,  // 3-vectors: round the start at radius and angle from p1 to p2 (z and y)
};

// One eased channel over N floats; p1 and p2 are its two parameter values.
template <int N>
struct ParticleChannel {
    ChannelFunction function = ChannelFunction::kIdentity;
    EasingFunction easing = nullptr;  // none: linear
    float p1[N] = {};
    float p2[N] = {};

    void Run(float* current, const float* start, double age, double lifetime) const;
};

// [SECTION] The view

// What particles need of the camera snapshot: view x projection, the screen mapping, the
// size scale (pixels per world unit at depth 1), the eye, and fog. The effect camera fills
// the current view when it captures; tests and benchmarks may fill it themselves.
struct ParticleView {
    platform::Matrix viewProjection = platform::MatrixIdentity();
    float halfWidth = 400, halfHeight = 300;
    float offsetX = 1, offsetY = 1;
    float sizeScale = 400;
    platform::Vec3 eye;
    // Empty without fog; otherwise the colour 0 with the fog factor at depth w as alpha.
    std::function<uint32_t(float depth)> fog;
};
ParticleView& CurrentParticleView();
// The view of a camera: the viewport's mapping and the size scale from the projection.
ParticleView MakeParticleView(const platform::Matrix& view, const platform::Matrix& projection,
                              const platform::Viewport& viewport, const platform::Vec3& eye);

// Vertex formats of the batches.
inline constexpr uint32_t kParticleScreenFvf = 452;  // XYZRHW DIFFUSE SPECULAR TEX1
inline constexpr uint32_t kParticleWorldFvf = 450;   // XYZ DIFFUSE SPECULAR TEX1
struct ParticleScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
struct ParticleWorldVertex {
    float x, y, z;
    uint32_t diffuse, specular;
    float u, v;
};
static_assert(sizeof(ParticleScreenVertex) == 32 && sizeof(ParticleWorldVertex) == 28);
inline constexpr int32_t kParticleMaxVertices = 4;

// [SECTION] Particle classes

// Bits of EffectParticle::flags.
enum : uint32_t {
    kParticleRegistered = 0x1,
    kParticleUpdated = 0x2,
    kParticleOwnedElsewhere = 0x4,  // when it dies its layer only lets it go
};

class EffectParticle {
  public:
    // Channels all identity; masks 1; no texture; depth-tested.
    EffectParticle(const ParticleRecord& spawn, double lifetime, int32_t layer);
    virtual ~EffectParticle();
    EffectParticle(const EffectParticle&) = delete;
    EffectParticle& operator=(const EffectParticle&) = delete;

    // The layer has added dt to the age already. False once the lifetime is reached.
    virtual bool Update(double dt);
    // Fills and draws at once, outside any batch; false when nothing was filled.
    virtual bool DrawAlone(const ParticleView& view);
    // Writes up to kParticleMaxVertices vertices; 0 when behind the camera.
    virtual int32_t FillVertices(void* destination, const ParticleView& view);
    virtual uint32_t VertexFormat() const { return kParticleScreenFvf; }
    virtual int32_t VertexStride() const { return sizeof(ParticleScreenVertex); }

    int32_t slot = -1;
    int32_t layer = 0;
    ParticleRecord spawn;
    double lifetime = 0;
    float spawnAlpha = 1;
    uint32_t flags = 0;
    uint32_t updateMask = 1;
    uint32_t drawMask = 1;
    double age = 0;
    Ref<D3DTexture> texture;
    bool depthTest = true;
    ParticleRecord current;

    ParticleChannel<3> position;
    ParticleChannel<2> halfSize;
    ParticleChannel<2> pivot;
    ParticleChannel<1> angle;
    ParticleChannel<4> colour;  // r, g, b, a as 0-1
    ParticleChannel<1> alpha;
    ParticleChannel<4> uv;

  protected:
    // Field-by-field copy with the registration cleared; the texture gains a reference.
    EffectParticle(const EffectParticle& other, double new_age);
    // The diffuse colour as drawn: premultiplied by its alpha on layer 3 (darkening).
    uint32_t DrawnColour(uint32_t argb) const;
    friend EffectParticle* CloneParticle(const EffectParticle& particle, double age);
};

// A quad in world space: lying flat (normal along +y) turned onto its axis, spun by its
// angle, or standing along its axis facing the camera.
class WorldQuadParticle : public EffectParticle {
  public:
    WorldQuadParticle(const ParticleRecord& spawn, double lifetime, int32_t layer,
                      const platform::Vec3& axis, bool rotate_from_up, bool face_camera);
    int32_t FillVertices(void* destination, const ParticleView& view) override;
    uint32_t VertexFormat() const override { return kParticleWorldFvf; }
    int32_t VertexStride() const override { return sizeof(ParticleWorldVertex); }

    platform::Vec3 axis{0, 1, 0};
    bool rotateFromUp = true;
    bool faceCamera = false;
};

// A projected triangle of three local corners with their own UVs and colours; written as
// four vertices (the third twice) so it fits the quad index pattern.
class TriangleParticle : public EffectParticle {
  public:
    TriangleParticle(const ParticleRecord& spawn, double lifetime, int32_t layer,
                     const platform::Vec3 corners[3], const platform::Vec2 uvs[3],
                     const uint32_t colours[3], const platform::Vec3& axis, bool rotate_from_up);
    int32_t FillVertices(void* destination, const ParticleView& view) override;
    bool DrawAlone(const ParticleView& view) override;

    platform::Vec3 corners[3];
    platform::Vec2 cornerUvs[3];
    uint32_t cornerColours[3] = {};
    bool rotateFromUp = false;
    platform::Vec3 axis{0, 1, 0};
};

// A quad whose position and half size are screen pixels (depth its z, rhw 1, no fog).
class ScreenParticle : public EffectParticle {
  public:
    using EffectParticle::EffectParticle;
    int32_t FillVertices(void* destination, const ParticleView& view) override;
};

// Leaves a still copy of itself behind each time a multiple of the interval passes.
class TrailParticle : public EffectParticle {
  public:
    TrailParticle(const ParticleRecord& spawn, double lifetime, int32_t layer,
                  double trail_interval, double trail_lifetime);
    bool Update(double dt) override;
    virtual void EmitTrailCopy();

    double trailInterval = 0;
    double trailLifetime = 0;
};

// Cells of a texture laid out in columns and rows, stepped through by age.
struct SpriteSheet {
    enum Mode : int32_t { kOnce = 0, kLoop = 1, kHold = 2 };
    int32_t mode = kOnce;
    double duration = 1;
    int32_t columns = 1, rows = 1;
    int32_t count = -1;  // -1: columns x rows
    int32_t first = 0;
    EasingFunction easing = nullptr;  // none: linear

    // The cell shown at `age`.
    int32_t CellAt(double age) const;
};

class SheetParticle : public EffectParticle {
  public:
    SheetParticle(const ParticleRecord& spawn, double lifetime, int32_t layer,
                  const SpriteSheet& sheet);
    bool Update(double dt) override;

    SpriteSheet sheet;
};

// [SECTION] Helpers

// A copy not yet in any layer, at `age`.
EffectParticle* CloneParticle(const EffectParticle& particle, double age);

// 0-1 floats (r, g, b, a) to ARGB, each x 255 truncated.
uint32_t ColourToArgb(const float rgba[4]);
// Each colour byte x alpha / 255; alpha kept.
uint32_t PremultiplyArgb(uint32_t argb);

// Whole periods of `period` crossed in the step that ended at `age`; 0 for a period of 0.
int32_t PeriodsCrossed(double age, double dt, double period);
// Whether `moment` falls into that step (moment <= age and moment > age - dt).
bool MomentInStep(double moment, double age, double dt);
