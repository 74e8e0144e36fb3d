/*
 * Keeps one settings block in memory and moves named DWORD values between it and the registry
 * subkey. A table ties each value name to a field through a member pointer and to the range it may
 * hold, so reading, writing and lookup by name share one search. Reads clamp what they find and
 * leave the field alone when the value cannot be read; writes store the field as it stands. The
 * window rectangle and the viewer's word have their own binary and text paths. The rest derives
 * text height, sampler filters and colour conversions.
 */
#include "shell/settings/app_settings.h"

#include <algorithm>
#include <cstring>

#include "foundation/log.h"
#include "foundation/registry_settings.h"

namespace {

AppSettings g_settings;

// The member pointer names a field without naming a block, so one loop can serve every DWORD
// setting. Both bounds are inclusive.
struct SettingRow {
    const char* name;
    uint32_t AppSettings::*field;
    uint32_t min;
    uint32_t max;
};

// Ranges: what the start-up dialog and the option pages can set. Values without a range of
// their own accept any 32-bit pattern.
constexpr SettingRow kRows[] = {
    {"DevType", &AppSettings::DevType, 1, 4},
    {"Fullscreen", &AppSettings::Fullscreen, 0, 1},
    {"Vsync", &AppSettings::Vsync, 0, 1},
    {"HWCursor", &AppSettings::HWCursor, 0, 1},
    {"DrawMode", &AppSettings::DrawMode, 0, 4},
    {"ScreenWidth", &AppSettings::ScreenWidth, 320, 16384},
    {"ScreenHeight", &AppSettings::ScreenHeight, 240, 16384},
    {"RefreshRate", &AppSettings::RefreshRate, 0, 1000},
    {"FieldReduce", &AppSettings::FieldReduce, 0, 2},
    {"CharReduce", &AppSettings::CharReduce, 0, 1},
    {"DepthFormat", &AppSettings::DepthFormat, 0, 0xFFFFFFFF},
    {"Fullcolor", &AppSettings::Fullcolor, 0, 1},
    {"MusicDevice", &AppSettings::MusicDevice, 1, 2},
    {"SoundVolume", &AppSettings::SoundVolume, 0, 10000},
    {"MusicVolume", &AppSettings::MusicVolume, 0, 10000},
    {"VoiceVolume", &AppSettings::VoiceVolume, 0, 10000},
    {"MsgSkipUnseen", &AppSettings::MsgSkipUnseen, 0, 1},
    {"MsgAutoInterval", &AppSettings::MsgAutoInterval, 0, 3000},
    {"MsgUseRuby", &AppSettings::MsgUseRuby, 0, 1},
    {"WndColor", &AppSettings::WndColor, 0, 0xFFFFFFFF},
    {"VoiceSkip", &AppSettings::VoiceSkip, 0, 1},
    {"AdvEffectEnable", &AppSettings::AdvEffectEnable, 0, 1},
    {"BaloonEnable", &AppSettings::BaloonEnable, 0, 1},
    {"BaloonTime", &AppSettings::BaloonTime, 0, 3000},
    {"CursorAutoMove", &AppSettings::CursorAutoMove, 0, 1},
    {"CursorSpeed", &AppSettings::CursorSpeed, 1, 4},
    {"TextureFilterMin", &AppSettings::TextureFilterMin, 0, 5},
    {"TextureFilterMag", &AppSettings::TextureFilterMag, 0, 5},
    {"ReflectLevel", &AppSettings::ReflectLevel, 0, 2},
    {"BumpMap", &AppSettings::BumpMap, 0, 1},
    {"VariableViewer", &AppSettings::VariableViewer, 0, 1},
};

// The match is exact and case-sensitive, and a null name matches no row. The row returned is
// static, so the pointer stays valid for the whole run.
const SettingRow* FindRow(const char* name) {
    for (const SettingRow& row : kRows)
        if (name && std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

}  // namespace

AppSettings& Settings() {
    return g_settings;
}

// Members without a table row, such as the viewer's word and the present parameters, go back to
// their defaults too.
void ResetSettings() {
    g_settings = AppSettings{};
}

// The pointer leads straight into the block, so a write through it is not clamped. It survives
// ResetSettings, which assigns over the same object.
uint32_t* SettingField(const char* name) {
    const SettingRow* row = FindRow(name);
    return row ? &(g_settings.*(row->field)) : nullptr;
}

void ReadSettings(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const SettingRow* row = FindRow(name);
        if (!row) continue;
        uint32_t value = 0;
        // A failed read keeps whatever the field holds now, which is the default only if nothing
        // has changed it since.
        if (!RegReadValue(kSubkeyMain, name, &value, sizeof value, nullptr)) continue;
        // A stored ScreenWidth of 0 becomes 320 and a CursorSpeed of 9 becomes 4. Only the block
        // gets the clamped value; the store keeps the old one until a write.
        uint32_t clamped = std::clamp(value, row->min, row->max);
        if (clamped != value)
            LogPrintf("Settings: %s = %u is out of range, using %u", name, value, clamped);
        g_settings.*(row->field) = clamped;
    }
}

void WriteSettings(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        // This name has no row, so the lookup below would skip it.
        if (std::strcmp(name, "WndColorApply") == 0) {
            RegWriteDword(kSubkeyMain, name, 0);
        } else if (const SettingRow* row = FindRow(name)) {
            RegWriteDword(kSubkeyMain, name, g_settings.*(row->field));
        }
    }
}

