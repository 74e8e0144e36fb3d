// The head-up display and the panels drawn on a headless device.
//
// Placement: every picture is a coded sheet (coded_sheets.h), so a pixel read back says
// which texel of which picture landed there. Tables of probes then check each element's
// design rectangle, its source rectangle and the scale.
// Looks: the sample game's own pictures, drawn with values of a running battle and compared
// with the references in golden/ (VORN_UPDATE_GOLDEN=1 writes them anew).
//
// Index: [SECTION] Fixture, [SECTION] Head-up display, [SECTION] Result and name entry,
// [SECTION] Selector and ranking, [SECTION] The sample game's pictures
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "battle/flow/battle_hud.h"
#include "battle/flow/ranking_panels.h"
#include "battle/flow/result_panels.h"
#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "tests/battle_hud/coded_sheets.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"

namespace {

using namespace platform;
using namespace coded_sheets;

// [SECTION] Fixture

struct Probe {
    const char* what;
    int x, y;  // screen pixel
    uint32_t tag;
    int tx, ty;     // the texel expected there
    int tolerance;  // texels, for stretched elements
};

class PanelDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        ASSERT_TRUE(vorn_test::MakeAppDevice(800, 600, false));
    }
    void TearDown() override { D3D_DeleteApplication(); }

    // The sample game's pictures of the HUD and the panels.
    static void CopySampleSheets() {
        namespace fs = std::filesystem;
        const fs::path from = fs::path(VORN_SAMPLE_TREE) / "bmp" / "effect";
        for (const auto& entry : fs::directory_iterator(from))
            vorn_test::WriteGameFile("bmp/effect/" + entry.path().filename().string(),
                                     vorn_test::ReadFile(entry.path().string()));
    }

    // One frame: black, then `draw` with the screen pass's states (blending, no depth,
    // point sampling so that texels land whole).
    template <typename F>
    vorn_test::Picture Shot(F draw, uint32_t filter = kFilterPoint) {
        GfxDevice* d = D3DApp()->device;
        d->BeginScene();
        d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
        d->SetRenderState(kRsZEnable, 0);
        d->SetRenderState(kRsLighting, 0);
        d->SetRenderState(kRsAlphaBlendEnable, 1);
        d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        d->SetTextureStageState(0, kTssAlphaOp, kTopModulate);
        d->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
        d->SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
        d->SetSamplerState(0, kSampMinFilter, filter);
        d->SetSamplerState(0, kSampMagFilter, filter);
        draw();
        d->EndScene();
        return vorn_test::ReadRenderTarget(d);
    }

    static void ExpectProbes(const vorn_test::Picture& shot, std::initializer_list<Probe> probes) {
        for (const Probe& p : probes) {
            const uint32_t rgb = shot.Rgb(p.x, p.y);
            if (p.tag == kTagNone) {
                EXPECT_EQ(rgb, 0u) << p.what;
                continue;
            }
            const Texel t = Decode(rgb);
            EXPECT_EQ(t.tag, p.tag) << p.what << std::hex << " rgb " << rgb;
            EXPECT_NEAR(static_cast<int>(t.x), p.tx, p.tolerance) << p.what;
            EXPECT_NEAR(static_cast<int>(t.y), p.ty, p.tolerance) << p.what;
        }
    }

    // The red channel of a pixel (the low bits of a texel's x), for blended elements.
    static int Red(const vorn_test::Picture& shot, int x, int y) {
        return static_cast<int>(shot.Rgb(x, y) >> 16);
    }
    static int Green(const vorn_test::Picture& shot, int x, int y) {
        return static_cast<int>((shot.Rgb(x, y) >> 8) & 0xFF);
    }

    static std::string Golden(const char* name) {
        return std::string(VORN_TEST_GOLDEN_DIR) + "/" + name + ".png";
    }
    // The part of the picture in the rectangle.
    static vorn_test::Picture Crop(const vorn_test::Picture& p, uint32_t left, uint32_t top,
                                   uint32_t right, uint32_t bottom) {
        vorn_test::Picture out{right - left, bottom - top, {}};
        for (uint32_t y = top; y < bottom; ++y)
            for (uint32_t x = left; x < right; ++x) out.argb.push_back(p.At(x, y));
        return out;
    }
};

