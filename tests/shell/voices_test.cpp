/*
 * Plays voices by short names such as "Sy0001", whose leading letters choose the character, and
 * checks the outcome in the registry, the voice state, the rendered samples and the current voice.
 * The stored switches pass through LoadVoiceSettings() into the state that IsVoiceEnabled()
 * consults, so tests that write a registry value load the settings again before they ask.
 * PlayVoice() works on one current voice, which a new one replaces. The last test covers the
 * separate list of script sounds.
 */
#include "shell/sound/voices.h"

#include <filesystem>
#include <string>

#include "foundation/resource_paths.h"

#include "foundation/registry_settings.h"
#include "shell/settings/app_settings.h"
#include "tests/foundation/sound_fixture.h"

namespace {

class VoicesTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        // The stored settings are removed before anything is loaded, or a character marked as met
        // by an earlier test would still count as met here.
        std::filesystem::remove_all(platform::SettingsDirectory());
        ResetSettings();
        SetVoiceSceneHooks({});
        LoadVoiceSettings();
        // Voice files are recognised by their content: a WAVE file under an .mp3 name plays.
        WriteTone("voice/Sy0001.mp3", 4410);
        WriteTone("voice/Lf0001.mp3", 4410);
    }
    void TearDown() override {
        StopVoice();
        ReleaseScriptSounds();
        // The hooks of the skipping test capture its local variables by reference and must not
        // stay installed after it ends.
        SetVoiceSceneHooks({});
        SoundTest::TearDown();
    }
    // The value is only meaningful when this returns true.
    static bool Stored(const char* value_name, uint32_t* value) {
        return RegReadValue("voice", value_name, value, 4, nullptr) != 0;
    }
};

