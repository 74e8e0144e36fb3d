// Start-up, in order: the running-instance check, the crash notice, the system report, the
// drawing system, the display settings, "SafetyQuit", the window, sound and music, the
// device, input, the settings, the global script and the "start" script; then the main loop
// and the teardown. Steps whose parts are not in this build are named where they stand.
#include "shell/startup/startup.h"

#include <string>

#include "battle/flow/battle_front_end.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_font.h"
#include "foundation/di_application.h"
#include "foundation/direct_sound.h"
#include "foundation/ds_movie.h"
#include "foundation/log.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_paths.h"
#include "foundation/sound_effect.h"
#include "foundation/system_information.h"
#include "foundation/transform_snapshot.h"
#include "platform/system/fs.h"
#include "platform/system/system.h"
#include "platform/text/text.h"
#include "platform/window/single_instance.h"
#include "platform/window/timers.h"
#include "platform/window/window.h"
#include "platform/window/window_menu.h"
#include "shell/adventure/adv_mode.h"
#include "shell/app/adv_mode_host.h"
#include "shell/app/device_frame.h"
#include "shell/app/frame_driver.h"
#include "shell/app/main_window.h"
#include "shell/app/message_loop.h"
#include "shell/app/test_switches.h"
#include "shell/debug/variable_viewer.h"
#include "shell/modes/game_mode.h"
#include "shell/saves/save_slots.h"
#include "shell/script/script_machine.h"
#include "shell/settings/app_settings.h"
#include "shell/settings/present_parameters.h"
#include "shell/sound/music_player.h"
#include "shell/sound/voices.h"
#include "shell/title/title_data.h"
#include "sprite/billboard/billboard_core.h"

using namespace platform;

namespace {

DeviceFrameEnvironment* g_environment = nullptr;

StartupHooks g_hooks;

// The media kind of this build: 2, a network installation (not a CD).
constexpr int kMediaKind = 2;
bool g_media_is_cd = false;
int g_scaled_text_height = 20;

void SetSafetyQuit(uint32_t value) {
    RegWriteDword(kSubkeyMain, "SafetyQuit", value);
}

void CreateInput(Window* window) {
    LogPrintf("\r\n[DirectInput]");
    if (InputFailed(DIApplication_Create(nullptr))) return;
    DIApplication* di = GetDIApplication();
    if (!di) return;
    AttachTestPad();  // before the pad is chosen
    void* handle = WindowInputHandle(window);
    di->SetMouseDevice(handle, kCoopNonExclusive | kCoopForeground);
    di->SetKeyboardDevice(handle, kCoopNonExclusive | kCoopForeground);
    InputGuid guid;
    uint32_t size = 0;
    const bool named =
        RegReadValue(kSubkeyCustom, "PadGUID", guid.bytes, sizeof guid.bytes, &size) &&
        size == sizeof guid.bytes;
    int32_t r = kInputDeviceNotRegistered;
    if (named) r = di->SetPadDevice(handle, &guid, kCoopExclusive | kCoopForeground);
    // A named pad held by another program is kept; any other failure takes the first pad.
    if (!named || (InputFailed(r) && r != kInputAccessDenied))
        di->SetPadDevice(handle, nullptr, kCoopExclusive | kCoopForeground);
}

void Teardown() {
    ResetAdv();
    CloseVariableViewer();
    DSMovie_Destroy();
    DSMovie9_Destroy();
    ShutdownBattle();
    // The sprites' buffers and textures go while the device still exists.
    GetBillboardCore()->ReleaseAll(1);
    GetFrameHooks().update_billboards = nullptr;
    ReleaseCursorGraphics();
    if (g_environment) g_environment->ReleaseOverlayFont();
    D3D_ReleaseAllFonts();
    D3D_DeleteApplication();
    DestroyMusicWindows();
    DirectSound_Destroy();
    DetachTestPad();
    DIApplication_Destroy();
    KillAllTimers();
    FreeMainWindow();
}

// A start that cannot go on: the reason on stderr and in the log; nothing else was made.
void FailStart(const char* reason) {
    UserMessage((std::string(reason) + "\n").c_str());
    LogPrintf("%s", reason);
    ReleaseInstanceLock();
}

void LogProgramDirectoryOrigin() {
    switch (ProgramDirectorySource()) {
        case ProgramDirectoryOrigin::Argument0:
            LogPrintf(
                "Path: /proc/self/exe cannot be read; the folder of the program's name "
                "(argv[0]) is used.");
            break;
        case ProgramDirectoryOrigin::WorkingFolder:
            LogPrintf(
                "Path: neither /proc/self/exe nor the program's name (argv[0]) leads to "
                "the program; the working folder is used.");
            break;
        default:
            break;
    }
}

}  // namespace

StartupHooks& GetStartupHooks() {
    return g_hooks;
}

bool RunStartupDialogs() {
    if (!g_hooks.startup_form) {
        LoadDisplaySettings();
        LogPrintf("Start-up dialog: not available, the stored display settings are used");
        return true;
    }
    int form = kStartupBasic;
    for (;;) {
        const int result = g_hooks.startup_form(form);
        if (result == 1) return true;
        if (result == 2) return false;
        form = result == 3 ? kStartupAdvanced : kStartupBasic;
    }
}

