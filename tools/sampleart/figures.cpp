#include "tools/sampleart/figures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const Colour kSkin = Rgb(0xFDE3D3);
const Colour kShade = Mix(kSkin, Rgb(0xE0B0A0), 0.3f);
const Colour kInk = Rgb(0x2A1A1A);

// The head is drawn in the face picture's coordinates (its centre at (96, 116)) and placed
// by this: the face picture uses it as it is, the stand smaller on the figure's shoulders.
struct Place {
    float ox, oy, s;

    Point P(float x, float y) const { return {ox + (x - 96) * s, oy + (y - 116) * s}; }
    void Ellipse(Canvas& c, float x, float y, float rx, float ry, const Colour& colour) const {
        const Point p = P(x, y);
        c.Ellipse(p.x, p.y, rx * s, ry * s, colour);
    }
    void Line(Canvas& c, Point a, Point b, float thickness, const Colour& colour) const {
        c.Line(P(a.x, a.y), P(b.x, b.y), thickness * s, colour);
    }
    void Rect(Canvas& c, float left, float top, float right, float bottom,
              const Colour& colour) const {
        const Point a = P(left, top), b = P(right, bottom);
        c.Rect(a.x, a.y, b.x, b.y, colour);
    }
};

// A curve through y = base + depth x (1 - t^2) for t from -1 to 1 across the width.
void Arc(Canvas& c, const Place& at, float x, float y, float half_width, float depth,
         float thickness, const Colour& colour) {
    for (int i = 0; i < 8; ++i) {
        const float t0 = i / 4.0f - 1, t1 = (i + 1) / 4.0f - 1;
        at.Line(c, {x + t0 * half_width, y + depth * (1 - t0 * t0)},
                {x + t1 * half_width, y + depth * (1 - t1 * t1)}, thickness, colour);
    }
}

// `side` -1 for the left eye, 1 for the right: the brow rises towards the outside.
void Eye(Canvas& c, const Place& at, float x, float y, uint32_t iris, float side, Eyes eyes) {
    if (eyes == Eyes::kClosed) {
        at.Ellipse(c, x, y, 13.5f, 15.5f, kSkin);
        Arc(c, at, x, y + 1, 11, 4, 2.5f, kInk);
    } else {
        at.Ellipse(c, x, y, 12, 14, Rgb(0xFFFFFF));
        at.Ellipse(c, x, y + 2, 9, 12, Rgb(iris));
        at.Ellipse(c, x, y + 3, 5, 7, Rgb(0x1A1018));
        at.Ellipse(c, x - 3, y - 3, 3, 3, Rgb(0xFFFFFF, 0.95f));
        if (eyes == Eyes::kHalf) {
            // The upper lid has come halfway down.
            at.Rect(c, x - 13.5f, y - 16, x + 13.5f, y + 1, kSkin);
            at.Line(c, {x - 12, y + 1}, {x + 12, y + 1}, 3, kInk);
        }
    }
    at.Line(c, {x - 11 * side, y - 18}, {x + 2 * side, y - 21}, 2.5f, kInk);
    at.Line(c, {x + 2 * side, y - 21}, {x + 12 * side, y - 19}, 2.5f, kInk);
}

// The face over the hair and the neck: skin, bangs, eyes, cheeks, nose, mouth, flower.
void Features(Canvas& c, const Place& at, const FaceLook& look, Eyes eyes) {
    const Colour hair = Rgb(look.hair);
    at.Ellipse(c, 96, 116, 60, 66, kSkin);
    for (int i = 0; i < 6; ++i) at.Ellipse(c, 44 + i * 21.0f, 62 + (i % 2) * 6.0f, 20, 28, hair);
    if (!look.long_hair) {
        at.Ellipse(c, 40, 100, 14, 36, hair);
        at.Ellipse(c, 152, 100, 14, 36, hair);
    }
    Eye(c, at, 72, 122, look.iris, -1, eyes);
    Eye(c, at, 120, 122, look.iris, 1, eyes);
    at.Ellipse(c, 58, 146, 10, 5, Rgb(0xFF8FA0, 0.35f));
    at.Ellipse(c, 134, 146, 10, 5, Rgb(0xFF8FA0, 0.35f));
    at.Line(c, {96, 138}, {94, 144}, 1.5f, Rgb(0xD09080, 0.8f));
    switch (look.mouth) {
        case 0:
            Arc(c, at, 96, 156, 13, 4, 2.2f, Rgb(0xB04050));
            break;
        case 1:
            at.Ellipse(c, 96, 160, 7, 8, Rgb(0xB04050));
            break;
        default:
            at.Line(c, {88, 159}, {104, 159}, 2.0f, Rgb(0xB04050));
            break;
    }
    if (look.clip) {
        for (int p = 0; p < 5; ++p) {
            const float a = p * 1.2566f;
            at.Ellipse(c, 146 + 8 * std::cos(a), 58 + 8 * std::sin(a), 6, 6, Rgb(0xFFB7C8));
        }
        at.Ellipse(c, 146, 58, 4, 4, Rgb(0xFFE070));
    }
}

