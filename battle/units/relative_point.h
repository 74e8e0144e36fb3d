// Points of the ground (x-z) plane as controller programs give them: in world form, as an
// offset from the unit or the player, or in polar form about either, with the angle taken
// from +z (pi/2 along +x) or from the line between the two units. Controllers convert
// between the frames with the unit's and the player's positions of the moment.
#pragma once

#include <cstdint>

// The frames of a RelativePoint.
enum RelativePointKind : int32_t {
    kPointWorld = 0,
    kPointFromUnit = 1,
    kPointFromPlayer = 2,
    kPointPolarUnit = 3,
    kPointPolarPlayer = 4,
    kPointPolarUnitTowardPlayer = 5,    // about the unit, angle from unit-to-player
    kPointPolarPlayerTowardUnit = 6,    // about the player, angle from player-to-unit
    kPointPolarUnitAwayFromPlayer = 7,  // about the unit, angle from player-to-unit
    kPointPolarPlayerAwayFromUnit = 8,  // about the player, angle from unit-to-player
};

// atan2(dx, dz) wrapped into [0, 2 pi); NaN when either is NaN or both are 0 (no direction).
float AngleXZ(float dx, float dz);
// (x, z) of a polar point: NaN for a NaN radius, (0, 0) for a zero radius or a NaN angle.
void PolarToXZ(float angle, float radius, float* x, float* z);
// (angle, radius) of (x, z): NaN for NaN input; the origin has angle NaN and radius 0.
void XZToPolar(float x, float z, float* angle, float* radius);

class RelativePoint {
  public:
    RelativePoint() = default;
    RelativePoint(float px, float pz, int32_t point_kind) : x(px), z(pz), kind(point_kind) {}
    RelativePoint(const RelativePoint&) = default;
    RelativePoint& operator=(const RelativePoint&) = default;
    virtual ~RelativePoint() = default;

    // Into frame `target` with the unit at `unit` and the player at `player` (x, y, z; y is
    // not read). Kinds outside 1-8 count as world form; a target outside 1-8 leaves the
    // point in world form (kind 0). Returns the point itself.
    RelativePoint& Convert(const float unit[3], const float player[3], int32_t target);

    float x = 0;
    float z = 0;
    int32_t kind = kPointWorld;
};

// Turns the x-z part of `v` into the unit vector at AngleXZ(x, z) - from + to (y unchanged).
void RotateXZ(float v[3], float from, float to);
