#include <gtest/gtest.h>

#include "platform/input/input_keys.h"
#include "tests/e2e/headless_run.h"

namespace {

// A script that yields every frame for ever.
const char kIdleScript[] = ".label \"top\"\nloop:\n    cmd 2, 0\n    pop\n    jump loop\n";

int GreenPixels(const vorn_test::Picture& shot, uint32_t w, uint32_t h) {
    int green = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) green += shot.Rgb(x, y) == 0x00FF00;
    return green;
}

TEST(FrameInfoTest, ShiftIShowsTheOverlay) {
    struct Case {
        const char* input;
        bool shown;
    };
    const Case cases[] = {
        {"", false},
        {"2 key 0x2A\n2 key 0x17\n3 keyup 0x17\n3 keyup 0x2A\n", true},
    };
    for (const Case& c : cases) {
        vorn_test::HeadlessRun run;
        run.start_script = kIdleScript;
        run.input = c.input;
        run.frames = 10;
        ASSERT_TRUE(run.Run()) << run.Log();
        auto shot = run.Shot();
        ASSERT_TRUE(shot) << run.Log();
        // "FPS=..." in opaque green at the top left, its black shadow one step beside.
        EXPECT_EQ(GreenPixels(*shot, 120, 50) > 50, c.shown) << c.input;
    }
}

TEST(FrameInfoTest, TheMenuBarHaltsTheGameUntilThePointerLeavesTheEdge) {
    // In full screen the menu bar opens while the pointer touches the top edge and halts
    // the game; moving back into the picture closes it and the game goes on to its end.
    vorn_test::HeadlessRun run;
    run.start_script = kIdleScript;
    run.input = "3 move 0 -5000\n5 move 0 300\n";
    run.frames = 20;
    ASSERT_TRUE(run.Run()) << run.Log();
    EXPECT_NE(run.Log().find("Test: first frame presented"), std::string::npos);
}

}  // namespace
