// Particles: channels, easing, and the vertices of each particle class.
//
// Index: [SECTION] Easing, [SECTION] Channels, [SECTION] View and colours,
// [SECTION] EffectParticle, [SECTION] World quads and triangles, [SECTION] Screen, trail
// and sheet particles
#include "effects/particle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/effect_layer.h"
#include "foundation/d3d_application.h"
#include "foundation/geometry.h"  // QuaternionBetween

using platform::Matrix;
using platform::Vec3;
using platform::Vec4;

// [SECTION] Easing

namespace easing {
// The curves map progress, usually 0 to 1, to a factor. They do not clamp their input unless their
// own formula does, so a channel that passes in a raw age can leave that range.
double Linear(double x) {
    return x;
}
double One(double) {
    return 1;
}
double Peak(double x) {
    return 2 * std::min(x, 1 - x);
}
double AbsSin2Pi(double x) {
    return std::fabs(std::sin(x * 2 * std::numbers::pi));
}
double AbsSin3Pi(double x) {
    return std::fabs(std::sin(x * 9.42477822303772));
}
double AbsSin4Pi(double x) {
    return std::fabs(std::sin(x * 4 * std::numbers::pi));
}
double AbsSin10Pi(double x) {
    return std::fabs(std::sin(x * 10 * std::numbers::pi));
}
// The factor is 1 / 0.15, so the root reaches 1 just where the constant part takes over. At x =
// 0.0375 it is already sqrt(0.25) = 0.5.
double QuickSqrt(double x) {
    return x < 0.15 ? std::sqrt(6.666666666666667 * x) : 1;
}
double Ramp20(double x) {
    return std::min(20 * x, 1.0);
}
double SqrtRamp10(double x) {
    return std::sqrt(std::min(10 * x, 1.0));
}
double SqrtClamped(double x) {
    return std::min(std::sqrt(x), 1.0);
}
double Plateau10(double x) {
    if (x < 0.1) return 10 * x;
    if (x > 0.9) return 10 * (1 - x);
    return 1;
}
// Not symmetric: it rises over the first 5% but falls over the last 10%. The minimum stops the
// slightly enlarged factor from lifting the value above 1 just after 0.9.
double Plateau20(double x) {
    if (x < 0.05) return 20 * x;
    if (x <= 0.9) return 1;
    return std::min(10.000000000000002 * (1 - x), 1.0);
}
// Two halves that meet at 0.5: a sine that flattens out towards the middle, then a parabola that
// speeds up to 1. At x = 0.75 the second half gives 0.5 + 2 * 0.0625 = 0.625.
double SineThenSquare(double x) {
    constexpr double kHalfPi = 1.5707964f;  // single precision, as the curve was tuned
    if (x < 0.5) return std::sin(2 * kHalfPi * x) / 2;
    return 0.5 + 2 * (x - 0.5) * (x - 0.5);
}
}  // namespace easing

namespace {
double Sqrt(double x) {
    return std::sqrt(x);
}
double Root4(double x) {
    return std::pow(x, 0.25);
}
double Root8(double x) {
    return std::pow(x, 0.125);
}
double Square(double x) {
    return x * x;
}
double Cube(double x) {
    return x * x * x;
}
double Fourth(double x) {
    return x * x * x * x;
}
double SineOut(double x) {
    return std::sin(x * std::numbers::pi / 2);
}
double CosineInOut(double x) {
    return (1 - std::cos(x * std::numbers::pi)) / 2;
}

// The nine curves from Linear to CosineInOut stand twice in a row, so ids 1 and 10 are both Sqrt.
// The order is the meaning of the ids: moving an entry changes the motion of whoever asks by
// number.
constexpr EasingFunction kCurves[EasingTable::kCount] = {
    easing::Linear, Sqrt,        Root4,          Root8,       Square,         Cube,  Fourth,
    SineOut,        CosineInOut, easing::Linear, Sqrt,        Root4,          Root8, Square,
    Cube,           Fourth,      SineOut,        CosineInOut, easing::Linear,
};
}  // namespace

EasingFunction EasingTable::Get(int32_t curve_id) {
    // An id outside the table, negative ones included, takes the last slot instead of reading out
    // of bounds.
    return curve_id >= 0 && curve_id < kCount ? kCurves[curve_id] : kCurves[kCount - 1];
}

// [SECTION] Channels

