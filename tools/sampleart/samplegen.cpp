// samplegen: the pictures and the music of the sample game, painted and composed here.
//
//   samplegen pictures <game dir>   backgrounds (bmp\visual\*.jpg), faces (bmp\face\*.png),
//                                   the menu skin (bmp\frame0-4.png), the balloon
//                                   (bmp\baloon.png), the stand pictures' sheets
//                                   (sprite\stand\*.png), the mascot's (sprite\mascot.png),
//                                   the battle's river lantern (sprite\battle\lantern.png),
//                                   its blob shadow and its pause and player-down captions
//                                   (bmp\battle\shadow.png, bmp\battle\caption.png), the
//                                   units' board skin sheet (sprite\unit\board01.png) and
//                                   texture skins (bmp\BTBOARD1-3.png), the title screen's
//                                   (bmp\title\*), the textures of the battle field
//                                   (mesh\map\*.png), the lightning's ribbon
//                                   (bmp\effect\thunder_00.png), the effects' shot ball and
//                                   explosion sheet and the pictures of the head-up display
//                                   and the battle's panels, the cut-ins' streaks, and those
//                                   of the explosions and special moves (bmp\effect\*.png)
//   samplegen music <file.wav>      the theme, a gentle loop of about twenty seconds
//   samplegen silence <file.wav>    a tenth of a second of silence
//
// Index of this file:
// [SECTION] Pictures
// [SECTION] Textures of the battle field
// [SECTION] Menu skin and balloon
// [SECTION] Title screen
// [SECTION] Music
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/picture/picture_writer.h"
#include "tools/sampleart/canvas.h"
#include "tools/sampleart/effect_pictures.h"
#include "tools/sampleart/figures.h"
#include "tools/sampleart/hud_pictures.h"
#include "tools/sampleart/unit_figures.h"
#include "tools/sound/wave_writer.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// [SECTION] Pictures

