// The sample game's skins from the built game tree: the player's board skin in each of its
// motions (walking upright and leaning, its own walk, the swing, the fall held once down) and the
// texture skins of the spirit, the boss and the item, each picture against its reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "battle/units/board_skin.h"
#include "battle/units/texture_skin.h"
#include "battle_fixture.h"
#include "sprite/billboard/billboard.h"
#include "tests/support/pixel_test.h"

namespace battle_test {
namespace {

namespace fs = std::filesystem;

// Copies the sample game's sprite, definition and texture files into the test's game files, runs a
// battle past its opening script, and checks skins built on it by state and by picture. Files must
// be in place before a skin is created, and the battle must be running before one is attached,
// stepped and drawn. One test sends each frame through FieldFrame and Paste into a single strip;
// the other lays its skins side by side and draws them in one frame.
class SampleSkinsTest : public BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        MakeDevice();
        for (const char* file : {"sprite/unit/board01.qmx", "sprite/unit/board01.png",
                                 "data/board01.dat", "data/skin/default.dat", "bmp/BTBOARD1.png",
                                 "bmp/BTBOARD2.png", "bmp/BTBOARD3.png"}) {
            // A fatal assertion in SetUp makes gtest skip the test body, so an absent or empty
            // sample file is reported by name here and not as a picture mismatch.
            const std::string bytes = vorn_test::ReadFile(std::string(VORN_SAMPLE_TREE "/") + file);
            ASSERT_FALSE(bytes.empty()) << file;
            vorn_test::WriteGameFile(file, bytes);
        }
    }

    BATTLESYSTEM* Running() {
        BATTLESYSTEM* b = Begin();
        // One frame runs before the script is ended and one after, so callers get a battle that
        // has already processed a frame without its opening script.
        Frame();
        EndScript();
        Frame();
        return b;
    }

    static void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            // Declared anew on each pass, so every step starts from exactly 1/60 s: 3 steps make
            // 0.05 s, 12 make 0.2 s and 60 make 1 s.
            double t = 1.0 / 60;
            UpdateBattle(t);
        }
    }

    // The frame under a camera 25 units in front of the sprite, looking at its middle.
    static vorn_test::Picture FieldFrame(BATTLESYSTEM* b) {
        D3DApp()->SetTransform(platform::kTransformView,
                               platform::MatrixLookAtLH({0, 2, -25}, {0, 2, 0}, {0, 1, 0}));
        // The aspect matches a 560 x 600 play area. At distance 25 the view is 2 * 25 * tan(0.4),
        // about 21 units high, or roughly 28 pixels a unit.
        D3DApp()->SetTransform(platform::kTransformProjection,
                               platform::MatrixPerspectiveFovLH(0.8f, 560.0f / 600, 1, 100));
        D3DApp()->device->BeginScene();
        b->Draw(nullptr, false, true);
        D3DApp()->device->EndScene();
        return vorn_test::ReadRenderTarget(D3DApp()->device);
    }

    // Pastes the square of `size` around (cx, cy) of `from` at column `slot` of `strip`.
    static void Paste(vorn_test::Picture& strip, const vorn_test::Picture& from, uint32_t cx,
                      uint32_t cy, uint32_t size, uint32_t slot) {
        // The square must lie inside `from`, since the unsigned coordinates would wrap below zero,
        // and `strip` needs at least `size` rows. For centre (280, 240) and size 200 it reads
        // columns 180 to 379 and rows 140 to 339; slot 2 starts at strip column 400.
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                strip.argb[y * strip.width + slot * size + x] =
                    from.At(cx - size / 2 + x, cy - size / 2 + y);
    }

    std::ostringstream errors;
};

