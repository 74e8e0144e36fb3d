/*
 * Moves ground-plane points between frames by way of world form: Convert first undoes the point's
 * own frame and then applies the target's, so no pair of frames needs code of its own. The polar
 * frames rest on three helpers that measure in radians from +z towards +x and use NaN for a
 * missing direction. Nothing is remembered between calls, so a conversion depends only on the
 * point and the positions passed in.
 */
#include "battle/units/relative_point.h"

#include <cmath>
#include <limits>

#include "foundation/numeric_utils.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool IsPolar(int32_t kind) {
    return kind >= kPointPolarUnit && kind <= kPointPolarPlayerAwayFromUnit;
}

// The centre of a frame: the unit for 1, 3, 5, 7, the player for 2, 4, 6, 8.
const float* Centre(int32_t kind, const float unit[3], const float player[3]) {
    return kind % 2 == 1 ? unit : player;
}

// The angle a polar frame measures from: 0 for 3 and 4, else the line between the units.
float Reference(int32_t kind, const float unit[3], const float player[3]) {
    switch (kind) {
        case kPointPolarUnitTowardPlayer:
        case kPointPolarPlayerAwayFromUnit:
            return AngleXZ(player[0] - unit[0], player[2] - unit[2]);
        case kPointPolarPlayerTowardUnit:
        case kPointPolarUnitAwayFromPlayer:
            return AngleXZ(unit[0] - player[0], unit[2] - player[2]);
        default:
            return 0;
    }
}

}  // namespace

float AngleXZ(float dx, float dz) {
    if (std::isnan(dx) || std::isnan(dz) || (dx == 0 && dz == 0)) return kNaN;
    // atan2 answers negative angles on the -x side; wrapping turns -pi/2 into 3 pi/2.
    return WrapRange(std::atan2(dx, dz), 0, kTwoPi);
}

void PolarToXZ(float angle, float radius, float* x, float* z) {
    if (std::isnan(radius)) {
        *x = *z = kNaN;
    } else if (radius == 0 || std::isnan(angle)) {
        *x = *z = 0;
    } else {
        const float wrapped = WrapRange(angle, 0, kTwoPi);
        *x = radius * std::sin(wrapped);
        *z = radius * std::cos(wrapped);
    }
}

void XZToPolar(float x, float z, float* angle, float* radius) {
    if (std::isnan(x) || std::isnan(z)) {
        *angle = *radius = kNaN;
    } else if (x == 0 && z == 0) {
        *angle = kNaN;
        *radius = 0;
    } else {
        *angle = WrapRange(std::atan2(x, z), 0, kTwoPi);
        *radius = static_cast<float>(Hypot(x, z));
    }
}

RelativePoint& RelativePoint::Convert(const float unit[3], const float player[3], int32_t target) {
    if (target == kind) return *this;
    // To world form.
    if (kind == kPointFromUnit || kind == kPointFromPlayer) {
        const float* c = Centre(kind, unit, player);
        x += c[0];
        z += c[2];
    } else if (IsPolar(kind)) {
        const float* c = Centre(kind, unit, player);
        float dx, dz;
        // With the unit at x 1, z 2 and the player at x 1, z 5, the kind 5 point (pi/2, 3) has
        // reference 0 and lands at world (4, 2). If both stand on one spot the reference is NaN
        // and a point with a valid radius falls onto the centre.
        PolarToXZ(Reference(kind, unit, player) + x, z, &dx, &dz);
        x = dx + c[0];
        z = dz + c[2];
    }
    kind = kPointWorld;
    // The kind is already world here, so an unknown target can leave at once with a consistent
    // point.
    if (target < kPointFromUnit || target > kPointPolarPlayerAwayFromUnit) return *this;
    // From world form.
    const float* c = Centre(target, unit, player);
    if (target == kPointFromUnit || target == kPointFromPlayer) {
        x -= c[0];
        z -= c[2];
    } else {
        float angle, radius;
        XZToPolar(x - c[0], z - c[2], &angle, &radius);
        // The difference is left unwrapped.
        x = angle - Reference(target, unit, player);
        z = radius;
    }
    kind = target;
    return *this;
}

void RotateXZ(float v[3], float from, float to) {
    float x, z;
    // The old length is dropped. A vector without a direction has angle NaN and comes out as (0,
    // 0), not as a unit vector.
    PolarToXZ(AngleXZ(v[0], v[2]) - from + to, 1.0f, &x, &z);
    v[0] = x;
    v[2] = z;
}
