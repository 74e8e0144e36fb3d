// Texture records over a headless device: sharing by path, the loader's sizes and formats,
// pixels drawn by the 2D helpers, the reset with DEFAULT-pool textures, the report.
#include "foundation/d3d_texture.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <string>

#include "foundation/transform_snapshot.h"
#include "tests/foundation/d3d_framework_fixture.h"

namespace {

using namespace platform;

// Adds nothing to D3DFrameworkTest. Some of these tests compare D3D_TextureList().size() or the
// reported texture count with fixed numbers, so they must start with an empty list, whatever
// records an earlier test left unreleased.
class D3DTextureTest : public D3DFrameworkTest {};

// Blending a texel over the background as the fixture's states do.
uint32_t Over(uint32_t texel, uint32_t background) {
    // Only the three colour bytes are blended; the result's top byte stays 0, which suits
    // comparison with the frame's RGB values. Adding 127 before dividing by 255 rounds to nearest:
    // 0x80FF0000 over 0x0000FF has a = 128, giving red (255 * 128 + 127) / 255 = 128 and blue (255
    // * 127 + 127) / 255 = 127, so 0x80007F.
    uint32_t a = texel >> 24, out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (texel >> shift) & 0xFF, d = (background >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

TEST_F(D3DTextureTest, LoadsShareByPathUnlessPrivate) {
    const std::string path = PutFile("pic\\a.png", WritePng(GradientPicture(8, 8)));
    D3DTexture *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &a, 0, 0, 0, kPoolManaged, kD3DXFilterNone), kGfxOk);
    // The path compares without regard to case.
    std::string upper = path;
    // std::toupper is undefined for negative values other than EOF, and a plain char may be
    // negative, so it passes through unsigned char first.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_EQ(D3D_LoadTexture(upper.c_str(), &b, 0, 0, 0, kPoolManaged, kD3DXFilterNone), kGfxOk);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_STREQ(a->name, "a.png");
    ASSERT_EQ(
        D3D_LoadTexture(path.c_str(), &c, kTextureLoadPrivate, 0, 0, kPoolManaged, kD3DXFilterNone),
        kGfxOk);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->flags & kTexturePrivate, 0u);  // the flag only skips the lookup
    EXPECT_EQ(D3D_TextureList().size(), 2u);

    // A record made empty is private: loads never share it, name lookups do find it.
    ASSERT_EQ(a->Create(4, 4, 0, kFmtA8R8G8B8, kPoolManaged), kGfxOk);
    // c has to go before the next load. It was loaded without becoming private, so it would still
    // match the path and be handed out as d.
    ASSERT_EQ(c->Release(), 0);
    D3DTexture* d = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &d, 0, 0, 0, kPoolManaged, kD3DXFilterNone), kGfxOk);
    EXPECT_NE(d, a);
    // Create left the name a.png on a, so a and d now share it. A plain lookup, again blind to
    // case, yields a; kTextureLookupShareable passes over the private a and yields d.
    EXPECT_EQ(D3DTexture::FindByName("A.PNG", 0, 0, kD3DXFilterNone), a);
    EXPECT_EQ(D3DTexture::FindByName("a.png", kTextureLookupShareable, 0, kD3DXFilterNone), d);
    // Format and filter belong to the lookup key. d matches by path, but asking for kFmtR5G6B5 or,
    // in the next check, for a linear filter rules it out.
    EXPECT_EQ(D3DTexture::FindByPath(path.c_str(), 0, kFmtR5G6B5, kD3DXFilterNone), nullptr);
    EXPECT_EQ(D3DTexture::FindByPath(path.c_str(), 0, 0, kD3DXFilterLinear), nullptr);

    char buffer[4];
    EXPECT_STREQ(a->GetName(buffer, sizeof buffer), "a.png");
    EXPECT_STREQ(buffer, "a.p");
    // A null name reports kGfxOutOfMemory and still drops the old name, so a failed SetName does
    // not keep the previous value.
    EXPECT_EQ(a->SetName(nullptr), kGfxOutOfMemory);
    EXPECT_EQ(a->name, nullptr);
    // Neither Create nor SetName touched the reference count: the two loads of a still need two
    // releases.
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(D3D_TextureList().size(), 1u);
}

