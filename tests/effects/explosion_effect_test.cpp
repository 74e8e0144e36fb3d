// Explosions stepped by hand through the registry: the burst of each type (picture, sheet,
// cells, pivot, sounds), the drift along the heading, further bursts over the extra time,
// and the end. Sounds are seen as the loads the mixer tries (the tests write no sound files).
#include "effects/explosion_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effects/effect_layer.h"
#include "effects/effect_uv_table.h"
#include "effects/particle.h"
#include "foundation/time_random.h"
#include "tests/effects/effect_engine_fixture.h"
#include "tests/effects/particle_picture.h"
#include "tests/effects/sound_requests.h"
#include "tests/support/test_env.h"

namespace {

using platform::Vec3;

std::vector<std::string> g_loaded;

class ExplosionEffectTest : public EffectEngineTest {
  protected:
    void SetUp() override {
        EffectEngineTest::SetUp();
        SeedRandom(5489);
        g_loaded.clear();
        GetEffectEngineHooks().loadTexture = [](const char* name, D3DTexture**) {
            g_loaded.emplace_back(name);
            return false;
        };
        sounds = std::make_unique<SoundRequests>();
        s.typeId = 21;
        s.position = {4, 1, -2};
        s.direction = {0, 0, 1};
        s.sizes[0] = 2;  // half width
        s.sizes[1] = 3;  // middle size
        s.sizes[2] = 5;  // base height
        s.colour = 0xC0FF8040;
        s.drawMask = 0x10;
        s.trailRate = 1;
    }
    void TearDown() override {
        EffectEngineTest::TearDown();
        sounds.reset();
    }

    // Every particle of particle layer 1, in slot order.
    static std::vector<EffectParticle*> Bursts() { return LiveParticles(1); }
    static int Plays(const std::string& sound) { return SoundRequests::Count(sound); }
    static void FreshLog() { SoundRequests::Forget(); }
    static bool Alive(const Effect* e, int32_t slot) { return EffectInSlot(slot) == e; }

