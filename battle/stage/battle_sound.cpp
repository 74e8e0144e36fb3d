/*
 * Turns each sound request into either a one-off file playback or a start from a pool of reusable
 * buffers. The three request methods find the path and the volume level, then pass a pool from
 * their own map to PlayPooled. That applies the retrigger guard, restarts the oldest buffer if it
 * has stopped, and otherwise duplicates or loads a new one. Each queue stays in order of start
 * time, which the search for a free buffer relies on. Pools belong to one manager, but the
 * duplication switch is shared by the whole process.
 */
#include "battle/stage/battle_sound.h"

#include <algorithm>
#include <string>

#include "foundation/direct_sound.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/system/system.h"

namespace {

constexpr uint32_t kPooledFlags = kSoundFlagsVolume;
constexpr int32_t kFullVolume = 10000;

bool duplicationAvailable = true;

const char* const kFixedSoundNames[] = {"sa001", "sa002", "sa003", "sa004",
                                        "sa005", "sb080", "sb081"};

// Hundredths of a decibel below full level for a volume setting of 0..10000.
int32_t LevelOf(int32_t setting) {
    // 10000 gives 0 (full level), 7500 gives -2500 and 0 gives -10000; settings outside the range
    // are clamped first.
    return std::clamp(setting, 0, kFullVolume) - kFullVolume;
}

bool PlayOnce(const char* path, int32_t level) {
    return PlaySoundFile(path, level, nullptr, kPooledFlags) >= 0;
}

// Volume, from the beginning, once; the pool then counts it as started now.
void Start(DSSound* sound, int32_t level) {
    // Volume and position are set before Play, so a reused buffer does not begin at the level of
    // its last request.
    sound->SetVolume(level);
    sound->buffer->SetCurrentPosition(0);
    sound->Play(0);
}

}  // namespace

// [PooledSound]