TEST_F(D3DTextureTest, APngWithAlphaLandsOnExactPixels) {
    Picture p{4,
              3,
              {0xFFFF0000, 0x80FF0000, 0x00FF0000, 0xFF00FF00, 0xFFFFFFFF, 0x40FFFFFF, 0xFF0000FF,
               0xC0000000, 0xFF808080, 0x20FFFF00, 0xFF102030, 0x00000000}};
    const std::string path = PutFile("alpha.png", WritePng(p));
    D3DTexture* t = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &t, 0, 0, 0, kPoolManaged, kD3DXFilterNone), kGfxOk);
    EXPECT_EQ(t->format, kFmtA8R8G8B8);
    EXPECT_EQ(t->textureWidth, 4u);
    // Three rows round up to a four-row texture; usedHeight keeps the picture's 3, so the null
    // source rectangle below draws 4 x 3 texels onto 4 x 3 pixels, one to one.
    EXPECT_EQ(t->textureHeight, 4u);
    EXPECT_EQ(t->usedHeight, 3u);
    Begin2D(0xFF0000FF);
    ASSERT_EQ(D3DTexture::DrawRectInt(t, GfxRect{10, 20, 14, 23}, nullptr, 0xFFFFFFFF), kGfxOk);
    vorn_test::Picture frame = Frame();
    // The scan covers a margin around the rectangle, whose right and bottom edges are exclusive,
    // so a shift by one pixel or a spill shows up as well as a wrong blend.
    for (uint32_t y = 18; y < 26; ++y) {
        for (uint32_t x = 8; x < 16; ++x) {
            bool inside = x >= 10 && x < 14 && y >= 20 && y < 23;
            uint32_t expected = inside ? Over(p.at(x - 10, y - 20), 0x0000FF) : 0x0000FF;
            EXPECT_LE(Distance(frame.Rgb(x, y), expected), 2) << x << "," << y;
        }
    }
    // DrawAt: the same rectangle from its own size, with a source rectangle.
    Begin2D();
    GfxRect source{1, 1, 3, 2};
    ASSERT_EQ(D3DTexture::DrawAt(t, 40, 41, &source, 0xFFFFFFFF), kGfxOk);
    frame = Frame();
    // The source rectangle starts at texel (1,1), index 1 * 4 + 1 = 5, which is 0x40FFFFFF; over
    // black it gives 0x404040. Index 6 is opaque blue. Two texels by one are drawn, so (42,41) and
    // (40,42) stay black.
    EXPECT_LE(Distance(frame.Rgb(40, 41), Over(0x40FFFFFF, 0)), 2);
    EXPECT_EQ(frame.Rgb(41, 41), 0x0000FFu);
    EXPECT_EQ(frame.Rgb(42, 41), 0u);
    EXPECT_EQ(frame.Rgb(40, 42), 0u);
}

TEST_F(D3DTextureTest, AJpegLoadsInItsOwnFormat) {
    const Picture p = GradientPicture(16, 16);
    const std::string path = PutFile("photo.jpg", WriteJpeg(p, 100));
    D3DTexture* t = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &t, 0, 0, 0, kPoolManaged, kD3DXFilterNone), kGfxOk);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->format, kFmtX8R8G8B8);
    EXPECT_EQ(t->texture->LevelCount(), 5u);  // the whole chain down to 1 x 1
    std::vector<uint32_t> texels = Texels(t->texture);
    ASSERT_EQ(texels.size(), 256u);
    // JPEG coding is lossy, so each texel is held to a distance of 8 from the source pixel instead
    // of equality.
    for (size_t i = 0; i < texels.size(); ++i) EXPECT_LE(Distance(texels[i], p.argb[i]), 8) << i;
}