TEST_F(VoicesTest, TheFirstVoiceOfACharacterMarksItMetAndPlays) {
    uint32_t value = 0;
    EXPECT_FALSE(Stored("SUYUE", &value));
    EXPECT_TRUE(PlayVoice("Sy0001"));
    ASSERT_NE(CurrentVoice(), nullptr);
    EXPECT_TRUE(Stored("SUYUE", &value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(GetVoiceState(2).met, 1);
    EXPECT_NE(Render(100)[50], 0);  // it sounds
    StopVoice();
    EXPECT_EQ(CurrentVoice(), nullptr);
    EXPECT_EQ(Render(100)[50], 0);
}

// Asking whether a voice is enabled is enough to mark its character as met, even with the group
// off. A voice that is switched off is not a failure, so PlayVoice() returns true without starting
// a sound.
TEST_F(VoicesTest, AGroupSwitchOffStillMarksTheCharacterButPlaysNothing) {
    ASSERT_EQ(RegWriteDword("voice", "female", 0), 1);
    LoadVoiceSettings();
    EXPECT_FALSE(IsVoiceEnabled("Sy0001"));
    uint32_t value = 0;
    EXPECT_TRUE(Stored("SUYUE", &value));
    EXPECT_TRUE(PlayVoice("Sy0001"));
    EXPECT_EQ(CurrentVoice(), nullptr);
    EXPECT_TRUE(IsVoiceEnabled("Lf0001"));  // the male group is on
}

// Letter case does not matter. A leading '*', unknown letters, a name too short to hold them and a
// null name are refused, and an unknown character leaves nothing in the registry.
TEST_F(VoicesTest, WhichNamesPlay) {
    struct Case {
        const char* name;
        bool enabled;
    };
    const Case cases[] = {
        {"Sy0001", true},  {"SY0001", true}, {"sy0001", true}, {"*Sy0001", false},
        {"Zz0001", false}, {"S", false},     {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsVoiceEnabled(c.name), c.enabled) << c.name;
    EXPECT_FALSE(IsVoiceEnabled(nullptr));
    uint32_t value = 0;
    EXPECT_FALSE(Stored("ZZ", &value));
    Settings().VoiceVolume = 0;
    EXPECT_FALSE(IsVoiceEnabled("Sy0001"));
}

TEST_F(VoicesTest, ACharacterSwitchFollowsItsControl) {
    ASSERT_TRUE(IsVoiceEnabled("Lf0001"));
    SetVoiceSwitch(1230, false);
    EXPECT_FALSE(IsVoiceEnabled("Lf0001"));
    SetVoiceSwitch(1230, true);
    EXPECT_TRUE(IsVoiceEnabled("Lf0001"));
    ASSERT_EQ(RegWriteDword("voice", "LINFENG", 0), 1);
    LoadVoiceSettings();
    EXPECT_FALSE(IsVoiceEnabled("Lf0001"));
    // A stored 0 switches the character off but still counts as having met it.
    EXPECT_EQ(GetVoiceState(0).met, 1);
}

// The second hook runs when a voice starts. While skipping, the call succeeds but neither starts a
// voice nor runs that hook, so the count stays at 1.
TEST_F(VoicesTest, WhileSkippingNothingPlaysAndTheRunningVoiceGoesOn) {
    bool skipping = false;
    int waits_reset = 0;
    SetVoiceSceneHooks({[&] { return skipping; }, [&] { ++waits_reset; }});
    ASSERT_TRUE(PlayVoice("Lf0001"));
    DSSound* first = CurrentVoice();
    EXPECT_EQ(waits_reset, 1);
    skipping = true;
    EXPECT_TRUE(PlayVoice("Sy0001"));
    EXPECT_EQ(CurrentVoice(), first);
    EXPECT_EQ(waits_reset, 1);
}

TEST_F(VoicesTest, AMissingFileFailsAfterStoppingThePreviousVoice) {
    ASSERT_TRUE(PlayVoice("Lf0001"));
    EXPECT_FALSE(PlayVoice("Sy9999"));
    EXPECT_EQ(CurrentVoice(), nullptr);
}

// The setting runs up to 10000 for full volume, while the sound buffer counts down from 0, so 7000
// becomes 7000 - 10000 = -3000.
TEST_F(VoicesTest, VoicesPlayAtTheVoiceVolume) {
    Settings().VoiceVolume = 10000;
    ASSERT_TRUE(PlayVoice("Lf0001"));
    EXPECT_EQ(VolumeOf(CurrentVoice()), 0);
    Settings().VoiceVolume = 7000;
    ASSERT_TRUE(PlayVoice("Lf0001"));
    EXPECT_EQ(VolumeOf(CurrentVoice()), -3000);
}

// Both sounds come from the same file, so the name alone tells them apart. Removing one lowers the
// device's count by 1, and the release takes away the other.
TEST_F(VoicesTest, ScriptSoundsAreRemovedByNameAndReleasedTogether) {
    WriteTone("sound/loop.wav", 441);
    DSSound* a = nullptr;
    DSSound* b = nullptr;
    ASSERT_GE(LoadSound(GetFileName(PathKind::Sound, "loop"), &a, kSoundFlagsVolume, 0), 0);
    ASSERT_GE(LoadSound(GetFileName(PathKind::Sound, "loop"), &b, kSoundFlagsVolume, 0), 0);
    a->SetName("first");
    b->SetName("second");
    AddScriptSound(a);
    AddScriptSound(b);
    const size_t before = ds->SoundCount();
    EXPECT_TRUE(RemoveScriptSound("first"));
    EXPECT_FALSE(RemoveScriptSound("first"));
    EXPECT_EQ(ds->SoundCount(), before - 1);
    ReleaseScriptSounds();
    EXPECT_EQ(ds->SoundCount(), before - 2);
    // Sounds the device already dropped are passed over.
    DSSound* c = nullptr;
    ASSERT_GE(LoadSound(GetFileName(PathKind::Sound, "loop"), &c, kSoundFlagsVolume, 0), 0);
    AddScriptSound(c);
    ds->DeleteAllSounds();
    ReleaseScriptSounds();
}

}  // namespace