constexpr float kColumn[4] = {560, 0, 800, 600};
constexpr float kPlayArea[4] = {0, 0, 560, 600};
constexpr float kBoard[4] = {0, 0, 800, 600};

// [SECTION] Head-up display

TEST_F(PanelDrawTest, HudElementsLandOnTheirRectangles) {
    WriteHudSheets();
    BattleHud hud;
    ASSERT_EQ(hud.Load(1), kGfxOk);
    EXPECT_EQ(hud.unitKind(), 1);
    hud.SetFace(0, true);
    hud.SetLevel(3, true);
    hud.SetPlayerLife(2, true);
    hud.SetEnemyLife(500, true);
    hud.SetHiScore(1050, true);
    const vorn_test::Picture shot = Shot([&] { EXPECT_EQ(hud.Draw(kColumn, kPlayArea), kGfxOk); });
    ExpectProbes(
        shot,
        {
            // The background is cut to the column's aspect: its texels 0 to 239.
            {"background", 660, 30, kTagBackground, 100, 30, 0},
            {"background's right edge", 799, 100, kTagBackground, 239, 100, 0},
            {"body", 570, 130, kTagUnit, 10, 42, 0},
            {"face 0 over the body", 630, 220, kTagUnit, 392 + 6, 8 + 12, 0},
            {"hi-score label", 570, 20, kTagSheet, 6, 52, 0},
            {"score label", 570, 60, kTagSheet, 6, 12, 0},
            {"points mark", 610, 100, kTagSheet, 126, 48, 0},
            {"charge label", 570, 550, kTagSheet, 78, 14, 0},
            // 1050: its last digit 0 at 210, then 5 at 190, 0 at 170, 1 at 150, each over the
            // right edge of the one drawn before.
            {"hi-score last digit", 776, 20, kTagSheet, 6, 92, 0},
            {"hi-score digit 5 over the 0", 772, 20, kTagSheet, 120 + 22, 92, 0},
            {"hi-score digit 5", 756, 20, kTagSheet, 126, 92, 0},
            {"hi-score first digit", 712, 20, kTagSheet, 26, 92, 0},
            {"score 0", 772, 60, kTagSheet, 2, 92, 0},
            // Level 3: slots 0 to 2; slot 3 shows the body beneath.
            {"level slot 2", 700, 470, kTagSheet, 24 + 4, 120 + 6, 0},
            {"level slot 3 empty", 730, 470, kTagUnit, 170, 32 + 350, 0},
            {"life slot 1", 672, 510, kTagSheet, 72 + 4, 120 + 6, 0},
            // The gauge on the play area: the fill (244 texels over 122 units), then the frame.
            {"gauge fill", 200, 11, kTagSheet, 90, 204, 1},
            {"gauge frame past the fill", 290, 9, kTagSheet, 4 + 134, 190, 0},
        });
    // Points at 0.8 size: 0 shown as one digit of 19.2 x 32 from (210, 90); the texel at
    // its first pixel column is 0, the last one of 24 texels over 19 pixels is 22 or 23.
    EXPECT_EQ(Decode(shot.Rgb(770, 100)).x, 0u);
    EXPECT_GE(Decode(shot.Rgb(788, 100)).x, 22u);
}

