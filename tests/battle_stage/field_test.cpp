// Fields drawn through their environment: small meshes of our X-file writer with their
// material and environment texts, checked pixel by pixel on a headless device.
#include "battle/stage/field.h"

#include "battle/stage/battle_camera.h"
#include "battle/stage/field_backdrop.h"
#include "battle/stage/view_director.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/log.h"
#include "shell/script/game_variables.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"
#include "tools/picture/picture_writer.h"
#include "tools/xwrite/model_source.h"

namespace {

using namespace platform;

// Seen from above at 60 degrees: a floor quad filling the view, and above its middle a small
// quad of its own material.
std::string Model(const std::string& floor_material, const std::string& top_material,
                  const std::string& materials) {
    // The materials come first and the faces pick theirs by name. The floor's texture coordinates
    // run to 4, so its picture repeats four times each way. The top quad lies 2 above the floor
    // and reaches only 3 from the middle, so the picture's centre pixel falls on it, while a pixel
    // near the bottom edge falls on bare floor.
    return materials +
           "frame f\nmesh floor in f\n"
           "vertex -40 0 -40 uv 0 4\nvertex -40 0 40 uv 0 0\n"
           "vertex 40 0 40 uv 4 0\nvertex 40 0 -40 uv 4 4\nface " +
           floor_material +
           " 0 1 2 3\nmesh top in f\n"
           "vertex -3 2 -3 uv 0 1\nvertex -3 2 3 uv 0 0\nvertex 3 2 3 uv 1 0\n"
           "vertex 3 2 -3 uv 1 1\nface " +
           top_material + " 0 1 2 3\n";
}

// The light shines straight down at full white and there is no ambient, so a white material facing
// up shows its texture's colour unchanged and tests can compare exact values. Blue is used by
// neither of the fixture's pictures, which makes it a sure sign that nothing was drawn at a pixel.
constexpr char kEnvironment[] =
    "@camera 0 0 0 0 60 50\n@perspective 30 1 500\n@light 255 255 255 0 -90\n"
    "@ambient 0 0 0\n@bg_color 0 0 255\n";

Picture Solid(uint32_t argb) {
    // One colour throughout means that filtering, repeating and shrinking cannot change what a
    // sample returns. The width of 8 matters to the backdrop test, which expects 4 after halving.
    Picture p;
    p.width = p.height = 8;
    p.argb.assign(64, argb);
    return p;
}

// A test usually writes any further pictures, calls LoadField, changes env or the settings, and
// compares pixels of what Draw returns. Because env is applied again at each Draw, a change to it
// shows in the next picture without another load.
class FieldTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kW = 128, kH = 96;

    void SetUp() override {
        ResetLogState();
        vorn_test::ClearGameDir();
        // A failed assertion leaves SetUp here, before the next line follows the application
        // pointer to its device.
        ASSERT_TRUE(vorn_test::MakeAppDevice(kW, kH, true));
        device = D3DApp()->device.get();
        // The settings are one shared object that outlives a test. Without this reset, a
        // reflection level or bump map switch set by one test would carry over into the next.
        TheFieldSettings() = FieldSettings{};
        Put("mesh\\map\\red.png", Solid(0xFFFF0000));
        Put("mesh\\map\\green.png", Solid(0xFF00FF00));
    }
    // The order matters: whatever uses the device has to go before the application does. Hooks are
    // removed first, because the backdrop and its field live on one of them.
    void TearDown() override {
        RemoveAllTitleHooks();
        // The host's callback may capture a local variable of the test body, which no longer
        // exists here, so it must not stay registered for later tests.
        GetFieldBackdropHost() = FieldBackdropHost{};
        // The fixture gives up its own reference before the loops below release whatever is still
        // listed. In the other order the pointer could be released a second time. The loops end
        // only because a released object finally leaves its list.
        field.reset();
        while (!D3D_ObjectList().empty()) D3D_ObjectList().front()->Release();
        while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
        D3D_DeleteApplication();
    }

