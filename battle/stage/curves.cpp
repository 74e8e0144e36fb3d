/*
 * Evaluates a quadratic Bezier curve as y for a given x, and maps values linearly between two
 * clamped ranges. Set stores the control points and drops old samples; the first Evaluate after it
 * fills an ordered map from x to y, and later calls search that map and interpolate between
 * neighbours. The two clamping functions stand alone and share no state with the curve.
 */
#include "battle/stage/curves.h"

#include <algorithm>
#include <cmath>

void BezierCurve::Set(double ax0, double ay0, double ax1, double ay1, double ax2, double ay2,
                      uint32_t n) {
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    x2 = ax2;
    y2 = ay2;
    segments = n;
    samples.clear();
    set = true;
}

void BezierCurve::Sample() {
    // A curve of no segments is its start point alone (no division by zero).
    const uint32_t n = segments;
    for (uint32_t i = 0; i <= n; ++i) {
        const double t = n ? static_cast<double>(i) / n : 0.0;
        const double s = 1.0 - t;
        const double x = s * s * x0 + 2 * s * t * x1 + t * t * x2;
        const double y = s * s * y0 + 2 * s * t * y1 + t * t * y2;
        // The map sorts by x, whatever order the curve visits the points in.
        samples[x] = y;  // an equal x replaces the earlier sample
        if (!n) break;
    }
}

double BezierCurve::Evaluate(double x) {
    return Evaluate(x, nullptr);
}

double BezierCurve::Evaluate(double x, int32_t* status) {
    int32_t where = kCurveInside;
    double y = 0;
    if (!set) {
        where = kCurveNotSet;
    } else {
        if (samples.empty()) Sample();
        if (samples.empty()) {
            where = kCurveNoSamples;
        } else {
            // Finds the first sample at or after x. Outside the sampled range the nearest end's y
            // is returned and the status tells which side.
            auto it = samples.lower_bound(x);
            if (it == samples.end()) {
                where = kCurveBeyond;
                y = samples.rbegin()->second;
            } else if (it == samples.begin()) {
                where = x < it->first ? kCurveBefore : kCurveInside;
                y = it->second;
            } else {
                const auto before = std::prev(it);
                const double xa = before->first, ya = before->second;
                const double xb = it->first, yb = it->second;
                // Map keys differ, so the divisor is not zero. Between (0, 0) and (2, 4), x = 0.5
                // gives 4 + (-4 * -1.5) / -2 = 1.
                y = yb + (ya - yb) * (x - xb) / (xa - xb);
            }
        }
    }
    if (status) *status = where;
    return y;
}

float LerpClamp(float x, float x0, float x1, float y0, float y1) {
    const float low = std::min(y0, y1), high = std::max(y0, y1);
    // An empty range acts as a step at x1.
    if (x1 == x0) return x >= x1 ? y1 : y0;
    const float y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    // Clamping would let NaN through.
    if (std::isnan(y)) return y0;
    return std::clamp(y, low, high);
}

int32_t LerpClampInt(double t, double t0, double t1, int32_t k0, int32_t k1) {
    const int32_t low = std::min(k0, k1), high = std::max(k0, k1);
    if (t1 == t0) return t >= t1 ? k1 : k0;
    // Subtracting as doubles avoids integer overflow; the later truncation goes towards zero, so
    // -1.5 becomes -1.
    const double v = (t - t0) * (static_cast<double>(k1) - k0) / (t1 - t0) + k0;
    if (std::isnan(v)) return k0;
    // Clamped before the conversion, so a value outside the int range is defined.
    return static_cast<int32_t>(
        std::trunc(std::clamp(v, static_cast<double>(low), static_cast<double>(high))));
}
