// Fonts over a headless device: sharing, the cells of a GB2312 font, the cache order and a
// cell that cannot be rendered, colour markup and line layout (exact), glyph pixels
// (with tolerance), clipping.
#include "foundation/d3d_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/foundation/d3d_framework_fixture.h"

namespace {

using namespace platform;

const char kSongTi[] = "\xCB\xCE\xCC\xE5";  // 宋体
const char kZhong[] = "\xD6\xD0";           // 中

LogFont Logical(const char* face, int32_t height, uint8_t char_set, int32_t width = 0,
                int32_t weight = 400, bool italic = false) {
    LogFont f;
    f.height = height;
    f.width = width;
    f.weight = weight;
    f.italic = italic;
    f.charSet = char_set;
    std::strncpy(f.faceName, face, sizeof f.faceName - 1);
    return f;
}

// The n-th GB2312 hanzi (rows from 0xB0, 94 to a row), as its two bytes.
std::string Hanzi(int n) {
    return std::string{static_cast<char>(0xB0 + n / 94), static_cast<char>(0xA1 + n % 94)};
}
uint32_t Code(const std::string& s) {
    return static_cast<unsigned char>(s[0]) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 8;
}

class D3DFontTest : public D3DFrameworkTest {
  protected:
    D3DFont* Make(const LogFont& f, uint32_t size = 256) {
        D3DFont* font = nullptr;
        EXPECT_EQ(D3D_CreateFont(&font, f, size), kGfxOk);
        return font;
    }
    TextExtent Size(D3DFont* font, const char* text) {
        TextExtent e;
        font->GetTextSize(&e, text);
        return e;
    }
    // The brightest pixel inside a box of the frame.
    static uint32_t Brightest(const vorn_test::Picture& p, int x0, int y0, int x1, int y1) {
        uint32_t best = 0;
        int best_sum = -1;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint32_t c = p.Rgb(x, y);
                int sum = int(c >> 16) + int((c >> 8) & 0xFF) + int(c & 0xFF);
                if (sum > best_sum) {
                    best_sum = sum;
                    best = c;
                }
            }
        }
        return best;
    }
    static int64_t Ink(const vorn_test::Picture& p, int x0, int y0, int x1, int y1) {
        int64_t sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += p.Rgb(x, y) ? 1 : 0;
        return sum;
    }
};

TEST_F(D3DFontTest, FontsAreSharedByTheirStoredLogicalFont) {
    D3DFont* a = Make(Logical("Arial", 16, 0));
    D3DFont* b = Make(Logical("Arial", 16, 0));
    // A zero width was stored as half the height, so the second request does not match.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->logFont.width, 8);
    D3DFont* c = Make(Logical("Arial", 16, 0, 7));
    D3DFont* d = Make(Logical("Arial", 16, 0, 7));
    EXPECT_EQ(c, d);
    EXPECT_EQ(c->refCount, 2);
    // An explicit width equal to the stored one matches a font asked with width 0.
    EXPECT_EQ(Make(Logical("Arial", 16, 0, 8)), a);
    // Chinese fonts also match on the cache size.
    D3DFont* e = Make(Logical(kSongTi, 16, kCharSetGb2312, 8), 256);
    D3DFont* f = Make(Logical(kSongTi, 16, kCharSetGb2312, 8), 128);
    D3DFont* g = Make(Logical(kSongTi, 16, kCharSetGb2312, 8), 256);
    EXPECT_NE(e, f);
    EXPECT_EQ(e, g);
    EXPECT_EQ(D3D_FontList().size(), 5u);
    EXPECT_EQ(d->Release(), 1);
    D3D_ReleaseAllFonts();
    EXPECT_TRUE(D3D_FontList().empty());
}

