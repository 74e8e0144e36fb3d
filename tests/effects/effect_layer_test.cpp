// Drawing of the particle layers on a headless device: how batches are cut, what the
// vertices carry, and a picture of every blend pass.
#include "effects/effect_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/log.h"
#include "tests/support/app_device.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"

namespace {

using namespace platform;

// World coordinates from -1 to 1 span this width, so one world unit is 32 pixels.
constexpr uint32_t kSize = 64;

std::string Golden(const char* name) {
    return std::string(VORN_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
}

// In the test view world x and y from -1 to 1 span the target and w is 1, so a half size
// of 1 / 32 is one pixel.
ParticleRecord At(float x, float y, float half, uint32_t colour) {
    // The corners cover the whole texture, and the angle passed before the colour is 0.
    const float uv[4] = {0, 0, 1, 1};
    return MakeParticleRecord({x, y, 0.5f}, half, half, 0, colour, uv);
}

class EffectLayerTest : public ::testing::Test {
  public:
    void SetUp() override {
        vorn_test::ClearGameDir();
        ResetLogState();
        // A fatal check, because the next line takes the device out of the application and the
        // rest of the fixture relies on it.
        ASSERT_TRUE(vorn_test::MakeAppDevice(kSize, kSize, true));
        device = D3DApp()->device.get();
        ResetEffects();
        SetEffectUpdateMask(kEffectMaskAll);
        ParticleView& view = CurrentParticleView();
        // Starts from a default view, so a fog callback set by one test can't tint the vertices of
        // the next.
        view = ParticleView{};
        view.halfWidth = view.halfHeight = kSize / 2;
        view.sizeScale = kSize / 2;
        // The recorder keeps a pointer to this fixture and must be taken off before the fixture
        // goes away, which TearDown does first.
        device->SetDrawRecorder([this](const GfxRecordedDraw& d) { draws.push_back(d); });
    }
    void TearDown() override {
        device->SetDrawRecorder(nullptr);
        // Effects go first, as their particles hold texture references; then the fixture's own
        // references are dropped, and the application that owns the device is deleted last.
        ClearEffects();
        textures.clear();
        D3D_DeleteApplication();
    }

    // A managed texture of 4 x 2 texels; `right` fills its right half.
    D3DTexture* Texture(uint32_t argb, uint32_t right = 0) {
        D3DTexture* t = nullptr;
        EXPECT_EQ(D3D_CreateTexture(&t, 4, 2, 0, kFmtA8R8G8B8, kPoolManaged), kGfxOk);
        // Adopt takes over the reference that creation returned. The raw pointer handed to the
        // caller is only borrowed and stays valid until TearDown empties this list.
        textures.push_back(Ref<D3DTexture>::Adopt(t));
        GfxLockedRect locked;
        EXPECT_EQ(t->GetTexture()->LockRect(0, &locked, nullptr, 0), kGfxOk);
        for (int y = 0; y < 2; ++y) {
            // Rows are stepped by the locked pitch in bytes, which may be more than the 16 bytes
            // that four texels need.
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<char*>(locked.bits) + y * locked.pitch);
            // A right colour of 0 means there is none, so fully transparent black can't be asked
            // for as the second half.
            for (int x = 0; x < 4; ++x) row[x] = x >= 2 && right ? right : argb;
        }
        t->GetTexture()->UnlockRect(0);
        return t;
    }
    EffectParticle* Add(EffectParticle* particle, D3DTexture* texture = nullptr) {
        // Share adds a reference of the particle's own, beside the one held in the fixture's list.
        if (texture) particle->texture = Ref<D3DTexture>::Share(texture);
        return GetOrCreateEffectLayer(particle, false);
    }
    void DrawPass(int32_t pass) {
        // Drops the earlier records, so the list describes this pass alone.
        draws.clear();
        device->BeginScene();
        DrawEffects(pass, kEffectMaskAll);
        device->EndScene();
    }
    // Quads per recorded draw (each quad is two triangles, six list vertices).
    std::vector<size_t> QuadsPerDraw() const {
        std::vector<size_t> quads;
        // The recorded vertices are raw bytes. With the 32-byte vertex one quad takes 6 x 32 = 192
        // bytes, so a full batch of 256 quads is 49152 bytes.
        for (const GfxRecordedDraw& d : draws) quads.push_back(d.vertices.size() / d.stride / 6);
        return quads;
    }

    GfxDevice* device = nullptr;
    std::vector<GfxRecordedDraw> draws;
    std::vector<Ref<D3DTexture>> textures;
};

TEST_F(EffectLayerTest, BatchesAreCutByTextureDepthFormatAndSize) {
    struct Case {
        const char* name;
        std::function<void(EffectLayerTest&)> fill;
        std::vector<size_t> quads;
    };
    const Case cases[] = {
        {"300 of one texture: 256, then 44",
         [](EffectLayerTest& t) {
             D3DTexture* a = t.Texture(0xFFFFFFFF);
             for (int i = 0; i < 300; ++i) t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0), a);
         },
         {256, 44}},
        {"a texture change cuts the batch",
         [](EffectLayerTest& t) {
             D3DTexture* a = t.Texture(0xFFFFFFFF);
             D3DTexture* b = t.Texture(0xFF00FF00);
             // The expected 2, 2, 1 shows that particles are drawn in the order they were added.
             // Grouping by texture would give 3 and 2, and would change how overlapping particles
             // blend.
             for (D3DTexture* tex : {a, a, b, b, a})
                 t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0), tex);
         },
         {2, 2, 1}},
        {"so does the depth-test flag",
         [](EffectLayerTest& t) {
             D3DTexture* a = t.Texture(0xFFFFFFFF);
             t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0), a);
             // The depth test is device state and can't differ within one draw, so the flag splits
             // two particles that share a texture.
             t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0), a)->depthTest = false;
         },
         {1, 1}},
        {"and the vertex format",
         [](EffectLayerTest& t) {
             t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0));
             // The world quad carries another vertex layout, so it can't share a draw with the
             // particles before and after it, though none of the three has a texture.
             t.Add(new WorldQuadParticle(At(0, 0, 0.1f, ~0u), 9, 0, {0, 0, -1}, true, false));
             t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0));
         },
         {1, 1, 1}},
        {"a particle behind the camera writes nothing and keeps the batch",
         [](EffectLayerTest& t) {
             t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0));
             EffectParticle* behind = t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0));
             // Both records are moved, so the particle is behind the camera whichever of them its
             // corners are built from.
             behind->spawn.position[2] = behind->current.position[2] = -1;
             t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0));
         },
         {2}},
        {"a draw mask that misses leaves the particle out",
         [](EffectLayerTest& t) {
             // A draw mask of 0 shares no bit with any pass mask, not even with the full one used
             // by DrawPass.
             t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0))->drawMask = 0;
             t.Add(new EffectParticle(At(0, 0, 0.1f, ~0u), 9, 0));
         },
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEffects();
        c.fill(*this);
        // The layer is skipped by the draw until it has had its first update; a step of 0 gives it
        // that without ageing the particles.
        UpdateEffects(0);
        DrawPass(0);
        EXPECT_EQ(QuadsPerDraw(), c.quads);
    }
}

