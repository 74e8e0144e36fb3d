// Board and texture skins in a running battle on a headless device: a board skin's motions
// on its sprite (pictures, the end of a motion through the sprite engine, scale, colour and
// mirror), texture skins batched into one call per blend pass of their render number, the
// batches' growth and sharing, and the reports of skins that cannot be built.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/stage/battle_tables.h"
#include "battle/units/board_skin.h"
#include "battle/units/skin.h"
#include "battle/units/texture_skin.h"
#include "battle_fixture.h"
#include "sprite/billboard/billboard.h"
#include "tests/sprite/strip_files.h"
#include "tests/support/pixel_test.h"
#include "tools/qdb/qdb_writer.h"

namespace battle_test {
namespace {

struct EndCounter : SkinListener {
    void OnSkinMotionEnded(SKIN*) override { ++ended; }
    int ended = 0;
};

// A definition file of motions {id, count A, name A}.
void WriteDefinitions(const std::string& name,
                      std::initializer_list<std::tuple<int32_t, int32_t, const char*>> rows) {
    QdbFile file;
    for (const auto& [id, count, animation] : rows) {
        SkinDefinition r;
        r.id = id;
        r.part[0].count = count;
        SetSkinName(r.part[0].name, animation);
        uint8_t bytes[kSkinDefinitionSize];
        EncodeSkinDefinition(r, bytes);
        file.payload.insert(file.payload.end(), bytes, bytes + kSkinDefinitionSize);
    }
    const std::vector<uint8_t> out = WriteQdb(file);
    vorn_test::WriteGameFile("data\\" + name, std::string(out.begin(), out.end()));
}

class SkinsDrawTest : public BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        MakeDevice();
        vorn_test::WriteGameFile("sprite/unit/strip.png", AsString(StripPng()));
        vorn_test::WriteGameFile("bmp/skin/strip.png", AsString(StripPng()));
    }

    // A running battle (its opening script ended) whose board view looks down on the board
    // plane: board x to the right, board z up, one unit a pixel of the play area (560 x 600
    // at the window's left), as the battle camera will set it.
    BATTLESYSTEM* Running() {
        BATTLESYSTEM* b = Begin();
        Frame();
        EndScript();
        Frame();
        b->boardView.view = platform::MatrixLookAtLH({0, 100, 0}, {0, 0, 0}, {0, 0, 1});
        b->boardView.projection = platform::MatrixOrthoOffCenterLH(0, 560, 0, 600, 1, 1000);
        b->viewsApplied = kViewsNone;
        return b;
    }

    // One battle step: the sprites take up what their skins started.
    static void Step() {
        double t = 1.0 / 60;
        UpdateBattle(t);
    }

    vorn_test::Picture DrawFrame(BATTLESYSTEM* b) {
        D3DApp()->device->BeginScene();
        b->Draw(nullptr, false, true);
        D3DApp()->device->EndScene();
        return vorn_test::ReadRenderTarget(D3DApp()->device);
    }

    static std::string AsString(const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }

    std::ostringstream errors;
};

