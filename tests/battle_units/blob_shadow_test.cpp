// Attachments and the blob shadow on a real battle whose collision mesh is a slope, a gap and
// a floor: scheduling by wish and link, the reference an attachment holds, the probe
// following its unit over the slope and across the gap, the fades towards the stage's edges,
// the skin's size, the battle's teardown, and the decal in the battle's shadow pass.
#include "battle/units/blob_shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "battle/stage/battle_camera.h"
#include "battle/units/unit.h"
#include "battle/units/unit_create_params.h"
#include "foundation/resource_paths.h"
#include "sprite/texture/texture_manager.h"
#include "tests/battle_flow/battle_fixture.h"
#include "tests/battle_units/recording_skin.h"
#include "tests/support/pixel_test.h"
#include "tools/picture/picture_writer.h"

namespace {

using platform::Vec3;

// A slope rising from x -40 (y -20) to x 0 (y 0), a gap, and a floor from x 10 to 40; drawn
// white whatever the light.
constexpr char kWay[] =
    "xof 0303txt 0032\nMesh { 8; -40;-20;-40;, -40;-20;40;, 0;0;40;, 0;0;-40;,\n"
    "10;0;-40;, 10;0;40;, 40;0;40;, 40;0;-40;;\n"
    "4; 3;0;1;2;, 3;0;2;3;, 3;4;5;6;, 3;4;6;7;;\nMeshMaterialList { 1; 4; 0, 0, 0, 0;;\n"
    "Material { 1;1;1;1;; 0; 0;0;0;; 1;1;1;; } } }\n";

// A unit whose field point the test sets beside its board point (the battle's conversion
// needs views that a test without a device does not have).
class PlacedUnit : public CharacterUnit {
  public:
    using CharacterUnit::CharacterUnit;
    Vec3 GetFieldPosition() override { return field; }
    Vec3 field{0, 0, 0};
};

class BlobShadowTest : public battle_test::BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        vorn_test::WriteGameFile("mesh\\map\\test01.x", kWay);
        vorn_test::WriteGameFile("mesh\\map\\test01way.x", kWay);
        race.id = 150;
        race.kind = 5;
        race.maxLife = 10;
        race.defaultScale = 1;
        race.skinWidth = 4;  // shadow size: radius (4 - 1) / 2 + 1
        race.skinDepth = 30;
    }
    void TearDown() override {
        ShutdownBattle();
        for (UNIT* u : own) u->Release();
        BattleTest::TearDown();
    }

    // The field and its collision mesh are loaded only with a device.
    void Start() {
        MakeDevice();
        battle = BeginWithoutPlayer();  // the shadows of the test's units alone
        ASSERT_NE(battle, nullptr);
    }

    // An active unit at the board point; the test holds one reference of its own.
    PlacedUnit* Make(float x, float z) {
        UnitCreateParams p;
        p.race = &race;
        p.groundPoint = {x, 0, z};
        UnitParameters initial;
        initial.life = 10;
        std::ostringstream errors;
        auto* u = new PlacedUnit(battle, p, initial, errors);
        EXPECT_EQ(errors.str(), "");
        u->Activate();
        ++u->refCount;
        own.push_back(u);
        return u;
    }

    // The board point, and the field point at the same x and z.
    static void MoveTo(PlacedUnit* u, float x, float z) {
        u->SetPosition({x, 0, z});
        u->field = {x, 0, z};
    }

    BATTLESYSTEM* battle = nullptr;
    RaceRecord race;
    std::vector<UNIT*> own;
};