template <int N>
void ParticleChannel<N>::Run(float* current, const float* start, double age,
                             double lifetime) const {
    // Without an easing function the input passes through unchanged, as with Linear.
    const auto e = [this](double x) { return easing ? easing(x) : x; };
    // EffectParticle::Update returns before this once the age reaches the lifetime, so for ages
    // from 0 up the divisor is positive and t stays below 1.
    const double t = age / lifetime;
    switch (function) {
        case ChannelFunction::kIdentity:
            // Nothing is written, so `current` keeps what it held. Trail copies rely on this to
            // stay where they were emitted.
            return;
        case ChannelFunction::kToTarget: {
            const double k = e(t);
            for (int i = 0; i < N; ++i)
                current[i] = static_cast<float>(start[i] + k * (p1[i] - start[i]));
            return;
        }
        case ChannelFunction::kRate: {
            // Eased by the age itself, not by the share of the lifetime, so p1 is a change per
            // unit of age and a longer life carries the value further.
            const double k = e(age);
            for (int i = 0; i < N; ++i) current[i] = static_cast<float>(start[i] + k * p1[i]);
            return;
        }
        case ChannelFunction::kFade:
            if constexpr (N == 1) {
                // Rises until p1, holds at 1, falls from p2. With p1 = 0.2 and p2 = 0.7, t = 0.1
                // gives 0.5, t = 0.4 gives 1 and t = 0.85 gives 0.5. The easing shapes this
                // factor, not the time. A p2 of 1 or more skips the division, which would be by
                // zero at 1.
                double u = 1;
                if (t < p1[0])
                    u = t / p1[0];
                else if (t >= p2[0])
                    u = p2[0] < 1 ? (1 - t) / (1 - p2[0]) : 0;
                current[0] = static_cast<float>(start[0] * e(u));
            }
            return;
        case ChannelFunction::kThrown:
            if constexpr (N == 3) {
                // With linear easing p1 is the starting velocity and p2 the acceleration. From 0
                // with p1 = 10 and p2 = -4, age 2 gives 20 - 8 = 12.
                const double k = e(age);
                for (int i = 0; i < N; ++i)
                    current[i] = static_cast<float>(start[i] + k * p1[i] + k * k * p2[i] / 2);
            }
            return;
        case ChannelFunction::kCircling:
            if constexpr (N == 3) {
                // Circles in the xz plane round the start, in radians. Element 1 is the angle and
                // element 2 the radius, with p1 their values at age 0 and p2 at age 1; later ages
                // extrapolate. With linear easing, angles 0 to pi and radii 2 to 4, age 0.5 gives
                // radius 0.5 * 3 = 1.5 at pi / 2, so x moves by 1.5 and z stays.
                const double r = e(age) * (p1[2] + age * (p2[2] - p1[2]));
                const double a = p1[1] + age * (p2[1] - p1[1]);
                current[0] = static_cast<float>(start[0] + r * std::sin(a));
                current[1] = start[1];
                current[2] = static_cast<float>(start[2] + r * std::cos(a));
            }
            return;
    }
}

// Run is defined in this source file, so a channel of another size needs its own instantiation
// here to link.
template struct ParticleChannel<1>;
template struct ParticleChannel<2>;
template struct ParticleChannel<3>;
template struct ParticleChannel<4>;

// [SECTION] View and colours

ParticleView& CurrentParticleView() {
    // One view shared by all callers; a change made through the reference is seen by later draws
    // that use it.
    static ParticleView view;
    return view;
}

ParticleView MakeParticleView(const Matrix& view, const Matrix& projection,
                              const platform::Viewport& viewport, const Vec3& eye) {
    ParticleView v;
    v.viewProjection = view * projection;
    v.halfWidth = static_cast<float>(viewport.width) * 0.5f;
    v.halfHeight = static_cast<float>(viewport.height) * 0.5f;
    // Folds the viewport's corner into the projected coordinate, so that (x + offsetX) * halfWidth
    // is a pixel. For a viewport 800 wide starting at 100 the offset is 100 / 400 + 1 = 1.25, and
    // x = 0 lands on 500, its middle.
    v.offsetX = v.halfWidth > 0 ? static_cast<float>(viewport.x) / v.halfWidth + 1 : 1;
    v.offsetY = v.halfHeight > 0 ? static_cast<float>(viewport.y) / v.halfHeight + 1 : 1;
    // The projected x of the point (1, 1, 1 / p34), in pixels.
    const auto& p = projection.m;
    const float depth_term = p[2][3] != 0 ? p[2][0] / p[2][3] : 0;
    const float w = 1 + p[3][3] + p[1][3] + p[0][3];
    // Pixels per world unit at w = 1; the particles divide it by their own w. For a plain
    // perspective matrix only p[0][0] remains: 1.5 with a half width of 400 gives 600, so a half
    // size of 1 at w = 10 covers 60 pixels. The horizontal scale serves both directions.
    v.sizeScale = w != 0 ? (depth_term + p[3][0] + p[1][0] + p[0][0]) / w * v.halfWidth : 0;
    v.eye = eye;
    return v;
}

