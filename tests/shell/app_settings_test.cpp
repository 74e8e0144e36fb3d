/*
 * Stores values under the "main" subkey, reads them into the shared settings object and compares
 * the result with defaults and limits; the last tests check conversions of text height, texture
 * filter and colour that need no stored value. ReadSettings and WriteSettings take value names,
 * and SettingField gives the address of the same value in that object, so a test can go through
 * many settings by name. Both the object and the store outlive a test, so the fixture empties them
 * first, and loops reset the object for each case.
 */
#include "shell/settings/app_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/log.h"
#include "foundation/registry_settings.h"
#include "tests/support/test_env.h"

namespace {

class AppSettingsTest : public ::testing::Test {
  protected:
    // The store is emptied so that every read starts from missing values, and the log is reset
    // because one test searches it for a message.
    void SetUp() override {
        std::filesystem::remove_all(platform::SettingsDirectory());
        vorn_test::ClearGameDir();
        ResetLogState();
        ResetSettings();
    }
};

TEST_F(AppSettingsTest, MissingValuesKeepTheirDefaults) {
    ReadSettings({"MsgSkipUnseen", "MsgAutoInterval", "VoiceSkip", "SoundVolume", "MusicVolume",
                  "VoiceVolume", "AdvEffectEnable", "WndColor", "BaloonEnable", "BaloonTime",
                  "CursorAutoMove", "CursorSpeed", "TextureFilterMin", "TextureFilterMag",
                  "ReflectLevel", "BumpMap"});
    const AppSettings& s = Settings();
    EXPECT_EQ(s.MsgAutoInterval, 500u);
    EXPECT_EQ(s.WndColor, 0x80000000u);
    EXPECT_EQ(s.SoundVolume, 10000u);
    EXPECT_EQ(s.BaloonTime, 1000u);
    EXPECT_EQ(s.CursorSpeed, 4u);
    // The screen size and MsgUseRuby are not in the list read above, so these are the values the
    // reset gave them.
    EXPECT_EQ(s.ScreenWidth, 800u);
    EXPECT_EQ(s.ScreenHeight, 600u);
    EXPECT_EQ(s.MsgUseRuby, 1u);
    EXPECT_EQ(GetTextureFilterMin(), 1);
    EXPECT_EQ(GetBumpMap(), 1);
}

TEST_F(AppSettingsTest, StoredValuesAreReadAndOutOfRangeOnesClamped) {
    struct Case {
        const char* name;
        uint32_t stored;
        uint32_t read;
    };
    // A value outside the range moves to the nearest limit and not back to the default:
    // CursorSpeed 0 becomes 1 although its default is 4.
    const Case cases[] = {
        {"SoundVolume", 2500, 2500},     {"SoundVolume", 20000, 10000},
        {"CursorSpeed", 0, 1},           {"CursorSpeed", 9, 4},
        {"ScreenWidth", 0, 320},         {"ScreenHeight", 0, 240},
        {"ScreenWidth", 1024, 1024},     {"WndColor", 0x12345678, 0x12345678},
        {"MusicDevice", 0, 1},           {"TextureFilterMin", 7, 5},
        {"MsgAutoInterval", 2000, 2000},
    };
    for (const Case& c : cases) {
        // Brings back the default, so a read that did nothing would not pass on the previous
        // case's value.
        ResetSettings();
        ASSERT_EQ(RegWriteDword("main", c.name, c.stored), 1);
        ReadSettings({c.name});
        EXPECT_EQ(*SettingField(c.name), c.read) << c.name << " " << c.stored;
    }
    // A clamped value leaves a line in the log with both the stored and the used number.
    EXPECT_NE(vorn_test::ReadLog().find("Settings: CursorSpeed = 0 is out of range, using 1"),
              std::string::npos);
}

TEST_F(AppSettingsTest, EverySettingHasItsDefaultRangeAndRoundTrip) {
    struct Row {
        const char* name;
        uint32_t fallback, min, max;
    };
    const Row rows[] = {
        {"DevType", 1, 1, 4},
        {"Fullscreen", 1, 0, 1},
        {"Vsync", 1, 0, 1},
        {"HWCursor", 1, 0, 1},
        {"DrawMode", 0, 0, 4},
        {"ScreenWidth", 800, 320, 16384},
        {"ScreenHeight", 600, 240, 16384},
        {"RefreshRate", 0, 0, 1000},
        {"FieldReduce", 0, 0, 2},
        {"CharReduce", 0, 0, 1},
        {"DepthFormat", 0, 0, 0xFFFFFFFF},
        {"Fullcolor", 0, 0, 1},
        {"MusicDevice", 1, 1, 2},
        {"MsgSkipUnseen", 0, 0, 1},
        {"MsgAutoInterval", 500, 0, 3000},
        {"MsgUseRuby", 1, 0, 1},
        {"WndColor", 0x80000000, 0, 0xFFFFFFFF},
        {"VoiceSkip", 0, 0, 1},
        {"SoundVolume", 10000, 0, 10000},
        {"MusicVolume", 10000, 0, 10000},
        {"VoiceVolume", 10000, 0, 10000},
        {"AdvEffectEnable", 1, 0, 1},
        {"BaloonEnable", 1, 0, 1},
        {"BaloonTime", 1000, 0, 3000},
        {"CursorAutoMove", 1, 0, 1},
        {"CursorSpeed", 4, 1, 4},
        {"TextureFilterMin", 1, 0, 5},
        {"TextureFilterMag", 1, 0, 5},
        {"ReflectLevel", 1, 0, 2},
        {"BumpMap", 1, 0, 1},
        {"VariableViewer", 0, 0, 1},
    };
    for (const Row& row : rows) {
        ResetSettings();
        uint32_t* field = SettingField(row.name);
        ASSERT_NE(field, nullptr) << row.name;
        EXPECT_EQ(*field, row.fallback) << row.name;
        // Both limits belong to the range and must come through unchanged. The field is set back
        // to its default between write and read, so the value can only come from the store.
        for (uint32_t value : {row.min, row.max}) {
            *field = value;
            WriteSettings({row.name});
            EXPECT_EQ(RegReadDword("main", row.name), value) << row.name;
            *field = row.fallback;
            ReadSettings({row.name});
            EXPECT_EQ(*field, value) << row.name;
        }
        // Adding 1 to 0xFFFFFFFF would wrap to 0, a valid value, so rows without an upper limit
        // are left out. For DevType with 1 to 4, a stored 5 is read as 4.
        if (row.max != 0xFFFFFFFF) {
            ASSERT_EQ(RegWriteDword("main", row.name, row.max + 1), 1);
            ReadSettings({row.name});
            EXPECT_EQ(*field, row.max) << row.name;
        }
        // A minimum of 0 has nothing below it: subtracting 1 would wrap to the largest number and
        // test the upper limit again.
        if (row.min > 0) {
            ASSERT_EQ(RegWriteDword("main", row.name, row.min - 1), 1);
            ReadSettings({row.name});
            EXPECT_EQ(*field, row.min) << row.name;
        }
    }
}

TEST_F(AppSettingsTest, WritesGoToTheMainSubkey) {
    Settings().MusicVolume = 1234;
    Settings().VoiceSkip = 1;
    WriteSettings({"MusicVolume", "VoiceSkip", "WndColorApply"});
    EXPECT_EQ(RegReadDword("main", "MusicVolume"), 1234u);
    EXPECT_EQ(RegReadDword("main", "VoiceSkip"), 1u);
    // Starts at 7 so that the expected 0 must have been read. WndColorApply is written as 0
    // although the test set no such value.
    uint32_t apply = 7;
    EXPECT_EQ(RegReadValue("main", "WndColorApply", &apply, 4, nullptr), 1);
    EXPECT_EQ(apply, 0u);
    EXPECT_EQ(SettingField("NoSuchValue"), nullptr);
}

TEST_F(AppSettingsTest, WindowRectRoundTripsAsSixteenBytes) {
    WindowRect rect;
    EXPECT_FALSE(ReadWindowRect(&rect));
    // The negative top checks that signs survive the way through raw bytes.
    WriteWindowRect(WindowRect{10, -20, 810, 580});
    ASSERT_TRUE(ReadWindowRect(&rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, -20);
    EXPECT_EQ(rect.right, 810);
    EXPECT_EQ(rect.bottom, 580);
    // Four bytes are not a rectangle: the size has to match, or the read reports failure as it
    // does for a missing value.
    uint32_t short_value = 5;
    RegWriteValue("main", "WindowRect", platform::kRegBinary, &short_value, 4);
    EXPECT_FALSE(ReadWindowRect(&rect));
}

TEST_F(AppSettingsTest, TheViewerWordIsOffUntilSwitchedOnAndMayBeStored) {
    // Null means switched off; the word itself is given out only while the setting is 1.
    EXPECT_EQ(VariableViewerWord(), nullptr);
    Settings().VariableViewer = 1;
    EXPECT_STREQ(VariableViewerWord(), "mdyilcby");
    RegWriteValue("main", "VariableViewerWord", platform::kRegSz, "", 1);
    ReadVariableViewerWord();
    EXPECT_STREQ(VariableViewerWord(), "mdyilcby") << "an empty word keeps the default";
    // The size counts the closing zero, so four letters take 5 bytes.
    RegWriteValue("main", "VariableViewerWord", platform::kRegSz, "peek", 5);
    ReadVariableViewerWord();
    EXPECT_STREQ(VariableViewerWord(), "peek");
}

// The height is 20 at 800 x 600 and grows with the smaller of the two scales. 1280 x 720 scales by
// 1.6 and 1.2, so 1.2 counts and gives 24; 1024 x 768 scales by 1.28, and 25.6 is cut to 25.
TEST(ScaledTextHeightTest, SmallerScaleTruncated) {
    EXPECT_EQ(ComputeScaledTextHeight(800, 600), 20);
    EXPECT_EQ(ComputeScaledTextHeight(1024, 768), 25);
    EXPECT_EQ(ComputeScaledTextHeight(1280, 720), 24);
    EXPECT_EQ(ComputeScaledTextHeight(640, 480), 16);
}

TEST(TextureFilterTypeTest, SettingsMapToFilters) {
    struct Case {
        int setting;
        TextureFilterKind filter;
        uint32_t anisotropy;
    };
    // From setting 2 on, the filter is anisotropic and the degree doubles with each step: 2 gives
    // 2, 3 gives 4 and 5 gives 16. Below that the degree stays 1.
    const Case cases[] = {{0, TextureFilterKind::Point, 1},
                          {1, TextureFilterKind::Linear, 1},
                          {2, TextureFilterKind::Anisotropic, 2},
                          {3, TextureFilterKind::Anisotropic, 4},
                          {5, TextureFilterKind::Anisotropic, 16}};
    for (const Case& c : cases) {
        TextureFilterType t = GetTextureFilterType(c.setting);
        EXPECT_EQ(t.filter, c.filter) << c.setting;
        EXPECT_EQ(t.max_anisotropy, c.anisotropy) << c.setting;
    }
}

TEST(HsvTest, ConversionsOfKnownColours) {
    struct Case {
        uint32_t argb;
        Hsva hsv;
    };
    // Hue is in degrees, the other three run from 0 to 255. Greys and black have no hue or
    // saturation, so both are 0: 0x40808080 keeps only its value 128 and alpha 64.
    const Case cases[] = {
        {0x80000000, {0, 0, 0, 128}},       {0xFFFF0000, {0, 255, 255, 255}},
        {0xFF00FF00, {120, 255, 255, 255}}, {0xFF0000FF, {240, 255, 255, 255}},
        {0xFFFFFF00, {60, 255, 255, 255}},  {0x40808080, {0, 0, 128, 64}},
        {0xFFFF00FF, {300, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        Hsva hsv = ArgbToHsv(c.argb);
        EXPECT_EQ(hsv.hue, c.hsv.hue) << std::hex << c.argb;
        EXPECT_EQ(hsv.saturation, c.hsv.saturation) << std::hex << c.argb;
        EXPECT_EQ(hsv.value, c.hsv.value) << std::hex << c.argb;
        EXPECT_EQ(hsv.alpha, c.hsv.alpha) << std::hex << c.argb;
        // These colours must come back bit for bit, alpha included.
        EXPECT_EQ(HsvToArgb(hsv.hue, hsv.saturation, hsv.value, hsv.alpha), c.argb)
            << std::hex << c.argb;
    }
    // Round trips stay close for every hue (integer steps lose a little).
    for (int hue = 0; hue < 360; hue += 7) {
        Hsva back = ArgbToHsv(HsvToArgb(hue, 200, 220, 255));
        EXPECT_NEAR(back.hue, hue, 3) << hue;
        EXPECT_NEAR(back.saturation, 200, 3);
        // Exact where the others may drift, because the value is the largest of the three channels
        // and is carried over without rounding.
        EXPECT_EQ(back.value, 220);
    }
}

}  // namespace