TEST_F(BlobShadowTest, AnAttachmentIsScheduledWhileWantedAndHoldsItsUnit) {
    Start();
    PlacedUnit* u = Make(-20, 0);
    ASSERT_EQ(u->refCount, 3);
    auto* shadow = new BlobShadow(battle, u, false);
    EXPECT_EQ(u->refCount, 4) << "the link holds the unit";
    EXPECT_TRUE(shadow->held);
    EXPECT_FALSE(shadow->scheduled);
    EXPECT_EQ(shadow->scheduler, nullptr);

    EXPECT_TRUE(shadow->SetWanted(true));
    EXPECT_EQ(shadow->scheduler, &battle->scheduler);
    EXPECT_TRUE(battle->scheduler.phases[kPhasePreField].Contains(shadow));
    EXPECT_TRUE(battle->scheduler.phases[kPhaseShadow].Contains(shadow));
    EXPECT_EQ(shadow->slots[kPhasePreField].priority, -100);
    EXPECT_EQ(shadow->slots[kPhaseShadow].priority, 80000);
    EXPECT_TRUE(shadow->SetWanted(true)) << "asked again: nothing changes";

    EXPECT_FALSE(shadow->SetWanted(false));
    EXPECT_EQ(shadow->scheduler, nullptr);
    EXPECT_FALSE(shadow->slots[kPhaseShadow].enabled);
    EXPECT_FALSE(battle->scheduler.HasShadowTasks());

    // The unit owns it: Remove deletes it, which gives the unit back.
    shadow->SetWanted(true);
    u->shadow = shadow;
    u->Remove();
    EXPECT_EQ(u->shadow, nullptr);
    EXPECT_FALSE(battle->scheduler.HasShadowTasks());
    EXPECT_EQ(u->refCount, 2) << "the list and the test";
}

TEST_F(BlobShadowTest, ShadowsAreGivenByRaceAndGoWithTheBattle) {
    Start();
    PlacedUnit* plain = Make(-20, 0);
    EXPECT_TRUE(GiveBlobShadow(plain));
    UnitLink* first = plain->shadow;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(static_cast<BlobShadow*>(first)->scheduled) << "shown at once";
    EXPECT_TRUE(GiveBlobShadow(plain));
    EXPECT_EQ(plain->shadow, first) << "one shadow a unit";

    RaceRecord bare = race;
    bare.flags = kRaceNoShadow;
    race = bare;
    PlacedUnit* none = Make(-10, 0);
    EXPECT_FALSE(GiveBlobShadow(none));
    EXPECT_EQ(none->shadow, nullptr);
    EXPECT_FALSE(GiveBlobShadow(nullptr));

    // A unit that misses the battle's end keeps its shadow scheduled until the scheduler
    // itself goes, which leaves the shadow to its unit.
    race.flags = 0;
    PlacedUnit* deaf = Make(-30, 0);
    deaf->SetPhaseEnable(kPhaseNotify, false);
    ASSERT_TRUE(GiveBlobShadow(deaf));

    // The battle's end removes the unit, which deletes its shadow and the shadow's reference;
    // the unit outlives the battle on the test's reference alone.
    ShutdownBattle();
    EXPECT_EQ(plain->shadow, nullptr);
    EXPECT_EQ(plain->refCount, 1);
    EXPECT_EQ(plain->battle, nullptr);
    ASSERT_NE(deaf->shadow, nullptr);
    EXPECT_EQ(static_cast<BlobShadow*>(deaf->shadow)->battle, nullptr);
    deaf->Remove();
    EXPECT_EQ(deaf->refCount, 1);

    // Without a battle there is no scheduler to join, whatever is wished.
    auto* late = new BlobShadow(nullptr, plain, true);
    EXPECT_FALSE(late->scheduled);
    EXPECT_EQ(plain->refCount, 2);
    delete late;
    EXPECT_EQ(plain->refCount, 1);
}

