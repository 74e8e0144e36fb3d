// Fuzz target of the settings file through the program's own readers: the input replaces
// the settings file (as a writer replaces it, so the store reads it anew), then the option
// values, the display settings, the window position, the key and pad bindings and the voice
// switches are read as the start-up reads them, the store's keys are asked for, and for
// inputs whose last byte is odd one value is written back (a damaged file is kept aside and
// a new one written). Built with
// libFuzzer (-DVORN_FUZZ=ON, clang) or as a plain program that replays the files named on
// its command line.
#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/log.h"
#include "foundation/registry_settings.h"
#include "fuzz/replay_main.h"
#include "platform/system/registry.h"
#include "shell/input/adv_input.h"
#include "shell/settings/app_settings.h"
#include "shell/settings/present_parameters.h"
#include "shell/sound/voices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    FuzzGameTree("settings-fuzz");
    const std::string dir = platform::SettingsDirectory();
    std::filesystem::create_directories(dir);
    const std::string folder = dir + "/";
    WriteFuzzFile(folder, "settings.new", data, size);
    std::error_code ec;
    std::filesystem::rename(folder + "settings.new", folder + "settings", ec);

    ResetSettings();
    ResetInputBindings();
    ReadSettings({"MsgSkipUnseen", "MsgAutoInterval", "VoiceSkip", "SoundVolume", "MusicVolume",
                  "VoiceVolume", "AdvEffectEnable", "WndColor", "BaloonEnable", "BaloonTime",
                  "CursorAutoMove", "CursorSpeed", "MusicDevice", "SafetyQuit"});
    LoadDisplaySettings();
    WindowRect rect;
    ReadWindowRect(&rect);
    for (int action = 0; action < kAdvActionCount; ++action) {
        LoadKeyCustom(action);
        LoadPadCustom(action);
    }
    LoadVoiceSettings();
    uint8_t guid[16];
    uint32_t got = 0;
    RegReadValue("custom", "PadGUID", guid, sizeof guid, &got);
    platform::RegistryKeyExists("Software\\Quillmoor\\vorn\\voice", nullptr);
    // Writing syncs the file and its folder: only every other input pays for it.
    if (size && (data[size - 1] & 1)) {
        RegWriteDword("main", "SafetyQuit", 1);
        RegReadDword("main", "SafetyQuit");
    }
    return 0;
}
