/*
 * Decides whether a spoken line may sound and plays it, one voice at a time. The switches are
 * loaded from the registry into a table parallel to the speakers, and a request finds its row by
 * the first two letters of the voice's name. The current voice and the scripts' looping sounds are
 * kept as a pointer with an id, and both are checked against the sound layer before a release.
 */
#include "shell/sound/voices.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "foundation/direct_sound.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_paths.h"
#include "shell/settings/app_settings.h"

// The characters of our game: named ones by their initials and upper-case names, and one
// collective row each for the unnamed men and women.
const VoiceSpeaker kVoiceSpeakers[kVoiceSpeakerCount + 1] = {
    {1230, 1, 0, "Lf", "LINFENG"},     {1225, 0, 0, "Xm", "MALEEXTRA"},
    {1218, 1, 1, "Sy", "SUYUE"},       {1219, 1, 1, "Bl", "BAILU"},
    {1220, 1, 1, "Qm", "QINMO"},       {1221, 1, 1, "Yl", "YELAN"},
    {1240, 1, 1, "Hx", "HUAXI"},       {1241, 1, 1, "Tn", "TANGNING"},
    {1234, 0, 1, "Xf", "FEMALEEXTRA"}, {0, 0, 0, nullptr, nullptr},
};

namespace {

VoiceState g_states[kVoiceSpeakerCount];
VoiceSceneHooks g_hooks;
std::function<void(const char* name)> g_started;
// May dangle once the sound layer has deleted the sound, so it is dereferenced only after
// StillHeld agrees.
DSSound* g_current_voice = nullptr;
int32_t g_current_voice_id = 0;
std::vector<std::pair<DSSound*, int32_t>> g_script_sounds;  // sound and its id

// Whether the sound layer still holds the sound (it deletes every sound when destroyed).
bool StillHeld(DSSound* sound, int32_t id) {
    DirectSound* ds = GetDirectSound();
    return sound && ds && ds->HasSound(sound, id);
}

// Case does not matter: "SY012" becomes "Sy" and gives row 2. Null, names under two characters and
// unknown codes give -1.
int FindRow(const char* name) {
    if (!name || !name[0] || !name[1]) return -1;
    const char code[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))),
                          static_cast<char>(std::tolower(static_cast<unsigned char>(name[1]))), 0};
    for (int row = 0; row < kVoiceSpeakerCount; ++row)
        if (std::strcmp(kVoiceSpeakers[row].code, code) == 0) return row;
    return -1;
}

uint32_t ReadSwitch(const char* value_name, uint32_t fallback, bool* exists) {
    uint32_t value = 0;
    bool found = RegReadValue(kSubkeyVoice, value_name, &value, sizeof value, nullptr) != 0;
    if (exists) *exists = found;
    return found ? value : fallback;
}

}  // namespace

const VoiceState& GetVoiceState(int row) {
    return g_states[row];
}

void SetVoiceStartedHook(std::function<void(const char* name)> hook) {
    g_started = std::move(hook);
}

void SetVoiceSceneHooks(VoiceSceneHooks hooks) {
    g_hooks = std::move(hooks);
}

// A missing value counts as on but not yet met. A group switch of 0 overrides its members in
// memory only: with "male" 0 and "LINFENG" 1, row 0 is met but disabled, and the stored 1 stays.
void LoadVoiceSettings() {
    const uint32_t male = ReadSwitch("male", 1, nullptr);
    const uint32_t female = ReadSwitch("female", 1, nullptr);
    for (int row = 0; row < kVoiceSpeakerCount; ++row) {
        bool exists = false;
        g_states[row].enabled =
            static_cast<int32_t>(ReadSwitch(kVoiceSpeakers[row].valueName, 1, &exists));
        g_states[row].met = exists ? 1 : 0;
        if ((kVoiceSpeakers[row].group == 0 ? male : female) == 0) g_states[row].enabled = 0;
    }
}

void SetVoiceSwitch(int32_t control, bool on) {
    for (int row = 0; row < kVoiceSpeakerCount; ++row)
        if (kVoiceSpeakers[row].control == control) g_states[row].enabled = on ? 1 : 0;
}

// Asking has a side effect: the first request marks the speaker as met, in the registry too, even
// when the volume is 0 and nothing will sound.
bool IsVoiceEnabled(const char* name) {
    const int row = FindRow(name);
    if (row < 0) return false;
    if (!g_states[row].met) {
        RegWriteDword(kSubkeyVoice, kVoiceSpeakers[row].valueName, 1);
        g_states[row].met = 1;
    }
    return g_states[row].enabled && Settings().VoiceVolume != 0 && name[0] != '*';
}

bool PlayVoice(const char* name) {
    // The switch is tested before skipping, so a skipped line still marks its speaker as met.
    // Returning here also leaves an earlier voice running, since StopVoice comes later.
    if (!IsVoiceEnabled(name) || (g_hooks.isSkipping && g_hooks.isSkipping())) return true;
    StopVoice();
    DSSound* sound = nullptr;
    if (LoadSound(GetFileName(PathKind::Voice, name), &sound, kSoundFlagsVolume, 0) < 0 || !sound)
        return false;
    // The setting becomes an attenuation: 10000 gives 0 and 7000 gives -3000.
    sound->SetVolume(static_cast<int32_t>(Settings().VoiceVolume) - 10000);
    sound->Play(0);
    g_current_voice = sound;
    g_current_voice_id = sound->id;
    // The hooks run after the voice is recorded, so CurrentVoice already knows it when they are
    // called.
    if (g_hooks.resetWaitCounter) g_hooks.resetWaitCounter();
    if (g_started) g_started(name);
    return true;
}

void StopVoice() {
    if (StillHeld(g_current_voice, g_current_voice_id)) g_current_voice->Release();
    g_current_voice = nullptr;
    g_current_voice_id = 0;
}

DSSound* CurrentVoice() {
    return StillHeld(g_current_voice, g_current_voice_id) ? g_current_voice : nullptr;
}

void AddScriptSound(DSSound* sound) {
    if (sound) g_script_sounds.emplace_back(sound, sound->id);
}

bool RemoveScriptSound(const char* name) {
    for (auto it = g_script_sounds.begin(); it != g_script_sounds.end(); ++it) {
        // An entry whose sound is gone is passed over, not erased; it stays until
        // ReleaseScriptSounds clears the list.
        if (!StillHeld(it->first, it->second)) continue;
        if (it->first->name && name && *it->first->name == name) {
            it->first->Release();
            // Erasing invalidates the iterator, so the loop must be left at once.
            g_script_sounds.erase(it);
            return true;
        }
    }
    return false;
}

void ReleaseScriptSounds() {
    for (auto& [sound, id] : g_script_sounds)
        if (StillHeld(sound, id)) sound->Release();
    g_script_sounds.clear();
}
