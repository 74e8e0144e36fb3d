/*
 * Runs the number helpers over tables of worked inputs: rounding, wrapping into a range, reading
 * and writing number text, and the text form of a GUID. Related functions take the same row, so a
 * scanner, its yes-or-no check and its parser have to agree on what counts as a number. Edge
 * inputs such as NaN, infinities, null text and values past the integer limits have defined
 * results here, and callers can rely on them.
 */
#include "foundation/numeric_utils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/input/input.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTwoPi = 6.28318530717958647692f;

// Equal, or both NaN.
::testing::AssertionResult Same(double expected, double actual) {
    // NaN compares unequal even to itself, so it needs its own test. Negative zero equals zero
    // under ==, which lets the tables write plain 0 where -0.5 truncates.
    if ((std::isnan(expected) && std::isnan(actual)) || expected == actual) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

TEST(RoundingTest, TableOfCases) {
    struct Case {
        // The three rounding rules differ only on exact halves: half_up goes towards positive
        // infinity, half_away away from zero and half_even to the even neighbour. So -2.5 gives
        // -2, -3 and -2, while -1.5 gives -1, -2 and -2.
        float x, floor, trunc, half_up, half_away, half_even;
    };
    const Case cases[] = {
        {2.5f, 2, 2, 3, 3, 2},
        {-2.5f, -3, -2, -2, -3, -2},
        {3.5f, 3, 3, 4, 4, 4},
        {-3.5f, -4, -3, -3, -4, -4},
        {0.5f, 0, 0, 1, 1, 0},
        {-0.5f, -1, 0, 0, -1, 0},
        {1.5f, 1, 1, 2, 2, 2},
        {-1.5f, -2, -1, -1, -2, -2},
        {1.2f, 1, 1, 1, 1, 1},
        {-1.2f, -2, -1, -1, -1, -1},
        {1.7f, 1, 1, 2, 2, 2},
        {-1.7f, -2, -1, -2, -2, -2},
        {0.0f, 0, 0, 0, 0, 0},
        {2.0f, 2, 2, 2, 2, 2},
        // Floor keeps its rule for negative whole numbers: -2 gives -3.
        {-2.0f, -3, -2, -2, -2, -2},
        {-1.0f, -2, -1, -1, -1, -1},
        // The largest float below one half; a float sum x + 0.5 would round up to 1.
        {0.49999997f, 0, 0, 0, 0, 0},
        {-0.49999997f, -1, 0, 0, 0, 0},
        {8388607.5f, 8388607, 8388607, 8388608, 8388608, 8388608},
        {-8388606.5f, -8388607, -8388606, -8388606, -8388607, -8388606},
        {16777216.0f, 16777216, 16777216, 16777216, 16777216, 16777216},
        // Beyond the 64-bit range: already whole, passed through.
        {1e20f, 1e20f, 1e20f, 1e20f, 1e20f, 1e20f},
        {-1e20f, -1e20f, -1e20f, -1e20f, -1e20f, -1e20f},
        {kInf, kInf, kInf, kInf, kInf, kInf},
        {-kInf, -kInf, -kInf, -kInf, -kInf, -kInf},
        {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_TRUE(Same(c.floor, Floor(c.x)));
        EXPECT_TRUE(Same(c.trunc, Trunc(c.x)));
        EXPECT_TRUE(Same(c.half_up, RoundHalfUp(c.x)));
        EXPECT_TRUE(Same(c.half_away, RoundHalfAway(c.x)));
        EXPECT_TRUE(Same(c.half_even, RoundHalfEven(c.x)));
        // The variants ending in Of have to match the plain ones on the same input, ties and
        // non-finite values included.
        EXPECT_TRUE(Same(c.half_up, RoundHalfUpOf(c.x)));
        EXPECT_TRUE(Same(c.half_away, RoundHalfAwayOf(c.x)));
        EXPECT_TRUE(Same(c.half_even, RoundHalfEvenOf(c.x)));
    }
}

TEST(RoundingTest, SignMinAndFriends) {
    // Both zeros give 0, however small a nonzero value is it keeps its sign, and NaN counts as
    // positive.
    const std::pair<float, float> signs[] = {{-3.0f, -1}, {-0.0f, 0},  {0.0f, 0}, {1e-30f, 1},
                                             {kInf, 1},   {-kInf, -1}, {kNaN, 1}};
    for (auto [x, sign] : signs) EXPECT_EQ(Sign(x), sign) << x;

    const float a = 1.0f, b = 2.0f, c = 1.0f, nan = kNaN;
    // Addresses are compared because MinFloat hands back one of its arguments by reference; a and
    // c are both 1, so only the address tells which came back. With a NaN on either side the first
    // argument wins, so the result depends on the order of the arguments.
    EXPECT_EQ(&MinFloat(a, b), &a);
    EXPECT_EQ(&MinFloat(b, a), &a);
    EXPECT_EQ(&MinFloat(a, c), &a);  // ties give the first
    EXPECT_EQ(&MinFloat(a, nan), &a);
    EXPECT_EQ(&MinFloat(nan, a), &nan);

    EXPECT_TRUE(IsNaN(nan));
    EXPECT_FALSE(IsNaN(kInf));

    const float three = 3, four = 4, big_a = 2e38f, big_b = 3e38f;
    EXPECT_EQ(Hypot(three, four), 5.0);
    const double wide_a = big_a, wide_b = big_b;
    // The square of 2e38 is 4e76, far past the float range, and even the result, about 3.6e38, is
    // too large for a float. Both the sum and the returned value therefore have to be double.
    EXPECT_DOUBLE_EQ(Hypot(big_a, big_b), std::sqrt(wide_a * wide_a + wide_b * wide_b));

    // Negative exponents give 0, as a truncated fraction would. From 31 up the result stays at
    // INT32_MIN, the pattern with only the top bit set; 64 does not wrap round to 1.
    const std::pair<int, int32_t> powers[] = {{-1, 0},         {-40, 0},       {0, 1},
                                              {1, 2},          {10, 1024},     {30, 1 << 30},
                                              {31, INT32_MIN}, {64, INT32_MIN}};
    for (auto [n, power] : powers) EXPECT_EQ(PowerOfTwo(n), power) << n;

    // Values outside the 32-bit range stick to the nearer limit and NaN becomes 0, where a plain
    // cast would be undefined behaviour. The fraction goes first, so 2147483647.9 still fits.
    const std::pair<double, int32_t> truncations[] = {
        {-2.7, -2},        {2.7, 2},          {2147483647.9, INT32_MAX}, {3e9, INT32_MAX},
        {-3e9, INT32_MIN}, {kInf, INT32_MAX}, {-kInf, INT32_MIN},        {nan, 0}};
    for (auto [x, truncated] : truncations) EXPECT_EQ(TruncToInt32(x), truncated) << x;
}

// What stepping span by span at extended precision gives, the form callers were written
// against; it loops forever for the inputs WrapRange defines on its own.
float SteppedWrap(float x, float a, float b) {
    // Bounds may come in either order; the range includes lo and leaves out hi. A span of zero, or
    // a NaN or infinite operand, must not be passed in, since the loops below might then never
    // end.
    const float lo = std::min(a, b), hi = std::max(a, b), span = hi - lo;
    long double v = x;
    while (v >= hi) v -= span;
    while (v < lo) v += span;
    // A value just below hi can round up onto hi when narrowed to float, so the caller has to
    // handle that result.
    return static_cast<float>(v);
}

TEST(WrapRangeTest, TableOfCases) {
    struct Case {
        float x, a, b, expected;
    };
    // Whole spans are added or removed until the value lies in the range: 10 into -1..1 loses five
    // spans of 2 and gives 0. In the last row the span is 6e38, too big for a float, and 3.2e38
    // less that span gives about -2.8e38. An infinite range can only return a value already inside
    // it; anything else gives NaN.
    const Case cases[] = {
        {7.0f, 0, kTwoPi, static_cast<float>(7.0 - static_cast<double>(kTwoPi))},
        {-0.5f, 0, kTwoPi, static_cast<float>(static_cast<double>(kTwoPi) - 0.5)},
        {7.0f, kTwoPi, 0, static_cast<float>(7.0 - static_cast<double>(kTwoPi))},  // either order
        {1.0f, 0, kTwoPi, 1.0f},
        {0.0f, 0, kTwoPi, 0.0f},
        {kTwoPi, 0, kTwoPi, 0.0f},  // the upper bound is outside
        {10.0f, -1, 1, 0.0f},
        {-10.0f, 1, -1, 0.0f},
        {5.0f, 2, 3, 2.0f},
        // Terminates where stepping would not:
        {kNaN, 0, 1, kNaN},
        {0.5f, kNaN, 1, kNaN},
        {0.5f, 0, kNaN, kNaN},
        {5.0f, 2, 2, 2.0f},  // empty range: its one bound
        {2.0f, 2, 2, 2.0f},
        {kInf, 0, 1, kNaN},
        {-kInf, 0, 1, kNaN},
        {5.0f, 0, kInf, 5.0f},  // inside a range with an infinite bound
        {-5.0f, 0, kInf, kNaN},
        {5.0f, -kInf, 0, kNaN},
        {1e30f, 0, 1, 0.0f},  // far away: 1e30 is a multiple of 1
        {1e30f, 0, 3, static_cast<float>(std::fmod(static_cast<double>(1e30f), 3.0))},
        // The float span overflows; the double one does not.
        {3.2e38f, -3e38f, 3e38f,
         static_cast<float>(static_cast<double>(3.2e38f) - (static_cast<double>(3e38f) * 2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " into " << c.a << ", " << c.b);
        EXPECT_TRUE(Same(c.expected, WrapRange(c.x, c.a, c.b)));
    }
}

TEST(WrapRangeTest, MatchesSteppingForValuesAFewSpansAway) {
    const std::pair<float, float> ranges[] = {
        {0, kTwoPi}, {-kTwoPi / 2, kTwoPi / 2}, {-1, 359}, {0.1f, 0.7f}};
    for (auto [lo, hi] : ranges) {
        for (int i = -4000; i <= 4000; ++i) {
            // Samples run from 40 spans below to 40 above in steps of a hundredth of a span,
            // shifted by 0.3, so both signs and both edges of the range are crossed many times.
            const float x = static_cast<float>(i) * 0.01f * (hi - lo) + 0.3f;
            float expected = SteppedWrap(x, lo, hi);
            if (expected >= hi) expected = lo;  // rounded onto the upper bound: lo again
            const float got = WrapRange(x, lo, hi);
            ASSERT_EQ(got, expected) << x << " into " << lo << ", " << hi;
            ASSERT_GE(got, lo);
            ASSERT_LT(got, hi);
        }
    }
}

TEST(NumberTextTest, ClassifiesCharacters) {
    struct Case {
        const char* text;
        int expected;
    };
    // Code 0 means the end of the text and 1 covers the digits 1 to 9 and everything without a
    // code of its own. Zero, b and x are set apart because they form the radix prefixes, and d
    // counts as an exponent letter beside e. A line feed is not a blank here, which is why "12\n"
    // later fails as a strict integer. A double-byte pair gives -9, but a lone 0x80 gives 1.
    const Case cases[] = {
        {"", 0},  {"\xB0\xA1", -9}, {" ", 2}, {"\t", 2}, {"+", 3},  {"-", 4}, {".", 5},    {"d", 6},
        {"D", 6}, {"e", 6},         {"E", 6}, {"0", 7},  {"b", 8},  {"B", 8}, {"x", 9},    {"X", 9},
        {"1", 1}, {"9", 1},         {"a", 1}, {"f", 1},  {"\n", 1}, {"#", 1}, {"\x80", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyNumberChar(c.text), c.expected) << c.text;
    EXPECT_EQ(ClassifyNumberChar(nullptr), -10);

    // With an end pointer the character there is never read: the buffer has no terminator.
    auto bytes = std::make_unique<char[]>(2);
    bytes[0] = '5';
    bytes[1] = '-';
    EXPECT_EQ(ClassifyNumberChar(bytes.get(), bytes.get() + 2), 1);
    EXPECT_EQ(ClassifyNumberChar(bytes.get() + 1, bytes.get() + 2), 4);
    EXPECT_EQ(ClassifyNumberChar(bytes.get() + 2, bytes.get() + 2), 0);
    // A start beyond the end pointer counts as the end of the text and is not read.
    EXPECT_EQ(ClassifyNumberChar(bytes.get() + 1, bytes.get()), 0);
}

TEST(NumberTextTest, IntegerTexts) {
    struct Case {
        const char* text;
        bool strict;
        bool ok;
        int64_t value;
        bool negative;
        int radix;
        int first_digit;  // offset of the returned pointer
    };
    // Strict demands that the number is followed by a blank or the end of the text, so "12 abc"
    // passes and "12abc" does not; otherwise the leading number is enough. For " -0x1F" the blank,
    // the sign and the prefix take four characters, then 1 * 16 + 15 = 31 is negated. Binary
    // digits fill the 64 bits directly, so 64 ones read as -1 although negative stays false.
    const Case cases[] = {
        {" -0x1F", false, true, -31, true, 16, 4},
        {"0b101", false, true, 5, false, 2, 2},
        {"0B1", true, true, 1, false, 2, 2},
        {"0X1f", true, true, 31, false, 16, 2},
        {"0xFFFFffff", true, true, 0xFFFFFFFF, false, 16, 2},
        {"+7", true, true, 7, false, 10, 1},
        {"\t42", true, true, 42, false, 10, 1},
        {"0", true, true, 0, false, 10, 0},
        {"007", true, true, 7, false, 10, 0},
        {"12abc", false, true, 12, false, 10, 0},
        {"12abc", true, false, 0, false, 0, 0},
        {"12 abc", true, true, 12, false, 10, 0},
        {"12.5", false, true, 12, false, 10, 0},
        {"12.5", true, false, 0, false, 0, 0},
        {"12-", true, false, 0, false, 0, 0},
        {"12\n", true, false, 0, false, 0, 0},
        {"12\xB0\xA1", false, true, 12, false, 10, 0},
        {"12\xB0\xA1", true, false, 0, false, 0, 0},
        {"0x1Fg", false, true, 31, false, 16, 2},
        {"0x1Fg", true, false, 0, false, 0, 0},
        {"0x", false, false, 0, false, 0, 0},  // bare prefix
        {"0b", false, false, 0, false, 0, 0},
        {"0x ", false, false, 0, false, 0, 0},
        {"0xG", false, false, 0, false, 0, 0},
        {"0b2", false, false, 0, false, 0, 0},
        {"--5", false, false, 0, false, 0, 0},
        {"+-5", false, false, 0, false, 0, 0},
        {"-", false, false, 0, false, 0, 0},
        {"+", false, false, 0, false, 0, 0},
        {"", false, false, 0, false, 0, 0},
        {"   ", false, false, 0, false, 0, 0},
        {"\xB0\xA1"
         "12",
         false, false, 0, false, 0, 0},
        {"abc", false, false, 0, false, 0, 0},
        {"9223372036854775807", true, true, INT64_MAX, false, 10, 0},
        {"-9223372036854775808", true, true, INT64_MIN, true, 10, 1},
        {"0b1111111111111111111111111111111111111111111111111111111111111111", true, true, -1,
         false, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" strict " << c.strict);
        // The outputs start with values that a positive number must replace; -1 is no valid radix,
        // so one left unwritten on success shows up.
        bool negative = true;
        int radix = -1;
        const char* first = ScanInteger(c.text, c.strict, &negative, &radix);
        EXPECT_EQ(first != nullptr, c.ok);
        EXPECT_EQ(IsIntegerText(c.text, c.strict), c.ok);
        if (c.ok) {
            EXPECT_EQ(first, c.text + c.first_digit);
            EXPECT_EQ(negative, c.negative);
            EXPECT_EQ(radix, c.radix);
        }
        bool error = c.ok;  // the opposite of what the call is to leave
        // A failed parse returns 0, which is also the value of the text "0", so only the error
        // flag tells them apart. That pointer is optional, as the call without it shows.
        EXPECT_EQ(ParseInteger(c.text, c.strict, &error), c.value);
        EXPECT_EQ(error, !c.ok);
        EXPECT_EQ(ParseInteger(c.text, c.strict), c.value);
    }
    bool error = false;
    EXPECT_EQ(ScanInteger(nullptr, false), nullptr);
    EXPECT_EQ(ParseInteger(nullptr, false, &error), 0);
    EXPECT_TRUE(error);
}

TEST(NumberTextTest, FloatTexts) {
    struct Case {
        const char* text;
        bool strict;
        bool ok;
        double value;
        // Stays false for "-1.#INF" and "-1.#IND": for a special text the sign is carried by the
        // special code, not by this flag.
        bool negative = false;
        // Zero for an ordinary number, otherwise the number from 1 to 4 that SpecialNumberText and
        // SpecialNumberValue take.
        int special = 0;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An incomplete exponent is left unread unless strict, so "1e+" gives 1. A plus sign rules out
    // the special texts, so "+1.#INF" reads as 1 and stops at the #. Digits and exponent have to
    // be combined before the range is judged: 1e-30 times 1e330 is a valid 1e300. Overflow gives
    // infinity and underflow gives 0, and neither is an error.
    const Case cases[] = {
        {"1.#INF", true, true, inf, false, 3},
        {"-1.#INF", true, true, -inf, false, 4},
        {"1.#QNAN", true, true, nan, false, 1},
        {"-1.#IND", true, true, nan, false, 2},
        {"  1.#INF", true, true, inf, false, 3},
        {"1.#INFx", false, true, inf, false, 3},
        {"1.#INFx", true, false, 0},
        {"1.#IN", false, true, 1},  // too short for a special text: the number 1.
        {"+1.#INF", false, true, 1},
        {".5", true, true, 0.5},
        {"2.75", true, true, 2.75},
        {"-2.5", true, true, -2.5, true},
        {"+3.", true, true, 3},
        {"1e", false, true, 1},
        {"1e", true, false, 0},
        {"1e+", false, true, 1},
        {"1e+", true, false, 0},
        {"1e5", true, true, 1e5},
        {"1d5", true, true, 1e5},
        {"1D-2", true, true, 0.01},
        {"1E+3", true, true, 1000},
        {"1.5 abc", true, true, 1.5},
        {"1.5abc", true, false, 0},
        {"1.5abc", false, true, 1.5},
        {"1.5\xB0\xA1", false, true, 1.5},
        {"1.5\xB0\xA1", true, false, 0},
        {"0x1F", false, true, 0},  // no hexadecimal floats
        {"0x1p3", false, true, 0},
        {"0x1F", true, false, 0},
        {"-.e5", false, false, 0},
        {".", false, false, 0},
        {"e5", false, false, 0},
        {"nan", false, false, 0},
        {"inf", false, false, 0},
        {"", false, false, 0},
        {"  ", false, false, 0},
        {"\xB0\xA1", false, false, 0},
        {"0.1", true, true, 0.1},
        {"123456789012345678901234567890", true, true, 1.2345678901234568e29},
        {"1.7976931348623157e308", true, true, 1.7976931348623157e308},
        {"4.9e-324", true, true, 4.9e-324},
        {"1e-320", true, true, 1e-320},
        {"1e400", true, true, inf},
        {"-1e400", true, true, -inf, true},
        {"1e-400", true, true, 0},
        {"0.000000000000000000000000000001e330", true, true, 1e300},
        {"1e99999999999999999999", true, true, inf},
        {"0e99999999999999999999", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" strict " << c.strict);
        bool negative = true;
        int special = -1;
        const char* first = ScanFloat(c.text, c.strict, &negative, &special);
        EXPECT_EQ(first != nullptr, c.ok);
        EXPECT_EQ(IsFloatText(c.text, c.strict), c.ok);
        if (c.ok) {
            EXPECT_EQ(negative, c.negative);
            EXPECT_EQ(special, c.special);
        }
        bool error = c.ok;
        const double value = ParseFloat(c.text, c.strict, &error);
        EXPECT_TRUE(Same(c.value, value));
        EXPECT_EQ(error, !c.ok);
        // Same accepts two NaNs whatever their signs, so the sign bit is checked apart: "-1.#IND"
        // has it set and "1.#QNAN" has it clear.
        if (std::isnan(c.value)) {
            EXPECT_EQ(std::signbit(value), c.text[0] == '-');
        }
    }
    EXPECT_EQ(ScanFloat(nullptr, false), nullptr);
    const char* half = " .5";
    // The result points at the first digit, here the 5 at offset 2, even when a decimal point
    // stands before it. Reading on from that pointer alone would give 5 and not 0.5.
    EXPECT_EQ(ScanFloat(half, false), half + 2);
}

TEST(NumberTextTest, SpecialTextsAndValues) {
    const char* texts[] = {"1.#QNAN", "-1.#IND", "1.#INF", "-1.#INF"};
    // Float bit patterns in the order of the special codes. Bits are compared because NaN equals
    // nothing, and because the two NaNs differ only in the top bit.
    const uint32_t bits[] = {0x7FC00000u, 0xFFC00000u, 0x7F800000u, 0xFF800000u};
    for (int i = 1; i <= kSpecialNumberCount; ++i) {
        EXPECT_STREQ(SpecialNumberText(i).text, texts[i - 1]);
        EXPECT_EQ(SpecialNumberText(i).length, static_cast<int32_t>(std::strlen(texts[i - 1])));
        EXPECT_EQ(std::bit_cast<uint32_t>(SpecialNumberValue(i)), bits[i - 1]);
    }
    // Codes just outside 1 to 4 give an empty span, so a caller can pass the 0 of an ordinary
    // number.
    EXPECT_EQ(SpecialNumberText(0).length, 0);
    EXPECT_EQ(SpecialNumberText(5).length, 0);
    EXPECT_EQ(TextSpan(nullptr).length, 0);
}

// Each text sits at the very end of its own allocation, so a read past the terminator is
// an overrun that the sanitizer build reports.
TEST(NumberTextTest, ScannersStopAtTheTerminator) {
    // Each text breaks off at a point where a scanner might look one character further: after a
    // prefix, a sign, an exponent letter, part of a special text or a lone lead byte.
    const char* texts[] = {"0",      "0x",    "0b",     "-",       "+",      "1e",   "1e+",
                           "1E-",    ".",     "1.",     "1.#IN",   "1.#QNA", "-1.#", "\xB0",
                           "12\xB0", "0\xB0", "1e\xB0", "1.5\xB0", " ",      "\t",   ""};
    for (const char* text : texts) {
        const size_t size = std::strlen(text) + 1;
        auto copy = std::make_unique<char[]>(size);
        std::memcpy(copy.get(), text, size);
        // Results are ignored here; only the reads matter, in both modes.
        for (bool strict : {false, true}) {
            ScanInteger(copy.get(), strict);
            ParseInteger(copy.get(), strict);
            ScanFloat(copy.get(), strict);
            ParseFloat(copy.get(), strict);
        }
    }
}

TEST(FloatTextTest, WritesAsTheGameDoes) {
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits are kept, trailing zeros are dropped and an exponent has at least
    // three digits. The exponent form starts at 1e6 and below 0.0001, judged after rounding:
    // 999999.5 becomes 1e+006 while 999999.4 stays 999999. The literal 1e-45f is stored as the
    // smallest float above zero, hence 1.4013e-045.
    const Case cases[] = {
        {100000000.0f, "1e+008"},
        {0.5f, "0.5"},
        {0.0f, "0"},
        {1.0f, "1"},
        {-2.5f, "-2.5"},
        {100000.0f, "100000"},
        {123456.0f, "123456"},
        {1234567.0f, "1.23457e+006"},
        // An exact tie at the seventh digit rounds up.
        {1234565.0f, "1.23457e+006"},
        {999999.5f, "1e+006"},
        {999999.4f, "999999"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-005"},
        {1.0f / 3, "0.333333"},
        {2.0f / 3, "0.666667"},
        {0.1f, "0.1"},
        {123.456f, "123.456"},
        {3.4028235e38f, "3.40282e+038"},
        {1.17549435e-38f, "1.17549e-038"},
        {1e-45f, "1.4013e-045"},
        {1e300, "1e+300"},
        {-1e-300, "-1e-300"},
        {1e21, "1e+021"},
        {kInf, "1.#INF"},
        {-kInf, "-1.#INF"},
        {std::bit_cast<float>(0x7FC00000u), "1.#QNAN"},
        {std::bit_cast<float>(0xFFC00000u), "-1.#IND"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.text) << c.text;

    struct PrecisionCase {
        double value;
        int precision;
        const char* text;
    };
    // A precision of 0 acts as 1. With one digit 9.5 rounds to 10, which needs two digits before
    // the point and so moves to the exponent form. Asking for 20 digits of 0.1 gives 17, enough to
    // identify a double.
    const PrecisionCase precision_cases[] = {
        {3.14159, 3, "3.14"}, {3.14159, 0, "3"},  {0.125, 2, "0.13"},
        {2.5, 1, "3"},        {9.5, 1, "1e+001"}, {0.1, 20, "0.10000000000000001"},
    };
    for (const PrecisionCase& c : precision_cases) {
        EXPECT_EQ(FormatGeneral(c.value, c.precision), c.text) << c.text;
    }
}

TEST(GuidTextTest, RegistryForm) {
    // The first three groups are stored little-endian.
    const platform::InputGuid guid{{0x61, 0x2B, 0x1D, 0x6F, 0xA0, 0xD5, 0xCF, 0x11, 0xBF, 0xC7,
                                    0x44, 0x45, 0x53, 0x54, 0x00, 0x0a}};
    // The bytes 61 2B 1D 6F print reversed as 6F1D2B61 and the last eight print in stored order.
    // Hex letters are upper case and each byte keeps two digits, so 0x0a gives 0A.
    EXPECT_EQ(GuidToString(guid), "{6F1D2B61-D5A0-11CF-BFC7-44455354000A}");
    EXPECT_EQ(GuidToString(platform::InputGuid{}), "{00000000-0000-0000-0000-000000000000}");
    platform::InputGuid ones;
    std::memset(ones.bytes, 0xFF, sizeof ones.bytes);
    EXPECT_EQ(GuidToString(ones), "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
}

}  // namespace
