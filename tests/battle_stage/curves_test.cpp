/*
 * Checks a sampled quadratic curve and two clamped interpolations against values worked out by
 * hand. A curve is set from three points and a segment count, fills its samples when evaluated,
 * and interpolates linearly between them. The status tells whether x was before, inside or beyond
 * the curve.
 */
#include "battle/stage/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CurvesTest, BezierValuesByHand) {
    BezierCurve c;
    // The x values 0, 0.5 and 1 are evenly spaced, so x equals t and y is 2t(1 - t). At x = 0.25
    // the exact curve gives 0.375, but the samples' midpoint gives 0.37.
    c.Set(0, 0, 0.5, 1, 1, 0, 10);
    struct Case {
        double x, y;
        int32_t status;
    } cases[] = {
        {0.5, 0.5, kCurveInside},  // the peak at t = 0.5: 2 x 0.25 x 1
        {-1, 0, kCurveBefore},      {2, 0, kCurveBeyond},
        {0.0, 0.0, kCurveInside},    // exactly the first sample
        {0.25, 0.37, kCurveInside},  // between the samples (0.2, 0.32) and (0.3, 0.42)
        {1.0, 0.0, kCurveInside},
    };
    for (const Case& k : cases) {
        // 99 is none of the expected values, so a status left unwritten is noticed.
        int32_t status = 99;
        EXPECT_NEAR(c.Evaluate(k.x, &status), k.y, 1e-12) << k.x;
        EXPECT_EQ(status, k.status) << k.x;
    }
    EXPECT_EQ(c.samples.size(), 11u);
}

TEST(CurvesTest, AnUnsetCurveAndCopies) {
    BezierCurve unset;
    int32_t status = 0;
    EXPECT_EQ(unset.Evaluate(0.3, &status), 0);
    EXPECT_EQ(status, kCurveNotSet);

    BezierCurve c;
    c.Set(0, 1, 1, 1, 2, 1, 4);
    // Evaluating first fills the samples, so the copy below has something to take over.
    c.Evaluate(1);
    BezierCurve copy = c;
    EXPECT_EQ(copy.samples, c.samples);
    c.Set(0, 0, 1, 0, 2, 0, 4);
    EXPECT_TRUE(c.samples.empty()) << "Set drops the samples";
    EXPECT_DOUBLE_EQ(copy.Evaluate(1.5), 1.0);

    BezierCurve point;  // no segments: its start point
    point.Set(3, 7, 4, 8, 5, 9, 0);
    EXPECT_DOUBLE_EQ(point.Evaluate(10, &status), 7.0);
    EXPECT_EQ(status, kCurveBeyond);
}

TEST(CurvesTest, LerpClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, x0, x1, y0, y1, y;
    } cases[] = {
        {3, 0.5f, 10, 0, 2, 0.5263158f},
        {20, 0.5f, 10, 0, 2, 2},
        {-5, 0.5f, 10, 0, 2, 0},
        {3, 0, 10, 5, 1, 3.8f},  // falling range
        {5, 5, 5, 1, 2, 2},      // a range of no width: the end once reached
        {4, 5, 5, 1, 2, 1},
        {nan, 0, 10, 1, 2, 1},
    };
    // For example 3 in [0.5, 10] is 2.5 / 9.5 of the way, which gives 0.526 in [0, 2]. NaN yields
    // the start value.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(LerpClamp(c.x, c.x0, c.x1, c.y0, c.y1), c.y) << c.x;
}

TEST(CurvesTest, LerpClampInt) {
    struct Case {
        double t, t0, t1;
        int32_t k0, k1, k;
    } cases[] = {
        {0.75, 0, 1, 0, 10, 7},  // truncated
        {2, 0, 1, 0, 10, 10},          {-1, 0, 1, 0, 10, 0},
        {0.5, 0, 1, 10, 0, 5},         {1, 1, 1, 3, 9, 9},
        {std::nan(""), 0, 1, 3, 9, 3}, {1e300, 0, 1, 0, INT32_MAX, INT32_MAX},
    };
    // t is limited before the conversion, because casting an out-of-range double to an integer is
    // undefined; so 1e300 gives exactly INT32_MAX.
    for (const Case& c : cases) EXPECT_EQ(LerpClampInt(c.t, c.t0, c.t1, c.k0, c.k1), c.k) << c.t;
}

}  // namespace