TEST_F(EffectLayerTest, ParticleDrawnBeforeItsFirstUpdateShowsItsSpawnValues) {
    EffectParticle* p = Add(new EffectParticle(At(0, 0, 0.1f, 0xFF00FF00), 9, 0));
    // A rate changes the colour in proportion to the step, so the green survives only if the first
    // update really gets 0.
    p->colour = {ChannelFunction::kRate, nullptr, {1, 1, 1, 0}, {}};
    UpdateEffects(0);  // the layer's own first update reaches the particle: 0
    ASSERT_TRUE(p->flags & kParticleUpdated);
    // Added after the walk, so no update has reached this particle when the pass is drawn.
    EffectParticle* late = Add(new EffectParticle(At(0, 0, 0.1f, 0xFF0000FF), 9, 0));
    DrawPass(0);
    EXPECT_TRUE(late->flags & kParticleUpdated) << "the draw updated it with 0 first";
    ASSERT_EQ(draws.size(), 1u);
    uint32_t diffuse[2];
    std::memcpy(&diffuse[0], draws[0].vertices.data() + 16, 4);
    // The second quad begins six vertices of 32 bytes further on; the diffuse colour sits 16 bytes
    // into a vertex, behind four floats of position.
    std::memcpy(&diffuse[1], draws[0].vertices.data() + 6 * 32 + 16, 4);
    EXPECT_EQ(diffuse[0], 0xFF00FF00u);
    EXPECT_EQ(diffuse[1], 0xFF0000FFu);
}