// The text belongs to the string in the block: assigning a new word or resetting the block can
// invalidate the pointer.
const char* VariableViewerWord() {
    return g_settings.VariableViewer ? g_settings.variableViewerWord.c_str() : nullptr;
}

void ReadVariableViewerWord() {
    char word[64] = {};
    uint32_t size = 0;
    if (!RegReadValue(kSubkeyMain, "VariableViewerWord", word, sizeof word - 1, &size)) return;
    // The stored bytes need not end in a NUL, so one is put after them. The limit keeps the index
    // at 63 or less whatever size is reported.
    word[std::min<uint32_t>(size, sizeof word - 1)] = '\0';
    if (word[0]) g_settings.variableViewerWord = word;
}

bool ReadWindowRect(WindowRect* rect) {
    int32_t values[4];
    uint32_t size = 0;
    // A value that is not exactly 16 bytes long is refused even when the read succeeds, and the
    // caller's rectangle is then left untouched.
    if (!RegReadValue(kSubkeyMain, "WindowRect", values, sizeof values, &size) ||
        size != sizeof values)
        return false;
    *rect = WindowRect{values[0], values[1], values[2], values[3]};
    return true;
}

void WriteWindowRect(const WindowRect& rect) {
    const int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    RegWriteValue(kSubkeyMain, "WindowRect", platform::kRegBinary, values, sizeof values);
}

int ComputeScaledTextHeight(uint32_t screen_width, uint32_t screen_height) {
    // 0.00125 is 1/800, so this is the smaller of the two ratios to 800 x 600. 1024 x 768 gives
    // 1.28 and a height of 25; 1920 x 1080 gives 1.8 and 36.
    double scale = std::min(screen_width * 0.00125, screen_height / 600.0);
    return static_cast<int>(scale * 20);
}

int GetTextureFilterMin() {
    return static_cast<int>(g_settings.TextureFilterMin);
}
int GetTextureFilterMag() {
    return static_cast<int>(g_settings.TextureFilterMag);
}
int GetFieldReduce() {
    return static_cast<int>(g_settings.FieldReduce);
}
int GetCharReduce() {
    return static_cast<int>(g_settings.CharReduce);
}
int GetReflectLevel() {
    return static_cast<int>(g_settings.ReflectLevel);
}
int GetBumpMap() {
    return static_cast<int>(g_settings.BumpMap);
}

TextureFilterType GetTextureFilterType(int setting) {
    if (setting <= 0) return {TextureFilterKind::Point, 1};
    if (setting == 1) return {TextureFilterKind::Linear, 1};
    // Setting 2 gives 1 << 1 = 2 and setting 5 gives 1 << 4 = 16. The cap of 16 keeps the shift
    // inside 32 bits for any larger setting.
    return {TextureFilterKind::Anisotropic, 1u << std::min(setting - 1, 16)};
}

uint32_t HsvToArgb(int hue, int saturation, int value, int alpha) {
    hue = std::clamp(hue, 0, 359);
    saturation = std::clamp(saturation, 0, 255);
    value = std::clamp(value, 0, 255);
    alpha = std::clamp(alpha, 0, 255);
    int r = value, g = value, b = value;
    if (saturation != 0) {
        const int sector = hue / 60;
        const int f = hue % 60;
        // p is the lowest channel, q falls through the sector and t rises. Hue 90 with saturation
        // and value 255 is sector 1 with f = 30: p = 0 and q = 255 - 127 = 128, so the colour is
        // (128, 255, 0).
        const int p = value * (255 - saturation) / 255;
        const int q = value * (255 - saturation * f / 60) / 255;
        const int t = value * (255 - saturation * (60 - f) / 60) / 255;
        switch (sector) {
            case 0:
                r = value, g = t, b = p;
                break;
            case 1:
                r = q, g = value, b = p;
                break;
            case 2:
                r = p, g = value, b = t;
                break;
            case 3:
                r = p, g = q, b = value;
                break;
            case 4:
                r = t, g = p, b = value;
                break;
            default:
                r = value, g = p, b = q;
                break;
        }
    }
    // The casts come before the shifts because an alpha of 128 or more shifted by 24 does not fit
    // a signed int.
    return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(r) << 16 |
           static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

Hsva ArgbToHsv(uint32_t argb) {
    const int a = static_cast<int>(argb >> 24);
    const int r = static_cast<int>(argb >> 16 & 0xFF);
    const int g = static_cast<int>(argb >> 8 & 0xFF);
    const int b = static_cast<int>(argb & 0xFF);
    const int max = std::max({r, g, b});
    const int min = std::min({r, g, b});
    const int delta = max - min;
    Hsva out{0, max == 0 ? 0 : delta * 255 / max, max, a};
    // This also guards the divisions below: max is at most 255, so a delta of 1 or more gives a
    // saturation of at least 1, and delta cannot be 0 past this line.
    if (out.saturation == 0) return out;
    int h;
    if (max == r)
        h = 60 * (g - b) / delta;
    else if (max == g)
        h = 120 + 60 * (b - r) / delta;
    else
        h = 240 + 60 * (r - g) / delta;
    // Only the red branch can go below zero: 0xFFFF0080 gives 60 * (0 - 128) / 255 = -30, which
    // becomes 330.
    out.hue = h < 0 ? h + 360 : h;
    return out;
}
