// The sample game's battle sprites, as the build made them from their sources: the river
// lanterns on the field in every drawing mode and the spark of the head-up display, played
// through the BillboardCore with the battle's passes, frame by frame, into one picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/direct_sound.h"
#include "platform/audio/audio.h"
#include "tests/sprite/billboard_fixture.h"

using namespace platform;

namespace {

constexpr uint32_t kPlay = kFlagVisible | kFlagPlaying | kFlagLoop;

void CopyFromGameTree(const std::string& relative) {
    const std::string bytes = vorn_test::ReadFile(std::string(VORN_GAME_TREE) + "/" + relative);
    ASSERT_FALSE(bytes.empty()) << relative;
    vorn_test::WriteGameFile(relative, bytes);
}

struct Flares {
    int markers = 0;
    static int OnMarker(Billboard*, int32_t, void* user) {
        ++static_cast<Flares*>(user)->markers;
        return 1;
    }
};

}  // namespace

class SampleSpritesTest : public BillboardTest {
  protected:
    void SetUp() override {
        BillboardTest::SetUp();
        for (const char* f : {"sprite/battle/lantern.qmx", "sprite/battle/spark.qma",
                              "sprite/battle/lantern.png", "sound/se001.wav"})
            CopyFromGameTree(f);
        GfxPresentParams p = D3DApp()->presentParams;
        p.back_buffer_width = 320;
        p.back_buffer_height = 240;
        device->EndScene();
        ASSERT_EQ(D3DApp()->Reset(&p), kGfxOk);
        Begin2D(0xFF101C38);
        SetAudioPulledOutput(true);
        ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    }
    void TearDown() override {
        core->ClearSoundCache();
        DirectSound_Destroy();
        SetAudioPulledOutput(false);
        BillboardTest::TearDown();
    }
};

TEST_F(SampleSpritesTest, TheRiverLanternsInEveryDrawingMode) {
    D3D_SetLookAt({0, 2.5f, -6}, {0, 0.6f, 0}, {0, 1, 0});
    D3D_SetPerspective(0.9f, 320.0f / 240, 0.5f, 100);
    struct Lantern {
        uint32_t flags;
        float x;
        const char* label;
        int32_t mode;
    } lanterns[] = {
        {kPlay, -3.0f, "flare", kSpriteModeFacing},
        {kPlay | kFlagWorldSpace, -1.0f, "float", kSpriteModeFacing},
        {kPlay | kFlagStrip, 1.0f, "drift", kSpriteModePlane},
        // Split only while it does not turn: a flare rocks it.
        {kPlay | kFlagStrip | kFlagSplit, 3.0f, "float", kSpriteModeSplit},
    };
    Flares flares;
    std::vector<Billboard*> sprites;
    for (const Lantern& l : lanterns) {
        Billboard* s = CreateBillboard(new Billboard, "battle/lantern", l.flags);
        ASSERT_NE(s, nullptr) << vorn_test::ReadLog();
        ASSERT_TRUE(s->Is3D());
        const float at[3] = {l.x, 0, 0};
        s->SetWorldPosition(at);
        s->markerCallback = {Flares::OnMarker, &flares};
        ASSERT_TRUE(s->SetAnime(l.label, kKeepFlags, 0));
        sprites.push_back(s);
    }
    for (int i = 0; i < 3; ++i) {
        Billboard* spark = CreateBillboard(new Billboard, "battle/spark", kPlay | kFlagGlow);
        ASSERT_NE(spark, nullptr);
        ASSERT_FALSE(spark->Is3D());
        const float at[3] = {40.0f + 120 * i, 30, 0};
        spark->SetScreenPosition(at);
        spark->SetAnime("twinkle", kKeepFlags, 0.1 * i);
    }
    // A third of a second of frames, as the battle steps them.
    for (int frame = 0; frame < 10; ++frame) {
        core->SetSkipNextUpdate(true);
        core->NextFrame();
        core->UpdateBillboards(1.0 / 30, 0);
        EXPECT_TRUE(core->Update(1.0 / 30, false, 0));  // the frame driver's update is skipped
    }
    EXPECT_NEAR(sprites[1]->GetLabelTime(), 1.0 / 3, 1e-9);
    EXPECT_EQ(sprites[1]->GetPage(), 2);
    EXPECT_GT(sprites[2]->transform.position.x, 1.0f);  // drifting along the river
    EXPECT_EQ(flares.markers, 1);                       // the flare's event, with its chime
    EXPECT_EQ(core->soundCache().entries.size(), 1u);

    device->Clear(0, nullptr, kClearTarget, 0xFF101C38, 1, 0);
    int built = 0;
    for (int32_t mask : {kPassOpaque, kPassBlend1, kPassDarken, kPassAdditive}) {
        built += core->BuildDrawList(0);
        EXPECT_TRUE(core->Draw(mask, 0));
    }
    EXPECT_EQ(built, 4);
    for (const Lantern& l : lanterns) {
        bool found = false;
        for (const SpriteDrawItem* item : core->renderer().ordered)
            found = found || (item->mode == l.mode && item->primary && item->share->is3D);
        EXPECT_TRUE(found) << l.mode;
    }
    EXPECT_TRUE(vorn_test::MatchesGolden(
        Frame(), std::string(VORN_SPRITE_GOLDEN) + "/sample_lanterns.png", 3, 16));
}
