/*
 * Checks font matching, text measuring and glyph drawing against the fonts installed on the
 * machine. Request fills in a logical font description, which goes either to MatchFont, to see
 * which file and synthetic styles are chosen, or through Make to a real Font. Drawing goes into a
 * Canvas, whose bytes are then examined pixel by pixel. Expectations are mostly relations, such as
 * sums, bounds and comparisons between two fonts, so they rest little on the exact shapes of the
 * glyphs.
 */
#include "platform/text/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

// GB2312 bytes, as the game stores face names and texts.
const std::string kHeiTi = "\xBA\xDA\xCC\xE5";   // 黑体
const std::string kSongTi = "\xCB\xCE\xCC\xE5";  // 宋体
const std::string kZhong = "\xD6\xD0";           // 中
// The family that Chinese requests must resolve to. It has to be installed for these tests to
// pass.
constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

FontRequest Request(std::string face, int32_t height, uint8_t char_set = 0, int32_t weight = 0,
                    bool italic = false, int32_t width = 0) {
    FontRequest r;
    r.face_name = std::move(face);
    r.height = height;
    r.width = width;
    r.weight = weight;
    r.italic = italic;
    r.char_set = char_set;
    return r;
}

// Returns null after reporting the error when the font can't be created, so callers assert the
// result before they use it.
std::unique_ptr<Font> Make(const FontRequest& request) {
    std::string error;
    std::unique_ptr<Font> font = Font::Create(request, &error);
    EXPECT_TRUE(font) << error;
    return font;
}

// A surface of one byte per pixel with no padding between rows, which is why View passes the width
// twice. The view points into bits, so the canvas must outlive it.
struct Canvas {
    int32_t width, height;
    std::vector<uint8_t> bits;
    Canvas(int32_t w, int32_t h, uint8_t fill = 0)
        : width(w), height(h), bits(size_t(w) * h, fill) {}
    GlyphCanvas View() { return GlyphCanvas{bits.data(), width, width, height}; }
    uint8_t at(int32_t x, int32_t y) const { return bits[size_t(y) * width + x]; }
    // The sum of all pixel values: on a canvas filled with 0 it is zero exactly when nothing was
    // drawn, and bolder text gives a larger sum.
    int64_t Ink() const {
        int64_t sum = 0;
        for (uint8_t b : bits) sum += b;
        return sum;
    }
};

TEST(FontMatchTest, FaceNamesAndCharacterSetsFindInstalledFonts) {
    struct Case {
        std::string face;
        uint8_t char_set;
        bool chinese;
    };
    // Either sign of Chinese is enough: a Chinese face name with character set 0, or the GB2312
    // set with a Latin or empty name. Only a Latin name with set 0 must stay away from the Chinese
    // family.
    const Case cases[] = {
        {kHeiTi, kCharSetGb2312, true},
        {kSongTi, kCharSetGb2312, true},
        {kHeiTi, 0, true},
        {"SimSun", 0, true},
        {"Arial", kCharSetGb2312, true},
        {"", kCharSetGb2312, true},
        {"Arial", 0, false},
        {"Courier New", 0, false},
    };
    for (const Case& c : cases) {
        FontMatch match;
        ASSERT_TRUE(MatchFont(Request(c.face, 16, c.char_set), &match)) << c.face;
        EXPECT_FALSE(match.path.empty()) << c.face;
        if (c.chinese) {
            EXPECT_EQ(match.family, kCjkFamily) << c.face;
        } else {
            EXPECT_NE(match.family, kCjkFamily) << c.face;
        }
    }
}