TEST_F(EffectLayerTest, DarkeningLayerPremultipliesAndFogGoesIntoSpecular) {
    // The particles sit at z = 0.5 with w = 1, so this callback returns the fog value only if it
    // is given w as the depth.
    CurrentParticleView().fog = [](float depth) { return depth >= 1 ? 0x7F000000u : 0u; };
    Add(new EffectParticle(At(0, 0, 0.1f, 0x80FFFFFF), 9, 3));
    Add(new EffectParticle(At(0, 0, 0.1f, 0x80FFFFFF), 9, 0));
    UpdateEffects(0);
    struct Case {
        int32_t pass;
        uint32_t diffuse;
    };
    // Layer 3 is blended by source colour, which ignores alpha, so alpha has to be multiplied in
    // beforehand: 0xFF x 0x80 / 0xFF = 0x80 in each channel. Layer 0 blends by alpha and keeps its
    // colour as it is.
    for (const Case& c : {Case{3, 0x80808080u}, Case{0, 0x80FFFFFFu}}) {
        DrawPass(c.pass);
        ASSERT_EQ(draws.size(), 1u) << "pass " << c.pass;
        uint32_t diffuse = 0, specular = 0;
        std::memcpy(&diffuse, draws[0].vertices.data() + 16, 4);
        std::memcpy(&specular, draws[0].vertices.data() + 20, 4);
        EXPECT_EQ(diffuse, c.diffuse) << "pass " << c.pass;
        EXPECT_EQ(specular, 0x7F000000u);
    }
}

TEST_F(EffectLayerTest, PassStatesAreSetOnlyWithLiveEffectsAndRestored) {
    // 40 differs from the 8 that the pass sets, so a missing restore shows up in the check at the
    // end.
    device->SetRenderState(kRsAlphaRef, 40);
    D3DApp()->SetTransform(kTransformWorld, MatrixTranslation(1, 2, 3));
    int32_t set_refs = 0;
    struct Spy : Effect {
        int32_t* refs;
        // The last argument registers the effect at once. The registry then owns it, and
        // ClearEffects in TearDown deletes it.
        explicit Spy(int32_t* r) : Effect(0, 1, kEffectMaskAll, 0, true), refs(r) {}
        bool Update(double) override { return true; }
        bool Draw() override {
            uint32_t ref = 0;
            D3DApp()->device->GetRenderState(kRsAlphaRef, &ref);
            if (ref == 8) ++*refs;
            // Overwrites the world transform on purpose, to show that the pass restores it even
            // after an effect has changed it.
            D3DApp()->SetTransform(kTransformWorld, MatrixIdentity());
            return true;
        }
    };
    DrawPass(0);  // nothing lives: nothing set
    const uint64_t changes = device->FrameStats().state_changes;
    DrawPass(0);
    EXPECT_EQ(device->FrameStats().state_changes, changes);
    new Spy(&set_refs);
    UpdateEffects(0);
    DrawPass(0);
    EXPECT_EQ(set_refs, 1) << "pass 0 draws with alpha reference 8";
    uint32_t ref = 0;
    device->GetRenderState(kRsAlphaRef, &ref);
    EXPECT_EQ(ref, 40u);
    Matrix world;
    D3DApp()->GetTransform(kTransformWorld, &world);
    EXPECT_EQ(world, MatrixTranslation(1, 2, 3)) << "the world transform comes back";
}

