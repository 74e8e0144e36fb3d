// The sprite renderer: the vertices of flat and camera-facing sprites (mirrors, glow, depth
// snapping and bias, fog), the pixels of every blend mode and drawing mode, pass masks,
// joined draw calls, batches past 16-bit indices, and the device state put back after a draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sprite/billboard_fixture.h"

using namespace platform;

namespace {

constexpr uint32_t kPlay = kFlagVisible | kFlagPlaying;
constexpr uint32_t kGrey = 0xFF808080;

std::string Golden(const char* name) {
    return std::string(VORN_SPRITE_GOLDEN) + "/" + name + ".png";
}

// The vertices of a dynamic buffer as written by the last build.
std::vector<SpriteVertex> VerticesOf(DynamicBuffer& b) {
    std::vector<SpriteVertex> out(static_cast<size_t>(b.used));
    void* p = nullptr;
    if (!b.vertices() || GfxFailed(b.vertices()->Lock(0, 0, &p, kLockReadOnly))) return {};
    std::memcpy(out.data(), p, out.size() * sizeof(SpriteVertex));
    b.vertices()->Unlock();
    return out;
}

// Every piece blend mode of the file, one 16 x 16 red cell each, in a row.
QmaFile BlendRow() {
    QmaFile f;
    f.pageCount = 1;
    for (int32_t mode = 0; mode < 5; ++mode) {
        f.images.push_back({"strip.png", mode});
        f.cells.push_back(
            {static_cast<uint16_t>(mode), 0, 0, 0, 16, 16, static_cast<int16_t>(24 * mode), 0});
    }
    f.labels = {{"a", "P0"}};
    return f;
}

}  // namespace

class SpriteRendererTest : public BillboardTest {
  protected:
    void SetUp() override {
        BillboardTest::SetUp();
        Picture tall{64, 128, std::vector<uint32_t>(64 * 128, 0xFFFFFFFF)};
        vorn_test::WriteGameFile("sprite/tall.png", AsString(WritePng(tall)));
    }
    // Builds and draws every pass over a grey background; returns the picture.
    vorn_test::Picture DrawAll(std::vector<int32_t> masks = {kPassOpaque, kPassBlend1, kPassDarken,
                                                             kPassAdditive, 32}) {
        device->Clear(0, nullptr, kClearTarget, kGrey, 1, 0);
        EXPECT_TRUE(core->BuildDrawList(0));
        for (int32_t mask : masks) EXPECT_TRUE(core->Draw(mask, 0));
        return Frame();
    }
    Billboard* At(Billboard* s, float x, float y, float z = 0) {
        const float p[3] = {x, y, z};
        s->SetRenderPosition(p);
        s->SetAnime("a", kKeepFlags, 0);
        return s;
    }
};

TEST_F(SpriteRendererTest, FlatSpritesArePlacedInPixels) {
    QmaFile f;
    f.pageCount = 1;
    f.images = {{"tall.png", 0}};
    f.cells = {{0, 0, 0, 0, 48, 96, 0, 0}};
    f.labels = {{"a", "P0"}};
    Put("tall.qma", f);
    struct Case {
        uint32_t mirror;
        float x[4], y[4];
    } cases[] = {
        {0, {99.5f, 147.5f, 147.5f, 99.5f}, {49.5f, 49.5f, 145.5f, 145.5f}},
        {kFlagMirrorX, {99.5f, 51.5f, 51.5f, 99.5f}, {49.5f, 49.5f, 145.5f, 145.5f}},
        {kFlagMirrorY, {99.5f, 147.5f, 147.5f, 99.5f}, {49.5f, 49.5f, -46.5f, -46.5f}},
    };
    for (const Case& c : cases) {
        Billboard* s = At(Load("tall.qma", kPlay | c.mirror), 100, 50);
        ASSERT_TRUE(core->BuildDrawList(0));
        const std::vector<SpriteVertex> v = VerticesOf(core->renderer().preVertices);
        ASSERT_EQ(v.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(v[k].x, c.x[k]) << c.mirror << " " << k;
            EXPECT_FLOAT_EQ(v[k].y, c.y[k]) << c.mirror << " " << k;
            EXPECT_FLOAT_EQ(v[k].w, 1);
            EXPECT_EQ(v[k].diffuse, 0xFFFFFFFFu);
        }
        EXPECT_FLOAT_EQ(v[2].u, 48.0f / 64);
        EXPECT_FLOAT_EQ(v[2].v, 96.0f / 128);
        Billboard::Release(s);
    }
}

