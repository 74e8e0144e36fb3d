// Voices: spoken lines are voice files whose first two letters name the speaker. The player
// switches the voices of all male characters, all female characters and of each character;
// the switches live in the subkey "voice". A character's switch stays masked on the voice
// page until the character has been heard once, so the first request for a character's
// voice writes its value. Also the list of looping sounds that scripts start.
#pragma once

#include <cstdint>
#include <functional>

class DSSound;

struct VoiceSpeaker {
    int32_t control;  // the check box on the voice page
    int32_t hiddenUntilMet;
    int32_t group;          // 0 male, 1 female
    const char* code;       // upper-case letter, lower-case letter
    const char* valueName;  // DWORD under "voice"
};

inline constexpr int kVoiceSpeakerCount = 9;
// Nine rows and a terminating row of zeros.
extern const VoiceSpeaker kVoiceSpeakers[kVoiceSpeakerCount + 1];

struct VoiceState {
    int32_t met;
    int32_t enabled;
};
const VoiceState& GetVoiceState(int row);

// What the voices need of the adventure scene: whether it is skipping, and resetting its wait
// counter when a voice starts. Installed by the scene; without it nothing skips.
struct VoiceSceneHooks {
    std::function<bool()> isSkipping;
    std::function<void()> resetWaitCounter;
};
void SetVoiceSceneHooks(VoiceSceneHooks hooks);
// Called with the voice's name whenever a voice has begun to play (headless runs log it);
// an empty function: nothing.
void SetVoiceStartedHook(std::function<void(const char* name)> hook);

void LoadVoiceSettings();
void SetVoiceSwitch(int32_t control, bool on);
bool IsVoiceEnabled(const char* name);
// False only when the voice should play but cannot be loaded.
bool PlayVoice(const char* name);
void StopVoice();
// The voice playing, or null.
DSSound* CurrentVoice();

// Looping sounds started by scripts: the list takes the caller's reference.
void AddScriptSound(DSSound* sound);
// Releases and removes the first sound of that name; false when none has it.
bool RemoveScriptSound(const char* name);
void ReleaseScriptSounds();
