// The scene pictures and the message window on a headless 800 x 600 device: the
// background inside the view (also pillarboxed on a wide screen), a cross-fade halfway and
// at its end, a failed load reported as a failure, fills and tints, the scene backup, the
// flattening, the eased transition, stand pictures by slot with their blink, and the message
// window against its reference picture.
#include "shell/adventure/scene_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/d3d_plane.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "platform/text/text.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_mode.h"
#include "shell/adventure/adv_scene.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/message_canvas.h"
#include "shell/adventure/message_window.h"
#include "shell/menu/menu_window.h"
#include "shell/menu/menu_window_draw.h"
#include "shell/settings/app_settings.h"
#include "sprite/adv/adv_sprite.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"
#include "tools/picture/picture_writer.h"
#include "tools/qma/qma_writer.h"

namespace {

using namespace platform;

Picture Plain(uint32_t w, uint32_t h, uint32_t argb) {
    return Picture{w, h, std::vector<uint32_t>(size_t{w} * h, argb)};
}

int Channel(uint32_t c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

class SceneLayersTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(800, 600); }
    void TearDown() override { Stop(); }

    void Start(uint32_t w, uint32_t h) {
        ResetLogState();
        ResetSettings();
        ResetAdventureState();
        ResetAdvLinks();
        vorn_test::ClearGameDir();
        Settings().ScreenWidth = w;
        Settings().ScreenHeight = h;
        UpdateViewFromSettings();
        Adv().marginTimer = 0;
        vorn_test::WriteGameFile("bmp/visual/red.png",
                                 AsString(WritePng(Plain(800, 600, 0xFFFF0000))));
        vorn_test::WriteGameFile("bmp/visual/blue.png",
                                 AsString(WritePng(Plain(800, 600, 0xFF0000FF))));
        ASSERT_TRUE(vorn_test::MakeAppDevice(w, h, true));
        device = D3DApp()->device;
        SetScenePictures(&scene());
        SetMessageCanvas(&DeviceMessageCanvas());
        device->BeginScene();
    }
    void Stop() {
        if (device) device->EndScene();
        scene().Release();
        DeviceMessageCanvas().Release();
        SetScenePictures(nullptr);
        SetMessageCanvas(nullptr);
        D3D_ReleaseAllFonts();
        while (!D3D_PlaneList().empty()) D3D_PlaneList().front()->Release();
        while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
        D3D_DeleteApplication();
        device = nullptr;
        ResetAdventureState();
    }
    static D3DScenePictures& scene() { return DeviceScenePictures(); }

    vorn_test::Picture Compose() {
        scene().ComposeAdvScene(1);
        device->EndScene();
        vorn_test::Picture p = vorn_test::ReadRenderTarget(device);
        device->BeginScene();
        return p;
    }

    GfxDevice* device = nullptr;
};

TEST_F(SceneLayersTest, TheBackgroundFillsTheView) {
    ASSERT_TRUE(scene().SetBackground("red"));
    vorn_test::Picture p = Compose();
    EXPECT_EQ(p.Rgb(0, 0), 0xFF0000u);
    EXPECT_EQ(p.Rgb(799, 599), 0xFF0000u);
    // A picture that cannot be loaded is a failure and leaves no background.
    EXPECT_FALSE(scene().SetBackground("missing"));
    EXPECT_FALSE(scene().HasBackground());
    EXPECT_TRUE(vorn_test::ReadLog().find(
                    "SetBackground: the picture cannot be loaded. (missing)") != std::string::npos);
    EXPECT_EQ(Compose().Rgb(400, 300), 0x000000u);
}

TEST_F(SceneLayersTest, AWideScreenShowsTheViewBetweenBars) {
    Stop();
    Start(1280, 720);
    ASSERT_EQ(Adv().ViewRect.left, 160);
    ASSERT_TRUE(scene().SetBackground("red"));
    vorn_test::Picture p = Compose();
    EXPECT_EQ(p.Rgb(100, 360), 0x000000u);
    EXPECT_EQ(p.Rgb(170, 360), 0xFF0000u);
    EXPECT_EQ(p.Rgb(1110, 700), 0xFF0000u);
    EXPECT_EQ(p.Rgb(1130, 360), 0x000000u);
    // The margin fade covers nothing of the view: bars grow from the screen's edges.
    Adv().marginDirection = 1;
    Adv().marginTimer = 0;
    p = Compose();
    EXPECT_EQ(p.Rgb(170, 360), 0xFF0000u);
}