namespace {

constexpr int kW = 800, kH = 600;

void Save(const fs::path& path, const std::vector<uint8_t>& bytes) {
    SaveOrExit(path, bytes);
}

void Stars(Canvas& c, uint32_t seed, int count, float max_y, float brightness) {
    Dice dice(seed);
    for (int i = 0; i < count; ++i) {
        const float x = dice.Range(0, kW), y = dice.Range(0, max_y);
        const float r = dice.Range(0.4f, 1.3f);
        const float a = brightness * dice.Range(0.35f, 1.0f) * (1 - y / max_y * 0.6f);
        c.Circle(x, y, r, Rgb(0xFFF6E0, a), 1.0f);
        if (r > 1.1f) c.Glow(x, y, r * 5, Rgb(0xBFD4FF, a * 0.25f));
    }
}

// A paper lantern: warm glow, body and gold caps.
void Lantern(Canvas& c, float x, float y, float size, uint32_t colour = 0xE8483A) {
    c.Glow(x, y, size * 4.5f, Rgb(0xFFB060, 0.35f));
    c.Ellipse(x, y, size, size * 1.2f, Rgb(colour), 1.2f);
    c.Ellipse(x - size * 0.3f, y - size * 0.25f, size * 0.35f, size * 0.6f, Rgb(0xFFD0A0, 0.35f));
    c.Rect(x - size * 0.55f, y - size * 1.3f, x + size * 0.55f, y - size * 1.05f, Rgb(0xD8A040));
    c.Rect(x - size * 0.55f, y + size * 1.05f, x + size * 0.55f, y + size * 1.3f, Rgb(0xD8A040));
}

// A lantern floating on water or in the air: a small warm light.
void FloatingLight(Canvas& c, float x, float y, float size) {
    c.Glow(x, y, size * 6, Rgb(0xFFA040, 0.45f));
    c.Ellipse(x, y, size, size * 0.8f, Rgb(0xFFD890), 1.0f);
}

void House(Canvas& c, float x, float width, float top, const Colour& wall, Dice& dice) {
    c.Rect(x, top, x + width, kH, wall);
    c.Polygon({{x - 8, top + 2}, {x + width / 2, top - width * 0.35f}, {x + width + 8, top + 2}},
              Mix(wall, Rgb(0x201830), 0.35f));
    for (float wy = top + 18; wy < kH - 30; wy += 34)
        for (float wx = x + 10; wx + 14 < x + width - 6; wx += 26)
            if (dice.Unit() < 0.55f) {
                c.Rect(wx, wy, wx + 13, wy + 16, Rgb(0xFFD98A, 0.9f));
                c.Glow(wx + 6, wy + 8, 22, Rgb(0xFFC070, 0.18f));
            }
}

Canvas TownDawn() {
    Canvas c(kW, kH);
    c.VerticalGradient({{0.0f, Rgb(0x6F8FCF)},
                        {0.45f, Rgb(0xC9B6D6)},
                        {0.62f, Rgb(0xF6C7B6)},
                        {1.0f, Rgb(0xFDE6C8)}});
    c.Glow(560, 400, 260, Rgb(0xFFD9A0, 0.55f));
    c.Circle(560, 400, 42, Rgb(0xFFF3DC), 2);
    c.FillBelow(
        [](float x) { return 372 + 18 * std::sin(x / 90.0f) + 10 * std::sin(x / 37.0f + 1); },
        Rgb(0xA9A2C8));
    c.FillBelow(
        [](float x) { return 418 + 14 * std::sin(x / 130.0f + 2) + 6 * std::sin(x / 23.0f); },
        Rgb(0x8C86B0));
    Dice dice(7);
    float x = -10;
    while (x < kW) {
        const float w = dice.Range(70, 120);
        House(c, x, w, dice.Range(440, 500), Rgb(0x4B4A6E), dice);
        x += w + dice.Range(6, 24);
    }
    for (int i = 0; i < 6; ++i)
        c.Rect(0, 470 + i * 10.0f, kW, 480 + i * 10.0f, Rgb(0xFFFFFF, 0.06f));
    return c;
}

Canvas Market() {
    Canvas c(kW, kH);
    c.VerticalGradient({{0.0f, Rgb(0x2B2A5E)},
                        {0.45f, Rgb(0x8E4F7E)},
                        {0.75f, Rgb(0xF0A070)},
                        {1.0f, Rgb(0xF5C08A)}});
    Stars(c, 3, 40, 160, 0.6f);
    // Roofs of the stalls.
    Dice dice(11);
    for (int i = 0; i < 6; ++i) {
        const float x = i * 140.0f - 20, top = 400 + dice.Range(-20, 20), w = 120;
        c.Rect(x, top, x + w, kH, Rgb(0x3A2B45));
        for (int s = 0; s < 6; ++s) {
            const float sx = x - 8 + s * (w + 16) / 6;
            c.Polygon({{sx, top},
                       {sx + (w + 16) / 6, top},
                       {sx + (w + 16) / 6 + 4, top + 36},
                       {sx + 4, top + 36}},
                      Rgb(s % 2 ? 0xF4EDE0 : 0xC8443C));
        }
        c.Rect(x + 12, top + 50, x + w - 12, top + 90, Rgb(0xFFD98A, 0.85f));
        c.Glow(x + w / 2, top + 70, 90, Rgb(0xFFB060, 0.25f));
    }
    // Strings of lanterns across the street.
    for (int row = 0; row < 2; ++row) {
        const float y0 = 90 + row * 110, sag = 60 + row * 20;
        auto y = [&](float x) {
            return y0 + sag * (1 - std::pow((x - kW / 2.0f) / (kW / 2.0f), 2.0f));
        };
        for (float x = 0; x < kW; x += 4)
            c.Line({x, y(x)}, {x + 4, y(x + 4)}, 1.5f, Rgb(0x2A1A20, 0.8f));
        for (float x = 40 + row * 35; x < kW; x += 90) Lantern(c, x, y(x) + 22, 14 - row * 2.0f);
    }
    return c;
}

Canvas RiverNight() {
    Canvas c(kW, kH);
    c.VerticalGradient({{0.0f, Rgb(0x0B1030)},
                        {0.4f, Rgb(0x1D2A5A)},
                        {0.56f, Rgb(0x3A3F78)},
                        {0.58f, Rgb(0x1A2450)},
                        {1.0f, Rgb(0x0A1028)}});
    Stars(c, 5, 260, 320, 1.0f);
    c.Glow(620, 110, 150, Rgb(0xDDE6FF, 0.35f));
    c.Circle(620, 110, 34, Rgb(0xFFF8E6), 1.5f);
    c.FillBelow([](float x) { return 322 + 8 * std::sin(x / 60.0f) + 5 * std::sin(x / 17.0f); },
                Rgb(0x141A38));
    c.Rect(0, 345, kW, kH, Rgb(0x142050, 0.9f));
    Dice dice(13);
    for (int i = 0; i < 30; ++i) {
        const float y = 352 + i * 8.0f;
        c.Ellipse(620 + dice.Range(-6, 6), y, 30 - i * 0.6f, 2.2f,
                  Rgb(0xFFF3D0, 0.35f - i * 0.009f));
    }
    for (int i = 0; i < 14; ++i) {
        const float x = dice.Range(30, 770), y = dice.Range(380, 580);
        FloatingLight(c, x, y, 4 + (y - 360) / 40);
        c.Ellipse(x, y + 9, 6 + (y - 360) / 30, 2, Rgb(0xFFB060, 0.35f));
    }
    for (int i = 0; i < 12; ++i)
        FloatingLight(c, dice.Range(60, 740), dice.Range(60, 300), dice.Range(1.6f, 3.5f));
    return c;
}

Canvas HillStars() {
    Canvas c(kW, kH);
    c.VerticalGradient({{0.0f, Rgb(0x050818)},
                        {0.5f, Rgb(0x18204A)},
                        {0.72f, Rgb(0x3B3566)},
                        {1.0f, Rgb(0x2A2448)}});
    Dice dice(17);
    // The milky way: a soft band of light and many faint stars.
    for (int i = 0; i < 60; ++i) {
        const float t = i / 60.0f;
        c.Glow(t * kW, 380 - t * 330 + dice.Range(-20, 20), 70, Rgb(0x8FA0E0, 0.06f));
    }
    for (int i = 0; i < 700; ++i) {
        const float t = dice.Unit();
        c.Circle(t * kW + dice.Range(-40, 40), 380 - t * 330 + dice.Range(-50, 50),
                 dice.Range(0.3f, 0.8f), Rgb(0xFFFFFF, dice.Range(0.2f, 0.6f)));
    }
    Stars(c, 19, 160, 420, 1.0f);
    // The valley town far below, then the hill.
    c.FillBelow([](float x) { return 470 + 6 * std::sin(x / 50.0f); }, Rgb(0x1A1834));
    for (int i = 0; i < 90; ++i)
        c.Circle(dice.Range(300, 800), dice.Range(478, 540), dice.Range(0.6f, 1.6f),
                 Rgb(0xFFCF80, dice.Range(0.5f, 1)));
    c.FillBelow(
        [](float x) { return 430 + 0.0004f * (x - 150) * (x - 150) + 4 * std::sin(x / 13.0f); },
        Rgb(0x0C0F22));
    // Two small figures on the hilltop.
    for (float fx : {160.0f, 186.0f}) {
        c.Circle(fx, 404, 6, Rgb(0x0C0F22));
        c.Polygon({{fx - 8, 432}, {fx - 5, 411}, {fx + 5, 411}, {fx + 8, 432}}, Rgb(0x0C0F22));
    }
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Textures of the battle field

// Tiles that repeat without a seam: meadow grass with blades and flowers, and paving stones.
Canvas Grass() {
    Canvas c(64, 64, Rgb(0x4E8A3A));
    Dice dice(17);
    for (int i = 0; i < 260; ++i) {
        const float x = dice.Range(0, 64), y = dice.Range(0, 64), len = dice.Range(2, 5);
        const float lean = dice.Range(-1, 1);
        const Colour blade = Mix(Rgb(0x3B6E2C), Rgb(0x8CC463), dice.Unit());
        // Drawn again one tile over where it crosses an edge, so the tile wraps.
        for (float ox : {-64.0f, 0.0f, 64.0f})
            for (float oy : {-64.0f, 0.0f, 64.0f})
                c.Line({x + ox, y + oy}, {x + ox + lean, y + oy - len}, 0.8f, blade);
    }
    for (int i = 0; i < 6; ++i)
        c.Circle(dice.Range(4, 60), dice.Range(4, 60), 1.2f,
                 Rgb(i % 2 ? 0xFFF2A0 : 0xF4F0FF, 0.9f));
    return c;
}

Canvas Paving() {
    Canvas c(64, 64, Rgb(0x5A5650));
    Dice dice(29);
    for (int row = 0; row < 4; ++row) {
        const float shift = row % 2 ? 16 : 0;
        for (int col = -1; col < 3; ++col) {
            const float x0 = col * 32 + shift + 1, y0 = row * 16.0f + 1;
            const Colour stone = Mix(Rgb(0x8E8A80), Rgb(0xB8B2A4), dice.Unit());
            c.Rect(x0, y0, x0 + 30, y0 + 14, stone);
            c.Rect(x0, y0, x0 + 30, y0 + 2, Rgb(0xD0CABC, 0.5f));
        }
    }
    return c;
}

// The pond: blue with pale ripples, tiling.
Canvas Water() {
    Canvas c(64, 64, Rgb(0x2A5C8C, 0.85f));
    for (int row = 0; row < 8; ++row) {
        const float y = row * 8.0f + 4;
        for (float ox : {-64.0f, 0.0f, 64.0f})
            c.Line({ox + (row % 2) * 12.0f, y}, {ox + (row % 2) * 12.0f + 20, y + 1}, 0.7f,
                   Rgb(0xA8D8F0, 0.6f));
    }
    return c;
}

// The height map of the terrace's paving: mortar lines low, stones high.
Canvas PavingHeights() {
    Canvas c(64, 64, Rgb(0x303030));
    for (int row = 0; row < 4; ++row) {
        const float shift = row % 2 ? 16 : 0;
        for (int col = -1; col < 3; ++col) {
            const float x0 = col * 32 + shift + 1, y0 = row * 16.0f + 1;
            c.Rect(x0, y0, x0 + 30, y0 + 14, Rgb(0xC0C0C0));
        }
    }
    return c;
}

// The evening sky the pond reflects.
Canvas Sky() {
    Canvas c(64, 64, Rgb(0x6A8CC8));
    Dice dice(5);
    for (int i = 0; i < 12; ++i)
        c.Circle(dice.Range(0, 64), dice.Range(0, 64), dice.Range(3, 8), Rgb(0xF0F4FF, 0.5f));
    return c;
}

void FieldTextures(const fs::path& map) {
    Save(map / "test01_grass.png", WritePng(Grass().ToPicture()));
    Save(map / "test01_stone.png", WritePng(Paving().ToPicture()));
    Save(map / "test01_water.png", WritePng(Water().ToPicture()));
    Save(map / "test01_stone_h.png", WritePng(PavingHeights().ToPicture()));
    Save(map / "test01_sky.png", WritePng(Sky().ToPicture()));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Menu skin and balloon

void MenuSkin(const fs::path& bmp) {
    const Colour fill = Rgb(0x14203C, 0.86f), line = Rgb(0xC8D8FF, 0.9f),
                 shade = Rgb(0x5A74B0, 0.9f);
    Canvas tile(32, 32, fill);
    for (int i = 0; i < 32; ++i) tile.Blend(i, (i + 7) % 32, Rgb(0x20305A, 0.5f), 1);
    Save(bmp / "frame0.png", WritePng(tile.ToPicture()));

    // Side edges: the left half is the left edge (outer line at column 0).
    Canvas sides(16, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Colour c = x < 2 ? line : x < 4 ? shade : fill;
            sides.Blend(x, y, c, 1);
            sides.Blend(15 - x, y, c, 1);
        }
    }
    Save(bmp / "frame1.png", WritePng(sides.ToPicture()));
    Canvas edges(32, 16);
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 8; ++y) {
            const Colour c = y < 2 ? line : y < 4 ? shade : fill;
            edges.Blend(x, y, c, 1);
            edges.Blend(x, 15 - y, c, 1);
        }
    }
    Save(bmp / "frame2.png", WritePng(edges.ToPicture()));
    // Corners: the four quadrants of a square ring that meets the edges.
    Canvas corners(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int d = std::min(std::min(x, 15 - x), std::min(y, 15 - y));
            corners.Blend(x, y, d < 2 ? line : d < 4 ? shade : fill, 1);
        }
    }
    Save(bmp / "frame3.png", WritePng(corners.ToPicture()));
    // Scroll parts: thumb caps (upper left), thumb body (upper right), down and up arrows.
    Canvas scroll(32, 32);
    scroll.Ellipse(8, 8, 6, 6, line);
    scroll.Rect(2, 8, 14, 16, line);
    scroll.Rect(18, 0, 30, 16, line);
    scroll.Polygon({{2, 19}, {14, 19}, {8, 29}}, line);
    scroll.Polygon({{18, 29}, {30, 29}, {24, 19}}, line);
    Save(bmp / "frame4.png", WritePng(scroll.ToPicture()));

    // The balloon: 4 x 4 cells of 16 pixels; the pointer in column 3.
    Canvas balloon(64, 64);
    const Colour paper = Rgb(0xFFF8E6, 0.96f), rim = Rgb(0x8A6A40, 0.9f);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const float cx = std::clamp(x + 0.5f, 12.0f, 36.0f),
                        cy = std::clamp(y + 0.5f, 12.0f, 36.0f);
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d < 12) balloon.Blend(x, y, d > 10.5f ? rim : paper, std::min(1.0f, 12 - d));
        }
    }
    balloon.Rect(48, 0, 64, 8, paper);
    balloon.Polygon({{49, 8}, {63, 8}, {52, 30}}, paper);
    balloon.Line({49, 8}, {52, 30}, 1.5f, rim);
    balloon.Line({63, 8}, {52, 30}, 1.5f, rim);
    Save(bmp / "baloon.png", WritePng(balloon.ToPicture()));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Title screen

