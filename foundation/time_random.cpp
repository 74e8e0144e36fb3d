/*
 * Reads the clocks, runs one MT19937 generator and formats byte counts. The draws all take their
 * bits from RandomUInt32, which hands out the next word of the shared state and calls RefillRandom
 * when the words run out. RandomInt and RandomReal, and the draws built on them, first seed from
 * the system time once, which replaces an earlier SeedRandom; after SeedRandomFixed they do not.
 */
#include "foundation/time_random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/system/system.h"

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

uint32_t g_state[kN];
uint32_t* g_next = g_state;
// One more than the words still unread; at 1 the next draw refills.
int g_left = 1;
bool g_seeded = false;
bool g_seed_once = true;  // the ranged draws seed from the system time once

void SeedFromSystemTimeOnce() {
    if (!g_seed_once) return;
    g_seed_once = false;
    uint64_t ft = platform::SystemTimeAsFileTime();
    SeedRandom(static_cast<uint32_t>(ft) ^ static_cast<uint32_t>(ft >> 32));
}

uint32_t MixBits(uint32_t u, uint32_t v) {
    return (u & kUpperMask) | (v & kLowerMask);
}
uint32_t Twist(uint32_t u, uint32_t v) {
    return (MixBits(u, v) >> 1) ^ ((v & 1u) ? kMatrixA : 0u);
}

char g_size_text[36];

}  // namespace

long double GetTimeSeconds() {
    int64_t frequency = platform::PerformanceFrequency();
    if (frequency != 0) return static_cast<long double>(platform::PerformanceCounter()) / frequency;
    return platform::TickCountMs() * 0.001f;
}

uint32_t GetTimeMilliseconds() {
    return platform::TickCountMs();
}

void SeedRandom(uint32_t seed) {
    g_state[0] = seed;
    for (int j = 1; j < kN; ++j)
        g_state[j] =
            1812433253u * (g_state[j - 1] ^ (g_state[j - 1] >> 30)) + static_cast<uint32_t>(j);
    // Marks the words as used up, so the next draw twists the new seed and leftover old words are
    // dropped.
    g_left = 1;
    g_seeded = true;
}

void SeedRandomFixed(uint32_t seed) {
    SeedRandom(seed);
    g_seed_once = false;
}

void RefillRandom() {
    if (!g_seeded) SeedRandom(platform::TickCountMs());
    uint32_t* p = g_state;
    g_left = kN;
    g_next = g_state;
    // The pre-decrement makes this 227 steps and the next loop 396; the last word follows apart,
    // since its neighbour wraps to word 0. p[kM - kN] looks back 227 places, at words already
    // renewed, so the order cannot change.
    for (int j = kN - kM + 1; --j; ++p) *p = p[kM] ^ Twist(p[0], p[1]);
    for (int j = kM; --j; ++p) *p = p[kM - kN] ^ Twist(p[0], p[1]);
    *p = p[kM - kN] ^ Twist(p[0], g_state[0]);
}

uint32_t RandomUInt32() {
    if (--g_left == 0) RefillRandom();
    uint32_t y = *g_next++;
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= (y >> 18);
    return y;
}

int32_t RandomInt31() {
    return static_cast<int32_t>(RandomUInt32() >> 1);
}
double RandomUInt32Real() {
    return static_cast<double>(RandomUInt32());
}
double RandomRealClosed() {
    return RandomUInt32Real() * 2.3283064370807974e-10;
}
double RandomRealHalfOpen() {
    // Dividing by 2^32 keeps 1 out, while the factor in RandomRealClosed, 1 / (2^32 - 1), reaches
    // it.
    return RandomUInt32Real() * (1.0 / 4294967296.0);
}

double RandomRes53Raw() {
    uint32_t a = RandomUInt32() >> 5;
    uint32_t b = RandomUInt32() >> 6;
    // 27 high bits times 2^26 plus 26 low bits give a whole number below 2^53.
    return a * 67108864.0 + b;
}

double RandomRes53() {
    return RandomRes53Raw() * 1.1102230246251568e-16;
}

int RandomInt(int n) {
    if (n < 1) return 0;
    SeedFromSystemTimeOnce();
    uint32_t u = RandomUInt32();
    // The factor is 1 / (2^32 - 1), so the largest word gives about n itself: for n = 6 a result
    // of 6 is cut to 5 below.
    long double r = static_cast<long double>(u) * n * 2.3283064370807974e-10L;
    long long v = static_cast<long long>(r);
    if (v < 0) v = 0;
    if (v > n - 1) v = n - 1;
    return static_cast<int>(v);
}

double RandomReal(double x) {
    // Written this way so that NaN also returns 0.
    if (!(x > 0)) return 0;
    SeedFromSystemTimeOnce();
    const double d = std::nextafter(4294967295.0, INFINITY);
    double r = x * (RandomUInt32() / d);
    // Rounding could lift the product to x; the largest double below x keeps the end open.
    const double top = std::nextafter(x, 0.0);
    if (r < 0) r = 0;
    if (r > top) r = top;
    return r;
}

int RandomBelow(int n) {
    if (n == 0) return 0;
    return RandomInt31() % n;
}

const char* FormatByteSize(uint64_t count) {
    static const char* const kUnits[] = {"byte", "KB", "MB", "GB", "TB"};
    int unit = 0;
    uint64_t fraction = 0;
    while (count >= 1024 && unit + 1 < 5) {
        ++unit;
        // The remainder of the last division becomes hundredths, cut off: 1,572,864 goes to 1536,
        // then to 1 with 512 * 100 / 1024 = 50, so 1.50MB.
        fraction = (count % 1024) * 100 / 1024;
        count /= 1024;
    }
    if (unit <= 1)
        std::snprintf(g_size_text, sizeof g_size_text, "%d%s", static_cast<int>(count),
                      kUnits[unit]);
    else
        std::snprintf(g_size_text, sizeof g_size_text, "%d.%02d%s", static_cast<int>(count),
                      static_cast<int>(fraction), kUnits[unit]);
    return g_size_text;
}

namespace {

// A whole number in [0, span) for spans up to 2^32 - 1.
uint32_t RandomSpan(uint64_t span) {
    if (span <= static_cast<uint64_t>(INT32_MAX))
        return static_cast<uint32_t>(RandomInt(static_cast<int>(span)));
    const double r = RandomReal(static_cast<double>(span));
    const uint64_t v = static_cast<uint64_t>(r);
    return static_cast<uint32_t>(v < span ? v : span - 1);
}

}  // namespace

float RandomBetween(float a, float b) {
    return std::min(a, b) + static_cast<float>(RandomReal(std::fabs(static_cast<double>(a) - b)));
}

double RandomBetween(double a, double b) {
    return std::min(a, b) + RandomReal(std::fabs(a - b));
}

int32_t RandomIntBetween(int32_t a, int32_t b) {
    // Held in 64 bits, as the span from -2^31 to 2^31 - 1 is 4,294,967,295 and would overflow an
    // int32_t.
    const int64_t low = std::min(a, b);
    const uint64_t span = static_cast<uint64_t>(std::max<int64_t>(a, b) - low);
    return static_cast<int32_t>(low + RandomSpan(span));
}

uint32_t RandomIntBetween(uint32_t a, uint32_t b) {
    const uint32_t low = std::min(a, b);
    return low + RandomSpan(std::max(a, b) - low);
}
