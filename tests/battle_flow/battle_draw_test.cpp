// The draw pipeline on a headless device: the passes in their order with their arguments,
// the first draw that draws nothing, the device states given back, the overlay chord, and a
// result ending the battle at the end of the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "battle/stage/battle_camera.h"
#include "battle/stage/battle_tables.h"
#include "battle/stage/collision_mesh.h"
#include "battle/stage/field.h"
#include "battle/stage/view_director.h"
#include "battle_fixture.h"
#include "effects/effect.h"
#include "effects/effect_fade.h"
#include "sprite/billboard/billboard.h"
#include "sprite/billboard/billboard_core.h"
#include "tests/sprite/strip_files.h"
#include "tests/support/pixel_test.h"
#include "tools/picture/picture_writer.h"
#include "tools/qdb/qdb_writer.h"

namespace battle_test {
namespace {

constexpr uint8_t kLCtrl = 29, kKeyT = 20;

// A task in every draw phase, recording each call.
struct DrawProbe : BattleTask {
    DrawProbe(BATTLESYSTEM* owner, std::vector<std::string>* journal)
        : BattleTask(owner), journal_(journal) {
        for (int32_t p = kPhasePreField; p <= kPhaseDebug; ++p) SetPhaseEnable(p, true);
        AttachToOwner();
    }
    bool Note(const std::string& s) {
        journal_->push_back(s);
        return true;
    }
    static std::string Args(int32_t pass, int32_t layers) {
        return std::to_string(pass) + "," + std::to_string(layers);
    }
    bool OnPreField() override { return Note("prefield"); }
    bool OnShadow(int32_t pass) override { return Note("shadow " + std::to_string(pass)); }
    bool OnBlend(int32_t p, int32_t l) override { return Note("blend " + Args(p, l)); }
    bool OnBlendSoft(int32_t p, int32_t l) override { return Note("soft " + Args(p, l)); }
    bool OnAdditive(int32_t p, int32_t l) override { return Note("additive " + Args(p, l)); }
    bool OnDarken(int32_t p, int32_t l) override { return Note("darken " + Args(p, l)); }
    bool OnUnfogged() override { return Note("unfogged"); }
    bool OnScreen() override { return Note("screen"); }
    bool OnScreenFront() override { return Note("front"); }
    bool OnDebug() override { return Note("debug"); }

  private:
    std::vector<std::string>* journal_;
};

class BattleDrawTest : public BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        MakeDevice();
    }
    uint32_t State(uint32_t state) {
        uint32_t v = 0;
        D3DApp()->device->GetRenderState(state, &v);
        return v;
    }
    uint32_t Sampler(uint32_t type) {
        uint32_t v = 0;
        D3DApp()->device->GetSamplerState(0, type, &v);
        return v;
    }
};

TEST_F(BattleDrawTest, PassesRunInTheirOrder) {
    BATTLESYSTEM* b = Begin();
    std::vector<std::string> journal;
    new DrawProbe(b, &journal);
    EXPECT_TRUE(DrawBattle(nullptr, false, true));
    EXPECT_TRUE(journal.empty()) << "the first draw after construction draws nothing";
    EXPECT_EQ(b->drawState, 1);

    DrawBattle(nullptr, false, true);
    std::vector<std::string> expected = {"prefield", "shadow 0"};
    for (int32_t mask : {0x8000, 0x2000, 0x2, 0x1000, 0x4, 0x8, 0x80, 0x100, 0x20, 0x40, 0x200,
                         0x400, 0x800, 0x10, 0x4000}) {
        const std::string a = DrawProbe::Args(0, mask);
        for (const char* pass : {"blend ", "soft ", "darken ", "additive "})
            expected.push_back(pass + a);
    }
    // The bits of no mask (0x1 among them) get one pass of effects only: no task.
    for (const char* pass : {"unfogged", "screen", "front"}) expected.push_back(pass);
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(b->counters.draws, 1u);
}