TEST_F(SpriteRendererTest, EveryBlendModeAndRemap) {
    Put("row.qma", BlendRow());
    At(Load("row.qma", kPlay), 4, 8);
    Billboard* inverting = At(Load("row.qma", kPlay), 4, 40);
    inverting->SetBlendRemap(5);
    Billboard* additive = At(Load("row.qma", kPlay), 4, 64);
    additive->SetBlendRemap(2);
    const vorn_test::Picture p = DrawAll();
    struct Probe {
        uint32_t x, y, rgb;
    } probes[] = {
        {12, 16, 0xFF0000},  {36, 16, 0xFF0000}, {60, 16, 0xFF8080}, {84, 16, 0x008080},
        {108, 16, 0xFF0000}, {12, 48, 0x7F0000}, {84, 48, 0x7F0000}, {12, 72, 0xFF8080},
        {84, 72, 0xFF8080},  {20, 30, 0x808080},
    };
    for (const Probe& q : probes) {
        const uint32_t got = p.Rgb(q.x, q.y);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                        static_cast<int>((q.rgb >> shift) & 0xFF), 2)
                << q.x << "," << q.y << " " << std::hex << got;
    }
    EXPECT_TRUE(vorn_test::MatchesGolden(p, Golden("blend_modes")));
}

TEST_F(SpriteRendererTest, APassDrawsOnlyItsBlendModes) {
    Put("row.qma", BlendRow());
    At(Load("row.qma", kPlay), 4, 8);
    const uint64_t calls = device->FrameStats().draw_calls;
    const vorn_test::Picture p = DrawAll({kPassDarken});
    EXPECT_EQ(p.Rgb(84, 16), 0x008080u);
    EXPECT_EQ(p.Rgb(12, 16), 0x808080u);
    EXPECT_EQ(p.Rgb(60, 16), 0x808080u);
    EXPECT_EQ(device->FrameStats().draw_calls - calls, 1u);
    // A sprite with no piece of the pass draws nothing.
    core->ReleaseAll(1);
    At(Sprite("P0"), 4, 8);
    ASSERT_TRUE(core->BuildDrawList(0));
    const uint64_t before = device->FrameStats().draw_calls;
    EXPECT_TRUE(core->Draw(kPassDarken, 0));
    EXPECT_EQ(device->FrameStats().draw_calls, before);
}

TEST_F(SpriteRendererTest, PiecesOfOneStateAreOneDrawCall) {
    QmaFile f = Strip({{"a", "P0"}});
    f.cells = {
        {0, 0, 0, 0, 16, 16, 0, 0}, {0, 0, 16, 0, 16, 16, 20, 0}, {0, 0, 32, 0, 16, 16, 40, 0}};
    f.images.push_back({"strip.png", 2});
    f.cells.push_back({1, 0, 48, 0, 16, 16, 60, 0});  // another blend mode
    Put("many.qma", f);
    At(Load("many.qma", kPlay), 4, 8);
    At(Load("many.qma", kPlay), 4, 40);
    const uint64_t calls = device->FrameStats().draw_calls;
    DrawAll({kPassOpaque | kPassAdditive});
    // The two sprites' first three pieces join; the additive pieces are one call each.
    EXPECT_EQ(device->FrameStats().draw_calls - calls, 4u);
}

TEST_F(SpriteRendererTest, BatchesPastSixteenBitIndices) {
    // 4 100 sprites of four pieces: 65 600 vertices. The sprites made first are drawn last
    // (the list holds the newest first): their pieces lie past the 16-bit indices.
    QmaFile f = Strip({{"a", "P0"}, {"b", "P1"}});
    f.pageCount = 2;
    f.cells.clear();
    for (int16_t k = 0; k < 4; ++k) {
        f.cells.push_back({0, 0, 0, 0, 1, 1, 0, 0});
        f.cells.push_back({0, 1, 48, 0, 1, 1, static_cast<int16_t>(2 * k), 0});
    }
    Put("crowd.qma", f);
    for (int j = 0; j < 4; ++j) {
        Billboard* s = Load("crowd.qma", kPlay);
        const float at[3] = {10.0f + 8 * j, 50, 0};
        s->SetScreenPosition(at);
        s->SetAnime("b", kKeepFlags, 0);
    }
    for (int i = 4; i < 4100; ++i) At(Load("crowd.qma", kPlay), 0, 0);
    const vorn_test::Picture p = DrawAll();
    EXPECT_EQ(core->renderer().preVertices.used, 65600);
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(p.Rgb(10 + 2 * k, 50), 0xFFFF00u) << k;
    EXPECT_EQ(p.Rgb(11, 50), 0x808080u);
    EXPECT_EQ(p.Rgb(0, 0), 0xFF0000u);
}