// Mirrors the points about the figure's centre line and draws both shapes.
void Pair(Canvas& c, const std::vector<Point>& left, const Colour& colour) {
    std::vector<Point> right;
    for (const Point& p : left) right.push_back({240 - p.x, p.y});
    c.Polygon(left, colour);
    c.Polygon(right, colour);
}

// Su Yue in her festival dress: a pink jacket with a crossed white collar, wide sleeves
// over hands held together, a red sash and a long skirt.
void DressFigure(Canvas& c, const FaceLook& look) {
    const Colour jacket = Rgb(look.clothes), dark = Mix(jacket, Rgb(0x602038), 0.35f);
    const Colour sleeve = Mix(jacket, dark, 0.25f);
    const Colour skirt = Mix(jacket, Rgb(0xFFFFFF), 0.35f), collar = Rgb(0xFFF6F0);
    c.Polygon({{70, 262}, {170, 262}, {204, 440}, {36, 440}}, skirt);
    for (float x : {84.0f, 120.0f, 156.0f})
        c.Line({x, 272}, {x + (x - 120) * 0.4f, 438}, 1.5f, Mix(skirt, dark, 0.4f));
    c.Polygon({{66, 196}, {94, 176}, {146, 176}, {174, 196}, {172, 268}, {68, 268}}, jacket);
    c.Circle(72, 204, 20, jacket);
    c.Circle(168, 204, 20, jacket);
    // Crossed collar: the right side over the left.
    c.Polygon({{102, 174}, {112, 174}, {134, 244}, {124, 246}}, collar);
    c.Polygon({{138, 174}, {128, 174}, {106, 238}, {116, 242}}, collar);
    // The sash with its knot and two ribbons.
    c.Rect(66, 244, 174, 266, Rgb(0xC8443C));
    c.Polygon({{116, 258}, {106, 300}, {114, 302}, {121, 262}}, Rgb(0xA83430));
    c.Polygon({{124, 258}, {136, 296}, {128, 300}, {119, 262}}, Rgb(0xA83430));
    c.Ellipse(120, 255, 9, 7, Rgb(0xD85448));
    // Wide sleeves falling from the shoulders to the hands held together in front.
    Pair(c,
         {{56, 196}, {84, 206}, {96, 250}, {114, 304}, {112, 330}, {72, 336}, {44, 312}, {46, 240}},
         sleeve);
    Pair(c, {{84, 212}, {86, 212}, {98, 252}, {96, 252}}, dark);
    Pair(c, {{48, 312}, {72, 330}, {112, 324}, {112, 332}, {70, 338}, {44, 318}}, dark);
    c.Ellipse(120, 320, 13, 9, kSkin);
    c.Line({111, 320}, {129, 320}, 1.2f, Mix(kSkin, Rgb(0xC08070), 0.6f));
}

// Lin Feng: a blue jacket open over a white shirt, a dark belt, sleeves at his sides.
void JacketFigure(Canvas& c, const FaceLook& look) {
    const Colour jacket = Rgb(look.clothes), dark = Mix(jacket, Rgb(0x101828), 0.45f);
    const Colour trousers = Rgb(0x2E3450);
    c.Polygon({{64, 330}, {176, 330}, {184, 440}, {126, 440}, {120, 372}, {114, 440}, {56, 440}},
              trousers);
    c.Polygon({{58, 200}, {90, 178}, {150, 178}, {182, 200}, {180, 334}, {60, 334}}, jacket);
    c.Circle(66, 206, 22, jacket);
    c.Circle(174, 206, 22, jacket);
    c.Polygon({{100, 178}, {140, 178}, {120, 236}}, Rgb(0xF2F4F8));
    Pair(c, {{96, 176}, {104, 176}, {122, 236}, {118, 246}}, dark);
    c.Line({120, 244}, {120, 318}, 2.0f, dark);
    c.Rect(60, 316, 180, 332, Rgb(0x1E2436));
    c.Rect(112, 317, 128, 331, Rgb(0xC8A050));
    Pair(c, {{48, 198}, {74, 208}, {76, 330}, {46, 330}, {40, 260}}, jacket);
    Pair(c, {{46, 322}, {76, 322}, {76, 334}, {46, 334}}, dark);
    c.Circle(61, 344, 10, kSkin);
    c.Circle(179, 344, 10, kSkin);
    Pair(c, {{58, 206}, {62, 206}, {64, 316}, {60, 316}}, Mix(jacket, dark, 0.5f));
}

