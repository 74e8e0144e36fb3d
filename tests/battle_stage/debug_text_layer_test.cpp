/*
 * Checks on-screen debug text from input to pixels. Text arrives through the stream, with position
 * codes inside it, or through Printf, and becomes a list of positioned lines that Render draws and
 * then clears. Streamed text needs a flush before its last line appears. A separate averager keeps
 * the frame times of the last second.
 */
#include "battle/stage/debug_text_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"

namespace {

struct Line {
    int32_t x, y;
    std::string text;
    bool operator==(const Line&) const = default;
};

// Copies the lines out into plain values so that a whole layer can be compared in one expectation.
std::vector<Line> Lines(const DebugTextLayer& layer) {
    std::vector<Line> out;
    for (int32_t i = 0; i < layer.lineCount(); ++i)
        out.push_back({layer.line(i).x, layer.line(i).y, layer.line(i).text});
    return out;
}

// Lets the test library print readable lines when a comparison fails. It sits in the same
// namespace as Line so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "(" << l.x << "," << l.y << " \"" << l.text << "\")";
}

// A code is the byte 0xFF, a letter and digits ended by a zero byte. Because of that zero the
// strings need an explicit length. h and H set the home x and y, p and P only the current
// position: after a line break, x returns to 5, not to 40.
TEST(DebugTextLayerTest, WrittenTextBecomesPositionedLines) {
    struct Case {
        const char* name;
        std::string written;
        std::vector<Line> lines;
    } cases[] = {
        {"a position code", std::string("\xFFH80\0abc", 8), {{0, 80, "abc"}}},
        {"CR LF counts once", "a\r\nb", {{0, 0, "a"}, {0, 16, "b"}}},
        {"CR and LF alone", "a\rb\nc", {{0, 0, "a"}, {0, 16, "b"}, {0, 32, "c"}}},
        {"an empty segment moves down", "a\n\nb", {{0, 0, "a"}, {0, 32, "b"}}},
        {"home x and current x",
         std::string("\xFFh5\0a\xFFp40\0b\nc", 13),
         {{5, 0, "a"}, {40, 0, "b"}, {5, 16, "c"}}},
        {"current y keeps home y", std::string("\xFFP9\0x\ny", 7), {{0, 9, "x"}, {0, 25, "y"}}},
        {"an unknown code skips only its 0xFF", "\xFFzq", {{0, 0, "zq"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugTextLayer layer;
        // The flush turns the last, unterminated segment into a line.
        layer << c.written << std::flush;
        EXPECT_EQ(Lines(layer), c.lines);
    }
}

TEST(DebugTextLayerTest, PrintfAndClearKeepTheEntries) {
    DebugTextLayer layer;
    EXPECT_EQ(layer.Printf(2, 3, "FPS:%4d", 60), 1);
    // The percent sign comes in as an argument, so it must be printed as it is. The return value
    // is the number of lines so far.
    EXPECT_EQ(layer.Printf(4, 5, "%s", "100%"), 2);
    EXPECT_EQ(Lines(layer), (std::vector<Line>{{2, 3, "FPS:  60"}, {4, 5, "100%"}}));
    // These objects do the same as the codes inside a string.
    layer << DebugTextAt{'h', 7} << DebugTextAt{'H', 8} << std::flush;
    layer.ClearLines();
    EXPECT_EQ(layer.lineCount(), 0);
    layer << "z" << std::flush;
    EXPECT_EQ(Lines(layer), (std::vector<Line>{{7, 8, "z"}})) << "the home position stays";
    const std::string long_text(5000, 'x');
    layer.Printf(0, 0, "%s", long_text.c_str());
    EXPECT_EQ(layer.line(1).text.size(), 4095u) << "cut at the buffer";
}

TEST(DebugTextLayerTest, TheLineHeightMarksTheFont) {
    DebugTextLayer layer;
    // The flag is cleared by hand so that only SetLineHeight can set it. 16 is already the height,
    // so it changes nothing.
    layer.fontDirty = false;
    layer.SetLineHeight(16);
    EXPECT_FALSE(layer.fontDirty);
    layer.SetLineHeight(12);
    EXPECT_TRUE(layer.fontDirty);
    EXPECT_EQ(layer.logFont.charSet, 134);
    EXPECT_STREQ(layer.logFont.faceName, "\xBA\xDA\xCC\xE5");
}

// The oldest times are dropped until the sum is at most one second: 0.5 + 0.4 + 0.3 is too long,
// so 0.5 goes and the mean of the rest is 0.35. 1/64 is exact in binary, so 64 of them add up to
// exactly 1. With no frames the mean is -1.
TEST(FrameTimeAveragerTest, KeepsTheLastSecond) {
    struct Case {
        std::vector<double> times;
        int32_t frames;
        double mean;
    } cases[] = {
        {{0.5, 0.4, 0.3}, 2, 0.35},
        {{}, 0, -1.0},
        {{2.0}, 0, -1.0},                                    // longer than a second: nothing left
        {std::vector<double>(100, 1.0 / 64), 64, 1.0 / 64},  // exactly one second is kept
    };
    for (const Case& c : cases) {
        FrameTimeAverager a;
        for (double t : c.times) a.Add(t);
        EXPECT_EQ(a.frames(), c.frames);
        EXPECT_NEAR(a.mean(), c.mean, 1e-9);
    }
}

// The layer drawn on a device: shadowed and outlined text leave dark pixels around the
// white ones; while disabled nothing is drawn; either way the lines are cleared.
class DebugTextRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        ASSERT_TRUE(vorn_test::MakeAppDevice(64, 32, false));
        device = D3DApp()->device;
        device->SetRenderState(platform::kRsLighting, 0);
        device->SetRenderState(platform::kRsZEnable, 0);
        device->SetRenderState(platform::kRsAlphaBlendEnable, 1);
        device->SetRenderState(platform::kRsSrcBlend, platform::kBlendSrcAlpha);
        device->SetRenderState(platform::kRsDestBlend, platform::kBlendInvSrcAlpha);
    }
    void TearDown() override {
        // The fonts are released while the application and its device still exist.
        D3D_ReleaseAllFonts();
        D3D_DeleteApplication();
    }

    // Counts of white and of dark-but-not-background pixels after drawing on grey.
    std::pair<int, int> Draw(DebugTextLayer& layer) {
        device->BeginScene();
        device->Clear(0, nullptr, platform::kClearTarget, 0xFF808080, 1.0f, 0);
        layer.Render();
        device->EndScene();
        const vorn_test::Picture shot = vorn_test::ReadRenderTarget(device);
        int white = 0, dark = 0;
        for (uint32_t px : shot.argb) {
            // One channel is enough for grey shades. The background's 0x80 lies between both
            // limits, so it counts as neither, and nor do half-covered edge pixels of middling
            // brightness.
            const uint32_t g = (px >> 8) & 0xFF;
            if (g > 0xE0) ++white;
            if (g < 0x40) ++dark;
        }
        return {white, dark};
    }

    platform::GfxDevice* device = nullptr;
};

TEST_F(DebugTextRenderTest, ShadowOutlineAndOff) {
    DebugTextLayer layer;
    layer.SetLineHeight(12);
    for (bool outline : {false, true}) {
        layer.enabled = true;
        layer.outline = outline;
        layer.Printf(4, 4, "HW");
        const auto [white, dark] = Draw(layer);
        // Only a lower limit is checked, because exact counts depend on how the glyphs are
        // rasterized.
        EXPECT_GT(white, 10) << outline;
        EXPECT_GT(dark, 10) << outline;
        EXPECT_EQ(layer.lineCount(), 0);
    }
    // A disabled layer must still drop its lines, or they would pile up frame after frame.
    layer.enabled = false;
    layer.Printf(4, 4, "HW");
    const auto [white, dark] = Draw(layer);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(dark, 0);
    EXPECT_EQ(layer.lineCount(), 0);
}

}  // namespace
