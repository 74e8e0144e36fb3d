// One-valued curves of a parameter (camera-quake envelopes, unit motions, timed fades) and
// the two clamped linear range mappings of the view director and the score tally.
#pragma once

#include <cstdint>
#include <map>

class Curve {
  public:
    virtual ~Curve() = default;
    virtual double Evaluate(double x) = 0;
};

// Where Evaluate's x fell.
enum : int32_t {
    kCurveNotSet = -2,
    kCurveNoSamples = -3,
    kCurveBefore = -1,  // before the first sample: its y
    kCurveInside = 0,
    kCurveBeyond = 1,  // beyond the last sample: its y
};

// A quadratic Bezier curve, sampled at N + 1 parameters on its first evaluation after Set and
// read by linear interpolation between the samples, keyed by x. It is a function of x only
// while x rises with the parameter (x0 <= x1 <= x2), which its users give.
class BezierCurve : public Curve {
  public:
    BezierCurve() = default;
    BezierCurve(const BezierCurve&) = default;
    BezierCurve& operator=(const BezierCurve&) = default;

    void Set(double x0, double y0, double x1, double y1, double x2, double y2, uint32_t segments);
    double Evaluate(double x) override;
    double Evaluate(double x, int32_t* status);

    bool set = false;
    double x0 = 0, x1 = 0, x2 = 0, y0 = 0, y1 = 0, y2 = 0;
    uint32_t segments = 0;
    std::map<double, double> samples;  // filled on first evaluation

  private:
    void Sample();
};

// y0 + (y1 - y0) (x - x0) / (x1 - x0), clamped between y0 and y1. Equal x0 and x1 (a range
// of no width) give y1 once x reaches it and y0 before, never a division by zero.
float LerpClamp(float x, float x0, float x1, float y0, float y1);
// (t - t0) (k1 - k0) / (t1 - t0) + k0 truncated toward zero, clamped between k0 and k1.
// Equal t0 and t1 give k1 once t reaches it and k0 before; NaN gives k0.
int32_t LerpClampInt(double t, double t0, double t1, int32_t k0, int32_t k1);
