// gripmap and vorn sharing the settings store: the real gripmap, run headless and driven by
// fed pointer, key and pad events, binds the decide action to the key A and to the sixth
// button of a virtual pad; vorn, started afterwards on the sample game, reads both (A and
// that button advance the first page, the old key Z no longer does). gripmap leaves vorn's
// log as it found it.
#include <string>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kKeyA = 0x1E;
constexpr int kKeyZ = 0x2C;
// The virtual pad of both runs: the same model in the same place has the same instance GUID
// in every process.
constexpr char kPad[] = "VORN_TEST_PAD=2,16,0";

class BindingsTest : public SampleGameTest {
  protected:
    void SetUp() override {
        SampleGameTest::SetUp();
        fs::copy_file(VORN_GRIPMAP, game_ / "gripmap");
    }
    // Runs gripmap beside vorn with an input script; false when it did not end cleanly.
    bool RunGripmap(const std::string& script) {
        const fs::path input = game_ / "gripmap_input.txt";
        std::ofstream(input) << script;
        const std::string command = "cd '" + game_.string() + "' && " + kPad +
                                    " VORN_TEST_INPUT='" + input.string() +
                                    "' timeout 600 ./gripmap > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
};

TEST_F(BindingsTest, WhatGripmapBindsVornReads) {
    Run(2, {});  // a log of vorn's that gripmap must leave alone
    const std::string vorn_log = vorn_test::ReadFile((game_ / "vorn.log").string());
    ASSERT_FALSE(vorn_log.empty());

    // The key slot of the normal attack (the adventure's decide) takes A; the pad slot of
    // the same action takes button index 5 (shown as "6"); "关闭" writes them.
    ASSERT_TRUE(
        RunGripmap("2 click 1217\n"
                   "4 key 0x1E\n5 keyup 0x1E\n"
                   "6 click 1208\n"
                   "8 padbutton 5\n9 padbuttonup 5\n"
                   "10 click 1\n"));
    EXPECT_EQ(vorn_test::ReadFile((game_ / "vorn.log").string()), vorn_log);

    const std::string by_key = (game_ / "by_key.png").string();
    Run(200, {{150, kKeyA}}, by_key);
    EXPECT_TRUE(Matches(by_key, "text_page"));

    const std::string old_key = (game_ / "old_key.png").string();
    Run(200, {{150, kKeyZ}}, old_key);
    EXPECT_FALSE(Matches(old_key, "text_page")) << "Z still advances the page";

    const std::string by_pad = (game_ / "by_pad.png").string();
    const std::string log = RunInput(
        kStoryStart + 200, FromTitle("150 padbutton 5\n151 padbuttonup 5\n"), by_pad, kPad);
    EXPECT_TRUE(Matches(by_pad, "text_page"));
    EXPECT_NE(log.find("Device Name: "), std::string::npos) << log;
}

}  // namespace