void Figure(Canvas& c, const FaceLook& look, Eyes eyes) {
    const Place at{120, 100, 0.8f};
    const Colour hair = Rgb(look.hair);
    if (look.long_hair) {
        c.Rect(66, 96, 174, 262, hair);
        c.Ellipse(120, 262, 54, 16, hair);
    }
    at.Ellipse(c, 96, 104, 80, 88, hair);
    c.Rect(108, 136, 132, 182, kShade);
    if (look.long_hair)
        DressFigure(c, look);
    else
        JacketFigure(c, look);
    Features(c, at, look, eyes);
    if (look.long_hair) {
        // Two locks fall in front of the shoulders.
        c.Ellipse(74, 196, 8, 50, hair);
        c.Ellipse(166, 196, 8, 50, hair);
    }
}

// A soft light around a point, blended over what is there (so that it also works where the
// picture is transparent).
void Halo(Canvas& c, float cx, float cy, float rx, float ry, const Colour& colour) {
    for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry); ++y)
        for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx); ++x) {
            const float d = std::hypot((x + 0.5f - cx) / rx, (y + 0.5f - cy) / ry);
            if (d < 1) c.Blend(x, y, colour, 1 - d);
        }
}

// One mascot frame with its top-left corner at (x0, 0): a round paper lantern with a face.
void MascotFrame(Canvas& c, float x0, int frame) {
    const bool asleep = frame >= 2;
    const float cx = x0 + 32, cy = 27;
    const Colour body = asleep ? Rgb(0xB0483E) : Rgb(0xE8483A), gold = Rgb(0xD8A040);
    Halo(c, cx, cy, 31, 24, Rgb(0xFFB060, asleep ? 0.3f : 0.55f));
    c.Line({cx, 2}, {cx, 9}, 1.5f, Rgb(0x6A4A30));
    c.Ellipse(cx, cy, 21, 17, body, 1.2f);
    c.Ellipse(cx - 6, cy - 5, 8, 9, Rgb(0xFFD0A0, asleep ? 0.2f : 0.35f));
    for (float dx : {-10.0f, 0.0f, 10.0f})
        c.Line({cx + dx, cy - 15}, {cx + dx * 1.2f, cy + 15}, 1.0f, Mix(body, Rgb(0x801818), 0.5f));
    c.Rect(cx - 10, 8, cx + 10, 12, gold);
    c.Rect(cx - 10, 42, cx + 10, 45, gold);
    c.Line({cx, 45}, {cx, 48}, 2.0f, Rgb(0xE8B040));
    const Colour ink = Rgb(0x2A1018);
    const Place flat{96, 116, 1};
    for (float side : {-1.0f, 1.0f}) {
        const float ex = cx + 8 * side, ey = cy + 1;
        if (frame == 0) {
            c.Ellipse(ex, ey, 3, 4, ink);
            c.Circle(ex - 1, ey - 1.5f, 1.2f, Rgb(0xFFFFFF));
        } else {
            Arc(c, flat, ex, ey - 1, 3.5f, 2, 1.5f, ink);
        }
        c.Ellipse(cx + 13 * side, cy + 6, 3.5f, 2, Rgb(0xFF9AA8, 0.6f));
    }
    if (asleep)
        c.Ellipse(cx, cy + 8, 2, 1.5f, ink);
    else
        Arc(c, flat, cx, cy + 6, 3, 1.5f, 1.3f, ink);
    if (frame == 3) {
        // A small "z" drifting up.
        const float zx = x0 + 50, zy = 6;
        const Colour z = Rgb(0xFFF4D0);
        c.Line({zx, zy}, {zx + 6, zy}, 1.5f, z);
        c.Line({zx + 6, zy}, {zx, zy + 6}, 1.5f, z);
        c.Line({zx, zy + 6}, {zx + 6, zy + 6}, 1.5f, z);
    }
}

}  // namespace

void Portrait(Canvas& c, float cx, float cy, float s, const FaceLook& look, Eyes eyes) {
    const Place at{cx, cy, s};
    const Colour hair = Rgb(look.hair);
    if (look.long_hair) at.Rect(c, 22, 90, 170, 224, hair);
    at.Ellipse(c, 96, 104, 80, 88, hair);
    at.Rect(c, 82, 160, 110, 200, kShade);
    at.Ellipse(c, 96, 236, 94, 52, Rgb(look.clothes));
    c.Polygon({at.P(70, 186), at.P(96, 214), at.P(122, 186)}, Mix(kSkin, Rgb(0xE0B0A0), 0.2f));
    Features(c, at, look, eyes);
}

