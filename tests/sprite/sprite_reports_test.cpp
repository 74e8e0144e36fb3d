// The sprite engine's report in the log: its settings lines, the sprite, share, texture and
// sound tables, and what it leaves out when a table is empty.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "foundation/direct_sound.h"
#include "foundation/resource_paths.h"
#include "platform/audio/audio.h"
#include "tests/sprite/billboard_fixture.h"
#include "tools/sound/wave_writer.h"

using namespace platform;

namespace {

// Pads the address with zeros to two hex digits per byte, so 8 digits in a 32-bit build and 16 in
// a 64-bit one; the expected rows below need this exact width.
std::string Address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*" PRIxPTR, static_cast<int>(2 * sizeof(void*)),
                  reinterpret_cast<uintptr_t>(p));
    return text;
}

// Anchors only the end of the line: the text may be the tail of a longer one. An argument starting
// with a newline also pins the start.
bool Has(const std::string& log, const std::string& line) {
    return log.find(line + "\r\n") != std::string::npos;
}

}  // namespace

class SpriteReportsTest : public BillboardTest {
  protected:
    // Resetting just before PrintInfo keeps what the test's own setup logged out of the text,
    // which matters to the checks that something is absent.
    std::string Report() {
        ResetLogState();
        core->PrintInfo();
        return vorn_test::ReadLog();
    }
};

TEST_F(SpriteReportsTest, AnEmptyEngine) {
    const std::string log = Report();
    EXPECT_TRUE(Has(log, "\n[Billboard infomation]")) << log;
    EXPECT_TRUE(Has(log, "The demanded texture format: unrestricted"));
    EXPECT_TRUE(Has(log, "The demanded limit colors:   unrestricted"));
    // The callback's address is printed between the two fragments and changes from run to run. The
    // second fragment runs over the line break, which ties the default mark to the Render to
    // Client line.
    EXPECT_NE(log.find("Render to Client callback:   "), std::string::npos);
    EXPECT_NE(log.find(" (default)\r\nClient to Render callback:   "), std::string::npos);
    EXPECT_TRUE(Has(log, "\nBillboard list. (Count:0)"));
    EXPECT_TRUE(Has(log, "\nShare list. (Count:0)"));
    EXPECT_TRUE(Has(log, "\nTexture list. (Count:0(alive:0 dead:0))"));
    EXPECT_TRUE(Has(log, "\nSound cache list. (Count:0)"));
    EXPECT_TRUE(Has(log, "\ndone.\n"));
    // An empty table is its count line alone, with neither column heads nor a rule.
    EXPECT_EQ(log.find("Ptr "), std::string::npos);
    EXPECT_EQ(log.find("-----"), std::string::npos);
}

