/*
 * Carries out the numbered commands of the scenario script. CallCommand picks the command and
 * reads its arguments through Args, which puts a default in place of a missing one; number 0 leads
 * on to SystemCommand, where the first argument selects a further function. A command changes the
 * adventure state, the scene pictures, the sound or the linked parts of the shell, and leaves a
 * result for the script in a script variable, by default number 9. The returned bool tells the
 * script machine whether to go on at once (kGoOn) or to give up its turn (kYield), as after
 * starting a fade or a wait.
 */
#include "shell/adventure/native_commands.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/direct_sound.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_paths.h"
#include "foundation/time_random.h"
#include "platform/audio/audio.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_scene.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/message_layout.h"
#include "shell/adventure/message_window.h"
#include "shell/adventure/native_commands_format.h"
#include "shell/adventure/scene_pictures.h"
#include "shell/script/script_bridge.h"
#include "shell/script/script_machine.h"
#include "shell/settings/app_settings.h"
#include "shell/sound/music_player.h"
#include "shell/sound/voices.h"

// Index of this file:
// [SECTION] Argument reading
// [SECTION] The commands by number
// [SECTION] Command 27
// [SECTION] System functions

namespace {

// ---------------------------------------------------------------------------------------
// [SECTION] Argument reading

class Args {
  public:
    explicit Args(ScrArgs args) : args_(args) {}
    size_t count() const { return args_.size(); }
    bool has(size_t i) const { return i < args_.size(); }
    // The index is checked before args_ is touched, so a script may leave off trailing arguments.
    // The fallback stands in for a missing argument alone: a 0 that was passed stays 0.
    uint32_t n(size_t i, uint32_t fallback = 0) const {
        return has(i) ? args_[i]->AsU32() : fallback;
    }
    int32_t i32(size_t i, int32_t fallback = 0) const {
        return has(i) ? static_cast<int32_t>(args_[i]->AsU32()) : fallback;
    }
    uint16_t w(size_t i, uint16_t fallback = 0) const {
        return has(i) ? args_[i]->AsU16() : fallback;
    }
    uint8_t b(size_t i) const { return has(i) ? args_[i]->AsU8() : 0; }
    float f(size_t i, float fallback = 0) const { return has(i) ? args_[i]->AsFloat() : fallback; }
    // A reference has no text: it reads as the empty text.
    const char* t(size_t i, const char* fallback = "") const {
        if (!has(i)) return fallback;
        const char* text = args_[i]->Text();
        return text ? text : "";
    }
    // Takes the payload without the AsU32 conversion. System functions 0 and 1 use the result as
    // the index of the variable to write, not as a value.
    uint32_t var(size_t i, uint32_t fallback) const {
        return has(i) ? args_[i]->RawPayload() : fallback;
    }
    ScrArgs span() const { return args_; }

