/*
 * Turns a sound name and a percent volume into playback, either once or as a loop under a volume
 * envelope. A zero duration goes straight to PlaySoundFile; otherwise the player creates an
 * EnvelopedSound, starts it and keeps it in its list. Each SoundEffectPlayer_Update then advances
 * the envelopes and destroys the finished ones, which releases their sounds. All volumes pass
 * through SoundEffectAttenuation with the master volume read at that moment. The device may delete
 * sounds first, so a held pointer is checked with IsLive before use.
 */
#include "foundation/sound_effect.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "foundation/direct_sound.h"
#include "foundation/resource_paths.h"
#include "platform/audio/audio.h"

namespace {

std::atomic<const uint32_t*> g_master_source{nullptr};
SoundEffectPlayer* g_player = nullptr;
// Constructed before the program runs; registers itself in g_player.
SoundEffectPlayer g_player_instance;

// Whether a sound the player holds is still alive: the device deletes every sound when it
// goes, whoever still holds one.
bool IsLive(DSSound* sound, int32_t id) {
    // The pointer may already dangle, so it is only handed to the device for lookup together with
    // its id and not dereferenced here.
    DirectSound* ds = GetDirectSound();
    return sound && ds && ds->HasSound(sound, id);
}

}  // namespace

void SetSoundEffectVolumeSource(const uint32_t* master) {
    // The address is kept, not the value, so the variable must outlive its use as the source.
    g_master_source = master;
}

int32_t GetSoundEffectMasterVolume() {
    // Loaded once, so the null test and the read use the same pointer even if the source is
    // changed meanwhile.
    const uint32_t* source = g_master_source;
    return source ? static_cast<int32_t>(std::min<uint32_t>(*source, INT32_MAX))
                  : static_cast<int32_t>(kMasterVolumeDefault);
}

int32_t SoundEffectAttenuation(int32_t volume_percent, int32_t master) {
    // 50 percent at master 10000 gives level 5000 and returns -5000; 150 percent clamps to 10000
    // and returns 0. The 64-bit product cannot overflow.
    int64_t level = int64_t{volume_percent} * master / 100;
    level = std::clamp<int64_t>(level, 0, 10000);
    return static_cast<int32_t>(level - 10000);
}

// ---------------------------------------------------------------------------------------

EnvelopedSound::EnvelopedSound(const SoundEffectParams& p) : duration(p.duration) {
    // The order matters, as each default builds on the one before. With volume 80, startVolume 0
    // and endVolume -1, the sound ends at 0.
    volume = p.volume == -1 ? 100 : p.volume;
    startVolume = p.startVolume == -1 ? volume : p.startVolume;
    endVolume = p.endVolume == -1 ? startVolume : p.endVolume;
    appliedVolume = startVolume;
    // Zero marks a fade as absent. With duration 10 and fractions 0.2 and 0.7, the fade-in ends at
    // 2 s and the fade-out starts at 7 s.
    fadeInEnd = volume == startVolume ? 0 : p.fadeInFraction * duration;
    fadeOutStart = volume == endVolume ? 0 : p.fadeOutFraction * duration;
}

EnvelopedSound::~EnvelopedSound() {
    ReleaseSound();
}

void EnvelopedSound::ReleaseSound() {
    if (IsLive(sound, soundId)) sound->Release();
    // Cleared so that a second release, such as the destructor's, does nothing.
    sound = nullptr;
}

bool EnvelopedSound::Start(const char* name) {
    if (!name) return false;
    const int32_t attenuation = SoundEffectAttenuation(startVolume, GetSoundEffectMasterVolume());
    if (platform::AudioFailed(PlaySoundFile(GetFileName(PathKind::Sound, name), attenuation, &sound,
                                            kSoundFlagsVolumePan)) ||
        !sound)
        return false;
    // Set before Play: if that fails, the destructor needs the id to find and release the sound.
    soundId = sound->id;
    return !platform::AudioFailed(sound->Play(platform::kPlayLooping));
}

void EnvelopedSound::Apply(int32_t percent) {
    if (percent == appliedVolume) return;
    if (IsLive(sound, soundId))
        sound->SetVolume(SoundEffectAttenuation(percent, GetSoundEffectMasterVolume()));
    appliedVolume = percent;
}