TEST(FontMatchTest, StylesAFaceLacksAreSynthesised) {
    FontMatch regular, bold, italic;
    ASSERT_TRUE(MatchFont(Request(kHeiTi, 16, kCharSetGb2312), &regular));
    ASSERT_TRUE(MatchFont(Request(kHeiTi, 16, kCharSetGb2312, kWeightBold), &bold));
    ASSERT_TRUE(MatchFont(Request(kHeiTi, 16, kCharSetGb2312, 0, true), &italic));
    EXPECT_FALSE(regular.embolden);
    EXPECT_FALSE(regular.oblique);
    EXPECT_TRUE(bold.embolden);
    EXPECT_TRUE(italic.oblique);

    std::unique_ptr<Font> thin = Make(Request(kHeiTi, 16, kCharSetGb2312));
    std::unique_ptr<Font> thick = Make(Request(kHeiTi, 16, kCharSetGb2312, kWeightBold));
    ASSERT_TRUE(thin && thick);
    // Synthetic bold widens the advance of a character by one pixel, so bold text has to be
    // measured with the bold font.
    EXPECT_EQ(thick->MeasureText("A").width, thin->MeasureText("A").width + 1);
    Canvas a(32, 32), b(32, 32);
    ASSERT_TRUE(thin->DrawText(a.View(), 2, 2, kZhong, false));
    ASSERT_TRUE(thick->DrawText(b.View(), 2, 2, kZhong, false));
    EXPECT_GT(b.Ink(), a.Ink());
}

TEST(FontTest, HeightsFollowTheLogicalFontRules) {
    struct Case {
        int32_t height;
        int32_t cell;  // 0: at least the em
    };
    // A positive height is that of the whole cell and 0 falls back to 16. A negative one gives the
    // em instead, so -16 only promises a cell of at least 16 pixels.
    const Case cases[] = {{16, 16}, {20, 20}, {12, 12}, {0, 16}, {-16, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<Font> font = Make(Request(kHeiTi, c.height, kCharSetGb2312));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->Ascent() + font->Descent(), font->Height());
        if (c.cell) {
            EXPECT_EQ(font->Height(), c.cell) << c.height;
        } else {
            EXPECT_GE(font->Height(), -c.height) << c.height;
        }
        EXPECT_EQ(font->MeasureText("Ag").height, font->Height());
    }
    // An absurd height is refused with a null font, here without asking for the error text.
    EXPECT_FALSE(Font::Create(Request(kHeiTi, 100000)));
}

TEST(FontTest, ExtentsAreSumsOfAdvances) {
    std::unique_ptr<Font> font = Make(Request("Arial", 16));
    ASSERT_TRUE(font);
    const int32_t a = font->MeasureText("A").width, b = font->MeasureText("B").width;
    EXPECT_GT(a, 0);
    // The sum is exact, so no kerning is applied between characters.
    EXPECT_EQ(font->MeasureText("AB").width, a + b);
    EXPECT_EQ(font->MeasureText("").width, 0);
    // Empty text has no width but keeps the full line height.
    EXPECT_EQ(font->MeasureText("").height, 16);
    const int32_t zhong = font->MeasureText(kZhong).width;
    EXPECT_GT(zhong, 0);
    EXPECT_EQ(font->MeasureText(kZhong + kZhong + "A").width, 2 * zhong + a);
    // Bytes that are not CP936 still measure (as the replacement glyph).
    EXPECT_GT(font->MeasureText("\xA1").width, 0);

    // An explicit average width scales the advances.
    std::unique_ptr<Font> narrow = Make(Request("Arial", 16, 0, 0, false, 4));
    std::unique_ptr<Font> wide = Make(Request("Arial", 16, 0, 0, false, 12));
    ASSERT_TRUE(narrow && wide);
    // Average widths of 12 and 4 should give a ratio near 3. Eight wide letters make the rounding
    // of advances to whole pixels matter less, and the tolerance takes up the rest.
    const double ratio =
        double(wide->MeasureText("MMMMMMMM").width) / narrow->MeasureText("MMMMMMMM").width;
    EXPECT_NEAR(ratio, 3.0, 0.5);
    EXPECT_EQ(wide->Height(), 16);
}

TEST(FontTest, TextIsDrawnInItsCellFromTheTop) {
    std::unique_ptr<Font> font = Make(Request("Arial", 20));
    ASSERT_TRUE(font);
    Canvas canvas(64, 40);
    const int32_t x = 5, y = 7;
    ASSERT_TRUE(font->DrawText(canvas.View(), x, y, "AE", false));
    const int32_t width = font->MeasureText("AE").width;
    // Both start outside the canvas, so if nothing is drawn, lowest stays -1 and the baseline
    // check fails.
    int32_t lowest = -1, highest = 1000;
    for (int32_t py = 0; py < canvas.height; ++py) {
        for (int32_t px = 0; px < canvas.width; ++px) {
            if (!canvas.at(px, py)) continue;
            // Glyphs may overhang the measured width by one pixel on either side, but there is no
            // such slack above or below the cell.
            EXPECT_GE(px, x - 1);
            EXPECT_LT(px, x + width + 1);
            EXPECT_GE(py, y);
            EXPECT_LT(py, y + font->Height());
            lowest = std::max(lowest, py);
            highest = std::min(highest, py);
        }
    }
    // Capitals stand on the baseline, ascent pixels below the cell's top.
    EXPECT_EQ(lowest, y + font->Ascent() - 1);
    EXPECT_GT(highest, y);
}

