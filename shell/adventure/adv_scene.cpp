/*
 * Drives the adventure scene frame by frame: input changes the backlog, skip, auto and window
 * state, timers count down, and the script runs when nothing holds it. Script commands set up
 * waits, such as a page, a pause or a choice menu, mostly as fields of the shared AdventureState.
 * RunScriptStep reads those fields to decide whether the script goes on, and EndPage clears them
 * when the reader advances or skips. The order inside UpdateAdvWith matters, because skipping must
 * be settled before the timers and the script look at it.
 */
#include "shell/adventure/adv_scene.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/di_application.h"
#include "foundation/direct_sound.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "foundation/sound_effect.h"
#include "platform/audio/audio.h"
#include "platform/text/text.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/message_window.h"
#include "shell/adventure/scene_pictures.h"
#include "shell/adventure/scene_sprite.h"
#include "shell/script/script_machine.h"
#include "shell/settings/app_settings.h"
#include "shell/sound/voices.h"

// Index of this file:
// [SECTION] Helpers
// [SECTION] Mascot
// [SECTION] Text and pages
// [SECTION] Update
// [SECTION] Skip and auto
// [SECTION] Choices
// [SECTION] Message box
// [SECTION] Restart
// [SECTION] Release

// ---------------------------------------------------------------------------------------
// [SECTION] Helpers

