/*
 * Connects the shell's separately built parts by filling the function tables they call each other
 * through. InstallShellRooms fills in the dialogs at once and only stores InstallAdvScene in
 * StartupHooks, so the scene's part runs when the start-up calls that hook. InstallAdvScene then
 * runs the smaller installers and adds its own entries to the same shared tables: the window,
 * frame and option dialog hooks and the scene's links. Most entries are small lambdas that look up
 * the window, the settings or the view when they are called, so they follow later changes.
 * OptionDialogHooks is filled by several installers, each of which copies the table, changes its
 * own fields and sets it back.
 */
#include "shell/startup/wiring.h"

#include <cstdint>
#include <string>

#include "battle/flow/battle_front_end.h"  // the battle's entry points behind the scene's links
#include "battle/stage/field_backdrop.h"   // the title's field backdrop and what it needs
#include "battle/stage/input_condition.h"  // the halt flag the battle's bindings read
#include "effects/cut_in.h"                // the screen placement the cut-ins draw in
#include "foundation/d3d_application.h"
#include "foundation/d3d_plane.h"
#include "foundation/ds_movie.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window_messages.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_mode.h"
#include "shell/adventure/adv_scene.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/message_canvas.h"
#include "shell/adventure/scene_layers.h"
#include "shell/app/frame_driver.h"
#include "shell/app/main_window.h"
#include "shell/app/test_switches.h"
#include "shell/backlog/backlog.h"
#include "shell/backlog/read_records.h"
#include "shell/debug/variable_viewer.h"
#include "shell/dialogs/notice_dialog.h"
#include "shell/dialogs/option_dialog.h"
#include "shell/dialogs/startup_dialog.h"
#include "shell/input/typed_key_buffer.h"
#include "shell/menu/menu_window.h"
#include "shell/modes/game_mode.h"
#include "shell/saves/save_slots.h"
#include "shell/script/game_variables.h"
#include "shell/settings/app_settings.h"
#include "shell/sound/voices.h"
#include "shell/startup/startup.h"
#include "shell/title/title_data.h"
#include "shell/title/title_menus.h"
#include "shell/title/title_screen.h"
#include "sprite/adv/adv_sprite.h"

using namespace platform;