// One picture of the passes as the battle blends them: layer 0 over a grey back, layer 3
// darkening, layer 2 adding (modulated twice), a world quad on layer 1 and a sheet cell.
TEST_F(EffectLayerTest, LayersDrawnWithTheirBlends) {
    D3DTexture* white = Texture(0xFFFFFFFF);
    D3DTexture* sheet_texture = Texture(0xFFFF0000, 0xFF0000FF);  // two cells: red, blue
    Add(new EffectParticle(At(-0.5f, 0.5f, 0.25f, 0xFFFF0000), 9, 0), white);
    Add(new EffectParticle(At(0.5f, 0.5f, 0.25f, 0x80FFFFFF), 9, 3), white);
    Add(new EffectParticle(At(-0.5f, -0.5f, 0.25f, 0xFF204080), 9, 2), white);
    auto* turned = new EffectParticle(At(-0.5f, 0.5f, 0.125f, 0xFF00FF00), 9, 0);
    // A turn of 45 degrees, pi / 4. The small green quad is added after the red one on the same
    // layer and so lies on top of it.
    turned->spawn.angle = turned->current.angle = 0.785398f;
    Add(turned, white);
    SpriteSheet sheet;
    sheet.columns = 2;
    sheet.duration = 1;
    auto* cell = new SheetParticle(At(0.5f, -0.5f, 0.25f, 0xFFFFFFFF), 9, 4, sheet);
    // 0.75 of the one-second duration times two columns is 1.5, which falls in cell 1, the blue
    // half. The update by 0 leaves the age there.
    cell->age = 0.75;  // the second cell
    Add(cell, sheet_texture);
    UpdateEffects(0);

    struct Blend {
        int32_t pass;
        uint32_t src, dest;
    };
    // The caller chooses the blend factors and the order of the passes; DrawEffects draws with
    // whatever is set. Order counts, as each pass blends over the result of those before it.
    const Blend blends[] = {{4, kBlendSrcAlpha, kBlendInvSrcAlpha},
                            {0, kBlendSrcAlpha, kBlendInvSrcAlpha},
                            {3, kBlendZero, kBlendInvSrcColor},
                            {2, kBlendSrcAlpha, kBlendOne}};
    device->BeginScene();
    device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF808080, 1, 0);
    device->SetRenderState(kRsAlphaBlendEnable, 1);
    for (const Blend& b : blends) {
        device->SetRenderState(kRsSrcBlend, b.src);
        device->SetRenderState(kRsDestBlend, b.dest);
        DrawEffects(b.pass, kEffectMaskAll);
    }
    device->EndScene();
    const vorn_test::Picture picture = vorn_test::ReadRenderTarget(device);
    // World (0.5, 0.5) is pixel (48, 16), since y points up. The grey keeps 1 - 0x80 / 0xFF of its
    // value: 128 x 0.498 is about 64, or 0x40.
    EXPECT_NEAR(static_cast<int>(picture.Rgb(48, 16) & 0xFF), 0x40, 2)
        << "grey darkened by half-white, premultiplied";
    EXPECT_EQ(picture.Rgb(16, 48) & 0xFF, 0xFFu) << "additive and doubled: 0x80 x 2 over grey";
    // Red is 0x20 doubled to 0x40 and added to the grey 0x80, which makes 0xC0. The tolerance
    // allows for rounding in the blend.
    EXPECT_NEAR(static_cast<int>(picture.Rgb(16, 48) >> 16), 0xC0, 2);
    EXPECT_TRUE(vorn_test::MatchesGolden(picture, Golden("particle_layers")));
}

}  // namespace