TEST_F(D3DTextureTest, NonPowerOfTwoPicturesCopyOrStretch) {
    const Picture p = GradientPicture(50, 30);
    const std::string path = PutFile("odd.png", WritePng(p, PngKind::kRgb));
    D3DTexture* copied = nullptr;
    ASSERT_EQ(
        D3D_LoadTexture(path.c_str(), &copied, 0, 0, kFmtX8R8G8B8, kPoolManaged, kD3DXFilterNone),
        kGfxOk);
    // With no filter the 50 x 30 picture is copied unscaled into the next powers of two, 64 x 32;
    // the used size marks the part that holds it.
    EXPECT_EQ(copied->textureWidth, 64u);
    EXPECT_EQ(copied->textureHeight, 32u);
    EXPECT_EQ(copied->usedWidth, 50u);
    EXPECT_EQ(copied->usedHeight, 30u);
    EXPECT_EQ(copied->imageWidth, 50u);

    // Without a source rectangle exactly the used part is drawn, at its own size.
    ASSERT_EQ(D3DTexture::DrawRectInt(copied, GfxRect{5, 6, 55, 36}, nullptr, 0xFFFFFFFF), kGfxOk);
    vorn_test::Picture frame = Frame();
    for (uint32_t y = 0; y < 30; y += 7)
        for (uint32_t x = 0; x < 50; x += 7)
            EXPECT_EQ(frame.Rgb(5 + x, 6 + y), p.at(x, y) & 0xFFFFFF) << x << "," << y;
    // The first pixels past the right edge, 5 + 50, and the bottom edge, 6 + 30, show that the
    // padding is not drawn.
    EXPECT_EQ(frame.Rgb(55, 6), 0u);
    EXPECT_EQ(frame.Rgb(5, 36), 0u);

    D3DTexture* stretched = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &stretched, 0, 0, kFmtX8R8G8B8, kPoolManaged,
                              kD3DXFilterLinear),
              kGfxOk);
    EXPECT_NE(stretched, copied);
    EXPECT_EQ(stretched->filter, kD3DXFilterLinear);
    EXPECT_EQ(stretched->usedWidth, 50u);
    std::vector<uint32_t> texels = Texels(stretched->texture);
    ASSERT_EQ(texels.size(), 64u * 32);
    EXPECT_EQ(texels[0] & 0xFFFFFF, p.at(0, 0) & 0xFFFFFF);
    // A linear filter stretches the picture over the whole texture: the last texel, 31 * 64 + 63 =
    // 2047, holds the picture's last pixel (49,29), although usedWidth still says 50.
    EXPECT_EQ(texels[31 * 64 + 63] & 0xFFFFFF, p.at(49, 29) & 0xFFFFFF);
    EXPECT_EQ(Texels(copied->texture)[63] & 0xFFFFFF, 0u);  // the copy leaves the rest black
}

TEST_F(D3DTextureTest, TheReductionFactorHalvesWithLinearFiltering) {
    const std::string path = PutFile("big.png", WritePng(GradientPicture(512, 256)));
    D3D_SetTextureReduction(2);
    D3DTexture* t = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &t, 0, 0, 0, kPoolManaged, kD3DXFilterNone), kGfxOk);
    // The factor 2 divides both sides, 512 x 256 to 256 x 128, in the texture and the used size,
    // while the image size keeps the file's figures.
    EXPECT_EQ(t->textureWidth, 256u);
    EXPECT_EQ(t->textureHeight, 128u);
    EXPECT_EQ(t->usedWidth, 256u);
    EXPECT_EQ(t->usedHeight, 128u);
    EXPECT_EQ(t->imageWidth, 512u);
    EXPECT_EQ(t->imageHeight, 256u);
    // The caller asked for no filter, but the record holds the linear one, and lookups compare
    // against the recorded filter.
    EXPECT_EQ(t->filter, kD3DXFilterLinear);
}

