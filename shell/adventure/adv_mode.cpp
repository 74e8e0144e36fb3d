#include "shell/adventure/adv_mode.h"

#include "battle/flow/battle_front_end.h"
#include "foundation/d3d_application.h"
#include "foundation/d3d_plane.h"
#include "foundation/d3d_texture.h"
#include "foundation/di_application.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/gfx/gfx.h"
#include "platform/input/input_keys.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_scene.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/message_canvas.h"
#include "shell/adventure/native_commands.h"
#include "shell/adventure/scene_layers.h"
#include "shell/app/frame_driver.h"
#include "shell/app/main_window.h"
#include "shell/app/test_switches.h"
#include "shell/dialogs/option_dialog.h"
#include "shell/input/adv_input.h"
#include "shell/input/typed_key_buffer.h"
#include "shell/menu/menu_window.h"
#include "shell/menu/menu_window_draw.h"
#include "shell/modes/game_mode.h"
#include "shell/script/script_machine.h"
#include "shell/settings/app_settings.h"
#include "shell/sound/music_player.h"
#include "shell/sound/voices.h"
#include "sprite/adv_sprite.h"

using namespace platform;

namespace {

bool g_view_set = false;
AdvSceneHost g_host;

}  // namespace

// --- Scripts and modes --------------------------------------------------------------------

bool StartScript(const char* file, const char* label, int32_t) {
    if (!g_view_set) {
        UpdateViewFromSettings();
        g_view_set = true;
    }
    Adv().skipMode = false;
    std::string name;
    if (file) {
        name = file;
    } else {
        const char* top = GetCurrentScriptName();
        if (!top) return false;
        name = top;
    }
    return CScript::Instance().Load(name.c_str(), label);
}

void EnterAdvMode(const char*, const char* label) {
    PushGameMode(kGameModeAdventure);
    if (label) {
        AdventureState& a = Adv();
        a.pageLineCounter = -1;
        a.readerWait = false;
        Links().releaseMouseCapture();
    }
}

bool EndScriptThread(const char*, bool explicit_end) {
    AdventureState& a = Adv();
    const bool none_left = CScript::Instance().threads().empty();
    if (none_left) a.readerWait = false;
    PopGameMode();
    a.windowVisible = false;
    a.windowFadeTimer = 0;
    RefreshMessageWindow();
    if (explicit_end) Links().refreshViewer();
    if (none_left) {
        if (const TestSwitches& t = GetTestSwitches(); t.words) {
            std::string words;
            for (uint32_t i = t.words_first; i <= t.words_last; ++i)
                words += " " + std::to_string(GetVar(i));
            LogPrintf("Test: the last script thread ended; words %u-%u:%s", t.words_first,
                      t.words_last, words.c_str());
        }
        Links().endProgram();
    }
    return explicit_end && GameMode == kGameModeAdventure;
}

void ResetAdv() {
    AdventureState& a = Adv();
    AdvLinks& l = Links();
    ClearScript();
    ResetGameMode();
    ReleaseAdvScene();
    l.backlogReset();
    l.setupTitle();
    l.endBattle(0);
    DestroyAllMenuWindows();
    a.shakeTimer = 0;
    a.skipMode = false;
    a.marginTimer = 0;
    a.skipDisabled = false;
    a.readerWait = false;
    a.transition.duration = a.transition.timer = 0;
    a.backlogFrozen = false;
    a.waitCounter = 0;
    a.fadesRunning = 0;
    a.pageLineCounter = -1;
    a.speakerName[0] = '\0';
    a.battleDrawnBehind = false;
    a.baseBlendMode = 1;
    a.flattenAtEnd = false;
    a.restartPending = false;
    l.destroyMovies();
    StopMusic();
    StopVoice();
    ReleaseScriptSounds();
    RestoreGlobals();
    l.restoreSystemVariables();
    l.initPlayerData(0);
    l.clearReadNewBit();
}

// --- Frame --------------------------------------------------------------------------------

void UpdateAdv(double dt) {
    UpdateAdvWith(dt, ReadAdvInput(GetDIApplication()));
    const AdventureState& a = Adv();
    MenuPermissions& permissions = GetMenuPermissions();
    permissions.load = a.loadAllowed;
    permissions.save = a.saveAllowed;
    permissions.title = a.titleAllowed;
    if (GameMode != kGameModeAdventure) ReleaseAdvScene();
}

void DrawAdv() {
    GfxDevice* d = D3D_Device();
    if (!d) return;
    AdventureState& a = Adv();
    DeviceScenePictures().ComposeAdvScene(1);
    if (a.skipping || a.autoMode)
        MascotSleep();
    else
        MascotWake();
    d->SetSamplerState(0, kSampAddressU, kAddressClamp);
    d->SetSamplerState(0, kSampAddressV, kAddressClamp);
    d->SetSamplerState(0, kSampMinFilter, kFilterPoint);
    d->SetSamplerState(0, kSampMagFilter, kFilterPoint);
    SetModulateStages(d);
    d->SetRenderState(kRsAlphaTestEnable, 0);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
    d->SetRenderState(kRsFogEnable, 0);
    d->SetRenderState(kRsLighting, 0);
    d->SetRenderState(kRsZEnable, kZTrue);
    d->SetRenderState(kRsZFunc, kCmpLessEqual);
    d->SetRenderState(kRsZWriteEnable, 0);
    DeviceMessageCanvas().DrawWindow([] { DeviceScenePictures().DrawFace(); });
}