    // The name is relative to the game directory and uses backslashes. The picture is stored as a
    // real PNG, so the loading path is exercised as well. Call it before the load that needs the
    // file.
    static void Put(const std::string& name, const Picture& picture) {
        vorn_test::WriteGameFile(name, AsString(WritePng(picture)));
    }
    // Writes the field "pix" with its texts and loads it.
    bool LoadField(const std::string& model, const std::string& materials,
                   const std::string& environment = kEnvironment) {
        // The model text is turned into a binary mesh file, and the three files share one stem:
        // pix.x for the mesh, pix.txt for the material effects, pix_env.txt for the environment.
        // Load is given the mesh path alone and finds the two texts from it.
        xwrite::Model m;
        std::string error;
        EXPECT_TRUE(xwrite::ReadModelSource(model, "pix", &m, &error)) << error;
        vorn_test::WriteGameFile("mesh\\map\\pix.x", AsString(xwrite::WriteModel(m)));
        vorn_test::WriteGameFile("mesh\\map\\pix.txt", materials);
        vorn_test::WriteGameFile("mesh\\map\\pix_env.txt", environment);
        // Several tests load more than once. A fresh environment keeps values of the previous
        // text, such as a background form, from surviving into a text that does not set them.
        env = FieldEnvironment();
        field.reset(new Field());
        // Load fills env through the pointer, so a test changes env after this call, not before.
        // The result is returned rather than asserted, and callers wrap it in ASSERT_TRUE to stop
        // before using a field that did not load.
        return field->Load(vorn_test::GamePath("mesh\\map\\pix.x").c_str(), &env, true);
    }
    vorn_test::Picture Draw() {
        device->BeginScene();
        // The environment goes first because the field is drawn with the camera and light it sets.
        // The pixels are read back after EndScene, once the scene is complete.
        env.Apply();
        field->Draw(nullptr, env, nullptr);
        device->EndScene();
        return vorn_test::ReadRenderTarget(device);
    }

    GfxDevice* device = nullptr;
    FieldEnvironment env;
    // The field is given up through Release, not delete. The pointer starts empty, and a
    // unique_ptr does not call its deleter on null, so tests that load no field tear down
    // normally.
    std::unique_ptr<Field, void (*)(Field*)> field{nullptr, [](Field* f) { f->Release(); }};
};

// The first three numbers are the colour and the fourth is the alpha: white and opaque, so the
// textures come through as they are.
constexpr char kPlainMaterials[] =
    "material red 1 1 1 1 texture red.png\nmaterial green 1 1 1 1 texture green.png\n";

TEST_F(FieldTest, EnvironmentTextsAreReadBesideTheMesh) {
    ASSERT_TRUE(LoadField(Model("red", "green", kPlainMaterials), "", kEnvironment));
    EXPECT_FLOAT_EQ(env.distance, 50.0f);
    EXPECT_EQ(env.backgroundColor, 0xFF0000FFu);
    // Compared for equality, not by mask: two plain materials must add no flag of their own to the
    // two that ask for a background and a sky.
    EXPECT_EQ(field->flags, kFieldWantsBackground | kFieldWantsSky);
    EXPECT_EQ(field->reflectionNormal, (Vec3{0, 1, 0})) << "no reflecting material";
    EXPECT_EQ(field->mesh->highestLayer[kBlendCopy], 0);
}

TEST_F(FieldTest, CopyMaterialsAndTheBackground) {
    ASSERT_TRUE(LoadField(Model("red", "green", kPlainMaterials), ""));
    const vorn_test::Picture shot = Draw();
    EXPECT_EQ(shot.Rgb(kW / 2, kH / 2), 0x00FF00u) << "the top quad over the floor";
    EXPECT_EQ(shot.Rgb(kW / 2, kH - 4), 0xFF0000u) << "the lit floor";
    // The floor ends at z = 40, so a camera aimed at z = 1000 from a distance of 50 has neither
    // quad in view.
    env.cameraTarget = {0, 0, 1000};  // the field out of sight
    EXPECT_EQ(Draw().Rgb(kW / 2, kH / 2), 0x0000FFu) << "the background colour";
}