// An effect of one pass that notes its updates and draws (with the alpha reference and
// test it is drawn under) in the journal of the draw probe.
struct EffectProbe : Effect {
    EffectProbe(int32_t pass, uint32_t draw_mask, std::vector<std::string>* journal)
        : Effect(pass, 1, draw_mask, 0, true), journal_(journal) {}
    bool Update(double dt) override {
        steps.push_back(dt);
        return true;
    }
    bool Draw() override {
        uint32_t ref = 0, test = 0;
        D3DApp()->device->GetRenderState(platform::kRsAlphaRef, &ref);
        D3DApp()->device->GetRenderState(platform::kRsAlphaTestEnable, &test);
        journal_->push_back("effect " + std::to_string(layer) + " ref " + std::to_string(ref) +
                            (test ? " test" : ""));
        return true;
    }
    std::vector<double> steps;

  private:
    std::vector<std::string>* journal_;
};

TEST_F(BattleDrawTest, EffectsRunInTheStepsAndDrawInTheirSubPasses) {
    static int captures;
    captures = 0;
    const EffectEngineHooks saved = GetEffectEngineHooks();
    GetEffectEngineHooks().captureCamera = [] { ++captures; };
    BATTLESYSTEM* b = Begin();
    Frame();  // "BattleStart" takes control
    EndScript();
    Frame();
    b->effectsRequested = true;
    std::vector<std::string> journal;
    new DrawProbe(b, &journal);
    std::vector<EffectProbe*> probes;
    for (int32_t pass : {4, 0, 1, 3, 2}) probes.push_back(new EffectProbe(pass, 0x8000, &journal));
    probes.push_back(new EffectProbe(5, 0x1, &journal));
    probes.push_back(new EffectProbe(2, 0x1, &journal));  // bits of no mask: the last pass

    journal.clear();
    captures = 0;
    Frame();  // the draw makes the engine active; its own capture gives the new effects 0
    EXPECT_TRUE(b->effectsActive);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(probes[0]->steps, std::vector<double>{0});

    D3DApp()->device->SetRenderState(platform::kRsAlphaRef, 5);
    journal.clear();
    captures = 0;
    Frame();
    EXPECT_EQ(captures, 1) << "taken on the first step of the frame, not again by the draw";
    ASSERT_EQ(probes[0]->steps.size(), 2u);
    EXPECT_DOUBLE_EQ(probes[0]->steps[1], b->stepTimer.step);

    // The first layer mask's sub-passes, with the effects between the tasks and sprites, and
    // the reference and test from before the layer pass (5, on); pass 0 sets its own 8.
    const std::string m = DrawProbe::Args(0, 0x8000);
    const std::vector<std::string> first = {
        "blend " + m,  "effect 4 ref 5 test", "effect 0 ref 8 test",
        "soft " + m,   "effect 1 ref 5 test", "effect 3 ref 5 test",
        "darken " + m, "effect 2 ref 5 test", "additive " + m};
    ASSERT_GE(journal.size(), 2 + first.size());
    EXPECT_EQ(std::vector<std::string>(journal.begin() + 2, journal.begin() + 2 + first.size()),
              first);
    auto at = [&](const std::string& s) {  // the last time it was noted
        return journal.rend() - std::find(journal.rbegin(), journal.rend(), s) - 1;
    };
    EXPECT_LT(at("additive " + DrawProbe::Args(0, 0x4000)), at("effect 2 ref 5 test"))
        << "the layer-2 effect of the remaining bits draws after every mask";
    EXPECT_LT(at("effect 2 ref 5 test"), at("unfogged"));
    EXPECT_EQ(at("effect 5 ref 96 test"), at("screen") + 1) << "pass 5 after the screen pass";
    EXPECT_EQ(at("front"), at("screen") + 2);
    GetEffectEngineHooks() = saved;
}