TEST_F(SampleSkinsTest, ThePlayersBoardSkinInEachMotion) {
    BATTLESYSTEM* b = Running();
    BOARDSKIN* skin = BOARDSKIN::Create(b, nullptr, "board01", errors);
    ASSERT_NE(skin, nullptr) << errors.str() << vorn_test::ReadLog();
    ASSERT_EQ(skin->definitions()->fileName, "board01.dat");
    // The battle's scheduler frees the skin from here on, so the test must not delete it.
    skin->AttachToOwner();
    skin->SetRenderNumber(0x2);
    skin->SetPosition(0, 0, 0);

    constexpr uint32_t kSize = 200;
    // Six slots for the six motions below; a new motion needs a wider strip and a new reference
    // picture.
    vorn_test::Picture strip{kSize * 6, kSize, std::vector<uint32_t>(kSize * kSize * 6)};
    struct Motion {
        const char* what;
        int32_t id;
        float lean;
        int steps;
        const char* label;
    } motions[] = {
        {"walking", kNamedIdBasic, 0, 3, "walk0"},
        {"walking leant right", kNamedIdBasic, 1, 3, "walk2"},
        {"walking leant left", kNamedIdBasic, -0.6f, 3, "walk9"},
        {"the player's own motion: the walk, leant a little right", kNamedIdStand, 0.5f, 3,
         "walk1"},
        {"the swing, striking", kNamedIdAttack, 0, 12, "attack"},
        {"down", kNamedIdDeadEnd, 0, 60, "down"},
    };
    uint32_t slot = 0;
    // One skin plays all the motions in turn, so the lean is set for each, back to 0 included. The
    // fall must stay last, because the checks after the loop read the state it leaves.
    for (const Motion& m : motions) {
        SCOPED_TRACE(m.what);
        skin->SetLean(m.lean);
        ASSERT_TRUE(skin->PlayMotion(NamedId(m.id)));
        Steps(m.steps);
        EXPECT_EQ(skin->sprite()->label, m.label);
        Paste(strip, FieldFrame(b), 280, 240, kSize, slot++);
    }
    ASSERT_TRUE(skin->IsAnimating());
    EXPECT_EQ(skin->animation().current->name, "") << "the fall has ended; its picture is held";
    // The swing's strike is event A of the attack.
    const SkinEventList events = GetMotionEvents("unit/board01", NamedId(kNamedIdAttack));
    // The size is asserted first because both entries are indexed below. With the end at 0.36 s,
    // the 12 steps above (0.2 s) catch the swing before it finishes.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, 0);
    EXPECT_GT(events[0].time, 0.0);
    EXPECT_LT(events[0].time, events[1].time);
    EXPECT_EQ(events[1].kind, kSkinEventEnd);
    EXPECT_NEAR(events[1].time, 0.36, 1e-9);
    // A missing sprite gives the one end at 0; a motion without a name gives nothing.
    const SkinEventList missing = GetMotionEvents("unit/nobody", NamedId(kNamedIdAttack));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].time, 0.0);
    EXPECT_EQ(missing[0].kind, kSkinEventEnd);
    EXPECT_TRUE(GetMotionEvents("unit/board01", NamedId(0)).empty());
    EXPECT_TRUE(GetMotionEvents(nullptr, NamedId(kNamedIdAttack)).empty());
    EXPECT_TRUE(
        vorn_test::MatchesGolden(strip, VORN_TEST_GOLDEN_DIR "/board01_motions.png", 3, 40));
}

TEST_F(SampleSkinsTest, TheTextureSkinsOfTheStage) {
    BATTLESYSTEM* b = Running();
    // Looks straight down with board x to the right and z up. The 280 x 300 units below fill 560 x
    // 600 pixels, two pixels a unit, so a skin at (40, 150) is centred on pixel (80, 300).
    b->boardView.view = platform::MatrixLookAtLH({0, 100, 0}, {0, 0, 0}, {0, 0, 1});
    b->boardView.projection = platform::MatrixOrthoOffCenterLH(0, 280, 0, 300, 1, 1000);
    b->viewsApplied = kViewsNone;
    // A negative size selects the whole texture.
    const float whole[2] = {-1, -1};
    struct Unit {
        const char* texture;
        float size[2];
        float x, z;
    } units[] = {{"BTBOARD1", {20, 20}, 40, 150},
                 {"BTBOARD1", {20, 20}, 80, 150},
                 {"BTBOARD2", {64, 48}, 160, 150},
                 {"BTBOARD3", {10, 10}, 240, 150}};
    for (const Unit& u : units) {
        TEXTURESKIN* skin =
            TEXTURESKIN::Create(b, nullptr, u.texture, whole, u.size, 0, 0, 2, errors);
        ASSERT_NE(skin, nullptr) << errors.str();
        skin->AttachToOwner();
        skin->SetRenderNumber(0x2);
        skin->SetPosition(u.x, 0, u.z);
    }
    // Four skins but three batches: the two BTBOARD1 skins share one.
    EXPECT_EQ(b->textureSkins->queue().size(), 3u);
    D3DApp()->device->BeginScene();
    b->Draw(nullptr, false, true);
    D3DApp()->device->EndScene();
    const vorn_test::Picture shot = vorn_test::ReadRenderTarget(D3DApp()->device);
    vorn_test::Picture band{560, 120, std::vector<uint32_t>(560 * 120)};
    // Rows 240 to 359 centre on row 300, where z = 150 lands. The tallest skin, 48 units or 96
    // pixels, fits within the 120 rows.
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 560; ++x) band.argb[y * 560 + x] = shot.At(x, 240 + y);
    EXPECT_TRUE(
        vorn_test::MatchesGolden(band, VORN_TEST_GOLDEN_DIR "/sample_texture_skins.png", 3, 40));
}

}  // namespace
}  // namespace battle_test
