// The sound cache of sprite sound cues: one SoundCue per loaded buffer, found again by its
// path and reused once it has finished playing; a cue whose newest buffer still plays loads a
// second buffer of the same file. At most 64 cues are kept; the least recently played idle
// one makes room first. A buffer is made with 3D control when the file allows it (a mono
// sound), else with volume control only; a 3D cue plays at a position when given one.
//
// Main thread only. The cache owns its cues; destroying a cue stops its sound.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/audio/audio.h"

class DSSound;

class SoundCue {
  public:
    // Loads the sound at `path`; a cue whose file cannot be loaded has no sound.
    explicit SoundCue(const std::string& path);
    virtual ~SoundCue();
    SoundCue(const SoundCue&) = delete;
    SoundCue& operator=(const SoundCue&) = delete;

    // Plays once from the start at `volume` (0..10000). 3D parameters (a whole block) or a
    // position place a 3D cue; with neither its 3D processing is off.
    virtual bool Play(int32_t volume, const platform::Buffer3DParams* params,
                      const float* position);
    virtual void Stop();
    // No sound, or a status that reads and is not playing; an unreadable status is busy.
    bool IsIdle() const;
    // Never true without a sound; paths compare without regard to case.
    bool MatchesName(const std::string& path) const;

    std::string name;
    DSSound* sound = nullptr;  // one reference
    bool is3D = false;
};

class SoundCache {
  public:
    using Entries = std::list<std::unique_ptr<SoundCue>>;

    SoundCache() = default;
    virtual ~SoundCache();
    SoundCache(const SoundCache&) = delete;
    SoundCache& operator=(const SoundCache&) = delete;

    // Plays the file at `path` through a cached cue. False for a position with a component
    // that is not finite (nothing is loaded then), a file that cannot be loaded (nothing is
    // cached) or a failed play. `entry`, when given, receives the cue that plays, else null.
    bool Play(const std::string& path, const platform::Buffer3DParams* params,
              const float* position, SoundCue** entry = nullptr);
    // The cue to play for the path: the newest cue of that name when idle, else a new cue
    // (room made first); end() when the file cannot be loaded.
    Entries::iterator GetEntry(const std::string& path);
    // The newest cue of that name, when `idle_only` is false or it is idle; end() otherwise.
    Entries::iterator FindEntry(const std::string& path, bool idle_only);
    void Clear();
    void PrintList() const;

    // The volume cues play at; null reads the master sound volume.
    const uint32_t* volumeSource = nullptr;
    Entries entries;  // most recently played first
    int32_t maxEntries = 64;
};