TEST_F(SceneLayersTest, ACrossFadeBlendsFromTheCapturedScene) {
    ASSERT_TRUE(scene().SetBackground("red"));
    scene().ComposeAdvScene(0);
    ASSERT_TRUE(scene().SetBackground("blue"));
    scene().StartSceneFade(1000);
    EXPECT_EQ(Adv().fadesRunning, 1);
    D3DPlane::UpdateAll(0.5);
    vorn_test::Picture p = Compose();
    const uint32_t mid = p.Rgb(400, 300);
    EXPECT_NEAR(Channel(mid, 16), 127, 4);
    EXPECT_NEAR(Channel(mid, 0), 128, 4);
    D3DPlane::UpdateAll(0.6);
    EXPECT_EQ(Adv().fadesRunning, 0);
    EXPECT_EQ(Compose().Rgb(400, 300), 0x0000FFu);
    // While skipping no fade starts; releasing FADE during a fade frees the script.
    Adv().skipping = true;
    scene().StartSceneFade(1000);
    EXPECT_EQ(Adv().fadesRunning, 0);
    Adv().skipping = false;
    scene().StartSceneFade(1000);
    scene().Release();
    EXPECT_EQ(Adv().fadesRunning, 0);
}

TEST_F(SceneLayersTest, FillsTintsAndTheBackup) {
    ASSERT_TRUE(scene().SetBackground(nullptr));
    scene().FillBackground(0xFF00FF00);
    EXPECT_EQ(Compose().Rgb(10, 10), 0x00FF00u);
    ASSERT_TRUE(scene().SetBackground("red"));
    scene().SetBackgroundColour(0xFF808080);
    EXPECT_NEAR(Channel(Compose().Rgb(10, 10), 16), 128, 3);
    ASSERT_TRUE(scene().SetBackground("red"));
    ASSERT_TRUE(scene().BackupScene());
    ASSERT_TRUE(scene().SetBackground("blue"));
    ASSERT_TRUE(scene().RestoreScene());
    EXPECT_FALSE(scene().HasSceneBackup());
    EXPECT_EQ(Compose().Rgb(400, 300), 0xFF0000u);
    // Flattening keeps the composed picture as the background.
    ASSERT_TRUE(scene().SetBackground("blue"));
    Compose();
    ASSERT_TRUE(scene().FlattenScene());
    EXPECT_EQ(Compose().Rgb(400, 300), 0x0000FFu);
}