TEST_F(BlobShadowTest, TheProbeFollowsItsUnitOverTheSlopeAndAcrossTheGap) {
    Start();
    PlacedUnit* u = Make(0, 0);
    auto* shadow = new BlobShadow(battle, u, true);
    u->shadow = shadow;
    EXPECT_EQ(shadow->walker.radius, 2.5f);
    EXPECT_EQ(shadow->walker.height, 30.0f);
    EXPECT_EQ(shadow->walker.face, 0xFFFFFFFFu);
    EXPECT_EQ(shadow->walker.user[1], 0xFFFFFFFFu);

    // Field points and the ground height expected under each (NaN: the probe follows in x
    // and z on the face it had).
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float fieldX;
        float groundY;
    } cases[] = {
        {"placed at once, right under the unit", -20, -10},
        {"down the slope", -30, -15},
        {"over the gap: still the slope's face", 5, nan},
        {"back onto the slope", -6, -3},
    };
    uint32_t face = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTo(u, c.fieldX, 5);
        EXPECT_TRUE(shadow->OnPreField());
        EXPECT_NEAR(shadow->walker.position.x, c.fieldX, 1e-3);
        EXPECT_NEAR(shadow->walker.position.z, 5, 1e-3);
        if (std::isnan(c.groundY)) {
            EXPECT_EQ(shadow->walker.face, face);
            continue;
        }
        EXPECT_NEAR(shadow->walker.position.y, c.groundY, 1e-3);
        EXPECT_LT(shadow->walker.face, 2u) << "a face of the slope";
        face = shadow->walker.face;
    }

    // A unit off the mesh gives its probe no ground; on the floor it is placed under it.
    PlacedUnit* other = Make(0, 0);
    auto* second = new BlobShadow(battle, other, true);
    other->shadow = second;
    MoveTo(other, 90, 0);
    second->OnPreField();
    EXPECT_EQ(second->walker.face, 0xFFFFFFFFu);
    MoveTo(other, 25, 0);
    second->OnPreField();
    EXPECT_NEAR(second->walker.position.x, 25, 1e-3);
    EXPECT_NEAR(second->walker.position.y, 0, 1e-3);
    EXPECT_GE(second->walker.face, 2u) << "a face of the floor";
}