TEST_F(PanelDrawTest, HudScalesWithTheColumnAndDrawsTheGaugeOnlyWithAPlayArea) {
    WriteHudSheets();
    BattleHud hud;
    ASSERT_EQ(hud.Load(3), kGfxOk);
    hud.SetEnemyLife(1, true);
    // Half size: a column 120 x 300 at (280, 0).
    const float column[4] = {280, 0, 400, 300};
    vorn_test::Picture shot = Shot([&] { hud.Draw(column, nullptr); });
    ExpectProbes(shot, {
                           {"hi-score label at half size", 285, 10, kTagSheet, 6, 52, 1},
                           {"kind 3: face cell 0", 300, 150, kTagUnit, 40, 80, 1},
                           {"no gauge", 200, 5, kTagNone, 0, 0, 0},
                       });
    // With the play area: a life of 1 per mille is one unit of fill (158 to 159).
    const float play[4] = {0, 0, 280, 300};
    shot = Shot([&] { hud.Draw(column, play); });
    ExpectProbes(shot, {
                           {"frame at half size", 100, 5, kTagSheet, 4 + 44, 192, 1},
                       });
    // Kind 3's face cells: face 3 is the cell at (256, 220).
    hud.SetFace(3, true);
    shot = Shot([&] { hud.Draw(column, nullptr); });
    ExpectProbes(shot, {{"kind 3: face cell 3", 300, 150, kTagUnit, 256 + 40, 220 + 80, 1}});
}

TEST_F(PanelDrawTest, HudFacesCrossFade) {
    WriteHudSheets();
    BattleHud hud;
    ASSERT_EQ(hud.Load(2), kGfxOk);
    hud.SetFace(1, false);  // from face 0
    hud.Update(0.1);        // alpha 127
    const vorn_test::Picture shot = Shot([&] { hud.Draw(kColumn, nullptr); });
    // Kind 2's face: (60, 212) from (396, 8 + 112 f). At (70, 230): texel y 26 of face 0 and
    // 138 of face 1, mixed half and half.
    const int g = Green(shot, 630, 230);
    EXPECT_NEAR(g, 26 + (138 - 26) * 127 / 255, 2);
    EXPECT_EQ(Red(shot, 630, 230), 396 + 10 - 256) << "both faces' columns agree";
    hud.Update(0.1);
    EXPECT_EQ(Decode(Shot([&] { hud.Draw(kColumn, nullptr); }).Rgb(630, 230)).y, 138u)
        << "only the new face once the fade is over";
}

TEST_F(PanelDrawTest, AHudWithoutPicturesDrawsNothing) {
    BattleHud empty;
    vorn_test::Picture shot =
        Shot([&] { EXPECT_EQ(empty.Draw(kColumn, kPlayArea), kGfxOutOfMemory); });
    EXPECT_EQ(shot.Rgb(700, 300), 0u);

    // A missing sheet: everything is given up and the kind stays.
    WriteHudSheets();
    BattleHud hud;
    ASSERT_EQ(hud.Load(2), kGfxOk);
    vorn_test::RemoveFile(vorn_test::GameDir() + "bmp/effect/status_01.png");
    EXPECT_LT(hud.Load(1), 0);
    EXPECT_EQ(hud.unitKind(), 2);
    EXPECT_TRUE(hud.textures().empty());
    shot = Shot([&] { EXPECT_EQ(hud.Draw(kColumn, kPlayArea), kGfxOutOfMemory); });
    EXPECT_EQ(shot.Rgb(700, 300), 0u);
    // A kind without a figure still loads the column.
    WriteCoded("status_01", 256, 256, kTagSheet);
    ASSERT_EQ(hud.Load(7), kGfxOk);
    EXPECT_FALSE(hud.textures()[1]);
    shot = Shot([&] { hud.Draw(kColumn, nullptr); });
    ExpectProbes(shot, {{"no figure: background", 600, 300, kTagBackground, 40, 300, 0}});
}

// [SECTION] Result and name entry