TEST_F(SceneLayersTest, TheEasedTransitionPlacesTheBackground) {
    ASSERT_TRUE(scene().SetBackground("red"));
    BaseTransition& t = Adv().transition;
    t.fromAlpha = 255;
    t.toAlpha = 0;
    t.duration = 1;
    t.timer = 0.5;
    t.easing = 0;
    scene().ApplyBaseTransition();
    EXPECT_EQ(scene().GetBasePlacement().alpha, 127);
    t.easing = 1;  // slow at the start (c near 1), fast at the end
    t.timer = 0.25;
    scene().ApplyBaseTransition();
    EXPECT_EQ(scene().GetBasePlacement().alpha,
              static_cast<int32_t>(255 * std::sin(0.25 * 3.14159265 / 2)));
    for (int kind : {0, 1, 2, 3}) {
        EXPECT_DOUBLE_EQ(EaseTransition(kind, 0), 0);
        EXPECT_NEAR(EaseTransition(kind, 1), 1, 1e-12);
    }
    EXPECT_LT(EaseTransition(2, 0.5), 0.5);
    EXPECT_GT(EaseTransition(1, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(EaseTransition(3, 0.5), 0.5);
    // The end of a transition is handled by the draw: from takes the to values.
    t.timer = 0;
    Compose();
    EXPECT_EQ(t.duration, 0);
    EXPECT_EQ(t.fromAlpha, 0);
}

// A stand picture of 40 x 80 pixels with its origin at the bottom centre: page 0 in one
// colour (eyes open), page 1 in another (the wink).
void PutStand(const std::string& name, uint32_t open, const std::vector<QmaLabel>& labels) {
    Picture frames = Plain(80, 80, open);
    for (uint32_t y = 0; y < 80; ++y)
        for (uint32_t x = 40; x < 80; ++x) frames.at(x, y) = 0xFFFFFFFF;
    vorn_test::WriteGameFile("sprite/stand/" + name + ".png", AsString(WritePng(frames)));
    QmaFile f;
    f.pageCount = 2;
    f.images = {{name + ".png", 0}};
    f.cells = {{0, 0, 0, 0, 40, 80, -20, -80}, {0, 1, 40, 0, 40, 80, -20, -80}};
    f.labels = labels;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(WriteQma(f, &bytes, &error)) << error;
    vorn_test::WriteGameFile("sprite/stand/" + name + ".qma", AsString(bytes));
}

TEST_F(SceneLayersTest, StandsTakeTheirSlots) {
    PutStand("green", 0xFF00FF00, {{"stand", "s4000p0"}});
    PutStand("red", 0xFFFF0000, {{"stand", "s4000p0"}});
    ASSERT_TRUE(scene().SetBackground(nullptr));
    ASSERT_TRUE(scene().SetStandPicture(-1, "green"));
    // Alone a stand stands in the middle, its feet on the view's bottom.
    vorn_test::Picture p = Compose();
    EXPECT_EQ(p.Rgb(400, 590), 0x00FF00u);
    EXPECT_EQ(p.Rgb(400, 525), 0x00FF00u);
    EXPECT_EQ(p.Rgb(400, 515), 0x000000u);
    EXPECT_EQ(p.Rgb(200, 590), 0x000000u);

    ASSERT_TRUE(scene().SetStandPicture(-2, "red"));
    p = Compose();
    EXPECT_EQ(p.Rgb(200, 590), 0x00FF00u);
    EXPECT_EQ(p.Rgb(600, 590), 0xFF0000u);
    EXPECT_EQ(p.Rgb(400, 590), 0x000000u);

    // A new picture in a taken slot replaces the old one; an empty name clears the slot and
    // leaves the others where they stand.
    ASSERT_TRUE(scene().SetStandPicture(-1, "red"));
    ASSERT_EQ(scene().Stands().size(), 2u);
    p = Compose();
    EXPECT_EQ(p.Rgb(200, 590), 0xFF0000u);
    ASSERT_TRUE(scene().SetStandPicture(-2, ""));
    p = Compose();
    EXPECT_EQ(p.Rgb(200, 590), 0xFF0000u);
    EXPECT_EQ(p.Rgb(600, 590), 0x000000u);

    EXPECT_FALSE(scene().SetStandPicture(-2, "nosuch"));
    EXPECT_NE(
        vorn_test::ReadLog().find("SetStandPicture: the stand picture cannot be loaded. (nosuch)"),
        std::string::npos);
    EXPECT_EQ(scene().Stands().size(), 1u);
}

TEST_F(SceneLayersTest, StandsWinkBetweenTheirStandingSpells) {
    PutStand("green", 0xFF00FF00, {{"stand", "s1000p0"}, {"wink", "s100p1"}});
    ASSERT_TRUE(scene().SetStandPicture(-1, "green"));
    const SceneSprite& s = *scene().Stands()[0]->sprite;
    EXPECT_STREQ(s.Label(), "stand");
    // The first standing spell ends with the blink due: a wink, then standing again.
    UpdateAdvSprites(1000);
    EXPECT_STREQ(s.Label(), "wink");
    EXPECT_EQ(Compose().Rgb(400, 590), 0xFFFFFFu);
    UpdateAdvSprites(100);
    EXPECT_STREQ(s.Label(), "stand");
    const uint32_t wait = scene().Stands()[0]->blink;
    EXPECT_GE(wait, 2000u);
    EXPECT_LE(wait, 5000u);
    // Until the wait is over every spell ends in standing.
    UpdateAdvSprites(1000);
    EXPECT_STREQ(s.Label(), "stand");
    EXPECT_EQ(Compose().Rgb(400, 590), 0x00FF00u);
}

// The mascot's four labels; the resting ones of the sample's file by default.
std::vector<uint8_t> MascotFile(const char* idle, const char* sleep) {
    vorn_test::WriteGameFile("sprite/mascot.png", AsString(WritePng(Plain(64, 48, 0xFFFFC040))));
    QmaFile f;
    f.pageCount = 2;
    f.images = {{"mascot.png", 0}};
    f.cells = {{0, 0, 0, 0, 32, 48, -16, -24}, {0, 1, 32, 0, 32, 48, -16, -24}};
    f.labels = {{"awake", "s120p1,0"}, {"idle", idle}, {"goodnight", "s150p0,1"}, {"sleep", sleep}};
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteQma(f, &bytes, &error)) << error;
    return bytes;
}

// The first byte of a label's script text in the file.
size_t ScriptByte(const std::vector<uint8_t>& bytes, const std::string& script) {
    const auto at = std::search(bytes.begin(), bytes.end(), script.begin(), script.end());
    EXPECT_NE(at, bytes.end()) << script;
    return static_cast<size_t>(at - bytes.begin());
}

TEST_F(SceneLayersTest, TheMascotSettlesOnARestingLabelThatEndsAtOnce) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool sleep;  // the label that ends at once is "sleep", else "idle"
    };
    std::vector<Case> cases = {
        {"idle without pages", MascotFile("s150", "s600p1,0"), false},
        {"sleep without pages", MascotFile("s150p0,1", "s600"), true},
        {"a bad byte in idle", MascotFile("s150p0,1,0,0", "s600p1,0"), false},
    };
    std::vector<uint8_t>& damaged = cases.back().file;
    damaged[ScriptByte(damaged, "s150p0,1,0,0")] = '[';  // empties the label when compiled
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::WriteGameFile("sprite/mascot.qma", AsString(c.file));
        UpdateAdvWith(0.016, {});  // makes the mascot
        SceneSprite* mascot = AdvMascot();
        ASSERT_NE(mascot, nullptr);
        SetMascotShown(true);
        Adv().autoMode = c.sleep;
        if (c.sleep)
            MascotSleep();
        else
            MascotWake();
        EXPECT_STREQ(mascot->Label(), c.sleep ? "goodnight" : "awake");
        UpdateAdvSprites(1000);  // the first label ends and the resting one begins
        EXPECT_STREQ(mascot->Label(), c.sleep ? "sleep" : "idle");
        EXPECT_FALSE(mascot->Flags() & kSpriteRunning);  // it has nothing to loop over
        EXPECT_TRUE(mascot->Flags() & kSpriteShown);
        UpdateAdvSprites(1000);
        EXPECT_STREQ(mascot->Label(), c.sleep ? "sleep" : "idle");
        ReleaseAdvScene();
        Adv().autoMode = false;
    }
}