ParticleRecord MakeParticleRecord(const Vec3& position, float half_w, float half_h, float angle,
                                  uint32_t colour, const float uv[4], float pivot_x,
                                  float pivot_y) {
    ParticleRecord r;
    r.position[0] = position.x;
    r.position[1] = position.y;
    r.position[2] = position.z;
    r.halfSize[0] = half_w;
    r.halfSize[1] = half_h;
    r.pivot[0] = pivot_x;
    r.pivot[1] = pivot_y;
    r.angle = angle;
    r.colour = colour;
    std::copy(uv, uv + 4, r.uv);
    return r;
}

namespace {
// A channel value from 0-1 to a byte; values out of range (data, overshooting curves) are
// clamped so the conversion stays defined.
uint32_t ToByte(float value) {
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(value > 0)) return 0;
    return value >= 1 ? 255 : static_cast<uint32_t>(value * 255);
}
}  // namespace

uint32_t ColourToArgb(const float rgba[4]) {
    // Reorders r, g, b, a into alpha-first packing, cutting fractions off: {1, 0.5, 0, 1} becomes
    // 0xFFFF7F00.
    return ToByte(rgba[3]) << 24 | ToByte(rgba[0]) << 16 | ToByte(rgba[1]) << 8 | ToByte(rgba[2]);
}

// Scales the three colours by alpha and leaves alpha alone, rounding down: 0x80FF8040 becomes
// 0x80804020. Applying it twice would darken the colour again, so stored colours stay unmultiplied
// and DrawnColour does it on the way out.
uint32_t PremultiplyArgb(uint32_t argb) {
    const uint32_t a = argb >> 24;
    const uint32_t r = (argb >> 16 & 0xFF) * a / 255;
    const uint32_t g = (argb >> 8 & 0xFF) * a / 255;
    const uint32_t b = (argb & 0xFF) * a / 255;
    return a << 24 | r << 16 | g << 8 | b;
}

int32_t PeriodsCrossed(double age, double dt, double period) {
    if (period == 0) return 0;
    // Counts the multiples of the period after age - dt and up to age. With age 1.05, dt 0.6 and
    // period 0.25 that is 4 - 1 = 3, for 0.5, 0.75 and 1. A long step therefore loses no events.
    return static_cast<int32_t>(std::floor(age / period) - std::floor((age - dt) / period));
}

bool MomentInStep(double moment, double age, double dt) {
    // Open at the old age and closed at the new one, so a moment on the border of two adjoining
    // steps belongs to just one of them.
    return moment <= age && moment > age - dt;
}

// [SECTION] EffectParticle

EffectParticle::EffectParticle(const ParticleRecord& spawn_values, double lifetime_, int32_t layer_)
    : layer(layer_),
      spawn(spawn_values),
      lifetime(lifetime_),
      spawnAlpha(static_cast<float>(spawn_values.colour >> 24) / 255.0f),
      current(spawn_values) {}

// The copy takes the channels and the current values but not the registered flag: it holds no slot
// in a layer, and its destructor must not detach it from one.
EffectParticle::EffectParticle(const EffectParticle& o, double new_age)
    : layer(o.layer),
      spawn(o.spawn),
      lifetime(o.lifetime),
      spawnAlpha(o.spawnAlpha),
      flags(o.flags & ~kParticleRegistered),
      updateMask(o.updateMask),
      drawMask(o.drawMask),
      age(new_age),
      texture(o.texture),
      depthTest(o.depthTest),
      current(o.current),
      position(o.position),
      halfSize(o.halfSize),
      pivot(o.pivot),
      angle(o.angle),
      colour(o.colour),
      alpha(o.alpha),
      uv(o.uv) {}

