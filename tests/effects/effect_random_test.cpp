/*
 * Checks the random helpers of the effects in two ways: word by word against a second generator in
 * step with the program's, and by bounds over thousands of draws. A helper is called first, then
 * the same number of reference words is turned into the expected value by the same arithmetic. The
 * two generators must therefore start from the same seed and use up words in the same order, or
 * the later checks of a test fail too. The helpers share the program's one generator, which is
 * seeded before each test.
 */
#include "effects/effect_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "foundation/time_random.h"

namespace {

using platform::Length;
using platform::Vec3;

// The program's generator seeded with the reference seed 5489, beside the standard
// library's MT19937, whose default seed is that one: both give the published reference
// sequence (first word 3499211612), so each effect draw can be computed from the raw words.
class EffectRandomTest : public ::testing::Test {
  public:
    void SetUp() override { SeedRandom(5489); }
    uint32_t Word() { return reference_(); }
    // The factor is 1 / (2^32 - 1), so the largest word gives 1 and both ends of the range can
    // occur.
    double Closed() { return Word() * 2.3283064370807974e-10; }
    // Dividing by 2^32 instead keeps the largest word just below 1, so a full turn isn't reached
    // before the cast to float.
    double HalfOpen() { return Word() / 4294967296.0; }
    float Turn() { return kEffectTwoPi * static_cast<float>(HalfOpen()); }
    std::mt19937 reference_;
};

TEST_F(EffectRandomTest, TheReferenceGeneratorIsTheOneDrawnFrom) {
    EXPECT_EQ(reference_(), 3499211612u);
    reference_.seed(5489);
    // The remainder by 4294967295 leaves the word unchanged, since it is smaller than that, so the
    // raw first word can be compared.
    EXPECT_EQ(RandomUIntBelow(0xFFFFFFFFu), 3499211612u);
}

TEST_F(EffectRandomTest, ScalarDrawsFollowTheReferenceWords) {
    struct Case {
        const char* name;
        std::function<double()> draw;
        std::function<double(EffectRandomTest&)> expected;
    };
    // Integer spans leave out the upper bound and accept their bounds in either order. For 2 and 8
    // the first word gives 3499211612 >> 1 = 1749605806, remainder 4 by 6, so the result is 6.
    const Case cases[] = {
        {"unit", [] { return RandomUnit(); },
         [](EffectRandomTest& t) { return static_cast<float>(t.Closed()); }},
        {"scaled", [] { return RandomScaled(-4.0f); },
         [](EffectRandomTest& t) { return static_cast<float>(t.Closed() * -4.0); }},
        {"lerp", [] { return RandomLerp(0.6f, 1.0f); },
         [](EffectRandomTest& t) { return static_cast<float>(0.6f + t.Closed() * (1.0f - 0.6f)); }},
        {"lerp53", [] { return RandomLerp53(-2.0, 6.0); },
         [](EffectRandomTest& t) {
             // Two words make one draw: the top 27 bits of the first and the top 26 of the second
             // form a 53-bit number. The factor is 1 / (2^53 - 1), so the upper bound can be
             // reached, and 8 is the span from -2 to 6.
             const uint32_t a = t.Word() >> 5, b = t.Word() >> 6;
             return -2.0 + (a * 67108864.0 + b) * 1.1102230246251568e-16 * 8.0;
         }},
        {"int span up", [] { return RandomIntSpan(2, 8); },
         [](EffectRandomTest& t) { return 2 + (t.Word() >> 1) % 6; }},
        {"int span down", [] { return RandomIntSpan(8, 2); },
         [](EffectRandomTest& t) { return 2 + (t.Word() >> 1) % 6; }},
        {"uint below", [] { return RandomUIntBelow(1000); },
         [](EffectRandomTest& t) { return t.Word() % 1000; }},
        {"uint span down", [] { return RandomUIntSpan(4000000000u, 10u); },
         [](EffectRandomTest& t) { return 10u + t.Word() % (4000000000u - 10u); }},
    };
    for (const Case& c : cases) {
        // Both generators restart for each row, so a row that takes too many words doesn't spoil
        // the next.
        SeedRandom(5489);
        reference_.seed(5489);
        // Three draws each: the second and third show the function takes one step of the
        // sequence per word it needs, no more.
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(c.draw(), c.expected(*this)) << c.name << i;
    }
}

TEST_F(EffectRandomTest, EqualBoundsAndEmptyRangesDrawNothing) {
    EXPECT_EQ(RandomIntSpan(5, 5), 5);
    EXPECT_EQ(RandomIntSpan(-7, -7), -7);
    EXPECT_EQ(RandomUIntSpan(9u, 9u), 9u);
    EXPECT_EQ(RandomUIntBelow(0), 0u);
    // Still the first word of the sequence, so none of the four calls above used one up.
    EXPECT_EQ(RandomUInt32(), 3499211612u);
}

TEST_F(EffectRandomTest, IntegerSpansCoverTheirRangeInEitherOrder) {
    int seen[10] = {};
    for (int i = 0; i < 2000; ++i) {
        const int32_t up = RandomIntSpan(2, 8), down = RandomIntSpan(8, 2);
        // Fatal, because the values index the counters right below.
        ASSERT_TRUE(up >= 2 && up <= 7 && down >= 2 && down <= 7) << up << " " << down;
        ++seen[up];
        ++seen[down];
    }
    for (int v = 2; v <= 7; ++v) EXPECT_GT(seen[v], 0) << v;
    // The widest span does not overflow: every value lies between the bounds.
    for (int i = 0; i < 200; ++i) {
        // The width of this span, 4294967295, doesn't fit in an int32_t. The larger bound is left
        // out here too, though it is given first.
        const int32_t v = RandomIntSpan(INT32_MAX, INT32_MIN);
        ASSERT_LT(v, INT32_MAX);
        const uint32_t u = RandomUIntSpan(0u, 0xFFFFFFFFu);
        ASSERT_LT(u, 0xFFFFFFFFu);
    }
}

TEST_F(EffectRandomTest, DirectionsAndPointsFollowTheReferenceWords) {
    const Vec3 d = RandomDirection();
    // The azimuth is drawn before the elevation here, the reverse of the ball, so the order of
    // these two declarations matters.
    const float a = Turn(), e = Turn();
    EXPECT_FLOAT_EQ(d.x, std::cos(e) * std::cos(a));
    EXPECT_FLOAT_EQ(d.y, std::sin(e));
    EXPECT_FLOAT_EQ(d.z, std::cos(e) * std::sin(a));

    // The ball draws its length, then the elevation, then the azimuth.
    const Vec3 p = RandomInBall(3.0f);
    const float length = static_cast<float>(Closed() * 3.0f);
    const float e2 = Turn(), a2 = Turn();
    EXPECT_FLOAT_EQ(p.x, length * std::cos(e2) * std::cos(a2));
    EXPECT_FLOAT_EQ(p.y, length * std::sin(e2));
    EXPECT_FLOAT_EQ(p.z, length * std::cos(e2) * std::sin(a2));

    const Vec3 q = RandomInDisc(2.0f);
    // The radius itself is uniform, not the area, so points lie denser towards the centre; a
    // square root here would change the look and break this check.
    const float r = static_cast<float>(Closed() * 2.0f);
    const float t = Turn();
    EXPECT_FLOAT_EQ(q.x, r * std::cos(t));
    EXPECT_FLOAT_EQ(q.z, r * std::sin(t));

    const Vec3 f = DirectionFromAngles(0.0f, kEffectTwoPi / 4);
    EXPECT_NEAR(f.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(f.y, 1.0f);
}

TEST_F(EffectRandomTest, DirectionAndPointDistributionsKeepTheirBounds) {
    // Both start outside the shell's range from 1 to 3, so the first draw replaces them.
    float shortest_shell = 10, longest_shell = 0;
    for (int i = 0; i < 5000; ++i) {
        ASSERT_NEAR(Length(RandomDirection()), 1.0f, 1e-5f);
        const Vec3 xz = RandomDirectionXZ();
        ASSERT_EQ(xz.y, 0.0f);
        ASSERT_NEAR(Length(xz), 1.0f, 1e-5f);
        const Vec3 disc = RandomInDisc(2.5f);
        ASSERT_EQ(disc.y, 0.0f);
        ASSERT_LE(Length(disc), 2.5f * (1 + 1e-6f));
        ASSERT_LE(Length(RandomInBall(4.0f)), 4.0f * (1 + 1e-6f));
        // The outer radius comes first, then the inner one.
        const float shell = Length(RandomInShell(3.0f, 1.0f));
        ASSERT_GE(shell, 1.0f * (1 - 1e-6f));
        ASSERT_LE(shell, 3.0f * (1 + 1e-6f));
        shortest_shell = std::min(shortest_shell, shell);
        longest_shell = std::max(longest_shell, shell);
        const float lerp = RandomLerp(1.8f, 2.2f);
        ASSERT_TRUE(lerp >= 1.8f && lerp <= 2.2f) << lerp;
    }
    // The shell is filled, not just its two surfaces.
    EXPECT_LT(shortest_shell, 1.1f);
    EXPECT_GT(longest_shell, 2.9f);
}

}  // namespace