namespace {

// The main window's Load, Save and Title commands follow what the scene allows.
void ShowMenuPermissions() {
    const AdventureState& a = Adv();
    MenuPermissions& permissions = GetMenuPermissions();
    permissions.load = a.loadAllowed;
    permissions.save = a.saveAllowed;
    permissions.title = a.titleAllowed;
}

// Headless runs name words whose values the test reads once the story is over.
void LogTestWords() {
    // Called from the endProgram link before the window is told to go; without the words switch it
    // does nothing.
    const TestSwitches& t = GetTestSwitches();
    if (!t.words) return;
    LogPrintf("Test: the last script thread ended; words %u-%u:%s", t.words_first, t.words_last,
              TestWordsText().c_str());
}

// Mode 6: the title screen with its window messages, its pointer and posts to the main
// window, the save slots behind its load menu, and the title tables behind the scene's links.
void InstallTitleScreen() {
    // A mode handler is a pair: the update, which gets the frame's time step by reference, and the
    // draw, whose two flags the title does not use.
    SetGameModeHandler(kGameModeTitle,
                       {[](double& dt) { UpdateTitle(dt); }, [](bool, bool) { DrawTitle(); }});
    GetMainWindowHooks().title = TitleWndProc;
    TitleWindowHooks& w = GetTitleWindowHooks();
    // Both this and setPointer look the window up on each call and drop the request when there is
    // none.
    w.post = [](uint32_t message, uintptr_t wparam, intptr_t lparam) {
        if (GetMainWindow()) PostMessage(GetMainWindow(), message, wparam, lparam);
    };
    w.setPointer = [](int32_t x, int32_t y) {
        if (GetMainWindow()) SetCursorClientPos(GetMainWindow(), x, y);
    };
    w.pointer = [](int32_t* x, int32_t* y) {
        // The -1 start values count as "no pointer". Here x and y are written even when the result
        // is false, unlike the battle's and the menus' pointer hooks below, which leave them
        // alone.
        int px = -1, py = -1;
        GetPointerPosition(&px, &py);
        *x = px;
        *y = py;
        return px >= 0 && py >= 0;
    };
    // The load menu shows the slots as the menu bar's load commands do.
    SetTitleSlotSource([](int slot) {
        // Read again on each call, so the menu gets the label and the used flag as they stand at
        // that moment.
        const SlotInfo& info = GetSlotInfo(slot);
        return TitleSlotInfo{SlotLabel(info), info.used};
    });
    AdvLinks& l = Links();
    // The true asks for the flag file to be written as soon as a flag is newly set; a flag that is
    // already set causes no write.
    l.setPictureFlag = [](const char* picture) { SetPictureFlag(picture, true); };
    l.setMeFlag = [](const char* script) { SetMeFlag(script, true); };
    l.titleCommand = TitleCommand;
    l.setupTitle = SetupTitle;
}

// The adventure scene's movie callback: at the end of the stream both players go and the
// game runs on.
int32_t MovieEnded(int32_t event) {
    // Any other event answers 1 and leaves the movie alone. Both players share this callback, and
    // the event does not say which one sent it, so both are destroyed.
    if (event != kMovieEventComplete) return 1;
    DSMovie_Destroy();
    DSMovie9_Destroy();
    SetDialogMode(false);
    return 0;
}

void DestroyMovies() {
    DSMovie_Destroy();
    DSMovie9_Destroy();
}

// Native command 29: the letterboxing player first, the plain one when it cannot play.
bool StartMovie(const char* path, int32_t attenuation) {
    Window* window = GetMainWindow();
    // The callback is set before Play, so that even a very short stream finds it at its end. When
    // the create fails, this player is destroyed before the plain one opens the same path on the
    // same window; if that fails too, it is destroyed as well and the caller gets false.
    if (DSMovie9_Create(path, window, nullptr) == kMovieOk) {
        DSMovie9_SetCallback(MovieEnded);
        DSMovie9_Play(false);
        DSMovie9_SetVolume(attenuation);
        return true;
    }
    DSMovie9_Destroy();
    if (DSMovie_Create(path, window, nullptr) == kMovieOk) {
        DSMovie_SetCallback(MovieEnded);
        DSMovie_Play(false);
        DSMovie_SetVolume(attenuation);
        return true;
    }
    DSMovie_Destroy();
    return false;
}

// Movies: the links of native commands 29 and 30, the frame's movie steps, the window's
// notification message and the option pages' movie volume.
void InstallMovies() {
    AdvLinks& l = Links();
    l.moviePlaying = AnyMoviePlaying;
    l.destroyMovies = DestroyMovies;
    l.startMovie = StartMovie;
    MainWindowHooks& window = GetMainWindowHooks();
    window.movie_playing = AnyMoviePlaying;
    window.destroy_movies = DestroyMovies;
    window.movie_notify = [](Window* w) {
        // The message does not tell which player it is for, so each is asked whether it plays. The
        // second question comes after the first player has handled the message, and so sees the
        // state that handling left behind.
        if (DSMovie_IsPlaying()) DSMovie_OnNotify(w);
        if (DSMovie9_IsPlaying()) DSMovie9_OnNotify(w);
    };
    FrameHooks& frame = GetFrameHooks();
    frame.update_movies = UpdateMovies;
    frame.draw_movies = DrawMovies;
    frame.movies_next_due = MoviesNextDue;
    // The clock is a function, not a value: the movies read the frame clock as it is at the time
    // of the call.
    SetMovieClock([] { return Frame().FrameClock; });
    // Copy, change one field, set back: a freshly built table would lose mainWindow and
    // repaintGame, which InstallShellDialogs has put there.
    OptionDialogHooks options = GetOptionDialogHooks();
    options.setMovieVolume = [](int32_t attenuation) {
        // The volume goes to both players, so the option page need not know which one is in use.
        DSMovie_SetVolume(attenuation);
        DSMovie9_SetVolume(attenuation);
    };
    SetOptionDialogHooks(std::move(options));
}

// What the battle reaches of the shell beyond the script words and the game mode.
void InstallBattleLinks() {
    BattleShellLinks& b = GetBattleShellLinks();
    b.checkTypedWord = [](const char* word) { return CheckTypedWord(word); };
    b.setCursorType = [](int32_t cell) { SetCursorType(cell); };
    b.cursorPosition = [](float* x, float* y) {
        // A negative coordinate means there is no position: the result is false and the caller's
        // floats keep their old values.
        int px = -1, py = -1;
        GetPointerPosition(&px, &py);
        if (px < 0 || py < 0) return false;
        *x = static_cast<float>(px);
        *y = static_cast<float>(py);
        return true;
    };
    b.screenSize = [](uint32_t* width, uint32_t* height) {
        *width = Settings().ScreenWidth;
        *height = Settings().ScreenHeight;
    };
    b.soundVolume = [] { return static_cast<int32_t>(Settings().SoundVolume); };
    b.voiceVolume = [] { return static_cast<int32_t>(Settings().VoiceVolume); };
    b.voiceEnabled = [](const char* name) { return IsVoiceEnabled(name); };
    b.charReduce = [] { return static_cast<int32_t>(GetCharReduce()); };
    // The filter settings are fetched on each call, so a change in the options reaches the battle
    // without a new installation.
    b.applyTextureFilter = [] {
        SetTextureFilter(0, 1, GetTextureFilterMin(), GetTextureFilterMag());
    };
    b.singleStep = [] { return Frame().StepRequest; };
    b.viewRect = [](float* rect) {
        const ViewRectangle& v = Adv().ViewRect;
        // A view without area gives false and leaves the array untouched. Otherwise the caller's
        // array must hold four floats, in the order left, top, right, bottom.
        if (v.width() <= 0 || v.height() <= 0) return false;
        rect[0] = static_cast<float>(v.left);
        rect[1] = static_cast<float>(v.top);
        rect[2] = static_cast<float>(v.right);
        rect[3] = static_cast<float>(v.bottom);
        return true;
    };
    SetInputHaltedQuery([] { return Frame().HaltFlag; });
}

// The field backdrop is one of the title's display hooks; it draws into the adventure
// screen's view with the filter and reduction settings, and gives the title its 2D states
// back before the items.
void InstallFieldBackdrop() {
    FieldBackdropHost& host = GetFieldBackdropHost();
    host.applyTextureFilter = [] {
        SetTextureFilter(0, 1, GetTextureFilterMin(), GetTextureFilterMag());
    };
    // The backdrop is given a rectangle in either case: with an empty view, for example left 0 and
    // right 0, it gets the full 800 by 600 area.
    host.viewRect = [] {
        const ViewRectangle& v = Adv().ViewRect;
        return v.width() > 0 && v.height() > 0 ? GfxRect{v.left, v.top, v.right, v.bottom}
                                               : GfxRect{0, 0, 800, 600};
    };
    host.restore2D = SetTitleDrawStates;
    // Copied once, at installation. Unlike the texture filter above, a later change of the field
    // reduction does not get through by this line.
    FieldBackdropReducePower() = static_cast<uint32_t>(GetFieldReduce());
}

// The cut-ins cover the adventure screen's view, like the battle's other screens.
void InstallCutInView() {
    EffectScreenViewProvider() = [] {
        const AdventureState& a = Adv();
        // A scale of 0 or less means that the view has not been set up; the cut-ins then use the
        // default placement instead of being scaled to nothing.
        return a.ViewScale > 0 ? EffectScreenView{a.ViewScale, a.ViewRect.left, a.ViewRect.top}
                               : EffectScreenView{};
    };
}

}  // namespace

