// The texture manager: sharing by request, lazy loading at full and half size, the dead list
// and revival, purging, the purge-and-retry of a failing load, the clock's wrap, the colour
// format policy and the resolution of sprite picture paths.
#include "sprite/texture/texture_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/d3d_texture.h"
#include "sprite/texture/sprite_path.h"
#include "tests/sprite/billboard_fixture.h"

using namespace platform;

namespace {

// Counts loads and fails the first `failures` of them.
struct CountingLoader {
    int loads = 0;
    int failures = 0;
    TextureManager::Loader Make() {
        return [this](const char* path, D3DTexture** out, uint32_t flags, uint32_t usage,
                      uint32_t format, uint32_t pool, uint32_t filter) -> GfxResult {
            ++loads;
            if (failures > 0) {
                --failures;
                return GfxResult{kGfxOutOfVideoMemory};
            }
            return D3D_LoadTexture(path, out, flags, usage, format, pool, filter);
        };
    }
};

}  // namespace

class TextureManagerTest : public BillboardTest {
  protected:
    void SetUp() override {
        BillboardTest::SetUp();
        m = GetTextureManager();
        m->SetLoader(loader.Make());
        m->SetClock([this] { return now; });
        for (int i = 0; i < 20; ++i)
            vorn_test::WriteGameFile("sprite/t" + std::to_string(i) + ".png", AsString(StripPng()));
    }
    ManagedTexture* Get(const std::string& name, uint32_t format = 0) {
        return m->AcquireByName(name.c_str(), 0, 0, format, kPoolManaged, 1);
    }
    // Draws from an entry at the clock value `at`.
    void Draw(ManagedTexture* t, uint32_t at) {
        now = at;
        m->Tick();
        ASSERT_NE(t->GetDirect3DTexture(), nullptr);
    }

    TextureManager* m = nullptr;
    CountingLoader loader;
    uint32_t now = 0;
};

