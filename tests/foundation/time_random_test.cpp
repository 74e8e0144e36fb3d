/*
 * Checks the random generator against known Mersenne Twister output, then the ranged draws built
 * on it, the byte-size text and the two clocks. The generator is global state: tests that expect
 * exact values seed it first, and again before each comparison that must begin at the first word.
 * The range tests do not seed, so they assert bounds only.
 */
#include "foundation/time_random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RandomTest, ReferenceSequenceFromSeed5489) {
    SeedRandom(5489);
    EXPECT_EQ(RandomUInt32(), 3499211612u);
    SeedRandom(5489);
    uint32_t value = 0;
    for (int i = 0; i < 10000; ++i) value = RandomUInt32();
    EXPECT_EQ(value, 4123659995u);  // the 10000th output, as C++'s std::mt19937 publishes it
}

TEST(RandomTest, DerivedDrawsFollowTheRawWords) {
    SeedRandom(5489);
    // The top 31 bits of the word: 3499211612 >> 1 is 1749605806.
    EXPECT_EQ(RandomInt31(), static_cast<int32_t>(3499211612u >> 1));
    SeedRandom(5489);
    EXPECT_DOUBLE_EQ(RandomRealHalfOpen(), 3499211612.0 / 4294967296.0);
    SeedRandom(5489);
    // The factor is 1 / (2^32 - 1) rather than 1 / 2^32, so the largest word reaches 1.0.
    EXPECT_DOUBLE_EQ(RandomRealClosed(), 3499211612.0 * 2.3283064370807974e-10);
    SeedRandom(5489);
    // Drops the first word and keeps the second, which the 53-bit draw below uses up together with
    // the first.
    const uint32_t second = [] {
        RandomUInt32();
        return RandomUInt32();
    }();
    SeedRandom(5489);
    // 27 bits of the first word go above 26 bits of the second (67108864 is 2^26). The result is
    // the raw 53-bit integer, not yet scaled to below 1.
    EXPECT_DOUBLE_EQ(RandomRes53Raw(), (3499211612u >> 5) * 67108864.0 + (second >> 6));
    SeedRandom(5489);
    // 1749605806 % 1000 is 806.
    EXPECT_EQ(RandomBelow(1000), static_cast<int>((3499211612u >> 1) % 1000));
}

TEST(RandomTest, DegenerateRangesReturnZeroWithoutDrawing) {
    SeedRandom(5489);
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(RandomInt(-3), 0);
    EXPECT_EQ(RandomReal(0.0), 0.0);
    EXPECT_EQ(RandomReal(-1.0), 0.0);
    EXPECT_EQ(RandomBelow(0), 0);
    // Getting the first word of the sequence here proves that none of the calls above used one up.
    EXPECT_EQ(RandomUInt32(), 3499211612u);  // nothing was drawn before
}

TEST(RandomTest, RangedDrawsStayInTheirRanges) {
    for (int i = 0; i < 20000; ++i) {
        EXPECT_EQ(RandomInt(1), 0);
        int v = RandomInt(7);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
        double r = RandomReal(1.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        // A negative bound acts by its size here, because the remainder of a non-negative number
        // stays non-negative: 0 to 4. RandomInt, in contrast, returns 0 for a negative bound.
        int b = RandomBelow(-5);
        ASSERT_GE(b, 0);
        ASSERT_LE(b, 4);
        double h = RandomRes53();
        ASSERT_GE(h, 0.0);
        ASSERT_LT(h, 1.0);
    }
    EXPECT_GE(RandomInt(0x7FFFFFFF), 0);
}

TEST(RandomTest, BetweenTwoBoundsInEitherOrder) {
    for (int i = 0; i < 5000; ++i) {
        const float f = RandomBetween(1.3f, 0.7f);
        ASSERT_GE(f, 0.7f);
        // The float form may return its upper bound, while the double and integer forms stay below
        // theirs.
        ASSERT_LE(f, 1.3f);
        const double d = RandomBetween(-19.0, 19.0);
        ASSERT_GE(d, -19.0);
        ASSERT_LT(d, 19.0);
        const int32_t n = RandomIntBetween(5, -3);
        ASSERT_GE(n, -3);
        ASSERT_LT(n, 5);
        const int32_t wide = RandomIntBetween(INT32_MIN, INT32_MAX);  // a span beyond int
        (void)wide;
        const uint32_t u = RandomIntBetween(4000000000u, 10u);
        ASSERT_GE(u, 10u);
        ASSERT_LT(u, 4000000000u);
    }
    // Equal bounds leave a half-open range empty, so the bound itself is returned.
    EXPECT_EQ(RandomBetween(2.5f, 2.5f), 2.5f);
    EXPECT_EQ(RandomIntBetween(7, 7), 7);
    EXPECT_EQ(RandomIntBetween(9u, 9u), 9u);
}

// A kept seed is not replaced by the system time at the first ranged draw: two runs from one
// seed draw the same values (the e2e runs compare pictures of random effects).
TEST(RandomTest, AKeptSeedRepeatsItsRangedDraws) {
    auto draws = [] {
        SeedRandomFixed(77);
        std::vector<double> out;
        for (int i = 0; i < 8; ++i) out.push_back(RandomInt(1000) + RandomReal(1.0));
        return out;
    };
    const std::vector<double> first = draws();
    EXPECT_EQ(draws(), first);
}

TEST(FormatByteSizeTest, UnitsAndFractions) {
    struct Case {
        uint64_t count;
        const char* text;
    };
    // Units step by 1024. Bytes and KB are whole numbers, so 1536 is cut to 1KB, while MB and
    // above carry two decimals. TB is the last unit and simply grows, as 1536.00TB shows.
    const Case cases[] = {
        {0, "0byte"},
        {1000, "1000byte"},
        {1023, "1023byte"},
        {1024, "1KB"},
        {1536, "1KB"},
        {1572864, "1.50MB"},
        {1073741824, "1.00GB"},
        {1099511627776ull * 3 / 2, "1.50TB"},
        {1099511627776ull * 1536, "1536.00TB"},
    };
    for (const Case& c : cases) EXPECT_STREQ(FormatByteSize(c.count), c.text) << c.count;
}

TEST(ClockTest, SecondsAndMillisecondsAdvanceTogether) {
    long double t0 = GetTimeSeconds();
    uint32_t m0 = GetTimeMilliseconds();
    long double t1;
    // Spins for 20 ms on one clock and measures the same wait on the other. The lower limit of 15
    // leaves room for a coarser millisecond count, the upper one for a busy machine. The unsigned
    // difference stays right even if the counter wraps in between.
    do {
        t1 = GetTimeSeconds();
    } while (t1 - t0 < 0.02L);
    uint32_t m1 = GetTimeMilliseconds();
    EXPECT_GE(m1 - m0, 15u);
    EXPECT_LE(m1 - m0, 1000u);
}

}  // namespace