// The festival's great lantern: a warm glow, the paper body with its ribs, the cap and the
// tassel.
void Lantern(Canvas& c) {
    c.Glow(400, 170, 190, Rgb(0xFFB050, 0.45f));
    c.Ellipse(400, 170, 70, 88, Rgb(0xE8503A));
    c.Ellipse(392, 160, 48, 66, Rgb(0xFF8A50, 0.8f));
    for (float dx : {-44.0f, -22.0f, 0.0f, 22.0f, 44.0f})
        c.Line({400 + dx * 0.55f, 86}, {400 + dx * 0.55f, 254}, 1.2f, Rgb(0x8A2A20, 0.5f));
    c.Rect(372, 74, 428, 86, Rgb(0x3A2418));
    c.Rect(372, 254, 428, 266, Rgb(0x3A2418));
    c.Line({400, 266}, {400, 300}, 3, Rgb(0xD8A040));
    c.Circle(400, 304, 5, Rgb(0xD8A040));
}

// The first page over the live field behind it: the lantern in the sky, and a dusk that
// deepens towards the foot of the screen, so the buttons stand out from the meadow.
Canvas TitleOverlay() {
    Canvas c(kW, kH);
    c.VerticalGradient({{0.0f, Rgb(0x060A1E, 0.35f)},
                        {0.45f, Rgb(0x1C2452, 0.0f)},
                        {0.7f, Rgb(0x1C2452, 0.25f)},
                        {1.0f, Rgb(0x141630, 0.7f)}});
    Lantern(c);
    return c;
}