TEST_F(FieldTest, BrightnessScalesEveryColourAlphaToo) {
    ASSERT_TRUE(
        LoadField(Model("red", "green", kPlainMaterials), "",
                  "@camera 0 0 0 0 60 50\n@bg_color 128 128 128\n@light 255 255 255 0 -90\n"));
    // Brightness is set after the load and affects the next Draw. The background goes from 128 to
    // 128 * 0.5 = 64, which is 0x40 in each channel.
    env.brightness = 0.5f;
    const vorn_test::Picture shot = Draw();
    env.cameraTarget = {0, 0, 1000};
    EXPECT_EQ(Draw().Rgb(kW / 2, kH / 2), 0x404040u);
    // Half the light's diffuse plus half its ambient (a tenth of the diffuse).
    EXPECT_NEAR(static_cast<int>((shot.Rgb(kW / 2, kH - 4) >> 16) & 0xFF), 140, 2)
        << "the light is dimmed";
}

TEST_F(FieldTest, ClipSurfacesWriteDepthOnly) {
    // A material of alpha 0 without texture: a clip surface hiding the floor under it.
    const std::string materials = "material red 1 1 1 1 texture red.png\nmaterial hole 1 1 1 0\n";
    ASSERT_TRUE(LoadField(Model("red", "hole", materials), ""));
    // The field's flags gather those of its materials, so one clip material is enough to set the
    // bit for the whole field.
    EXPECT_TRUE(field->flags & kMatClip);
    const vorn_test::Picture shot = Draw();
    // The invisible quad at height 2 has filled the depth buffer, so the floor at height 0 fails
    // the depth test there and the cleared colour remains. This works only if the clip surface is
    // drawn before the floor.
    EXPECT_EQ(shot.Rgb(kW / 2, kH / 2), 0x0000FFu) << "the background shows through";
    EXPECT_EQ(shot.Rgb(kW / 2, kH - 4), 0xFF0000u);
}

TEST_F(FieldTest, AlphaMaterialsBlendOverTheCopyPass) {
    Put("mesh\\map\\ghost.png", Solid(0x8000FF00));
    const std::string materials =
        "material red 1 1 1 1 texture red.png\nmaterial ghost 1 1 1 1 texture ghost.png\n";
    // The effect line finds its material through the texture's file name, not through the
    // material's name.
    ASSERT_TRUE(LoadField(Model("red", "ghost", materials), "@texture ghost.png @blend alpha"));
    EXPECT_EQ(field->mesh->highestLayer[kBlendAlpha], 0);
    const vorn_test::Picture shot = Draw();
    const uint32_t mixed = shot.Rgb(kW / 2, kH / 2);
    // The picture's alpha 0x80 is 128 / 255, about 0.502. The red floor keeps 255 * 0.498 = 127
    // and the green quad adds 255 * 0.502 = 128. The tolerance covers rounding in the blend.
    EXPECT_NEAR(static_cast<int>(mixed >> 16), 127, 3);
    EXPECT_NEAR(static_cast<int>((mixed >> 8) & 0xFF), 128, 3);
}

TEST_F(FieldTest, AnimationFramesCountOnFromTheStemsDigits) {
    // Only anim04 is yellow, so being one frame off in either direction shows as green.
    for (int i = 3; i <= 6; ++i)
        Put("mesh\\map\\anim0" + std::to_string(i) + ".png",
            Solid(i == 4 ? 0xFFFFFF00 : 0xFF00FF00));
    const std::string materials =
        "material red 1 1 1 1 texture red.png\nmaterial anim 1 1 1 1 texture anim03.png\n";
    ASSERT_TRUE(LoadField(Model("red", "anim", materials), "@texture anim03.png @anime 4 4"));
    // Four frames over 4 seconds last one second each, so 1.5 falls into frame 1. The number in
    // the file name starts at 3, and 3 + 1 = 4.
    field->mesh->time = 1.5;  // frame 1 of 4 over 4 seconds: anim04
    const vorn_test::Picture shot = Draw();
    EXPECT_EQ(shot.Rgb(kW / 2, kH / 2), 0xFFFF00u);
}