intptr_t HandleAdvKey(Window*, uint32_t message, uintptr_t wparam, intptr_t) {
    AdvLinks& l = Links();
    switch (message) {
        case kMsgKeyDown:
            if (l.moviePlaying() &&
                (wparam == kKeyReturn || wparam == kKeyEscape || wparam == kKeySpace)) {
                l.destroyMovies();
                l.setDialogMode(false);
            }
            return 0;
        case kMsgMouseMove:
            l.setCursorType(Adv().fadesRunning != 0 || l.moviePlaying() ? 0 : 1);
            return 0;
        case kMsgLButtonDown:
        case kMsgRButtonDown:
            if (l.moviePlaying()) {
                l.destroyMovies();
                l.setDialogMode(false);
            }
            return 0;
        default:
            return 1;
    }
}

intptr_t MenuWindowsWndHook(Window*, uint32_t message, uintptr_t, intptr_t lparam) {
    if (message == kMsgDestroy) {
        DestroyAllMenuWindows();
        ReleaseMenuSkin();
    } else if (message == kMsgMouseMove && !LiveMenuWindows().empty()) {
        MenuPointerMoved(PointX(lparam), PointY(lparam));
    }
    return 0;
}

// --- Host ---------------------------------------------------------------------------------

bool AdvSceneHost::ShowText(const char* text) {
    return ::ShowText(text);
}
void AdvSceneHost::EnterAdvMode(const char* file, const char* label) {
    ::EnterAdvMode(file, label);
}
bool AdvSceneHost::EndScriptThread(const char* file, bool explicit_end) {
    return ::EndScriptThread(file, explicit_end);
}
bool AdvSceneHost::CallCommand(uint32_t number, ScrArgs args, double time_step) {
    return ::CallCommand(number, args, time_step);
}

// --- Installation -------------------------------------------------------------------------

void LoadMenuSkinAndFont() {
    SetMenuGraphics(&DeviceMenuGraphics());
    LoadMenuSkin(GetFileName(PathKind::Image, "frame.png"));
    SetMenuFont(MessageFontTemplate(20, true));
}

void InstallAdvScene() {
    SetScriptHost(&g_host);
    SetScenePictures(&DeviceScenePictures());
    SetMessageCanvas(&DeviceMessageCanvas());
    SetMenuGraphics(&DeviceMenuGraphics());
    SetGameModeHandler(kGameModeAdventure,
                       {[](double& dt) { UpdateAdv(dt); }, [](bool, bool) { DrawAdv(); }});
    SetRestartHandler([] {
        ResetAdv();
        StartScript(GetFileName(PathKind::Script, "start"), "restart");
    });
    SetVoiceSceneHooks({[] { return Adv().skipping; }, [] { Adv().waitCounter = 0; }});
    OptionDialogHooks options = GetOptionDialogHooks();
    options.releaseMessageBack = ReleaseMessageBack;
    SetOptionDialogHooks(std::move(options));

    FrameHooks& frame = GetFrameHooks();
    frame.update_adv_sprites = UpdateAdvSprites;
    frame.draw_adv_sprites = DrawAdvSprites;
    frame.update_menu_windows = [](double dt) { UpdateMenuWindows(dt); };
    frame.draw_menu_windows = [] { DrawMenuWindows(); };
    if (!frame.update_planes) frame.update_planes = [](double dt) { D3DPlane::UpdateAll(dt); };
    if (!frame.draw_planes) frame.draw_planes = [] { D3DPlane::DrawAll(); };
    frame.flatten_scene = [] { DeviceScenePictures().FlattenScene(); };

    MainWindowHooks& window = GetMainWindowHooks();
    window.menu_windows = MenuWindowsWndHook;
    window.adventure_keys = HandleAdvKey;
    window.toggle_skip_mode = ToggleSkipMode;
    window.toggle_auto_mode = ToggleAutoMode;
    window.skip_mode_on = [] { return Adv().skipMode; };
    window.auto_mode_on = [] { return Adv().autoMode; };
    window.return_to_title = [] {
        ResetAdv();
        StartScript(GetFileName(PathKind::Script, "start"), "restart");
    };

    MenuPointerHooks& pointer = GetMenuPointerHooks();
    pointer.pointer = [](int32_t* x, int32_t* y) {
        int px = -1, py = -1;
        GetPointerPosition(&px, &py);
        if (px < 0 || py < 0) return false;
        *x = px;
        *y = py;
        return true;
    };
    pointer.setPointerTarget = [](int32_t x, int32_t y) { SetCursorMoveTarget(x, y); };
    pointer.clearPointerTarget = [] { SetCursorMoveTarget(-1, -1); };
    pointer.setCursorType = [](int32_t cell) { SetCursorType(cell); };

    AdvLinks& l = Links();
    l.setCursorType = [](int32_t cell) { SetCursorType(cell); };
    l.checkTypedWord = [](const char* word) { return CheckTypedWord(word); };
    l.endProgram = [] {
        if (GetMainWindow()) SendMessage(GetMainWindow(), kMsgDestroy, 0, 0);
    };
    l.setDialogMode = [](bool on) { SetDialogMode(on); };
    l.deviceWindowed = [] {
        const D3DApplication* app = D3DApp();
        return !app || !app->device || app->presentParams.windowed != 0;
    };
    l.endBattle = [](int32_t result) { EndBattle(result); };
    l.beginBattle = [](int32_t stage, int32_t mode, bool test) {
        return BeginBattle(stage, mode, test);
    };
    l.beginUnitSelect = [] { return BeginUnitSelect(); };
    l.beginShowRank = [] { return BeginShowRank(); };
    l.drawBattle = [](void* target) {
        return DrawBattle(static_cast<platform::GfxTexture*>(target), false, false);
    };
}