// The four buttons of the title's first page, 200 x 48 each in rows of a 256 x 256 sheet:
// start (a play mark), load (a bookmark), gallery (a framed picture), quit (a door). The hover
// sheet is lit.
Canvas TitleButtons(bool lit) {
    Canvas c(256, 256);
    const Colour face = lit ? Rgb(0xFFE6B0, 0.95f) : Rgb(0x2A3058, 0.88f);
    const Colour rim = lit ? Rgb(0xFFFFFF) : Rgb(0xC8A060);
    const Colour ink = lit ? Rgb(0x6A2A18) : Rgb(0xFFE0A0);
    for (int row = 0; row < 4; ++row) {
        const float top = row * 48.0f;
        c.Rect(2, top + 2, 198, top + 46, rim);
        c.Rect(4, top + 4, 196, top + 44, face);
        const float cx = 100, cy = top + 24;
        switch (row) {
            case 0:
                c.Polygon({{cx - 10, cy - 13}, {cx - 10, cy + 13}, {cx + 14, cy}}, ink);
                break;
            case 1:
                c.Polygon({{cx - 10, cy - 14},
                           {cx + 10, cy - 14},
                           {cx + 10, cy + 14},
                           {cx, cy + 6},
                           {cx - 10, cy + 14}},
                          ink);
                break;
            case 2:
                c.Rect(cx - 18, cy - 13, cx + 18, cy + 13, ink);
                c.Rect(cx - 15, cy - 10, cx + 15, cy + 10, face);
                c.Polygon({{cx - 15, cy + 10},
                           {cx - 4, cy - 4},
                           {cx + 4, cy + 4},
                           {cx + 8, cy},
                           {cx + 15, cy + 10}},
                          ink);
                c.Circle(cx + 8, cy - 5, 3, ink);
                break;
            default:
                c.Rect(cx - 11, cy - 15, cx + 11, cy + 15, ink);
                c.Rect(cx - 8, cy - 12, cx + 8, cy + 15, face);
                c.Circle(cx + 4, cy + 2, 2, ink);
                break;
        }
    }
    return c;
}