Canvas Face(const FaceLook& look) {
    Canvas c(192, 224);
    Portrait(c, 96, 116, 1, look, Eyes::kOpen);
    return c;
}

void StandFigure(Canvas& c, const FaceLook& look) {
    Figure(c, look, Eyes::kOpen);
}

Canvas Stand(const FaceLook& look) {
    Canvas sheet(256, 512);
    Figure(sheet, look, Eyes::kOpen);
    for (const auto& [eyes, patch] :
         {std::pair{Eyes::kHalf, kStandEyesHalf}, std::pair{Eyes::kClosed, kStandEyesClosed}}) {
        Canvas blink(kStandFigure.w, kStandFigure.h);
        Figure(blink, look, eyes);
        sheet.Copy(blink, kStandEyesAt[0], kStandEyesAt[1], patch.w, patch.h, patch.x, patch.y);
    }
    return sheet;
}

namespace {

// One lantern frame with its top-left corner at (x0, 0); the flame leans and breathes.
void RiverLanternFrame(Canvas& c, float x0, int frame) {
    static const float kLean[4] = {0, 1.2f, 0.3f, -1.0f};
    static const float kTall[4] = {1.0f, 1.15f, 0.9f, 1.05f};
    const float cx = x0 + 32;
    // The raft.
    c.Rect(cx - 22, 56, cx + 22, 62, Rgb(0x6A4A30));
    c.Rect(cx - 22, 56, cx + 22, 57.5f, Rgb(0x9A7450));
    // The paper box, warm where the flame lights it.
    c.Rect(cx - 15, 22, cx + 15, 56, Rgb(0xF2D2A0));
    c.Rect(cx - 15, 22, cx + 15, 56, Rgb(0xFF9A40, 0.25f + 0.05f * frame));
    for (float dx : {-15.0f, 14.0f}) c.Rect(cx + dx, 20, cx + dx + 1.5f, 56, Rgb(0x8A3020));
    c.Rect(cx - 17, 18, cx + 17, 22, Rgb(0xC83A2A));
    c.Rect(cx - 17, 54, cx + 17, 57, Rgb(0xC83A2A));
    // The flame inside, seen through the paper.
    const float fx = cx + kLean[frame], tall = kTall[frame];
    c.Glow(fx, 40, 14 * tall, Rgb(0xFFB040, 0.6f));
    c.Ellipse(fx, 42 - 3 * tall, 3.2f, 7 * tall, Rgb(0xFFE070), 1.2f);
    c.Ellipse(fx, 44 - 2 * tall, 1.6f, 3.5f * tall, Rgb(0xFFFFF0), 1.0f);
    // A character for the festival on the front: a simple star.
    const float sx = cx, sy = 30;
    c.Polygon({{sx, sy - 4},
               {sx + 1.2f, sy - 1.2f},
               {sx + 4, sy},
               {sx + 1.2f, sy + 1.2f},
               {sx, sy + 4},
               {sx - 1.2f, sy + 1.2f},
               {sx - 4, sy},
               {sx - 1.2f, sy - 1.2f}},
              Rgb(0xC83A2A, 0.8f));
}

}  // namespace

Canvas RiverLantern() {
    Canvas sheet(256, 128);
    for (int frame = 0; frame < 4; ++frame)
        RiverLanternFrame(sheet, static_cast<float>(frame * kRiverLanternFrame), frame);
    // Drawn additively, the glow and the spark carry their light in their alpha as well.
    auto halo = [&](float x, float y, float radius, uint32_t rgb, float step) {
        for (float r = radius; r > 1; r -= 1) sheet.Circle(x, y, r, Rgb(rgb, step), 1.0f);
    };
    halo(kRiverLanternGlowAt[0] + 32.0f, kRiverLanternGlowAt[1] + 32.0f, 31, 0xFFA040, 0.05f);
    for (int frame = 0; frame < 4; ++frame) {
        const float x = kRiverLanternSparkAt[0] + 16.0f * frame + 8,
                    y = kRiverLanternSparkAt[1] + 8;
        const float r = 2.0f + frame % 3;
        halo(x, y, std::min(r * 2.2f, 7.0f), 0xFFE8A0, 0.15f);  // inside its 16 x 16 cell
        sheet.Line({x - r * 1.4f, y}, {x + r * 1.4f, y}, 1.0f, Rgb(0xFFFFE0));
        sheet.Line({x, y - r * 1.4f}, {x, y + r * 1.4f}, 1.0f, Rgb(0xFFFFE0));
    }
    return sheet;
}

Canvas Mascot() {
    Canvas sheet(256, 64);
    for (int frame = 0; frame < 4; ++frame) MascotFrame(sheet, frame * 64.0f, frame);
    return sheet;
}
