// One-call playback of named sound effects from the sound folder: PlaySoundEffect plays a
// file once at a volume in percent, scaled by the master sound-effect volume;
// PlaySoundEffectEx can instead loop it under a volume envelope (fade-in, hold, fade-out)
// that the SoundEffectPlayer advances every frame until its duration is over.
//
// Volume scales: an effect volume is a percent (100 = full), the master volume M 0 to 10000.
// The attenuation for v is level - 10000 hundredths of a decibel, level = v x M / 100
// (truncated) clamped to 0..10000. M is read at every volume write, so a new setting reaches
// running envelopes at their next step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class DSSound;

struct SoundEffectParams {
    double duration = 0;         // seconds; 0 plays plainly once
    int32_t volume = -1;         // percent between the fades; -1 means 100 (envelope only)
    int32_t startVolume = -1;    // -1 means `volume`
    int32_t endVolume = -1;      // -1 means `startVolume`
    double fadeInFraction = 0;   // length of the fade-in, a fraction of the duration
    double fadeOutFraction = 0;  // start of the fade-out, a fraction of the duration
};

inline constexpr uint32_t kMasterVolumeDefault = 10000;

// Where the master volume is read (the "SoundVolume" setting); null reads the default.
void SetSoundEffectVolumeSource(const uint32_t* master);
int32_t GetSoundEffectMasterVolume();
int32_t SoundEffectAttenuation(int32_t volume_percent, int32_t master);

class EnvelopedSound {
  public:
    explicit EnvelopedSound(const SoundEffectParams& params);
    ~EnvelopedSound();
    EnvelopedSound(const EnvelopedSound&) = delete;
    EnvelopedSound& operator=(const EnvelopedSound&) = delete;

    // Loads the effect at the start volume and plays it looping.
    bool Start(const char* name);
    // Advances the envelope; false once the duration is over.
    bool Update(double seconds);
    // Drops the sound (which stops it when that was its last reference).
    void ReleaseSound();

    DSSound* sound = nullptr;
    int32_t soundId = -1;  // to tell a live sound from a freed one
    double duration = 0;
    double elapsed = 0;
    int32_t volume = 100;
    int32_t appliedVolume = 100;
    int32_t startVolume = 100;
    int32_t endVolume = 100;
    double fadeInEnd = 0;
    double fadeOutStart = 0;

  private:
    void Apply(int32_t percent);
};

class SoundEffectPlayer {
  public:
    SoundEffectPlayer();
    ~SoundEffectPlayer();
    SoundEffectPlayer(const SoundEffectPlayer&) = delete;
    SoundEffectPlayer& operator=(const SoundEffectPlayer&) = delete;

    bool Play(const char* name, const SoundEffectParams& params);
    void Update(double seconds);
    void StopAll();

    std::vector<std::unique_ptr<EnvelopedSound>> entries;  // in start order
};

// The program's one player, alive for the whole run.
SoundEffectPlayer* GetSoundEffectPlayer();

// 1 without playing when the master volume is 0; else the result of PlaySoundFile.
int32_t PlaySoundEffect(const char* name, int32_t volume);
// With a duration: 1 when the enveloped sound started, else 0. Without: as PlaySoundEffect
// with the record's volume as it is.
int32_t PlaySoundEffectEx(const char* name, const SoundEffectParams& params);
void SoundEffectPlayer_Update(double seconds);
void SoundEffectPlayer_StopAll();