// A picture made smaller by a whole factor (box filter).
Picture Shrink(const Picture& big, int factor) {
    Picture small;
    small.width = big.width / factor;
    small.height = big.height / factor;
    small.argb.assign(static_cast<size_t>(small.width) * small.height, 0);
    for (uint32_t y = 0; y < small.height; ++y) {
        for (uint32_t x = 0; x < small.width; ++x) {
            uint32_t sum[4] = {};
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i) {
                    const uint32_t p = big.argb[(y * factor + j) * big.width + x * factor + i];
                    for (int k = 0; k < 4; ++k) sum[k] += (p >> (8 * k)) & 0xFF;
                }
            uint32_t out = 0;
            for (int k = 0; k < 4; ++k) out |= (sum[k] / (factor * factor)) << (8 * k);
            small.at(x, y) = out;
        }
    }
    return small;
}

// A small 96 x 30 button in its two looks (normal above, lit below) on a 128 x 64 sheet; `icon`
// draws into each look at its top in the look's ink.
template <typename Icon>
Picture SmallButton(Icon icon) {
    Canvas c(128, 64);
    for (int row = 0; row < 2; ++row) {
        const float top = row * 32.0f;
        c.Rect(0, top, 96, top + 30, Rgb(row ? 0xFFFFFF : 0xC8A060));
        c.Rect(2, top + 2, 94, top + 28, row ? Rgb(0xFFE6B0) : Rgb(0x2A3058, 0.9f));
        icon(c, top, row ? Rgb(0x6A2A18) : Rgb(0xFFE0A0));
    }
    return c.ToPicture();
}

// The gallery's sheets, 512 x 128 with two 160 x 120 cells: the two pictures the story
// unlocks, and the lock shown while a picture is not seen yet.
void GallerySheets(const fs::path& title) {
    Picture thumbs;
    thumbs.width = 512;
    thumbs.height = 128;
    thumbs.argb.assign(512u * 128u, 0);
    const Picture cells[] = {Shrink(RiverNight().ToPicture(), 5),
                             Shrink(HillStars().ToPicture(), 5)};
    for (int i = 0; i < 2; ++i)
        for (uint32_t y = 0; y < 120; ++y)
            for (uint32_t x = 0; x < 160; ++x) {
                const bool frame = x < 2 || y < 2 || x >= 158 || y >= 118;
                thumbs.at(i * 160 + x, y) = frame ? 0xFFE8C890 : cells[i].at(x, y);
            }
    Save(title / "thumbs.png", WritePng(thumbs));
    Canvas locked(512, 128);
    for (int i = 0; i < 2; ++i) {
        const float x0 = i * 160.0f;
        locked.Rect(x0, 0, x0 + 160, 120, Rgb(0xC8A060, 0.9f));
        locked.Rect(x0 + 2, 2, x0 + 158, 118, Rgb(0x1C2040, 0.92f));
        locked.Ellipse(x0 + 80, 50, 16, 18, Rgb(0xC8A060));
        locked.Ellipse(x0 + 80, 50, 10, 12, Rgb(0x1C2040));
        locked.Rect(x0 + 60, 56, x0 + 100, 88, Rgb(0xC8A060));
        locked.Circle(x0 + 80, 70, 4, Rgb(0x1C2040));
    }
    Save(title / "locked.png", WritePng(locked.ToPicture()));
    // The way back to the first page: an arrow on a small button.
    Save(title / "back.png", WritePng(SmallButton([](Canvas& c, float top, Colour ink) {
             c.Polygon({{34, top + 15}, {50, top + 5}, {50, top + 25}}, ink);
             c.Rect(48, top + 11, 64, top + 19, ink);
         })));
    // The first page's way to the ranking: a podium.
    Save(title / "rank.png", WritePng(SmallButton([](Canvas& c, float top, Colour ink) {
             c.Rect(34, top + 13, 43, top + 24, ink);
             c.Rect(44, top + 7, 53, top + 24, ink);
             c.Rect(54, top + 16, 63, top + 24, ink);
         })));
}

// The arena's button (120 x 48, lit below at 64): two crossed poles, as the friends spar.
Canvas ArenaButton() {
    Canvas c(128, 128);
    for (int row = 0; row < 2; ++row) {
        const float top = row * 64.0f;
        c.Rect(2, top + 2, 118, top + 46, row ? Rgb(0xFFFFFF) : Rgb(0xC8A060));
        c.Rect(4, top + 4, 116, top + 44, row ? Rgb(0xFFE6B0, 0.95f) : Rgb(0x2A3058, 0.88f));
        const Colour ink = row ? Rgb(0x6A2A18) : Rgb(0xFFE0A0);
        c.Line({44, top + 10}, {76, top + 38}, 4, ink);
        c.Line({76, top + 10}, {44, top + 38}, 4, ink);
        c.Circle(44, top + 10, 3.5f, ink);
        c.Circle(76, top + 10, 3.5f, ink);
    }
    return c;
}

void TitlePictures(const fs::path& bmp) {
    const fs::path title = bmp / "title";
    Save(title / "arena.png", WritePng(ArenaButton().ToPicture()));
    Save(title / "overlay.png", WritePng(TitleOverlay().ToPicture()));
    Save(title / "buttons.png", WritePng(TitleButtons(false).ToPicture()));
    Save(title / "buttons_hover.png", WritePng(TitleButtons(true).ToPicture()));
    GallerySheets(title);
}