TEST_F(PanelDrawTest, ResultPanelPlacesItsPieces) {
    WriteCoded("status_01", 256, 256, kTagSheet);
    WriteCoded("status_05", 256, 256, kTagResult);
    ResultPanel panel;
    vorn_test::Picture shot = Shot([&] { EXPECT_EQ(panel.Draw(kBoard), kGfxOutOfMemory); });
    ASSERT_EQ(panel.Load(), kGfxOk);
    panel.stageNumber = 3;
    panel.SetScorePart(120, true);
    panel.SetTotal(0, true);
    shot = Shot([&] { EXPECT_EQ(panel.Draw(kBoard), kGfxOk); });
    ExpectProbes(shot, {
                           {"title", 60, 150, kTagResult, 4, 70, 0},
                           {"stage 3", 300, 150, kTagResult, 80 + 8, 6, 0},
                           {"clear", 360, 150, kTagResult, 4, 134, 0},
                           {"score label", 110, 240, kTagSheet, 6, 4, 0},
                           {"life icon", 124, 336, kTagSheet, 76, 124, 0},
                           {"separator, left end", 100, 414, kTagResult, 36, 194, 0},
                           {"separator, middle", 256, 414, kTagResult, 53, 194, 1},
                           {"total label", 110, 440, kTagSheet, 78, 156, 0},
                           {"score part, last digit 0", 380, 250, kTagSheet, 4, 94, 0},
                           {"score part, digit 2", 360, 250, kTagSheet, 48 + 4, 94, 0},
                           {"total 0", 380, 440, kTagSheet, 4, 92, 0},
                           {"nothing left of the total", 340, 440, kTagNone, 0, 0, 0},
                       });
    panel.stageNumber = 0;
    shot = Shot([&] { panel.Draw(kBoard); });
    ExpectProbes(shot, {{"no stage number", 300, 150, kTagNone, 0, 0, 0}});
}

TEST_F(PanelDrawTest, NameEntryShowsItsColumnMarkAndCursor) {
    WriteCoded("ranking01", 512, 512, kTagLetters);
    NameEntryPanel panel;
    ASSERT_EQ(panel.Load(), kGfxOk);
    panel.shownLetters[1] = panel.targetLetters[1] = 13;
    vorn_test::Picture shot = Shot([&] { EXPECT_EQ(panel.Draw(kBoard), kGfxOk); });
    ExpectProbes(shot,
                 {
                     {"the cursor box over slot 0", 230, 290, kTagLetters, 240 + 12, 432 + 16, 0},
                     {"slot 1's letter 13", 270, 290, kTagLetters, 40 + 10, 48 + 14, 0},
                     {"slot 1 shows no column", 270, 240, kTagNone, 0, 0, 0},
                     {"slot 2's underline", 310, 325, kTagLetters, 10, 477, 0},
                     {"end mark", 350, 300, kTagLetters, 170, 408, 0},
                 });
    // Slot 0's column: the letter below (2) at q = 1, faded to 148 of 255.
    EXPECT_NEAR(Red(shot, 230, 340), (80 + 10) * 148 / 255, 2);
    // The letter above (0) at q = -1.
    EXPECT_NEAR(Green(shot, 230, 240), (0 + 12) * 148 / 255 + 0, 2);

    // Half-way through a scroll to the next letter the column is 24 units higher.
    panel.cursor = 1;
    ASSERT_TRUE(panel.NextLetter());
    panel.Update(0.05);
    panel.confirmed = true;  // no box or mark over the letters
    shot = Shot([&] { panel.Draw(kBoard); });
    // Letter 13 now spans y 252 to 300 at alpha 163, letter 14 below it from 300.
    EXPECT_NEAR(Green(shot, 270, 262), (48 + 10) * 163 / 255, 2);
    EXPECT_NEAR(Green(shot, 270, 310), (48 + 10) * 163 / 255, 2);
    EXPECT_NEAR(Red(shot, 270, 310), (80 + 10) * 163 / 255, 2);
    ExpectProbes(shot, {
                           {"confirmed: no end mark", 350, 300, kTagNone, 0, 0, 0},
                           {"confirmed: no underline", 310, 325, kTagNone, 0, 0, 0},
                       });
}

// [SECTION] Selector and ranking