TEST_F(D3DFontTest, CellsOfChineseFonts) {
    D3DFont* font = Make(Logical(kSongTi, 16, kCharSetGb2312));
    ASSERT_NE(font->wideTexture, nullptr);
    EXPECT_EQ(font->cellWidth, 16);
    EXPECT_EQ(font->cellHeight, 16);
    EXPECT_EQ(font->cellCount, 256u);
    EXPECT_EQ(font->lineHeight, 16u);
    EXPECT_EQ(Size(font, "AB").width, 16);  // single bytes advance half a cell
    EXPECT_EQ(Size(font, kZhong).width, 16);
    EXPECT_EQ(Size(font, kZhong).height, 16);
    EXPECT_EQ(std::string(font->wideTexture->name), std::string("SJIS:") + kSongTi + "( 0, 16 )");
    EXPECT_EQ(std::string(font->asciiTexture->name), std::string("ANSI:") + kSongTi + "(16)");
    EXPECT_EQ(font->asciiTexture->format, kFmtA4R4G4B4);
    EXPECT_EQ(font->asciiTexture->pool, kPoolManaged);
    EXPECT_EQ(font->asciiTexture->textureWidth, 128u);

    D3DFont* bold = Make(Logical(kSongTi, 16, kCharSetGb2312, 7, 700));
    EXPECT_EQ(bold->cellWidth, 15);
    EXPECT_EQ(bold->cellCount, (256u / 16) * (256u / 15));
    EXPECT_EQ(Size(bold, "A").width, 8);
    D3DFont* italic = Make(Logical(kSongTi, 16, kCharSetGb2312, 0, 400, true));
    EXPECT_GT(italic->cellWidth, 16);
    // Cells too big for the cache: none; double-byte text still advances.
    D3DFont* huge = Make(Logical(kSongTi, 40, kCharSetGb2312), 32);
    EXPECT_EQ(huge->cellCount, 0u);
    EXPECT_EQ(Size(huge, kZhong).width, 40);
    // A negative (character) height gives no cells rather than a wrapped count.
    D3DFont* negative = Make(Logical(kSongTi, -16, kCharSetGb2312));
    EXPECT_EQ(negative->cellCount, 0u);
}

