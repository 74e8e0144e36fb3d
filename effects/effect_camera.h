// The effect engine's snapshot of the battle camera. Particles and bolts are drawn as
// pre-transformed screen vertices, so once per drawn frame the effects copy what the battle
// camera last set on the device (look-at vectors, view and projection, the viewport) and the
// device's fog, and project their points with that copy. Beside it the camera motion that
// the effect update advances.
#pragma once

#include <cstdint>
#include <vector>

#include "battle/stage/field.h"  // CapturedFog, FogFactor: the fog the field applies
#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

// The device's fog as the field left it: whether it is on, the mode and its parameters, the
// colour.
struct FogState {
    bool enabled = false;
    CapturedFog fog;
    uint32_t colour = 0;
    // Reads the device's fog states; without a device fog is off.
    void Capture(platform::GfxDevice* device);
};

// A world point as the effects put it on the screen.
struct EffectScreenPoint {
    float x = 0, y = 0;   // pixels of the render target
    float depth = 0;      // z / w
    float rhw = 0;        // 1 / w
    float w = 0;          // the fog depth
    bool behind = false;  // z < 0: behind the eye, not to be drawn
};

class EffectCamera {
  public:
    // Fog, viewport, the look-at vectors and transforms, the world transform; sets the
    // changed flag. True (a missing device or application leaves the parts it would read
    // from them as they were).
    bool Capture();
    // The look-at vectors and the transforms again (after the camera motion moved the view).
    void Derive();
    // Pixels that one world unit covers at depth 1, from the device's current projection
    // and the snapshot's half width.
    float SizeScale() const;
    // Clears the changed flag; true.
    bool TakeChanged();

    EffectScreenPoint Project(const platform::Vec3& point) const;
    // The specular colour of a vertex at fog depth `w`: black with the fog factor as its
    // alpha while fog is on, else 0.
    uint32_t FogSpecular(float w) const;

    bool changed = false;
    FogState fog;
    platform::Vec3 eye{}, lookAt{}, up{};
    float yaw = 0, pitch = 0, roll = 0;
    platform::Vec3 dir{};
    platform::Vec3 side{};
    float distance = 0;
    platform::Matrix projection, view, world, viewProjection;
    float sizeScale = 0;
    platform::Viewport viewport;
    float halfWidth = 0, halfHeight = 0;
    float offsetX = 0, offsetY = 0;
};

// The one snapshot, made on first use and kept for the program's life.
EffectCamera& GetEffectCamera();
// The registry's CaptureEffectCamera and TakeEffectCameraChanged (effect.h) reach it.
// The size scale of a projection for a half width: the projected x of (1, 1, 1 / p34) times
// the half width.
float ProjectionSizeScale(const platform::Matrix& projection, float half_width);

// A motion of the effect camera through keys. Each key is a particle-sized record of 13
// floats and a word; apply reads words 0..2 as the point looked at, 3 and 4 as yaw and
// pitch (radians, as the snapshot measures them) and 5 as the distance of the eye.
struct EffectCameraKey {
    float values[13] = {};
    uint32_t word = 0;
};

class EffectCameraMotion {
  public:
    using Easing = double (*)(double t);

    // Advances the time and interpolates the current key; nothing while the duration is 0.
    // At the end (t >= 1) the duration becomes 0 and the motion stops.
    void Step(double dt);
    // Sets the view from the current key and derives the snapshot again; nothing while
    // disabled or without keys.
    void Apply();
    // Back to the empty, stopped, disabled motion.
    void Reset();

    std::vector<EffectCameraKey> keys;
    std::vector<double> times;  // of the keys, as fractions of the duration
    double totalTime = 0;
    EffectCameraKey current;
    double duration = 0;
    double time = 0;
    Easing easing = nullptr;
    bool enabled = false;
};

// The one motion, made on first use.
EffectCameraMotion& GetEffectCameraMotion();