TEST_F(FieldTest, ReflectionTexturesFollowTheLevel) {
    const std::string materials =
        "material red 1 1 1 1 texture red.png\nmaterial green 1 1 1 1 texture green.png\n";
    ASSERT_TRUE(LoadField(Model("red", "green", materials), "@texture green.png @reflect"));
    // "@reflect" marks the material at load time, but the reflection texture is checked after a
    // Draw, because it depends on the level set at that moment.
    EXPECT_TRUE(field->flags & kMatReflect);
    EXPECT_NEAR(field->reflectionPoint.y, 2.0f, 1e-4) << "the reflecting quad's centre";
    TheFieldSettings().reflectLevel = 2;
    Draw();
    // Asserted, because the lines below go through the pointer and would crash without a
    // reflection.
    ASSERT_TRUE(field->reflection);
    EXPECT_EQ(field->reflection->textureWidth, 512u);
    char name[16];
    EXPECT_STREQ(field->reflection->GetName(name, sizeof name), "REFLECT");
    // Level 0 takes effect on the same loaded field: the next Draw drops the reflection and the
    // quad falls back to its plain texture.
    TheFieldSettings().reflectLevel = 0;
    const vorn_test::Picture shot = Draw();
    EXPECT_FALSE(field->reflection);
    EXPECT_EQ(shot.Rgb(kW / 2, kH / 2), 0x00FF00u) << "drawn plainly without a reflection";
}

TEST_F(FieldTest, EffectOnlyBumpMaterialsNeedBumpMaps) {
    Put("mesh\\map\\h.png", Solid(0xFF808080));
    const std::string materials =
        "material red 1 1 1 1 texture red.png\nmaterial green 1 1 1 1 texture green.png\n";
    ASSERT_TRUE(
        LoadField(Model("red", "green", materials), "@texture green.png @bump h.png @effect_only"));
    TheFieldSettings().bumpMap = false;
    vorn_test::Picture shot = Draw();
    // Red is the floor beneath: an effect-only material leaves no trace when its effect is
    // switched off, neither colour nor depth.
    EXPECT_EQ(shot.Rgb(kW / 2, kH / 2), 0xFF0000u) << "not drawn at all";
    TheFieldSettings().bumpMap = true;
    shot = Draw();
    // Only the green channel is compared. The bump effect may add to red and blue, but the quad's
    // own green must be there in full, which the red floor could not supply.
    EXPECT_EQ(shot.Rgb(kW / 2, kH / 2) & 0x00FF00u, 0x00FF00u) << "drawn with its bump map";
}

TEST_F(FieldTest, TransparencyFadesWhatStandsBeforeTheTarget) {
    // Alpha 0 with "@trans": faded to the trans alpha (0.4) while on the camera line.
    const std::string materials =
        "material red 1 1 1 1 texture red.png\nmaterial glass 1 1 1 0 texture green.png\n";
    ASSERT_TRUE(LoadField(Model("red", "glass", materials), "@texture green.png @trans"));
    EXPECT_TRUE(field->flags & kMatTrans);
    // The index of the highest layer in use, so 0 means a first layer exists, not that there is
    // none.
    EXPECT_EQ(field->transMax[0], 0);
    const vorn_test::Picture shot = Draw();
    const uint32_t mixed = shot.Rgb(kW / 2, kH / 2);
    // With an alpha of 0.4 the floor keeps 255 * 0.6 = 153 of red and the quad gives 255 * 0.4 =
    // 102 of green. The material's own alpha of 0 would have left the floor at full red.
    EXPECT_NEAR(static_cast<int>(mixed >> 16), 153, 4) << std::hex << mixed;
    EXPECT_NEAR(static_cast<int>((mixed >> 8) & 0xFF), 102, 4) << std::hex << mixed;
    // Without "@trans" the same material is a pocket: drawn first, then the depth is cleared,
    // so the floor behind it is drawn over it.
    ASSERT_TRUE(LoadField(Model("red", "glass", materials), ""));
    // The texture makes the difference between the two kinds of alpha 0 material: with one it is a
    // pocket, as here, and without one it is a clip surface, as in ClipSurfacesWriteDepthOnly.
    EXPECT_TRUE(field->flags & kMatPoket);
    EXPECT_EQ(Draw().Rgb(kW / 2, kH / 2), 0xFF0000u);
}