    DetachCounter s;
    std::unique_ptr<SoundRequests> sounds;
};

TEST_F(ExplosionEffectTest, EachTypeMakesItsBurst) {
    struct Case {
        int32_t type;
        const char* texture;
        bool sheet;
        int32_t columns, count, first;
        double lifetime;
        float uvRight, pivotY;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {21, "explo_16", true, 4, 16, 0, 1.0, 1, 0, {"ef060", "ef061"}},
        {22, "boom01a", true, 3, 9, 0, 0.7, 0.9375f, 0, {"ef072", "ef073"}},
        {24, "blood_00", true, 4, 8, 0, 0.7, 1, 0.6f, {}},
        {26, "blood_01", true, 4, 8, 0, 0.7, 1, 0.6f, {}},
        {25, "blood_00", true, 4, 8, 8, 0.7, 1, 0.8f, {}},
        {50, "blood_01", true, 4, 8, 8, 0.7, 1, 0.8f, {}},
        {35, "shot00", false, 0, 0, 0, 0.2, GetEffectUv(35)[2], 0, {}},
        {36, "shot00", false, 0, 0, 0, 0.2, GetEffectUv(36)[2], 0, {}},
        {37, "shot00", false, 0, 0, 0, 0.2, GetEffectUv(37)[2], 0, {}},
        {46, "shot00", false, 0, 0, 0, 0.2, GetEffectUv(46)[2], 0, {}},
        {51, "shot00", false, 0, 0, 0, 0.2, GetEffectUv(51)[2], 0, {}},
    };
    const std::set<std::string> all_sounds = {"ef060", "ef061", "ef072", "ef073"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FreshLog();
        g_loaded.clear();
        s.typeId = c.type;
        Effect* e = CreateAttackEffect(&s);
        ASSERT_NE(dynamic_cast<ExplosionEffect*>(e), nullptr);
        EXPECT_TRUE(IsExplosionEffectType(c.type));
        EXPECT_EQ(e->layer, kEffectUndrawnLayer);
        const int32_t slot = e->slot;
        const std::vector<EffectParticle*> bursts = Bursts();
        ASSERT_EQ(bursts.size(), 1u);
        const EffectParticle& p = *bursts[0];
        EXPECT_EQ(g_loaded, std::vector<std::string>{c.texture});
        const auto* sheet = dynamic_cast<const SheetParticle*>(&p);
        ASSERT_EQ(sheet != nullptr, c.sheet);
        if (sheet) {
            EXPECT_EQ(sheet->sheet.mode, SpriteSheet::kHold);
            EXPECT_EQ(sheet->sheet.duration, c.lifetime);
            EXPECT_EQ(sheet->sheet.columns, c.columns);
            EXPECT_EQ(sheet->sheet.rows, c.columns);
            EXPECT_EQ(sheet->sheet.count, c.count);
            EXPECT_EQ(sheet->sheet.first, c.first);
        } else {
            const float* row = GetEffectUv(static_cast<uint32_t>(c.type));
            EXPECT_EQ(std::vector<float>(p.spawn.uv, p.spawn.uv + 4),
                      std::vector<float>(row, row + 4));
        }
        EXPECT_EQ(p.lifetime, c.lifetime);
        EXPECT_FLOAT_EQ(p.spawn.uv[2], c.uvRight);
        EXPECT_FLOAT_EQ(p.spawn.pivot[1], c.pivotY);
        // The block's point, size, heading and colour; fading, freezable, over everything.
        EXPECT_EQ(std::vector<float>(p.spawn.position, p.spawn.position + 3),
                  (std::vector<float>{4, 1, -2}));
        EXPECT_EQ(p.spawn.halfSize[0], 2);
        EXPECT_EQ(p.spawn.halfSize[1], 5);
        EXPECT_EQ(p.spawn.angle, 0);
        EXPECT_EQ(p.spawn.colour, 0xC0FF8040u);
        EXPECT_EQ(p.alpha.function, ChannelFunction::kFade);
        EXPECT_FLOAT_EQ(p.alpha.p2[0], 0.8f);
        EXPECT_EQ(p.position.function, ChannelFunction::kIdentity);
        EXPECT_EQ(p.updateMask, 0x80000000u);
        EXPECT_EQ(p.drawMask, 0x10u);
        EXPECT_FALSE(p.depthTest);
        // A single burst: over in the first update, each of its sounds heard once.
        UpdateEffects(0);
        EXPECT_FALSE(Alive(e, slot));
        EXPECT_EQ(s.detaches, 1);
        s.detaches = 0;
        for (const std::string& sound : all_sounds) {
            const bool expected =
                std::find(c.sounds.begin(), c.sounds.end(), sound) != c.sounds.end();
            EXPECT_EQ(Plays(sound), expected ? 1 : 0) << sound;
        }
        ClearEffects();
    }
    for (int32_t type : {0, 20, 23, 38, 52, -1}) EXPECT_FALSE(IsExplosionEffectType(type));
}

TEST_F(ExplosionEffectTest, SheetsStepThroughTheirCells) {
    // The cell shown at each 1/60 s until the burst is gone, from its UV rectangle.
    auto cells_shown = [&](int32_t type) {
        s.typeId = type;
        CreateAttackEffect(&s);
        EffectParticle* p = Bursts().at(0);
        const auto* sheet = static_cast<const SheetParticle*>(p);
        const int32_t columns = sheet->sheet.columns;
        const float extent = p->spawn.uv[2];
        std::vector<int32_t> cells;
        UpdateEffects(0);
        for (int i = 0; i < 120 && !Bursts().empty(); ++i) {
            const int32_t col =
                static_cast<int32_t>(std::lround(p->current.uv[0] / extent * columns));
            const int32_t row =
                static_cast<int32_t>(std::lround(p->current.uv[1] / extent * columns));
            if (cells.empty() || cells.back() != row * columns + col)
                cells.push_back(row * columns + col);
            UpdateEffects(1.0 / 60);
        }
        EXPECT_TRUE(Bursts().empty()) << "gone after its lifetime";
        ClearEffects();
        return cells;
    };
    EXPECT_EQ(cells_shown(24), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cells_shown(25), (std::vector<int32_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(cells_shown(22), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    std::vector<int32_t> all16;
    for (int32_t i = 0; i < 16; ++i) all16.push_back(i);
    EXPECT_EQ(cells_shown(21), all16);
    // Held on its last cell once the sheet's time is over.
    s.typeId = 24;
    CreateAttackEffect(&s);
    const auto* sheet = static_cast<const SheetParticle*>(Bursts().at(0));
    EXPECT_EQ(sheet->sheet.CellAt(0.7), 7);
    EXPECT_EQ(sheet->sheet.CellAt(2.0), 7);
}

TEST_F(ExplosionEffectTest, ABurstDriftsAlongTheHeadingOnlyWithASpeed) {
    struct Case {
        const char* name;
        Vec3 direction;
        float speed;
        int32_t curve;
        Vec3 at_half_second;
    };
    const Case cases[] = {
        {"standing", {1, 0, 0}, 0, 0, {4, 1, -2}},
        {"along +x", {1, 0, 0}, 10, 0, {9, 1, -2}},
        {"along -z", {0, 0, -3}, 4, 0, {4, 1, -4}},
        {"eased by x^2", {1, 0, 0}, 10, 4, {6.5f, 1, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.direction = c.direction;
        s.speed = c.speed;
        s.curve = c.curve;
        CreateAttackEffect(&s);
        EffectParticle* p = Bursts().at(0);
        UpdateEffects(0);
        for (int i = 0; i < 30; ++i) UpdateEffects(1.0 / 60);
        EXPECT_NEAR(p->current.position[0], c.at_half_second.x, 1e-4);
        EXPECT_NEAR(p->current.position[1], c.at_half_second.y, 1e-4);
        EXPECT_NEAR(p->current.position[2], c.at_half_second.z, 1e-4);
        ClearEffects();
    }
}

TEST_F(ExplosionEffectTest, FurtherBurstsSpreadOverTheExtraTime) {
    struct Case {
        int32_t type;
        bool scattered;
    };
    for (const Case c : {Case{21, true}, Case{24, false}}) {
        SCOPED_TRACE(c.type);
        s.typeId = c.type;
        s.trailRate = 4;
        s.extraTime = 0.4;  // a burst every 0.1 s
        s.spin = 1;
        s.direction = {1, 0, 0};
        auto* e = static_cast<ExplosionEffect*>(CreateAttackEffect(&s));
        ASSERT_NE(e, nullptr);
        const int32_t slot = e->slot;
        UpdateEffects(0);
        std::vector<int32_t> made;
        while (Alive(e, slot) && made.size() < 20) {
            UpdateEffects(0.07);
            made.push_back(Alive(e, slot) ? e->burstsMade() : -1);
        }
        // Steps ending at 0.07, 0.14, 0.21, 0.28 and 0.35 s: a burst after each 0.1 s, the
        // fourth one the last.
        EXPECT_EQ(made, (std::vector<int32_t>{1, 2, 3, 3, -1}));
        const std::vector<EffectParticle*> bursts = Bursts();
        ASSERT_EQ(bursts.size(), 4u);
        for (size_t i = 1; i < bursts.size(); ++i) {
            const ParticleRecord& r = bursts[i]->spawn;
            const Vec3 o{r.position[0] - 4, r.position[1] - 1, r.position[2] + 2};
            if (c.scattered) {
                // Within the ellipsoid of the half width, middle size and base height.
                const float q = o.x * o.x / 4 + o.y * o.y / 9 + o.z * o.z / 25;
                EXPECT_NEAR(q, 1, 1e-4);
            } else {
                EXPECT_EQ(Length(o), 0);
            }
            EXPECT_GE(r.halfSize[0], 0.6f * 2 - 1e-5f);
            EXPECT_LE(r.halfSize[0], 0.9f * 2 + 1e-5f);
            EXPECT_GE(r.halfSize[1], 0.6f * 5 - 1e-5f);
            EXPECT_LE(r.halfSize[1], 0.9f * 5 + 1e-5f);
            // Heading +x, turned by up to half the spin either way.
            EXPECT_NEAR(r.angle, 1.5707964f, 0.5f + 1e-5f);
        }
        EXPECT_EQ(Plays("ef060"), c.scattered ? 4 : 0);
        ClearEffects();
        FreshLog();
    }
}

TEST_F(ExplosionEffectTest, WithoutAnIntervalItWaitsForItsUnit) {
    struct Case {
        const char* name;
        double extraTime;
    };
    for (const Case c : {Case{"no extra time", 0}, Case{"a negative one", -1},
                         Case{"an undefined one", std::nan("")}}) {
        SCOPED_TRACE(c.name);
        DetachCounter block;
        block.typeId = 21;
        block.trailRate = 3;
        block.extraTime = c.extraTime;
        Effect* e = CreateAttackEffect(&block);
        ASSERT_NE(e, nullptr);
        const int32_t slot = e->slot;
        UpdateEffects(0);
        for (int i = 0; i < 120; ++i) UpdateEffects(1.0 / 60);
        EXPECT_TRUE(Alive(e, slot));
        EXPECT_EQ(static_cast<ExplosionEffect*>(e)->burstsMade(), 1);
        // The unit goes and its block is pooled: the effect ends and tells nobody.
        block.Revoke();
        UpdateEffects(1.0 / 60);
        EXPECT_FALSE(Alive(e, slot));
        EXPECT_EQ(block.detaches, 0);
    }
}

TEST_F(ExplosionEffectTest, BurstCountsFromDataAreBounded) {
    struct Case {
        int32_t trailRate, count;
    };
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{7, 7}, Case{2000000000, 1024}}) {
        s.trailRate = c.trailRate;
        s.extraTime = 1e-9;
        auto* e = static_cast<ExplosionEffect*>(CreateAttackEffect(&s));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->burstCount(), c.count) << c.trailRate;
        const int32_t slot = e->slot;
        UpdateEffects(0);
        UpdateEffects(1.0 / 60);  // every interval has passed
        EXPECT_FALSE(Alive(e, slot));
        EXPECT_EQ(static_cast<int32_t>(Bursts().size()), c.count);
        ClearEffects();
    }
}

TEST_F(ExplosionEffectTest, NothingIsMadeWhileClearing) {
    // An effect torn down with the others asks for an explosion from its destructor: the
    // factory makes none then; the explosion made before tells its block and goes.
    struct Spawner : Effect {
        Spawner(EffectState* block, Effect** out)
            : Effect(2, 1, 1, 0, true), state(block), made(out) {}
        ~Spawner() override { *made = CreateAttackEffect(state); }
        bool Update(double) override { return true; }
        EffectState* state;
        Effect** made;
    };
    Effect* made = GetEffectLayer(1);  // anything but null
    new Spawner(&s, &made);
    CreateAttackEffect(&s);
    ClearEffects();
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(s.detaches, 1);
    EXPECT_EQ(Plays("ef060"), 1) << "only the explosion made before";
}

// [SECTION] Picture

class ExplosionPictureTest : public EffectEngineTest {
  protected:
    void SetUp() override {
        EffectEngineTest::SetUp();
        picture = std::make_unique<ParticlePicture>();
    }
    void TearDown() override {
        EffectEngineTest::TearDown();
        picture.reset();
    }
    std::unique_ptr<ParticlePicture> picture;
};

TEST_F(ExplosionPictureTest, ABurstShowsOnlyItsCurrentCell) {
    // A 256 x 256 sheet whose cells are solid colours, cut as a burst of the type cuts it; the
    // texels outside the sheet's used part are dark grey.
    constexpr uint32_t kOutside = 0x404040;
    constexpr uint32_t kCellColours[16] = {
        0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0x80FF00,
        0x0080FF, 0xFF0080, 0x8000FF, 0x00FF80, 0xFFFFFF, 0x808080, 0x804000, 0x004080};
    struct Case {
        int32_t type;
        int cell_texels, columns;  // the sheet's cells
        int shown;                 // the cell at 0.35 s
    };
    const Case cases[] = {
        {22, 80, 3, 4},   // nine cells in 15/16 of the picture: halfway, the middle one
        {25, 64, 4, 11},  // the second half of the blood sheet: cells 8-15
        {21, 64, 4, 5},   // all sixteen over a second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        picture->Paint(256, 256, [&](int x, int y) {
            const int col = x / c.cell_texels, row = y / c.cell_texels;
            if (col >= c.columns || row >= c.columns) return 0xFF000000u | kOutside;
            return 0xFF000000u | kCellColours[row * c.columns + col];
        });
        DetachCounter s;
        s.typeId = c.type;
        s.position = {0, 0, 0.5f};
        s.sizes[0] = s.sizes[2] = 0.5f;
        s.colour = 0xFFFFFFFF;
        s.drawMask = 1;
        ASSERT_NE(CreateAttackEffect(&s), nullptr);
        UpdateEffects(0);
        for (int i = 0; i < 21; ++i) UpdateEffects(1.0 / 60);
        const vorn_test::Picture frame = picture->Draw(1);
        std::map<uint32_t, int> counts;
        for (uint32_t y = 0; y < ParticlePicture::kSize; ++y)
            for (uint32_t x = 0; x < ParticlePicture::kSize; ++x) ++counts[frame.Rgb(x, y)];
        // The cell covers the quad (16 x 16 pixels and more); no other cell and nothing
        // outside the sheet shows anywhere, even at the quad's edges.
        EXPECT_GE(counts[kCellColours[c.shown]], 200);
        for (int cell = 0; cell < c.columns * c.columns; ++cell) {
            if (cell != c.shown) {
                EXPECT_EQ(counts.count(kCellColours[cell]), 0u) << cell;
            }
        }
        EXPECT_EQ(counts.count(kOutside), 0u);
        ClearEffects();
    }
}

}  // namespace
