// End-to-end runs of the sample game's saves and records: a game saved at the market's save
// point, quit and started again loads back to the same picture and the same words; a second
// reading skips what was read and stops at the first unread page; an option taken before
// shows in its colour; the backlog pages back and replays a voice; the title's load menu
// lists the slots and loads one. Runs of one test share the game tree, as one player's runs
// share the save folder.
#include <chrono>
#include <ctime>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kF3 = 0x3D;   // skip mode
constexpr int kF12 = 0x58;  // auto mode
constexpr int kUp = 0xC8;
constexpr int kSaveSlot1 = 40251;
constexpr int kLoadSlot1 = 40201;
constexpr int kLoadButton = 1;  // the title's second button

class SavesE2eTest : public SampleGameTest {
  protected:
    void SetUp() override {
        SampleGameTest::SetUp();
        words_ = "0-20";
    }
    // A run from the title's start button (frames counted from there) that also logs the
    // voices that start.
    std::string Play(int frames, const std::string& input, const std::string& capture = "") {
        return RunStory(frames, input, capture, "VORN_TEST_VOICES=1");
    }
    static std::string Input(const std::vector<Press>& presses, const std::string& more = "") {
        return PressScript(presses) + more;
    }
    // The words the end of a run logged.
    static std::string Words(const std::string& log) {
        const size_t at = log.rfind("words 0-20:");
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    }
    // The picture with the mascot's corner of the view (bottom right, 100 x 100) blacked out.
    static vorn_test::Picture WithoutMascot(vorn_test::Picture p) {
        for (uint32_t y = p.height - 100; y < p.height; ++y)
            for (uint32_t x = p.width - 100; x < p.width; ++x)
                p.argb[size_t{y} * p.width + x] = 0xFF000000;
        return p;
    }
    // The two captures alike but for the mascot's corner.
    ::testing::AssertionResult SameWithoutMascot(const std::string& before,
                                                 const std::string& after) {
        // The mascot, made anew by the load, may be in another frame of its animation.
        std::optional<vorn_test::Picture> was = vorn_test::ReadPng(before);
        std::optional<vorn_test::Picture> is = vorn_test::ReadPng(after);
        if (!was || !is) return ::testing::AssertionFailure() << "no picture was captured";
        const std::string reference = before + ".without_mascot.png";
        if (!vorn_test::WritePng(reference, WithoutMascot(*was)))
            return ::testing::AssertionFailure() << "cannot write " << reference;
        return vorn_test::MatchesGolden(WithoutMascot(*is), reference, 8, 0);
    }
    static int Count(const std::string& log, const std::string& line) {
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
};

TEST_F(SavesE2eTest, AGameSavedAndQuitLoadsBackToTheSamePictureAndWords) {
    // The market page, past its save point; the menu's save to slot 1; the run ends (quits).
    const std::string before = (game_ / "before_save.png").string();
    const std::string saved = Play(
        420, Input(Enters(kToMarket), "400 command " + std::to_string(kSaveSlot1) + "\n"), before);
    EXPECT_TRUE(fs::exists(game_ / "save" / "save01.dat"));
    EXPECT_TRUE(fs::exists(game_ / "save" / "save20.dat"));
    // The payload (stored plainly) ends with the player's battle values.
    const std::string slot = vorn_test::ReadFile((game_ / "save" / "save01.dat").string());
    EXPECT_EQ(slot.rfind("ZRPL"), slot.size() - 116);
    EXPECT_TRUE(Matches(before, "saved_market"));
    EXPECT_EQ(Unexpected(saved), std::vector<std::string>{});

    // A new start; the menu's load of slot 1; the market page comes back.
    const std::string after = (game_ / "after_load.png").string();
    const std::string loaded = Play(180, "60 command " + std::to_string(kLoadSlot1) + "\n", after);
    EXPECT_FALSE(Words(saved).empty());
    EXPECT_EQ(Words(loaded), Words(saved));
    EXPECT_TRUE(SameWithoutMascot(before, after));
    EXPECT_EQ(Unexpected(loaded), std::vector<std::string>{});
}

TEST_F(SavesE2eTest, TheTitlesLoadMenuListsTheSlotsAndLoadsOne) {
    // Saved at the market to slot 1 (the save request wrote slot 20 too); the files get a
    // fixed time, so that their labels are the same in every run.
    const std::string before = (game_ / "before_save.png").string();
    const std::string saved = Play(
        420, Input(Enters(kToMarket), "400 command " + std::to_string(kSaveSlot1) + "\n"), before);
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_isdst = -1;
    const auto written = std::chrono::file_clock::from_sys(
        std::chrono::system_clock::from_time_t(std::mktime(&when)));
    for (const char* file : {"save01.dat", "save20.dat"})
        fs::last_write_time(game_ / "save" / file, written);

    // A new start: the title's load button lists the 21 slots, the two used ones enabled.
    const std::string menu = (game_ / "load_menu.png").string();
    RunInput(kStoryStart + 20, ClickTitleButton(kStoryStart, kLoadButton), menu);
    EXPECT_TRUE(Matches(menu, "title_load_menu"));

    // Down from slot 0 to slot 1 and Enter: the market page comes back as it was saved.
    const std::string after = (game_ / "after_load.png").string();
    const std::string loaded =
        RunInput(kStoryStart + 150,
                 ClickTitleButton(kStoryStart, kLoadButton) +
                     PressScript({{kStoryStart + 20, kDown}, {kStoryStart + 30, kEnter}}),
                 after, "VORN_TEST_VOICES=1");
    EXPECT_FALSE(Words(saved).empty());
    EXPECT_EQ(Words(loaded), Words(saved));
    EXPECT_TRUE(SameWithoutMascot(before, after));
    EXPECT_EQ(Unexpected(loaded), std::vector<std::string>{});
}

TEST_F(SavesE2eTest, ASecondReadingSkipsWhatWasReadAndStopsAtTheFirstUnreadPage) {
    // The first reading: to the choice, the river, its first page; then the run ends.
    std::vector<Press> first = Enters(kToChoice);
    first.push_back({450, kEnter});
    Play(560, Input(first));
    // The second: skip mode from the first page runs to the choice; the river again (the
    // choice ends skip mode), skip mode once more, and it stops at the river's second page.
    const std::string shot = (game_ / "skip_stops.png").string();
    const std::string log = Play(300, Input({{150, kF3}, {200, kEnter}, {230, kF3}}), shot);
    EXPECT_TRUE(Matches(shot, "skip_stops"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

TEST_F(SavesE2eTest, AnOptionTakenBeforeShowsInItsColourTheNextTime) {
    // The whole river way, with the second option of the closing question.
    std::vector<Press> first = Enters(kToChoice);
    for (int f : {450, 530, 570, 610, 650}) first.push_back({f, kEnter});
    first.push_back({680, kDown});
    // Then the spar (won by its debug chord) and the end.
    for (int f : {690, 760, 800, 840, 910, 950}) first.push_back({f, kEnter});
    const std::string played = Play(5000, Input(first, Chord(kShift, kHome, 870)));
    EXPECT_NE(played.find("Test: the last script thread ended; words 0-20: 1 "), std::string::npos)
        << played;  // word 0 counts the endings seen, kept in slot 20
    // Skipping through the read way to the closing question: its second option is coloured.
    const std::string shot = (game_ / "chosen_before.png").string();
    const std::string log = Play(300, Input({{150, kF3}, {200, kEnter}, {230, kF3}}), shot);
    EXPECT_TRUE(Matches(shot, "chosen_before"));
    EXPECT_NE(log.find("words 0-20: 2 "), std::string::npos) << log;
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

TEST_F(SavesE2eTest, TheBacklogShowsTheLastPageAgainAndReplaysItsVoice) {
    // On the third page the reader pages back to Su Yue's greeting and hears it again.
    const std::string shot = (game_ / "backlog.png").string();
    const std::string log =
        Play(280, Input({{150, kEnter}, {200, kEnter}, {240, kUp}, {260, kEnter}}), shot);
    EXPECT_TRUE(Matches(shot, "backlog"));
    EXPECT_EQ(Count(log, "Test: voice Sy0001 starts"), 2);
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});

    // Auto mode switched on (F12, a menu command outside the frame) while paging back shows
    // the page on screen again, in the normal colours.
    const std::string latest = (game_ / "backlog_auto.png").string();
    const std::string auto_log =
        Play(263, Input({{150, kEnter}, {200, kEnter}, {240, kUp}, {260, kF12}}), latest);
    EXPECT_TRUE(Matches(latest, "backlog_auto"));
    EXPECT_EQ(Unexpected(auto_log), std::vector<std::string>{});
}

}  // namespace
