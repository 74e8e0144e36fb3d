// End-to-end runs of the sample's arena, the battle road from the title: its button joins
// the title once the story reached an ending (word 0, kept in slot 20), and leads through the
// unit selector into a battle on the training ground; a cleared ground shows the ten best of
// its difficulty, a loss that "ZakoLose" ends gives result 3. The battle's debug keys are off
// here, so the runs end a battle by the words typed while it is paused, or fight it out: held
// fire beats the boss, the tally counts, the name entry takes three letters
// and the ten best come with the new row lit, as the hi-score file keeps it.

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kEscape = 0x01, kLeftKey = 0xCB, kRightKey = 0xCD, kUpKey = 0xC8, kKeyZ = 0x2C;
// The arena's button on the title, left of the page's last button.
constexpr int kArenaX = 100, kArenaY = 556;
// Frames counted as the story's runs count them (from kStoryStart, three frames after the click
// on the arena's button): the arena's first line is read on, the selector has faded in,
// "BattleStart" is read on and the battle is in play.
constexpr int kToSelector = 60, kSelecting = 140, kToBattle = 260, kInPlay = 330;
// The fight on the same count: the boss's line ("BattleBoss") read on; held fire has brought
// the boss down and is let go; the tally counting; the name entry open; the arena's line after
// the entry; its ten best shown.
constexpr int kBossLine = 730, kFireLetGo = 1200;
constexpr int kTallyCounting = 1250, kNaming = 1440, kWonLine = 1620, kRankShown = 1740;
// A spirit's point drifting down toward the player, and the point collected.
constexpr int kItemDrifting = 830, kItemCollected = 980;
// Letters on the entry's column step every tenth of a second; a press every ten frames settles.
constexpr int kLetterPace = 10;

class ArenaTest : public SampleGameTest {
  protected:
    void SetUp() override {
        SampleGameTest::SetUp();
        // The story read by the river to its ending, whose save point keeps word 0 in slot 20.
        std::vector<Press> presses = Enters(kToChoice);
        for (int f : {450, 530, 570, 610}) presses.push_back({f, kEnter});
        const std::string log = Run(640, presses);
        ASSERT_NE(log.find("words 9-21: "), std::string::npos) << log;
        ASSERT_TRUE(fs::exists(game_ / "save" / "save20.dat"));
    }

    // A run from a click on the title's arena button, `input`'s frames and the limit counted
    // from kStoryStart.
    std::string RunArena(int frames, const std::string& input, const std::string& capture = "") {
        return RunInput(kStoryStart + frames,
                        FromTitle(input, ClickAt(kStoryStart - 3, kArenaX, kArenaY)), capture);
    }

    // A fight from a tree without the hi-score file, as the first fight of every tree is: the
    // file's first writing draws a random number for its scramble, so a fight after it would
    // play out otherwise.
    std::string RunFight(int frames, const std::string& input, const std::string& capture = "") {
        fs::remove(game_ / "save" / "save80.dat");
        return RunArena(frames, input, capture);
    }

    // The arena's first line read on and, once the selector is in control, `choices`.
    static std::string ToSelector(const std::vector<Press>& choices) {
        std::vector<Press> presses = {{kToSelector, kEnter}};
        presses.insert(presses.end(), choices.begin(), choices.end());
        return PressScript(presses);
    }

    // A key held from `from` until `to`.
    static std::string Hold(int key, int from, int to) {
        std::ostringstream input;
        input << from << " key " << key << "\n" << to << " keyup " << key << "\n";
        return input.str();
    }

    // Su Yue on normal chosen, the battle begun and Z held from the start of play until
    // `fire_until`, the boss's line read on.
    static std::string Firing(int fire_until) {
        return ToSelector({{kSelecting, kEnter}, {kToBattle, kEnter}, {kBossLine, kEnter}}) +
               Hold(kKeyZ, kInPlay, fire_until);
    }

    // `name` typed on the entry from `from` with its own keys: each letter stepped down the
    // column from A, Enter to the next slot, and Enter on the end mark.
    static std::string TypedName(const std::string& name, int from) {
        std::vector<Press> presses;
        int f = from;
        for (char letter : name) {
            for (int step = 0; step < letter - 'A'; ++step, f += kLetterPace)
                presses.push_back({f, kDown});
            presses.push_back({f, kEnter});
            f += kLetterPace;
        }
        presses.push_back({f, kEnter});
        return PressScript(presses);
    }

