// End-to-end runs of the sample game's opening: the movie halfway, Enter skipping it, the
// title screen over the live field behind its buttons, and the gallery (drawn over the
// field's last picture, as choosing it ends the field), whose cells show the pictures a play
// of the story unlocked (the title flags outlive the run in save slot 99) and whose seen cell
// shows its picture when clicked; the ranking page, whose board lies over the field that
// goes on running under it, and the way back from it to the first page over the same field.
#include <string>
#include <vector>

#include "tests/e2e/sample_game_fixture.h"

namespace {

constexpr int kGalleryButton = 2;

// The small button in the first page's corner (the ranking) and, on the same spot, the
// ranking page's way back.
std::string ClickCorner(int frame) {
    return std::to_string(frame - 5) + " move -2000 -2000\n" + std::to_string(frame - 4) +
           " move 648 555\n" + std::to_string(frame) + " button 0\n" + std::to_string(frame + 1) +
           " buttonup 0\n";
}

TEST_F(SampleGameTest, TheOpeningMovieHalfway) {
    const std::string shot = (game_ / "movie.png").string();
    RunInput(50, "", shot);  // one second of the two
    EXPECT_TRUE(Matches(shot, "movie_midway"));
}

TEST_F(SampleGameTest, EnterSkipsTheOpeningMovieToTheTitle) {
    const std::string shot = (game_ / "skipped.png").string();
    // The field behind the title runs on the title's clock: the picture is taken as long
    // after the title came as in the run after the whole movie.
    const std::string log = RunInput(110, PressScript({{60, kEnter}}), shot);
    EXPECT_TRUE(Matches(shot, "title"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

TEST_F(SampleGameTest, TheTitleScreenAfterTheMovie) {
    const std::string shot = (game_ / "title.png").string();
    const std::string log = RunInput(150, "", shot);
    EXPECT_TRUE(Matches(shot, "title"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

TEST_F(SampleGameTest, TheRankingBoardLiesOverTheRunningFieldUntilTheWayBack) {
    // Nothing played yet: the board's rows are empty. The field behind it goes on with the
    // title's clock (the board is drawn over it), and the way back (1000) takes only the board.
    const std::string board = (game_ / "ranking.png").string();
    std::string log = RunInput(kStoryStart + 20, ClickCorner(kStoryStart), board);
    EXPECT_TRUE(Matches(board, "title_ranking"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});

    const std::string back = (game_ / "back.png").string();
    log =
        RunInput(kStoryStart + 60, ClickCorner(kStoryStart) + ClickCorner(kStoryStart + 30), back);
    EXPECT_TRUE(Matches(back, "title_after_ranking"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

TEST_F(SampleGameTest, TheGalleryShowsWhatTheStoryUnlocked) {
    // The way by the river shows "river_night": its cell is seen, the hill's stays locked.
    // The spar at the end of the chapter is won by its debug chord.
    std::vector<Press> presses = Enters(kToChoice);
    for (int f : kToSpar) presses.push_back({f, kEnter});
    for (int f : {880, 920}) presses.push_back({f, kEnter});
    const std::string story = RunStory(5000, PressScript(presses) + Chord(kShift, kHome, 840));
    // Words 9 to 21 end with the river's ending and the spar won (see the adventure's runs).
    ASSERT_NE(
        story.find("Test: the last script thread ended; words 9-21: 1 0 1 0 0 -1 0 1 0 0 0 1 1"),
        std::string::npos)
        << story;

    const std::string gallery = (game_ / "gallery.png").string();
    RunInput(kStoryStart + 20, ClickTitleButton(kStoryStart, kGalleryButton), gallery);
    EXPECT_TRUE(Matches(gallery, "gallery"));

    // A click on the seen cell shows its picture behind the gallery.
    const std::string shown = (game_ / "gallery_picture.png").string();
    const std::string log =
        RunInput(kStoryStart + 40,
                 ClickTitleButton(kStoryStart, kGalleryButton) + std::to_string(kStoryStart + 15) +
                     " move -2000 -2000\n" + std::to_string(kStoryStart + 16) + " move 280 480\n" +
                     std::to_string(kStoryStart + 20) + " button 0\n" +
                     std::to_string(kStoryStart + 21) + " buttonup 0\n",
                 shown);
    EXPECT_TRUE(Matches(shown, "gallery_picture"));
    EXPECT_EQ(Unexpected(log), std::vector<std::string>{});
}

}  // namespace
