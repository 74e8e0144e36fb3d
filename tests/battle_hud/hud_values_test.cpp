// The values of the head-up display and the panels, without a device: numbers counting
// towards their targets over explicit steps, the face cross-fade, the layout of digits and
// icon rows, the letter columns of the name entry and the selector's draw order.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "battle/flow/battle_hud.h"
#include "battle/flow/ranking_panels.h"
#include "battle/flow/result_panels.h"

namespace {

// [SECTION] Counting

// Each channel's writers; icon rows take whole icons and count in hundredths.
struct Writer {
    int32_t channel;
    // The flag is true for a write that shows at once and false for one that counts from the
    // number on screen.
    void (BattleHud::*set)(int32_t, bool);
    void (BattleHud::*rate)(double);
    // Channel value of one whole setter argument: SetLevel(4, true) must read back as 400,
    // SetScore(4, true) as 4.
    int32_t unit;
};
// The face and the reserved channel have no row: SetFace starts a fade instead of writing a
// number, and no setter used here writes the reserved channel.
constexpr Writer kWriters[] = {
    {kHudHiScore, &BattleHud::SetHiScore, &BattleHud::SetHiScoreRate, 1},
    {kHudScore, &BattleHud::SetScore, &BattleHud::SetScoreRate, 1},
    {kHudPoints, &BattleHud::SetPoints, &BattleHud::SetPointsRate, 1},
    {kHudLevel, &BattleHud::SetLevel, &BattleHud::SetLevelRate, 100},
    {kHudLife, &BattleHud::SetPlayerLife, &BattleHud::SetPlayerLifeRate, 100},
    {kHudCharge, &BattleHud::SetCharge, &BattleHud::SetChargeRate, 100},
    {kHudEnemyLife, &BattleHud::SetEnemyLife, &BattleHud::SetEnemyLifeRate, 1},
};
// The failure is recorded with ADD_FAILURE because the fatal macros need a void function; the
// first row is returned only so that the reference stays valid while the test runs on.
const Writer& WriterOf(int32_t channel) {
    for (const Writer& w : kWriters)
        if (w.channel == channel) return w;
    ADD_FAILURE() << "no writer of channel " << channel;
    return kWriters[0];
}

// A fresh display for each writer makes a stray write visible: after one rate and one value, every
// other channel must still read 0 and keep its default rate of 1.
TEST(BattleHudCount, EveryWriterHasItsOwnChannel) {
    for (const Writer& w : kWriters) {
        BattleHud hud;
        (hud.*w.rate)(3.5);
        (hud.*w.set)(4, true);
        // The loop also covers the channels without a row in the table, so a setter that hit the
        // face or the reserved channel would fail here too.
        for (int32_t i = 0; i < kHudChannelCount; ++i) {
            EXPECT_EQ(hud.CurrentValue(i), i == w.channel ? 4 * w.unit : 0)
                << "writer of " << w.channel << ", channel " << i;
            EXPECT_DOUBLE_EQ(hud.rate(i), i == w.channel ? 3.5 : 1.0)
                << "writer of " << w.channel << ", channel " << i;
        }
    }
    BattleHud hud;
    // The face rate is checked apart from the table, with the reserved channel as the witness that
    // its neighbour did not change.
    hud.SetFaceRate(2);
    EXPECT_DOUBLE_EQ(hud.rate(kHudFace), 2);
    EXPECT_DOUBLE_EQ(hud.rate(kHudReserved), 1);
}

// One count from a known number, in the channel's own units. For icon rows from and to are
// hundredths and must be multiples of 100, since the test divides them by the writer's unit: life
// from 200 to 500 is written as 2 and then 5.
struct CountCase {
    const char* name;
    int32_t channel;
    double rate;
    int32_t from, to;
    std::vector<double> steps;  // frame times, one Update each
    int32_t shown;              // after the steps
    // When set, one more long frame is run, and the value must still equal the target.
    bool done;                  // the count has ended (start = target)
};

TEST(BattleHudCount, ChannelsCountAtTheirSpeedTimesTheRate) {
    const CountCase cases[] = {
        // 5000 points a second: 0.1 s is 500 points.
        {"score, a tenth", kHudScore, 1.0, 0, 2000, {0.1}, 500, false},
        {"score, two steps", kHudScore, 1.0, 0, 2000, {0.125, 0.125}, 1250, false},
        {"score ends on its target", kHudScore, 1.0, 0, 2000, {0.4}, 2000, true},
        {"score, long frame", kHudScore, 1.0, 0, 2000, {3.0}, 2000, true},
        {"score at rate 2", kHudScore, 2.0, 0, 2000, {0.1}, 1000, false},
        {"counting down", kHudHiScore, 1.0, 3000, 1000, {0.1}, 2500, false},
        // 500 a second, truncated towards zero.
        {"points truncate", kHudPoints, 1.0, 0, 100, {0.0119}, 5, false},
        {"points downwards truncate", kHudPoints, 1.0, 100, 0, {0.0119}, 94, false},
        // Icons: 300 hundredths a second.
        {"life grows in", kHudLife, 1.0, 200, 500, {0.5}, 350, false},
        {"enemy life", kHudEnemyLife, 1.0, 1000, 0, {1.0}, 500, false},
        {"enemy life ends", kHudEnemyLife, 1.0, 1000, 0, {1.0, 1.0}, 0, true},
        {"no rate never moves", kHudScore, 0.0, 0, 2000, {5.0}, 0, false},
    };
    for (const CountCase& c : cases) {
        // A new display per case keeps the rate of one case, such as 0 or 2, out of the next.
        BattleHud hud;
        const Writer& w = WriterOf(c.channel);
        (hud.*w.set)(c.from / w.unit, true);
        // The start must be in place before the counted write, because counting begins at whatever
        // is shown.
        EXPECT_EQ(hud.CurrentValue(c.channel), c.from) << c.name << ": at once";
        (hud.*w.rate)(c.rate);
        (hud.*w.set)(c.to / w.unit, false);
        // A counted write moves only the target; the shown number waits for Update.
        EXPECT_EQ(hud.CurrentValue(c.channel), c.from) << c.name << ": counted, before a step";
        // Update answers true for the step that ends a count as well, and for the channel whose
        // rate is 0.
        for (double dt : c.steps) EXPECT_TRUE(hud.Update(dt));
        EXPECT_EQ(hud.CurrentValue(c.channel), c.shown) << c.name;
        // A finished count holds its value through later frames.
        if (c.done) {
            // Ten seconds would carry any of these counts far past its target if the end were not
            // held.
            hud.Update(10);
            EXPECT_EQ(hud.CurrentValue(c.channel), c.to) << c.name;
        }
    }
}

// Shown number and target are separate: a new target in mid-count starts a new count from the
// screen, while the getter gives the latest target from the moment it is set.
TEST(BattleHudCount, ACountInProgressGoesOnFromTheShownNumber) {
    BattleHud hud;
    hud.SetScore(0, true);
    hud.SetScore(2000, false);
    hud.Update(0.2);  // 1000 on screen
    ASSERT_EQ(hud.CurrentValue(kHudScore), 1000);
    EXPECT_EQ(hud.GetScore(), 2000) << "the getter answers the target";
    hud.SetScore(500, false);
    EXPECT_EQ(hud.CurrentValue(kHudScore), 1000) << "from the screen, not from the old target";
    // 0.05 s at 5000 a second is 250, so 1000 falls to 750; a count begun at the old target would
    // show 1750.
    hud.Update(0.05);
    EXPECT_EQ(hud.CurrentValue(kHudScore), 750);
    hud.Update(0.05);
    EXPECT_EQ(hud.CurrentValue(kHudScore), 500);
    // An immediate write jumps.
    hud.SetScore(99999999, true);
    EXPECT_EQ(hud.CurrentValue(kHudScore), 99999999);
    // After an immediate write the target and the shown number agree, with no Update between.
    EXPECT_EQ(hud.GetScore(), 99999999);
}

TEST(BattleHudCount, IconSettersTakeWholeIconsAndSaturate) {
    BattleHud hud;
    hud.SetLevel(3, true);
    hud.SetCharge(5, true);
    EXPECT_EQ(hud.CurrentValue(kHudLevel), 300);
    EXPECT_EQ(hud.CurrentValue(kHudCharge), 500);
    // Times 100 this would overflow 32 bits, so the product is held at the largest value; the
    // smallest one below is held the same way.
    hud.SetPlayerLife(std::numeric_limits<int32_t>::max(), true);
    EXPECT_EQ(hud.CurrentValue(kHudLife), std::numeric_limits<int32_t>::max());
    hud.SetPlayerLife(std::numeric_limits<int32_t>::min(), true);
    EXPECT_EQ(hud.CurrentValue(kHudLife), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(hud.CurrentValue(kHudReserved), 0);
    // A channel number just outside either end reads as 0, so a caller needs no range check before
    // asking.
    EXPECT_EQ(hud.CurrentValue(-1), 0);
    EXPECT_EQ(hud.CurrentValue(kHudChannelCount), 0);
}

// A fade runs from 0 to 255, and 255 in 0.2 s is 1275 a second. Unlike the counted numbers it
// starts at 0 each time, and the face it replaces is kept as the previous one to be drawn beneath.
TEST(BattleHudFace, AFaceFadesInOverTheOldOneInAFifthOfASecond) {
    BattleHud hud;
    EXPECT_EQ(hud.currentFace(), 0);
    EXPECT_EQ(hud.CurrentValue(kHudFace), 0);
    hud.SetFaceRate(1.0);
    hud.SetFace(1, false);
    EXPECT_EQ(hud.previousFace(), 0);
    EXPECT_EQ(hud.currentFace(), 1);
    // 1275 a second: the alpha after each sixteenth of a second.
    const int32_t alphas[] = {79, 159, 239, 255};
    // The fraction is kept between frames: one step is 79.6875 and shows 79, two are 159.375 and
    // show 159, where adding truncated steps would give 158. The fourth would reach 318.75 and
    // stops at 255.
    for (int32_t a : alphas) {
        hud.Update(0.0625);
        EXPECT_EQ(hud.CurrentValue(kHudFace), a);
    }
    // Done after exactly 0.2 s.
    hud.SetFace(0, false);
    // 0.19 s gives 242.25, shown as 242; the last hundredth of a second brings the missing 12.75.
    hud.Update(0.19);
    EXPECT_EQ(hud.CurrentValue(kHudFace), 242);
    hud.Update(0.01);
    EXPECT_EQ(hud.CurrentValue(kHudFace), 255);
    // Face 2 comes at once.
    hud.SetFace(2, true);
    // An immediate change still moves the old face into the previous place; only the fade is
    // skipped.
    EXPECT_EQ(hud.previousFace(), 0);
    EXPECT_EQ(hud.CurrentValue(kHudFace), 255);
    // A faster rate halves the fade; a new face restarts it from transparent.
    hud.SetFaceRate(2.0);
    hud.SetFace(3, false);
    EXPECT_EQ(hud.CurrentValue(kHudFace), 0);
    // At rate 2 the alpha grows by 2550 a second, so a tenth of a second is the whole fade.
    hud.Update(0.1);
    EXPECT_EQ(hud.CurrentValue(kHudFace), 255);
}

// The panel's channels count side by side at one speed, so the smaller target is reached first.
// The steps of 0.125 s are exact in binary, which lets the test ask for exact numbers.
TEST(ResultPanelCount, EveryPartCountsAtTenThousandASecond) {
    ResultPanel panel;
    for (int32_t i = 0; i < kResultChannelCount; ++i) EXPECT_DOUBLE_EQ(panel.rate(i), 1.0);
    panel.SetScorePart(0, true);
    panel.SetTotal(0, true);
    panel.SetScorePart(12345, false);
    panel.SetTotal(2500, false);
    panel.Update(0.125);
    EXPECT_EQ(panel.CurrentValue(kResultScorePart), 1250);
    EXPECT_EQ(panel.CurrentValue(kResultTotal), 1250);
    panel.Update(0.125);
    EXPECT_EQ(panel.CurrentValue(kResultTotal), 2500);
    EXPECT_EQ(panel.GetTotal(), 2500);
    // The part has 12345 to go and is still counting, but after 0.25 s it shows the same 2500 as
    // the finished total.
    EXPECT_EQ(panel.CurrentValue(kResultScorePart), 2500);
    panel.SetLifePart(700, true);
    EXPECT_EQ(panel.CurrentValue(kResultLifePart), 700);
}

// [SECTION] Layout

TEST(PanelLayout, NumbersAreWrittenFromTheirLastDigitLeftwards) {
    struct Case {
        int32_t value;
        std::vector<PlacedDigit> digits;
    } cases[] = {
        {0, {{0, 210}}},
        {-5, {{0, 210}}},
        {7, {{7, 210}}},
        {1050, {{0, 210}, {5, 190}, {0, 170}, {1, 150}}},
    };
    // The units digit stands at 210 and each higher one 20 further left, so 1050 gives 0, 5, 0, 1
    // at 210, 190, 170 and 150. Zero and negative values still give a single 0, never an empty
    // row.
    for (const Case& c : cases) EXPECT_EQ(LayOutDigits(c.value, 210, 20), c.digits) << c.value;
    const std::vector<PlacedDigit> full = LayOutDigits(99999999, 210, 20);
    ASSERT_EQ(full.size(), 8u);
    // Seven steps of 20 to the left of 210 make 70.
    EXPECT_FLOAT_EQ(full.back().left, 70) << "the first of eight digits";
}

// A part icon is scaled about the middle of its slot. For 250 the third slot spans x 136 to 160,
// and half of 24 is 12, so the icon runs from 142 to 154 and from y 470 to 482. A value of 1
// leaves 0.24 units around the centre at 92, 476.
TEST(PanelLayout, IconRowsShowWholeIconsThenAPartOne) {
    // The level row: slots from x 80, 28 apart, 24 x 24 from y 464.
    struct Case {
        int32_t hundredths;
        std::vector<DesignRect> icons;
    } cases[] = {
        {0, {}},
        {-100, {}},
        {100, {{80, 464, 104, 488}}},
        {300, {{80, 464, 104, 488}, {108, 464, 132, 488}, {136, 464, 160, 488}}},
        {250, {{80, 464, 104, 488}, {108, 464, 132, 488}, {142, 470, 154, 482}}},
        {1, {{91.88f, 475.88f, 92.12f, 476.12f}}},
    };
    for (const Case& c : cases) {
        const std::vector<DesignRect> icons = LayOutIconRow(c.hundredths, 80, 28, 464, 24);
        // A wrong count must end the test here, because the loop below indexes both lists.
        ASSERT_EQ(icons.size(), c.icons.size()) << c.hundredths;
        for (size_t i = 0; i < icons.size(); ++i) {
            EXPECT_NEAR(icons[i].left, c.icons[i].left, 1e-4) << c.hundredths << " #" << i;
            EXPECT_NEAR(icons[i].top, c.icons[i].top, 1e-4) << c.hundredths << " #" << i;
            EXPECT_NEAR(icons[i].right, c.icons[i].right, 1e-4) << c.hundredths << " #" << i;
            EXPECT_NEAR(icons[i].bottom, c.icons[i].bottom, 1e-4) << c.hundredths << " #" << i;
        }
    }
}

// With a highest of 1 only the selected figure is listed, even when it is 3. From 2 upwards
// figures 1 and 2 come first, in an order set by the selection (2 before 1 for selections 1 and 4,
// 1 before 2 for 2 and 3), and 3 and 4 follow in rising order as far as the highest allows.
TEST(PanelLayout, SelectorDrawsTheFigureNotSelectedFirst) {
    struct Case {
        int32_t highest, selected;
        std::vector<int32_t> order;
    } cases[] = {
        {1, 1, {1}},          {1, 3, {3}},       {2, 1, {2, 1}},       {2, 2, {1, 2}},
        {3, 1, {2, 1, 3}},    {3, 3, {1, 2, 3}}, {4, 4, {2, 1, 3, 4}}, {4, 2, {1, 2, 3, 4}},
        {9, 1, {2, 1, 3, 4}},              // beyond the list: all four
        {0, 1, {}},           {1, 0, {}},  // no figure outside 1 to 4
        {1, 7, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectorDrawOrder(c.highest, c.selected), c.order)
            << c.highest << "/" << c.selected;
}

// [SECTION] Name entry

TEST(NameEntry, LetterColumnsScrollAndFade) {
    // At rest: 13 letters, the middle one opaque, the ends transparent but drawn.
    std::vector<ColumnLetter> column = LayOutLetterColumn(1, 1, 0, true);
    ASSERT_EQ(column.size(), 13u);
    EXPECT_EQ(column[6].letter, 1);
    EXPECT_EQ(column[6].place, 0);
    EXPECT_EQ(column[6].alpha, 255u);
    EXPECT_EQ(column[5].alpha, 148u);  // floor((1 - 1/6) x 0.7 x 255)
    EXPECT_EQ(column[0].alpha, 0u);
    EXPECT_EQ(column[12].alpha, 0u);
    // The alphabet has 99 letters, 0 to 98, so six places above letter 1 is 1 - 6 = -5, which
    // wraps to 94.
    EXPECT_EQ(column[0].letter, 94) << "counted upwards from 0 below it";
    EXPECT_EQ(column[12].letter, 7);

    // Half-way to the next letter the column is half a cell higher; none is opaque.
    column = LayOutLetterColumn(5, 6, 0.05, true);
    for (const ColumnLetter& l : column) EXPECT_LT(l.alpha, 255u) << l.letter;
    // A scroll lasts 0.1 s, so 0.05 s is half a cell; negative places lie higher.
    EXPECT_NEAR(column[6].place, -0.5, 1e-6);
    // Both middle letters are half a cell from the centre: (1 - 0.5/6) x 0.7 x 255 = 163.6,
    // truncated to 163. Full opacity belongs to place 0 alone.
    EXPECT_EQ(column[6].alpha, 163u);
    EXPECT_EQ(column[7].alpha, 163u);
    // Towards the previous letter (and from 0 to 98) it runs the other way.
    EXPECT_NEAR(LayOutLetterColumn(5, 4, 0.05, true)[6].place, 0.5, 1e-6);
    // From 0 to 98 is one letter backwards across the wrap, so 0.02 s shifts the column by a fifth
    // of a cell and not by 98 cells.
    EXPECT_NEAR(LayOutLetterColumn(0, 98, 0.02, true)[6].place, 0.2, 1e-6);
    EXPECT_NEAR(LayOutLetterColumn(98, 0, 0.02, true)[6].place, -0.2, 1e-6);
    // Past the scroll time the offset holds at a whole cell.
    EXPECT_NEAR(LayOutLetterColumn(5, 6, 0.5, true)[6].place, -1, 1e-6);

    // Another slot shows only its letter, opaque, with the same shift.
    column = LayOutLetterColumn(5, 6, 0.05, false);
    ASSERT_EQ(column.size(), 1u);
    EXPECT_EQ(column[0].letter, 5);
    EXPECT_EQ(column[0].alpha, 255u);
    EXPECT_NEAR(column[0].place, -0.5, 1e-6);
}

TEST(NameEntry, LettersWrapAndRefuseWhileScrolling) {
    NameEntryPanel panel;
    EXPECT_EQ(panel.shownLetters[0], 1);
    EXPECT_EQ(panel.shownLetters[3], 0);
    EXPECT_EQ(panel.cursor, 0);

    // Shown and target letter are set together because a slot whose two letters differ counts as
    // scrolling and refuses the next change.
    panel.targetLetters[0] = panel.shownLetters[0] = 98;
    EXPECT_TRUE(panel.NextLetter());
    EXPECT_EQ(panel.targetLetters[0], 0) << "98 wraps to 0";
    EXPECT_FALSE(panel.NextLetter()) << "still scrolling";
    EXPECT_FALSE(panel.PreviousLetter());
    // The shown letter changes only when the scroll ends: after 0.06 s it is still the old one,
    // and the next 0.04 s complete the 0.1 s.
    panel.Update(0.06);
    EXPECT_EQ(panel.shownLetters[0], 98);
    panel.Update(0.04);
    EXPECT_EQ(panel.shownLetters[0], 0) << "a scroll takes 0.1 s";
    EXPECT_TRUE(panel.PreviousLetter());
    EXPECT_EQ(panel.targetLetters[0], 98) << "0 wraps to 98";
    // Ends the running scroll without any time passing, so the target becomes the shown letter.
    panel.SettleLetters();
    EXPECT_EQ(panel.shownLetters[0], 98);

    // Each slot scrolls on its own; the end mark takes no letter.
    panel.cursor = 2;
    EXPECT_TRUE(panel.NextLetter());
    EXPECT_EQ(panel.targetLetters[2], 2);
    EXPECT_EQ(panel.targetLetters[0], 98);
    panel.cursor = kNameEndMark;
    EXPECT_FALSE(panel.NextLetter());
    EXPECT_FALSE(panel.PreviousLetter());
    panel.cursor = -1;
    EXPECT_FALSE(panel.NextLetter());
    // None of the four refused calls may have written a letter.
    EXPECT_EQ(panel.targetLetters[3], 0);
}

// The sheet holds 12 letters a row in cells of 40 x 48. Letter 98 is 8 x 12 + 2, so it sits in
// column 2 and row 8, at x 80 and y 384.
TEST(NameEntry, LetterCellsOfTheSheet) {
    EXPECT_EQ(LetterCell(0), (DesignRect{0, 0, 40, 48}));
    EXPECT_EQ(LetterCell(13), (DesignRect{40, 48, 80, 96}));
    EXPECT_EQ(LetterCell(98), (DesignRect{80, 384, 120, 432}));
}

// Setting a row beyond the end fills the gap with default rows: row 3 makes four, row 9 makes ten.
// An index outside 0 to 9 is refused and leaves the list as it was.
TEST(RankingRows, RowsGrowWithEmptyOnesAndStayTen) {
    RankingPanel panel;
    EXPECT_EQ(panel.highlightedRow, -1);
    EXPECT_TRUE(panel.SetRow(3, {2, 5000, 0x030201}));
    ASSERT_EQ(panel.rows.size(), 4u);
    EXPECT_EQ(panel.rows[0].race, 0);
    EXPECT_EQ(panel.rows[3].score, 5000);
    EXPECT_TRUE(panel.SetRow(9, {}));
    EXPECT_EQ(panel.rows.size(), 10u);
    EXPECT_FALSE(panel.SetRow(10, {}));
    EXPECT_FALSE(panel.SetRow(-1, {}));
    EXPECT_EQ(panel.rows.size(), 10u);
}

}  // namespace