TEST_F(BattleDrawTest, TheDeviceLeavesTheDrawAsItCame) {
    BATTLESYSTEM* b = Begin();
    std::vector<std::string> journal;
    new DrawProbe(b, &journal);
    DrawBattle(nullptr, false, true);
    platform::GfxDevice* d = D3DApp()->device;
    const uint32_t states[] = {platform::kRsCullMode,        platform::kRsZEnable,
                               platform::kRsZWriteEnable,    platform::kRsAlphaRef,
                               platform::kRsSrcBlend,        platform::kRsDestBlend,
                               platform::kRsAlphaTestEnable, platform::kRsFogEnable,
                               platform::kRsLighting,        platform::kRsAlphaFunc};
    d->SetRenderState(platform::kRsCullMode, platform::kCullNone);
    d->SetRenderState(platform::kRsAlphaRef, 7);
    d->SetRenderState(platform::kRsSrcBlend, platform::kBlendOne);
    d->SetSamplerState(0, platform::kSampAddressU, platform::kAddressWrap);
    d->SetSamplerState(0, platform::kSampMinFilter, platform::kFilterPoint);
    std::vector<uint32_t> before;
    for (uint32_t s : states) before.push_back(State(s));
    const uint32_t address = Sampler(platform::kSampAddressU),
                   filter = Sampler(platform::kSampMinFilter);
    DrawBattle(nullptr, false, true);
    std::vector<uint32_t> after;
    for (uint32_t s : states) after.push_back(State(s));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Sampler(platform::kSampAddressU), address);
    EXPECT_EQ(Sampler(platform::kSampMinFilter), filter);
    platform::Viewport v;
    d->GetViewport(&v);
    EXPECT_EQ(v.width, 800u);
}

TEST_F(BattleDrawTest, TheOverlayChordStepsShadowOutlineOff) {
    BATTLESYSTEM* b = Begin();
    std::vector<std::string> journal;
    new DrawProbe(b, &journal);
    DrawBattle(nullptr, false, true);
    Keys({});
    DrawBattle(nullptr, false, true);  // the chord is seen up once: a press counts from now
    struct Step {
        bool enabled, outline;
    } steps[] = {{true, false}, {true, true}, {false, false}, {true, false}};
    for (const Step& s : steps) {
        Keys({kLCtrl, kKeyT});
        journal.clear();
        DrawBattle(nullptr, false, true);
        EXPECT_EQ(b->debugText.enabled, s.enabled);
        EXPECT_EQ(b->debugText.outline, s.outline);
        EXPECT_EQ(journal.back() == "debug", s.enabled) << "the debug phase runs while it is on";
        Keys({});
        DrawBattle(nullptr, false, true);
    }
    EXPECT_EQ(b->debugText.buffer().homeY, 80) << "the write position for the next frame";
    EXPECT_EQ(b->debugText.lineCount(), 0) << "drawn and cleared";
}

TEST_F(BattleDrawTest, TheOverlayShowsItsLines) {
    BATTLESYSTEM* b = Begin();
    StandInPlayer<PLAYERUNIT>(b, nullptr);  // first without a player
    DrawBattle(nullptr, false, true);
    Keys({kLCtrl, kKeyT});
    b->DrawDebugOverlay();  // off: only the debug phase
    EXPECT_EQ(b->debugText.lineCount(), 0);
    b->debugText.enabled = true;
    b->frameTimes.Add(0.02);
    b->DrawDebugOverlay();
    ASSERT_EQ(b->debugText.lineCount(), 3) << "camera, mouse and frame rate; no player";
    EXPECT_EQ(b->debugText.line(0).text.rfind("Camera At(", 0), 0u);
    EXPECT_EQ(b->debugText.line(0).y, 600 - 15);
    EXPECT_EQ(b->debugText.line(1).text.rfind("Mouse  C(", 0), 0u);
    EXPECT_EQ(b->debugText.line(2).text, "FPS:   1 Delta:   20.000ms");
    std::vector<std::string> journal;
    StandInPlayer(b, new TestUnit(b, 1, &journal));
    b->debugText.ClearLines();
    b->DrawDebugOverlay();
    ASSERT_EQ(b->debugText.lineCount(), 4);
    EXPECT_NE(b->debugText.line(2).text.find(" 0 units "), std::string::npos)
        << b->debugText.line(2).text;
}