  private:
    ScrArgs args_;
};

constexpr bool kGoOn = true;
constexpr bool kYield = false;

void SetWord(uint32_t index, int32_t value) {
    ScriptVariables().Store(index, value);
}

// With effects switched off the callers still start their fade, but with a length of 0.
uint32_t EffectMs(uint32_t ms) {
    return Settings().AdvEffectEnable ? ms : 0;
}

// 50 percent of a setting of 8000 gives 4000. The product is formed in 64 bits because two 32-bit
// factors can overflow, and the cap keeps the cast from turning negative. A percent above 100 is
// not limited here.
int32_t PercentOf(uint32_t percent, uint32_t setting) {
    return static_cast<int32_t>(std::min<uint64_t>(uint64_t{percent} * setting / 100, INT32_MAX));
}

void HideWindowAndMascot() {
    AdventureState& a = Adv();
    a.windowVisible = false;
    a.windowFadeTimer = 0;
    // Must follow the two assignments above: the planes take over the visibility that is set at
    // the moment of the refresh.
    RefreshMessageWindow();
    SetMascotShown(false);
    Links().setCursorType(0);
}

// ---------------------------------------------------------------------------------------
// [SECTION] The commands by number

bool Background(const Args& a) {
    const char* name = a.t(0);
    Links().setPictureFlag(name);
    ScenePictures& scene = Scene();
    // With one or two numbers missing the call means a new background: stand pictures and face go,
    // and the script goes on whether or not the picture could be set. With both numbers present
    // the picture is loaded into the background already there, and a failure yields.
    if (a.count() < 3) {
        scene.ComposeAdvScene(0);
        scene.ClearStandPictures();
        scene.SetFace(nullptr);
        scene.SetBackground(name);
        return kGoOn;
    }
    return scene.LoadIntoBackground(name, a.i32(1), a.i32(2)) ? kGoOn : kYield;
}

bool Stand(const Args& a, bool with_fade) {
    ScenePictures& scene = Scene();
    // Composed before the stand picture changes, so it works on the old state of the scene.
    // Command 31 comes here without the fade and skips this.
    if (with_fade) scene.ComposeAdvScene(0);
    const char* name = a.has(0) ? a.t(0) : nullptr;
    // A picture that is already standing is left alone, so repeating the command causes no second
    // fade. A missing or empty name passes this test and reaches SetStandPicture.
    if (name && *name && scene.HasStand(name)) return kGoOn;
    if (!scene.SetStandPicture(a.i32(1, 0), name)) return kGoOn;
    // In skip mode the new picture simply appears and the script does not stop for a fade.
    if (!with_fade || Adv().skipMode) return kGoOn;
    scene.StartSceneFade(EffectMs(300));
    return kYield;
}

bool PlayTrack(const Args& a) {
    const uint16_t track = a.w(0);
    // Variable 11 holds the current track, so asking for the same one again lets it play on
    // without a restart. Command 9 sets it to 0, after which the same track can be started anew.
    if (GetVar(11) == track) return kGoOn;
    // Stored before PlayMusic, because the file name below is built from variable 11.
    SetWord(11, track);
    StopMusic();
    // Scripts count tracks from 1 and PlayMusic gets the number less one: track 3 is passed as 2,
    // while the file name still uses 3.
    PlayMusic(track - 1, GetFileName(PathKind::Music, GetVar(11)), static_cast<int>(a.n(1, 2)),
              false);
    SetMusicVolume(PercentOf(a.n(2, 100), Settings().MusicVolume));
    SendMusicParam(false);
    Links().refreshViewer();
    return kGoOn;
}

bool PlaySound(const Args& a) {
    const uint32_t master = Settings().SoundVolume;
    // Returns before the name is looked at, so with the setting at 0 a sound already playing under
    // that name is not replaced.
    if (master == 0) return kGoOn;
    const bool named = a.count() >= 2;
    const char* name = named ? a.t(1, "sound") : "sound";
    // The number of arguments decides when no loop value is given: a file alone plays once, a file
    // with a name loops. With three or more, the third argument decides, and any value but 1 plays
    // once.
    const uint32_t loop = a.count() >= 3 ? a.n(2) : (a.count() == 2 ? 1 : 0);
    // Without a volume the sound plays at the sound-effect setting, as a percent of 10000.
    const uint32_t percent = a.has(3) ? a.n(3) : master / 100;
    DirectSound* ds = GetDirectSound();
    // A named sound replaces its predecessor. The script's own list is tried first, and the search
    // in DirectSound covers a sound that is not in it. Without a name nothing is released, so an
    // earlier unnamed sound is left to finish.
    if (named && !RemoveScriptSound(name) && ds) {
        if (DSSound* old = ds->FindSound(name)) old->Release();
    }
    DSSound* sound = nullptr;
    // A sound that cannot be loaded does not hold up the script, but the predecessor is already
    // gone by now.
    if (LoadSound(GetFileName(PathKind::Sound, a.t(0)), &sound, 0x80, 0) < 0 || !sound)
        return kGoOn;
    sound->SetName(name);
    // Maps percent to an attenuation, 50 units for one percent: 80 gives -1000, and 100 or more
    // gives 0. Zero needs its own case, since the formula would stop at -5000 and leave the sound
    // audible.
    const int32_t attenuation =
        percent == 0
            ? -10000
            : std::clamp((static_cast<int32_t>(std::min<uint32_t>(percent, 100)) - 100) * 50,
                         -10000, 0);
    sound->SetVolume(attenuation);
    // A looping sound goes into the script list so that a later command can find and stop it. A
    // single play deletes itself, so the pointer must not be used after PlayAndDelete.
    if (loop == 1) {
        sound->Play(platform::kPlayLooping);
        AddScriptSound(sound);
    } else {
        sound->PlayAndDelete();
    }
    return kGoOn;
}

bool StopSound(const Args& a) {
    const char* name = a.t(0, "sound");
    // Sounds in the script list are dealt with by this call; others are searched by name, stopped
    // and then released, after which the pointer is dead.
    if (RemoveScriptSound(name)) return kGoOn;
    if (DirectSound* ds = GetDirectSound()) {
        if (DSSound* sound = ds->FindSound(name)) {
            sound->Stop();
            sound->Release();
        }
    }
    return kGoOn;
}

bool FadeSound(const Args& a) {
    DirectSound* ds = GetDirectSound();
    DSSound* sound = ds ? ds->FindSound(a.t(0)) : nullptr;
    // An unknown name is ignored. With a sound setting of 10000, 50 percent gives 5000 - 10000 =
    // -5000 as the target; the time argument counts in hundreds, so 15 becomes 1500.
    if (sound)
        sound->Fade(PercentOf(a.w(1), Settings().SoundVolume) - 10000, uint32_t{a.w(2)} * 100);
    return kGoOn;
}

bool FillColour(const Args& a) {
    ScenePictures& scene = Scene();
    scene.ComposeAdvScene(0);
    scene.ClearStandPictures();
    scene.SetFace(nullptr);
    // SetBackground without a name provides the surface that is filled next, so a failure here has
    // to end the command.
    if (!scene.SetBackground(nullptr)) return kYield;
    // The script passes red, green, blue and alpha, while the packed colour has alpha on top: 255,
    // 128, 0, 255 becomes 0xFFFF8000. A missing alpha reads as 0.
    scene.FillBackground(uint32_t{a.b(3)} << 24 | uint32_t{a.b(0)} << 16 | uint32_t{a.b(1)} << 8 |
                         a.b(2));
    return kGoOn;
}

bool Branch(const Args& a) {
    // 64 bits keep index + 1 from overflowing, and the signed label count may be -1 when there are
    // no arguments at all; the range test then still rejects the call.
    const int64_t index = a.i32(0);
    const int64_t labels = static_cast<int64_t>(a.count()) - 1;
    if (index < 0 || index + 1 > labels) {
        LogPrintf("Branch(%d): error no. (%d)", static_cast<int>(labels), static_cast<int>(index));
        return kGoOn;
    }
    // Argument 0 is the index itself, so index 0 takes argument 1. An empty label means no jump:
    // the script goes on with the next command.
    const char* label = a.t(static_cast<size_t>(index) + 1);
    if (*label) JumpToLabel(label);
    return kGoOn;
}

bool Shake(const Args& a) {
    AdventureState& s = Adv();
    Scene().ComposeAdvScene(0);
    // Limits an amplitude to 0 through kMaxShakeAmplitude and logs when it had to change it, so a
    // wrong script value shows up in the log while the shake still runs.
    auto checked = [](int32_t amplitude, const char* axis) {
        const int32_t limited = std::clamp(amplitude, 0, kMaxShakeAmplitude);
        if (limited != amplitude)
            LogPrintf("Shake: amplitude %s %d out of range, %d used.", axis, amplitude, limited);
        return limited;
    };
    s.shakeX = checked(a.i32(0), "x");
    s.shakeY = checked(a.i32(1), "y");
    // Timer and duration start equal. The argument is in tenths: 15 becomes 1.5.
    s.shakeDuration = s.shakeTimer = a.n(2) * 0.1;
    return kYield;
}

bool Movie(const Args& a) {
    ScenePictures& scene = Scene();
    // The pictures are cleared before the skip test, so the scene ends up empty whether the movie
    // plays, is skipped or fails to start.
    scene.ClearStandPictures();
    scene.SetFace(nullptr);
    scene.ReleaseBackground();
    if (Adv().skipping) return kGoOn;
    if (!Links().startMovie(GetFileName(PathKind::Movie, a.t(0)),
                            static_cast<int32_t>(Settings().MusicVolume) - 10000))
        return kGoOn;
    Adv().skipping = false;
    Links().setCursorType(0);
    return kYield;
}

bool FormattedText(const Args& a) {
    // A lone text bypasses FormatScriptText, so nothing in it is read as a format. Past this point
    // there are at least two arguments, which makes subspan(1) valid.
    if (a.count() <= 1) {
        ShowText(a.t(0));
        return kGoOn;
    }
    const std::string text = FormatScriptText(a.t(0), a.span().subspan(1));
    ShowText(text.c_str());
    return kGoOn;
}

bool SaveRequest(const Args& a) {
    // The prefix is empty when variables 12 and 13 lie outside its table; the title is then just
    // the script's text.
    std::string title = SaveTitlePrefix(GetVar(12), GetVar(13));
    title += a.t(0);
    Links().getScriptData(title.c_str(), a.has(1) ? a.t(1) : nullptr, 1);
    return kGoOn;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Command 27

bool BackgroundMotion(const Args& a) {
    ScenePictures& scene = Scene();
    // The motion functions need a background to act on, so one without a picture is made if there
    // is none.
    if (!scene.HasBackground() && !scene.SetBackground(nullptr)) return kYield;
    AdventureState& s = Adv();
    BaseTransition& t = s.transition;
    // Functions 2 to 5 take their start values from this placement, so a motion begins where the
    // picture is now. They and function 6 only prepare; function 0 sets the time and must come
    // last.
    const BasePlacement now = scene.GetBasePlacement();
    switch (a.n(0)) {
        case 0:
            // 20 becomes 2.0. With a time of 0 the end values are applied at once and the script
            // goes on; otherwise it yields, and command 28 can wait for the end.
            t.duration = t.timer = a.n(1) * 0.1;
            if (t.duration != 0) return kYield;
            scene.ApplyBaseTransition();
            break;
        case 1: {
            scene.SetBasePivot(static_cast<float>(a.i32(1)), static_cast<float>(a.i32(2)));
            // Read again because the new pivot may have changed the position. Setting start and
            // end to the same point keeps the pivot change from causing a slide.
            const BasePlacement moved = scene.GetBasePlacement();
            t.fromX = t.toX = moved.x;
            t.fromY = t.toY = moved.y;
            break;
        }
        case 2:
            t.fromX = now.x;
            t.fromY = now.y;
            // The script names the point of the picture to look at, so the picture moves the
            // opposite way: 100 at a ViewScale of 1.5 gives -150.
            t.toX = static_cast<float>(-a.i32(1) * s.ViewScale);
            t.toY = static_cast<float>(-a.i32(2) * s.ViewScale);
            break;
        case 3:
            t.fromRotation = now.rotation;
            // Degrees to radians: 90 becomes about 1.5708.
            t.toRotation = static_cast<float>(a.i32(1) * 0.017453292);
            scene.SetBaseLinearFilter();
            break;
        case 4:
            t.fromScaleX = now.scaleX;
            t.fromScaleY = now.scaleY;
            t.toScaleX = t.toScaleY = a.f(1);
            scene.SetBaseLinearFilter();
            break;
        case 5:
            t.fromAlpha = now.alpha;
            t.toAlpha = std::clamp(a.i32(1), 0, 255);
            break;
        case 6:
            t.easing = a.i32(1);
            break;
        case 7:
            s.baseBlendMode = a.i32(1);
            break;
        case 8:
            s.flattenAtEnd = a.n(1) != 0;
            // Switching the flag off leaves the scene as it is; the preparation runs when it is
            // switched on.
            if (s.flattenAtEnd) {
                scene.ComposeAdvScene(0);
                scene.WhitenFade();
            }
            break;
        default:
            break;
    }
    return kGoOn;
}

// ---------------------------------------------------------------------------------------
// [SECTION] System functions

bool ArchiveFourExists() {
    // Tests by loading the whole file. A file of 4 bytes or less counts as absent, and the block
    // is freed before the size is judged, which is fine because the size is a local copy.
    const char* path = GetFileName(PathKind::Archive, 4);
    if (!path || !*path) return false;
    uint32_t size = 0;
    uint8_t* block = LoadWholeFile(path, &size, 5);
    if (!block) return false;
    FreeFileBlock(block);
    return size > 4;
}

void Switch(uint32_t which, uint32_t value) {
    AdventureState& s = Adv();
    const bool on = value != 0;
    switch (which) {
        case 0:
            s.loadAllowed = on;
            break;
        case 1:
            s.saveAllowed = on;
            break;
        case 2:
            s.titleAllowed = on;
            break;
        case 3:
            s.autoMode = on;
            break;
        case 4:
            // Reversed against functions 0 to 2: here 1 forbids and 0 allows.
            s.skipDisabled = on;
            break;
        case 5:
            // The newest entry is brought up before the backlog is marked frozen, and an empty
            // backlog is left alone.
            if (on && !Links().backlogEmpty()) Links().backlogShowLatest();
            s.backlogFrozen = on;
            break;
        default:
            break;
    }
}

bool PlayerValue(int32_t which) {
    int32_t value = 0;
    // Variable 9 keeps its old value when the link has no answer, so a script that needs to notice
    // this must set it beforehand.
    if (Links().getPlayerValue(which, &value)) SetWord(9, value);
    return kGoOn;
}

}  // namespace

// Gives a static string that the caller must not free, and never null, so it can be put straight
// into a std::string. The unit kind counts from 1 and the difficulty from 0: (3, 1) reads row 2,
// column 1.
const char* SaveTitlePrefix(int32_t unit_kind, int32_t difficulty) {
    // "苏月", "林风", "白露", "秦墨", each with the difficulty and a full-width colon.
    static const char* const kTitles[4][3] = {
        {"\xCB\xD5\xD4\xC2 EASY\xA3\xBA", "\xCB\xD5\xD4\xC2 NRML\xA3\xBA",
         "\xCB\xD5\xD4\xC2 HARD\xA3\xBA"},
        {"\xC1\xD6\xB7\xE7 EASY\xA3\xBA", "\xC1\xD6\xB7\xE7 NRML\xA3\xBA",
         "\xC1\xD6\xB7\xE7 HARD\xA3\xBA"},
        {"\xB0\xD7\xC2\xB6 EASY\xA3\xBA", "\xB0\xD7\xC2\xB6 NRML\xA3\xBA",
         "\xB0\xD7\xC2\xB6 HARD\xA3\xBA"},
        {"\xC7\xD8\xC4\xAB EASY\xA3\xBA", "\xC7\xD8\xC4\xAB NRML\xA3\xBA",
         "\xC7\xD8\xC4\xAB HARD\xA3\xBA"},
    };
    // Words 12 and 13 come from the script: anything outside the table has no prefix.
    if (unit_kind < 1 || unit_kind > 4 || difficulty < 0 || difficulty > 2) return "";
    return kTitles[unit_kind - 1][difficulty];
}

// The argument list still has the function number at index 0, so a function's own arguments begin
// at 1. An unknown function is passed over without a log entry.
bool SystemCommand(uint32_t function, ScrArgs args) {
    const Args a(args);
    AdventureState& s = Adv();
    AdvLinks& l = Links();
    switch (function) {
        case 0:
            SetWord(a.var(1, 9), static_cast<int32_t>(Settings().ScreenWidth));
            SetWord(a.var(2, 10), static_cast<int32_t>(Settings().ScreenHeight));
            return kYield;
        case 1:
            SetWord(a.var(1, 9), s.ViewRect.width());
            SetWord(a.var(2, 10), s.ViewRect.height());
            return kYield;
        case 3:
            Scene().ComposeAdvScene(1);
            Scene().FlattenScene();
            return kGoOn;
        case 4:
            l.loadSystemData(static_cast<int32_t>(a.n(1, 1)));
            return kGoOn;
        case 5:
            SetWord(9, ArchiveFourExists() ? 1 : 0);
            return kGoOn;
        case 7:
            // There may be no current script; its name then counts as empty.
            l.setMeFlag(
                ScriptBaseName(GetCurrentScriptName() ? GetCurrentScriptName() : "").c_str());
            return kGoOn;
        case 8:
            Switch(a.n(1), a.n(2));
            return kGoOn;
        case 9:
            // The window is hidden first; the link's return value then decides whether the script
            // goes on.
            HideWindowAndMascot();
            return l.titleCommand(args, 0);
        case 10:
            l.showRankingBoard(a.i32(1));
            return kGoOn;
        case 11:
            Links().showFieldBackdrop(a.t(1));
            return kGoOn;
        case 53:
            // The reset frees every thread, the running one among them: it waits until
            // this command has returned to the machine.
            s.restartPending = true;
            return kYield;
        case 54: {
            // Copied out of the shared buffer that the next GetGlobalWord call overwrites.
            const std::string text = GetGlobalWord(a.t(1));
            ShowSystemMessageBox(kMenuAuto, static_cast<int32_t>(Settings().ScreenHeight / 2),
                                 text.c_str(), a.i32(2, 1), nullptr);
            return kYield;
        }
        case 900: {
            const ScriptParams p("SP_BattleBegin", args, 1);
            const int32_t stage = p.GetInt(1, 0), mode = p.GetInt(2, 0), test = p.GetInt(3, 0);
            s.marginDirection = 0;
            // If the battle cannot begin, variable 9 becomes -1 and the script goes on, so it can
            // react. On success variable 9 is not touched here, and the script yields.
            if (!l.beginBattle(stage, mode, test != 0)) {
                SetWord(9, -1);
                return kGoOn;
            }
            // A new battle starts with the flag off; function 910 can set it afterwards.
            s.battleDrawnBehind = false;
            s.skipMode = false;
            return kYield;
        }
        case 910:
            s.battleDrawnBehind = ScriptParams("SP_BattleDrawFlag", args, 0).GetInt(1, 1) != 0;
            return kGoOn;
        case 920:
        case 921:
        case 922:
        case 923:
        case 924:
        case 925:
            // 920 to 925 become the value numbers 0 to 5.
            return PlayerValue(static_cast<int32_t>(function) - 920);
        case 930: {
            const ScriptParams p("SP_GetHighScore", args, 0);
            int32_t score = 0;
            if (l.getHighScore(p.GetInt(1, -1), p.GetInt(2, static_cast<int32_t>(0x80000000u)),
                               &score))
                SetWord(9, score);
            return kGoOn;
        }
        case 935:
            l.resetAllHighScores();
            return kGoOn;
        case 950:
        case 960: {
            s.marginDirection = 0;
            // When the screen cannot be opened the script goes on, with skip mode and the battle
            // flag unchanged.
            if (!(function == 950 ? l.beginUnitSelect() : l.beginShowRank())) return kGoOn;
            s.battleDrawnBehind = false;
            s.skipMode = false;
            return kYield;
        }
        default:
            return kGoOn;
    }
}

// Switches logging on first, so that the error messages of the commands are written. An unknown
// number is logged and yields, unlike an unknown system function, which lets the script go on.
bool CallCommand(uint32_t number, ScrArgs args, double) {
    SetLogEnabled(1);
    const Args a(args);
    AdventureState& s = Adv();
    ScenePictures& scene = Scene();
    switch (number) {
        case 0:
            return SystemCommand(a.w(0), args);
        case 1:
            SetSpeakerName(a.t(0));
            return kGoOn;
        case 2:
        case 19:
            WaitForReader(number, a.has(0), a.n(0));
            return kYield;
        case 3:
            return Background(a);
        case 4:
            return Stand(a, true);
        case 5:
            scene.SetFace(a.t(0));
            return kGoOn;
        case 6:
            // Skipping cuts the wait to 1 instead of dropping it, so the command still yields.
            // Otherwise the argument is in tenths of a second: 15 gives 1500.
            TimedWait(s.skipping ? 1 : uint32_t{a.w(0)} * 100);
            return kYield;
        case 7:
            scene.PlayStandAnimation("stand");
            scene.StartSceneFade(EffectMs(uint32_t{a.w(0)} * 100));
            HideWindowAndMascot();
            return kYield;
        case 8:
            return PlayTrack(a);
        case 9:
            StopMusic();
            SetWord(11, 0);
            Links().refreshViewer();
            return kGoOn;
        case 10:
            return PlaySound(a);
        case 11:
            return StopSound(a);
        case 12:
            return FadeSound(a);
        case 13:
            return FillColour(a);
        case 14:
            // The volume comes first and the time second; while skipping, the fade takes no time.
            FadeMusic(s.skipping ? 0 : uint32_t{a.w(1)} * 100,
                      PercentOf(a.w(0), Settings().MusicVolume));
            return kGoOn;
        case 15:
            SetWord(9, static_cast<int32_t>(RegReadDword("Main", a.t(0))));
            return kGoOn;
        case 16:
            RegWriteDword("Main", a.t(0), a.n(1));
            return kGoOn;
        case 17:
            // The second argument may name the variable that receives the number; without it the
            // result goes to variable 9.
            SetWord(a.n(1, 9), RandomBelow(a.w(0)));
            return kGoOn;
        case 18:
            PlayVoice(a.t(0));
            // The backlog gets the same voice name, which ties the line to its voice there.
            Links().backlogSetVoice(a.t(0));
            return kGoOn;
        case 20:
        case 21: {
            std::vector<const char*> options;
            // Only pointers are collected: the texts still belong to the arguments, and the vector
            // ends with this case.
            for (size_t i = 0; i < a.count(); ++i) options.push_back(a.t(i));
            ShowChoices(options.data(), static_cast<int32_t>(options.size()), number == 21);
            return kYield;
        }
        case 22:
            AddChoiceOption(a.t(0), a.i32(1), a.has(2) ? a.t(2) : nullptr);
            return kGoOn;
        case 23:
            return Branch(a);
        case 24:
            return SaveRequest(a);
        case 25:
            return Shake(a);
        case 26:
            // The margin effect needs a view that is set in from the left or top edge. Without
            // such a margin the command just hides the mascot, and it yields either way.
            if (s.ViewRect.left > 0 || s.ViewRect.top > 0) {
                s.marginDirection = a.i32(0);
                s.marginTimer = 1.0;
            }
            SetMascotShown(false);
            return kYield;
        case 27:
            return BackgroundMotion(a);
        case 28:
            // Waits for the background motion: while a duration is set, the retry flag asks for
            // this same command again, and the script passes once the duration is 0.
            if (s.transition.duration != 0) {
                CScript::Instance().set_retry(true);
                return kYield;
            }
            return kGoOn;
        case 29:
            return Movie(a);
        case 30:
            Links().destroyMovies();
            return kYield;
        case 31:
            return Stand(a, false);
        case 32:
            if (!scene.HasBackground()) return kYield;
            scene.BackupScene();
            return kGoOn;
        case 33:
            // Restoring needs both a background and an earlier command 32; if either is missing,
            // it yields without touching the scene.
            if (!scene.HasBackground() || !scene.HasSceneBackup()) return kYield;
            return scene.RestoreScene() ? kGoOn : kYield;
        case 34:
            scene.ComposeAdvScene(0);
            return kGoOn;
        case 35:
            return FormattedText(a);
        case 36:
            // The alpha is fixed at 255, so 255, 128, 0 becomes 0xFFFF8000. Without a background
            // the command does nothing.
            if (scene.HasBackground())
                scene.SetBackgroundColour(0xFF000000u | uint32_t{a.b(0)} << 16 |
                                          uint32_t{a.b(1)} << 8 | a.b(2));
            return kGoOn;
        default:
            LogPrintf("function: error. no(%d)", static_cast<int>(number));
            return kYield;
    }
}