TEST_F(PanelDrawTest, SelectorDrawsFiguresAndPulsesTheDifficulty) {
    WriteCoded("selection00", 800, 600, kTagSelectBack);
    WriteCoded("selection01", 1024, 1024, kTagFigures);
    WriteCoded("selection02a", 256, 256, kTagItems);
    SelectorPanel panel;
    vorn_test::Picture shot = Shot([&] { EXPECT_EQ(panel.Draw(kBoard), kGfxOutOfMemory); });
    ASSERT_EQ(panel.Load(), kGfxOk);
    shot = Shot([&] { EXPECT_EQ(panel.Draw(kBoard), kGfxOk); });
    ExpectProbes(shot, {
                           {"unit 1 selected, on top", 100, 100, kTagFigures, 100, 80, 0},
                           {"unit 3 not selectable", 700, 20, kTagSelectBack, 700, 20, 0},
                           {"normal, selected and white at t 0", 400, 320, kTagItems, 96, 76, 0},
                       });
    // Unit 2 behind, dimmed to 0x60.
    EXPECT_NEAR(Red(shot, 700, 100), ((496 + 380) & 0xFF) * 0x60 / 0xFF, 2);
    // Easy, not selected, at 0x80.
    EXPECT_NEAR(Red(shot, 400, 250), 68 * 0x80 / 0xFF, 2);

    panel.highestKind = 3;
    panel.selectedUnit = 2;
    panel.difficulty = 1;
    panel.timer = 3.14159265 / 6;  // |cos 3t| = 0: grey 128
    shot = Shot([&] { panel.Draw(kBoard); });
    ExpectProbes(shot, {{"unit 2 selected, over unit 1", 700, 200, kTagFigures, 876, 160, 0}});
    EXPECT_NEAR(Red(shot, 700, 20), ((620 + 40) & 0xFF) * 0x60 / 0xFF, 2) << "unit 3, dimmed";
    EXPECT_NEAR(Red(shot, 400, 400), 68 * 128 / 255, 2) << "hard, at its darkest";
}

TEST_F(PanelDrawTest, RankingRowsTitlesAndHighlight) {
    WriteCoded("ranking01", 512, 512, kTagLetters);
    WriteCoded("ranking00", 800, 600, kTagRankBack);
    WriteCoded("ranking02", 256, 256, kTagRankPics);
    RankingPanel panel;
    vorn_test::Picture shot = Shot([&] { EXPECT_EQ(panel.Draw(kBoard), kGfxOutOfMemory); });
    ASSERT_EQ(panel.Load(), kGfxOk);
    panel.SetRow(0, {2, 0, 0x030201});
    panel.SetRow(9, {});
    shot = Shot([&] { EXPECT_EQ(panel.Draw(kBoard), kGfxOk); });
    ExpectProbes(shot, {
                           {"normal's title", 100, 60, kTagRankPics, 90, 168, 0},
                           {"rank 1", 210, 100, kTagRankPics, 10, 11, 0},
                           {"rank 6", 210, 340, kTagRankPics, 10, 48 + 11, 0},
                           {"unit 2's icon", 270, 100, kTagRankPics, 96 - 47 + 12, 201 + 11, 0},
                           {"score 0", 460, 110, kTagLetters, 3, 432 + 16, 0},
                           {"first letter", 500, 100, kTagLetters, 40 + 8, 12, 0},
                           {"second letter", 540, 100, kTagLetters, 80 + 8, 12, 0},
                           {"an empty row has no icon", 270, 148, kTagRankBack, 270, 148, 0},
                           {"no highlight", 320, 150, kTagRankBack, 320, 150, 0},
                       });

    // The highlight pulses over row 1; a difficulty without a title shows none.
    panel.highlightedRow = 1;
    panel.difficulty = 5;
    shot = Shot([&] { panel.Draw(kBoard); });
    EXPECT_NEAR(Red(shot, 320, 150), 0xDC * 160 / 255 + (320 & 0xFF) * 95 / 255, 3);
    ExpectProbes(shot, {{"no title", 100, 60, kTagRankBack, 100, 60, 0}});
    // A timer gone infinite gives no highlight colour rather than an undefined conversion.
    panel.timer = std::numeric_limits<double>::infinity();
    shot = Shot([&] { panel.Draw(kBoard); });
    ExpectProbes(shot, {{"infinite timer: no band", 320, 150, kTagRankBack, 320, 150, 0}});
    // Far out of range, it highlights nothing and indexes nothing.
    panel.timer = 0;
    panel.highlightedRow = 1 << 30;
    shot = Shot([&] { panel.Draw(kBoard); });
    ExpectProbes(shot, {{"no highlight", 320, 150, kTagRankBack, 320, 150, 0}});
}