    // Su Yue on normal chosen and the battle begun; then, paused, `word` typed and the pause
    // ended.
    static std::string TypedInPlay(const std::string& word) {
        return ToSelector({{kSelecting, kEnter}, {kToBattle, kEnter}, {kInPlay, kEscape}}) +
               std::to_string(kInPlay + 10) + " char " + word + "\n" +
               PressScript({{kInPlay + 20, kEscape}});
    }
};

// The title after an ending shows the arena's button left of the page's last button.
TEST_F(ArenaTest, TheTitleShowsTheArenaOnceAnEndingWasSeen) {
    const std::string shot = (game_ / "title_arena.png").string();
    const std::string log = RunInput(150, "", shot);
    EXPECT_TRUE(Matches(shot, "title_arena"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

// Only two friends can be chosen: Right from Lin Feng and Left from Su Yue are refused, and
// the difficulty stops at easy and hard. Enter writes the choice into words 12 and 13 and the
// battle begins; Escape leaves them and ends the arena with 3 in word 9.
TEST_F(ArenaTest, TheSelectorMovesBetweenTheFriendsAndTheDifficulties) {
    const std::string shot = (game_ / "arena_selector.png").string();
    const std::string shown = RunArena(
        kSelecting + 60, ToSelector({{kSelecting, kRightKey}, {kSelecting + 20, kDown}}), shot);
    EXPECT_TRUE(Matches(shot, "arena_selector"));
    EXPECT_EQ(Unexpected(shown), std::vector<std::string>{});

    const struct {
        const char* what;
        std::vector<Press> choices;
        const char* words;
    } runs[] = {
        {"to the ends and back",
         {{kSelecting, kRightKey},
          {kSelecting + 5, kRightKey},
          {kSelecting + 10, kLeftKey},
          {kSelecting + 15, kLeftKey},
          {kSelecting + 20, kRightKey},
          {kSelecting + 25, kUpKey},
          {kSelecting + 30, kUpKey},
          {kSelecting + 35, kDown},
          {kSelecting + 40, kDown},
          {kSelecting + 45, kDown},
          {kSelecting + 50, kEnter}},
         "Test: the frame limit ends the run; words 9-21: 0 0 1 2 1 "},
        {"cancelled",
         {{kSelecting, kRightKey}, {kSelecting + 10, kEscape}},
         "Test: the last script thread ended; words 9-21: 3 0 1 0 0 "},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        const std::string log = RunArena(kSelecting + 80, ToSelector(r.choices));
        EXPECT_NE(log.find(r.words), std::string::npos) << log;
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }
}

// A ground cleared without its tally (the word "squareup" typed while paused) ends with
// result 1; its line read on, the ten best of normal come with no row lit, and a click
// closes them and ends the arena.
TEST_F(ArenaTest, AClearShowsTheTenBestWithNoRowLit) {
    const std::string input = TypedInPlay("squareup") + PressScript({{kInPlay + 90, kEnter}});
    const std::string shot = (game_ / "arena_rank.png").string();
    const std::string shown = RunArena(kInPlay + 190, input, shot);
    EXPECT_TRUE(Matches(shot, "arena_rank"));
    EXPECT_EQ(Unexpected(shown), std::vector<std::string>{});

    const std::string closed = RunArena(kInPlay + 260, input + ClickAt(kInPlay + 200, 400, 300));
    EXPECT_NE(closed.find("Test: the last script thread ended; words 9-21: 1 0 1 1 0 "),
              std::string::npos)
        << closed;
    EXPECT_EQ(Unexpected(closed), std::vector<std::string>{});
}

// The player brought down ("pegout" typed while paused): the head-up display counts the
// life down while the player falls, with the hurt face; "ZakoLose" asks, "放弃" gives up, the
// battle ends with result 3 (word 14 holds the answer) and the arena with its closing line.
TEST_F(ArenaTest, ALossThatZakoLoseEndsGivesResult3) {
    const std::string input = TypedInPlay("pegout");
    const std::string shot = (game_ / "arena_life_counting.png").string();
    const std::string falling = RunArena(kInPlay + 28, input, shot);
    EXPECT_TRUE(Matches(shot, "arena_life_counting"));
    EXPECT_EQ(Unexpected(falling), std::vector<std::string>{});

    const std::vector<Press> answers = {{kInPlay + 170, kEnter},
                                        {kInPlay + 210, kDown},
                                        {kInPlay + 230, kEnter},
                                        {kInPlay + 290, kEnter}};
    const std::string lost = RunArena(kInPlay + 400, input + PressScript(answers));
    EXPECT_NE(lost.find("Test: the last script thread ended; words 9-21: 3 1 1 1 0 1 "),
              std::string::npos)
        << lost;
    EXPECT_EQ(Unexpected(lost), std::vector<std::string>{});
}

// Held fire brings the boss down: the tally counts the clear's parts into
// the total, the total ranks first of normal, so the entry asks for a name: D, E and B typed
// with the entry's own keys. The entry gives result 2 and its rank (word 17) to the arena,
// whose line says the name is on the board.
TEST_F(ArenaTest, ABeatenBossIsTalliedAndTheNameEntered) {
    const std::string won = Firing(kFireLetGo) + TypedName("DEB", kNaming);
    const struct {
        int frames;
        const char* golden;
    } shots[] = {{kTallyCounting, "arena_tally"}, {kNaming + 95, "arena_name_entry"}};
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        const std::string shot = (game_ / (std::string(s.golden) + ".png")).string();
        const std::string log = RunFight(s.frames, won, shot);
        EXPECT_TRUE(Matches(shot, s.golden));
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }

    const std::string named = RunFight(kWonLine, won);
    EXPECT_NE(named.find("Test: the frame limit ends the run; words 9-21: 2 0 1 1 0 -1 0 0 1 "),
              std::string::npos)
        << named;
    EXPECT_EQ(Unexpected(named), std::vector<std::string>{});
}

// After the entry the ten best of normal come with the new first row lit (Su Yue's face, the
// score, the letters); a click closes them and the arena ends. The hi-score file keeps the run:
// read back, the new best heads normal's totals and its stage, with the race and the letters.
TEST_F(ArenaTest, TheNewBestIsLitOnTheRankScreenAndKeptInTheFile) {
    const std::string won =
        Firing(kFireLetGo) + TypedName("DEB", kNaming) + PressScript({{kWonLine, kEnter}});
    const std::string shot = (game_ / "arena_rank_lit.png").string();
    const std::string shown = RunFight(kRankShown, won, shot);
    EXPECT_TRUE(Matches(shot, "arena_rank_lit"));
    EXPECT_EQ(Unexpected(shown), std::vector<std::string>{});

    const std::string closed = RunFight(kRankShown + 110, won + ClickAt(kRankShown + 20, 400, 300));
    EXPECT_NE(closed.find("Test: the last script thread ended; words 9-21: 1 0 1 1 0 "),
              std::string::npos)
        << closed;
    EXPECT_EQ(Unexpected(closed), std::vector<std::string>{});

    // 'D' 'E' 'B' as the entry's letters 4, 5, 2 (A is 1), the first in the lowest byte.
    const std::string file = (game_ / "save" / "save80.dat").string();
    const std::string listed = Output("'" VORN_SAVELIST "' --hiscores '" + file + "'");
    for (const char* part : {"  difficulty 0, totals:\n"
                             "        1    50350  race 1, chosen 132356\n"
                             "        2    50000  race 0, chosen 0\n"
                             "        3    30000  race 0, chosen 0\n"
                             "        4    10000  race 0, chosen 0\n",
                             "  difficulty 0, stage 0:\n"
                             "        1    50350  race 1, chosen 132356\n",
                             "  difficulty 1, totals:\n"
                             "        1    80000  race 0, chosen 0\n"})
        EXPECT_NE(listed.find(part), std::string::npos) << listed;
}

// A point dropped by a spirit drifts down the board toward the player, who holds fire at the
// middle; it reaches the player, is collected, and the display's points read 1.
TEST_F(ArenaTest, ADroppedPointDriftsDownAndIsCollected) {
    const struct {
        int frames;
        const char* golden;
    } shots[] = {{kItemDrifting, "arena_item_drifting"}, {kItemCollected, "arena_item_collected"}};
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        const std::string shot = (game_ / (std::string(s.golden) + ".png")).string();
        const std::string log = RunFight(s.frames, Firing(kFireLetGo), shot);
        EXPECT_TRUE(Matches(shot, s.golden));
        EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
    }
}

}  // namespace