TEST_F(SpriteReportsTest, EveryTable) {
    SetAudioPulledOutput(true);
    ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    vorn_test::WriteGameFile(
        "sound/ding.wav",
        BuildWave(MakePcmFormat(1, 44100, 16), SampleBytes(std::vector<int16_t>(441, 1))));
    // Set before the sprite is loaded: strip.png is listed below as A8R8G8B8 in spite of the
    // colour limit.
    core->SetTextureFormat(kFmtA8R8G8B8);
    core->SetLimitColors(kLimitHighColor);
    // Any address other than this direction's default will do, as only the loss of the default
    // mark is checked.
    core->SetClientToRender(reinterpret_cast<CoordinateCallback>(&DefaultRenderToClient), 0);
    Billboard* s = Sprite("P0");
    s->SetAnime("a", kFlagVisible, 0);
    s->SetRenderNumber(3);
    ASSERT_TRUE(core->PlaySound("ding", nullptr, nullptr));
    // One texture drawn (loaded), one only acquired (unloaded), one retired (dead); the last two
    // asked for no format, so the high-colour limit chose theirs.
    vorn_test::WriteGameFile("sprite/spare.png", AsString(StripPng()));
    vorn_test::WriteGameFile("sprite/old.png", AsString(StripPng()));
    // Never asked for its Direct3D texture, so it stays unloaded; the reference held to the end of
    // the test keeps it alive.
    ManagedTexture* spare =
        GetTextureManager()->AcquireByName("spare.png", 0, 0, 0, kPoolManaged, 1);
    ManagedTexture* old = GetTextureManager()->AcquireByName("old.png", 0, 0, 0, kPoolManaged, 1);
    ASSERT_NE(old->GetDirect3DTexture(), nullptr);
    // Gives up the only reference taken here, yet the manager goes on listing the texture, as
    // dead.
    old->Release();
    ASSERT_NE(s->share->graphs[0].texture->GetDirect3DTexture(), nullptr);

    const std::string log = Report();
    EXPECT_TRUE(Has(log, "The demanded texture format: A8R8G8B8")) << log;
    EXPECT_TRUE(Has(log, "The demanded limit colors:   High color"));
    EXPECT_NE(log.find("Client to Render callback:   "), std::string::npos);
    // Render to Client still has its mark, so the search includes the blank line before the
    // billboard table and thus looks only at the last settings line.
    EXPECT_EQ(log.find("(default)\r\n\nBillboard"), std::string::npos);  // not the default any more
    EXPECT_TRUE(Has(log, "\nBillboard list. (Count:1)"));
    EXPECT_TRUE(
        Has(log, "Ptr       SharePtr  RenderNo  Mode  AnimationLabel                    Name"));
    EXPECT_TRUE(Has(log, std::string(91, '-')));
    char line[256];
    std::snprintf(line, sizeof line, "%s  %s  %8d  %-4s  %-32s  %s", Address(s).c_str(),
                  Address(s->share).c_str(), 3, "2D", "a", "one.qma");
    EXPECT_TRUE(Has(log, line)) << line;
    EXPECT_TRUE(Has(log, "\nShare list. (Count:1)"));
    EXPECT_TRUE(Has(log, "Ptr        Ref  Graph  OpPt  Page Anime Name"));
    // One graph, four pages and one anime agree with a strip file of one image, four pages and a
    // single label.
    std::snprintf(line, sizeof line, "%s %5d  %5d %5d %5d %5d %s", Address(s->share).c_str(), 3, 1,
                  0, 4, 1, "one.qma");
    EXPECT_TRUE(Has(log, line)) << line;
    EXPECT_TRUE(Has(log, "\nTexture list. (Count:3(alive:2 dead:1))"));
    EXPECT_TRUE(Has(log,
                    "Ptr        Ref       Time        Size   Pool          Format              "
                    "Store    DoA   Name"));
    // Matching starts at the size column, which leaves out the reference count and time before it.
    EXPECT_NE(
        log.find("  64 x   16   MANAGED       A8R8G8B8            loaded   alive strip.png\r\n"),
        std::string::npos);
    EXPECT_NE(
        log.find("  64 x   16   MANAGED       A4R4G4B4            unloaded alive spare.png\r\n"),
        std::string::npos)
        << log;
    // Store and DoA are independent: a dead texture can still be loaded, just as spare.png is
    // alive but unloaded.
    EXPECT_NE(
        log.find("  64 x   16   MANAGED       A4R4G4B4            loaded   dead  old.png\r\n"),
        std::string::npos);
    EXPECT_TRUE(Has(log, "\nSound cache list. (Count:1)"));
    EXPECT_TRUE(Has(log, " " + std::string(GetFileName(PathKind::Sound, "ding"))));
    EXPECT_TRUE(Has(log, "\ndone.\n"));
    spare->Release();
    // The cached cues go before the sound device they play on, and pulled output is switched off
    // last, the reverse of the setup.
    core->ClearSoundCache();
    DirectSound_Destroy();
    SetAudioPulledOutput(false);
}

TEST_F(SpriteReportsTest, DeadTexturesAloneAreCountedButNotListed) {
    for (const char* name : {"a.png", "b.png"}) {
        vorn_test::WriteGameFile(std::string("sprite/") + name, AsString(StripPng()));
        ManagedTexture* t = GetTextureManager()->AcquireByName(name, 0, 0, 0, kPoolManaged, 1);
        ASSERT_NE(t->GetDirect3DTexture(), nullptr);
        t->Release();
    }
    const std::string log = Report();
    EXPECT_TRUE(Has(log, "\nTexture list. (Count:2(alive:0 dead:2))")) << log;
    // Dead textures are listed only beside living ones: old.png had a row in the test above, where
    // two were alive, but here the table stops at its count line.
    EXPECT_EQ(log.find("Store    DoA"), std::string::npos);
}