// [SECTION] The sample game's pictures

TEST_F(PanelDrawTest, SamplePicturesLookRight) {
    CopySampleSheets();
    BattleHud hud;
    ASSERT_EQ(hud.Load(1), kGfxOk);
    hud.SetHiScore(125400, true);
    hud.SetScore(4200, true);
    hud.SetScore(10000, false);
    hud.Update(0.5);  // half-way counted
    hud.SetPoints(37, true);
    hud.SetLevel(2, true);
    hud.SetPlayerLife(3, true);
    hud.SetCharge(2, true);
    hud.SetCharge(3, false);
    hud.Update(0.15);  // a charge icon half grown in
    hud.SetEnemyLife(640, true);
    vorn_test::Picture shot =
        Shot([&] { ASSERT_EQ(hud.Draw(kColumn, kPlayArea), kGfxOk); }, kFilterLinear);
    EXPECT_TRUE(
        vorn_test::MatchesGolden(Crop(shot, 560, 0, 800, 600), Golden("sample_hud"), 3, 40));
    EXPECT_TRUE(
        vorn_test::MatchesGolden(Crop(shot, 140, 0, 420, 24), Golden("sample_hud_gauge"), 3, 4));

    ResultPanel result;
    ASSERT_EQ(result.Load(), kGfxOk);
    result.stageNumber = 1;
    const int32_t parts[] = {8200, 370, 3000, 1500};
    result.SetScorePart(parts[0], true);
    result.SetPointsPart(parts[1], true);
    result.SetLifePart(parts[2], true);
    result.SetChargePart(parts[3], true);
    result.SetTotal(13070, true);
    NameEntryPanel entry;
    ASSERT_EQ(entry.Load(), kGfxOk);
    entry.targetLetters[0] = entry.shownLetters[0] = 19;  // S
    entry.targetLetters[1] = entry.shownLetters[1] = 25;  // Y
    shot = Shot([&] { result.Draw(kBoard); }, kFilterLinear);
    EXPECT_TRUE(
        vorn_test::MatchesGolden(Crop(shot, 40, 120, 520, 480), Golden("sample_result"), 3, 40));
    entry.cursor = 1;
    ASSERT_TRUE(entry.NextLetter());
    entry.Update(0.05);  // Y half-way to Z
    shot = Shot([&] { entry.Draw(kBoard); }, kFilterLinear);
    EXPECT_TRUE(
        vorn_test::MatchesGolden(Crop(shot, 200, 0, 400, 600), Golden("sample_name_entry"), 3, 40));

    SelectorPanel selector;
    ASSERT_EQ(selector.Load(), kGfxOk);
    shot = Shot([&] { selector.Draw(kBoard); }, kFilterLinear);
    EXPECT_TRUE(vorn_test::MatchesGolden(shot, Golden("sample_selector"), 3, 40));

    RankingPanel ranking;
    ASSERT_EQ(ranking.Load(), kGfxOk);
    ranking.SetRow(0, {1, 125400, 19 | 25 << 8 | 1 << 16});
    ranking.SetRow(1, {2, 98000, 12 | 6 << 8 | 0 << 16});
    ranking.SetRow(2, {3, 50000, 0});
    ranking.SetRow(9, {});
    ranking.highlightedRow = 1;
    shot = Shot([&] { ranking.Draw(kBoard); }, kFilterLinear);
    EXPECT_TRUE(vorn_test::MatchesGolden(shot, Golden("sample_ranking"), 3, 40));
}

}  // namespace