EffectParticle::~EffectParticle() {
    // Deleted while still in its layer (not through RemoveParticle): the slot is given back.
    if (flags & kParticleRegistered) DetachParticle(this);
}

bool EffectParticle::Update(double) {
    // The age is only read here, so it must be advanced before the call. At the end of the life
    // `current` keeps its last values.
    if (lifetime <= age) return false;
    position.Run(current.position, spawn.position, age, lifetime);
    halfSize.Run(current.halfSize, spawn.halfSize, age, lifetime);
    pivot.Run(current.pivot, spawn.pivot, age, lifetime);
    angle.Run(&current.angle, &spawn.angle, age, lifetime);
    if (colour.function != ChannelFunction::kIdentity) {
        const uint32_t c = spawn.colour;
        const float start[4] = {
            static_cast<float>(c >> 16 & 0xFF) / 255.0f, static_cast<float>(c >> 8 & 0xFF) / 255.0f,
            static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
        // Begins as the spawn colour because channel functions that do not serve four values leave
        // the array untouched.
        float value[4] = {start[0], start[1], start[2], start[3]};
        colour.Run(value, start, age, lifetime);
        current.colour = ColourToArgb(value);
    }
    if (alpha.function != ChannelFunction::kIdentity) {
        float value = spawnAlpha;
        // Runs after the colour channel and replaces the alpha byte it wrote. The start is the
        // spawn alpha, so the two alphas do not multiply.
        alpha.Run(&value, &spawnAlpha, age, lifetime);
        current.colour = (current.colour & 0xFFFFFF) | ToByte(value) << 24;
    }
    uv.Run(current.uv, spawn.uv, age, lifetime);
    return true;
}

uint32_t EffectParticle::DrawnColour(uint32_t argb) const {
    return layer == 3 ? PremultiplyArgb(argb) : argb;
}

namespace {

// Projects a world point; false when it is behind the camera.
bool Project(const Vec3& p, const ParticleView& view, Vec4* out) {
    *out = platform::Vec3Transform(p, view.viewProjection);
    // Depth must not lie before the near plane, and w must be positive because callers divide by
    // it next.
    return out->z >= 0 && out->w > 0;
}

uint32_t Fog(const ParticleView& view, float depth) {
    return view.fog ? view.fog(depth) : 0;
}

// The quad round screen point (sx, sy): the half size times `scale` in pixels, placed by the
// pivot and turned by the angle; top-left, top-right, bottom-left, bottom-right.
void WriteScreenQuad(ParticleScreenVertex* out, const ParticleRecord& c, float sx, float sy,
                     float scale, float z, float rhw, uint32_t diffuse, uint32_t specular) {
    const float w = scale * c.halfSize[0], h = scale * c.halfSize[1];
    // A pivot of 0 centres the quad on the point and 1 puts the point on the right or bottom edge.
    // With w = 10 and a pivot of 0.5 the quad runs from -15 to 5.
    const float left = -(1 + c.pivot[0]) * w, right = (1 - c.pivot[0]) * w;
    const float top = -(1 + c.pivot[1]) * h, bottom = (1 - c.pivot[1]) * h;
    const float corners[4][4] = {{left, top, c.uv[0], c.uv[1]},
                                 {right, top, c.uv[2], c.uv[1]},
                                 {left, bottom, c.uv[0], c.uv[3]},
                                 {right, bottom, c.uv[2], c.uv[3]}};
    const float cs = std::cos(c.angle), sn = std::sin(c.angle);
    for (int i = 0; i < 4; ++i) {
        float dx = corners[i][0], dy = corners[i][1];
        if (c.angle != 0) {
            // The rotated x waits in tx because dy still needs the old dx. Screen y points down,
            // so a positive angle turns clockwise.
            const float tx = cs * dx - sn * dy;
            dy = sn * dx + cs * dy;
            dx = tx;
        }
        out[i] = {sx + dx, sy + dy, z, rhw, diffuse, specular, corners[i][2], corners[i][3]};
    }
}

}  // namespace

int32_t EffectParticle::FillVertices(void* destination, const ParticleView& view) {
    Vec4 p;
    // Only the centre is tested and projected, and the quad is then spread out in pixels, so it
    // faces the screen at one depth. A quad whose centre fails is dropped whole, even if an edge
    // would show.
    if (!Project({current.position[0], current.position[1], current.position[2]}, view, &p))
        return 0;
    const uint32_t diffuse = DrawnColour(current.colour);
    const uint32_t specular = Fog(view, p.w);
    const float r = 1 / p.w;
    WriteScreenQuad(static_cast<ParticleScreenVertex*>(destination), current,
                    (r * p.x + view.offsetX) * view.halfWidth,
                    (view.offsetY - r * p.y) * view.halfHeight, r * view.sizeScale, r * p.z, r,
                    diffuse, specular);
    return 4;
}

bool EffectParticle::DrawAlone(const ParticleView& view) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return false;
    // Raw bytes, because the vertex layout depends on the class. FillVertices, VertexFormat and
    // VertexStride must agree on it, and 32 bytes a vertex must be enough.
    alignas(ParticleScreenVertex) unsigned char vertices[kParticleMaxVertices * 32];
    const int32_t count = FillVertices(vertices, view);
    if (count == 0) return false;
    platform::GfxDevice* device = app->device.get();
    device->SetFVF(VertexFormat());
    device->SetTexture(0, texture ? texture->GetTexture() : nullptr);
    device->DrawPrimitiveUP(platform::kPrimTriangleStrip, 2, vertices,
                            static_cast<uint32_t>(VertexStride()));
    return true;
}