TEST_F(SceneLayersTest, ABalloonsPointerEndsOnTheRowItExplains) {
    // A frame picture of 16-pixel cells: a white frame, the pointer cells opaque red.
    Picture frame = Plain(64, 64, 0);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            frame.at(x, y) = x >= 48 ? (y < 32 ? 0xFFFF0000 : 0) : (y < 48 ? 0xFFFFFFFF : 0);
    vorn_test::WriteGameFile("bmp/baloon.png", AsString(WritePng(frame)));
    MenuGraphics* previous = SetMenuGraphics(&DeviceMenuGraphics());
    // A row of 24 pixels at the anchor; with room the balloon goes above it, else below.
    struct Case {
        const char* name;
        int32_t row_top;
    };
    for (const Case& c : {Case{"above", 300}, Case{"below", 10}}) {
        SCOPED_TRACE(c.name);
        Balloon* b = CreateBalloon(400, c.row_top, nullptr, "x", nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->lineHeight, 24);
        device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
        GetMenuGraphics()->DrawBalloon(*b);
        device->EndScene();
        const vorn_test::Picture p = vorn_test::ReadRenderTarget(device);
        device->BeginScene();
        const uint32_t red = 0xFF0000;
        if (!b->below) {
            EXPECT_EQ(b->rect.bottom, c.row_top);
            EXPECT_EQ(p.Rgb(400, c.row_top - 1), red);  // the pointer reaches the row
            EXPECT_EQ(p.Rgb(400, c.row_top - 17), red);
            EXPECT_EQ(p.Rgb(400, c.row_top - 40), 0xFFFFFFu);  // the frame
        } else {
            EXPECT_EQ(b->rect.top, c.row_top + 16 + 24);
            EXPECT_EQ(p.Rgb(400, c.row_top + 24), red);
            EXPECT_EQ(p.Rgb(400, c.row_top + 39), red);
        }
        for (int32_t y = c.row_top; y < c.row_top + 24; ++y)
            EXPECT_EQ(p.Rgb(400, static_cast<uint32_t>(y)), 0u) << "row pixel " << y;
        DestroyBalloon(b);
    }
    SetMenuGraphics(previous);
}

TEST_F(SceneLayersTest, TheMessageWindowMatchesItsReference) {
    vorn_test::WriteGameFile("bmp/visual/grey.png",
                             AsString(WritePng(Plain(800, 600, 0xFF8090A0))));
    ASSERT_TRUE(scene().SetBackground("grey"));
    SetSpeakerName(Utf8ToCp936("苏月").c_str());
    RenderText(Utf8ToCp936("「今天是{星灯节/xing deng jie}。」第#0天。").c_str());
    RenderText(Utf8ToCp936("一二三四五六七八九十一二三四五六七八九十一二三四五六。」").c_str());
    Adv().windowVisible = true;
    RefreshMessageWindow();
    DrawAdv();
    device->EndScene();
    vorn_test::Picture p = vorn_test::ReadRenderTarget(device);
    device->BeginScene();
    EXPECT_TRUE(
        vorn_test::MatchesGolden(p, std::string(VORN_SHELL_GOLDEN) + "/message_window.png", 8, 50));
}

}  // namespace
