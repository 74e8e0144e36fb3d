// BattleSoundManager: the battle's hits, unit sounds and voices. Battle sounds are short and
// asked for many times a second, so each sound has a pool of buffers: a stopped buffer is
// restarted from the beginning, a new one is duplicated from a playing one (or loaded again
// when duplication failed once in this run), and a request that comes less than 100 ms
// after the pool's last start is ignored. Every request can instead play its file once,
// outside the pools.
//
// Requests: the seven fixed sounds by number (sound\sa001 ... sb081), unit sounds by file
// name (the sound folder) and voices by number and name (the voice folder, only for a
// speaker whose voices are on). Fixed and unit sounds play at the sound volume, voices at the
// voice volume; both settings come through the links, read at every start.
//
// A pool whose file cannot be loaded logs that once and stays silent until Clear, so a hit
// sound missing from the data does not reload (and log) the file at every hit.
//
// Main thread only. The pools hold their buffers in the DirectSound live list until Clear;
// a buffer that left the list behind the pool's back (the sound device went first) is
// forgotten, never released twice.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

class DSSound;

inline constexpr int32_t kBattleSoundFirst = 1;
inline constexpr int32_t kBattleSoundLast = 7;
// Requests of one pool closer together than this are ignored.
inline constexpr uint32_t kBattleSoundRetriggerMs = 100;

// What the manager needs of the program; an empty entry answers as a program that offers
// nothing: the platform's millisecond clock, full volumes, no voices.
struct BattleSoundLinks {
    std::function<uint32_t()> clockMs;     // wraps at 32 bits
    std::function<int32_t()> soundVolume;  // 0..10000
    std::function<int32_t()> voiceVolume;  // 0..10000
    // Whether the speaker the name's first two letters give has voices on (false for "*...").
    std::function<bool(const char* name)> voiceEnabled;
};

// One buffer of a pool: holds one reference, given back when the buffer is still a live
// sound of the device (the id tells a live sound from a freed one at the same address).
class PooledSound {
  public:
    PooledSound(DSSound* sound, int32_t id) : sound_(sound), id_(id) {}
    PooledSound(PooledSound&& other) noexcept
        : sound_(std::exchange(other.sound_, nullptr)), id_(other.id_) {}
    PooledSound& operator=(PooledSound&& other) noexcept;
    ~PooledSound() { reset(); }

    // Null when the device no longer holds the sound.
    DSSound* get() const;
    void reset();

  private:
    DSSound* sound_ = nullptr;
    int32_t id_ = -1;
};

struct SoundPool {
    bool created = false;           // the queue exists: the first request has come
    bool missing = false;           // the file could not be loaded (logged once)
    uint32_t lastStartMs = 0;       // of the last start, or of the pool's creation
    std::deque<PooledSound> queue;  // front: the next to reuse; back: the latest started
};

class BattleSoundManager {
  public:
    explicit BattleSoundManager(BattleSoundLinks links = {});
    ~BattleSoundManager();
    BattleSoundManager(const BattleSoundManager&) = delete;
    BattleSoundManager& operator=(const BattleSoundManager&) = delete;

    // A fixed sound; false for a number outside 1-7 or when nothing could be played. A
    // request the retrigger guard ignores answers true.
    bool Play(int32_t number, bool once);
    // A sound of the sound folder by file name; false for an empty name.
    bool PlayUnitSound(const char* name, bool once);
    // A voice of the voice folder; false (nothing played) when the speaker's voices are off.
    bool PlayNamedSound(int32_t number, const char* name, bool once);
    // Releases every buffer of every pool and forgets the pools.
    void Clear();
    // The millisecond clock the retrigger guard reads (the voices' gaps read it too).
    uint32_t Now() const;
    // Whether the program offers voices at all: voice switches given and a voice volume
    // above 0 (each speaker's own switch is asked by PlayNamedSound).
    bool VoiceOutputOn() const;

    // The fixed sound's file name ("sa001"), or null outside 1-7.
    static const char* FixedSoundName(int32_t number);

    // Process-wide: on until the first failed duplication of a run. Tests set it back.
    static bool DuplicationAvailable();
    static void SetDuplicationAvailable(bool available);

    std::map<int32_t, SoundPool> fixedPools;
    std::map<std::string, SoundPool> namedPools;
    std::map<std::pair<int32_t, std::string>, SoundPool> voicePools;

  private:
    bool PlayPooled(SoundPool& pool, const char* path, int32_t level);
    int32_t SoundLevel() const;
    int32_t VoiceLevel() const;

    BattleSoundLinks links_;
};