TEST_F(BattleDrawTest, AResultEndsTheBattleAfterTheFrameIsDrawn) {
    ScriptVariables().words()[16] = 1;
    BATTLESYSTEM* b = Begin();
    std::vector<std::string> journal;
    new DrawProbe(b, &journal);
    Frame();
    EndScript();
    Frame();
    journal.clear();
    b->SetResult(kResultCleared);
    double t = 1.0 / 60;
    UpdateBattle(t);
    EXPECT_EQ(BattleInstance(kInstanceGet, 0, 0, false), b) << "the update only sets the result";
    DrawBattle(nullptr, false, true);
    EXPECT_FALSE(journal.empty()) << "the frame is drawn";
    EXPECT_EQ(BattleInstance(kInstanceGet, 0, 0, false), nullptr);
    EXPECT_EQ(GetVar(9), kResultCleared);
    EXPECT_EQ(GameMode, kGameModeAdventure);
}

TEST_F(BattleDrawTest, ATextureTargetIsDrawnAndTheBackBufferKept) {
    BATTLESYSTEM* b = Begin();
    DrawBattle(nullptr, false, true);
    platform::GfxTexture* texture = nullptr;
    ASSERT_EQ(
        D3DApp()->device->CreateTexture(256, 256, 1, platform::kUsageRenderTarget,
                                        platform::kFmtA8R8G8B8, platform::kPoolDefault, &texture),
        platform::kGfxOk);
    platform::GfxSurface* before = nullptr;
    D3DApp()->device->GetRenderTarget(0, &before);
    EXPECT_TRUE(b->Draw(texture, false, false));
    platform::GfxSurface* after = nullptr;
    D3DApp()->device->GetRenderTarget(0, &after);
    EXPECT_EQ(before, after);
    before->Release();
    after->Release();
    texture->Release();
}

// Sprites draw in the layer pass of their render number, with the sprite engine's pass masks
// 17, 2, 8 and 4; a render number of no layer mask (0x1) is never drawn. The battle advances
// them in its steps and tells the frame driver's own advance to skip.
TEST_F(BattleDrawTest, SpritesDrawInTheirLayerAndAdvanceInTheSteps) {
    vorn_test::WriteGameFile("sprite/strip.png", AsString(StripPng()));
    const std::vector<uint8_t> qma = QmaBytes(StripFile({{"a", "P0 1"}}, 1, false));
    vorn_test::WriteGameFile("sprite/one.qma", AsString(qma));
    BATTLESYSTEM* b = Begin();
    Frame();
    EndScript();
    Frame();
    struct Case {
        int32_t render_number;
        uint32_t pixel;
    } cases[] = {{0x2, 0xFF0000}, {0x8000, 0xFF0000}, {0x1, 0x000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.render_number);
        Billboard* sprite = CreateBillboard(new Billboard, "one.qma", 0);
        ASSERT_NE(sprite, nullptr) << vorn_test::ReadLog();
        const float at[3] = {400, 300, 0};
        sprite->SetRenderPosition(at);
        sprite->SetAnime("a", kFlagVisible | kFlagPlaying | kFlagLoop, 0);
        sprite->SetRenderNumber(c.render_number);
        D3DApp()->device->BeginScene();
        b->Draw(nullptr, false, true);
        D3DApp()->device->EndScene();
        const vorn_test::Picture shot = vorn_test::ReadRenderTarget(D3DApp()->device);
        EXPECT_EQ(shot.Rgb(408, 308), c.pixel);
        const double time = sprite->GetLabelTime();
        double t = 0.05;
        UpdateBattle(t);
        EXPECT_GT(sprite->GetLabelTime(), time) << "advanced in the steps";
        EXPECT_TRUE(GetBillboardCore()->GetSkipNextUpdate());
        Billboard::Release(sprite);
    }
}