// The mouse cursor: four 32 x 32 cells (0 and 1 arrows, 2 a pointing finger, 3 waiting).
Canvas Cursor() {
    Canvas c(128, 32);
    const Colour ink = Rgb(0x1A2040), light = Rgb(0xFFFFFF);
    auto arrow = [&](float x0) {
        const std::vector<Point> shape = {{x0 + 1, 1},   {x0 + 1, 22}, {x0 + 6, 17}, {x0 + 10, 26},
                                          {x0 + 13, 25}, {x0 + 9, 16}, {x0 + 16, 16}};
        c.Polygon(shape, ink);
        std::vector<Point> inner;
        for (const Point& p : shape)
            inner.push_back({x0 + 1 + (p.x - x0 - 1) * 0.8f + 0.9f, 1 + (p.y - 1) * 0.8f + 2.2f});
        c.Polygon(inner, light);
    };
    arrow(0);
    arrow(32);
    c.Circle(32 + 22, 8, 3, Rgb(0xFFD060));
    // The finger, its tip at (12, 0) of the cell.
    c.Rect(64 + 9, 1, 64 + 15, 16, ink);
    c.Rect(64 + 10, 2, 64 + 14, 16, light);
    c.Ellipse(64 + 14, 22, 9, 8, ink);
    c.Ellipse(64 + 14, 22, 7.5f, 6.5f, light);
    c.Polygon({{96 + 8, 4}, {96 + 24, 4}, {96 + 16, 16}}, ink);
    c.Polygon({{96 + 8, 28}, {96 + 24, 28}, {96 + 16, 16}}, ink);
    c.Polygon({{96 + 11, 6}, {96 + 21, 6}, {96 + 16, 13}}, Rgb(0xFFE090));
    return c;
}

// The battle's blob shadow: light where it darkens most (it is drawn subtracting its colour),
// fading out to the edge.
Canvas BlobShadow() {
    Canvas c(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float d = std::hypot(x + 0.5f - 32, y + 0.5f - 32) / 30;
            if (d >= 1) continue;
            const float v = 0.7f * (1 - d * d);
            c.Blend(x, y, Colour{v, v, v, 1}, v);
        }
    return c;
}

// The lightning bolts' ribbon (bmp\effect\thunder_00.png): across each 16 texels a white
// core fading out to both edges, along the bolt a wavering brightness that the bolts'
// random pattern jumps make flicker.
Canvas ThunderRibbon() {
    Canvas c(64, 64);
    for (int y = 0; y < 64; ++y) {
        // Whole waves over the 64 rows, so the pattern wraps without a seam.
        const float turn = 6.2831853f * y / 64;
        const float pulse = 0.75f + 0.25f * std::sin(3 * turn) * std::sin(5 * turn + 1);
        for (int x = 0; x < 64; ++x) {
            const float across = ((x % 16) + 0.5f - 8) / 3.2f;
            const float v = pulse * std::exp(-across * across);
            c.Blend(x, y, Colour{1, 1, 1, 1}, v);
        }
    }
    return c;
}

// The pictures every battle keeps ready for its effects (bmp\effect\shot00.png,
// explo_16.png; blood_00.png is one of effect_pictures.h): the sheet of shots and a 4 x 4
// sheet of an explosion's frames growing and fading.
//
// The shots' sheet is cut by effect type (the effects' UV table): each cell holds a pale
// glowing bolt pointing up its v axis, the way a shot flies, or a hit mark's spark; the
// effect's colour tints it.
Canvas ShotSheet() {
    constexpr float kCells[][4] = {
        {0, 0.25f, 0.1875f, 0.5f},      {0.5f, 0.75f, 0.75f, 1},    {0.8125f, 0.25f, 1, 0.5f},
        {0.5f, 0.5f, 0.75f, 0.75f},     {0, 0, 0.125f, 0.125f},     {0, 0.125f, 0.125f, 0.25f},
        {0.125f, 0.125f, 0.25f, 0.25f}, {0.125f, 0, 0.25f, 0.125f}, {0.1875f, 0.25f, 0.25f, 0.5f},
        {0.75f, 0.25f, 0.8125f, 0.5f},  {0.25f, 0, 0.5f, 0.25f},    {0.25f, 0.25f, 0.5f, 0.5f},
        {0.5f, 0.25f, 0.75f, 0.5f},     {0.5f, 0, 0.75f, 0.25f},    {0.75f, 0.75f, 1, 1},
        {0.75f, 0.5f, 1, 0.75f},        {0, 0.5f, 0.25f, 0.75f},    {0.25f, 0.5f, 0.5f, 0.75f},
        {0, 0.75f, 0.25f, 1},           {0.25f, 0.75f, 0.5f, 1},
    };
    Canvas c(256, 256);
    for (const auto& cell : kCells) {
        const float l = cell[0] * 256, t = cell[1] * 256, r = cell[2] * 256, b = cell[3] * 256;
        const float cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
        c.Glow(cx, cy, std::min(rx, ry) * 0.95f, Rgb(0xFFFFFF, 0.55f));
        c.Ellipse(cx, cy, rx * 0.45f, ry * 0.8f, Rgb(0xFFF6E8, 0.9f));
        c.Ellipse(cx, cy - ry * 0.2f, rx * 0.25f, ry * 0.45f, Rgb(0xFFFFFF));
    }
    // The hit marks' four cells in the top right corner: sparks of six and eight rays.
    constexpr float kSparks[][3] = {
        {0.75f, 0, 6}, {0.875f, 0, 8}, {0.875f, 0.125f, 6}, {0.75f, 0.125f, 8}};
    for (const auto& spark : kSparks) {
        const float cx = (spark[0] + 0.0625f) * 256, cy = (spark[1] + 0.0625f) * 256;
        c.Glow(cx, cy, 15, Rgb(0xFFFFFF, 0.7f));
        for (int ray = 0; ray < spark[2]; ++ray) {
            const float a = 6.2831853f * ray / spark[2], reach = ray % 2 ? 9.0f : 15.0f;
            c.Line({cx, cy}, {cx + std::cos(a) * reach, cy + std::sin(a) * reach}, 1.6f,
                   Rgb(0xFFF6E8, 0.9f));
        }
    }
    return c;
}

