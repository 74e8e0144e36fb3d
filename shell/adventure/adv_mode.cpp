// Index of this file:
// [SECTION] State
// [SECTION] Scripts and modes
// [SECTION] Frame
// [SECTION] Host
// [SECTION] Installation
#include "shell/adventure/adv_mode.h"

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
#include "shell/input/adv_input.h"
#include "shell/input/typed_key_buffer.h"
#include "shell/menu/menu_window.h"
#include "shell/menu/menu_window_draw.h"
#include "shell/modes/game_mode.h"
#include "shell/script/script_bridge.h"
#include "shell/script/script_machine.h"
#include "shell/settings/app_settings.h"
#include "shell/sound/music_player.h"
#include "shell/sound/voices.h"
#include "sprite/adv/adv_sprite.h"

using namespace platform;

// ---------------------------------------------------------------------------------------
// [SECTION] State

namespace {

// Lets the first StartScript set up the view from the settings; later scripts and ResetAdv leave
// it alone.
bool g_view_set = false;
// Static because InstallAdvSceneObjects hands out its address. It holds no state of its own.
AdvSceneHost g_host;

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Scripts and modes

bool StartScript(const char* file, const char* label, int32_t) {
    if (!g_view_set) {
        UpdateViewFromSettings();
        g_view_set = true;
    }
    // Skip mode does not carry over into a new script. A held skip key still skips, since
    // UpdateAdvWith reads it every frame.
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

// Each call pushes a mode, which EndScriptThread pops again, so the two must stay paired. Only a
// call with a label starts the page state afresh; without one, a reader wait in progress is kept.
void EnterAdvMode(const char*, const char* label) {
    PushGameMode(kGameModeAdventure);
    if (label) {
        AdventureState& a = Adv();
        a.pageLineCounter = -1;
        a.readerWait = false;
        Links().releaseMouseCapture();
    }
}

// True only for an explicit end that still leaves the adventure mode running, as when one
// adventure script was entered over another. The mode is tested after the pop, so it is the
// uncovered mode that counts.
bool EndScriptThread(const char*, bool explicit_end) {
    AdventureState& a = Adv();
    // With no thread left nobody can answer a reader wait, so it is dropped at once. Ending the
    // program comes last, after the mode is popped and the message window is hidden.
    const bool none_left = CScript::Instance().threads().empty();
    if (none_left) a.readerWait = false;
    PopGameMode();
    a.windowVisible = false;
    a.windowFadeTimer = 0;
    RefreshMessageWindow();
    if (explicit_end) Links().refreshViewer();
    if (none_left) Links().endProgram();
    return explicit_end && GameMode == kGameModeAdventure;
}

// Brings the whole engine back to an empty start. The scene's fields are cleared one by one, so a
// new field that must not leak into the next game needs its own line here. The scripts go first,
// then the modes and the scene they were driving.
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
    // Menus are freed a frame later, and a new one may take the address of the choice menu.
    a.choiceMenu = nullptr;
    a.choiceCancellable = false;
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
    // A page read for the first time just before the reset (a quit, a load, the title)
    // still counts as read: the table is written before the next script run would have.
    if (l.lastMarkNew()) l.saveReadFlags();
    // Has to follow the save above, which asks lastMarkNew for the very bit dropped here.
    l.clearReadNewBit();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Frame

void UpdateAdv(double dt) {
    // Input is taken once and handed on as a frame, so every step of the update sees the same
    // keys.
    UpdateAdvWith(dt, ReadAdvInput(GetDIApplication()));
    // A script run inside the update may have left the adventure mode. The pictures, the message
    // canvas and the mascot are then released in the same frame.
    if (GameMode != kGameModeAdventure) ReleaseAdvScene();
}

// Composes the scene pictures first, then draws the message window over them with the face drawn
// from inside it. Without a device there is nothing to do.
void DrawAdv() {
    GfxDevice* d = D3D_Device();
    if (!d) return;
    AdventureState& a = Adv();
    DeviceScenePictures().ComposeAdvScene(1);
    // Repeated every frame at little cost: MascotSwitch returns early when the wanted label, or
    // the one leading to it, is already playing.
    if (a.skipping || a.autoMode)
        MascotSleep();
    else
        MascotWake();
    // Set after composing, so the window does not depend on the states the pictures left behind.
    // Clamping stops the opposite texture edge from showing at the border, and point filtering
    // keeps the text from being blurred.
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
    // The depth test stays on but nothing is written, so the window respects existing depth
    // without changing it for later drawing.
    d->SetRenderState(kRsZWriteEnable, 0);
    DeviceMessageCanvas().DrawWindow([] { DeviceScenePictures().DrawFace(); });
}

intptr_t HandleAdvKey(Window*, uint32_t message, uintptr_t wparam, intptr_t) {
    AdvLinks& l = Links();
    switch (message) {
        case kMsgKeyDown:
            // Return, Escape and Space end a running movie. Other key presses are also answered
            // with 0, because the scene reads its keys through ReadAdvInput and not from messages.
            if (l.moviePlaying() &&
                (wparam == kKeyReturn || wparam == kKeyEscape || wparam == kKeySpace)) {
                l.destroyMovies();
                l.setDialogMode(false);
            }
            return 0;
        case kMsgMouseMove:
            // The conditional covers the whole "or": type 0 while a fade or a movie runs, type 1
            // otherwise.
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
        // The windows go before the skin they are drawn with.
        DestroyAllMenuWindows();
        ReleaseMenuSkin();
    } else if (message == kMsgMouseMove && !LiveMenuWindows().empty()) {
        MenuPointerMoved(PointX(lparam), PointY(lparam));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Host

bool AdvSceneHost::ShowText(const char* text) {
    // The leading :: selects the free function; without it this method, and the ones below, would
    // call themselves without end.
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
bool AdvSceneHost::RefreshVariableViewer(const char*, int32_t position) {
    Adv().speakerName[0] = '\0';
    // Position -1 means the label was not found: the viewer is left alone and the caller gets
    // false. Otherwise an open viewer is refreshed.
    if (position == -1) return false;
    AdvLinks& l = Links();
    if (l.viewerOpen()) l.refreshViewer();
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Installation

void LoadMenuSkinAndFont() {
    // Sets the graphics itself, so loading the skin does not rely on InstallAdvSceneObjects having
    // run first.
    SetMenuGraphics(&DeviceMenuGraphics());
    LoadMenuSkin(GetFileName(PathKind::Image, "frame.png"));
    SetMenuFont(MessageFontTemplate(20, true));
}

void InstallAdvSceneObjects() {
    SetScriptHost(&g_host);
    SetScriptBridgeServices({StartScript, [](bool drawn) { Adv().battleDrawnBehind = drawn; }});
    SetScenePictures(&DeviceScenePictures());
    SetMessageCanvas(&DeviceMessageCanvas());
    SetMenuGraphics(&DeviceMenuGraphics());
    // The hooks read Adv() when called, so they see the skipping state of the current frame. The
    // second one drops a running wait, leaving RunScriptStep nothing to count down.
    SetVoiceSceneHooks({[] { return Adv().skipping; }, [] { Adv().waitCounter = 0; }});
}