TEST_F(BlobShadowTest, TheShadowFadesTowardsTheStageEdges) {
    Start();
    PlacedUnit* u = Make(0, 4);
    auto* shadow = new BlobShadow(battle, u, true);
    u->shadow = shadow;
    // Visible x -10..10 (widened to -12..12), z -10..10 (moved to -6..14).
    const float visible[4] = {-10, -10, 10, 10};
    std::copy(visible, visible + 4, battle->camera->visible);
    struct Case {
        const char* name;
        float x, z;
        uint32_t level;
    } cases[] = {
        {"centre", 0, 4, 255},
        {"x at 90 % of the widened half-width", 10.8f, 4, 127},
        {"the other side", -10.8f, 4, 127},
        {"x within 80 %", 9.5f, 4, 255},
        {"x at the edge", 12, 4, 0},
        {"x beyond", 30, 4, 0},
        {"z at 90 %", 0, 13, 127},
        {"z at the near edge", 0, -6, 0},
        {"both at 90 %", 10.8f, 13, 63},
        {"back to the centre", 0, 4, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTo(u, c.x, c.z);
        EXPECT_TRUE(shadow->OnShadow(0));
        EXPECT_EQ(shadow->colour, 0xFF000000u + c.level * 0x010101u) << std::hex << shadow->colour;
    }

    // A camera that has not measured its area yet: no shadow rather than a quotient of zeros.
    std::fill(battle->camera->visible, battle->camera->visible + 4, 0.0f);
    MoveTo(u, 1, 1);
    shadow->OnShadow(0);
    EXPECT_EQ(shadow->colour, 0xFF000000u);

    // Only active and dying units with their draw group on cast a shadow.
    struct StateCase {
        int32_t state;
        bool groupB;
        bool draws;
    } states[] = {{kUnitNew, true, false},     {kUnitStarting, true, false},
                  {kUnitRemoved, true, false}, {kUnitActive, false, false},
                  {kUnitDying, true, true},    {kUnitActive, true, true}};
    for (const StateCase& c : states) {
        SCOPED_TRACE(c.state);
        shadow->lastX = std::nanf("");
        u->state = c.state;
        u->groupB = c.groupB;
        shadow->OnShadow(0);
        EXPECT_EQ(!std::isnan(shadow->lastX), c.draws);
    }
}

TEST_F(BlobShadowTest, TheSkinsSizeWidensTheShadowInTheSameDraw) {
    Start();
    PlacedUnit* u = Make(-20, 0);
    auto* skin = new RecordingSkin(&u->skinListener);
    u->skin = skin;
    auto* shadow = new BlobShadow(battle, u, true);
    u->shadow = shadow;
    for (float size : {2.0f, 0.5f, 0.0f}) {
        skin->size = size;
        shadow->OnShadow(0);
        EXPECT_EQ(shadow->walker.radius, size * 2.5f);
        EXPECT_EQ(shadow->lastSkinSize, size);
    }
}

TEST_F(BlobShadowTest, TheDecalDarkensTheSlopeInTheShadowPass) {
    Start();
    PlacedUnit* u = Make(0, 0);
    auto* shadow = new BlobShadow(battle, u, true);
    u->shadow = shadow;
    MoveTo(u, -20, 0);
    // The shadow picture: white inside a clear border (the battle takes it from its texts).
    Picture blob{8, 8, std::vector<uint32_t>(64, 0)};
    for (uint32_t y = 1; y < 7; ++y)
        for (uint32_t x = 1; x < 7; ++x) blob.at(x, y) = 0xFFFFFFFF;
    vorn_test::WriteGameFile("bmp\\blob.png", AsString(WritePng(blob)));
    battle->shadowTexture =
        GetTextureManager()->AcquireByName(GetFileName(PathKind::Image, "blob"), 0, 0, 0, 1, 1);
    ASSERT_NE(battle->shadowTexture, nullptr);
    const float visible[4] = {-100, -100, 100, 100};
    std::copy(visible, visible + 4, battle->camera->visible);
    shadow->OnPreField();
    // Straight down onto the slope: field x -40..40 across the 800 pixels.
    battle->fieldView.view = platform::MatrixLookAtLH({0, 100, 0}, {0, 0, 0}, {0, 0, 1});
    battle->fieldView.projection = platform::MatrixOrthoOffCenterLH(-40, 40, -30, 30, 1, 1000);
    battle->viewsApplied = kViewsNone;
    platform::GfxDevice* device = D3DApp()->device.get();
    const auto draw = [&] {
        device->Clear(0, nullptr, platform::kClearTarget | platform::kClearZBuffer, 0xFFFFFFFF, 1,
                      0);
        device->BeginScene();
        battle->DrawShadow(0);
        device->EndScene();
        return vorn_test::ReadRenderTarget(device);
    };
    const vorn_test::Picture shot = draw();
    // Ten pixels a unit: the unit at field x -20 is pixel 200; the shadow (radius 2.5, its
    // picture's inner three quarters) covers about 19 pixels around it. Dark is the shadow's
    // grey times the slope's upward normal (0.894), so not quite black.
    const uint32_t under = shot.Rgb(200, 300);
    EXPECT_LT(under & 0xFF, 0x30u) << std::hex << under;
    EXPECT_EQ(under & 0xFF, (under >> 16) & 0xFF) << "grey";
    for (uint32_t x : {140u, 260u, 700u}) EXPECT_EQ(shot.Rgb(x, 300), 0xFFFFFFu) << x;

    // At the stage's edge the shadow has faded out.
    const float narrow[4] = {-5, -100, 5, 100};
    std::copy(narrow, narrow + 4, battle->camera->visible);
    shadow->lastX = std::nanf("");
    EXPECT_EQ(draw().Rgb(200, 300), 0xFFFFFFu);
}

}  // namespace