TEST_F(SpriteRendererTest, TheGlowPassIsAHalfAlphaAdditiveCopy) {
    Put("one.qma", Strip({{"a", "P0"}}));
    Billboard* s = At(Load("one.qma", kPlay | kFlagGlow), 20, 20);
    s->SetColor(0xC0FFFFFF);
    ASSERT_TRUE(core->BuildDrawList(0));
    ASSERT_EQ(core->renderer().ordered.size(), 2u);
    const std::vector<SpriteVertex> v = VerticesOf(core->renderer().preVertices);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0].diffuse, 0xC0FFFFFFu);
    EXPECT_EQ(v[4].diffuse, 0x60FFFFFFu);
    EXPECT_EQ(RemapBlend(0, 0, false), 2);
    EXPECT_EQ(RemapBlend(0, 4, false), 2);
    EXPECT_EQ(RemapBlend(0, 3, false), 3);
    EXPECT_EQ(RemapBlend(5, 3, false), 5);
}

TEST_F(SpriteRendererTest, CameraFacingSpritesSnapAndBiasTheirDepth) {
    LookAtOrigin();
    QmaFile f = Strip({{"a", "P0"}}, true);
    f.images.push_back({"strip.png", 2});
    f.cells.push_back({1, 0, 16, 0, 16, 16, 16, 0});
    Put("deep.qmx", f);
    struct Case {
        uint32_t flags;
        float sortDepth;
        int glowExpected;
    } cases[] = {{kPlay, 0.5f, 0}, {kPlay | kFlagGlow, 0.25f, 1}};
    for (const Case& c : cases) {
        Billboard* s = At(Load("deep.qmx", c.flags), 0, 0, 0);
        s->SetSortDepth(c.sortDepth);
        ASSERT_TRUE(core->BuildDrawList(0));
        const std::vector<SpriteVertex> v = VerticesOf(core->renderer().preVertices);
        ASSERT_EQ(v.size(), 8u * (1 + c.glowExpected));
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[k].z, c.sortDepth);
        for (int k = 4; k < 8; ++k) EXPECT_FLOAT_EQ(v[k].z, c.sortDepth - 0.0004887581f);
        if (c.glowExpected) {
            // The glow copy of a 3D piece is 7.5 % larger.
            const float primary = v[1].x - v[0].x, glow = v[9].x - v[8].x;
            EXPECT_NEAR(glow / primary, 1.075f, 1e-3);
        }
        Billboard::Release(s);
    }
}

TEST_F(SpriteRendererTest, VertexFogRidesInSpecularAlpha) {
    LookAtOrigin();
    Put("fog.qmx", Strip({{"a", "P0"}}, true));
    struct Case {
        bool enable;
        uint32_t vertexMode, tableMode;
        float start, end;
        bool fogged;
    } cases[] = {
        {false, kFogLinear, kFogNone, 0, 20, false},
        {true, kFogLinear, kFogNone, 0, 20, true},
        {true, kFogNone, kFogLinear, 0, 20, false},
    };
    for (const Case& c : cases) {
        device->SetRenderState(kRsFogEnable, c.enable);
        device->SetRenderState(kRsFogVertexMode, c.vertexMode);
        device->SetRenderState(kRsFogTableMode, c.tableMode);
        uint32_t bits;
        std::memcpy(&bits, &c.start, 4);
        device->SetRenderState(kRsFogStart, bits);
        std::memcpy(&bits, &c.end, 4);
        device->SetRenderState(kRsFogEnd, bits);
        Billboard* s = At(Load("fog.qmx", kPlay), 0, 0, 0);
        ASSERT_TRUE(core->BuildDrawList(0));
        const std::vector<SpriteVertex> v = VerticesOf(core->renderer().preVertices);
        ASSERT_EQ(v.size(), 4u);
        // The sprite is 10 units from the eye, half way to the fog's end.
        EXPECT_EQ(v[0].specular >> 24, c.fogged ? 127u : 0u) << c.enable << c.vertexMode;
        Billboard::Release(s);
    }
    device->SetRenderState(kRsFogEnable, 0);
}