TEST_F(D3DTextureTest, RefusedFormatsFallBackUntilTheChainGivesUp) {
    const std::string path = PutFile("alpha.png", WritePng(GradientPicture(4, 4)));
    D3DApp()->direct3d->RefuseFormat(kFmtA8R8G8B8);
    D3DTexture* t = nullptr;
    // Private, so that the second load below cannot be answered with this record and has to go
    // through the formats again.
    ASSERT_EQ(
        D3D_LoadTexture(path.c_str(), &t, kTextureLoadPrivate, 0, 0, kPoolManaged, kD3DXFilterNone),
        kGfxOk);
    EXPECT_EQ(t->format, kFmtA4R4G4B4);
    ASSERT_NE(t->texture, nullptr);

    for (GfxFormat f : {kFmtA4R4G4B4, kFmtX8R8G8B8, kFmtR5G6B5})
        D3DApp()->direct3d->RefuseFormat(f);
    // Clears the log so that the line searched for can only come from the load that runs out of
    // formats.
    ResetLogState();
    D3DTexture* none = nullptr;
    // The file was read, so the load counts as done; the record holds no texture.
    EXPECT_EQ(D3D_LoadTexture(path.c_str(), &none, kTextureLoadPrivate, 0, 0, kPoolManaged,
                              kD3DXFilterNone),
              kGfxOk);
    EXPECT_EQ(none->texture, nullptr);
    EXPECT_NE(vorn_test::ReadLog().find("D3DTexture::Create(memory): D3DERR_NOTAVAILABLE\r\n"),
              std::string::npos)
        << vorn_test::ReadLog();
}