EffectParticle* CloneParticle(const EffectParticle& particle, double age) {
    // The result is a plain EffectParticle whatever class was passed in, so a cloned trail
    // particle leaves no trail of its own. The caller receives the new object.
    return new EffectParticle(particle, age);
}

// [SECTION] World quads and triangles

namespace {

Vec3 Along(const Vec3& v, const Vec3& axis) {
    // The part of v that lies along the axis. The axis must have unit length, or the result is
    // scaled by its square.
    return axis * platform::Dot(v, axis);
}

// The turn from unit vector a onto unit vector b.
Matrix Turn(const Vec3& a, const Vec3& b) {
    platform::Quaternion q;
    QuaternionBetween(&q, a, b);
    return platform::MatrixRotationQuaternion(q);
}

Vec3 UnitAxis(const Vec3& axis) {
    // An axis too short to normalise becomes straight up, which keeps NaN out of the rotations.
    return platform::Length(axis) > 1e-6f ? platform::Normalize(axis) : Vec3{0, 1, 0};
}

// The rotation of a world quad or triangle with an angle about its axis.
Matrix AxisRotation(const Vec3& axis, float angle, bool rotate_from_up) {
    const Vec3 up{0, 1, 0};
    if (angle == 0) return rotate_from_up ? Turn(up, axis) : platform::MatrixIdentity();
    // Vectors multiply from the left, so the spin about y happens first and the turn then carries
    // y onto the axis. The other way round, the spin would still be about the world's y.
    if (rotate_from_up) return platform::MatrixRotationY(angle) * Turn(up, axis);
    return platform::MatrixRotationAxis(axis, angle);
}

}  // namespace

WorldQuadParticle::WorldQuadParticle(const ParticleRecord& spawn_values, double lifetime_,
                                     int32_t layer_, const Vec3& axis_, bool rotate_from_up,
                                     bool face_camera)
    : EffectParticle(spawn_values, lifetime_, layer_),
      axis(axis_),
      rotateFromUp(rotate_from_up),
      faceCamera(face_camera) {}