// The captions: in state 3 the pause panel in the middle of the board, in state 4 the two
// halves of the player-down panel side by side; other states none.
TEST_F(BattleDrawTest, PauseAndPlayerDownCaptions) {
    QdbFile texts;
    for (const char* row : {"", "", "", "", "", "cap"}) {
        std::string record(kTextRecordSize, '\0');
        std::copy(row, row + std::strlen(row), record.begin());
        texts.payload.insert(texts.payload.end(), record.begin(), record.end());
    }
    const std::vector<uint8_t> table = WriteQdb(texts);
    vorn_test::WriteGameFile("data\\BtText.dat", std::string(table.begin(), table.end()));
    GetBtText(0xFFFFFFFFu);  // read the table anew
    Picture sheet{256, 256, std::vector<uint32_t>(256 * 256, 0xFF000000)};
    for (uint32_t y = 136; y < 208; ++y)
        for (uint32_t x = 0; x < 212; ++x) sheet.at(x, y) = 0xFFFF0000;  // pause: red
    for (uint32_t y = 4; y < 68; ++y)
        for (uint32_t x = 0; x < 220; ++x) sheet.at(x, y) = 0xFF00FF00;  // left half: green
    for (uint32_t y = 68; y < 132; ++y)
        for (uint32_t x = 0; x < 220; ++x) sheet.at(x, y) = 0xFF0000FF;  // right half: blue
    const std::vector<uint8_t> png = WritePng(sheet);
    vorn_test::WriteGameFile("bmp\\cap.png", std::string(png.begin(), png.end()));

    BATTLESYSTEM* b = Begin();
    DrawBattle(nullptr, false, true);
    struct Case {
        int32_t state;
        int32_t triangles;
        uint32_t centre, left, right;  // at y = 150 + 30: the board's middle, x 190 and 610
    } cases[] = {
        {kBattlePaused, 2, 0xFF0000, 0x000000, 0x000000},
        {kBattlePlayerDown, 4, 0x0000FF, 0x00FF00, 0x0000FF},
        {kBattlePlaying, 0, 0x000000, 0x000000, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        b->state = c.state;
        D3DApp()->device->BeginScene();
        b->Draw(nullptr, false, true);
        D3DApp()->device->EndScene();
        EXPECT_EQ(b->caption.triangles, c.triangles);
        const vorn_test::Picture shot = vorn_test::ReadRenderTarget(D3DApp()->device);
        EXPECT_EQ(shot.Rgb(400, 180), c.centre);
        EXPECT_EQ(shot.Rgb(250, 180), c.left);
        EXPECT_EQ(shot.Rgb(550, 180), c.right);
    }
    GetBtText(0xFFFFFFFFu);
}

}  // namespace
// The field through the battle's camera: drawn in the play area; an effect fade of mode 1
// dims the play area only; a quake moves the camera's target for its duration.
TEST_F(BattleDrawTest, TheFieldUnderTheCameraWithFadesAndQuakes) {
    // Unlit, the square shows its white.
    vorn_test::WriteGameFile("mesh\\map\\test01_env.txt",
                             "@camera 0 0 0 0 40 200\n@light 0 0 0 0 -90\n");
    BATTLESYSTEM* b = Begin();
    ASSERT_NE(b->field, nullptr);
    ASSERT_NE(b->director, nullptr);
    ASSERT_GE(TheCollisionMesh().FaceCount(), 2u) << "the way mesh";
    Frame();
    EndScript();  // "BattleStart" hands control back
    const auto shot = [&] {
        Frame();
        D3DApp()->device->BeginScene();
        b->Draw(nullptr, false, true);
        D3DApp()->device->EndScene();
        return vorn_test::ReadRenderTarget(D3DApp()->device);
    };
    const uint32_t field = shot().Rgb(280, 400);
    EXPECT_NE(field, 0u) << "the square under the camera";

    EXPECT_TRUE(SetBattleEffectFade(0.5f, 1));
    const vorn_test::Picture dim = shot();
    EXPECT_NEAR(static_cast<int>(dim.Rgb(280, 400) & 0xFF), static_cast<int>(field & 0xFF) / 2, 3)
        << "half dark over the play area";
    EXPECT_TRUE(SetBattleEffectFade(1.0f, 1));

    const platform::Vec3 still = b->environment.cameraTarget;
    EXPECT_TRUE(AddCameraQuake(0.5, 2.0f, 20.0f, nullptr, 0.75f, 0.75f));
    EXPECT_EQ(b->director->quakes.size(), 3u);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_NE(b->environment.cameraTarget, still) << "shaken";
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_TRUE(b->director->quakes.empty());
    // The effects reach the same channel and camera through their links.
    EXPECT_TRUE(SetEffectFadeLevel(1.0f));
    QuakeCamera(0.5, 2.0f);
    EXPECT_EQ(b->director->quakes.size(), 3u);
    EndBattle(0);
    EXPECT_FALSE(AddCameraQuake(0.5, 2.0f, 20.0f, nullptr, 0.75f, 0.75f)) << "no battle";
}