TEST_F(D3DTextureTest, BrokenAndMissingFilesAreLoggedFailures) {
    std::vector<uint8_t> broken = WritePng(GradientPicture(16, 16));
    // Half a PNG: the file can be opened and read, and decoding is what fails.
    broken.resize(broken.size() / 2);
    const std::string path = PutFile("broken.png", broken);
    D3DTexture* t = nullptr;
    // A decode failure still returns kGfxOk, so callers must test t->texture; the failure shows in
    // the null texture, the null name and the log. A file that cannot be found, further down,
    // returns kGfxFail.
    EXPECT_EQ(D3D_LoadTexture(path.c_str(), &t, 0, 0, 0, kPoolManaged, kD3DXFilterNone), kGfxOk);
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_EQ(t->name, nullptr);
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("D3DTexture::Create(memory): D3DXERR_INVALIDDATA\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("broken.png: PNG: "), std::string::npos) << log;

    D3DTexture* missing = nullptr;
    EXPECT_EQ(D3D_LoadTexture(vorn_test::GamePath("nothing.png").c_str(), &missing, 0, 0, 0,
                              kPoolManaged, kD3DXFilterNone),
              kGfxFail);
    ASSERT_NE(missing, nullptr);  // handed out all the same; the caller releases it
    EXPECT_EQ(missing->Release(), 0);
}

// The battle's form: a failed load leaves no record behind.
TEST_F(D3DTextureTest, LoadOrNoneLeavesNothingOnFailure) {
    std::vector<uint8_t> broken = WritePng(GradientPicture(16, 16));
    broken.resize(broken.size() / 2);
    const std::string broken_path = PutFile("broken.png", broken);
    const std::string good_path = PutFile("good.png", WritePng(GradientPicture(8, 8)));
    struct Case {
        std::string path;
        bool loaded;
    } cases[] = {
        {broken_path, false},
        {vorn_test::GamePath("nothing.png"), false},
        {good_path, true},
    };
    for (const Case& c : cases) {
        // Measured anew for each case; the list must return to this size, on failure by the
        // function's own clean-up and on success by the Release below.
        const size_t before = D3D_TextureList().size();
        // A non-null start value, so a null afterwards proves that the function wrote the pointer.
        D3DTexture* t = reinterpret_cast<D3DTexture*>(1);
        const GfxResult r =
            D3D_LoadTextureOrNone(c.path.c_str(), &t, 0, 0, 0, kPoolManaged, kD3DXFilterNone);
        EXPECT_EQ(!GfxFailed(r), c.loaded) << c.path;
        if (c.loaded) {
            ASSERT_NE(t, nullptr);
            EXPECT_NE(t->texture, nullptr);
            t->Release();
        } else {
            EXPECT_EQ(t, nullptr) << c.path;
        }
        EXPECT_EQ(D3D_TextureList().size(), before) << c.path;
    }
}

TEST_F(D3DTextureTest, LoadAtPutsAPictureIntoAnExistingTexture) {
    D3DTexture* t = nullptr;
    ASSERT_EQ(D3D_CreateTexture(&t, 8, 8, 0, kFmtA8R8G8B8, kPoolManaged), kGfxOk);
    EXPECT_EQ(t->flags, kTexturePrivate);
    Picture p{2, 2, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC}};
    const std::string path = PutFile("small.bmp", WriteBmp(p));
    ASSERT_EQ(t->LoadAt(path.c_str(), 3, 4), kGfxOk);
    std::vector<uint32_t> texels = Texels(t->texture);
    // The 2 x 2 picture put at (3,4) covers columns 3 to 4 and rows 4 to 5, so its first pixel is
    // at 4 * 8 + 3 = 35 and its last at 5 * 8 + 4 = 44.
    EXPECT_EQ(texels[4 * 8 + 3], 0xFF112233u);
    EXPECT_EQ(texels[5 * 8 + 4], 0xFFAABBCCu);
    EXPECT_EQ(texels[4 * 8 + 2], 0u);
    // Outside the texture: refused, nothing written.
    EXPECT_EQ(t->LoadAt(path.c_str(), 7, 7), kGfxInvalidCall);
    // At (7,7) the picture would need column and row 8. Its first pixel would fit, yet even that
    // one is not written.
    EXPECT_EQ(Texels(t->texture)[7 * 8 + 7], 0u);
}

