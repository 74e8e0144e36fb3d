// Index of this file:
// [SECTION] Helpers
// [SECTION] Sound page (dialog 137)
// [SECTION] Message page (dialog 166)
// [SECTION] Voice page (dialog 165)
// [SECTION] Other settings (dialog 145)
// [SECTION] System information (dialog 167)
// [SECTION] Pages by number and the hooks
#include "shell/dialogs/option_dialog_pages.h"
#include "platform/desktop/desktop.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/d3d_application.h"
#include "foundation/direct_sound.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_paths.h"
#include "foundation/system_information.h"
#include "foundation/time_random.h"
#include "shell/dialogs/dialog_common.h"
#include "shell/script/game_variables.h"
#include "shell/settings/app_settings.h"
#include "shell/sound/music_player.h"
#include "shell/sound/voices.h"

using platform::ui::ControlKind;
using platform::ui::Dialog;
using platform::ui::DialogProc;
using platform::ui::Notify;
using platform::ui::ScrollCode;

// ---------------------------------------------------------------------------------------
// [SECTION] Helpers

namespace {

// The page is a little smaller than the 424 by 322 tab control that holds it.
constexpr int kPageWidth = 420;
constexpr int kPageHeight = 294;

// A page's pointer and keyboard actions run inside the dialog's frame, and a repaint presents
// the device, whose overlay draws the dialog: the repaint waits until that frame is done.
void RepaintGame() {
    // Without the hook nothing is queued, and the setting still changes.
    const OptionDialogHooks& hooks = GetOptionDialogHooks();
    if (hooks.repaintGame) platform::ui::RunBetweenFrames(hooks.repaintGame);
}

// The format is converted to CP936 before the number goes in. No byte of a CP936 character equals
// '%', so the conversion cannot create a false format mark.
std::string Seconds(const char* format_utf8, int seconds) {
    char text[64];
    std::snprintf(text, sizeof text, GbText(format_utf8).c_str(), seconds);
    return text;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Sound page (dialog 137)

enum : int {
    kMusicSlider = 1134,
    kSoundSlider = 1135,
    kVoiceSlider = 1138,
    kCdRadio = 1136,
    kPcmRadio = 1137
};

// The group style on the first radio button starts a group, and the second belongs to it, so
// checking one clears the other.
const DialogTemplate kSoundPage = {
    nullptr,
    kPageWidth,
    kPageHeight,
    {
        {ControlKind::Label, -1, "音乐", 20, 19, 56, 20},
        {ControlKind::Slider, kMusicSlider, nullptr, 80, 16, 320, 30},
        {ControlKind::Label, -1, "音效", 20, 63, 56, 20},
        {ControlKind::Slider, kSoundSlider, nullptr, 80, 60, 320, 30},
        {ControlKind::Label, -1, "语音", 20, 107, 56, 20},
        {ControlKind::Slider, kVoiceSlider, nullptr, 80, 104, 320, 30},
        {ControlKind::GroupBox, -1, "BGM", 12, 152, 396, 58},
        {ControlKind::RadioButton, kPcmRadio, "PCM", 32, 176, 140, 20, platform::ui::kStyleGroup},
        {ControlKind::RadioButton, kCdRadio, "CD-DA", 200, 176, 140, 20},
    }};

const std::vector<HelpText> kSoundHelp = {
    {kPcmRadio, "使用ＰＣＭ音源播放背景音乐。&@ＣＤ音质比稍低，循环播放不会发生间断。"},
    {kCdRadio, "使用ＣＤ音源播放背景音乐。&@高音质，循环播放会有点间断发生。"},
    {kMusicSlider, "设置ＢＧＭ的音量。"},
    {kSoundSlider, "设置音效的音量。"},
    {kVoiceSlider, "设置语音的音量。"},
};

// Lets the player hear changes at once: music volume and device act on the running music, and the
// effect and voice sliders play a looping test sound while dragged. The settings are changed in
// memory on the way and stored when the page closes.
class SoundPageProc : public DialogProc {
  public:
    void OnInit(Dialog& d) override {
        const OptionDialogHooks& hooks = GetOptionDialogHooks();
        const bool sound = GetDirectSound() != nullptr;
        // CD music can be chosen only when the hook exists and reports a CD.
        d.Enable(kCdRadio, hooks.mediaIsCd && hooks.mediaIsCd());
        d.Enable(kPcmRadio, sound);
        d.Enable(kVoiceSlider, sound);
        const AppSettings& s = Settings();
        // Each button is compared with its own value, so an unknown device leaves both unchecked.
        d.SetCheck(kPcmRadio, s.MusicDevice == kMusicDeviceStream);
        d.SetCheck(kCdRadio, s.MusicDevice == kMusicDeviceCd);
        const std::pair<int, uint32_t> sliders[] = {{kMusicSlider, s.MusicVolume},
                                                    {kSoundSlider, s.SoundVolume},
                                                    {kVoiceSlider, s.VoiceVolume}};
        for (const auto& [id, volume] : sliders) {
            // Volumes run from 0 to 10000, which gives ten steps of 1000.
            d.SetSliderTicks(id, 1000);
            d.SetSliderRange(id, 0, 10000);
            d.SetSliderPos(id, static_cast<int>(volume));
        }
        AttachHelpTexts(d, kSoundHelp);
    }

    void OnCommand(Dialog& d, int id, Notify) override {
        if (id != kCdRadio && id != kPcmRadio) return;
        AppSettings& s = Settings();
        // Read from the button's state, not from the id, so either button leads to the same
        // result.
        s.MusicDevice = d.IsChecked(kPcmRadio) ? kMusicDeviceStream : kMusicDeviceCd;
        // Read before the music windows are destroyed, so that the piece can start again in the
        // same loop mode.
        const int loop = GetMusicLoopMode();
        const OptionDialogHooks& hooks = GetOptionDialogHooks();
        DestroyMusicWindows();
        CreateMusicWindows(hooks.mainWindow ? hooks.mainWindow() : nullptr,
                           static_cast<int>(s.MusicDevice));
        // Word 11 holds the number of the current piece counted from 1; below 1 there is nothing
        // to start again.
        const int32_t piece = GetVar(11);
        if (piece < 1) return;
        if (s.MusicDevice == kMusicDeviceCd) {
            // The first three characters of a music path are its drive root, such as "D:\" from
            // "D:\music".
            const std::string root = std::string(GetFileName(PathKind::Music, 1)).substr(0, 3);
            ProbeCdAudio(root.c_str());
        }
        SetMusicVolume(static_cast<int>(s.MusicVolume));
        // The player counts pieces from 0 and the files count from 1: a word of 5 plays piece 4
        // from file 5.
        PlayMusic(piece - 1, GetFileName(PathKind::Music, piece), loop, true);
    }

    void OnScroll(Dialog& d, int id, ScrollCode code, int position) override {
        AppSettings& s = Settings();
        // All three volumes are read back from the sliders whichever one moved, so the settings
        // match the page after each scroll.
        s.MusicVolume = static_cast<uint32_t>(d.SliderPos(kMusicSlider));
        SetMusicVolume(static_cast<int>(s.MusicVolume));
        const OptionDialogHooks& hooks = GetOptionDialogHooks();
        // The movie volume is an attenuation: slider 10000 becomes 0, full volume, and 7000
        // becomes -3000.
        if (hooks.setMovieVolume) hooks.setMovieVolume(static_cast<int32_t>(s.MusicVolume) - 10000);
        s.SoundVolume = static_cast<uint32_t>(d.SliderPos(kSoundSlider));
        s.VoiceVolume = static_cast<uint32_t>(d.SliderPos(kVoiceSlider));
        // The music slider needs no test sound, as the music itself follows it.
        if (id == kSoundSlider || id == kVoiceSlider) FollowThumb(id, code, position);
    }

    void OnDestroy(Dialog&) override {
        // The test sound loops, so without this it would play on after the page that could stop it
        // is gone.
        StopTestSound();
        WriteSettings({"MusicVolume", "SoundVolume", "VoiceVolume", "MusicDevice"});
    }

  private:
    // The test sound plays while a thumb is dragged, at the slider's volume.
    void FollowThumb(int id, ScrollCode code, int position) {
        // The thumb was released: the sound ends, and the next drag may try to load again even if
        // the last load failed.
        if (code == ScrollCode::ThumbPosition) {
            StopTestSound();
            load_failed_ = false;
            return;
        }
        // Only the first movement of a drag loads the sound; later ones fall through to the volume
        // change at the end.
        if (code == ScrollCode::ThumbTrack && !test_ && !load_failed_) {
            const char* path = id == kSoundSlider ? GetFileName(PathKind::Sound, kSoundTestEffect)
                                                  : GetFileName(PathKind::Voice, kVoiceTestSound);
            DSSound* sound = nullptr;
            if (LoadSound(path, &sound, kSoundFlagsVolume, 0) < 0 || !sound) {
                load_failed_ = true;  // not again until the thumb is released
                return;
            }
            test_ = sound;
            // The id is kept beside the pointer so that a different sound later placed at the same
            // address is not taken for this one.
            test_id_ = sound->id;
            // Sound volumes are attenuations too, so position 10000 gives 0 and position 0 gives
            // -10000.
            sound->SetVolume(position - 10000);
            sound->Play(platform::kPlayLooping);
            return;
        }
        if (TestSoundAlive()) test_->SetVolume(position - 10000);
    }

    // The sound system may have dropped the sound, or be gone itself, since the last call. The
    // pointer is therefore looked up together with its id before it is used.
    bool TestSoundAlive() const {
        DirectSound* ds = GetDirectSound();
        return test_ && ds && ds->HasSound(test_, test_id_);
    }

    // Stops and releases only a sound that still exists, but forgets the pointer in either case,
    // so the next drag loads afresh. May be called when no sound is playing.
    void StopTestSound() {
        if (TestSoundAlive()) {
            test_->Stop();
            test_->Release();
        }
        test_ = nullptr;
    }

    DSSound* test_ = nullptr;
    int32_t test_id_ = 0;
    // Set when a load fails, so that each further movement of the same drag does not try the file
    // again.
    bool load_failed_ = false;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Message page (dialog 166)

enum : int {
    kHueSlider = 1006,
    kSaturationSlider = 1108,
    kValueSlider = 1009,
    kAlphaSlider = 1256,
    kRubyCheck = 1190,
    kVoiceSkipCheck = 1149,
    kSkipUnseenCheck = 1188,
    kAutoSlider = 1196,
    kAutoLabel = 1213,
};

const DialogTemplate kMessagePage = {
    nullptr,
    kPageWidth,
    kPageHeight,
    {
        {ControlKind::Label, -1, "颜色", 24, 15, 60, 20},
        {ControlKind::Slider, kHueSlider, nullptr, 88, 12, 310, 30},
        {ControlKind::Label, -1, "彩度", 24, 49, 60, 20},
        {ControlKind::Slider, kSaturationSlider, nullptr, 88, 46, 310, 30},
        {ControlKind::Label, -1, "明度", 24, 83, 60, 20},
        {ControlKind::Slider, kValueSlider, nullptr, 88, 80, 310, 30},
        {ControlKind::Label, -1, "透明度", 24, 117, 60, 20},
        {ControlKind::Slider, kAlphaSlider, nullptr, 88, 114, 310, 30},
        {ControlKind::CheckBox, kRubyCheck, "标注假名", 16, 166, 180, 20},
        {ControlKind::CheckBox, kVoiceSkipCheck, "允许跳过语音", 16, 194, 180, 20},
        {ControlKind::CheckBox, kSkipUnseenCheck, "允许跳过未读", 16, 222, 180, 20,
         platform::ui::kStyleHidden},
        {ControlKind::GroupBox, -1, "自动进行速度", 208, 158, 200, 70},
        {ControlKind::Slider, kAutoSlider, nullptr, 218, 184, 126, 30},
        {ControlKind::Label, kAutoLabel, nullptr, 350, 187, 52, 20},
    }};

const std::vector<HelpText> kMessageHelp = {
    {kSkipUnseenCheck, "允许跳过未读的文章。&@按住Ctrl键可强制跳过未读的部分。"},
    {kRubyCheck, "给复杂的汉字标注拼音。&@从下一页开始有效。"},
    {kAutoSlider, "指定自动换页时的时间间隔。"},
    {kVoiceSkipCheck, "换页时停止当前正在播放的语音。"},
    {kHueSlider, "调整游戏对话框的背景色。"},
    {kSaturationSlider, "调整游戏对话框的光彩色。"},
    {kValueSlider, "调整游戏对话框的明暗度。"},
    {kAlphaSlider, "调整游戏对话框的透明度。"},
};

// Edits the message window's colour as hue, saturation, value and alpha, though the setting holds
// one packed ARGB value. Colour and interval change in memory while a slider moves; the check
// boxes are read only when the page closes.
class MessagePageProc : public DialogProc {
  public:
    void OnInit(Dialog& d) override {
        const AppSettings& s = Settings();
        const Hsva hsv = ArgbToHsv(s.WndColor);
        // Hue is an angle in degrees, so it stops at 359: 360 would be the same colour as 0.
        d.SetSliderRange(kHueSlider, 0, 359);
        d.SetSliderRange(kSaturationSlider, 0, 255);
        d.SetSliderRange(kValueSlider, 0, 255);
        d.SetSliderRange(kAlphaSlider, 0, 255);
        d.SetSliderPos(kHueSlider, hsv.hue);
        d.SetSliderPos(kSaturationSlider, hsv.saturation);
        d.SetSliderPos(kValueSlider, hsv.value);
        d.SetSliderPos(kAlphaSlider, hsv.alpha);
        // The box is hidden in the template but must still be filled, because closing the page
        // writes its state back to the setting.
        d.SetCheck(kSkipUnseenCheck, s.MsgSkipUnseen != 0);
        d.SetCheck(kVoiceSkipCheck, s.VoiceSkip != 0);
        d.SetCheck(kRubyCheck, s.MsgUseRuby != 0);
        d.SetSliderTicks(kAutoSlider, 1);
        d.SetSliderRange(kAutoSlider, 0, 3);
        // The setting is in milliseconds and the slider in whole seconds, so 2500 shows as 2.
        d.SetSliderPos(kAutoSlider, static_cast<int>(s.MsgAutoInterval / 1000));
        // Taken from the slider, not from the setting, so that label and thumb agree.
        d.SetText(kAutoLabel, Seconds("%d秒", d.SliderPos(kAutoSlider)));
        AttachHelpTexts(d, kMessageHelp);
    }

    void OnScroll(Dialog& d, int id, ScrollCode, int position) override {
        AppSettings& s = Settings();
        if (id == kAutoSlider) {
            s.MsgAutoInterval = static_cast<uint32_t>(position) * 1000;
            d.SetText(kAutoLabel, Seconds("%d秒", position));
            // The interval has no part in the colour, so the rebuild and the repaint below are
            // skipped.
            return;
        }
        // The four parts are packed together, so all sliders are read even when only one moved.
        s.WndColor = HsvToArgb(d.SliderPos(kHueSlider), d.SliderPos(kSaturationSlider),
                               d.SliderPos(kValueSlider), d.SliderPos(kAlphaSlider));
        const OptionDialogHooks& hooks = GetOptionDialogHooks();
        // Released before the repaint is queued, so that the repaint does not find the message
        // back made for the old colour.
        if (hooks.releaseMessageBack) hooks.releaseMessageBack();
        RepaintGame();
    }

    void OnDestroy(Dialog& d) override {
        AppSettings& s = Settings();
        // These boxes have no command handler, so a change takes effect only here, when the page
        // closes.
        s.MsgSkipUnseen = d.IsChecked(kSkipUnseenCheck) ? 1 : 0;
        s.MsgUseRuby = d.IsChecked(kRubyCheck) ? 1 : 0;
        s.VoiceSkip = d.IsChecked(kVoiceSkipCheck) ? 1 : 0;
        WriteSettings({"MsgSkipUnseen", "MsgUseRuby", "MsgAutoInterval", "WndColorApply",
                       "WndColor", "VoiceSkip"});
    }
};

// ---------------------------------------------------------------------------------------
// [SECTION] Voice page (dialog 165)

enum : int { kMaleCheck = 1214, kFemaleCheck = 1217 };

// The speaker boxes' ids must match the control ids in kVoiceSpeakers, since the code below
// reaches the boxes only through that table.
const DialogTemplate kVoicePage = {
    nullptr,
    kPageWidth,
    kPageHeight,
    {
        {ControlKind::GroupBox, -1, nullptr, 12, 4, 396, 70},
        {ControlKind::CheckBox, kMaleCheck, "男性", 20, 16, 120, 20},
        {ControlKind::CheckBox, 1230, "林枫", 44, 44, 110, 20},
        {ControlKind::CheckBox, 1225, "其他男性", 164, 44, 110, 20},
        {ControlKind::GroupBox, -1, nullptr, 12, 82, 396, 126},
        {ControlKind::CheckBox, kFemaleCheck, "女性", 20, 94, 120, 20},
        {ControlKind::CheckBox, 1218, "苏月", 44, 122, 110, 20},
        {ControlKind::CheckBox, 1219, "白露", 164, 122, 110, 20},
        {ControlKind::CheckBox, 1220, "秦墨", 284, 122, 110, 20},
        {ControlKind::CheckBox, 1221, "叶岚", 44, 150, 110, 20},
        {ControlKind::CheckBox, 1240, "花溪", 164, 150, 110, 20},
        {ControlKind::CheckBox, 1241, "唐宁", 284, 150, 110, 20},
        {ControlKind::CheckBox, 1234, "其他女性", 44, 178, 110, 20},
    }};

const std::vector<HelpText> kVoiceHelp = {
    {kMaleCheck, "全部男性的语音ON/OFF。"},
    {kFemaleCheck, "全部女性的语音ON/OFF。"},
};

// A switch that was never stored counts as on. `exists` must not be null; it tells a stored value
// from this default, which the page uses to decide whether a speaker is known.
uint32_t ReadVoiceValue(const char* name, bool* exists) {
    uint32_t value = 0;
    *exists = RegReadValue(kSubkeyVoice, name, &value, sizeof value, nullptr) != 0;
    return *exists ? value : 1;
}

// Works straight on the stored values and the live voice switches, not on AppSettings, so there is
// nothing left to write on closing. A speaker is heard when both the group's box and the speaker's
// own value are on.
class VoicePageProc : public DialogProc {
  public:
    void OnInit(Dialog& d) override {
        bool exists = false;
        // The two group boxes come first, because GroupOn reads them in the loop below.
        d.SetCheck(kMaleCheck, ReadVoiceValue("male", &exists) != 0);
        d.SetCheck(kFemaleCheck, ReadVoiceValue("female", &exists) != 0);
        for (int row = 0; row < kVoiceSpeakerCount; ++row) {
            const VoiceSpeaker& speaker = kVoiceSpeakers[row];
            const uint32_t value = ReadVoiceValue(speaker.valueName, &exists);
            // A speaker marked as hidden becomes known once a value is stored under its name.
            const bool known = exists || !speaker.hiddenUntilMet;
            if (!known) d.SetText(speaker.control, GbText("？？？"));
            d.SetCheck(speaker.control, value != 0);
            // An unknown speaker shows question marks, is checked by the default of 1 and cannot
            // be changed, even with the group on.
            d.Enable(speaker.control, GroupOn(d, speaker.group) && known);
        }
        AttachHelpTexts(d, kVoiceHelp);
    }

    void OnCommand(Dialog& d, int id, Notify) override {
        if (id == kMaleCheck || id == kFemaleCheck) {
            // Both group values are written, whichever box was clicked.
            RegWriteDword(kSubkeyVoice, "male", d.IsChecked(kMaleCheck) ? 1 : 0);
            RegWriteDword(kSubkeyVoice, "female", d.IsChecked(kFemaleCheck) ? 1 : 0);
            const int group = id == kMaleCheck ? 0 : 1;
            const bool on = GroupOn(d, group);
            for (int row = 0; row < kVoiceSpeakerCount; ++row) {
                const VoiceSpeaker& speaker = kVoiceSpeakers[row];
                if (speaker.group != group) continue;
                bool exists = false;
                // The speaker's stored value is read again and is not altered by the group.
                // Turning a group off and on therefore brings back each choice: a speaker stored
                // as 0 stays silent and one stored as 1 is heard again.
                const uint32_t value = ReadVoiceValue(speaker.valueName, &exists);
                const bool known = exists || !speaker.hiddenUntilMet;
                d.Enable(speaker.control, on && known);
                SetVoiceSwitch(speaker.control, on && value != 0);
            }
            return;
        }
        // Looks for the speaker whose box was clicked; an id outside the table changes nothing.
        for (int row = 0; row < kVoiceSpeakerCount; ++row) {
            const VoiceSpeaker& speaker = kVoiceSpeakers[row];
            if (speaker.control != id) continue;
            const bool on = d.IsChecked(id);
            // The group is not tested, since a speaker's box is enabled only while its group is
            // on.
            SetVoiceSwitch(id, on);
            RegWriteDword(kSubkeyVoice, speaker.valueName, on ? 1 : 0);
            return;
        }
    }

  private:
    static bool GroupOn(const Dialog& d, int group) {
        // Group 0 is male; any other number is taken as female.
        return d.IsChecked(group == 0 ? kMaleCheck : kFemaleCheck);
    }
};

// ---------------------------------------------------------------------------------------
// [SECTION] Other settings (dialog 145)

enum : int {
    // Ids need to be unique only within a page: 1213 is also the interval label of the message
    // page, and 1219 a speaker on the voice page.
    kAutoMoveCheck = 1211,
    kSpeedSlider = 1213,
    kSpeedLabel = 1219,
    kMinFilterCombo = 1255,
    kMagFilterCombo = 1258,
    kBalloonCheck = 1209,
    kBalloonLabel = 1212,
    kBalloonSlider = 1210,
    kEffectCheck = 1241,
};

const DialogTemplate kSystemPage = {
    nullptr,
    kPageWidth,
    kPageHeight,
    {
        {ControlKind::CheckBox, kAutoMoveCheck, "光标自动移动", 16, 12, 220, 20},
        {ControlKind::Label, kSpeedLabel, nullptr, 36, 39, 100, 20},
        {ControlKind::Slider, kSpeedSlider, nullptr, 140, 36, 160, 30},
        {ControlKind::Label, -1, "滤镜(min)", 16, 88, 84, 20},
        {ControlKind::ComboBox, kMinFilterCombo, nullptr, 104, 84, 170, 20},
        {ControlKind::Label, -1, "滤镜(max)", 16, 120, 84, 20},
        {ControlKind::ComboBox, kMagFilterCombo, nullptr, 104, 116, 170, 20},
        {ControlKind::CheckBox, kBalloonCheck, "解説窗口", 16, 158, 220, 20},
        {ControlKind::Label, kBalloonLabel, nullptr, 36, 185, 100, 20},
        {ControlKind::Slider, kBalloonSlider, nullptr, 140, 182, 160, 30},
        {ControlKind::CheckBox, kEffectCheck, "画面切换效果有效", 16, 230, 240, 20},
    }};

const std::vector<HelpText> kSystemHelp = {
    {kBalloonCheck, "打开指定菜单的解说窗口。"},
    {kBalloonSlider, "设置打开指定菜单的解说窗口的时间。"},
    {kAutoMoveCheck, "当菜单打开的时候，鼠标光标自动移动到菜单项目上。"},
    {kSpeedSlider, "设置鼠标光标移动的速度。"},
    {kEffectCheck, "使用画面切换效果。"},
    {kMinFilterCombo, "使用滤镜来输出地形。&@地形接合处的过渡将更加光滑。"},
    {kMagFilterCombo, "使用滤镜来输出地形。&@地形接合处的过渡将更加光滑。"},
};

// The speed names when the page opens (by "CursorSpeed" 1-4) and after a move (by the
// slider's position 4-1): the first differs by one character, as it always has.
constexpr const char* kSpeedNamesOpen[4] = {"瞬间", "高速", "中速", "低速"};
constexpr const char* kSpeedNamesMoved[4] = {"瞬时", "高速", "中速", "低速"};

// Name and frame are converted separately and joined as CP936, for example the first name inside
// "速度(...)".
std::string SpeedLabel(const char* name_utf8) {
    char text[64];
    std::snprintf(text, sizeof text, GbText("速度(%s)").c_str(), GbText(name_utf8).c_str());
    return text;
}

// Lists only the filters the adapter reports for this direction, minification or magnification.
// Without an application object the list is left empty.
void FillFilterChoices(Dialog& d, int id, bool minification, int current) {
    d.ClearItems(id);
    D3DApplication* app = D3DApp();
    if (!app) return;
    const platform::GfxCaps& caps = app->caps;
    const uint32_t point =
        minification ? platform::kFilterCapsMinPoint : platform::kFilterCapsMagPoint;
    const uint32_t linear =
        minification ? platform::kFilterCapsMinLinear : platform::kFilterCapsMagLinear;
    const uint32_t anisotropic =
        minification ? platform::kFilterCapsMinAnisotropic : platform::kFilterCapsMagAnisotropic;
    auto add = [&](const char* text, int setting) {
        // The setting's number goes with the item as data. A filter that is not supported is left
        // out, so an item's position in the list does not tell its setting.
        int index = d.AddItem(id, GbText(text), setting);
        // When the current setting is not offered by the adapter, nothing is selected here.
        if (setting == current) d.SetSelection(id, index);
    };
    if (caps.texture_filter_caps & point) add("无", 0);
    if (caps.texture_filter_caps & linear) add("线性", 1);
    if (caps.texture_filter_caps & anisotropic) {
        constexpr const char* kNames[4] = {"各向异性(x2)", "各向异性(x4)", "各向异性(x8)",
                                           "各向异性(x16)"};
        // Setting n stands for an anisotropy of 1 << (n - 1), so 2 to 5 mean 2, 4, 8 and 16. With
        // an adapter maximum of 8, settings 2, 3 and 4 are added and 5 is not.
        for (int n = 2; n <= 5; ++n)
            if ((1u << (n - 1)) <= caps.max_anisotropy) add(kNames[n - 2], n);
    }
}

// Handles the cursor, help balloon, filter and effect settings. Most change in memory and are
// stored on closing; the two filters are stored as soon as they are chosen, and the effect switch
// is read only on closing.
class SystemPageProc : public DialogProc {
  public:
    void OnInit(Dialog& d) override {
        AppSettings& s = Settings();
        d.SetCheck(kEffectCheck, s.AdvEffectEnable != 0);
        d.SetCheck(kBalloonCheck, s.BaloonEnable != 0);
        d.SetSliderTicks(kBalloonSlider, 1);
        d.SetSliderRange(kBalloonSlider, 0, 3);
        // Milliseconds to whole seconds, as on the message page.
        d.SetSliderPos(kBalloonSlider, static_cast<int>(s.BaloonTime / 1000));
        d.SetText(kBalloonLabel, Seconds("等待%d秒", d.SliderPos(kBalloonSlider)));
        // Must follow the setting of the check box, whose state it reads.
        EnableBalloon(d);
        d.SetCheck(kAutoMoveCheck, s.CursorAutoMove != 0);
        d.SetSliderTicks(kSpeedSlider, 1);
        d.SetSliderRange(kSpeedSlider, 1, 4);
        // A stored speed outside 1 to 4 would index past the table of names; 0 becomes 1 and 9
        // becomes 4.
        const int speed = std::clamp(static_cast<int>(s.CursorSpeed), 1, 4);
        // The slider runs against the setting: speed 1, the fastest, sits at position 4 and speed
        // 4 at position 1.
        d.SetSliderPos(kSpeedSlider, 5 - speed);
        d.SetText(kSpeedLabel, SpeedLabel(kSpeedNamesOpen[speed - 1]));
        EnableAutoMove(d);
        // The filter settings are read from the store again before the lists mark the current
        // choice.
        ReadSettings({"TextureFilterMin", "TextureFilterMag"});
        FillFilterChoices(d, kMinFilterCombo, true, static_cast<int>(s.TextureFilterMin));
        FillFilterChoices(d, kMagFilterCombo, false, static_cast<int>(s.TextureFilterMag));
        AttachHelpTexts(d, kSystemHelp);
    }

    void OnCommand(Dialog& d, int id, Notify code) override {
        AppSettings& s = Settings();
        if (id == kBalloonCheck) {
            s.BaloonEnable = d.IsChecked(kBalloonCheck) ? 1 : 0;
            EnableBalloon(d);
        } else if (id == kAutoMoveCheck) {
            s.CursorAutoMove = d.IsChecked(kAutoMoveCheck) ? 1 : 0;
            EnableAutoMove(d);
        } else if ((id == kMinFilterCombo || id == kMagFilterCombo) &&
                   code == Notify::SelectionChanged) {
            // The setting comes from the item's data, because the list positions shift when a
            // filter is missing.
            const uint32_t setting = static_cast<uint32_t>(d.ItemData(id, d.Selection(id)));
            if (id == kMinFilterCombo) {
                s.TextureFilterMin = setting;
                // Written at once: the closing write does not include the filters, and opening the
                // page reads them from the store again.
                WriteSettings({"TextureFilterMin"});
            } else {
                s.TextureFilterMag = setting;
                WriteSettings({"TextureFilterMag"});
            }
            // Lets the player see the new filter on the game picture behind the dialog.
            RepaintGame();
        }
    }

    void OnScroll(Dialog& d, int id, ScrollCode, int position) override {
        AppSettings& s = Settings();
        if (id == kBalloonSlider) {
            s.BaloonTime = static_cast<uint32_t>(position) * 1000;
            d.SetText(kBalloonLabel, Seconds("等待%d秒", position));
        } else if (id == kSpeedSlider) {
            // Undoes the reversal made on opening: position 4 stores speed 1 and takes name 0,
            // position 1 stores speed 4 and takes name 3. The slider's range of 1 to 4 keeps the
            // index inside the table.
            s.CursorSpeed = static_cast<uint32_t>(5 - position);
            d.SetText(kSpeedLabel, SpeedLabel(kSpeedNamesMoved[4 - position]));
        }
    }

    void OnDestroy(Dialog& d) override {
        // The effect box has no command handler, so its state is taken over here, before the
        // write.
        Settings().AdvEffectEnable = d.IsChecked(kEffectCheck) ? 1 : 0;
        WriteSettings(
            {"BaloonEnable", "BaloonTime", "AdvEffectEnable", "CursorAutoMove", "CursorSpeed"});
    }

  private:
    // The label and slider can be used only while the balloon is on; their values are kept when it
    // is off.
    static void EnableBalloon(Dialog& d) {
        const bool on = d.IsChecked(kBalloonCheck);
        d.Enable(kBalloonLabel, on);
        d.Enable(kBalloonSlider, on);
    }
    static void EnableAutoMove(Dialog& d) {
        const bool on = d.IsChecked(kAutoMoveCheck);
        d.Enable(kSpeedLabel, on);
        d.Enable(kSpeedSlider, on);
    }
};

// ---------------------------------------------------------------------------------------
// [SECTION] System information (dialog 167)

enum : int {
    kProcessorField = 1225,
    kFrequencyField = 1236,
    kOsField = 1229,
    kMemoryField = 1226,
    kDriveField = 1228,
    kDriveTotalField = 1230,
    kDriveFreeField = 1231,
    kAdapterField = 1232,
    kAdapterVersionField = 1233,
    kSoundField = 1234,
    kSoundVersionField = 1235,
    kLogBox = 1207,
    kDetailsCheck = 1227,
    kCopyButton = 1206,
};

// The hidden log box lies over the information fields and covers them when shown. It ends at 258,
// above the check box and the copy button, so both stay usable.
const DialogTemplate kInfoPage = {
    nullptr,
    kPageWidth,
    kPageHeight,
    {
        {ControlKind::Label, -1, "处理器", 12, 8, 88, 20},
        {ControlKind::Label, kProcessorField, nullptr, 104, 8, 304, 20},
        {ControlKind::Label, -1, "频率", 12, 30, 88, 20},
        {ControlKind::Label, kFrequencyField, nullptr, 104, 30, 304, 20},
        {ControlKind::Label, -1, "操作系统", 12, 52, 88, 20},
        {ControlKind::Label, kOsField, nullptr, 104, 52, 304, 36},
        {ControlKind::Label, -1, "物理内存", 12, 90, 88, 20},
        {ControlKind::Label, kMemoryField, nullptr, 104, 90, 304, 20},
        {ControlKind::Label, -1, "系统驱动器", 12, 112, 88, 20},
        {ControlKind::Label, kDriveField, nullptr, 104, 112, 304, 20},
        {ControlKind::Label, -1, "总容量", 12, 134, 88, 20},
        {ControlKind::Label, kDriveTotalField, nullptr, 104, 134, 100, 20},
        {ControlKind::Label, -1, "可用空间", 210, 134, 80, 20},
        {ControlKind::Label, kDriveFreeField, nullptr, 292, 134, 116, 20},
        {ControlKind::Label, -1, "显卡", 12, 156, 88, 20},
        {ControlKind::Label, kAdapterField, nullptr, 104, 156, 304, 36},
        {ControlKind::Label, -1, "驱动版本", 12, 194, 88, 20},
        {ControlKind::Label, kAdapterVersionField, nullptr, 104, 194, 304, 20},
        {ControlKind::Label, -1, "声卡", 12, 216, 88, 20},
        {ControlKind::Label, kSoundField, nullptr, 104, 216, 304, 20},
        {ControlKind::Label, -1, "驱动版本", 12, 238, 88, 20},
        {ControlKind::Label, kSoundVersionField, nullptr, 104, 238, 304, 20},
        {ControlKind::TextBox, kLogBox, nullptr, 8, 6, 404, 252, platform::ui::kStyleHidden},
        {ControlKind::CheckBox, kDetailsCheck, "显示详细信息", 12, 266, 200, 20},
        {ControlKind::Button, kCopyButton, "复制(&C)", 318, 262, 90, 26},
    }};

const std::vector<HelpText> kInfoHelp = {
    {kDetailsCheck, "切换系统信息的显示方式。"},
    {kCopyButton, "复制当前的系统信息到剪贴板。&@输入支持邮件内容时请按CTRL+V。"},
};

// Splits the two words into four 16-bit numbers: high 0x00060005 and low 0x000A0064 give
// "6.05.10.0100".
std::string DriverVersion(uint32_t high, uint32_t low) {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%02d.%02d.%04d", static_cast<int>(high >> 16),
                  static_cast<int>(high & 0xFFFF), static_cast<int>(low >> 16),
                  static_cast<int>(low & 0xFFFF));
    return text;
}

// The frequency is in hundredths of a megahertz: 99999 gives "999.99MHz" and 320000 gives
// "3.20GHz". In gigahertz the digits past the second place are cut, not rounded.
std::string FrequencyText(uint32_t frequency) {
    char text[32];
    if (frequency > 99999)
        std::snprintf(text, sizeof text, "%d.%02dGHz", static_cast<int>(frequency / 100000),
                      static_cast<int>((frequency / 1000) % 100));
    else
        std::snprintf(text, sizeof text, "%d.%02dMHz", static_cast<int>(frequency / 100),
                      static_cast<int>(frequency % 100));
    return text;
}

// Fills its fields once when the page opens and changes no setting. The check box only switches
// between the fields and the log text.
class InfoPageProc : public DialogProc {
  public:
    void OnInit(Dialog& d) override {
        const SystemInformation* info = GetSystemInformation();
        d.SetText(kProcessorField, info->processorName);
        d.SetText(kFrequencyField, FrequencyText(info->frequency));
        d.SetText(kOsField, info->osText);
        d.SetText(kMemoryField, FormatByteSize(info->physicalMemory));
        d.SetText(kDriveField, info->systemVolume);
        d.SetText(kDriveTotalField, FormatByteSize(info->systemVolumeTotal));
        d.SetText(kDriveFreeField, FormatByteSize(info->systemVolumeFree));
        // Without an application object the adapter fields keep the empty text of the template.
        if (D3DApplication* app = D3DApp()) {
            const platform::GfxAdapterIdentifier& id = app->adapterIdentifier;
            d.SetText(kAdapterField, id.description);
            // The 64-bit driver version is passed on as its upper and lower halves.
            d.SetText(kAdapterVersionField,
                      DriverVersion(static_cast<uint32_t>(id.driver_version >> 32),
                                    static_cast<uint32_t>(id.driver_version)));
        }
        if (const SoundDriverInfo* driver = DirectSound_GetDriver(0)) {
            d.SetText(kSoundField, driver->description);
            d.SetText(kSoundVersionField, DriverVersion(driver->versionHigh, driver->versionLow));
        } else {
            d.SetText(kSoundField, "");
            // With no sound driver the version reads "0.00.00.0000".
            d.SetText(kSoundVersionField, DriverVersion(0, 0));
        }
        std::string log;
        if (ReadTextFile(LogFilePath().c_str(), &log)) d.SetText(kLogBox, log);
        // The box's visibility follows the check box from the start, so the two agree before the
        // first click.
        d.Show(kLogBox, d.IsChecked(kDetailsCheck));
        AttachHelpTexts(d, kInfoHelp);
    }

    void OnCommand(Dialog& d, int id, Notify) override {
        if (id == kCopyButton) {
            std::string log;
            // The file is read again, so lines logged since the page opened are copied too. When
            // it cannot be read, the clipboard keeps its content.
            if (ReadTextFile(LogFilePath().c_str(), &log)) platform::CopyToClipboard(log);
        } else if (id == kDetailsCheck) {
            d.Show(kLogBox, d.IsChecked(kDetailsCheck));
        }
    }
};

// Makes a new dialog and a new procedure for each opening, so state such as the test sound does
// not carry over from the last time the page was shown.
template <typename Proc>
OptionPageParts Make(const DialogTemplate& t) {
    return OptionPageParts{MakeDialog(t), std::make_unique<Proc>()};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Pages by number and the hooks

OptionPageParts MakeOptionPage(int index) {
    switch (index) {
        case kPageSound:
            return Make<SoundPageProc>(kSoundPage);
        case kPageMessage:
            return Make<MessagePageProc>(kMessagePage);
        case kPageVoice:
            return Make<VoicePageProc>(kVoicePage);
        case kPageSystem:
            return Make<SystemPageProc>(kSystemPage);
        case kPageInfo:
            return Make<InfoPageProc>(kInfoPage);
        default:
            // An unknown index gives parts with neither dialog nor procedure.
            return {};
    }
}

namespace {

// Empty until the hooks are set; the pages test each hook before they call it.
OptionDialogHooks g_hooks;

}  // namespace

// Replaces the whole set, so a hook missing from the new set is cleared.
void SetOptionDialogHooks(OptionDialogHooks hooks) {
    g_hooks = std::move(hooks);
}
// Refers to the stored set itself, so a later change of the hooks shows through the reference.
const OptionDialogHooks& GetOptionDialogHooks() {
    return g_hooks;
}
