// Sound output, shaped as the callers used DirectSound 8: one device, a primary buffer that
// carries the output format and the master volume, and secondary buffers of PCM data that
// are mixed together. The mixer produces 44.1 kHz 16-bit stereo and is fed to SDL's audio
// callback; with SDL_AUDIODRIVER=dummy or disk it runs without a sound card, and a device
// opened in pulled mode (tests, benchmarks) opens no output at all: the caller pulls the mix
// with AudioDevice::Render.
//
// Volumes are attenuations in hundredths of a decibel (0 full, -10000 silence); pan runs
// from -10000 (right silenced) to 10000 (left silenced). Cursors and sizes are in bytes of
// the buffer's own format. Every call may come from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Results. The names are what the callers log.
enum AudioResult : int32_t {
    kAudioOk = 0,
    kAudioFail = -1,
    kAudioOutOfMemory = -2,
    kAudioInvalidParam = -3,
    kAudioControlUnavailable = -4,  // the buffer was created without that control
    kAudioBufferLost = -5,          // the output was lost: Restore, then write the data again
    kAudioNoDriver = -6,
    kAudioInvalidCall = -7,
    kAudioBadFormat = -8,
};
inline bool AudioFailed(int32_t result) {
    return result < 0;
}
const char* AudioResultName(int32_t result);

inline constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint32_t avg_bytes_per_sec = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint16_t extra_size = 0;
    bool operator==(const WaveFormat&) const = default;
};
WaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);
// A format the mixer plays: PCM, 1 or 2 channels, 8 or 16 bits, a matching block alignment
// and a rate of kFrequencyMin to kFrequencyMax.
bool IsPlayableFormat(const WaveFormat& format);

// The mixer's output format.
inline constexpr uint32_t kMixRate = 44100;
inline constexpr int kMixChannels = 2;

// Buffer creation flags.
enum : uint32_t {
    kBufferSoftware = 0x8,
    kBufferCtrl3D = 0x10,
    kBufferCtrlPan = 0x40,
    kBufferCtrlVolume = 0x80,
    kBufferMute3DAtMaxDistance = 0x20000,
};
// Play flags.
enum : uint32_t { kPlayLooping = 1 };
// Status bits.
enum : uint32_t { kStatusPlaying = 1, kStatusBufferLost = 2, kStatusLooping = 4 };
// Lock flags.
enum : uint32_t { kLockFromWriteCursor = 1, kLockEntireBuffer = 2 };
// Cooperative levels.
enum : uint32_t { kCoopNormal = 1, kCoopPriority = 2 };

inline constexpr int32_t kVolumeMin = -10000;
inline constexpr int32_t kVolumeMax = 0;
inline constexpr int32_t kPanLeft = -10000;
inline constexpr int32_t kPanRight = 10000;
inline constexpr uint32_t kFrequencyOriginal = 0;
inline constexpr uint32_t kFrequencyMin = 100;
inline constexpr uint32_t kFrequencyMax = 200000;
// Largest buffer, 256 MiB (about 25 minutes of 44.1 kHz 16-bit stereo).
inline constexpr uint32_t kBufferMaxBytes = 256u << 20;

// 3D space is left-handed: x right, y up, z forward, in the listener's distance units.
struct AudioVector {
    float x = 0, y = 0, z = 0;
};

enum : uint32_t { k3DModeNormal = 0, k3DModeHeadRelative = 1, k3DModeDisable = 2 };

// One 3D buffer's parameters. Beyond the minimum distance the level falls by 6 dB per
// doubling (times the listener's rolloff factor), up to the maximum distance, where it stays
// (or is silenced, with kBufferMute3DAtMaxDistance). Outside the cone's outer angle the
// level is the cone's outside volume, inside the inner angle full, linear in between.
struct Buffer3DParams {
    uint32_t size = sizeof(Buffer3DParams);
    AudioVector position;
    AudioVector velocity;
    uint32_t inside_cone_angle = 360;
    uint32_t outside_cone_angle = 360;
    AudioVector cone_orientation{0, 0, 1};
    int32_t cone_outside_volume = 0;
    float min_distance = 1.0f;
    float max_distance = 1000000000.0f;
    uint32_t mode = k3DModeNormal;
};

struct ListenerParams {
    AudioVector position;
    AudioVector velocity;
    AudioVector front{0, 0, 1};
    AudioVector top{0, 1, 0};
    float distance_factor = 1.0f;
    float rolloff_factor = 1.0f;
    float doppler_factor = 1.0f;
};

// How far a 3D source's far ear is turned down when it sits fully to one side: to a quarter.
inline constexpr float k3DFarEarFloor = 0.25f;

struct AudioGuid {
    uint8_t bytes[16] = {};
    bool IsNull() const;
    bool operator==(const AudioGuid&) const = default;
};

// One output device. The version is SDL's, as a product version: high = major << 16 | minor,
// low = patch << 16.
struct AudioDriverInfo {
    AudioGuid guid;
    std::string description;
    std::string module;  // the SDL audio driver ("pulseaudio", "alsa", "dummy", "disk")
    uint32_t version_high = 0;
    uint32_t version_low = 0;
};
// The output devices: first the default device (null GUID), then each named device. A
// driver that names no devices (dummy, disk) is listed once as its default output. Empty
// when no SDL audio driver starts.
std::vector<AudioDriverInfo> EnumerateAudioDrivers();