PooledSound& PooledSound::operator=(PooledSound&& other) noexcept {
    // Without this test a self-move would release the sound and then store null. Otherwise the old
    // reference is given back first, and `other` is left null so that its destructor releases
    // nothing.
    if (this != &other) {
        reset();
        sound_ = std::exchange(other.sound_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

DSSound* PooledSound::get() const {
    DirectSound* ds = GetDirectSound();
    // The stored pointer may be stale, so callers reach the sound through this check and use it
    // only when the result is not null.
    return sound_ && ds && ds->HasSound(sound_, id_) ? sound_ : nullptr;
}

void PooledSound::reset() {
    if (DSSound* live = get()) live->Release();
    sound_ = nullptr;
}

// [BattleSoundManager]

BattleSoundManager::BattleSoundManager(BattleSoundLinks links) : links_(std::move(links)) {}

BattleSoundManager::~BattleSoundManager() {
    Clear();
}

const char* BattleSoundManager::FixedSoundName(int32_t number) {
    // This range test also keeps the table index valid: number 1 reads entry 0 and 7 reads entry
    // 6, so the constants and the table must change together.
    if (number < kBattleSoundFirst || number > kBattleSoundLast) return nullptr;
    return kFixedSoundNames[number - kBattleSoundFirst];
}

bool BattleSoundManager::DuplicationAvailable() {
    return duplicationAvailable;
}

void BattleSoundManager::SetDuplicationAvailable(bool available) {
    duplicationAvailable = available;
}

bool BattleSoundManager::Play(int32_t number, bool once) {
    const char* name = FixedSoundName(number);
    if (!name) return false;
    const std::string path = GetFileName(PathKind::Sound, name);
    if (once) return PlayOnce(path.c_str(), SoundLevel());
    return PlayPooled(fixedPools[number], path.c_str(), SoundLevel());
}

bool BattleSoundManager::PlayUnitSound(const char* name, bool once) {
    if (!name || !*name) return false;
    const std::string path = GetFileName(PathKind::Sound, name);
    if (path.empty()) return false;
    if (once) return PlayOnce(path.c_str(), SoundLevel());
    return PlayPooled(namedPools[name], path.c_str(), SoundLevel());
}

bool BattleSoundManager::PlayNamedSound(int32_t number, const char* name, bool once) {
    if (!name || !*name || !links_.voiceEnabled || !links_.voiceEnabled(name)) return false;
    const std::string path = GetFileName(PathKind::Voice, name);
    if (path.empty()) return false;
    if (once) return PlayOnce(path.c_str(), VoiceLevel());
    // The key holds both number and name, so the same voice under two numbers has two pools, each
    // with its own retrigger guard.
    return PlayPooled(voicePools[{number, name}], path.c_str(), VoiceLevel());
}

void BattleSoundManager::Clear() {
    // The pools' buffers are released as the maps let go of them.
    fixedPools.clear();
    namedPools.clear();
    voicePools.clear();
}

bool BattleSoundManager::PlayPooled(SoundPool& pool, const char* path, int32_t level) {
    const uint32_t now = Now();
    if (!pool.created) {
        // The first request skips the guard. Compared with the initial 0, a clock reading of 50
        // would look like a start 50 ms ago and the sound would be swallowed.
        pool.created = true;
        pool.lastStartMs = now;
    } else if (now - pool.lastStartMs < kBattleSoundRetriggerMs) {
        // The unsigned difference survives the clock's wrap: a start at 0xFFFFFFF0 and a request
        // at 0x10 are 32 ms apart.
        return true;  // the same sound has just started
    }
    if (pool.missing) return false;

    // Lost buffers go; a stopped one at the front is restarted; a playing one there ends the
    // search (the buffers behind it started later).
    while (!pool.queue.empty()) {
        DSSound* sound = pool.queue.front().get();
        uint32_t status = 0;
        // The null test must come first, because the buffer is reached through the sound. A failed
        // status query counts as a lost buffer.
        if (!sound || sound->buffer->GetStatus(&status) < 0 ||
            (status & platform::kStatusBufferLost)) {
            pool.queue.pop_front();
            continue;
        }
        if (status & platform::kStatusPlaying) break;
        // Moving the entry to the back keeps the queue in start order. The emptied front entry
        // holds null, so popping it releases nothing and `sound` stays valid.
        pool.queue.push_back(std::move(pool.queue.front()));
        pool.queue.pop_front();
        Start(sound, level);
        pool.lastStartMs = now;
        return true;
    }

    // Having no device does not mark the pool as missing, so a later request tries again.
    DirectSound* ds = GetDirectSound();
    if (!ds) return false;  // the program runs silent
    DSSound* created = nullptr;
    // Here the queue is either empty or has a playing buffer at its front; the back entry is the
    // latest started and serves as the source.
    DSSound* latest = pool.queue.empty() ? nullptr : pool.queue.back().get();
    if (latest && duplicationAvailable) {
        ds->DuplicateBuffer(latest, &created);
        if (!created) {
            // The switch goes off for every pool, but this request still falls through to loading
            // the file, so the sound is not lost.
            duplicationAvailable = false;
            LogPrintf(
                "BattleSoundManager: duplicating \"%s\" failed; sounds are loaded again "
                "for the rest of the run.",
                path);
        }
    }
    if (!created && (ds->LoadSound(path, &created, kPooledFlags, 0) < 0 || !created)) {
        pool.missing = true;
        LogPrintf("BattleSoundManager: can't load \"%s\"; it stays silent in this battle.", path);
        return false;
    }
    Start(created, level);
    pool.lastStartMs = now;
    // The entry takes over the reference without adding one, and joins at the back as the latest
    // started.
    pool.queue.emplace_back(created, created->id);
    return true;
}

uint32_t BattleSoundManager::Now() const {
    return links_.clockMs ? links_.clockMs() : platform::TickCountMs();
}

bool BattleSoundManager::VoiceOutputOn() const {
    return links_.voiceEnabled && (links_.voiceVolume ? links_.voiceVolume() : kFullVolume) > 0;
}

int32_t BattleSoundManager::SoundLevel() const {
    return LevelOf(links_.soundVolume ? links_.soundVolume() : kFullVolume);
}

int32_t BattleSoundManager::VoiceLevel() const {
    return LevelOf(links_.voiceVolume ? links_.voiceVolume() : kFullVolume);
}