namespace {

// Null until its file has been loaded and again after ReleaseAdvScene, so every user tests it
// first.
std::unique_ptr<SceneSprite> g_mascot;
std::function<void()> g_restart;

constexpr uint32_t kMascotFlags = kSpriteShown | kSpriteRunning | kSpriteLoop;

// In seconds, like dt. With effects switched off the time is 0 and the window changes at once.
float FadeTime() {
    return Settings().AdvEffectEnable ? 0.2f : 0.0f;
}

// A null label equals nothing, not even another null, so a mascot without a label is always
// switched.
bool SameLabel(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Mascot

SceneSprite* AdvMascot() {
    return g_mascot.get();
}

void SetMascotShown(bool shown) {
    if (!g_mascot) return;
    // Only the shown bit changes, so an animation keeps its running and loop flags while hidden.
    const uint32_t flags = g_mascot->Flags();
    g_mascot->SetFlags(shown ? flags | kSpriteShown : flags & ~kSpriteShown);
}

namespace {

// Declared early because the two functions need each other: MascotOnUpdate calls MascotSwitch,
// which installs MascotOnUpdate as the callback.
void MascotSwitch(bool sleep);

// Plays the resting label once the falling-asleep or waking label has ended. The end
// callback goes first: a resting label without pages ends as soon as it starts.
void MascotSettle(const char* label) {
    if (!g_mascot) return;
    // The mascot may have been hidden while the first label played, and settling must not bring it
    // back.
    const uint32_t shown = g_mascot->Flags() & kSpriteShown;
    g_mascot->SetEndCallback(nullptr);
    g_mascot->SetAnime(label, kSpriteRunning | kSpriteLoop | shown);
}

// Acts only when the auto mode differs from the one remembered. A hidden mascot is passed over by
// MascotSwitch, yet the new mode is still remembered.
int32_t MascotOnUpdate(uint32_t) {
    AdventureState& a = Adv();
    const int32_t mode = a.autoMode ? 1 : 0;
    if (mode != a.mascotModeMemory) {
        MascotSwitch(a.autoMode);
        a.mascotModeMemory = mode;
    }
    return 1;
}

// Falling asleep plays "goodnight" and then rests in "sleep"; waking plays "awake" and then
// "idle". Either label of the wanted pair counts as done, so calling this every frame does not
// restart the animation.
void MascotSwitch(bool sleep) {
    if (!g_mascot || !(g_mascot->Flags() & kSpriteShown)) return;
    const char* label = g_mascot->Label();
    if (sleep ? SameLabel(label, "sleep") || SameLabel(label, "goodnight")
              : SameLabel(label, "awake") || SameLabel(label, "idle"))
        return;
    // Both callbacks must be in place before SetAnime, since a label without pages ends as soon as
    // it starts.
    g_mascot->SetUpdateCallback(MascotOnUpdate);
    if (sleep)
        g_mascot->SetEndCallback([] {
            MascotSettle("sleep");
            return 1;
        });
    else
        g_mascot->SetEndCallback([] {
            MascotSettle("idle");
            return 1;
        });
    g_mascot->SetAnime(sleep ? "goodnight" : "awake", kMascotFlags);
    SetMascotShown(true);
    // Remembering the current mode keeps MascotOnUpdate from seeing a change and switching a
    // second time.
    Adv().mascotModeMemory = Adv().autoMode ? 1 : 0;
}

}  // namespace

void MascotSleep() {
    MascotSwitch(true);
}

void MascotWake() {
    MascotSwitch(false);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Text and pages

bool VoicePlaying() {
    DSSound* voice = CurrentVoice();
    if (!voice || !voice->buffer) return false;
    // Starting from 0 means that a status call which writes nothing reads as "not playing".
    uint32_t status = 0;
    voice->buffer->GetStatus(&status);
    return (status & platform::kStatusPlaying) != 0;
}

bool ShowText(const char* text) {
    // The text is recorded before it is drawn, so it enters the backlog whatever RenderText
    // returns.
    Links().backlogAdd(text);
    return RenderText(text);
}

void SetSpeakerName(const char* name) {
    AdventureState& a = Adv();
    std::string speaker;
    // A name such as "#12" takes global word 12. A null name or one starting with "*" leaves the
    // speaker empty.
    if (name && name[0] == '#') {
        speaker = FormatGlobalWord(static_cast<int32_t>(std::strtol(name + 1, nullptr, 10)));
    } else if (name && name[0] != '*') {
        speaker = name;
    }
    // The name is cut to the buffer on a character boundary.
    size_t keep = 0;
    for (size_t i = 0; i < speaker.size(); i += platform::CharLength(speaker, i)) {
        // One byte stays free for the terminator. With room for 5 bytes and two-byte characters,
        // keep goes 2, 4 and stops there, as 6 would not fit.
        if (i + platform::CharLength(speaker, i) > sizeof a.speakerName - 1) break;
        keep = i + platform::CharLength(speaker, i);
    }
    std::memcpy(a.speakerName, speaker.data(), keep);
    a.speakerName[keep] = '\0';
    a.pageLineCounter = -1;
    if (MessageCanvas* canvas = GetMessageCanvas(); canvas && canvas->HasTexture())
        canvas->ClearTexture();
    // The face goes with the old speaker, so a new one has to be set after the name.
    Scene().SetFace(nullptr);
}

void BeginReaderWait() {
    AdventureState& a = Adv();
    a.waitCounter = 0;
    a.readerWait = true;
    if (a.skipping || a.autoMode)
        MascotSleep();
    else
        MascotWake();
    // MascotSwitch ignored a hidden mascot just above. Once it is shown here, the call in DrawAdv
    // puts it to the right label.
    SetMascotShown(true);
}

// Starts the wait at the end of a page. A waitCounter of 0 waits for the reader; any other value
// is a countdown in milliseconds after which RunScriptStep moves on by itself.
void WaitForReader(uint32_t command, bool timed, uint32_t seconds) {
    AdventureState& a = Adv();
    if (MessageCanvas* canvas = GetMessageCanvas()) canvas->DropTextureBackup();
    BeginReaderWait();
    // With a voice playing, the interval only begins when the voice has ended, because
    // RunScriptStep does not count down before that. Without one, the time set for the page is
    // used.
    if (a.autoMode)
        a.waitCounter = VoicePlaying() ? Settings().MsgAutoInterval
                                       : static_cast<uint32_t>(std::max(a.autoPageTime, 0));
    // An explicit time replaces the auto-mode time: 3 seconds become 3000.
    if (timed) a.waitCounter = seconds * 1000;
    a.windowVisible = true;
    a.windowFadeTimer = 0;
    RefreshMessageWindow();
    // The mascot shows only when the reader has to act, not while a countdown runs.
    SetMascotShown(a.waitCounter == 0);
    Links().backlogClearVoice();
    const char* file = GetCurrentScriptName();
    // markRead comes before the settings test so that the page is recorded either way. Its true
    // result ends skip mode unless skipping unseen text is allowed.
    if (file && Links().markRead(file, PageOrdinal(command)) && !Settings().MsgSkipUnseen)
        a.skipMode = false;
}

// Holds the script without raising readerWait, so an advance press does not end the pause;
// skipping does, by zeroing the counter in RunScriptStep.
void TimedWait(uint32_t milliseconds) {
    AdventureState& a = Adv();
    a.waitCounter = milliseconds;
    a.windowVisible = false;
    a.windowFadeTimer = 0;
    RefreshMessageWindow();
    SetMascotShown(false);
    Links().setCursorType(0);
}

// Clears both kinds of wait and hides the window, so that the next script step can run. The voice
// is cut only if the settings ask for it; otherwise it plays on into the next page.
void EndPage(bool reset_cursor) {
    AdventureState& a = Adv();
    a.pageLineCounter = -1;
    a.readerWait = false;
    a.waitCounter = 0;
    a.windowVisible = false;
    a.windowFadeTimer = 0;
    RefreshMessageWindow();
    if (Settings().VoiceSkip && VoicePlaying()) StopVoice();
    if (reset_cursor) Links().setCursorType(0);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Update

namespace {

void ScrollBacklog(double dt, const AdvInputFrame& in) {
    AdventureState& a = Adv();
    AdvLinks& l = Links();
    if (!a.readerWait || !a.windowVisible || l.backlogEmpty()) return;
    a.backlogRepeatTimer = std::max(0.0, a.backlogRepeatTimer - dt);
    // Until the repeat time has run out, both keys and wheel are ignored.
    if (a.backlogRepeatTimer != 0) return;
    const bool back = in.wheel > 0 || in.backHeld;
    const bool forward = in.wheel < 0 || in.forwardHeld;
    if (!back && !forward) {
        // With nothing held, the next press counts as a first press again and gets the longer
        // delay.
        a.backlogFirstPress = 1;
        a.backlogRepeatTimer = 0;
        return;
    }
    // Scrolling back means the reader is reading: auto mode ends, and the countdown with it, so
    // the page does not move on.
    if (a.autoMode) {
        a.autoMode = false;
        a.skipMode = false;
        a.waitCounter = 0;
    }
    if (back)
        l.backlogScrollBack();
    else
        l.backlogScrollForward();
    if (in.wheel != 0) {
        a.backlogFirstPress = 1;
        a.backlogRepeatTimer = 0;
    } else {
        // With a delay of 0.5 and an interval of 0.1, a held key scrolls at about 0, 0.5, 0.6 and
        // 0.7 seconds. A wheel step sets no delay, so each one scrolls.
        a.backlogRepeatTimer = a.backlogFirstPress ? in.keyRepeatDelay : in.keyRepeatInterval;
        a.backlogFirstPress = a.backlogRepeatTimer == 0 ? 1 : 0;
    }
}

double CountDown(double timer, double dt) {
    // A finished timer is exactly 0, which the comparisons with 0 elsewhere rely on.
    return std::max(0.0, timer - dt);
}

// Step 8: runs the script unless something holds it.
void RunScriptStep(double dt, uint32_t ms) {
    AdventureState& a = Adv();
    AdvLinks& l = Links();
    // A margin, a running fade, a menu or the lack of threads holds the script, and holds the page
    // countdown with it.
    if (a.marginTimer != 0 || a.fadesRunning != 0 || CountMenuWindows(kMenuHidden) != 0 ||
        CScript::Instance().threads().empty())
        return;
    uint32_t b = ms;
    // In auto mode the countdown stands still while the voice plays. Afterwards the finished voice
    // is stopped and counting starts in the same frame.
    if (a.autoMode && a.waitCounter != 0 && CurrentVoice()) {
        if (VoicePlaying()) return;
        StopVoice();
    }
    if (a.skipping) {
        b = 0;
        a.waitCounter = 0;
    } else if (a.waitCounter > b) {
        // With 50 ms left and frames of 16 ms, the counter goes 34, 18, 2; the fourth frame ends
        // the wait and goes on to run the script.
        a.waitCounter -= b;
        return;
    } else if (a.waitCounter != 0) {
        b -= a.waitCounter;
        a.readerWait = false;
        a.pageLineCounter = -1;
        a.waitCounter = 0;
    }
    if (a.readerWait) {
        if (a.autoMode) {
            // Auto mode was switched on while a page was waiting for the reader, so the open-ended
            // wait becomes a counted one.
            a.readerWait = false;
            a.waitCounter = Settings().MsgAutoInterval;
            MascotSleep();
            return;
        }
        if (!a.skipping) {
            // The ordinary wait ends here on every frame; only EndPage, auto mode or skipping gets
            // past it.
            l.backlogRedisplay();
            return;
        }
        // Skipping out of the backlog takes two frames: the first returns to the latest page, the
        // next ends it.
        if (l.backlogViewing()) {
            l.backlogShowLatest();
            return;
        }
        EndPage(true);
    }
    // Newly read pages are written out before the script can mark further ones.
    if (l.lastMarkNew()) l.saveReadFlags();
    if (l.viewerOpen()) l.refreshViewer();
    RunScripts(dt);
    // A restart asked for by a script command waits until RunScripts has returned, so the scripts
    // are not torn down while they run.
    RunPendingRestart();
}

}  // namespace

void UpdateAdvWith(double dt, const AdvInputFrame& in) {
    AdventureState& a = Adv();
    AdvLinks& l = Links();
    // A frame shorter than 1 ms still counts as 1, for instance 0.0004 s; rounded down to 0 it
    // would never shorten a wait. Only a dt of 0 or less gives 0.
    const uint32_t ms = dt > 0 ? std::max<uint32_t>(1, static_cast<uint32_t>(dt * 1000)) : 0;

    // 1. The variable viewer, by its typed word, when the settings switch it on.
    const char* viewer_word = VariableViewerWord();
    if (viewer_word && l.deviceWindowed() && !l.viewerOpen() && l.checkTypedWord(viewer_word))
        l.createViewer();

    // 2. The mascot (tried again every frame while its file cannot be loaded; a game
    // without one is not asked to load it every frame).
    if (!g_mascot && FileExists(GetFileName(PathKind::Sprite, "mascot.qma"))) {
        g_mascot = CreateSceneSprite("mascot.qma");
        if (g_mascot)
            g_mascot->SetPosition(static_cast<float>(a.ViewRect.right - 40),
                                  static_cast<float>(a.ViewRect.bottom - 28));
    }

    // 3. Backlog scrolling.
    ScrollBacklog(dt, in);

    // 4. Skipping.
    if (a.skipDisabled) {
        a.skipping = false;
    } else {
        // Worked out anew each frame: skipMode stays on until cleared, while a held key skips only
        // as long as it is down.
        a.skipping = a.skipMode || in.skipHeld || in.skipPressed;
        if (a.skipping) {
            a.autoMode = false;
            a.windowFadeTimer = 0;
        }
    }
    if (!a.skipping) a.windowFadeTimer = static_cast<float>(CountDown(a.windowFadeTimer, dt));

    // 5. Advance.
    if (in.advancePressed) {
        // While the backlog is viewed, a press replays the voice of the entry and does not turn
        // the page.
        if (l.backlogViewing()) {
            if (a.readerWait && a.windowVisible && !l.backlogEmpty()) l.backlogReplayVoice();
        } else {
            // If the window was hidden, the first press only brings it back; the page ends with
            // the next one.
            if (a.readerWait && !a.windowVisible) {
                a.windowVisible = true;
                a.windowFadeTimer = FadeTime();
                SetMascotShown(true);
            } else if (a.readerWait) {
                EndPage(!in.leftButtonHeld);
            }
            a.skipMode = false;
            a.autoMode = false;
        }
    }

    // 6. Hide.
    if (in.hidePressed || (in.rightClick && !l.moviePlaying())) {
        // In the backlog the hide key is the way back to the latest page and leaves the window as
        // it is.
        if (l.backlogViewing()) {
            if (a.windowVisible && !l.backlogEmpty()) l.backlogShowLatest();
        } else {
            if (a.readerWait) {
                a.windowVisible = !a.windowVisible;
                a.windowFadeTimer = FadeTime();
                SetMascotShown(a.windowVisible);
                if (Settings().VoiceSkip && VoicePlaying()) StopVoice();
            }
            a.skipMode = false;
            a.autoMode = false;
        }
    }

    // 7. The scene's timers.
    if (a.skipping) {
        // Zeroing the timers also removes the margin that would otherwise hold the script in step
        // 8.
        a.shakeTimer = a.marginTimer = a.transition.timer = 0;
    } else {
        a.shakeTimer = CountDown(a.shakeTimer, dt);
        a.marginTimer = CountDown(a.marginTimer, dt);
        a.transition.timer = CountDown(a.transition.timer, dt);
    }
    // Dropped while skipping is disabled, so that it does not spring back once skipping is allowed
    // again.
    if (a.skipDisabled) a.skipMode = false;

    // 8. The script.
    RunScriptStep(dt, ms);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Skip and auto

void ToggleSkipMode() {
    AdventureState& a = Adv();
    // A page whose marking set a new bit is being read for the first time and cannot be skipped
    // unless the settings allow unseen text.
    const bool read_before = Settings().MsgSkipUnseen || !Links().lastMarkNew();
    a.skipMode = !a.skipMode && CountMenuWindows(kMenuHidden) == 0 && read_before;
    a.autoMode = false;
    if (a.skipDisabled || !a.skipMode) {
        // skipping is set at once so that it agrees with the mascot; the next UpdateAdvWith
        // derives it again from skipMode and the keys.
        a.skipping = false;
        MascotWake();
    } else {
        a.skipping = true;
        MascotSleep();
    }
}

void ToggleAutoMode() {
    AdventureState& a = Adv();
    AdvLinks& l = Links();
    a.autoMode = !a.autoMode && CountMenuWindows(kMenuHidden) == 0;
    // Auto mode cannot run on from an old backlog entry, so the latest page is shown first.
    if (a.autoMode && l.backlogViewing() && a.windowVisible && !l.backlogEmpty())
        l.backlogShowLatest();
    a.skipMode = false;
    if (a.skipping || a.autoMode)
        MascotSleep();
    else
        MascotWake();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Choices

MenuFontDesc MessageFontTemplate(int32_t height, bool bold) {
    return MenuFontDesc{"\xBA\xDA\xCC\xE5", height, bold ? 700 : 400, 134};  // "黑体"
}

int32_t ScriptCommandOrdinal(uint32_t command) {
    ScrThread* thread = CScript::Instance().top_thread();
    if (!thread || !thread->module) return -1;
    // Tells which call of this command in the file the thread stands at. Paired with the file
    // name, it identifies a page or a choice.
    return CallSiteIndex(*thread->module, command, thread->pc);
}

int32_t PageOrdinal(uint32_t command) {
    if (command != kTimedPageCommand) return ScriptCommandOrdinal(kPageCommand);
    ScrThread* thread = CScript::Instance().top_thread();
    const int32_t index = ScriptCommandOrdinal(kTimedPageCommand);
    // A result of 0 or more also proves that the thread and its module exist, so they are used
    // below without a test.
    if (index < 0) return -1;
    const auto sites = thread->module->call_sites.find(kPageCommand);
    const size_t pages = sites == thread->module->call_sites.end() ? 0 : sites->second.size();
    // Timed pages are numbered after all plain ones: with 40 plain pages, the timed page at index
    // 2 becomes 42, so the two kinds never share a number.
    return static_cast<int32_t>(pages) + index;
}

int32_t ChoiceMenuProc(MenuWindow* menu, int32_t code, intptr_t value, void*) {
    AdventureState& a = Adv();
    if (code == kMenuDecide && value >= 0) {
        const MenuItem* item = menu->GetItem(static_cast<int32_t>(value));
        if (!item) return 0;  // an index the menu does not have is ignored
        const int32_t chosen = item->value;
        // Choices that can be cancelled stay out of the history, just as ShowChoices does not look
        // them up.
        if (!a.choiceCancellable) {
            const char* file = GetCurrentScriptName();
            if (file) Links().choiceTestAndAdd(file, ScriptCommandOrdinal(20), chosen, true);
        }
        // Variable 9 gets the row and variable 10 the value of the item: choosing the third row
        // with value 7 stores 2 and 7.
        ScriptVariables().Store(9, static_cast<int32_t>(value));
        ScriptVariables().Store(10, chosen);
        PlaySoundEffect("se001", 100);
        DeleteMenuWindow(menu);
        return 1;
    }
    if (code == kMenuCancel && a.choiceCancellable) {
        // -1 in both tells the script apart from row 0, which is a real choice.
        ScriptVariables().Store(9, -1);
        ScriptVariables().Store(10, -1);
        PlaySoundEffect("se002", 100);
        DeleteMenuWindow(menu);
        return 1;
    }
    return 0;
}

MenuWindow* ShowChoiceMenu() {
    const uint32_t sh = Settings().ScreenHeight;
    // With character pictures on the stage the menu is placed lower, at 480 * 7 / 12 = 280 on a
    // screen 480 high.
    const int32_t y = Scene().HasStands() ? static_cast<int32_t>(sh * 7 / 12) : kMenuAuto;
    MenuWindow* menu =
        CreateMenuWindow(kMenuAuto, y, kMenuAuto, kMenuAuto, 24, ChoiceMenuProc, nullptr, 0);
    if (menu) menu->SetFont(MessageFontTemplate(20, true));
    SetMascotShown(false);
    return menu;
}

namespace {

MenuWindow* MenuUnderConstruction() {
    AdventureState& a = Adv();
    // The pointer may refer to a menu already deleted, so it is tested before use. While it is
    // alive, successive options gather in the same menu.
    if (!IsMenuWindowAlive(a.choiceMenu)) a.choiceMenu = ShowChoiceMenu();
    return a.choiceMenu;
}

std::string Padded(const char* text) {
    return std::string(" ") + (text ? text : "") + " ";
}

}  // namespace

void AddChoiceOption(const char* text, int32_t value, const char* balloon) {
    MenuWindow* menu = MenuUnderConstruction();
    if (!menu) return;
    if (text && text[0] == '*') {
        // The size before adding is the row this option will get: after two options, a third
        // marked with "*" sets selected to 2.
        menu->selected = static_cast<int32_t>(menu->items.size());
        ++text;
    }
    MenuItem item;
    item.text = Padded(text);
    item.value = value;
    if (balloon) item.balloon = balloon;
    menu->AddItem(item);
}

void ShowChoices(const char* const* options, int32_t count, bool cancellable) {
    AdventureState& a = Adv();
    MenuWindow* menu = MenuUnderConstruction();
    a.choiceCancellable = cancellable;
    if (menu) {
        for (int32_t i = 0; i < count; ++i) {
            MenuItem item;
            item.text = Padded(options[i]);
            // Rows from AddChoiceOption come first, so row and value can differ: after two of
            // them, options[0] is row 2 with value 0.
            item.value = i;
            menu->AddItem(item);
        }
        if (!cancellable && count > 0) {
            const char* file = GetCurrentScriptName();
            const int32_t ordinal = ScriptCommandOrdinal(20);
            // Passing false only asks the history without adding to it. The ordinal uses the same
            // command 20 as ChoiceMenuProc, or earlier choices would not be found.
            for (size_t i = 0; file && i < menu->items.size(); ++i)
                if (Links().choiceTestAndAdd(file, ordinal, menu->items[i]->value, false))
                    menu->SetItemValue(static_cast<int32_t>(i), 0xFF00C0FF);
        }
        menu->Focus();
        // A screen 480 high gives 480 / 2 / 24 - 3 = 7 rows, so ten options make a menu 168 high.
        // At least one row is kept on very low screens.
        const int32_t rows = static_cast<int32_t>(Settings().ScreenHeight / 2 / 24) - 3;
        menu->width = kMenuAuto;
        menu->height = 24 * std::min(static_cast<int32_t>(menu->items.size()), std::max(rows, 1));
    }
    // The menu is complete and lives on by itself; the next option starts a new one.
    a.choiceMenu = nullptr;
    a.windowVisible = true;
    a.windowFadeTimer = 0;
    RefreshMessageWindow();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Message box

namespace {

int32_t MessageBoxProc(MenuWindow* menu, int32_t code, intptr_t, void* user) {
    if (code == kMenuDecide || code == kMenuCancel) {
        DeleteMenuWindow(menu);
        auto* previous = static_cast<MenuWindow*>(user);
        // The menu focused before the box opened may have been deleted meanwhile, so it is tested
        // before it gets the focus back.
        if (IsMenuWindowAlive(previous)) previous->Focus();
        return 1;
    }
    if (code == kMenuDestroy) {
        if (DIApplication* di = GetDIApplication()) di->Poll(kDeviceAll);
    }
    return 0;
}

}  // namespace

MenuWindow* ShowSystemMessageBox(int32_t x, int32_t y, const char* text, int32_t buttons,
                                 MenuCallback callback) {
    // The menu focused until now is passed as the user pointer. A caller's own callback receives
    // it too and must hand back the focus itself, as MessageBoxProc does. For buttons, only zero
    // or not zero matters.
    MenuWindow* menu =
        CreateMenuWindow(x, y, kMenuAuto, kMenuAuto, 24, callback ? callback : MessageBoxProc,
                         GetFocusedMenu(), buttons ? kMenuModal : kMenuPassive);
    if (!menu) return nullptr;
    MenuItem item;
    item.flags = kItemNoHighlight;
    item.text = text ? text : "";
    menu->AddItem(item);
    if (DIApplication* di = GetDIApplication()) di->Poll(kDeviceAll);
    menu->Focus();
    return menu;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Restart

void SetRestartHandler(std::function<void()> handler) {
    g_restart = std::move(handler);
}

void RunPendingRestart() {
    AdventureState& a = Adv();
    if (!a.restartPending) return;
    // Cleared before the handler runs, so a restart requested from inside it is kept for the next
    // call.
    a.restartPending = false;
    if (g_restart)
        g_restart();
    else
        LogPrintf("Adventure: restarting is not available.");
}

// ---------------------------------------------------------------------------------------
// [SECTION] Release

void ReleaseAdvScene() {
    // One ending can lead here twice, from ResetAdv and then from UpdateAdv. The mascot is created
    // again by the next UpdateAdvWith.
    Scene().Release();
    if (MessageCanvas* canvas = GetMessageCanvas()) canvas->Release();
    g_mascot.reset();
}