TEST_F(SkinsDrawTest, ABoardSkinShowsItsMotionsOnItsSprite) {
    // Label "a" shows the red block, "b" the green one for 0.1 s, "c%d" the lean frames.
    const std::vector<uint8_t> qma = QmaBytes(StripFile(
        {{"a", "S100P0"}, {"b", "S100P1"}, {"c0", "S100P2"}, {"c1", "S100P3"}}, 1, false));
    vorn_test::WriteGameFile("sprite/unit/hero.qma", AsString(qma));
    WriteDefinitions("hero.dat", {{kNamedIdBasic, -1, "a"}, {kNamedIdAttack, 1, "b"}});
    BATTLESYSTEM* b = Running();
    EndCounter listener;
    BOARDSKIN* skin = BOARDSKIN::Create(b, &listener, "hero", errors);
    ASSERT_NE(skin, nullptr) << errors.str() << vorn_test::ReadLog();
    EXPECT_EQ(skin->spriteFile(), "unit/hero");
    skin->AttachToOwner();
    skin->SetPosition(200, 300, 0);  // a flat sprite: client pixels
    skin->SetRenderNumber(0x2);

    ASSERT_TRUE(skin->PlayMotion(NamedId(kNamedIdBasic), &kDefaultMotionParams));
    // Size 1 and scale 1: the 16-pixel block three times as large.
    vorn_test::Picture shot = DrawFrame(b);
    EXPECT_EQ(shot.Rgb(210, 310), 0xFF0000u);
    EXPECT_EQ(shot.Rgb(244, 344), 0xFF0000u);
    EXPECT_EQ(shot.Rgb(250, 350), 0x000000u);

    ASSERT_TRUE(skin->PlayMotion(NamedId(kNamedIdAttack)));
    Step();
    shot = DrawFrame(b);
    EXPECT_EQ(shot.Rgb(210, 310), 0x00FF00u);
    EXPECT_TRUE(skin->sprite()->GetFlagBit(1)) << "playing";
    // The sprite engine reports the end of "b" through the skin: the motion ends once.
    for (int i = 0; i < 12; ++i) Step();
    EXPECT_EQ(listener.ended, 1);
    EXPECT_FALSE(skin->IsAnimating());
    EXPECT_FALSE(skin->sprite()->GetFlagBit(1)) << "the picture is held";
    shot = DrawFrame(b);
    EXPECT_EQ(shot.Rgb(210, 310), 0x00FF00u);

    // A literal name with a lean index; the mirror survives a new animation.
    skin->SetOption(true);
    skin->SetLean(0.6f);
    ASSERT_TRUE(skin->PlayMotion(NamedId("c%d"), &kDefaultMotionParams));
    EXPECT_EQ(skin->sprite()->label, "c1");
    EXPECT_TRUE(skin->sprite()->GetFlagBit(2));
    Step();
    shot = DrawFrame(b);
    EXPECT_EQ(shot.Rgb(190, 310), 0xFFFF00u) << "mirrored to the left of its origin";
    skin->SetLean(0.0f);
    EXPECT_EQ(skin->sprite()->label, "c0");

    // Scale, colour and alpha.
    skin->SetSize(2);
    skin->SetScale(1.5f);
    EXPECT_FLOAT_EQ(skin->sprite()->transform.scale.uniform, 9.0f);
    skin->SetSize(-1);
    EXPECT_FLOAT_EQ(skin->sprite()->transform.scale.uniform, -4.5f) << "no clamp";
    skin->SetAlpha(300);
    skin->SetColor(0x00123456);
    EXPECT_EQ(skin->sprite()->color, 0xFF123456u);
    skin->SetAlpha(-4);
    EXPECT_EQ(skin->sprite()->color, 0x00123456u);
    // NaN leaves the time as it is.
    const double time = skin->GetTime();
    skin->SetTime(std::nan(""));
    EXPECT_EQ(skin->GetTime(), time);
}

TEST_F(SkinsDrawTest, AHoldFrameKeepsThePicture) {
    const std::vector<uint8_t> qma =
        QmaBytes(StripFile({{"a", "S100P0"}, {"b", "S100P1"}}, 1, false));
    vorn_test::WriteGameFile("sprite/unit/hold.qma", AsString(qma));
    WriteDefinitions("hold.dat", {{kNamedIdAttack, 1, "b"}});
    BATTLESYSTEM* b = Running();
    BOARDSKIN* skin = BOARDSKIN::Create(b, nullptr, "hold", errors);
    ASSERT_NE(skin, nullptr) << errors.str();
    skin->AttachToOwner();
    ASSERT_TRUE(skin->PlayMotion(NamedId("a"), &kDefaultMotionParams));
    SkinFrame hold{"", 0, std::numeric_limits<double>::infinity()};
    EXPECT_TRUE(skin->StartFrame(&hold, true));
    EXPECT_EQ(skin->sprite()->label, "a") << "no sprite animation started";
}

TEST_F(SkinsDrawTest, ABoardSkinStandsOnTheFieldsShadowLift) {
    const std::vector<uint8_t> qma = QmaBytes(StripFile({{"a", "S100P0"}}, 1, false));
    vorn_test::WriteGameFile("sprite/unit/lift.qma", AsString(qma));
    WriteDefinitions("lift.dat", {{kNamedIdBasic, -1, "a"}});
    BATTLESYSTEM* b = Running();
    BOARDSKIN* skin = BOARDSKIN::Create(b, nullptr, "lift", errors);
    ASSERT_NE(skin, nullptr) << errors.str();
    skin->AttachToOwner();  // the battle's scheduler frees it
    const float base = GetBtConfig(0, 0.0f);
    // The lift is read at each placement: the camera may rewrite the working environment.
    for (float lift : {0.0f, 2.5f, -1.0f}) {
        b->environment.shadow[1] = lift;
        skin->SetPosition(10, 3, 20);
        const auto& at = skin->sprite()->transform.position;
        EXPECT_FLOAT_EQ(at.y, 3 + lift + base) << "lift " << lift;
        EXPECT_FLOAT_EQ(at.x, 10);
        EXPECT_FLOAT_EQ(at.z, 20);
    }
}