int VornMain() {
    // A second copy of the same game would show a false crash notice and overwrite the
    // running one's settings and log: it leaves before it touches anything, showing nothing,
    // with one line at the end of the running copy's log (and on stderr) saying why.
    if (AcquireInstanceLock(kShortName) == InstanceLockResult::HeldElsewhere) {
        const std::string why = "vorn: already running from " + platform::NativeProgramDirectory() +
                                "; this start leaves.";
        AppendToEarlierLog();
        LogLineSafe(why.c_str());
        UserMessage((why + "\n").c_str());
        return 0;
    }
    // Without a display nobody would ever see the game, which would run until killed.
    if (!VideoHasDisplay()) {
        FailStart(
            "vorn: no display was found (DISPLAY and WAYLAND_DISPLAY are not set). Start vorn "
            "in a desktop session, or set SDL_VIDEODRIVER=offscreen to run it without a window.");
        return 1;
    }
    if (std::string error; !ReadTestSwitches(&error)) {
        FailStart(("vorn: " + error + ".").c_str());
        return 1;
    }

    // 1. The notice after a run that did not end cleanly.
    const uint32_t safety = RegReadDword(kSubkeyMain, "SafetyQuit");
    if (safety != 0) {
        // The notice copies the last run's log: this run's log begins after it.
        if (g_hooks.notice) {
            if (g_hooks.notice() == 2) {
                ReleaseInstanceLock();
                return 0;
            }
            LogPrintf("SafetyQuit: %u, the last run did not end cleanly", safety);
        } else {
            LogPrintf(
                "SafetyQuit: %u, the last run did not end cleanly (no notice dialog in this build)",
                safety);
        }
    }
    // 2-4. The system report, the product and the program.
    LogSystemInformation();
    LogPrintf("Product: %s %d.%02d", kShortName, kVersionMajor, kVersionMinor);
    LogPrintf("Path: %s%s", GetProgramDirectory(), kShortName);
    LogProgramDirectoryOrigin();
    g_media_is_cd = kMediaKind == 0;
    // 5. (No COM on this platform.)
    ReadSettings({});

    bool running = false;
    DeviceFrameEnvironment environment;
    g_environment = &environment;
    SetFrameEnvironment(&environment);
    do {
        // 6. The drawing system.
        if (!D3D_CreateApplication()) break;
        // 7. The display settings.
        if (!RunStartupDialogs()) break;
        SetTextureReduceSettings(GetFieldReduce(), GetCharReduce());
        // 8.
        g_scaled_text_height =
            ComputeScaledTextHeight(Settings().ScreenWidth, Settings().ScreenHeight);
        // 9-10.
        SetSafetyQuit(1);
        Window* window = CreateMainWindow();
        if (!window) break;
        // 11. Sound and music.
        LogPrintf("\r\n[DirectSound]");
        DirectSound_Create(window, nullptr);
        ReadSettings({"MusicDevice"});
        CreateMusicWindows(window, static_cast<int>(Settings().MusicDevice));
        // 12. The device.
        LogPrintf("\r\n[Direct3D]");
        D3DApplication* app = D3DApp();
        GfxPresentParams params = Settings().presentParams;
        if (GfxFailed(app->SetDevice(window, &params, app->adapter, app->deviceType,
                                     kDefaultBehaviourFlags))) {
            ShowMessageBox(window,
                           Utf8ToCp936("Direct3D初始化失败。请更新显卡的驱动程序。\n"
                                       "也不排除是因为更改了启动选项，而没满足运行标准的可能性。"),
                           Utf8ToCp936("错误"), kBoxOk | kBoxIconError);
            break;
        }
        Settings().presentParams = app->presentParams;
        SetGraphicsDriverInfo(app->adapterIdentifier.description);
        // 13.
        ApplyWindowStyle();
        D3D_ReportResources(kReportMemory);
        ClearBackBufferBlack();
        // 14-15. Input.
        CreateInput(window);
        // 16. The option values.
        ReadSettings({"MsgSkipUnseen", "MsgAutoInterval", "VoiceSkip", "SoundVolume", "MusicVolume",
                      "VoiceVolume", "AdvEffectEnable", "WndColor", "BaloonEnable", "BaloonTime",
                      "CursorAutoMove", "CursorSpeed"});
        SetSoundEffectVolumeSource(&Settings().SoundVolume);
        // 17.
        LoadMenuSkinAndFont();
        SetCursorType(0);
        // 18.
        ReadSettings(
            {"TextureFilterMin", "TextureFilterMag", "ReflectLevel", "BumpMap", "VariableViewer"});
        ReadVariableViewerWord();
        // 19. The scene, the global script, the system data of slot 20, the voice switches
        // and the title tables.
        if (g_hooks.install_scene) g_hooks.install_scene();
        GetFrameHooks().update_billboards = [](double dt) {
            GetBillboardCore()->Update(dt, false, 0);
        };
        CScript::Instance().LoadGlobal(GetFileName(PathKind::Script, "global"));
        LoadSystemData(true);
        LoadVoiceSettings();
        LoadTitleData();
        // 20. Wakes the sound device with an empty voice.
        PlaySoundFile(GetFileName(PathKind::Voice, "_none"), 10000, nullptr, 0xC0);
        // 21. The first script.
        StartScript(GetFileName(PathKind::Script, "start"), "top");
        // 22-23.
        RunMessageLoop();
        running = true;
    } while (false);
    if (running) SetSafetyQuit(0);

    Teardown();
    SetLastThreadEndedHandler(nullptr);
    SetFrameEnvironment(nullptr);
    g_environment = nullptr;
    SetSoundEffectVolumeSource(nullptr);
    SetScriptHost(nullptr);
    ReleaseInstanceLock();
    return 0;
}