// Two more shot pictures: an orb in the lower right quarter (the only cell its type shows)
// and a star.
Canvas ShotOrb() {
    Canvas c(64, 64);
    c.Glow(48, 48, 15, Rgb(0xFFFFFF, 0.6f));
    c.Ellipse(48, 48, 10, 10, Rgb(0xFFF6E8, 0.9f));
    c.Ellipse(46, 46, 4, 4, Rgb(0xFFFFFF));
    return c;
}

Canvas ShotStar() {
    Canvas c(32, 32);
    c.Glow(16, 16, 15, Rgb(0xFFFFFF, 0.6f));
    c.Polygon({{16, 2}, {19, 13}, {30, 16}, {19, 19}, {16, 30}, {13, 19}, {2, 16}, {13, 13}},
              Rgb(0xFFF6E8));
    return c;
}

Canvas ExplosionSheet() {
    Canvas c(256, 256);
    for (int frame = 0; frame < 16; ++frame) {
        const float t = (frame + 0.5f) / 16;
        const float cx = (frame % 4) * 64 + 32.0f, cy = (frame / 4) * 64 + 32.0f;
        c.Glow(cx, cy, 8 + 22 * t, Rgb(0xFF7A20, 1 - t));
        c.Ellipse(cx, cy, 4 + 16 * t, 4 + 16 * t, Rgb(0xFFE8A0, 0.9f * (1 - t)));
    }
    return c;
}

// The streaks that sweep behind the cut-ins (bmp\effect\cutin.png): soft bright bands along
// v that wrap without a seam, so the scrolling texture never shows an edge.
Canvas CutInStreaks() {
    Canvas c(64, 64);
    for (int x = 0; x < 64; ++x) {
        const float turn = 6.2831853f * x / 64;
        const float v = 0.5f + 0.5f * std::sin(4 * turn) * std::sin(7 * turn + 2);
        for (int y = 0; y < 64; ++y) c.Blend(x, y, Colour{1, 1, 1, 1}, v * v);
    }
    return c;
}

// The battle's captions on one sheet: the pause panel at (0, 136)-(212, 208), a pause sign on
// a lantern-red band, and the player-down panel in two halves, (0, 4)-(220, 68) and
// (0, 68)-(220, 132), that the battle lays side by side: a fallen lantern on a dark band.
Canvas BattleCaptions() {
    Canvas c(256, 256);
    const Colour band = Rgb(0x8A2A24, 0.85f), rim = Rgb(0xFFD27A), light = Rgb(0xFFF3D6);
    c.Rect(4, 140, 208, 204, band);
    c.Line({4, 140}, {208, 140}, 2, rim);
    c.Line({4, 204}, {208, 204}, 2, rim);
    c.Rect(92, 152, 102, 192, light);
    c.Rect(110, 152, 120, 192, light);
    // The player-down band, 440 x 64, cut in two: the left half above the right.
    Canvas down(440, 64);
    down.Rect(4, 4, 436, 60, Rgb(0x1E1A2E, 0.85f));
    down.Line({4, 4}, {436, 4}, 2, rim);
    down.Line({4, 60}, {436, 60}, 2, rim);
    down.Ellipse(220, 34, 30, 18, Rgb(0xC8463A));
    down.Rect(196, 14, 244, 20, Rgb(0x4A2A18));
    down.Line({190, 50}, {250, 50}, 3, Rgb(0x4A2A18));
    down.Glow(220, 34, 40, Rgb(0xFF9A40, 0.5f));
    c.Copy(down, 0, 0, 220, 64, 0, 4);
    c.Copy(down, 220, 0, 220, 64, 0, 68);
    return c;
}