TEST_F(SpriteRendererTest, EveryDrawingModeKeepsTheFootprintAndLaysTheDepth) {
    // A camera above and in front, looking down at the origin.
    D3D_SetLookAt({0, 1.5f, -2}, {0, 0, 0}, {0, 1, 0});
    D3D_SetPerspective(1.5707964f, static_cast<float>(kWidth) / kHeight, 0.1f, 100);
    QmaFile f = Strip({{"a", "P0"}}, true);
    f.cells = {{0, 0, 0, 0, 64, 16, -32, -8}};  // the whole strip, its centre at the origin
    Put("lamp.qmx", f);
    Put("flat.qma", Strip({{"a", "P1"}}));
    // Pre-transformed vertices put pixel centres on whole numbers, transformed ones half a
    // pixel off: the world-space picture has its own reference.
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t mode;
        size_t vertices;
        const char* golden;
    } cases[] = {
        {"camera-facing", kPlay, kSpriteModeFacing, 4, "drawing_modes"},
        {"camera-facing in world space", kPlay | kFlagWorldSpace, kSpriteModeFacing, 4,
         "drawing_modes_world"},
        {"on the vertical plane", kPlay | kFlagStrip, kSpriteModePlane, 4, "drawing_modes"},
        {"split onto the ground", kPlay | kFlagStrip | kFlagSplit, kSpriteModeSplit, 6,
         "drawing_modes"},
    };
    std::vector<std::vector<SpriteVertex>> vertices;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Billboard* s = At(Load("lamp.qmx", c.flags), 0, 0, 0);
        s->SetScale(3);
        Billboard* flat = At(Load("flat.qma", kPlay), 8, 80);
        const vorn_test::Picture p = DrawAll();
        SpriteDrawItem* item = nullptr;
        for (SpriteDrawItem* i : core->renderer().ordered)
            if (i->billboard == s) item = i;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->mode, c.mode);
        EXPECT_EQ(p.Rgb(12, 84), 0x00FF00u);  // the flat sprite, page 1
        // The planes change where the corners lie in depth, not where they show. The snapped
        // sprite's middle column samples exactly on the edge between two texels, which a
        // renderer may round either way (llvmpipe does so by the path a quad takes): one
        // column of the sprite (16 pixels) may show the neighbouring texel.
        EXPECT_TRUE(vorn_test::MatchesGolden(p, Golden(c.golden), 3, 16));
        DynamicBuffer& b = *item->vertexBuffer;
        const std::vector<SpriteVertex> all = VerticesOf(b);
        ASSERT_GE(all.size(), static_cast<size_t>(item->firstVertex) + c.vertices);
        vertices.emplace_back(all.begin() + item->firstVertex,
                              all.begin() + item->firstVertex + c.vertices);
        Billboard::Release(s);
        Billboard::Release(flat);
    }
    const auto& facing = vertices[0];
    const auto& plane = vertices[2];
    const auto& split = vertices[3];
    // Facing the camera: one depth. On the vertical plane seen from above: the top is nearer.
    EXPECT_FLOAT_EQ(facing[0].z, facing[3].z);
    EXPECT_LT(plane[0].z, plane[3].z);
    // Split: the top row as on the vertical plane, the origin row at the sprite's own depth,
    // the bottom row on the ground, nearer than the vertical plane's bottom.
    EXPECT_NEAR(split[0].z, plane[0].z, 1e-6);
    EXPECT_NEAR(split[2].z, split[3].z, 1e-6);
    EXPECT_LT(split[4].z, plane[2].z);
    EXPECT_NEAR(split[4].x, plane[2].x, 0.05);
}

TEST_F(SpriteRendererTest, TheDevicesStateComesBack) {
    LookAtOrigin();
    Put("w.qmx", Strip({{"a", "P0"}}, true));
    At(Load("w.qmx", kPlay | kFlagWorldSpace), 0, 0, 0);
    ASSERT_TRUE(core->BuildDrawList(0));
    const Matrix view = D3DApp()->view, projection = D3DApp()->projection;
    device->SetRenderState(kRsSrcBlend, kBlendOne);
    device->SetRenderState(kRsAlphaRef, 77);
    device->SetFVF(0x142);
    ASSERT_TRUE(core->Draw(kPassOpaque, 0));
    EXPECT_TRUE(IsIdentity(D3DApp()->world));  // set per piece, put back
    EXPECT_EQ(D3DApp()->view, view);
    EXPECT_EQ(D3DApp()->projection, projection);
    uint32_t v = 0;
    device->GetRenderState(kRsSrcBlend, &v);
    EXPECT_EQ(v, kBlendOne);
    device->GetRenderState(kRsAlphaRef, &v);
    EXPECT_EQ(v, 77u);
    device->GetFVF(&v);
    EXPECT_EQ(v, 0x142u);
    GfxBaseTexture* texture = nullptr;
    device->GetTexture(0, &texture);
    EXPECT_EQ(texture, nullptr);
    EXPECT_FALSE(core->stateBlock().active);
}
