// Input scripts: the lines kept and the ones reported, numbers in both forms, the device
// actions arriving at the devices, and the scripted pad's description.
#include "platform/input/input_script.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/input_keys.h"

namespace {

using platform::ScriptedInput;

TEST(InputScriptTest, LinesOfKnownActionsAreKeptAndTheOthersReported) {
    std::string errors;
    // The list after the text names the program's own actions, accepted here in addition to the
    // device actions the parser already knows.
    const std::vector<ScriptedInput> script = platform::ParseInputScript(
        "# a pad and a click\n"
        "0 padaxis 1 -32768\n"
        "3 padbutton 0x0A   # the eleventh\n"
        "\n"
        "3 click 1217\n"
        "4 jump 2\n"
        "four key 1\n"
        "5 padhat 0 4\n",
        {"click"}, &errors);
    ASSERT_EQ(script.size(), 4u);
    EXPECT_EQ(script[0].action, "padaxis");
    EXPECT_EQ(script[0].Number(1), -32768);
    EXPECT_EQ(script[1].frame, 3u);
    // 0x0A is read as hexadecimal, and the trailing remark after # is not part of the line's
    // arguments.
    EXPECT_EQ(script[1].Number(0), 10);
    EXPECT_EQ(script[1].Number(5), 0);  // missing
    EXPECT_EQ(script[2].action, "click");
    EXPECT_EQ(script[3].frame, 5u);
    // Line numbers start at 1 and count comment and blank lines, so the jump line is 6. The second
    // report is for a frame that is not a number.
    EXPECT_EQ(errors, "line 6: 4 jump 2\nline 7: four key 1\n");
    // Without the program's own action, the click is reported too.
    errors.clear();
    EXPECT_EQ(platform::ParseInputScript("3 click 1\n", {}, &errors).size(), 0u);
    EXPECT_EQ(errors, "line 1: 3 click 1\n");
}

TEST(InputScriptTest, TheScriptedPadMovesWithThePadActions) {
    ASSERT_TRUE(platform::InputStartup());
    // A description needs exactly three numbers: too few, too many, letters, a negative, an
    // oversized count and an unfinished hex number are each refused.
    for (const char* bad : {"", "2,16", "2,16,0,1", "a,b,c", "-1,4,0", "2,100000,0", "2,16,0x"})
        EXPECT_FALSE(platform::AttachScriptedPad(bad)) << bad;
    ASSERT_TRUE(platform::AttachScriptedPad("2,16,1"));
    const std::vector<platform::DeviceInstance> pads = platform::EnumeratePads();
    ASSERT_EQ(pads.size(), 1u);
    int32_t result = 0;
    auto device = platform::CreatePadDevice(pads[0].instance, &result);
    ASSERT_NE(device, nullptr);
    device->SetCooperativeLevel(nullptr, platform::kCoopNonExclusive | platform::kCoopBackground);
    ASSERT_EQ(device->Acquire(), platform::kInputOk);
    for (const ScriptedInput& input : platform::ParseInputScript(
             "0 padbutton 3\n0 padaxis 1 32767\n0 padhat 0 2\n0 key 0x1E\n", {}, nullptr))
        EXPECT_TRUE(platform::FeedDeviceInput(input)) << input.action;
    // A click is the program's own action, so the device feed answers false and leaves it to the
    // caller.
    EXPECT_FALSE(platform::FeedDeviceInput(ScriptedInput{0, "click", {"1"}}));
    // The state is read after a poll, which follows the feeding so that the fed values can show up
    // in it.
    device->Poll();
    platform::PadState state;
    ASSERT_EQ(device->GetState(&state, sizeof state), platform::kInputOk);
    EXPECT_EQ(state.buttons[3], 0x80);
    // The full raw deflection of 32767 arrives scaled to 1000, and axis 1 is y.
    EXPECT_EQ(state.y, 1000);
    // Hat value 2 is SDL's right, reported as an angle in hundredths of a degree clockwise from
    // up: 90 degrees is 9000.
    EXPECT_EQ(state.povs[0], 9000u);
    device.reset();
    platform::DetachScriptedPad();
    EXPECT_TRUE(platform::EnumeratePads().empty());
    // Events left in SDL's queue would otherwise reach whatever test runs next in this process.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    platform::InputShutdown();
}

}  // namespace