int32_t WorldQuadParticle::FillVertices(void* destination, const ParticleView& view) {
    const Vec3 at{current.position[0], current.position[1], current.position[2]};
    const Vec3 unit = UnitAxis(axis);
    Matrix rotation;
    if (faceCamera) {
        // Lays the quad's length, its local z, along the axis. The second turn then swings its
        // normal towards the eye. Both directions are perpendicular to the axis, so the length
        // stays on it; current.angle plays no part in this mode.
        const Matrix stand = Turn({0, 0, 1}, unit);
        const Vec3 turned_up = platform::Vec3TransformNormal({0, 1, 0}, stand);
        // Towards the eye, without the part along the axis; fallbacks when that vanishes.
        Vec3 d = view.eye - at;
        d = d - Along(d, unit);
        // When the eye lies on the axis no direction is left, so up is tried without its axis
        // part, then z. No unit axis is parallel to both, so one of them works.
        for (const Vec3& fallback : {Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
            if (platform::Length(d) >= 1e-6f) break;
            d = fallback - Along(fallback, unit);
        }
        rotation = platform::Length(d) >= 1e-6f
                       ? stand * Turn(platform::Normalize(turned_up), platform::Normalize(d))
                       : stand;
    } else {
        rotation = AxisRotation(unit, current.angle, rotateFromUp);
    }
    const float w = current.halfSize[0], h = current.halfSize[1];
    const float px = current.pivot[0], py = current.pivot[1];
    // The quad lies flat in the xz plane with its normal up and +z as its top edge, so the pivot
    // acts as it does for screen quads.
    const Vec3 corners[4] = {{-(1 + px) * w, 0, (1 + py) * h},
                             {(1 - px) * w, 0, (1 + py) * h},
                             {-(1 + px) * w, 0, -(1 - py) * h},
                             {(1 - px) * w, 0, -(1 - py) * h}};
    const float uvs[4][2] = {{current.uv[0], current.uv[1]},
                             {current.uv[2], current.uv[1]},
                             {current.uv[0], current.uv[3]},
                             {current.uv[2], current.uv[3]}};
    const uint32_t diffuse = DrawnColour(current.colour);
    auto* out = static_cast<ParticleWorldVertex*>(destination);
    for (int i = 0; i < 4; ++i) {
        // The rotation applies to offsets and the position is added afterwards, which makes the
        // quad turn about its pivot point. The vertices stay in world space, so nothing is
        // rejected here.
        const Vec3 p = platform::Vec3TransformNormal(corners[i], rotation) + at;
        out[i] = {p.x, p.y, p.z, diffuse, 0, uvs[i][0], uvs[i][1]};
    }
    return 4;
}

TriangleParticle::TriangleParticle(const ParticleRecord& spawn_values, double lifetime_,
                                   int32_t layer_, const Vec3 corners_[3],
                                   const platform::Vec2 uvs[3], const uint32_t colours[3],
                                   const Vec3& axis_, bool rotate_from_up)
    : EffectParticle(spawn_values, lifetime_, layer_), rotateFromUp(rotate_from_up), axis(axis_) {
    for (int i = 0; i < 3; ++i) {
        corners[i] = corners_[i];
        cornerUvs[i] = uvs[i];
        cornerColours[i] = colours[i];
    }
}

int32_t TriangleParticle::FillVertices(void* destination, const ParticleView& view) {
    const Vec3 at{current.position[0], current.position[1], current.position[2]};
    const Matrix rotation = AxisRotation(UnitAxis(axis), current.angle, rotateFromUp);
    const uint32_t alpha_now = current.colour >> 24;
    auto* out = static_cast<ParticleScreenVertex*>(destination);
    for (int i = 0; i < 3; ++i) {
        Vec4 p;
        // One corner that cannot be projected drops the whole triangle, as it is not clipped at
        // the near plane.
        if (!Project(platform::Vec3TransformNormal(corners[i], rotation) + at, view, &p)) return 0;
        const float r = 1 / p.w;
        const uint32_t c = cornerColours[i];
        // Only the alpha of the current colour counts, as a factor on the corner's own: 128 * 128
        // / 255 gives 64. A colour channel's red, green and blue do not reach the triangle.
        const uint32_t argb = (c & 0xFFFFFF) | ((c >> 24) * alpha_now / 255) << 24;
        out[i] = {(r * p.x + view.offsetX) * view.halfWidth,
                  (view.offsetY - r * p.y) * view.halfHeight,
                  r * p.z,
                  r,
                  DrawnColour(argb),
                  Fog(view, p.w),
                  cornerUvs[i].x + current.uv[0],
                  cornerUvs[i].y + current.uv[1]};
    }
    // The last corner is repeated so the triangle fills four vertices like a quad; in a strip the
    // second triangle then has no area. DrawAlone draws a list of one triangle and ignores the
    // copy.
    out[3] = out[2];
    return 4;
}

bool TriangleParticle::DrawAlone(const ParticleView& view) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return false;
    ParticleScreenVertex vertices[kParticleMaxVertices];
    if (FillVertices(vertices, view) == 0) return false;
    platform::GfxDevice* device = app->device.get();
    device->SetFVF(VertexFormat());
    device->SetTexture(0, texture ? texture->GetTexture() : nullptr);
    device->DrawPrimitiveUP(platform::kPrimTriangleList, 1, vertices, sizeof(ParticleScreenVertex));
    return true;
}