TEST_F(TextureManagerTest, EqualRequestsShareOneEntry) {
    ManagedTexture* a = Get("t0.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Get("T0.PNG"), a);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(a->width, 64);
    EXPECT_EQ(a->height, 16);
    EXPECT_EQ(loader.loads, 0);  // nothing loads before it is drawn
    // Usage and filter must match; format 0 matches what the policy filled in.
    EXPECT_EQ(a->request.format, kFmtA8R8G8B8);
    EXPECT_EQ(Get("t0.png", kFmtA8R8G8B8), a);
    ManagedTexture* other_filter = m->AcquireByName("t0.png", 0, 0, 0, kPoolManaged, 3);
    EXPECT_NE(other_filter, a);
    EXPECT_EQ(Get(""), nullptr);
    EXPECT_EQ(Get("nosuch.png"), nullptr);
    EXPECT_EQ(Get("..\\..\\..\\..\\etc\\passwd"), nullptr);
    ReleaseManagedTexture(other_filter);
    EXPECT_EQ(other_filter, nullptr);
    EXPECT_EQ(a->refCount, 3);
    EXPECT_EQ(a->Release(), 2);
    a->Release();
    EXPECT_EQ(a->Release(), 0);
    EXPECT_TRUE(m->alive.empty());
}

TEST_F(TextureManagerTest, RetiredEntriesAreRevivedWithoutReloading) {
    ManagedTexture* never_drawn = Get("t0.png");
    never_drawn->Release();
    EXPECT_TRUE(m->alive.empty());
    EXPECT_TRUE(m->dead.empty());  // no texture: destroyed at once

    ManagedTexture* drawn = Get("t1.png");
    Draw(drawn, 10);
    EXPECT_EQ(loader.loads, 1);
    drawn->Release();
    ASSERT_EQ(m->dead.size(), 1u);
    EXPECT_EQ(Get("t1.png"), drawn);
    EXPECT_TRUE(m->dead.empty());
    ASSERT_NE(drawn->GetDirect3DTexture(), nullptr);
    EXPECT_EQ(loader.loads, 1);
    drawn->Release();

    // Seventeen retired: sixteen stay, the first one goes.
    std::vector<ManagedTexture*> entries;
    for (int i = 2; i < 19; ++i) {
        entries.push_back(Get("t" + std::to_string(i) + ".png"));
        Draw(entries.back(), 20);
    }
    for (ManagedTexture* t : entries) t->Release();
    EXPECT_EQ(m->dead.size(), kDeadListSize);
    EXPECT_EQ(m->dead.front(), entries.back());
    for (ManagedTexture* t : m->dead) EXPECT_NE(t->request.name, "t1.png");
}

TEST_F(TextureManagerTest, PurgingUnloadsTheLeastRecentlyDrawn) {
    ManagedTexture* older = Get("t0.png");
    ManagedTexture* newer = Get("t1.png");
    Draw(older, 1000);
    Draw(newer, 2000);
    EXPECT_TRUE(m->Purge(false));
    EXPECT_FALSE(older->HasLoadedTexture());
    EXPECT_TRUE(older->full.loadPending);
    EXPECT_TRUE(newer->HasLoadedTexture());
    Draw(older, 2000);
    EXPECT_FALSE(m->Purge(false));  // both drawn at the same clock: nothing goes
    EXPECT_TRUE(older->HasLoadedTexture());
    // A dead entry with a texture goes before anything alive.
    ManagedTexture* retired = Get("t2.png");
    Draw(retired, 1500);
    retired->Release();
    EXPECT_TRUE(m->Purge(false));
    EXPECT_TRUE(m->dead.empty());
    EXPECT_TRUE(older->HasLoadedTexture());
    // Purging all unloads every alive entry.
    EXPECT_TRUE(m->Purge(true));
    EXPECT_FALSE(older->HasLoadedTexture());
    EXPECT_FALSE(newer->HasLoadedTexture());
    ASSERT_NE(older->GetDirect3DTexture(), nullptr);  // loads again on demand
    older->Release();
    newer->Release();
}

TEST_F(TextureManagerTest, AFailingLoadFreesMemoryAndTriesAgain) {
    ManagedTexture* kept = Get("t0.png");
    Draw(kept, 100);
    ManagedTexture* retired = Get("t1.png");
    Draw(retired, 100);
    retired->Release();
    ManagedTexture* wanted = Get("t2.png");
    loader.loads = 0;
    loader.failures = 1;
    now = 200;
    m->Tick();
    ASSERT_NE(wanted->GetDirect3DTexture(), nullptr);
    EXPECT_EQ(loader.loads, 2);
    EXPECT_TRUE(m->dead.empty());           // the purge took the dead entry
    EXPECT_TRUE(kept->HasLoadedTexture());  // and needed nothing more

    // A load that keeps failing ends when nothing more can be freed; it is not retried on
    // the next draw, only after the slot is unloaded again.
    ManagedTexture* hopeless = Get("t3.png");
    loader.loads = 0;
    loader.failures = 100;
    EXPECT_EQ(hopeless->GetDirect3DTexture(), nullptr);
    EXPECT_GE(loader.loads, 2);
    EXPECT_FALSE(kept->HasLoadedTexture());  // the least recently drawn was freed for it
    const int tries = loader.loads;
    EXPECT_EQ(hopeless->GetDirect3DTexture(), nullptr);
    EXPECT_EQ(loader.loads, tries);
    kept->Release();
    wanted->Release();
    hopeless->Release();
}

TEST_F(TextureManagerTest, HalfSizeTexturesLoadAtTwiceTheReduction) {
    ManagedTexture* t = Get("t0.png");
    D3DTexture* full = t->Create(t->full, true);
    D3DTexture* half = t->Create(t->half, false);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(half, nullptr);
    EXPECT_STREQ(full->name, "t0.png");
    EXPECT_STREQ(half->name, "t0.png(half size)");
    EXPECT_EQ(full->textureWidth, 64u);
    EXPECT_EQ(half->textureWidth, 32u);
    EXPECT_EQ(D3D_GetTextureReduction(), 1u);
    t->Release();
}

TEST_F(TextureManagerTest, TheClockWrapScalesStampsWithoutOverflow) {
    ManagedTexture* a = Get("t0.png");
    ManagedTexture* b = Get("t1.png");
    a->useStamp = 4000000000u;
    b->useStamp = 2000000000u;
    m->clock = 4000000000u;
    now = 100;
    m->Tick();
    EXPECT_EQ(a->useStamp, 100u);
    EXPECT_EQ(b->useStamp, 50u);
    now = 3;  // wraps again, below 10
    m->Tick();
    EXPECT_EQ(a->useStamp, 10u);
    EXPECT_EQ(b->useStamp, 5u);
    a->Release();
    b->Release();
}

TEST_F(TextureManagerTest, TheColourFormatPolicy) {
    struct Case {
        int32_t limit;
        uint32_t display;  // 0: the test device's X8R8G8B8
        uint32_t asked, result;
    } cases[] = {
        {kLimitUnrestricted, 0, kFmtA8R8G8B8, kFmtA8R8G8B8},
        {kLimitUnrestricted, 0, kFmtP8, kFmtA8R8G8B8},
        {kLimitUnrestricted, 0, kFmtA2R10G10B10, kFmtA8R8G8B8},  // true colour display
        {kLimitTrueColor, 0, kFmtA16B16G16R16, kFmtA8R8G8B8},
        {kLimitHighColor, 0, kFmtX8R8G8B8, kFmtR5G6B5},
        {kLimitHighColor, 0, kFmtA8R8G8B8, kFmtA4R4G4B4},
        {kLimitHighColor, 0, kFmtP8, kFmtA1R5G5B5},
        {kLimitHighColor, 0, kFmtL8, kFmtL8},
        {kLimitUnrestricted, kFmtR5G6B5, kFmtA8R8G8B8, kFmtA4R4G4B4},
        {kLimitUnrestricted, kFmtR5G6B5, kFmtR8G8B8, kFmtR5G6B5},
    };
    for (const Case& c : cases) {
        if (c.display) {
            GfxPresentParams p = D3DApp()->presentParams;
            p.back_buffer_format = static_cast<GfxFormat>(c.display);
            ASSERT_FALSE(GfxFailed(D3DApp()->Reset(&p)));
        }
        m->SetLimitColors(c.limit);
        m->cachedDeviceFormat = 0;
        EXPECT_EQ(m->FilterTextureFormat(c.asked), c.result) << c.limit << " " << c.asked;
    }
}

TEST_F(TextureManagerTest, PicturePathsOfTheSpriteFolder) {
    struct Case {
        std::vector<std::string> files;
        const char* name;
        bool found;
        const char* resolved;  // relative to the sprite folder
    } cases[] = {
        {{"sprite/unit/a.png", "sprite/unit/a.bmp"}, "unit/a", true, "unit\\a.png"},
        {{"sprite/unit/b.bmp", "sprite/unit/b.jpg"}, "unit\\b", true, "unit\\b.bmp"},
        {{"sprite/unit/c.jpg"}, "unit/c.png", true, "unit\\c.jpg"},
        {{"sprite/d.png"}, "d", true, "d.png"},
        {{"bmp/e.png"}, "../bmp/e.png", true, "..\\bmp\\e.png"},
        {{}, "unit/none", false, "unit\\none"},
    };
    for (const Case& c : cases) {
        for (const std::string& f : c.files) vorn_test::WriteGameFile(f, "x");
        std::string path;
        EXPECT_EQ(ResolveSpritePath(&path, c.name, SpriteExtensions::kImage), c.found) << c.name;
        EXPECT_EQ(RelativeToSpriteFolder(path), c.resolved) << c.name;
    }
    std::string path = "x";
    EXPECT_FALSE(ResolveSpritePath(&path, "../../../../../etc/passwd", SpriteExtensions::kImage));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(ResolveSpritePath(&path, "", SpriteExtensions::kImage));
}
