// Index of this file:
// [SECTION] Helpers
// [SECTION] Sheets of bursts and splashes
// [SECTION] Particles: balls, rings, puffs, sparkles
// [SECTION] Crystal, wind, lightning and beams
// [SECTION] The horde and the monsters
// [SECTION] Cut-ins
#include "tools/sampleart/effect_pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "tools/picture/picture_writer.h"
#include "tools/sampleart/canvas.h"
#include "tools/sampleart/figures.h"

namespace fs = std::filesystem;

namespace {

constexpr float kTurn = 6.2831853f;

// ---------------------------------------------------------------------------------------
// [SECTION] Helpers

void SavePng(const fs::path& path, const Canvas& c) {
    SaveOrExit(path, WritePng(c.ToPicture()));
}

// Every pixel of the w x h cell at (x0, y0) blended with what `f` gives for its centre in
// cell units (0 to 1 across, 0 to 1 down); an alpha of 0 leaves the pixel.
void Shade(Canvas& c, int x0, int y0, int w, int h,
           const std::function<Colour(float u, float v)>& f) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour colour = f((x + 0.5f) / w, (y + 0.5f) / h);
            if (colour.a > 0)
                c.Blend(x0 + x, y0 + y, Colour{colour.r, colour.g, colour.b, 1}, colour.a);
        }
}

// A white light whose alpha is `alpha`: the effects tint it by their colours.
Colour White(float alpha) {
    return Colour{1, 1, 1, std::clamp(alpha, 0.0f, 1.0f)};
}

