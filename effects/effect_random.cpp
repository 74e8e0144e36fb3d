/*
 * Turns draws from the shared generator into numbers, directions and points. The generator's
 * sequence is the state behind all of it, so the number and order of draws in a function are part
 * of its behaviour: adding, dropping or swapping one changes later results for the same seed.
 */
#include "effects/effect_random.h"

#include <cmath>

#include "foundation/time_random.h"

using platform::Vec3;

namespace {

float RandomTurn() {
    return kEffectTwoPi * static_cast<float>(RandomRealHalfOpen());
}

// The elevation is drawn before the azimuth here, unlike RandomDirection: the two orders
// give different sequences from one seed, and each caller keeps its own.
Vec3 RandomDirectionElevationFirst() {
    const float e = RandomTurn();
    const float a = RandomTurn();
    return DirectionFromAngles(a, e);
}

}  // namespace

float RandomUnit() {
    return static_cast<float>(RandomRealClosed());
}

float RandomScaled(float x) {
    return static_cast<float>(RandomRealClosed() * x);
}

float RandomLerp(float a, float b) {
    return static_cast<float>(a + RandomRealClosed() * (b - a));
}

double RandomLerp53(double a, double b) {
    return a + RandomRes53() * (b - a);
}

int32_t RandomIntSpan(int32_t a, int32_t b) {
    // Equal bounds return without a draw and keep the modulo from dividing by zero. For 5 and 2,
    // low is 2 and span 3, giving 2 to 4.
    if (a == b) return a;
    const int64_t low = a < b ? a : b;
    const int64_t span = a < b ? int64_t{b} - a : int64_t{a} - b;
    return static_cast<int32_t>(low + RandomInt31() % span);
}

uint32_t RandomUIntBelow(uint32_t n) {
    return n == 0 ? 0 : RandomUInt32() % n;
}

uint32_t RandomUIntSpan(uint32_t a, uint32_t b) {
    if (a == b) return a;
    return a < b ? a + RandomUInt32() % (b - a) : b + RandomUInt32() % (a - b);
}

Vec3 DirectionFromAngles(float azimuth, float elevation) {
    const float ce = std::cos(elevation);
    return {ce * std::cos(azimuth), std::sin(elevation), ce * std::sin(azimuth)};
}

Vec3 RandomDirection() {
    const float a = RandomTurn();
    const float e = RandomTurn();
    return DirectionFromAngles(a, e);
}

Vec3 RandomInBall(float r) {
    // The length is drawn before the two angles. It is uniform in distance, not in volume, so
    // points crowd towards the centre.
    const float length = RandomScaled(r);
    return RandomDirectionElevationFirst() * length;
}

Vec3 RandomInShell(float a, float b) {
    // Runs from b to a, the reverse of RandomLerp(a, b): for 2 and 5, a draw of 0 gives 5.
    const float length = static_cast<float>(b + RandomRealClosed() * (a - b));
    return RandomDirectionElevationFirst() * length;
}

Vec3 RandomDirectionXZ() {
    const float t = RandomTurn();
    return {std::cos(t), 0.0f, std::sin(t)};
}

Vec3 RandomInDisc(float r) {
    const float length = RandomScaled(r);
    const float t = RandomTurn();
    return Vec3{std::cos(t), 0.0f, std::sin(t)} * length;
}
