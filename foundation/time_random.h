// The program's clock, its one MT19937 generator with the draws the game uses, and the
// formatting of byte counts for reports.
#pragma once

#include <cstdint>

// Seconds from the performance counter (monotonic).
long double GetTimeSeconds();
// Milliseconds, wrapping at 32 bits (the timeGetTime clock).
uint32_t GetTimeMilliseconds();

// MT19937 as in the authors' reference implementation (whole-state refill).
void SeedRandom(uint32_t seed);
// Seeds and keeps the seed: the ranged draws no longer seed from the system time, so a run
// that must repeat (tests, measured runs) draws the same values every time.
void SeedRandomFixed(uint32_t seed);
void RefillRandom();
uint32_t RandomUInt32();
int32_t RandomInt31();
double RandomUInt32Real();
double RandomRealClosed();
double RandomRealHalfOpen();
double RandomRes53Raw();
double RandomRes53();

// [0, n); 0 when n < 1. The first ranged draw seeds once from the system time.
int RandomInt(int n);
// [0, x); 0 when x <= 0.
double RandomReal(double x);
// min(a, b) + RandomReal(|a - b|): a value between the two, the larger one excluded (the
// smaller one itself for equal bounds).
float RandomBetween(float a, float b);
double RandomBetween(double a, double b);
// min(a, b) + RandomInt(|a - b|), the span taken without overflow (a span beyond the int
// range draws through RandomReal).
int32_t RandomIntBetween(int32_t a, int32_t b);
uint32_t RandomIntBetween(uint32_t a, uint32_t b);
// RandomInt31 modulo n (0 to |n|-1); 0 when n is 0. Does not seed from the system time.
int RandomBelow(int n);

// "512byte", "3KB", "1.50MB": a static buffer overwritten by every call.
const char* FormatByteSize(uint64_t count);