TEST_F(FieldTest, ScrollingWithAPeriodSwingsBackAndForth) {
    const std::string materials =
        "material red 1 1 1 1 texture red.png\nmaterial green 1 1 1 1 texture green.png\n";
    ASSERT_TRUE(
        LoadField(Model("red", "green", materials), "@texture green.png @scroll 1 0.5 0 2"));
    // The offset swings between 0.5 and -0.5 with a period of 2 seconds: one end at 0, the other
    // half a period later at 1, and the middle at 0.5.
    struct Case {
        double time;
        float u;
    } cases[] = {{0, 0.5f}, {1, -0.5f}, {0.5, 0.0f}};
    for (const Case& c : cases) {
        field->mesh->time = c.time;
        Draw();
        Matrix m;
        // The check reads the transform that Draw left on the device, so it has to follow the Draw
        // for the same time. A transform of two texture coordinates keeps its shift in the third
        // row, hence m[2][0] for u.
        device->GetTransform(kTransformTexture0, &m);
        EXPECT_NEAR(m.m[2][0], c.u, 1e-5) << c.time;
    }
}

TEST_F(FieldTest, AFlatBackgroundPicture) {
    Put("mesh\\map\\back.png", Solid(0xFFFFFF00));
    // The camera looks at z = 1000, far from both quads, so the centre pixel shows nothing but the
    // background.
    const std::string camera = "@camera 0 0 1000 0 60 50\n@bg_image back.png 1 1\n";
    ASSERT_TRUE(LoadField(Model("red", "green", kPlainMaterials), "", camera));
    EXPECT_EQ(Draw().Rgb(kW / 2, kH / 2), 0xFFFF00u) << "an image whitens the background";
    EXPECT_TRUE(field->background);
    // The picture is modulated by the background colour.
    ASSERT_TRUE(
        LoadField(Model("red", "green", kPlainMaterials), "", camera + "@bg_color 0 255 255\n"));
    // Yellow FFFF00 times cyan 00FFFF leaves the one channel they share, green. The first load has
    // no colour line, and there white leaves the yellow as it is.
    EXPECT_EQ(Draw().Rgb(kW / 2, kH / 2), 0x00FF00u);
}

TEST_F(FieldTest, PipeSphereAndLandscapeBackgrounds) {
    Put("mesh\\map\\back.png", Solid(0xFFFFFF00));
    // Rows near the top and bottom edges are compared because that is where the forms differ: pipe
    // and sphere surround the camera, while the landscape fills just the lower part.
    struct Case {
        const char* form;
        int32_t kind;
        uint32_t top, bottom;  // colours at the view's top and bottom rows
    } cases[] = {
        {"pipe", kBgPipe, 0xFFFF00u, 0xFFFF00u},
        {"sphere", kBgSphere, 0xFFFF00u, 0xFFFF00u},
        // The ground plane below the camera from the horizon down; above it the clear colour
        // (the image made the background white).
        {"landscape -40", kBgLandscape, 0xFFFFFFu, 0xFFFF00u},
    };
    for (const Case& c : cases) {
        // A tilt of 2 degrees keeps the view almost level, so the horizon crosses the picture and
        // both sides of it can be sampled.
        const std::string environment =
            std::string("@camera 0 0 1000 0 2 50\n@bg_image back.png 1 1\n@bg_form ") + c.form +
            "\n";
        ASSERT_TRUE(LoadField(Model("red", "green", kPlainMaterials), "", environment)) << c.form;
        EXPECT_EQ(env.backgroundForm, c.kind);
        const vorn_test::Picture shot = Draw();
        EXPECT_EQ(shot.Rgb(kW / 2, 2), c.top) << c.form;
        EXPECT_EQ(shot.Rgb(kW / 2, kH - 2), c.bottom) << c.form;
    }
}