TEST_F(SkinsDrawTest, BoardSkinReports) {
    BATTLESYSTEM* b = Running();
    EXPECT_EQ(BOARDSKIN::Create(b, nullptr, "e001", errors), nullptr);
    EXPECT_EQ(BOARDSKIN::Create(b, nullptr, nullptr, errors), nullptr);
    EXPECT_EQ(errors.str(),
              "BOARDSKIN::Create error. Can't load billboard. (e001) \n"
              "BOARDSKIN::Create error. NULL was specified as the parameter. (Filename) \n");
}

TEST_F(SkinsDrawTest, TextureSkinsDrawInOneCallPerPass) {
    BATTLESYSTEM* b = Running();
    const float uv[2] = {16, 16}, quad[2] = {40, 40};
    TEXTURESKIN* red = TEXTURESKIN::Create(b, nullptr, "skin\\strip", uv, quad, 0, 0, 0, errors);
    TEXTURESKIN* green = TEXTURESKIN::Create(b, nullptr, "skin\\strip", uv, quad, 16, 0, 0, errors);
    TEXTURESKIN* elsewhere =
        TEXTURESKIN::Create(b, nullptr, "skin\\strip", uv, quad, 32, 0, 0, errors);
    ASSERT_TRUE(red && green && elsewhere) << errors.str() << vorn_test::ReadLog();
    EXPECT_EQ(red->batch(), green->batch());
    EXPECT_NE(red->batch(), nullptr);
    EXPECT_EQ(b->textureSkins->queue().size(), 1u);
    for (TEXTURESKIN* s : {red, green, elsewhere}) {
        s->AttachToOwner();
        s->SetRenderNumber(0x2);
    }
    elsewhere->SetRenderNumber(0x1);  // no layer pass draws it
    red->SetPosition(100, 55, 100);   // the height is not used
    green->SetPosition(300, 0, 300);
    elsewhere->SetPosition(450, 0, 450);

    const platform::GfxFrameStats before = D3DApp()->device->FrameStats();
    const vorn_test::Picture shot = DrawFrame(b);
    const platform::GfxFrameStats after = D3DApp()->device->FrameStats();
    // Screen y is 600 - board z.
    EXPECT_EQ(shot.Rgb(100, 500), 0xFF0000u);
    EXPECT_EQ(shot.Rgb(85, 515), 0xFF0000u);
    EXPECT_EQ(shot.Rgb(300, 300), 0x00FF00u);
    EXPECT_EQ(shot.Rgb(450, 150), 0x000000u) << "render number of no pass";
    EXPECT_EQ(shot.Rgb(130, 500), 0x000000u);
    EXPECT_TRUE(vorn_test::MatchesGolden(shot, VORN_TEST_GOLDEN_DIR "/texture_skins.png"));
    EXPECT_EQ(red->batch()->quadCount(), 0) << "flushed";

    // The same frame without the skins: the difference is one call of four triangles.
    red->SetGroupB(false);
    green->SetGroupB(false);
    red->ApplyVisibility();
    green->ApplyVisibility();
    const platform::GfxFrameStats before2 = D3DApp()->device->FrameStats();
    DrawFrame(b);
    const platform::GfxFrameStats after2 = D3DApp()->device->FrameStats();
    EXPECT_EQ((after.draw_calls - before.draw_calls) - (after2.draw_calls - before2.draw_calls),
              1u);
    EXPECT_EQ((after.primitives - before.primitives) - (after2.primitives - before2.primitives),
              4u);
}

