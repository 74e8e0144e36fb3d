// DirectSound: the program's one sound device and every sound buffer made from it; DSSound:
// one buffer with its name, id and fade state. Sound files are read through the file layer
// and turned into PCM: WAVE files are parsed by their chunks, MPEG audio (the voices) is
// decoded; which one a file is, its content says. On top: one-call playback by file
// (PlaySoundFile; a sound played without an owner deletes itself after it ends), fades in
// 100 timer steps, and lookups of live sounds by name.
//
// Timers are the window timers of platform/window/timers.h on the owner window: one timer a sound,
// id 9000 + its id, shared by fades and the deletion check (setting one replaces the other).
// The main loop pumps them.
//
// The list of live sounds and the id counter are shared with the music worker thread, which
// creates and frees its stream buffer here: every walk and change holds `soundsLock`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/system/system.h"

// Results beside the platform's audio results.
inline constexpr int32_t kSoundOk = platform::kAudioOk;
inline constexpr int32_t kSoundFail = platform::kAudioFail;
inline constexpr int32_t kSoundOutOfMemory = platform::kAudioOutOfMemory;

inline constexpr uint32_t kSoundTimerBase = 9000;
inline constexpr uint32_t kPlayEndTimerMs = 1000;
inline constexpr int32_t kFadeSteps = 100;

// Buffer creation flags the callers use.
inline constexpr uint32_t kSoundFlagsVolume = 0x80;
inline constexpr uint32_t kSoundFlagsVolumePan = 0xC0;
inline constexpr uint32_t kSoundFlags3D = 0x20090;

// At most this much PCM comes out of one MPEG file.
inline constexpr uint32_t kMaxDecodedBytes = platform::kBufferMaxBytes;

struct SoundDriverInfo {
    std::string description;
    std::string moduleName;
    uint32_t versionHigh = 0;
    uint32_t versionLow = 0;
};

class DSSound;

class DirectSound {
  public:
    DirectSound() = default;
    ~DirectSound();
    DirectSound(const DirectSound&) = delete;
    DirectSound& operator=(const DirectSound&) = delete;

    // With a null GUID the first driver whose device opens is chosen (and listed); the
    // device gets the priority level, the primary buffer 44.1 kHz 16-bit stereo.
    int32_t Initialize(void* window, const platform::AudioGuid* guid);
    // Deletes every live sound, then the primary buffer and the device.
    void Cleanup();
    // Deletes every live sound, whatever its reference count.
    void DeleteAllSounds();

    // A new sound of `size` bytes with one reference, filled from `data` when given.
    int32_t CreateBuffer(DSSound** sound, uint32_t flags, const platform::WaveFormat& format,
                         const void* data, uint32_t size);
    // A new sound sharing the source's data. Failures are logged and leave `sound` as it
    // was; the result is kSoundOk in every case (callers clear the output and test it).
    int32_t DuplicateBuffer(DSSound* source, DSSound** sound);

    // Reads a sound file as PCM. Returns the number of PCM bytes (0 on failure): for WAVE the
    // byte count when one is given, else the data size; for MPEG the decoded size, cut to a
    // smaller byte count. `data` receives that many bytes, or the byte count when that is
    // larger (the rest is silence). Without `data` (or with a byte count) only the head of a
    // WAVE file is read.
    static uint32_t LoadWaveData(const char* path, platform::WaveFormat* format,
                                 std::vector<uint8_t>* data, uint32_t byte_count);
    // LoadWaveData, then CreateBuffer of the larger of the loaded and the requested count.
    int32_t LoadSound(const char* path, DSSound** sound, uint32_t flags, uint32_t byte_count);

    // The oldest live sound of that exact name; null when none.
    DSSound* FindSound(const char* name);
    bool HasSound(const DSSound* sound);
    // Whether the pointer is a live sound with that id (a freed pointer may be reused).
    bool HasSound(const DSSound* sound, int32_t id);
    size_t SoundCount();
    // The sound a timer of the owner window belongs to; the caller holds `soundsLock`.
    DSSound* FindByTimer(void* timer_window, uint32_t timer_id);

