/*
 * Checks how effect pictures become textures: which pixel format is chosen for a back buffer, how
 * far a picture is shrunk while it loads, and what a bank holds on to. The fixture puts generated
 * PNG files in place, the cases load them directly or through a bank, and the resulting width,
 * pool, format and reference count are read back. The reduction factor and the bank behind
 * GetEffectTextureBank are global, so they carry over from one load to the next.
 */
#include "effects/texture_bank.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/resource_paths.h"
#include "foundation/transform_snapshot.h"
#include "tests/foundation/d3d_framework_fixture.h"

namespace {

using namespace platform;

class TextureBankTest : public D3DFrameworkTest {
  protected:
    void SetUp() override {
        D3DFrameworkTest::SetUp();
        PutFile("bmp\\effect\\spark.png", WritePng(GradientPicture(16, 16)));
    }
    // The bank test leaves a texture in the global bank, and two tests set the reduce settings to
    // 1 and 2; both would reach the next test. The bank is emptied before the base teardown, while
    // what the base SetUp made still stands.
    void TearDown() override {
        GetEffectTextureBank().Clear();
        SetTextureReduceSettings(0, 0);
        D3DFrameworkTest::TearDown();
    }
    // Another effect picture of 16 x 16 (every name its own record: records are shared by
    // path).
    static void Put(const std::string& name, PngKind kind = PngKind::kRgba) {
        PutFile("bmp\\effect\\" + name + ".png", WritePng(GradientPicture(16, 16), kind));
    }
};

// Needs no fixture, because the choice rests on the two format codes alone. With an R5G6B5 back
// buffer, for example, A8R8G8B8 becomes A4R4G4B4 and keeps some alpha, while X8R8G8B8 has none to
// keep and becomes R5G6B5.
TEST(EffectTextureFormatTest, TheBackBufferDecidesTheFormat) {
    struct Case {
        uint32_t back_buffer, image, chosen;
    };
    const Case cases[] = {
        // 32-bit back buffers widen deep and paletted pictures only.
        {kFmtX8R8G8B8, kFmtP8, kFmtA8R8G8B8},
        {kFmtA8R8G8B8, kFmtA16B16G16R16, kFmtA8R8G8B8},
        {kFmtR8G8B8, kFmtA2R10G10B10, kFmtA8R8G8B8},
        {kFmtX8B8G8R8, kFmtA8P8, kFmtA8R8G8B8},
        {kFmtX8R8G8B8, kFmtA8R8G8B8, kFmtA8R8G8B8},
        {kFmtX8R8G8B8, kFmtR5G6B5, kFmtR5G6B5},
        // 16-bit back buffers narrow colour, alpha and palettes apart.
        {kFmtR5G6B5, kFmtA8R8G8B8, kFmtA4R4G4B4},
        {kFmtR5G6B5, kFmtX8R8G8B8, kFmtR5G6B5},
        {kFmtR5G6B5, kFmtR8G8B8, kFmtR5G6B5},
        {kFmtR5G6B5, kFmtP8, kFmtA1R5G5B5},
        {kFmtX1R5G5B5, kFmtA2B10G10R10, kFmtA4R4G4B4},
        {kFmtA4R4G4B4, kFmtX8B8G8R8, kFmtR5G6B5},
        {kFmtX4R4G4B4, kFmtL8, kFmtL8},
        // Any other back buffer widens palettes only.
        {kFmtUnknown, kFmtP8, kFmtA8R8G8B8},
        {kFmtA2R10G10B10, kFmtA8P8, kFmtA8R8G8B8},
        {kFmtUnknown, kFmtA8R8G8B8, kFmtA8R8G8B8},
        {kFmtR5G6B5, kFmtUnknown, kFmtUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EffectTextureFormatFor(c.back_buffer, c.image), c.chosen)
            << c.back_buffer << " " << c.image;
}

TEST_F(TextureBankTest, TheFormatOfAFileOnTheCurrentBackBuffer) {
    Put("flat", PngKind::kRgb);
    PutFile("bmp\\effect\\junk.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    // The name is returned as a std::string, and that temporary lives until the end of the full
    // expression, so the c_str() pointer stays valid during the call.
    const auto path = [](const char* name) {
        return std::string(GetFileName(PathKind::EffectImage, name));
    };
    EXPECT_EQ(ChooseEffectTextureFormat(path("spark").c_str()), kFmtA8R8G8B8);
    EXPECT_EQ(ChooseEffectTextureFormat(path("flat").c_str()), kFmtR8G8B8);
    // A file that is there but is no PNG gives the same answer as a missing one, so a caller
    // cannot tell the two apart by the format.
    EXPECT_EQ(ChooseEffectTextureFormat(path("junk").c_str()), kFmtUnknown);
    EXPECT_EQ(ChooseEffectTextureFormat(path("missing").c_str()), kFmtUnknown);
}

TEST_F(TextureBankTest, LoadEffectTextureReducesByFieldReduceAndRestoresTheFactor) {
    // The two settings differ so that the width shows which one was applied: a 16-pixel picture
    // comes out 8 wide with 1 and 4 wide with 2.
    SetTextureReduceSettings(1, 2);
    Ref<D3DTexture> texture;
    ASSERT_TRUE(LoadEffectTexture(texture, "spark", 0, 0, 0, kPoolManaged, kD3DXFilterNone));
    EXPECT_EQ(texture->textureWidth, 8u) << "FieldReduce 1 halves it, CharReduce plays no part";
    EXPECT_EQ(texture->format, static_cast<uint32_t>(kFmtA8R8G8B8));
    EXPECT_EQ(D3D_GetTextureReduction(), 1u);

    // A missing picture: the file layer's log line, no texture, the factor back as well.
    ResetLogState();
    Ref<D3DTexture> none;
    EXPECT_FALSE(LoadEffectTexture(none, "nothing", 0, 0, 0, kPoolManaged, kD3DXFilterNone));
    EXPECT_FALSE(none);
    EXPECT_NE(vorn_test::ReadLog().find("load error."), std::string::npos) << vorn_test::ReadLog();
    EXPECT_NE(vorn_test::ReadLog().find("nothing.png"), std::string::npos);
    EXPECT_EQ(D3D_GetTextureReduction(), 1u);

    // A name from data that climbs out of the game tree reaches nothing outside it.
    vorn_test::WriteFile(vorn_test::ScratchDir() + "outside.png",
                         AsString(WritePng(GradientPicture(4, 4))));
    Ref<D3DTexture> escaped;
    EXPECT_FALSE(LoadEffectTexture(escaped, "..\\..\\..\\..\\..\\..\\..\\..\\outside", 0, 0, 0,
                                   kPoolManaged, kD3DXFilterNone));
    EXPECT_FALSE(escaped);
}

TEST_F(TextureBankTest, BankLoadsByOptionKeepsWhatLoadedAndClears) {
    SetTextureReduceSettings(1, 2);
    struct Case {
        const char* name;
        int32_t option;
        uint32_t preset_factor, width, factor_after;
    };
    // Every picture is 16 wide. The field setting 1 gives 8, the char setting 2 gives 4, and full
    // size under an outside factor of 2 gives 16 / 2 = 8. In each row factor_after equals
    // preset_factor, so a load must leave the factor as it found it.
    const Case cases[] = {
        {"full", kBankFullSize, 1, 16, 1},
        {"field", kBankFieldReduce, 1, 8, 1},
        {"char", kBankCharReduce, 1, 4, 1},
        // Full size leaves a factor set outside alone, and so does an unknown option.
        {"outer", kBankFullSize, 2, 8, 2},
        {"odd", 7, 2, 8, 2},
    };
    TextureBank bank;
    for (const Case& c : cases) {
        Put(c.name);
        D3D_SetTextureReduction(c.preset_factor);
        const size_t before = bank.textures().size();
        bank.Load(c.name, c.option);
        // Has to stop the test on failure: the checks below use back(), which would be an earlier
        // row's texture, or undefined on an empty vector, if nothing had been added.
        ASSERT_EQ(bank.textures().size(), before + 1) << c.name;
        EXPECT_EQ(bank.textures().back()->textureWidth, c.width) << c.name;
        EXPECT_EQ(bank.textures().back()->pool, static_cast<uint32_t>(kPoolManaged)) << c.name;
        EXPECT_EQ(D3D_GetTextureReduction(), c.factor_after) << c.name;
    }
    D3D_SetTextureReduction(1);
    bank.Load("missing", kBankFieldReduce);
    EXPECT_EQ(bank.textures().size(), 5u) << "a picture that did not load is not kept";
    EXPECT_EQ(D3D_GetTextureReduction(), 1u);

    // Push keeps a reference of its own when it is handed a copy.
    Ref<D3DTexture> shared;
    ASSERT_TRUE(LoadEffectTexture(shared, "spark", 0, 0, 0, kPoolManaged, kD3DXFilterNone));
    bank.Push(shared);
    // An empty reference is not stored, so the count is the 5 loaded pictures plus the shared one,
    // 6.
    bank.Push(Ref<D3DTexture>());
    EXPECT_EQ(bank.textures().size(), 6u);
    // One reference is the local variable and one is the bank's; Clear gives up only the bank's,
    // which brings the count back to 1.
    EXPECT_EQ(shared->refCount, 2);
    bank.Clear();
    EXPECT_TRUE(bank.textures().empty());
    EXPECT_EQ(shared->refCount, 1);
    // The local reference has to go before the global list is checked, as it alone would keep this
    // texture listed.
    shared.reset();
    EXPECT_TRUE(D3D_TextureList().empty()) << "every texture of the bank was released";

    GetEffectTextureBank().Load("spark", kBankFullSize);
    EXPECT_EQ(GetEffectTextureBank().textures().size(), 1u);
    EXPECT_EQ(&GetEffectTextureBank(), &GetEffectTextureBank());
}

}  // namespace
