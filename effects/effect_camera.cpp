/*
 * Keeps a snapshot of the scene's camera for the effects and can move that camera along keys.
 * Capture reads the fog and viewport, then Derive works out directions and matrices from the
 * current look-at; Project uses the result to map points to the screen. The motion works the other
 * way: Step picks the current key, Apply turns it into a look-at and calls Derive, so Step has to
 * come first.
 */
#include "effects/effect_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"  // D3D_Device

using platform::GfxDevice;
using platform::Matrix;
using platform::Vec3;

void FogState::Capture(GfxDevice* device) {
    if (!device) {
        *this = FogState{};
        return;
    }
    // Starts at 0, so fog counts as off if the device does not fill it in.
    uint32_t on = 0;
    device->GetRenderState(platform::kRsFogEnable, &on);
    enabled = on != 0;
    fog = CaptureFog(device);
    device->GetRenderState(platform::kRsFogColor, &colour);
}

// Gives the pixels that one unit covers at view depth 1. With m00 = 1.5, p34 = 1 and the other
// terms 0, x is 1.5 and w is 1, so a half width of 400 gives 600.
float ProjectionSizeScale(const Matrix& p, float half_width) {
    const auto& m = p.m;
    // The projected x of (1, 1, z) with z = 1 / p34, where w is 1 + the rest. A projection
    // without perspective (p34 = 0) has no such point: z = 1 is taken, so the scale stays
    // finite.
    const float z = m[2][3] != 0 ? 1 / m[2][3] : 1.0f;
    const float x = m[0][0] + m[1][0] + z * m[2][0] + m[3][0];
    const float w = m[0][3] + m[1][3] + z * m[2][3] + m[3][3];
    return w != 0 ? x / w * half_width : 0.0f;
}

bool EffectCamera::Capture() {
    GfxDevice* device = D3D_Device();
    fog.Capture(device);
    // If the viewport cannot be read, the sizes and offsets of the previous capture stay in use.
    if (device && !platform::GfxFailed(device->GetViewport(&viewport))) {
        halfWidth = viewport.width * 0.5f;
        halfHeight = viewport.height * 0.5f;
        // Offsets are in half widths: a viewport at x = 100 and 800 wide gives 1.25, and Project
        // then puts the centre at 1.25 * 400 = 500.
        offsetX = halfWidth != 0 ? viewport.x / halfWidth + 1 : 1.0f;
        offsetY = halfHeight != 0 ? viewport.y / halfHeight + 1 : 1.0f;
    }
    Derive();
    if (const D3DApplication* app = D3DApp()) app->GetTransform(platform::kTransformWorld, &world);
    changed = true;
    return true;
}

void EffectCamera::Derive() {
    D3D_GetLookAt(&eye, &lookAt, &up);
    dir = lookAt - eye;
    distance = platform::Length(dir);
    yaw = std::atan2(dir.x, dir.z);
    roll = 0;
    // An eye on its look-at point has no direction: the view stays level.
    if (distance > 0) {
        // Looking down gives a positive pitch: a direction of (0, -1, 1) yields 45 degrees. The
        // clamp keeps a rounding error from pushing the ratio past 1, where asin has no result.
        pitch = std::asin(std::clamp(-dir.y / distance, -1.0f, 1.0f));
        dir = dir * (1 / distance);
    } else {
        pitch = 0;
    }
    side = platform::Cross(up, dir);
    if (const D3DApplication* app = D3DApp()) {
        app->GetTransform(platform::kTransformProjection, &projection);
        app->GetTransform(platform::kTransformView, &view);
    }
    // Needs the projection read just above and the half width of the last Capture.
    sizeScale = ProjectionSizeScale(projection, halfWidth);
    viewProjection = view * projection;
}

// Reads the projection in force now, not the snapshot's, but keeps the captured half width.
float EffectCamera::SizeScale() const {
    Matrix current = projection;
    if (const D3DApplication* app = D3DApp())
        app->GetTransform(platform::kTransformProjection, &current);
    return ProjectionSizeScale(current, halfWidth);
}

