// The draws every effect makes: reals and integers in a range, directions and points in 3D,
// all from the program's one MT19937 generator (foundation/time_random.h), so a battle
// seeded alike looks alike.
#pragma once

#include <cstdint>

#include "platform/math/math.h"

// A full turn as the effects spell it (single precision).
inline constexpr float kEffectTwoPi = 6.2831855f;

// [0, 1], closed at both ends.
float RandomUnit();
// [0, x] (or [x, 0] for a negative x).
float RandomScaled(float x);
// Between a and b, both included, in either order.
float RandomLerp(float a, float b);
// The same with 53-bit resolution, b itself excluded.
double RandomLerp53(double a, double b);
// [min(a, b), max(a, b)): a itself when a == b. Spans beyond the int32 range are taken in
// 64 bits, so every pair gives an integer between the two.
int32_t RandomIntSpan(int32_t a, int32_t b);
// [0, n); 0 for n = 0.
uint32_t RandomUIntBelow(uint32_t n);
// As RandomIntSpan, with the full 32-bit output.
uint32_t RandomUIntSpan(uint32_t a, uint32_t b);

// (cos e cos a, sin e, cos e sin a).
platform::Vec3 DirectionFromAngles(float azimuth, float elevation);
// A unit vector from a random azimuth and a random elevation, each over a full turn: the
// directions gather at the poles; effects only rely on the unit length.
platform::Vec3 RandomDirection();
// A point at most r from the origin.
platform::Vec3 RandomInBall(float r);
// A point whose distance from the origin lies between a and b (either order).
platform::Vec3 RandomInShell(float a, float b);
// A unit vector in the x-z plane.
platform::Vec3 RandomDirectionXZ();
// A point of the x-z plane at most r from the origin.
platform::Vec3 RandomInDisc(float r);