TEST_F(D3DTextureTest, TheResetKeepsDefaultPoolContent) {
    const Picture p = GradientPicture(8, 4);
    const std::string path = PutFile("keep.png", WritePng(p));
    D3DTexture *kept = nullptr, *managed = nullptr, *target = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &kept, 0, 0, 0, kPoolDefault, kD3DXFilterNone), kGfxOk);
    // A lookup by path has no pool argument, so the private flag is what keeps this load from
    // returning the DEFAULT-pool record just made.
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &managed, kTextureLoadPrivate, 0, 0, kPoolManaged,
                              kD3DXFilterNone),
              kGfxOk);
    ASSERT_EQ(D3D_CreateTexture(&target, 16, 16, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault),
              kGfxOk);
    ASSERT_EQ(target->ColorFill(nullptr, 0xFF336699), kGfxOk);
    GfxTexture* managed_texture = managed->texture;
    const std::vector<uint32_t> before = Texels(kept->texture);

    device->EndScene();
    // While the device is lost nothing is released or backed up.
    GfxTexture* default_texture = kept->texture;
    device->ForceDeviceLoss(true);
    EXPECT_EQ(D3DApp()->Reset(nullptr), kGfxDeviceLost);
    EXPECT_EQ(kept->texture, default_texture);
    EXPECT_EQ(kept->backup, nullptr);
    device->ForceDeviceLoss(false);
    ASSERT_EQ(D3DApp()->Reset(nullptr), kGfxOk) << vorn_test::ReadLog();
    // MANAGED textures come through a reset as the same object; DEFAULT ones are released and made
    // again, their texels carried over in a system-memory backup.
    EXPECT_EQ(managed->texture, managed_texture);
    ASSERT_NE(kept->texture, nullptr);
    ASSERT_NE(kept->backup, nullptr);
    EXPECT_EQ(kept->backup->Pool(), kPoolSystemMem);
    EXPECT_EQ(Texels(kept->texture), before);
    EXPECT_EQ(Texels(target->texture)[5], 0xFF336699u);

    // A second reset refreshes the same backup.
    GfxTexture* backup = kept->backup;
    // New content after the first reset, so that a stale backup would bring back the gradient
    // instead of green.
    ASSERT_EQ(kept->ColorFill(nullptr, 0xFF00FF00), kGfxOk);
    ASSERT_EQ(D3DApp()->Reset(nullptr), kGfxOk);
    EXPECT_EQ(kept->backup, backup);
    EXPECT_EQ(Texels(kept->texture)[0], 0xFF00FF00u);

    // Without a backup a restore fills opaque black; a given target is a fresh copy.
    D3DTexture* fresh = nullptr;
    ASSERT_EQ(D3D_CreateTexture(&fresh, 4, 4, 0, kFmtA8R8G8B8, kPoolDefault), kGfxOk);
    ASSERT_EQ(fresh->Restore(nullptr), kGfxOk);
    EXPECT_EQ(Texels(fresh->texture)[0], 0xFF000000u);
    GfxTexture* copy = reinterpret_cast<GfxTexture*>(1);
    ASSERT_EQ(kept->Backup(&copy), kGfxOk);
    ASSERT_NE(copy, nullptr);
    // Backup with a target pointer makes a separate copy that the caller must release; the
    // record's own backup is left alone. The copy is 8 x 4 and fresh is 4 x 4, hence the refusal
    // below.
    EXPECT_NE(copy, kept->backup);
    ASSERT_EQ(fresh->Restore(copy), kGfxInvalidCall);  // another size: refused, logged
    copy->Release();
}

TEST_F(D3DTextureTest, RecordsWithoutATextureTakeNoPartInTheReset) {
    std::vector<uint8_t> broken = WritePng(GradientPicture(16, 16));
    broken.resize(broken.size() / 2);
    const std::string path = PutFile("broken.png", broken);
    D3DTexture *failed_load = nullptr, *failed_create = nullptr, *kept = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &failed_load, 0, 0, 0, kPoolDefault, kD3DXFilterNone),
              kGfxOk);
    ASSERT_EQ(failed_load->texture, nullptr);
    D3DApp()->direct3d->RefuseFormat(kFmtR5G6B5);
    // A refused format fails here, but the record is still handed out and stays in the list
    // without a texture, as with the failed load.
    EXPECT_NE(D3D_CreateTexture(&failed_create, 8, 8, 0, kFmtR5G6B5, kPoolDefault), kGfxOk);
    ASSERT_EQ(failed_create->texture, nullptr);
    // Listed after them, a DEFAULT texture with content.
    ASSERT_EQ(D3D_CreateTexture(&kept, 16, 16, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault),
              kGfxOk);
    ASSERT_EQ(kept->ColorFill(nullptr, 0xFF336699), kGfxOk);

    device->EndScene();
    // The first pass creates the backup of kept and the second refreshes it; both must step past
    // the two empty records listed earlier without stopping or logging a failed restore.
    for (int reset = 0; reset < 2; ++reset) {
        SCOPED_TRACE(reset);
        ResetLogState();
        ASSERT_EQ(D3DApp()->Reset(nullptr), kGfxOk) << vorn_test::ReadLog();
        ASSERT_NE(kept->texture, nullptr);
        EXPECT_EQ(Texels(kept->texture)[7], 0xFF336699u);
        for (const D3DTexture* none : {failed_load, failed_create}) {
            EXPECT_EQ(none->texture, nullptr);
            EXPECT_EQ(none->backup, nullptr);
        }
        EXPECT_EQ(vorn_test::ReadLog().find("D3DTexture::Restore"), std::string::npos);
    }
}