// Reached through the install_scene hook, not called from main. The installers called first write
// into the same Links(), window hooks and frame hooks as the assignments below, so a field set in
// both places would keep the later value.
void InstallAdvScene() {
    InstallAdvSceneObjects();
    InstallBacklog();
    InstallReadRecords();
    InstallSaves();
    SetVoiceStartedHook([](const char* name) {
        if (GetTestSwitches().voices) LogPrintf("Test: voice %s starts", name);
    });
    InstallTitleScreen();
    InstallMovies();
    InstallBattleLinks();
    InstallFieldBackdrop();
    InstallCutInView();
    // The menu permissions are copied right after UpdateAdv, so the window's commands reflect what
    // this very update allowed.
    SetGameModeHandler(kGameModeAdventure, {[](double& dt) {
                                                UpdateAdv(dt);
                                                ShowMenuPermissions();
                                            },
                                            [](bool, bool) { DrawAdv(); }});
    // The reset must come first; the other way round it would hit the script that has just been
    // started. The window's return_to_title does the same two steps.
    SetRestartHandler([] {
        ResetAdv();
        StartScript(GetFileName(PathKind::Script, "start"), "restart");
    });
    // Copied and set back again, so that the movie volume hook from InstallMovies and the hooks of
    // the dialogs stay in place.
    OptionDialogHooks options = GetOptionDialogHooks();
    options.releaseMessageBack = ReleaseMessageBack;
    SetOptionDialogHooks(std::move(options));

    FrameHooks& frame = GetFrameHooks();
    frame.update_adv_sprites = UpdateAdvSprites;
    frame.draw_adv_sprites = DrawAdvSprites;
    frame.update_menu_windows = [](double dt) { UpdateMenuWindows(dt); };
    frame.draw_menu_windows = [] { DrawMenuWindows(); };
    // The two plane hooks are filled only when empty, so a plane update or draw that was installed
    // earlier is kept; the other frame hooks here are overwritten.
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
    window.save_to_slot = [](uint16_t id) { SaveToSlot(id); };
    window.load_from_slot = [](uint16_t id) { SetScriptData(id); };
    window.relabel_slots = [](platform::MenuBar& menu) { ReadSaveHeaders(menu); };
    window.return_to_title = [] {
        ResetAdv();
        StartScript(GetFileName(PathKind::Script, "start"), "restart");
    };

    MenuPointerHooks& pointer = GetMenuPointerHooks();
    pointer.pointer = [](int32_t* x, int32_t* y) {
        // As in the battle's cursor hook, false leaves x and y unwritten.
        int px = -1, py = -1;
        GetPointerPosition(&px, &py);
        if (px < 0 || py < 0) return false;
        *x = px;
        *y = py;
        return true;
    };
    pointer.setPointerTarget = [](int32_t x, int32_t y) { SetCursorMoveTarget(x, y); };
    // The target (-1, -1) stands for no target, so clearing needs no call of its own.
    pointer.clearPointerTarget = [] { SetCursorMoveTarget(-1, -1); };
    pointer.setCursorType = [](int32_t cell) { SetCursorType(cell); };

    AdvLinks& l = Links();
    l.setCursorType = [](int32_t cell) { SetCursorType(cell); };
    l.checkTypedWord = [](const char* word) { return CheckTypedWord(word); };
    l.viewerOpen = VariableViewerOpen;
    l.refreshViewer = RefreshVariableViewerValues;
    l.createViewer = [] { OpenVariableViewer(GetMainWindow()); };
    // The test words are logged before the destroy message goes out, because that message starts
    // the end of the window. Without a window only the logging happens.
    l.endProgram = [] {
        LogTestWords();
        if (GetMainWindow()) SendMessage(GetMainWindow(), kMsgDestroy, 0, 0);
    };
    l.setDialogMode = [](bool on) { SetDialogMode(on); };
    // Without an application or a device the answer is windowed. Only an existing device whose
    // present parameters have windowed at 0 gives false.
    l.deviceWindowed = [] {
        const D3DApplication* app = D3DApp();
        return !app || !app->device || app->presentParams.windowed != 0;
    };
    l.endBattle = [](int32_t result) { EndBattle(result); };
    l.beginBattle = [](int32_t stage, int32_t mode, bool test) {
        return BeginBattle(stage, mode, test);
    };
    l.showFieldBackdrop = [](const char* field) { return ShowTitleFieldBackdrop(field); };
    l.beginUnitSelect = [] { return BeginUnitSelect(); };
    l.beginShowRank = [] { return BeginShowRank(); };
    l.showRankingBoard = [](int32_t difficulty) { return ShowTitleRankingBoard(difficulty); };
    // The script's number becomes a yes or no: any value other than 0 inherits.
    l.initPlayerData = [](int32_t inherit) { InitPlayerData(inherit != 0); };
    l.storePlayerData = StorePlayerData;
    l.restorePlayerData = RestorePlayerData;
    l.checkPlayerData = CheckPlayerData;
    l.getPlayerValue = GetPlayerValue;
    // The score goes out through the pointer, which must not be null; the result is true for any
    // stage and difficulty.
    l.getHighScore = [](int32_t stage, int32_t difficulty, int32_t* score) {
        *score = GetHighScore(stage, difficulty);
        return true;
    };
    l.resetAllHighScores = ResetAllHighScores;
    // The link carries the target as an untyped pointer so that the scene need not know the
    // texture type. The caller must pass a GfxTexture, since the cast checks nothing.
    l.drawBattle = [](void* target) {
        return DrawBattle(static_cast<platform::GfxTexture*>(target), false, false);
    };
}

// Runs from main before VornMain, so nothing here may need a window or a device yet; the functions
// are only stored.
void InstallShellDialogs() {
    StartupHooks& dialogs = GetStartupHooks();
    dialogs.notice = ShowNoticeDialog;
    dialogs.startup_form = ShowStartupForm;
    GetMainWindowHooks().options_dialog = [](uint16_t command) { ShowOptionsDialog(command); };
    OptionDialogHooks hooks = GetOptionDialogHooks();
    // The window is asked for at each call, because storing the pointer now would fix whatever it
    // is before the program has started.
    hooks.mainWindow = [] { return static_cast<void*>(GetMainWindow()); };
    hooks.repaintGame = [] { RunFrame(false); };
    SetOptionDialogHooks(std::move(hooks));
}

void InstallShellRooms() {
    InstallShellDialogs();
    // Stored, not called: the scene's installation needs the device and the input, which the
    // start-up creates first.
    GetStartupHooks().install_scene = InstallAdvScene;
}
