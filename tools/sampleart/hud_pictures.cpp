// Index of this file:
// [SECTION] Dot letters
// [SECTION] Status column
// [SECTION] Unit figures
// [SECTION] Result tally
// [SECTION] Name entry and ranking
// [SECTION] Unit selector
#include "tools/sampleart/hud_pictures.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/picture/picture_writer.h"
#include "tools/sampleart/canvas.h"
#include "tools/sampleart/figures.h"

namespace fs = std::filesystem;

namespace {

const Colour kGold = Rgb(0xFFD27A);
const Colour kWarm = Rgb(0xFFF3D6);
const Colour kInkBlue = Rgb(0x141228);
const Colour kLanternRed = Rgb(0xE8483A);
const Colour kNight = Rgb(0x1E1A3A);

void SavePng(const fs::path& path, const Canvas& c) {
    SaveOrExit(path, WritePng(c.ToPicture()));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Dot letters

// 5 x 7 dot glyphs, row by row, '#' a dot.
struct Glyph {
    char code;
    const char* rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'*', {"     ", "# # #", " ### ", "#####", " ### ", "# # #", "     "}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'x', {"     ", "#   #", " # # ", "  #  ", " # # ", "#   #", "     "}},
    {'<', {"   # ", "  #  ", " #   ", "#    ", " #   ", "  #  ", "   # "}},
};

const Glyph* FindGlyph(char code) {
    for (const Glyph& g : kGlyphs)
        if (g.code == code) return &g;
    return nullptr;
}

// One glyph with its top-left dot cell at (x, y), each dot `dot` pixels, with a dark
// outline so that it reads on any background.
void DotGlyph(Canvas& c, char code, float x, float y, float dot, const Colour& colour) {
    const Glyph* g = FindGlyph(code);
    if (!g) return;
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (g->rows[row][col] != '#') continue;
                const float cx = x + (col + 0.5f) * dot, cy = y + (row + 0.5f) * dot;
                if (pass == 0)
                    c.Circle(cx, cy, dot * 0.85f, Rgb(0x120E20, 0.8f), 1.0f);
                else
                    c.Circle(cx, cy, dot * 0.5f, colour, 0.8f);
            }
    }
}