TEST_F(D3DTextureTest, ARecordMadeAgainRenewsItsBackup) {
    struct Case {
        const char* name;
        uint32_t width, height, format;
    };
    // 32 x 8 and 16 x 16 both have 256 texels, so comparing texel counts would not notice the
    // first case; width, height and format each have to match.
    const Case cases[] = {{"another size", 32, 8, kFmtX8R8G8B8},
                          {"another format", 16, 16, kFmtA8R8G8B8},
                          {"both", 8, 4, kFmtA8R8G8B8}};
    device->EndScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DTexture* t = nullptr;
        ASSERT_EQ(D3D_CreateTexture(&t, 16, 16, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault),
                  kGfxOk);
        ASSERT_EQ(D3DApp()->Reset(nullptr), kGfxOk);  // the first backup, 16 x 16 X8R8G8B8
        ASSERT_NE(t->backup, nullptr);
        // Create replaces the texture while the backup still has the old layout; the next Reset
        // must build a new one, or the copy would not fit.
        ASSERT_EQ(t->Create(c.width, c.height, kUsageRenderTarget, c.format, kPoolDefault), kGfxOk);
        ASSERT_EQ(t->ColorFill(nullptr, 0xFF00FF00), kGfxOk);
        ResetLogState();
        ASSERT_EQ(D3DApp()->Reset(nullptr), kGfxOk) << vorn_test::ReadLog();
        ASSERT_NE(t->texture, nullptr);
        EXPECT_EQ(Texels(t->texture)[c.width * c.height - 1] & 0xFFFFFF, 0x00FF00u);
        GfxSurfaceDesc desc;
        ASSERT_EQ(t->backup->GetLevelDesc(0, &desc), kGfxOk);
        EXPECT_EQ(desc.width, c.width);
        EXPECT_EQ(desc.height, c.height);
        EXPECT_EQ(static_cast<uint32_t>(desc.format), c.format);
        t->Release();
    }
}

TEST_F(D3DTextureTest, FillsTargetsAndUntexturedRectangles) {
    D3DTexture* target = nullptr;
    ASSERT_EQ(D3D_CreateTexture(&target, 8, 8, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault),
              kGfxOk);
    ASSERT_EQ(D3D_SetRenderTarget(target), kGfxOk);
    device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
    const float inner[4] = {2, 2, 6, 6};
    ASSERT_EQ(D3D_ColorFill(inner, 0xFFFF8000), kGfxOk);
    // Null returns to the frame's own target. This has to precede the draw from target, since
    // Direct3D 9 does not support sampling a texture while it is the render target.
    ASSERT_EQ(D3D_SetRenderTarget(nullptr), kGfxOk);
    device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
    ASSERT_EQ(D3DTexture::DrawRectInt(target, GfxRect{20, 20, 28, 28}, nullptr, 0xFFFFFFFF),
              kGfxOk);
    // No texture: the colour alone, over the texture coordinates 0 to 1.
    ASSERT_EQ(D3DTexture::DrawRectInt(nullptr, GfxRect{40, 10, 44, 12}, nullptr, 0xFF00FF00),
              kGfxOk);
    GfxRect whole{0, 0, 2, 2};
    ASSERT_EQ(D3D_ColorFillRect(&whole, 0xFF0000FF), kGfxOk);
    vorn_test::Picture frame = Frame();
    // Drawn one to one at (20,20), the inner 2 to 6 square lands on pixels 22 to 25; 21 and 26 are
    // still the cleared black.
    EXPECT_EQ(frame.Rgb(21, 21), 0u);
    EXPECT_EQ(frame.Rgb(22, 22), 0xFF8000u);
    EXPECT_EQ(frame.Rgb(25, 25), 0xFF8000u);
    EXPECT_EQ(frame.Rgb(26, 26), 0u);
    EXPECT_EQ(frame.Rgb(40, 10), 0x00FF00u);
    EXPECT_EQ(frame.Rgb(43, 11), 0x00FF00u);
    EXPECT_EQ(frame.Rgb(44, 11), 0u);
    EXPECT_EQ(frame.Rgb(1, 1), 0x0000FFu);
    EXPECT_EQ(frame.Rgb(2, 2), 0u);
    ASSERT_EQ(D3D_ColorFill(nullptr, 0xFF202020), kGfxOk);
    frame = Frame();
    EXPECT_EQ(frame.Rgb(kWidth - 1, kHeight - 1), 0x202020u);
}