TEST_F(SkinsDrawTest, TextureSkinQuadsAndRectangles) {
    BATTLESYSTEM* b = Running();
    const float uv[2] = {-1, -1}, quad[2] = {8, 4};
    TEXTURESKIN* whole = TEXTURESKIN::Create(b, nullptr, "skin\\strip", uv, quad, 0, 0, 2, errors);
    ASSERT_NE(whole, nullptr) << errors.str();
    EXPECT_EQ(std::vector<float>(whole->rect(), whole->rect() + 4),
              std::vector<float>({0, 0, 1, 1}));
    whole->SetPosition(10, 7, 20);
    whole->SetScale(2);
    whole->SetRenderNumber(0x4);
    whole->AttachToOwner();
    DrawFrame(b);
    const SkinVertex* q = whole->quad();
    float x[2] = {q[0].x, q[0].x}, z[2] = {q[0].z, q[0].z};
    for (int i = 0; i < 6; ++i) {
        x[0] = std::min(x[0], q[i].x), x[1] = std::max(x[1], q[i].x);
        z[0] = std::min(z[0], q[i].z), z[1] = std::max(z[1], q[i].z);
        EXPECT_EQ(q[i].y, 0.0f);
        EXPECT_EQ(q[i].color, 0xFFFFFFFFu);
    }
    EXPECT_EQ(x[0], 2.0f);
    EXPECT_EQ(x[1], 18.0f);
    EXPECT_EQ(z[0], 16.0f);
    EXPECT_EQ(z[1], 24.0f);
    // Size and scale never go negative; colour and alpha keep apart.
    whole->SetSize(-1);
    EXPECT_EQ(whole->GetSize(), 0.0f);
    whole->SetAlpha(300);
    whole->SetColor(0x00ABCDEF);
    EXPECT_EQ(whole->color(), 0xFFABCDEFu);
    whole->SetAlpha(-4);
    EXPECT_EQ(whole->color(), 0x00ABCDEFu);

    // Different names, different batches; the 513th quad of a pass grows the array.
    vorn_test::WriteGameFile("bmp/BTBOARD1.png", AsString(StripPng()));
    vorn_test::WriteGameFile("bmp/BTBOARD2.png", AsString(StripPng()));
    std::string name = "BTBOARD1";
    TEXTURESKIN* one = TEXTURESKIN::Create(b, nullptr, name.c_str(), uv, quad, 0, 0, 2, errors);
    name[7] = '2';
    TEXTURESKIN* two = TEXTURESKIN::Create(b, nullptr, name.c_str(), uv, quad, 0, 0, 2, errors);
    ASSERT_TRUE(one && two) << errors.str();
    EXPECT_NE(one->batch(), two->batch());
    EXPECT_EQ(b->textureSkins->queue().back(), two->batch());
    TEXTURESKINS* batch = one->batch();
    EXPECT_EQ(batch->capacity(), 3072u);
    for (int i = 0; i < 513; ++i) batch->Append();
    EXPECT_EQ(batch->capacity(), 3270u);
    delete one;
    delete two;
}

TEST_F(SkinsDrawTest, TextureSkinReports) {
    BATTLESYSTEM* b = Running();
    const float uv[2] = {16, 16}, quad[2] = {8, 8};
    EXPECT_EQ(TEXTURESKIN::Create(b, nullptr, "nothing", uv, quad, 0, 0, 0, errors), nullptr);
    EXPECT_EQ(TEXTURESKIN::Create(nullptr, nullptr, nullptr, uv, quad, 0, 0, 0, errors), nullptr);
    EXPECT_EQ(errors.str(),
              "TEXTURESKIN::Create error. Can't load texture. (nothing) \n"
              "TEXTURESKIN::Create error. NULL was specified as the parameter. (Filename) \n");
    EXPECT_NE(
        vorn_test::ReadLog().find("TEXTURESKINS::Create error. Can't load texture. (nothing) "),
        std::string::npos)
        << "the batch's report is logged before the skin tries a texture of its own";
    // A skin of its own texture where no batch can be had (no battle).
    TEXTURESKIN* own =
        TEXTURESKIN::Create(nullptr, nullptr, "skin\\strip", uv, quad, 16, 0, 0, errors);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->batch(), nullptr);
    EXPECT_EQ(std::vector<float>(own->rect(), own->rect() + 4),
              std::vector<float>({0.25f, 0, 0.5f, 1}));
    delete own;
    // A negative width takes the whole of an own texture too.
    const float whole[2] = {-1, -1};
    own = TEXTURESKIN::Create(nullptr, nullptr, "skin\\strip", whole, quad, 0, 0, 0, errors);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::vector<float>(own->rect(), own->rect() + 4), std::vector<float>({0, 0, 1, 1}));
    delete own;
}

// What escapes a skin's construction, as the factory reports it.
TEST_F(SkinsDrawTest, EscapedExceptionsAreReported) {
    struct Case {
        const char* what;
        void (*raise)();
        const char* report;
    } cases[] = {
        {"the stream", [] { throw static_cast<std::ostream*>(nullptr); }, ""},
        {"out of memory", [] { throw std::bad_alloc(); },
         "BOARDSKIN::Create error. The exception occurred. Memory allocation went wrong. "
         "(Filename:e001) \"std::bad_alloc\" \n"},
        {"standard", [] { throw std::runtime_error("broken"); },
         "BOARDSKIN::Create error. The exception occurred. (Filename:e001) \"broken\" \n"},
        {"string", [] { throw std::string("text"); },
         "BOARDSKIN::Create error. The exception occurred. (Filename:e001) \"text\" \n"},
        {"characters", [] { throw "chars"; },
         "BOARDSKIN::Create error. The exception occurred. (Filename:e001) \"chars\" \n"},
        {"anything", [] { throw 7; },
         "BOARDSKIN::Create error. The exception occurred. (Filename:e001) \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream report;
        SKIN* skin = CreateSkinGuarded<SKIN>("BOARDSKIN", "e001", report, [&]() -> SKIN* {
            c.raise();
            return nullptr;
        });
        EXPECT_EQ(skin, nullptr);
        EXPECT_EQ(report.str(), c.report);
    }
}

}  // namespace
}  // namespace battle_test