TEST_F(D3DFontTest, TheCacheReplacesCellsInTheOrderTheyWereMade) {
    D3DFont* font = Make(Logical(kSongTi, 16, kCharSetGb2312));
    const GfxRect clip{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(font->DrawWideChar(0, 0, Code(Hanzi(i)), 0xFFFFFFFF, clip), kGfxOk);
    EXPECT_EQ(font->cells[0].code, Code(Hanzi(0)));
    EXPECT_EQ(font->cells[255].code, Code(Hanzi(255)));
    EXPECT_EQ(font->cells[17].rect.left, 16);  // row 1, column 1 of 16 cells a row
    EXPECT_EQ(font->cells[17].rect.top, 16);
    // A hit changes nothing; the next miss still replaces the first cell made.
    ASSERT_EQ(font->DrawWideChar(0, 0, Code(Hanzi(0)), 0xFFFFFFFF, clip), kGfxOk);
    ASSERT_EQ(font->DrawWideChar(0, 0, Code(Hanzi(256)), 0xFFFFFFFF, clip), kGfxOk);
    EXPECT_EQ(font->cells[0].code, Code(Hanzi(256)));
    EXPECT_EQ(font->cells[0].age, 32766u);
    EXPECT_EQ(font->cells[1].code, Code(Hanzi(1)));
    ASSERT_EQ(font->DrawWideChar(0, 0, Code(Hanzi(257)), 0xFFFFFFFF, clip), kGfxOk);
    EXPECT_EQ(font->cells[1].code, Code(Hanzi(257)));
}

TEST_F(D3DFontTest, ACellThatCannotBeRenderedIsNotShown) {
    D3DFont* font = Make(Logical(kSongTi, 16, kCharSetGb2312));
    const GfxRect clip{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(font->DrawWideChar(0, 0, Code(Hanzi(i)), 0xFFFFFFFF, clip), kGfxOk);
    const GlyphCell oldest = font->cells[0];
    // 0xA1 0x7F is not a CP936 character: the cell chosen for it keeps its old glyph and
    // is not handed back.
    const uint32_t bad = 0xA1 | 0x7F << 8;
    EXPECT_EQ(font->CacheWideGlyph(bad), -1);
    EXPECT_EQ(font->cells[0].code, oldest.code);
    EXPECT_EQ(font->cells[0].rect.right, oldest.rect.right);
    Begin2D();
    ASSERT_EQ(font->Draw(10, 10, "\xA1\x7F", nullptr), kGfxOk);
    vorn_test::Picture frame = Frame();
    EXPECT_EQ(Ink(frame, 0, 0, kWidth, kHeight), 0);
    EXPECT_EQ(Size(font,
                   "\xA1\x7F"
                   "A")
                  .width,
              16 + 8);  // it still takes its room
}

TEST_F(D3DFontTest, ColourMarkupAndEscapes) {
    D3DFont* font = Make(Logical("Arial", 20, 0));
    const auto advance = [&](char c) {
        const GfxRect& r = font->glyphRects[static_cast<unsigned char>(c) - 32];
        return r.right - r.left;
    };
    Begin2D();
    ASSERT_EQ(font->Draw(4, 4, "AB[ff0000]CD[]EF", nullptr), kGfxOk);
    ASSERT_EQ(font->Draw(4, 40, "[80ff0000]M", nullptr), kGfxOk);
    ASSERT_EQ(font->Draw(60, 40, "[12 x]", nullptr), kGfxOk);
    vorn_test::Picture frame = Frame();
    int x = 4;
    for (char c : std::string("ABCDEF")) {
        const uint32_t px = Brightest(frame, x, 4, x + advance(c), 4 + 20);
        const bool red = c == 'C' || c == 'D';
        EXPECT_GT(px >> 16, 0xC0u) << c;
        if (red) {
            EXPECT_LT((px >> 8) & 0xFF, 0x10u) << c;
        } else {
            EXPECT_GT(px & 0xFF, 0xC0u) << c;
        }
        x += advance(c);
    }
    // The alpha of a markup colour is always opaque.
    EXPECT_GT(Brightest(frame, 4, 40, 4 + advance('M'), 60) >> 16, 0xE0u);
    // "[12 x]": blue 0x12, the blank ends the markup, "x]" is drawn.
    const uint32_t blue = Brightest(frame, 60, 40, 60 + advance('x'), 60);
    EXPECT_EQ(blue & 0xFFFF00, 0u);
    EXPECT_GT(blue & 0xFF, 0x08u);
    EXPECT_EQ(Size(font, "[12 x]").width, advance('x') + advance(']'));
    EXPECT_EQ(Size(font, "\\[ff]").width, advance('[') + 2 * advance('f') + advance(']'));
    EXPECT_EQ(Size(font, "\\\\").width, advance('\\'));
    EXPECT_EQ(Size(font, "A\\").width, advance('A'));
    EXPECT_EQ(Size(font, "A[").width, advance('A'));
    EXPECT_EQ(Size(font, "[]A[0]").width, advance('A'));
}

TEST_F(D3DFontTest, LineFeedsInLayoutAndInMeasurement) {
    D3DFont* font = Make(Logical("Arial", 16, 0));
    const int32_t line = font->glyphRects[0].bottom - font->glyphRects[0].top;
    EXPECT_EQ(line, 16);
    EXPECT_EQ(Size(font, "A\n\nB").height, 2 * line);
    EXPECT_EQ(Size(font, "A\nBB").width, Size(font, "BB").width);
    Begin2D();
    ASSERT_EQ(font->Draw(2, 2, "A\n\nB", nullptr), kGfxOk);
    vorn_test::Picture frame = Frame();
    EXPECT_GT(Ink(frame, 0, 2, 30, 2 + line), 0);
    EXPECT_EQ(Ink(frame, 0, 2 + line, 30, 2 + 2 * line), 0);
    EXPECT_GT(Ink(frame, 0, 2 + 2 * line, 30, 2 + 3 * line), 0);

    // A font without the Chinese character set neither draws nor advances double bytes.
    EXPECT_EQ(font->cellWidth, 0);
    EXPECT_EQ(Size(font, (std::string("A") + kZhong + "B").c_str()).width, Size(font, "AB").width);
}

TEST_F(D3DFontTest, ChineseTextIsDrawnWhereItsCellsSay) {
    D3DFont* font = Make(Logical(kSongTi, 16, kCharSetGb2312));
    font->colour = 0xFF00FF00;
    Begin2D();
    const std::string text = std::string("A") + kZhong + "[ff]" + kZhong;
    ASSERT_EQ(font->Draw(8, 8, text.c_str(), nullptr), kGfxOk);
    vorn_test::Picture frame = Frame();
    // "A" advances 8, each hanzi 16.
    EXPECT_GT(Ink(frame, 8, 8, 16, 24), 0);
    const uint32_t green = Brightest(frame, 16, 8, 32, 24);
    const uint32_t blue = Brightest(frame, 32, 8, 48, 24);
    EXPECT_GT((green >> 8) & 0xFF, 0xC0u);
    EXPECT_EQ(green & 0xFF00FF, 0u);
    EXPECT_GT(blue & 0xFF, 0xC0u);
    EXPECT_EQ(blue & 0xFFFF00, 0u);
    EXPECT_EQ(Ink(frame, 48, 0, kWidth, kHeight), 0);
    EXPECT_EQ(Ink(frame, 0, 24, kWidth, kHeight), 0);
}

// A text goes out as one draw per run of glyphs from one texture, and lands exactly as the
// same glyphs drawn one by one: overlapping single-byte glyphs, a cache small enough that
// the text evicts its own first cell, colour markup and a line feed.
TEST_F(D3DFontTest, TextIsDrawnInOneCallPerTextureRunWithTheSamePixels) {
    D3DFont* font = Make(Logical(kSongTi, 16, kCharSetGb2312), 32);  // 4 cells
    ASSERT_EQ(font->cellCount, 4u);
    font->colour = 0xC0FFFFFF;
    struct Glyph {
        std::string bytes;
        uint32_t colour;
    };
    std::vector<Glyph> glyphs;
    for (const char* c : {"W", "M", "W"}) glyphs.push_back({c, 0xC0FFFFFF});
    for (int n = 0; n < 6; ++n) glyphs.push_back({Hanzi(n), n < 3 ? 0xC0FFFFFF : 0xFFFF0000});
    for (const char* c : {"A", "W"}) glyphs.push_back({c, 0xFFFF0000});
    std::string text;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (i == 6) text += "[ff0000]";
        text += glyphs[i].bytes;
    }
    text += "\nWW";
    glyphs.push_back({"\n", 0});
    for (const char* c : {"W", "W"}) glyphs.push_back({c, 0xFFFF0000});

    Begin2D();
    const uint64_t before = device->FrameStats().draw_calls;
    ASSERT_EQ(font->Draw(3, 5, text.c_str(), nullptr), kGfxOk);
    // Runs: WMW | 4 hanzi into the 4 cells | 2 hanzi, the first of them taking the cell of
    // a waiting quad | AW and, after the line feed, WW.
    EXPECT_EQ(device->FrameStats().draw_calls - before, 4u);
    const vorn_test::Picture batched = Frame();

    // The reference: every glyph alone, from a cache filled the same way.
    for (GlyphCell& cell : font->cells) cell = GlyphCell{};
    Begin2D();
    const GfxRect clip{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    int32_t x = 3, y = 5;
    for (const Glyph& g : glyphs) {
        if (g.bytes == "\n") {
            x = 3;
            y += font->glyphRects[0].bottom - font->glyphRects[0].top;
        } else if (g.bytes.size() == 1) {
            ASSERT_EQ(font->DrawChar(x, y, static_cast<unsigned char>(g.bytes[0]), g.colour, clip),
                      kGfxOk);
            x += (font->cellWidth + 1) / 2;
        } else {
            ASSERT_EQ(font->DrawWideChar(x, y, Code(g.bytes), g.colour, clip), kGfxOk);
            x += font->cellWidth;
        }
    }
    const vorn_test::Picture alone = Frame();
    ASSERT_EQ(batched.argb.size(), alone.argb.size());
    EXPECT_TRUE(batched.argb == alone.argb);
    EXPECT_GT(Ink(batched, 0, 0, kWidth, kHeight), 0);
}

TEST_F(D3DFontTest, ClippingAndTheTargetEdge) {
    D3DFont* font = Make(Logical("Arial", 16, 0));
    Begin2D();
    const GfxRect clip{0, 0, 10, 96};
    ASSERT_EQ(font->Draw(0, 0, "MMMM", &clip), kGfxOk);
    EXPECT_EQ(font->Draw(kWidth + 1, 0, "MMMM", nullptr), kGfxOk);
    vorn_test::Picture frame = Frame();
    EXPECT_GT(Ink(frame, 0, 0, 10, 16), 0);
    EXPECT_EQ(Ink(frame, 10, 0, kWidth, kHeight), 0);

    struct Case {
        GfxRect clip, dest, source;
        int result;
        GfxRect dest_after, source_after;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {2, 2, 6, 6}, {20, 20, 24, 24}, 1, {2, 2, 6, 6}, {20, 20, 24, 24}},
        {{0, 0, 10, 10}, {-2, 8, 4, 12}, {20, 20, 26, 24}, 1, {0, 8, 4, 10}, {22, 20, 26, 22}},
        {{0, 0, 10, 10}, {10, 0, 14, 4}, {0, 0, 4, 4}, 0, {10, 0, 14, 4}, {0, 0, 4, 4}},
        {{5, 5, 10, 10}, {1, 1, 5, 5}, {0, 0, 4, 4}, 0, {1, 1, 5, 5}, {0, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        GfxRect dest = c.dest, source = c.source;
        EXPECT_EQ(ClipBlitRects(c.clip, &dest, &source), c.result);
        EXPECT_EQ(dest.left, c.dest_after.left);
        EXPECT_EQ(dest.right, c.dest_after.right);
        EXPECT_EQ(dest.bottom, c.dest_after.bottom);
        EXPECT_EQ(source.left, c.source_after.left);
        EXPECT_EQ(source.bottom, c.source_after.bottom);
    }
}

TEST_F(D3DFontTest, AFontThatCannotBeMadeIsReportedAndHandedOut) {
    D3DFont* font = nullptr;
    EXPECT_EQ(D3D_CreateFont(&font, Logical("Arial", 100000, 0), 256), kGfxFail);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(vorn_test::ReadLog().find("D3DFont::Create: E_FAIL\r\n"), std::string::npos);
    TextExtent e;
    font->GetTextSize(&e, "AB");
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(font->Draw(0, 0, "AB", nullptr), kGfxOk);
    EXPECT_EQ(font->Release(), 0);
}

}  // namespace