TEST_F(D3DTextureTest, TheReportListsEveryRecord) {
    const std::string path = PutFile("named.png", WritePng(GradientPicture(4, 4)));
    D3DTexture *a = nullptr, *b = nullptr;
    ASSERT_EQ(D3D_LoadTexture(path.c_str(), &a, 0, 0, 0, kPoolManaged, kD3DXFilterNone), kGfxOk);
    ASSERT_EQ(D3D_CreateTexture(&b, 32, 16, 0, kFmtR5G6B5, kPoolDefault), kGfxOk);
    ResetLogState();
    D3D_ReportResources(kReportTextures);
    const std::string log = vorn_test::ReadLog();
    EXPECT_NE(log.find("\nTexture Count: 2\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Ptr        Ref          Size   Pool          Format              Name\r\n" +
                       std::string(91, '-') + "\r\n"),
              std::string::npos)
        << log;
    // Addresses at full width.
    const char* kRow = "%016" PRIxPTR "   %3d   %4d x %4d   %-11s   %-18s  %s\r\n";
    char row[256];
    // The arguments follow the columns: address, reference count, width, height, pool, format,
    // name. The record made by D3D_CreateTexture below has no file name and is listed as (no
    // name).
    std::snprintf(row, sizeof row, kRow, reinterpret_cast<uintptr_t>(a), 1, 4, 4, "MANAGED",
                  "A8R8G8B8", "named.png");
    EXPECT_NE(log.find(row), std::string::npos) << row << log;
    std::snprintf(row, sizeof row, kRow, reinterpret_cast<uintptr_t>(b), 1, 32, 16, "DEFAULT",
                  "R5G6B5", "(no name)");
    EXPECT_NE(log.find(row), std::string::npos) << row << log;
}

TEST_F(D3DTextureTest, ATextureGuardOfARecordSetsItAndPutsTheOldTextureBack) {
    D3DTexture *record = nullptr, *other = nullptr;
    ASSERT_EQ(D3D_CreateTexture(&record, 4, 4, 0, kFmtA8R8G8B8, kPoolManaged), kGfxOk);
    ASSERT_EQ(D3D_CreateTexture(&other, 4, 4, 0, kFmtA8R8G8B8, kPoolManaged), kGfxOk);
    ASSERT_EQ(D3D_SetTexture(1, other), kGfxOk);
    // GetTexture adds a reference, so it is released at once; the pointer returned is for
    // comparing only and is not owned.
    auto stage_texture = [&] {
        platform::GfxBaseTexture* t = nullptr;
        device->GetTexture(1, &t);
        if (t) t->Release();
        return t;
    };
    {
        TextureGuard guard(record, 1);
        EXPECT_EQ(stage_texture(), record->GetTexture());
    }
    EXPECT_EQ(stage_texture(), other->GetTexture());
    {
        // The cast gives the null a type and so picks the constructor that takes a record.
        TextureGuard guard(static_cast<D3DTexture*>(nullptr), 1);  // clears the stage
        EXPECT_EQ(stage_texture(), nullptr);
    }
    EXPECT_EQ(stage_texture(), other->GetTexture());
    D3D_SetTexture(1, nullptr);
    record->Release();
    other->Release();
}

}  // namespace