int Pictures(const fs::path& game) {
    const fs::path bmp = game / "bmp";
    Save(bmp / "visual" / "town_dawn.jpg", WriteJpeg(TownDawn().ToPicture(), 90));
    Save(bmp / "visual" / "market.jpg", WriteJpeg(Market().ToPicture(), 90));
    Save(bmp / "visual" / "river_night.jpg", WriteJpeg(RiverNight().ToPicture(), 90));
    Save(bmp / "visual" / "hill_stars.jpg", WriteJpeg(HillStars().ToPicture(), 90));
    const FaceLook suyue{0x3A2630, 0xE58FA0, 0x7A4A30, true, 0, true};
    const FaceLook linfeng{0x1F2230, 0x4A6FA5, 0x2E3A5A, false, 0, false};
    Save(bmp / "face" / "sy_smile.png", WritePng(Face(suyue).ToPicture()));
    FaceLook look = suyue;
    look.mouth = 1;
    Save(bmp / "face" / "sy_surprise.png", WritePng(Face(look).ToPicture()));
    Save(bmp / "face" / "lf_smile.png", WritePng(Face(linfeng).ToPicture()));
    look = linfeng;
    look.mouth = 2;
    Save(bmp / "face" / "lf_calm.png", WritePng(Face(look).ToPicture()));
    const fs::path sprite = game / "sprite";
    Save(sprite / "stand" / "sy.png", WritePng(Stand(suyue).ToPicture()));
    Save(sprite / "stand" / "lf.png", WritePng(Stand(linfeng).ToPicture()));
    Save(sprite / "mascot.png", WritePng(Mascot().ToPicture()));
    Save(sprite / "battle" / "lantern.png", WritePng(RiverLantern().ToPicture()));
    Save(sprite / "unit" / "board01.png", WritePng(UnitSheet().ToPicture()));
    Save(bmp / "BTBOARD1.png", WritePng(SpiritFromAbove().ToPicture()));
    Save(bmp / "BTBOARD2.png", WritePng(BossFromAbove().ToPicture()));
    Save(bmp / "BTBOARD3.png", WritePng(StarItem().ToPicture()));
    Save(bmp / "battle" / "shadow.png", WritePng(BlobShadow().ToPicture()));
    Save(bmp / "effect" / "thunder_00.png", WritePng(ThunderRibbon().ToPicture()));
    Save(bmp / "effect" / "shot00.png", WritePng(ShotSheet().ToPicture()));
    Save(bmp / "effect" / "shot01.png", WritePng(ShotOrb().ToPicture()));
    Save(bmp / "effect" / "shot02.png", WritePng(ShotStar().ToPicture()));
    Save(bmp / "effect" / "explo_16.png", WritePng(ExplosionSheet().ToPicture()));
    Save(bmp / "effect" / "cutin.png", WritePng(CutInStreaks().ToPicture()));
    Save(bmp / "battle" / "caption.png", WritePng(BattleCaptions().ToPicture()));
    MenuSkin(bmp);
    Save(bmp / "cursor.png", WritePng(Cursor().ToPicture()));
    TitlePictures(bmp);
    FieldTextures(game / "mesh" / "map");
    PaintHudPictures(bmp / "effect");
    const FaceLook qingmei{0x2A1E14, 0x6AA57A, 0x5A3A20, true, 0, false};
    PaintEffectPictures(bmp / "effect", suyue, linfeng, qingmei);
    return 0;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Music

int Music(const fs::path& out) {
    constexpr uint32_t kRate = 22050;
    constexpr double kBeat = 0.5;  // seconds
    // A pentatonic melody over four chords, in beats: note (semitones from A4; 99 rest), length.
    struct Note {
        int pitch;
        double beats;
    };
    const std::vector<Note> melody = {
        {3, 1}, {5, 1},  {7, 2},  {10, 1}, {7, 1}, {5, 2}, {3, 1}, {0, 1}, {3, 2}, {5, 2},  {99, 2},
        {7, 1}, {10, 1}, {12, 2}, {10, 1}, {7, 1}, {5, 2}, {3, 1}, {5, 1}, {0, 4}, {99, 2},
    };
    const int chords[4][3] = {{-9, -5, -2}, {-14, -10, -7}, {-12, -9, -5}, {-16, -12, -9}};
    double total_beats = 0;
    for (const Note& n : melody) total_beats += n.beats;
    const size_t frames = static_cast<size_t>(total_beats * kBeat * kRate);
    std::vector<double> mix(frames, 0.0);
    auto hz = [](int semitones) { return 440.0 * std::pow(2.0, semitones / 12.0); };
    auto tone = [&](double start, double length, double f, double amp, double decay) {
        const size_t s0 = static_cast<size_t>(start * kRate);
        const size_t n = static_cast<size_t>((length + 0.6) * kRate);
        for (size_t i = 0; i < n && s0 + i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double env = std::min(1.0, t / 0.02) * std::exp(-t * decay);
            const double v = std::sin(2 * M_PI * f * t) + 0.3 * std::sin(4 * M_PI * f * t) +
                             0.1 * std::sin(6 * M_PI * f * t);
            mix[s0 + i] += amp * env * v;
        }
    };
    double at = 0;
    for (const Note& n : melody) {
        if (n.pitch != 99) tone(at * kBeat, n.beats * kBeat, hz(n.pitch), 0.22, 2.2);
        at += n.beats;
    }
    // Soft chords, one a bar of four beats, and a bell at each bar's start.
    for (int bar = 0; bar * 4 < total_beats; ++bar) {
        const int* chord = chords[bar % 4];
        for (int k = 0; k < 3; ++k) tone(bar * 4 * kBeat, 4 * kBeat, hz(chord[k]), 0.07, 0.9);
        tone(bar * 4 * kBeat, kBeat, hz(chord[0] + 24), 0.05, 4.0);
    }
    // The end fades into the start, so the loop has no seam.
    const size_t tail = kRate / 2;
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        double v = mix[i];
        if (i + tail > frames) v *= static_cast<double>(frames - i) / tail;
        if (i < kRate / 50) v *= static_cast<double>(i) / (kRate / 50);
        samples[i] = static_cast<int16_t>(std::lround(std::tanh(v) * 26000));
    }
    const std::string wave = BuildWave(platform::MakePcmFormat(1, kRate, 16), SampleBytes(samples));
    Save(out, std::vector<uint8_t>(wave.begin(), wave.end()));
    return 0;
}

// A tenth of a second of silence (the voice that wakes the sound device at start-up).
int Silence(const fs::path& out) {
    const std::vector<int16_t> samples(2205, 0);
    const std::string wave = BuildWave(platform::MakePcmFormat(1, 22050, 16), SampleBytes(samples));
    Save(out, std::vector<uint8_t>(wave.begin(), wave.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (argc == 3 && what == "pictures") return Pictures(argv[2]);
    if (argc == 3 && what == "music") return Music(argv[2]);
    if (argc == 3 && what == "silence") return Silence(argv[2]);
    std::fprintf(stderr,
                 "usage: samplegen pictures <game dir> | music <file.wav> | silence <file.wav>\n");
    return 2;
}