    std::unique_ptr<platform::AudioDevice> device;
    void* window = nullptr;
    platform::AudioGuid driverGuid;
    std::unique_ptr<platform::AudioPrimaryBuffer> primaryBuffer;
    std::vector<DSSound*> sounds;  // creation order; holds no reference
    int32_t nextId = 0;
    platform::RecursiveMutex soundsLock;

  private:
    friend class DSSound;
    void Register(DSSound* sound);
};

// Replaces the global object with a new one and initialises it; a failed initialisation
// leaves no global object (the program runs silent). E_OUTOFMEMORY when it cannot be made.
int32_t DirectSound_Create(void* window, const platform::AudioGuid* guid);
void DirectSound_Destroy();
DirectSound* GetDirectSound();
int DirectSound_GetDriverCount();
// Null for an index outside the list.
const SoundDriverInfo* DirectSound_GetDriver(int index);

// LoadSound on the global object; E_FAIL without one.
int32_t LoadSound(const char* path, DSSound** sound, uint32_t flags, uint32_t byte_count);
// Loads the file and sets its volume (attenuation). With `sound` the caller gets it (one
// reference, not playing); without, it plays once and deletes itself after it ends.
int32_t PlaySoundFile(const char* path, int32_t volume, DSSound** sound, uint32_t flags);

struct WaveInfo;
// Where the PCM samples of a WAVE file lie, from its head (streamed music reads them itself).
// False for a file that cannot be read, is broken (logged as LoadWaveData does) or is no PCM.
bool FindWaveData(const char* path, WaveInfo* info);

// The text of an audio-compression error code (the codes the MPEG decoder reports).
const char* AcmErrorText(uint32_t code);

class DSSound {
  public:
    DSSound(const DSSound&) = delete;
    DSSound& operator=(const DSSound&) = delete;

    int32_t AddRef() { return ++refCount; }
    // At zero the sound is destroyed.
    int32_t Release();
    // Null clears the name and gives E_OUTOFMEMORY, as a failed copy does.
    int32_t SetName(const char* text);
    int32_t SetVolume(int32_t volume);
    int32_t GetVolume(int32_t* volume);
    // From the current position; platform::kPlayLooping loops.
    int32_t Play(uint32_t play_flags);
    int32_t Stop();
    // Failures are logged and leave the outputs unchanged; kSoundOk in every case.
    int32_t GetCurrentPosition(uint32_t* play_cursor, uint32_t* write_cursor);
    // 100 steps from the current volume toward the target: (target - volume) / 100 each,
    // truncated, so the remainder is not made up; no clamping. Returns the timer id.
    uint32_t Fade(int32_t target, uint32_t milliseconds);
    // Plays once; the sound is deleted by the first 1000 ms check after it has stopped. The
    // caller's reference passes on: it must not use the sound afterwards.
    int32_t PlayAndDelete();
    uint32_t TimerId() const { return kSoundTimerBase + static_cast<uint32_t>(id); }

    static void OnFadeTimer(void* window, uint32_t timer_id);
    static void OnPlayEndTimer(void* window, uint32_t timer_id);

    std::atomic<int32_t> refCount{1};
    std::optional<std::string> name;
    int32_t id = 0;
    uint32_t flags = 0;
    DirectSound* owner = nullptr;
    std::unique_ptr<platform::AudioBuffer> buffer;
    int32_t fadeStepsLeft = 0;
    int32_t fadeStep = 0;
    // Played by PlayAndDelete: a fade on it gives the deletion check back when it ends.
    bool deleteWhenDone = false;

  private:
    friend class DirectSound;
    DSSound() = default;
    ~DSSound();
    void SetPlayEndTimer();
};