struct BufferDesc {
    uint32_t flags = 0;
    uint32_t bytes = 0;
    WaveFormat format;
};

class Mixer;
struct Voice;

// A secondary buffer.
class AudioBuffer {
  public:
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    uint32_t flags() const;
    uint32_t size() const;
    WaveFormat format() const;

    // Plays from the current position; playing already only changes the looping flag. A
    // buffer that plays to its end without looping stops there and rewinds to 0.
    int32_t Play(uint32_t play_flags);
    // Stops and keeps the position.
    int32_t Stop();
    int32_t GetStatus(uint32_t* status) const;
    int32_t SetCurrentPosition(uint32_t play_cursor);
    // The play cursor is the next byte the mixer reads; the write cursor the first byte that
    // is safe to write (10 ms ahead while playing).
    int32_t GetCurrentPosition(uint32_t* play_cursor, uint32_t* write_cursor) const;
    int32_t SetVolume(int32_t volume);
    int32_t GetVolume(int32_t* volume) const;
    int32_t SetPan(int32_t pan);
    int32_t GetPan(int32_t* pan) const;
    // kFrequencyOriginal goes back to the format's rate.
    int32_t SetFrequency(uint32_t frequency);
    int32_t GetFrequency(uint32_t* frequency) const;

    // Locks a region for writing, in two parts where it wraps around the end. The pointers
    // address a private copy of the region that Unlock writes back; one lock at a time.
    int32_t Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                 uint32_t* bytes2, uint32_t lock_flags);
    // Writes back the given numbers of bytes of the two parts.
    int32_t Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
    // Clears a lost state once the output is back; the data is kept.
    int32_t Restore();

    // 3D control (kBufferCtrl3D buffers only).
    int32_t Set3DParameters(const Buffer3DParams& params);
    int32_t Get3DParameters(Buffer3DParams* params) const;
    int32_t Set3DPosition(const AudioVector& position);
    int32_t Set3DMode(uint32_t mode);
    int32_t Set3DDistances(float min_distance, float max_distance);

  private:
    friend class AudioDevice;
    explicit AudioBuffer(std::shared_ptr<Mixer> mixer);
    template <class Change>
    int32_t Change3D(Change change);

    std::shared_ptr<Mixer> mixer_;
    std::unique_ptr<Voice> voice_;
    std::vector<uint8_t> staging_;  // the locked region's copy
    bool locked_ = false;
    uint32_t lock_offset_ = 0;
    uint32_t lock_bytes1_ = 0;
    uint32_t lock_bytes2_ = 0;
};

// The primary buffer: the output format request, the master volume and the 3D listener.
class AudioPrimaryBuffer {
  public:
    // Accepted when playable; the mixer's output stays 44.1 kHz 16-bit stereo.
    int32_t SetFormat(const WaveFormat& format);
    int32_t GetFormat(WaveFormat* format) const;
    int32_t SetVolume(int32_t volume);
    int32_t GetVolume(int32_t* volume) const;
    int32_t SetListener(const ListenerParams& params);
    int32_t GetListener(ListenerParams* params) const;

  private:
    friend class AudioDevice;
    explicit AudioPrimaryBuffer(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}
    std::shared_ptr<Mixer> mixer_;
};

class AudioDevice {
  public:
    // Opens the output for a device of EnumerateAudioDrivers (null or a null GUID: the
    // default device). Null with kAudioNoDriver when it cannot be opened.
    static std::unique_ptr<AudioDevice> Create(const AudioGuid* guid, int32_t* result);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    int32_t SetCooperativeLevel(void* window, uint32_t level);
    std::unique_ptr<AudioPrimaryBuffer> CreatePrimaryBuffer(int32_t* result);
    // A buffer of silence in a playable format; 3D buffers are mono and have no pan control.
    std::unique_ptr<AudioBuffer> CreateBuffer(const BufferDesc& desc, int32_t* result);
    // A new buffer sharing the source's data (a write to either is heard in both), with its
    // own position, volume, pan, frequency and 3D state, stopped at 0.
    std::unique_ptr<AudioBuffer> DuplicateBuffer(const AudioBuffer& source, int32_t* result);
    int32_t Compact() { return kAudioOk; }

    // Mixes the next frames of output (interleaved stereo): the output callback's body, or a
    // test's pull in pulled mode.
    void Render(int16_t* out, uint32_t frames);
    bool pulled() const { return output_ == 0; }

    // Test hook: the output is lost; every buffer stops and reports lost until restored.
    void ForceLoss();

  private:
    AudioDevice();
    std::shared_ptr<Mixer> mixer_;
    uint32_t output_ = 0;  // the SDL device, 0 in pulled mode
    void* cooperative_window_ = nullptr;
    uint32_t cooperative_level_ = 0;
};

// Tests and benchmarks: devices created afterwards open no output and are pulled.
void SetAudioPulledOutput(bool pulled);

}  // namespace platform