namespace {

// `from` + truncation of (`to` - `from`) x `part` / `whole`. Volumes come from data: the
// difference is taken in 64 bits, and a step that is not a number keeps `from`. The value
// lies between the two, so it fits.
int32_t Step(int32_t from, int32_t to, double part, double whole) {
    // Truncation leans toward `from`: a third of the way from 100 to 0 is -33.3, cut to -33,
    // giving 67.
    const double step = std::trunc((static_cast<double>(to) - from) * part / whole);
    if (std::isnan(step)) return from;
    const double lo = std::min(0.0, static_cast<double>(to) - from);
    const double hi = std::max(0.0, static_cast<double>(to) - from);
    return static_cast<int32_t>(from + static_cast<int64_t>(std::clamp(step, lo, hi)));
}

}  // namespace

bool EnvelopedSound::Update(double seconds) {
    elapsed += seconds;
    // Written as a negation so that a NaN time or duration ends the sound instead of looping it
    // forever.
    if (!(elapsed < duration)) return false;
    if (fadeInEnd != 0 && volume != startVolume) {
        int32_t v;
        if (elapsed < fadeInEnd) {
            v = Step(startVolume, volume, elapsed, fadeInEnd);
        } else {
            v = volume;
            // Ends the fade-in for good, so later updates skip this block. endVolume was settled
            // in the constructor and does not follow this change.
            startVolume = volume;
            fadeInEnd = 0;
        }
        Apply(v);
    }
    // Runs after the fade-in, so where the two overlap the fade-out's volume stands. Fading from
    // 80 to 0 between 7 s and 10 s, 8.5 s gives 40.
    if (fadeOutStart != 0 && volume != endVolume && fadeOutStart < elapsed)
        Apply(Step(volume, endVolume, elapsed - fadeOutStart, duration - fadeOutStart));
    return true;
}

// ---------------------------------------------------------------------------------------

SoundEffectPlayer::SoundEffectPlayer() {
    g_player = this;
}

SoundEffectPlayer::~SoundEffectPlayer() {
    StopAll();
    if (g_player == this) g_player = nullptr;
}

bool SoundEffectPlayer::Play(const char* name, const SoundEffectParams& params) {
    auto entry = std::make_unique<EnvelopedSound>(params);
    if (!entry->Start(name)) return false;  // the entry releases what it got
    entries.push_back(std::move(entry));
    return true;
}

void SoundEffectPlayer::Update(double seconds) {
    // Erasing an entry runs its destructor, which releases the sound; the others keep their order.
    std::erase_if(entries,
                  [&](const std::unique_ptr<EnvelopedSound>& e) { return !e->Update(seconds); });
}

void SoundEffectPlayer::StopAll() {
    entries.clear();
}

SoundEffectPlayer* GetSoundEffectPlayer() {
    return g_player;
}

int32_t PlaySoundEffect(const char* name, int32_t volume) {
    const int32_t master = GetSoundEffectMasterVolume();
    if (master == 0) return 1;
    if (!name) return kSoundFail;
    return PlaySoundFile(GetFileName(PathKind::Sound, name), SoundEffectAttenuation(volume, master),
                         nullptr, kSoundFlagsVolumePan);
}

int32_t PlaySoundEffectEx(const char* name, const SoundEffectParams& params) {
    if (GetSoundEffectMasterVolume() == 0) return 1;
    if (params.duration != 0) {
        SoundEffectPlayer* player = GetSoundEffectPlayer();
        return player && player->Play(name, params) ? 1 : 0;
    }
    // A volume of -1 is not turned into 100 on this path: its level falls below 0, clamps to 0 and
    // yields -10000.
    return PlaySoundEffect(name, params.volume);
}

void SoundEffectPlayer_Update(double seconds) {
    if (SoundEffectPlayer* player = GetSoundEffectPlayer()) player->Update(seconds);
}

void SoundEffectPlayer_StopAll() {
    if (SoundEffectPlayer* player = GetSoundEffectPlayer()) player->StopAll();
}
