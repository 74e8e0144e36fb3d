/*
 * Paints unit pictures from simple shapes, each on a new Canvas that is returned, so no call
 * depends on another. Shapes go down back to front, and swapping two draws changes which covers
 * which. The sheet uses one figure routine for all sixteen frames and varies only the body's turn
 * and place, the legs and the pole.
 */
#include "tools/sampleart/unit_figures.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// A point of the figure (feet at the origin, up is -y) turned by `angle` about the feet and
// placed at the frame's foot point.
struct Pose {
    float fx, fy, angle;
    Point At(float x, float y) const {
        const float c = std::cos(angle), s = std::sin(angle);
        return {fx + x * c - y * s, fy + x * s + y * c};
    }
};

// The lantern bearer: blue robe, dark hair, a pole with a red lantern. `leg` -1..1 moves the
// feet apart, `pole` is the pole's angle from upright (radians, forward positive).
void Bearer(Canvas& c, const Pose& p, float leg, float pole) {
    const Colour ink = Rgb(0x1E2236), robe = Rgb(0x3A6EA5), trim = Rgb(0xF2C45A);
    const Colour skin = Rgb(0xF2D3B1), wood = Rgb(0x6A4424);
    // The legs start above the hem (y -20 against -16), so the robe drawn next hides their tops.
    // The feet stand at x -1 and 1 for leg -1, and at -9 and 9 for leg 1.
    c.Line(p.At(-3, -20), p.At(-5 - 4 * leg, -1), 4, ink);
    c.Line(p.At(3, -20), p.At(5 + 4 * leg, -1), 4, ink);
    c.Polygon({p.At(-11, -16), p.At(11, -16), p.At(7, -40), p.At(-7, -40)}, robe);
    c.Line(p.At(-11, -16), p.At(11, -16), 2, trim);
    const Point hand = p.At(8, -30);
    // The hand has already turned with the body, so p.angle is added to turn the pole too; at a
    // sum of zero it points straight up.
    const Point tip = {hand.x + 22 * std::sin(p.angle + pole),
                       hand.y - 22 * std::cos(p.angle + pole)};
    c.Line(hand, tip, 2.2f, wood);
    // The 4 is added after the turn, so the lantern hangs straight below the tip however the body
    // leans.
    c.Glow(tip.x, tip.y + 4, 10, Rgb(0xFFB060, 0.45f));
    c.Ellipse(tip.x, tip.y + 4, 4, 5, Rgb(0xE8483A), 1.0f);
    c.Circle(hand.x, hand.y, 2.5f, skin);
    const Point head = p.At(0, -48);
    c.Circle(head.x, head.y, 8, skin);
    const Point hair = p.At(0, -52);
    c.Ellipse(hair.x, hair.y, 8.5f, 5, ink);
    const Point eye = p.At(3, -48);
    c.Circle(eye.x, eye.y, 1.2f, ink);
}

}  // namespace

Canvas UnitSheet() {
    Canvas c(256, 256);
    const float f = kUnitFrame;
    auto foot = [&](int col, int row) { return Point{col * f + f / 2, row * f + f - 3}; };
    const float legs[4] = {-1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        const Point at = foot(i, 0);
        Bearer(c, {at.x, at.y, 0}, legs[i], 0.15f);
    }
    const float leans[4] = {-0.30f, -0.15f, 0.15f, 0.30f};
    for (int i = 0; i < 4; ++i) {
        const Point at = foot(i, 1);
        Bearer(c, {at.x, at.y, leans[i]}, 0.5f, 0.15f);
    }
    const float swing[4] = {-1.0f, -0.3f, 0.6f, 1.2f};
    for (int i = 0; i < 4; ++i) {
        const Point at = foot(i, 2);
        Bearer(c, {at.x, at.y, 0}, 0.6f, swing[i]);
    }
    // The body turns left about its feet, up to about 82 degrees. The shift right keeps it in its
    // frame: in the last one the head is 47.5 left of the feet, at x 10 with the shift of 25.5 and
    // at -15.5 without it.
    for (int i = 0; i < 4; ++i) {
        const Point at = foot(i, 3);
        Bearer(c,
               {at.x + 8.5f * static_cast<float>(i), at.y,
                -kPi / 2 * (static_cast<float>(i) + 1) / 4.4f},
               0, 0.15f);
    }
    return c;
}

Canvas SpiritFromAbove() {
    Canvas c(64, 64);
    c.Glow(32, 32, 30, Rgb(0xFFA040, 0.55f));
    c.Circle(32, 32, 15, Rgb(0xF06A3A), 1.2f);
    c.Circle(28, 28, 6, Rgb(0xFFD8A0, 0.5f));
    c.Circle(26, 34, 2.5f, Rgb(0x2A1A20));
    c.Circle(38, 34, 2.5f, Rgb(0x2A1A20));
    c.Polygon({{32, 6}, {38, 18}, {26, 18}}, Rgb(0xFFE27A, 0.9f));
    return c;
}

Canvas BossFromAbove() {
    Canvas c(64, 64);
    c.Glow(32, 32, 32, Rgb(0xB040FF, 0.35f));
    for (int i = 0; i < 8; ++i) {
        const float a = kPi * 2 * static_cast<float>(i) / 8;
        const float x = 32 + 24 * std::cos(a), y = 32 + 24 * std::sin(a);
        c.Glow(x, y, 7, Rgb(0xFFC060, 0.7f));
        c.Circle(x, y, 3, Rgb(0xFFE8A0));
    }
    c.Circle(32, 32, 17, Rgb(0x3A2A4A), 1.2f);
    c.Circle(32, 32, 12, Rgb(0x7A3050), 1.0f);
    c.Circle(26, 30, 3, Rgb(0xFFE27A));
    c.Circle(38, 30, 3, Rgb(0xFFE27A));
    c.Rect(25, 38, 39, 41, Rgb(0xFFE27A, 0.8f));
    return c;
}

Canvas StarItem() {
    Canvas c(32, 32);
    c.Glow(16, 16, 15, Rgb(0xFFE080, 0.5f));
    std::vector<Point> star;
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart start at the top, by turns 12 and 5 from the centre: i = 0
        // gives (16, 4).
        const float a = -kPi / 2 + kPi * static_cast<float>(i) / 5;
        const float r = i % 2 ? 5.0f : 12.0f;
        star.push_back({16 + r * std::cos(a), 16 + r * std::sin(a)});
    }
    c.Polygon(star, Rgb(0xFFD23A));
    return c;
}