TEST(FontTest, ClippingAndOpaqueBackgrounds) {
    std::unique_ptr<Font> font = Make(Request(kHeiTi, 16, kCharSetGb2312));
    ASSERT_TRUE(font);
    Canvas clipped(64, 16);
    // The right and bottom edges are exclusive: column 9 and row 7 may hold ink, column 10 and row
    // 8 may not. The text starts inside and runs on past the right edge.
    CanvasRect clip{0, 0, 10, 8};
    ASSERT_TRUE(font->DrawText(clipped.View(), 0, 0, "MMMM", false, &clip));
    EXPECT_GT(clipped.Ink(), 0);
    for (int32_t py = 0; py < 16; ++py)
        for (int32_t px = 0; px < 64; ++px)
            if (px >= 10 || py >= 8) {
                EXPECT_EQ(clipped.at(px, py), 0) << px << "," << py;
            }

    // Opaque: the extent is cleared first, the rest of the canvas stays.
    Canvas opaque(40, 24, 0xFF);
    ASSERT_TRUE(font->DrawText(opaque.View(), 4, 2, "i", true));
    const int32_t advance = font->MeasureText("i").width;
    // The canvas starts at 0xFF, so a zero inside the cell can only come from the clearing. An "i"
    // leaves some of its background bare, which guarantees such pixels.
    int zeros = 0;
    for (int32_t py = 0; py < 24; ++py) {
        for (int32_t px = 0; px < 40; ++px) {
            bool inside = px >= 4 && px < 4 + advance && py >= 2 && py < 2 + font->Height();
            if (!inside) {
                EXPECT_EQ(opaque.at(px, py), 0xFF) << px << "," << py;
            } else {
                zeros += opaque.at(px, py) == 0;
            }
        }
    }
    EXPECT_GT(zeros, 0);

    // Transparent: ink only adds.
    Canvas grey(40, 24, 0x80);
    ASSERT_TRUE(font->DrawText(grey.View(), 4, 2, "i", false));
    // Starting at 0x80 exposes both clearing and overflow: 0x80 plus full ink of 0xFF would wrap
    // to 0x7F, which is below the limit.
    for (uint8_t v : grey.bits) EXPECT_GE(v, 0x80);
}

TEST(FontTest, ChineseTextAndBytesThatAreNotCp936) {
    std::unique_ptr<Font> font = Make(Request(kSongTi, 16, kCharSetGb2312));
    ASSERT_TRUE(font);
    Canvas canvas(32, 16);
    ASSERT_TRUE(font->DrawText(canvas.View(), 0, 0, kZhong, false));
    EXPECT_GT(canvas.Ink(), 0);
    Canvas untouched(32, 16);
    // 0x7F can't follow a lead byte in CP936. Drawing reports failure and leaves the canvas alone,
    // whereas measuring invalid bytes still gives a width.
    EXPECT_FALSE(font->DrawText(untouched.View(), 0, 0, "\xA1\x7F", false));
    EXPECT_EQ(untouched.Ink(), 0);

    // A Latin face borrows the characters it lacks from the Chinese font.
    std::unique_ptr<Font> latin = Make(Request("Courier New", 16));
    ASSERT_TRUE(latin);
    GlyphBitmap glyph;
    // This is the same character as kZhong. The bounds only rule out an empty or tiny glyph, and
    // the advance must exceed half the 16 pixel height.
    ASSERT_TRUE(latin->RenderGlyph(U'\u4E2D', &glyph));
    EXPECT_GT(glyph.width, 4);
    EXPECT_GT(glyph.height, 4);
    EXPECT_GT(glyph.advance, 8);
}

}  // namespace