bool EffectCamera::TakeChanged() {
    changed = false;
    return true;
}

EffectScreenPoint EffectCamera::Project(const Vec3& point) const {
    const platform::Vec4 c = platform::Vec3Transform(point, viewProjection);
    EffectScreenPoint s;
    // In Direct3D clip space z is negative in front of the near plane, so points between the eye
    // and that plane count as behind too.
    s.behind = c.z < 0;
    s.w = c.w;
    // A w of 0 has no reciprocal; using 0 puts the point at the viewport's centre instead of at
    // infinity.
    const float r = c.w != 0 ? 1 / c.w : 0.0f;
    s.x = (c.x * r + offsetX) * halfWidth;
    s.y = (offsetY - c.y * r) * halfHeight;
    s.depth = c.z * r;
    s.rhw = r;
    return s;
}

uint32_t EffectCamera::FogSpecular(float w) const {
    return fog.enabled ? FogFactor(fog.fog, 0, w) : 0u;
}

EffectCamera& GetEffectCamera() {
    static EffectCamera camera;
    return camera;
}

// [SECTION] Camera motion

namespace {

EffectCameraKey Blend(const EffectCameraKey& a, const EffectCameraKey& b, double f) {
    EffectCameraKey k = a;
    for (int i = 0; i < 13; ++i)
        k.values[i] = static_cast<float>(a.values[i] + (b.values[i] - a.values[i]) * f);
    return k;
}

}  // namespace

void EffectCameraMotion::Step(double dt) {
    if (duration == 0) return;
    time += dt;
    // From here on t is a share of the duration, and the key times are compared with it directly,
    // so they must rise from 0 to 1.
    double t = time / duration;
    if (easing) t = easing(t);
    if (keys.empty()) {
        // nothing to interpolate
    } else if (t >= 1 || totalTime == 0) {
        current = keys.back();
    } else if (t <= 0 || keys.size() == 1) {
        current = keys.front();
    } else if (keys.size() == 2) {
        current = Blend(keys[0], keys[1], t);
    } else {
        // The last key stands in if no interval contains t.
        current = keys.back();
        for (size_t i = 0; i + 1 < keys.size() && i + 1 < times.size(); ++i) {
            if (times[i] <= t && t < times[i + 1]) {
                // With times 0, 0.4 and 1 and t = 0.7, the second interval matches and the blend
                // is 0.3 / 0.6 = 0.5.
                current = Blend(keys[i], keys[i + 1], (t - times[i]) / (times[i + 1] - times[i]));
                break;
            }
        }
    }
    // Stops the clock but leaves the motion enabled, so Apply goes on holding the final key until
    // Reset.
    if (t >= 1) duration = 0;
}

void EffectCameraMotion::Apply() {
    if (!enabled || keys.empty()) return;
    const float* v = current.values;
    const Vec3 target{v[0], v[1], v[2]};
    const float yaw = v[3], pitch = v[4], distance = v[5];
    // The inverse of the snapshot's yaw = atan2(dir x, dir z), pitch = asin(-dir y).
    const Vec3 dir{std::cos(pitch) * std::sin(yaw), -std::sin(pitch),
                   std::cos(pitch) * std::cos(yaw)};
    // The eye sits behind the target along the view direction: yaw 0, pitch 0 and distance 5 put
    // it 5 units towards negative z.
    D3D_SetLookAt(target - dir * distance, target, Vec3{0, 1, 0});
    GetEffectCamera().Derive();
}

void EffectCameraMotion::Reset() {
    keys.clear();
    times.clear();
    totalTime = 0;
    duration = 0;
    time = 0;
    enabled = false;
}

EffectCameraMotion& GetEffectCameraMotion() {
    static EffectCameraMotion motion;
    return motion;
}
