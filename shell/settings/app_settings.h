// AppSettings: the in-memory copies of the settings of the subkey "main" that every reader
// uses while the game runs. Start-up fills them from the settings store; option pages change
// them at once and write the store when they close. A value that is missing keeps its
// default; one outside its range is clamped (a stored screen size or cursor speed of 0 would
// otherwise divide by zero).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/gfx/gfx.h"

inline constexpr char kSubkeyMain[] = "main";
inline constexpr char kSubkeyVoice[] = "voice";
inline constexpr char kSubkeyCustom[] = "custom";

struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct AppSettings {
    // Display, chosen in the start-up dialog.
    uint32_t DevType = 1;
    uint32_t Fullscreen = 1;
    uint32_t Vsync = 1;
    uint32_t HWCursor = 1;
    uint32_t DrawMode = 0;
    uint32_t ScreenWidth = 800;
    uint32_t ScreenHeight = 600;
    uint32_t RefreshRate = 0;
    uint32_t FieldReduce = 0;
    uint32_t CharReduce = 0;
    uint32_t DepthFormat = 0;
    uint32_t Fullcolor = 0;
    WindowRect windowRect;  // "WindowRect", the last windowed run's rectangle
    // Sound.
    uint32_t MusicDevice = 1;
    uint32_t SoundVolume = 10000;
    uint32_t MusicVolume = 10000;
    uint32_t VoiceVolume = 10000;
    // Messages.
    uint32_t MsgSkipUnseen = 0;
    uint32_t MsgAutoInterval = 500;
    uint32_t MsgUseRuby = 1;  // not read back: on in every run
    uint32_t WndColor = 0x80000000;
    uint32_t VoiceSkip = 0;
    // Interface.
    uint32_t AdvEffectEnable = 1;
    uint32_t BaloonEnable = 1;
    uint32_t BaloonTime = 1000;
    uint32_t CursorAutoMove = 1;
    uint32_t CursorSpeed = 4;
    uint32_t TextureFilterMin = 1;
    uint32_t TextureFilterMag = 1;
    uint32_t ReflectLevel = 1;
    uint32_t BumpMap = 1;
    // Debugging: the variable viewer opens on its typed word only when switched on.
    uint32_t VariableViewer = 0;
    std::string variableViewerWord = "mdyilcby";  // "VariableViewerWord"
    // The device's present parameters, prepared from the display settings.
    platform::GfxPresentParams presentParams = DefaultPresentParams();
    // The full-screen refresh rate chosen with the screen size.
    uint32_t chosenRefreshRate = 0;

    static platform::GfxPresentParams DefaultPresentParams() {
        platform::GfxPresentParams p;
        p.enable_auto_depth_stencil = 1;  // a depth buffer is requested unless a form says not
        return p;
    }
};

// The program's one settings block.
AppSettings& Settings();

// Reads the named DWORD values of "main" into the block, in the order given.
void ReadSettings(std::initializer_list<const char*> names);
// Writes the named values from the block ("WndColorApply" is always written as 0).
void WriteSettings(std::initializer_list<const char*> names);
// The field of a named DWORD value, or null for a name that is not a setting.
uint32_t* SettingField(const char* name);

// The typed word that opens the variable viewer: "VariableViewerWord" when stored (and not
// empty), else the default; null while "VariableViewer" is off.
const char* VariableViewerWord();
void ReadVariableViewerWord();

bool ReadWindowRect(WindowRect* rect);
void WriteWindowRect(const WindowRect& rect);

// The whole block back to the defaults (tests, and a store that cannot be read).
void ResetSettings();

// min(width x 0.00125, height / 600) x 20, truncated: the message text height.
int ComputeScaledTextHeight(uint32_t screen_width, uint32_t screen_height);

// What the battle drawing reads of the settings.
int GetTextureFilterMin();
int GetTextureFilterMag();
int GetFieldReduce();
int GetCharReduce();
int GetReflectLevel();
int GetBumpMap();

// A filter setting as a sampler filter: 0 point, 1 linear, n >= 2 anisotropic with a
// maximum anisotropy of 2^(n-1).
enum class TextureFilterKind { Point, Linear, Anisotropic };
struct TextureFilterType {
    TextureFilterKind filter;
    uint32_t max_anisotropy;
};
TextureFilterType GetTextureFilterType(int setting);

// Hexcone conversions in integer arithmetic (divisions truncate). Saturation 0 is grey with
// hue 0; the alpha byte passes through.
uint32_t HsvToArgb(int hue, int saturation, int value, int alpha);
struct Hsva {
    int hue, saturation, value, alpha;
};
Hsva ArgbToHsv(uint32_t argb);