// The board is captured once, straight down from the field camera's distance through the
// play area, whatever the field camera looks at: equal steps on the board are equal steps on
// the screen, and the camera's visible area and stage box are real numbers, so shots count
// as inside the stage and the units waiting for the camera start. The field camera keeps its
// own values.
TEST_F(BattleDrawTest, TheBoardIsSeenStraightDownThroughThePlayArea) {
    vorn_test::WriteGameFile(
        "mesh\\map\\test01_env.txt",
        "@camera 5 0 -2 0 35 48\n@camera_zoom 20 200\n@perspective 30 1 400\n");
    BATTLESYSTEM* b = Begin();
    ASSERT_NE(b->field, nullptr);
    const auto screen = [&](float x, float z) {
        platform::Vec3 s;
        b->boardView.Project(&s, {x, 0, z});
        return s;
    };
    const platform::Vec3 centre = screen(0, 0);
    EXPECT_NEAR(centre.x, 280, 1) << "the middle of the play area";
    EXPECT_NEAR(centre.y, 300, 4);
    // A square of the board is a square on the screen (a slanted view would make it a
    // trapezoid narrower at the far edge).
    const float near_width = screen(5, -5).x - screen(-5, -5).x;
    const float far_width = screen(5, 5).x - screen(-5, 5).x;
    const float height = screen(0, -5).y - screen(0, 5).y;
    EXPECT_NEAR(far_width / near_width, 1, 0.01);
    EXPECT_NEAR(height / near_width, 1, 0.01);
    EXPECT_GT(height, 0) << "the board's far side is up the screen";

    // 48 x tan 15 degrees either side of the middle, 560 / 600 of it across; the area keeps
    // 1 unit off the sides and the near edge and 4 off the far edge.
    const float half_z = 48 * std::tan(15 * 3.14159265f / 180), half_x = half_z * 560 / 600;
    const float expected[4] = {-half_x + 1, -half_z + 1, half_x - 1, half_z - 4};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b->camera->visible[i], expected[i], 0.3f) << i;
    EXPECT_TRUE(b->camera->stageBox.ContainsPoint({0, 0, 0})) << "the stage box is a real box";
    EXPECT_FALSE(b->camera->stageBox.ContainsPoint({0, 0, half_z * 2}));
    ASSERT_NE(b->player, nullptr);
    EXPECT_FALSE(b->player->IsOutsideStageArea()) << "the player starts inside the stage";

    // The field camera looks at x 5 and, from the first zone on, z 0.
    EXPECT_EQ(b->environment.cameraTarget, (platform::Vec3{5, 0, 0}));
    EXPECT_NEAR(b->environment.elevation, 35 * 3.14159265f / 180, 1e-5f);
    Frame();
    const platform::Vec3 reference = b->camera->GetReferencePoint();
    EXPECT_TRUE(std::isfinite(reference.z)) << "the field camera's far line";
    EXPECT_GT(reference.z, -2) << "ahead of what the camera looks at";
}

}  // namespace battle_test