float Smooth(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Distance from the cell's centre, 1 at the middle of an edge.
float Radius(float u, float v) {
    return 2 * std::hypot(u - 0.5f, v - 0.5f);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Sheets of bursts and splashes

// "boom01a": nine frames of 80 x 80 in the picture's top-left 240 x 240 (the effect reads
// 15/16 of the 256 texels): a white flash that shrinks inside an orange shock ring that grows
// and fades.
Canvas BoomSheet() {
    Canvas c(256, 256);
    for (int frame = 0; frame < 9; ++frame) {
        const float t = (frame + 0.5f) / 9;
        Shade(c, (frame % 3) * 80, (frame / 3) * 80, 80, 80, [t](float u, float v) {
            const float r = Radius(u, v);
            const float ring = 0.3f + 0.65f * t;
            const float band = std::exp(-std::pow((r - ring) / (0.08f + 0.1f * t), 2.0f));
            const float core = (1 - t) * (1 - Smooth(0.0f, 0.45f * (1 - t) + 0.05f, r));
            const Colour fire = Mix(Rgb(0xFFB040), Rgb(0xC04010), t);
            const Colour out = Mix(fire, Rgb(0xFFFFF0), std::min(1.0f, core * 1.5f));
            return Colour{out.r, out.g, out.b, std::max(band * (1 - t * 0.7f), core)};
        });
    }
    return c;
}

// "blood_00" (red) and "blood_01" (the monsters' dark green): a 4 x 4 sheet of 64 x 64
// frames; frames 0-7 a splash that bursts out and spreads its drops, frames 8-15 the drops
// running down and thinning out (the effects stand them on their lower part).
Canvas BloodSheet(uint32_t rgb) {
    Canvas c(256, 256);
    Dice dice(24);
    float drops[10][3];  // angle, reach, size
    for (auto& d : drops)
        d[0] = dice.Range(0, kTurn), d[1] = dice.Range(0.5f, 1), d[2] = dice.Range(2, 5);
    for (int frame = 0; frame < 16; ++frame) {
        const float cx = (frame % 4) * 64 + 32.0f, cy = (frame / 4) * 64 + 32.0f;
        const Colour colour = Rgb(rgb, 0.9f);
        if (frame < 8) {
            const float t = (frame + 1) / 8.0f;
            c.Ellipse(cx, cy, 6 + 6 * t, 5 + 5 * t, colour);
            for (const auto& d : drops)
                c.Ellipse(cx + std::cos(d[0]) * d[1] * 26 * t, cy + std::sin(d[0]) * d[1] * 26 * t,
                          d[2] * (1.2f - 0.4f * t), d[2] * (1.2f - 0.4f * t), colour);
        } else {
            const float t = (frame - 7) / 8.0f;
            const Colour thin = Rgb(rgb, 0.9f * (1 - 0.7f * t));
            c.Ellipse(cx, cy - 6, 12, 10 * (1 - 0.4f * t), thin);
            for (int i = 0; i < 5; ++i) {
                const float x = cx - 12 + i * 6, len = (8 + 4 * (i % 3)) * t + 2;
                c.Line({x, cy - 4}, {x, cy - 4 + len + 10 * t}, 3 - t, thin);
                c.Ellipse(x, cy + 6 + len + 10 * t - 6, 2.2f, 2.6f, thin);
            }
        }
    }
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Particles: balls, rings, puffs, sparkles

// "ball_02": a soft round light with a bright middle, stretched into streaks, pillars and
// rays by the effects.
Canvas SoftBall() {
    Canvas c(64, 64);
    Shade(c, 0, 0, 64, 64, [](float u, float v) {
        const float r = Radius(u, v);
        return White(r < 1 ? std::pow(1 - r, 1.6f) + 0.6f * std::exp(-r * r * 40) : 0);
    });
    return c;
}

// "ball_03": a glowing sphere with a bright rim, the ball ring's swelling orb.
Canvas RimBall() {
    Canvas c(128, 128);
    Shade(c, 0, 0, 128, 128, [](float u, float v) {
        const float r = Radius(u, v);
        if (r >= 1) return White(0);
        return White(0.35f * (1 - r) + std::exp(-std::pow((r - 0.85f) / 0.08f, 2.0f)));
    });
    return c;
}

// "circle_17": a thin bright circle; "ring00": a broad soft band. Both pulse outwards.
Canvas RingPicture(float radius, float width) {
    Canvas c(128, 128);
    Shade(c, 0, 0, 128, 128, [=](float u, float v) {
        return White(std::exp(-std::pow((Radius(u, v) - radius) / width, 2.0f)));
    });
    return c;
}

// "effect06": the ball ring's shrinking band, its texture repeated eight times round: light
// streaks across u (whole waves, no seam) over a glow that is brightest along the top row.
Canvas RingBand() {
    Canvas c(64, 64);
    Shade(c, 0, 0, 64, 64, [](float u, float v) {
        const float streaks = 0.6f + 0.4f * std::sin(kTurn * 3 * u) * std::sin(kTurn * 5 * u + 1);
        return White(streaks * (1 - v * 0.8f));
    });
    return c;
}

// "smoke_00": a loose puff of a few overlapping blobs, pale so the colour tints it.
Canvas SmokePuff() {
    Canvas c(64, 64);
    Dice dice(5);
    for (int i = 0; i < 7; ++i) {
        const float a = dice.Range(0, kTurn), d = dice.Range(4, 12), r = dice.Range(10, 16);
        const float x = 32 + std::cos(a) * d, y = 32 + std::sin(a) * d;
        Shade(c, 0, 0, 64, 64, [=](float u, float v) {
            const float q = std::hypot(u * 64 - x, v * 64 - y) / r;
            return Colour{0.92f, 0.92f, 0.92f, q < 1 ? 0.35f * (1 - q * q) : 0};
        });
    }
    return c;
}

// "cross_00": a four-pointed sparkle.
Canvas Sparkle() {
    Canvas c(32, 32);
    Shade(c, 0, 0, 32, 32, [](float u, float v) {
        const float x = std::abs(u - 0.5f) * 2, y = std::abs(v - 0.5f) * 2;
        const float arms = std::exp(-x * 14) * (1 - y) + std::exp(-y * 14) * (1 - x);
        return White(arms + 0.8f * std::exp(-(x * x + y * y) * 30));
    });
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Crystal, wind, lightning and beams

// "ice_00": pale blue facets with white glints, periodic in both directions (the crystals
// repeat it twice across and three times along).
Canvas IcePicture() {
    Canvas c(64, 64);
    Shade(c, 0, 0, 64, 64, [](float u, float v) {
        const float a = std::sin(kTurn * (u * 2 + v)) * std::sin(kTurn * (u - v * 3));
        const float glint = std::pow(std::max(0.0f, std::sin(kTurn * (u * 3 + v * 2))), 12.0f);
        const Colour ice = Mix(Rgb(0x8CB8FF), Rgb(0xE8F4FF), 0.5f + 0.5f * a);
        const Colour out = Mix(ice, Rgb(0xFFFFFF), glint);
        return Colour{out.r, out.g, out.b, 0.75f + 0.25f * glint};
    });
    return c;
}

// "wind_00": a swirl of four curved arms seen from above; it lies flat and spins.
Canvas WindSwirl() {
    Canvas c(128, 128);
    Shade(c, 0, 0, 128, 128, [](float u, float v) {
        const float r = Radius(u, v);
        if (r >= 1 || r < 0.05f) return White(0);
        const float a = std::atan2(v - 0.5f, u - 0.5f);
        const float arms = std::pow(0.5f + 0.5f * std::cos(4 * a + 9 * r), 3.0f);
        return White(arms * std::sin(3.1415927f * r) * 0.9f);
    });
    return c;
}

// "thunder_04": the thunder strike's ribbon, a blue-white core in each 16 texels across that
// wavers along its length (64 rows, whole waves, no seam).
Canvas ThunderRibbonBlue() {
    Canvas c(64, 64);
    Shade(c, 0, 0, 64, 64, [](float u, float v) {
        const float pulse = 0.7f + 0.3f * std::sin(4 * kTurn * v) * std::sin(7 * kTurn * v + 2);
        const float across = (std::fmod(u * 64, 16.0f) - 8) / 8;
        const float core = std::exp(-across * across * 18), halo = std::exp(-across * across * 3);
        const Colour out = Mix(Rgb(0x7AA8FF), Rgb(0xFFFFFF), core);
        return Colour{out.r, out.g, out.b, pulse * std::max(core, 0.5f * halo)};
    });
    return c;
}

// "beam_00": the beams' texture, a white core across each 16 texels (a beam reads one such
// quarter of the width) with bright knots along its length that the beam lets flow (64 rows,
// whole waves, no seam: the beam repeats it five times along its length).
Canvas BeamStrip() {
    Canvas c(64, 64);
    Shade(c, 0, 0, 64, 64, [](float u, float v) {
        const float knots = 0.75f + 0.25f * std::pow(std::sin(3 * kTurn * v / 2), 2.0f);
        const float across = (std::fmod(u * 64, 16.0f) - 8) / 8;
        const float core = std::exp(-across * across * 12), halo = std::exp(-across * across * 2);
        return White(knots * std::max(core, 0.6f * halo));
    });
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The horde and the monsters

// "horde": a 2 x 2 sheet of 64 x 64 frames of a little horned imp running to the right, its
// legs and arms swinging (the strike mirrors it for the other side).
Canvas HordeSheet() {
    Canvas c(128, 128);
    const Colour body = Rgb(0x5A2E6E), dark = Rgb(0x2A1436), eye = Rgb(0xFFE070);
    for (int frame = 0; frame < 4; ++frame) {
        const float x = (frame % 2) * 64 + 32.0f, y = (frame / 2) * 64 + 32.0f;
        const float swing = std::sin(frame * kTurn / 4) * 9;
        c.Line({x - 2, y + 8}, {x - 2 + swing, y + 24}, 4, dark);
        c.Line({x + 2, y + 8}, {x + 2 - swing, y + 24}, 4, dark);
        c.Ellipse(x, y + 2, 10, 11, body);
        c.Line({x - 6, y}, {x - 12 - swing * 0.6f, y + 10}, 3, dark);
        c.Line({x + 6, y}, {x + 12 + swing * 0.6f, y + 6}, 3, dark);
        c.Ellipse(x + 3, y - 13, 9, 8, body);
        c.Polygon({{x - 3, y - 18}, {x - 8, y - 28}, {x + 1, y - 20}}, dark);
        c.Polygon({{x + 7, y - 19}, {x + 10, y - 29}, {x + 11, y - 18}}, dark);
        c.Ellipse(x + 7, y - 14, 2, 2, eye);
    }
    return c;
}

// The two monsters facing right, painted at `k` times 128 x 128 with their top-left corner at
// (ox, oy): a horned beast's head (monster_00) and a winged serpent (monster_01).
struct Pen {
    float k, ox, oy;
    Point operator()(float x, float y) const { return {ox + x * k, oy + y * k}; }
    float operator()(float d) const { return d * k; }
};

void HornedBeast(Canvas& c, const Pen& p) {
    const Colour skin = Rgb(0xA8324A), shade = Rgb(0x5E1424), horn = Rgb(0xF0E2C0);
    auto ellipse = [&](float x, float y, float rx, float ry, const Colour& colour) {
        const Point at = p(x, y);
        c.Ellipse(at.x, at.y, p(rx), p(ry), colour);
    };
    const Point centre = p(64, 64);
    c.Glow(centre.x, centre.y, p(62), Rgb(0xFF6040, 0.35f));
    c.Polygon({p(44, 40), p(30, 8), p(56, 34)}, horn);
    c.Polygon({p(76, 36), p(92, 6), p(86, 40)}, horn);
    ellipse(62, 66, 36, 32, skin);
    ellipse(88, 78, 24, 16, skin);
    ellipse(100, 86, 10, 6, shade);
    c.Line(p(70, 92), p(108, 90), p(3), shade);
    c.Polygon({p(80, 92), p(84, 102), p(88, 92)}, horn);
    c.Polygon({p(94, 91), p(98, 100), p(101, 90)}, horn);
    ellipse(74, 56, 8, 5, Rgb(0xFFE070));
    ellipse(76, 56, 3, 4, Rgb(0x200808));
}

void WingedSerpent(Canvas& c, const Pen& p) {
    const Colour scale = Rgb(0x2E8A7A), wing = Rgb(0x1C5A6A, 0.85f), belly = Rgb(0xB8E8C8);
    auto ellipse = [&](float x, float y, float rx, float ry, const Colour& colour) {
        const Point at = p(x, y);
        c.Ellipse(at.x, at.y, p(rx), p(ry), colour);
    };
    const Point centre = p(64, 64);
    c.Glow(centre.x, centre.y, p(62), Rgb(0x40FFC0, 0.3f));
    c.Polygon({p(56, 56), p(20, 14), p(30, 44), p(10, 40), p(40, 70)}, wing);
    c.Polygon({p(70, 58), p(88, 12), p(92, 40), p(112, 30), p(84, 72)}, wing);
    for (int i = 0; i < 8; ++i) {
        const float x = 16 + i * 12.0f, y = 84 + std::sin(i * 0.9f) * 10;
        ellipse(x, y, 10 - i * 0.3f, 9 - i * 0.4f, scale);
        ellipse(x, y + 4, 6 - i * 0.3f, 3, belly);
    }
    ellipse(108, 66, 14, 10, scale);
    ellipse(112, 63, 3, 3, Rgb(0xFFF080));
    c.Line(p(114, 72), p(124, 74), p(2), Rgb(0xE04040));
}

using MonsterPainter = void (*)(Canvas&, const Pen&);
constexpr MonsterPainter kMonsters[2] = {HornedBeast, WingedSerpent};

Canvas MonsterPicture(MonsterPainter paint) {
    Canvas c(128, 128);
    paint(c, Pen{1, 0, 0});
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Cut-ins

// A move's cut-in: head and shoulders, large, in a warm glow on a clear ground; the cut-in
// draws it twice its size, so 512 texels cover the screen's height.
Canvas PortraitCutIn(const FaceLook& look, uint32_t glow) {
    Canvas c(512, 512);
    c.Glow(256, 256, 230, Rgb(glow, 0.55f));
    Portrait(c, 256, 270, 2.0f, look, Eyes::kOpen);
    return c;
}

// The monster move's two cut-ins: one monster, three times its size, in the middle.
Canvas MonsterCutIn(MonsterPainter paint) {
    Canvas c(512, 512);
    paint(c, Pen{3, 64, 64});
    return c;
}

}  // namespace

void PaintEffectPictures(const fs::path& effect, const FaceLook& first, const FaceLook& second,
                         const FaceLook& third) {
    SavePng(effect / "boom01a.png", BoomSheet());
    SavePng(effect / "blood_00.png", BloodSheet(0x8A1010));
    SavePng(effect / "blood_01.png", BloodSheet(0x2E5A1C));
    SavePng(effect / "effect06.png", RingBand());
    SavePng(effect / "ball_02.png", SoftBall());
    SavePng(effect / "ball_03.png", RimBall());
    SavePng(effect / "circle_17.png", RingPicture(0.85f, 0.05f));
    SavePng(effect / "ring00.png", RingPicture(0.7f, 0.18f));
    SavePng(effect / "smoke_00.png", SmokePuff());
    SavePng(effect / "cross_00.png", Sparkle());
    SavePng(effect / "ice_00.png", IcePicture());
    SavePng(effect / "wind_00.png", WindSwirl());
    SavePng(effect / "thunder_04.png", ThunderRibbonBlue());
    SavePng(effect / "beam_00.png", BeamStrip());
    SavePng(effect / "horde.png", HordeSheet());
    for (int i = 0; i < 2; ++i)
        SavePng(effect / (std::string(kMonsterPictures[i]) + ".png"), MonsterPicture(kMonsters[i]));
    SavePng(effect / "cut01.png", PortraitCutIn(first, 0xFFD7A0));
    SavePng(effect / "cut02.png", PortraitCutIn(second, 0xA0D0FF));
    SavePng(effect / "cut03a.png", MonsterCutIn(kMonsters[0]));
    SavePng(effect / "cut03b.png", MonsterCutIn(kMonsters[1]));
    SavePng(effect / "cut04.png", PortraitCutIn(third, 0xD0A0FF));
}