// [SECTION] Screen, trail and sheet particles

int32_t ScreenParticle::FillVertices(void* destination, const ParticleView&) {
    // The position is already in pixels, with z as the depth. Scale and rhw are 1 and fog is 0, so
    // the view has no influence.
    WriteScreenQuad(static_cast<ParticleScreenVertex*>(destination), current, current.position[0],
                    current.position[1], 1, current.position[2], 1, DrawnColour(current.colour), 0);
    return 4;
}

TrailParticle::TrailParticle(const ParticleRecord& spawn_values, double lifetime_, int32_t layer_,
                             double trail_interval, double trail_lifetime)
    : EffectParticle(spawn_values, lifetime_, layer_),
      trailInterval(trail_interval),
      trailLifetime(trail_lifetime) {}

bool TrailParticle::Update(double dt) {
    if (!EffectParticle::Update(dt)) return false;
    // Compares which interval the step began and ended in, so even a step across several intervals
    // emits a single copy. An interval of 0 turns the trail off before the division.
    if (trailInterval != 0 &&
        std::floor((age - dt) / trailInterval) != std::floor(age / trailInterval))
        EmitTrailCopy();
    return true;
}

void TrailParticle::EmitTrailCopy() {
    EffectParticle* copy = CloneParticle(*this, 0);
    copy->lifetime = trailLifetime;
    copy->flags &= ~kParticleOwnedElsewhere;
    // The position stays where the parent is now, since `current` was copied. The other channels
    // start again from the spawn values at age 0 and run over the trail lifetime.
    copy->position.function = ChannelFunction::kIdentity;
    GetOrCreateEffectLayer(copy, false);
}

int32_t SpriteSheet::CellAt(double age) const {
    const int32_t cols = std::max(columns, 1), rows_ = std::max(rows, 1);
    const int32_t n = count < 0 ? cols * rows_ : count;
    const double x = age / duration;
    const double a = easing ? easing(x) : x;
    double index = 0;
    // The half taken off makes a = 1 land on the last cell instead of one past it: for 4 cells,
    // 0.5 gives floor(1.75) = 1 and 1 gives floor(3.5) = 3.
    if (a <= 1)
        index = std::floor(a * (n - 0.5));
    else if (mode == kLoop)
        index = std::floor(std::fmod(a, 1.0) * (n - 0.5));
    else if (mode == kHold)
        index = n - 1;
    // Not below the count, and (from an overshooting curve) not below 0 either.
    if (!(index >= 0 && index < n)) index = 0;
    return static_cast<int32_t>(index) + first;
}

SheetParticle::SheetParticle(const ParticleRecord& spawn_values, double lifetime_, int32_t layer_,
                             const SpriteSheet& sheet_)
    : EffectParticle(spawn_values, lifetime_, layer_), sheet(sheet_) {}

bool SheetParticle::Update(double dt) {
    // The cell is cut out of current.uv further down and an idle uv channel does not restore it.
    // Without this reset each update would cut a cell out of the previous cell.
    std::copy(std::begin(spawn.uv), std::end(spawn.uv), current.uv);
    if (!EffectParticle::Update(dt)) return false;
    const int32_t cols = std::max(sheet.columns, 1), rows = std::max(sheet.rows, 1);
    const int32_t cell = std::max(sheet.CellAt(age), 0);
    // Cells count along the rows: in a sheet of 4 columns and 2 rows, cell 5 has u0 = 0.25 and v0
    // = 0.5. In a full rect it covers u 0.25 to 0.5 and v 0.5 to 1.
    const float u0 = static_cast<float>(cell % cols) / static_cast<float>(cols);
    const float v0 = static_cast<float>(cell / cols) / static_cast<float>(rows);
    const float du = current.uv[2] - current.uv[0], dv = current.uv[3] - current.uv[1];
    const float left = current.uv[0], top = current.uv[1];
    current.uv[0] = left + du * u0;
    current.uv[2] = left + du * (u0 + 1.0f / static_cast<float>(cols));
    current.uv[1] = top + dv * v0;
    current.uv[3] = top + dv * (v0 + 1.0f / static_cast<float>(rows));
    return true;
}