// A text centred in the box, 6 dots a letter.
void DotText(Canvas& c, const char* text, float left, float top, float right, float bottom,
             float dot, const Colour& colour) {
    const float n = static_cast<float>(std::strlen(text));
    const float w = (n * 6 - 1) * dot, h = 7 * dot;
    float x = left + (right - left - w) / 2;
    const float y = top + (bottom - top - h) / 2;
    for (const char* p = text; *p; ++p, x += 6 * dot) DotGlyph(c, *p, x, y, dot, colour);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Status column

void Star(Canvas& c, float cx, float cy, float r, const Colour& colour) {
    std::vector<Point> points;
    for (int i = 0; i < 10; ++i) {
        const float a = -1.5708f + i * 0.6283f, rr = i % 2 ? r * 0.45f : r;
        points.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    c.Polygon(points, colour);
}

void Heart(Canvas& c, float cx, float cy, float r, const Colour& colour) {
    c.Circle(cx - r * 0.45f, cy - r * 0.2f, r * 0.5f, colour);
    c.Circle(cx + r * 0.45f, cy - r * 0.2f, r * 0.5f, colour);
    c.Polygon({{cx - r * 0.93f, cy}, {cx + r * 0.93f, cy}, {cx, cy + r * 0.9f}}, colour);
}

// The icons, each in a 24 x 24 cell: a gold coin, a star, a blue spark, a heart.
void Icons(Canvas& c, float y) {
    c.Circle(12, y + 12, 9, Rgb(0xB07A20));
    c.Circle(12, y + 12, 7, kGold);
    c.Rect(10, y + 7, 14, y + 17, Rgb(0xB07A20));
    Star(c, 36, y + 12, 10.5f, kGold);
    Star(c, 36, y + 12, 5, kWarm);
    c.Glow(60, y + 12, 11, Rgb(0x80C8FF, 0.9f));
    c.Circle(60, y + 12, 6, Rgb(0xA8E0FF));
    c.Circle(60, y + 12, 3, Rgb(0xFFFFFF));
    Heart(c, 84, y + 12, 10, kLanternRed);
    c.Circle(80, y + 9, 2, Rgb(0xFFC0B0, 0.8f));
}

// The sheet: labels, digits, icons and the gauge's strips.
Canvas StatusSheet() {
    Canvas c(256, 256);
    DotText(c, "SCORE", 0, 0, 72, 40, 2, kGold);
    DotText(c, "CHARGE", 72, 0, 144, 40, 2, kGold);
    DotText(c, "LIFE", 144, 0, 216, 40, 2, kGold);
    DotText(c, "HI", 0, 40, 72, 80, 3, kGold);
    DotText(c, "LV", 72, 40, 120, 80, 3, kGold);
    DotText(c, "x", 120, 40, 148, 68, 2, kWarm);
    for (int d = 0; d < 10; ++d)
        DotText(c, std::string(1, static_cast<char>('0' + d)).c_str(), 24.0f * d, 80,
                24.0f * d + 24, 120, 4, kWarm);
    Icons(c, 120);
    DotText(c, "TOTAL", 72, 144, 144, 184, 2, kGold);
    // The gauge: a dark frame with a gold rim, and the fill strip, red to lantern orange.
    c.Rect(4, 189, 252, 196, Rgb(0x0C0A18));
    c.Rect(4, 189, 252, 190, kGold);
    c.Rect(4, 195, 252, 196, kGold);
    c.Rect(4, 189, 5, 196, kGold);
    c.Rect(251, 189, 252, 196, kGold);
    for (int x = 6; x < 250; ++x)
        c.Rect(static_cast<float>(x), 203, x + 1.0f, 206,
               Mix(Rgb(0xC0282A), Rgb(0xFFA040), (x - 6) / 244.0f));
    return c;
}

// The column's background, 512 x 600: night blue to plum, faint stars, a gold rim on the
// left, darker bands behind the counters and the icon rows.
Canvas StatusBackground() {
    Canvas c(512, 600);
    c.VerticalGradient({{0, Rgb(0x1A1838)}, {0.6f, Rgb(0x2A1E44)}, {1, Rgb(0x3A2030)}});
    Dice dice(22);
    for (int i = 0; i < 90; ++i)
        c.Circle(dice.Range(0, 512), dice.Range(0, 600), dice.Range(0.4f, 1.1f),
                 Rgb(0xFFF6E0, dice.Range(0.2f, 0.6f)));
    c.Glow(120, 330, 160, Rgb(0xFF9A40, 0.18f));
    c.Rect(0, 0, 512, 124, Rgb(0x0C0A18, 0.55f));
    c.Rect(0, 452, 512, 580, Rgb(0x0C0A18, 0.55f));
    c.Rect(0, 124, 512, 126, Rgb(0xFFD27A, 0.6f));
    c.Rect(0, 450, 512, 452, Rgb(0xFFD27A, 0.6f));
    c.Rect(0, 0, 3, 600, kGold);
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Unit figures

const FaceLook kSuYue{0x3A2630, 0xE58FA0, 0x7A4A30, true, 0, true};
const FaceLook kLinFeng{0x1F2230, 0x4A6FA5, 0x2E3A5A, false, 0, false};
const FaceLook kQiuYe{0x7A3A20, 0x5A9A60, 0x3A6A30, true, 0, false};
const FaceLook kMoYan{0x40404A, 0x8A5AB0, 0x5A3A7A, false, 0, true};

// Faces 0 to 3: smiling, surprised, hurt (eyes shut), calm.
FaceLook FaceOf(FaceLook look, int face) {
    look.mouth = face == 0 ? 0 : face == 3 ? 2 : 1;
    return look;
}
Eyes EyesOf(int face) {
    return face == 2 ? Eyes::kClosed : Eyes::kOpen;
}

// A portrait card of w x h: a dark rounded panel with a rim, the head and shoulders.
Canvas PortraitCard(int w, int h, const FaceLook& look, int face, float scale, uint32_t tint) {
    Canvas card(w, h);
    card.Rect(2, 2, w - 2.0f, h - 2.0f, Mix(kNight, Rgb(tint), 0.35f));
    card.Glow(w / 2.0f, h * 0.45f, w * 0.6f, Rgb(0xFFC080, 0.25f));
    Portrait(card, w / 2.0f, h * 0.55f, scale, FaceOf(look, face), EyesOf(face));
    if (face == 2) card.Rect(2, 2, w - 2.0f, h - 2.0f, Rgb(0xFF3020, 0.18f));
    for (const auto& [a, b] : {std::pair<Point, Point>{{1, 1}, {w - 1.0f, 1}},
                               {{1, h - 1.0f}, {w - 1.0f, h - 1.0f}},
                               {{1, 1}, {1, h - 1.0f}},
                               {{w - 1.0f, 1}, {w - 1.0f, h - 1.0f}}})
        card.Line(a, b, 2, kGold);
    return card;
}

// Kinds 1 and 2: the standing figure with its top-left corner at `at`, and four faces in
// a column at face_x, 112 apart, each the figure's own head (same scale, centred in its
// cell) with another expression, so that the HUD draws it right over the body's face.
Canvas BodyWithFaces(const FaceLook& look, Point at, int face_x, int face_w) {
    Canvas c(512, 512);
    Canvas figure(240, 440);
    StandFigure(figure, look);
    c.Glow(at.x + 120, at.y + 200, 190, Rgb(0xFFB060, 0.25f));
    c.Paste(figure, static_cast<int>(at.x), static_cast<int>(at.y));
    for (int f = 0; f < 4; ++f) {
        Canvas cell(face_w, 96);
        // The stand figure's head is drawn at 0.8 of the face picture's size.
        Portrait(cell, face_w / 2.0f, 48, 0.8f, FaceOf(look, f), EyesOf(f));
        c.Paste(cell, face_x, 8 + 112 * f);
    }
    return c;
}

// Kinds 3 and 4: the figure and face as one cell, four cells two by two.
Canvas FaceCells(const FaceLook& look, int w, int h, uint32_t tint) {
    Canvas c(512, 512);
    for (int f = 0; f < 4; ++f)
        c.Paste(PortraitCard(w, h, look, f, 0.95f, tint), w * (f % 2), h * (f / 2));
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Result tally

// Stage numbers in 40 x 64 cells, the title, the clear picture and the separator.
Canvas ResultSheet() {
    Canvas c(256, 256);
    for (int n = 1; n <= 6; ++n)
        DotText(c, std::to_string(n).c_str(), 40.0f * (n - 1), 0, 40.0f * n, 64, 5, kGold);
    DotText(c, "STAGE", 0, 64, 232, 128, 6, kGold);
    DotText(c, "CLEAR", 0, 128, 124, 192, 3.6f, Rgb(0xFFB0A0));
    // The separator: diamond ends (32-48 and 58-74) and a middle piece (48-58) that is
    // stretched between them.
    c.Polygon({{34, 198}, {40, 193}, {46, 198}, {40, 203}}, kGold);
    c.Rect(44, 197, 48, 199, kGold);
    c.Rect(48, 197, 58, 199, kGold);
    c.Rect(58, 197, 62, 199, kGold);
    c.Polygon({{60, 198}, {66, 193}, {72, 198}, {66, 203}}, kGold);
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Name entry and ranking

// The 99 letters: 0 blank, 1-26 A to Z, 27-36 the digits, then signs, then little shapes.
constexpr char kLetterSigns[] = ".-!?+*/=:x<";

void Letter(Canvas& c, int letter, float x, float y) {
    const float dot = 5;
    if (letter == 0) return;
    auto glyph = [&](char code) {
        DotGlyph(c, code, x + (40 - 5 * dot) / 2, y + (48 - 7 * dot) / 2, dot, kWarm);
    };
    if (letter <= 26) return glyph(static_cast<char>('A' + letter - 1));
    if (letter <= 36) return glyph(static_cast<char>('0' + letter - 27));
    const int sign = letter - 37;
    if (sign < static_cast<int>(sizeof kLetterSigns - 1)) return glyph(kLetterSigns[sign]);
    // Shapes in four kinds and the festival's colours.
    const int shape = letter - 37 - static_cast<int>(sizeof kLetterSigns - 1);
    const uint32_t colours[] = {0xE8483A, 0xFFD27A, 0x80C8FF, 0xFF8FA0, 0x90E090, 0xC0A0FF,
                                0xFFA040, 0xFFFFFF, 0x60D0C0, 0xFF6080, 0xE0E070, 0xA0B0FF};
    const Colour colour = Rgb(colours[(shape / 4) % 12]);
    const float cx = x + 20, cy = y + 24;
    c.Circle(cx, cy, 15, Rgb(0x120E20, 0.7f));
    switch (shape % 4) {
        case 0:
            Star(c, cx, cy, 13, colour);
            break;
        case 1:
            Heart(c, cx, cy, 12, colour);
            break;
        case 2:
            c.Circle(cx, cy, 10, colour);
            break;
        default:
            c.Polygon({{cx, cy - 13}, {cx + 11, cy}, {cx, cy + 13}, {cx - 11, cy}}, colour);
    }
}

// The letter sheet, 512 x 512: letters in 12 columns of 40 x 48 cells, the end mark, the
// score digits, the cursor box and the underline.
Canvas LetterSheet() {
    Canvas c(512, 512);
    for (int l = 0; l < 99; ++l) Letter(c, l, 40.0f * (l % 12), 48.0f * (l / 12));
    c.Rect(162, 388, 198, 428, Rgb(0x8A2A24, 0.9f));
    DotText(c, "OK", 160, 384, 200, 432, 3, kWarm);
    for (int d = 0; d < 10; ++d)
        DotText(c, std::to_string(d).c_str(), 24.0f * d, 432, 24.0f * d + 24, 472, 4, kWarm);
    for (float i = 0; i < 3; ++i)
        for (const auto& [a, b] : {std::pair<Point, Point>{{241 + i, 433 + i}, {283 - i, 433 + i}},
                                   {{241 + i, 483 - i}, {283 - i, 483 - i}},
                                   {{241 + i, 433 + i}, {241 + i, 483 - i}},
                                   {{283 - i, 433 + i}, {283 - i, 483 - i}}})
            c.Line(a, b, 1, i == 1 ? kWarm : kGold);
    c.Rect(2, 474, 38, 478, kGold);
    return c;
}

// A night sky of 800 x 600 with lanterns: the backdrop of the ranking and the selection.
Canvas NightBoard(uint32_t seed, bool board) {
    Canvas c(800, 600);
    c.VerticalGradient({{0, Rgb(0x0E0C24)}, {0.7f, Rgb(0x28204A)}, {1, Rgb(0x4A2A3A)}});
    Dice dice(seed);
    for (int i = 0; i < 220; ++i)
        c.Circle(dice.Range(0, 800), dice.Range(0, 600), dice.Range(0.4f, 1.3f),
                 Rgb(0xFFF6E0, dice.Range(0.2f, 0.8f)));
    for (int i = 0; i < 9; ++i) {
        const float x = dice.Range(20, 780), y = dice.Range(380, 590), s = dice.Range(5, 11);
        c.Glow(x, y, s * 5, Rgb(0xFFA040, 0.35f));
        c.Ellipse(x, y, s, s * 0.8f, Rgb(0xFFD890));
    }
    if (board) {
        c.Rect(180, 80, 632, 578, Rgb(0x0C0A18, 0.6f));
        c.Rect(180, 80, 632, 82, kGold);
        c.Rect(180, 576, 632, 578, kGold);
    }
    return c;
}

// Titles of the three difficulties, the rank pictures 1 to 10 and the unit icons.
Canvas RankingSheet() {
    Canvas c(256, 256);
    const uint32_t medals[3] = {0xFFD27A, 0xD8E0F0, 0xE0A070};
    for (int i = 0; i < 10; ++i) {
        const float x = 44.0f * (i % 5), y = 48.0f * (i / 5);
        const Colour colour = i < 3 ? Rgb(medals[i]) : kWarm;
        if (i < 3) c.Circle(x + 22, y + 24, 19, Mix(kNight, colour, 0.35f));
        DotText(c, std::to_string(i + 1).c_str(), x, y, x + 44, y + 48, i == 9 ? 3 : 4, colour);
    }
    DotText(c, "EASY", 0, 96, 112, 148, 4, Rgb(0x90E090));
    DotText(c, "HARD", 112, 96, 224, 148, 4, Rgb(0xFF8070));
    DotText(c, "NORMAL", 0, 148, 160, 200, 4, kGold);
    const FaceLook looks[4] = {kSuYue, kLinFeng, kQiuYe, kMoYan};
    for (int k = 1; k <= 4; ++k)
        c.Paste(PortraitCard(46, 46, looks[k - 1], 0, 0.2f, 0x3A3A6A), 48 * k - 47, 201);
    return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Unit selector

// The figures: units 1 and 2 large (their stand figures on a glow), 3 and 4 small cards.
Canvas SelectionFigures() {
    Canvas c(1024, 1024);
    Canvas figure(240, 440);
    StandFigure(figure, kSuYue);
    c.Glow(248, 330, 240, Rgb(0xFFB0C0, 0.35f));
    c.Paste(figure, 128, 580 - 440);
    Canvas other(240, 440);
    StandFigure(other, kLinFeng);
    c.Glow(736, 320, 230, Rgb(0x90B0FF, 0.35f));
    c.Paste(other, 616, 560 - 440);
    c.Paste(PortraitCard(140, 136, kQiuYe, 0, 0.55f, 0x3A6A3A), 620, 564);
    c.Paste(PortraitCard(124, 128, kMoYan, 0, 0.5f, 0x5A3A7A), 496, 564);
    return c;
}

// The difficulty items, 64 high: 136, 192 and 136 wide.
Canvas DifficultyItems() {
    Canvas c(256, 256);
    const char* names[3] = {"EASY", "NORMAL", "HARD"};
    const float widths[3] = {136, 192, 136};
    for (int i = 0; i < 3; ++i) {
        const float y = 64.0f * i;
        c.Rect(4, y + 8, widths[i] - 4, y + 56, Rgb(0x8A2A24, 0.9f));
        c.Rect(4, y + 8, widths[i] - 4, y + 10, kGold);
        c.Rect(4, y + 54, widths[i] - 4, y + 56, kGold);
        DotText(c, names[i], 0, y, widths[i], y + 64, 4, kWarm);
    }
    return c;
}

}  // namespace

void PaintHudPictures(const fs::path& effect) {
    SavePng(effect / "status_01.png", StatusSheet());
    SavePng(effect / "status_02.png", StatusBackground());
    // The faces' cells sit over the head (120, 100) of the figure: kind 1's cell centre
    // (120, 256) is texel (120, 168) of its body, kind 2's (114, 260) is (114, 172).
    SavePng(effect / "status_03.png", BodyWithFaces(kSuYue, {0, 68}, 392, 112));
    SavePng(effect / "status_04.png", BodyWithFaces(kLinFeng, {-6, 72}, 396, 108));
    SavePng(effect / "status_08.png", FaceCells(kQiuYe, 256, 220, 0x3A6A3A));
    SavePng(effect / "status_09.png", FaceCells(kMoYan, 244, 224, 0x5A3A7A));
    SavePng(effect / "status_05.png", ResultSheet());
    SavePng(effect / "ranking00.png", NightBoard(31, true));
    SavePng(effect / "ranking01.png", LetterSheet());
    SavePng(effect / "ranking02.png", RankingSheet());
    SavePng(effect / "selection00.png", NightBoard(47, false));
    SavePng(effect / "selection01.png", SelectionFigures());
    SavePng(effect / "selection02a.png", DifficultyItems());
}