TEST_F(FieldTest, TheDirectorsOverlayDimsThePlayArea) {
    FieldEnvironment working, loaded;
    BattleCamera camera(nullptr, &working, &loaded);
    // The board covers the whole target and the play area its left half, so the overlay's edge
    // falls at x = 64.
    const float board[4] = {0, 0, kW, kH}, play[4] = {0, 0, kW / 2, kH};
    camera.SetViewports(board, play);
    StageData stage;
    ViewDirector director(nullptr, &stage, &camera);
    director.SetFade(kFadeDown, 0.5f, 1);
    BattleStepRecord step;
    step.step = 1.0 / 60;
    step.stepIndex = 0;
    // The director takes up its fade during an update, so one step is run before the mode is
    // checked and the overlay drawn.
    director.OnUpdate(&step);
    ASSERT_EQ(director.mode, 1);
    device->Clear(0, nullptr, kClearTarget, 0xFFFFFFFF, 1, 0);
    device->BeginScene();
    // The overlay is drawn with the states set here: no depth test or lighting, colour and alpha
    // from the vertices alone, blended by that alpha over the white target.
    device->SetRenderState(kRsZEnable, 0);
    device->SetRenderState(kRsLighting, 0);
    device->SetRenderState(kRsAlphaBlendEnable, 1);
    device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    device->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
    device->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    device->SetTextureStageState(0, kTssAlphaArg1, kTaDiffuse);
    // The call must leave the target alone. If both calls drew, the left half would be dimmed
    // twice, to about 64 instead of 128.
    director.DrawOverlay(2);  // not its mode: nothing
    director.DrawOverlay(1);
    device->EndScene();
    const vorn_test::Picture shot = vorn_test::ReadRenderTarget(device);
    EXPECT_NEAR(static_cast<int>(shot.Rgb(kW / 4, kH / 2) & 0xFF), 128, 2) << "half dark";
    EXPECT_EQ(shot.Rgb(kW * 3 / 4, kH / 2), 0xFFFFFFu) << "the status column stays";
}

// Needs no device, because FogFactor is plain arithmetic. The factor is clamped to 0 to 1, scaled
// to 255 and cut off, not rounded: (110 - 60) / (110 - 10) = 0.5 gives 127, and e to the power -1
// gives 93.8, so 93. It replaces the colour's top byte and leaves the other three.
TEST(FogFactorTest, TheThreeModes) {
    struct Case {
        CapturedFog fog;
        float depth;
        uint32_t alpha;
    } cases[] = {
        {{kFogLinear, 0, 10, 110}, 60, 127},  // half way
        {{kFogLinear, 0, 10, 110}, 5, 255},   // before the start
        {{kFogLinear, 0, 10, 110}, 500, 0},   // beyond the end
        {{kFogLinear, 0, 10, 10}, 50, 255},   // no range: no fog
        {{kFogExp, 0.01f, 0, 0}, 100, 93},    // 1 / e
        {{kFogExp2, 0.01f, 0, 0}, 100, 93},   // 1 / e
        {{kFogExp2, 0.01f, 0, 0}, 0, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FogFactor(c.fog, 0x00123456, c.depth), c.alpha << 24 | 0x123456u) << c.depth;
    // Without fog the colour comes back whole, including its alpha of 0x80.
    EXPECT_EQ(FogFactor({kFogNone, 0, 0, 0}, 0x80123456, 7), 0x80123456u);
}

TEST_F(FieldTest, WaterBumpTextureIsShared) {
    D3DTexture* a = CreateWaterBumpTexture();
    ASSERT_NE(a, nullptr);
    D3DTexture* b = CreateWaterBumpTexture();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->textureWidth, 256u);
    // Both pointers name one texture, but each call gave its caller a reference, so there are two
    // releases.
    a->Release();
    b->Release();
}

TEST_F(FieldTest, AMissingMeshFailsAndLeavesTheFieldEmpty) {
    Field f;
    FieldEnvironment e;
    EXPECT_FALSE(f.Load(vorn_test::GamePath("mesh\\map\\none.x").c_str(), &e, true));
    EXPECT_FALSE(f.mesh);
}

// The textures loaded from the picture, by width (the field's are cached by path).
std::vector<uint32_t> TextureWidths(const char* picture) {
    // The path is tested before a string is built from it, since a null pointer would be undefined
    // there. Each matching texture adds one entry, so comparing with a list of one width also
    // proves there is a single copy.
    std::vector<uint32_t> widths;
    for (const D3DTexture* t : D3D_TextureList())
        if (t->path && std::string(t->path).find(picture) != std::string::npos)
            widths.push_back(t->textureWidth);
    return widths;
}

TEST_F(FieldTest, TheBackdropLivesOnTheTitlesHookStack) {
    ASSERT_TRUE(LoadField(Model("red", "green", kPlainMaterials), ""));
    // The load was needed for the files it wrote. Its field must go before the backdrop comes:
    // textures are cached by path, and a full-size red.png still in the list would spoil the width
    // check below.
    field.reset();
    int restores = 0;
    GetFieldBackdropHost().restore2D = [&] { ++restores; };
    // A power of two: 1 halves the size, 0 keeps it. This global is not reset by the fixture, so
    // the test puts it back to 0 itself.
    FieldBackdropReducePower() = 1;
    // Sets script variable 9, which the backdrop looks at when a script event arrives. In this
    // test 5 keeps it, while 2 and 6 ask for its removal.
    const auto word9 = [](int32_t value) { SetVar(9, &value); };

    EXPECT_TRUE(ShowFieldBackdrop("pix"));
    ASSERT_NE(CurrentFieldBackdrop(), nullptr);
    EXPECT_EQ(CurrentTitleHook(), FieldBackdropHook()) << "pushed and current";
    Field* first = CurrentFieldBackdrop()->field;
    // A request while a backdrop is up succeeds without loading anything, which is why a name with
    // no files behind it still returns true.
    EXPECT_TRUE(ShowFieldBackdrop("other"));
    EXPECT_EQ(CurrentFieldBackdrop()->field, first) << "the first field stays";
    // FieldReduce 1 halves the backdrop's textures, and only the backdrop's.
    EXPECT_EQ(TextureWidths("red.png"), std::vector<uint32_t>{4});
    // This is the divisor in force for new textures. It must be back at 1 once the backdrop has
    // loaded, as the next load confirms with a picture not yet in the cache.
    EXPECT_EQ(D3D_GetTextureReduction(), 1u);
    Put("mesh\\map\\blue.png", Solid(0xFF0000FF));
    D3DTexture* later = nullptr;
    ASSERT_EQ(
        D3D_LoadTexture(vorn_test::GamePath("mesh\\map\\blue.png").c_str(), &later, 0, 0, 0, 0, 0),
        kGfxOk);
    EXPECT_EQ(later->textureWidth, 8u);
    later->Release();
    FieldBackdropReducePower() = 0;
    // One removal must empty the stack although Show was called twice, which proves the second
    // call pushed nothing.
    RemoveTitleHook(FieldBackdropHook());
    EXPECT_EQ(CurrentTitleHook(), nullptr) << "one hook only";
    EXPECT_EQ(CurrentFieldBackdrop(), nullptr) << "gone with its hook";
    EXPECT_EQ(TextureWidths("red.png"), std::vector<uint32_t>{}) << "its textures with it";

    // Clock, draw and a selection reach it through the title's events.
    ASSERT_TRUE(ShowFieldBackdrop("pix"));
    first = CurrentFieldBackdrop()->field;
    // The event's last argument is the time passed in seconds, and it is added to the mesh's time,
    // which starts at 0 for a new field.
    SendTitleHookEvent(kTitleHookClock, 0, 0.5);
    EXPECT_DOUBLE_EQ(first->mesh->time, 0.5);
    device->BeginScene();
    EXPECT_EQ(SendTitleHookEvent(kTitleHookBeforeDraw, 0, 0), 1) << "the title draws on";
    device->EndScene();
    // Drawing the field changes the device's states, so the hook has the host restore the 2D ones,
    // once per draw event.
    EXPECT_EQ(restores, 1);
    // The backdrop draws the title's 800 x 600 screen; this device shows its top-left part.
    const uint32_t drawn = vorn_test::ReadRenderTarget(device).Rgb(kW / 2, kH / 2);
    EXPECT_TRUE(drawn == 0xFF0000u || drawn == 0x00FF00u) << std::hex << drawn;

    word9(5);
    SendTitleHookEvent(kTitleHookScript, 0, 0);
    EXPECT_FALSE(FieldBackdropRemovalPending()) << "value 5 keeps it";
    word9(6);
    SendTitleHookEvent(kTitleHookScript, 0, 0);
    EXPECT_TRUE(IsTitleHookAlive(FieldBackdropHook())) << "not inside the selection's callback";
    EXPECT_TRUE(FieldBackdropRemovalPending());
    // The script event merely marks the backdrop for removal. The next clock event carries it out,
    // and until then both hook and field remain usable.
    SendTitleHookEvent(kTitleHookClock, 0, 0.1);
    EXPECT_EQ(CurrentTitleHook(), nullptr);
    EXPECT_EQ(CurrentFieldBackdrop(), nullptr);
    EXPECT_FALSE(FieldBackdropRemovalPending());

    // A script that asks for it again while its removal is pending keeps it, field and all;
    // asked for after the removal, it comes back.
    for (const bool removed_first : {false, true}) {
        SCOPED_TRACE(removed_first ? "asked again after the removal" : "asked again while pending");
        ASSERT_TRUE(ShowFieldBackdrop("pix"));
        word9(2);
        SendTitleHookEvent(kTitleHookScript, 0, 0);
        ASSERT_TRUE(FieldBackdropRemovalPending());
        if (removed_first) SendTitleHookEvent(kTitleHookClock, 0, 0.1);
        // After a removal there is no backdrop to ask for its field, hence the test for null.
        first = CurrentFieldBackdrop() ? CurrentFieldBackdrop()->field : nullptr;
        EXPECT_TRUE(ShowFieldBackdrop("pix"));
        EXPECT_FALSE(FieldBackdropRemovalPending());
        // The time is exactly 0.25 either way: the kept field has had no clock event yet, and the
        // new one was loaded after the 0.1 had passed.
        SendTitleHookEvent(kTitleHookClock, 0, 0.25);
        ASSERT_NE(CurrentFieldBackdrop(), nullptr);
        if (!removed_first) {
            EXPECT_EQ(CurrentFieldBackdrop()->field, first);
        }
        EXPECT_DOUBLE_EQ(CurrentFieldBackdrop()->field->mesh->time, 0.25) << "and it runs on";
        RemoveAllTitleHooks();
    }

    // A field that does not load: the hook stays, with nothing to draw, until the title goes.
    EXPECT_TRUE(ShowFieldBackdrop("none"));
    EXPECT_EQ(CurrentFieldBackdrop(), nullptr);
    EXPECT_NE(FieldBackdropHook(), nullptr);
    EXPECT_EQ(D3D_GetTextureReduction(), 1u);
    device->BeginScene();
    SendTitleHookEvent(kTitleHookBeforeDraw, 0, 0);
    device->EndScene();
    EXPECT_EQ(restores, 2) << "the 2D states come back also without a field";
    RemoveAllTitleHooks();
    EXPECT_EQ(FieldBackdropHook(), nullptr);
    // Script variables outlive the test, so variable 9 is cleared for whatever runs next.
    word9(0);
}

}  // namespace
