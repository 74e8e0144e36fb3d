/*
 * Plays sound files through a list of loaded buffers kept for reuse. SoundCache::Play takes an
 * idle cue or a freshly loaded one from GetEntry, starts it, and moves it to the front once it
 * plays. That list order is the shared state the rest leans on: lookups stop at the first cue of a
 * name, and eviction walks from the back. Pointers handed out through `entry` last only until the
 * cue is evicted or the cache cleared.
 */
#include "sprite/sound/sound_cache.h"

#include <cmath>
#include <vector>

#include "foundation/direct_sound.h"
#include "foundation/log.h"
#include "foundation/object_lifetime.h"
#include "foundation/sound_effect.h"
#include "platform/text/text.h"

using namespace platform;

namespace {

// The parameters of a cue given a position but no block of its own.
Buffer3DParams g_default_params;

}  // namespace

// ---------------------------------------------------------------------------------------
// Cues.

SoundCue::SoundCue(const std::string& path) {
    if (path.empty()) return;
    if (LoadSound(path.c_str(), &sound, kSoundFlags3D, 0) >= 0 && sound) {
        is3D = true;
    } else {
        SafeRelease(sound);
        if (LoadSound(path.c_str(), &sound, kSoundFlagsVolume, 0) < 0) SafeRelease(sound);
    }
    name = path;
}

SoundCue::~SoundCue() {
    if (sound) sound->Stop();
    SafeRelease(sound);
}

bool SoundCue::Play(int32_t volume, const Buffer3DParams* params, const float* position) {
    if (!sound) return false;
    AudioBuffer* buffer = sound->buffer.get();
    // Only a buffer made with 3D control has the 3D calls; the others play unplaced.
    if (is3D && (buffer->flags() & kBufferCtrl3D)) {
        if (params) {
            buffer->Set3DParameters(*params);
        } else if (position) {
            // Only position and mode change in the shared block; its other fields keep their
            // values for each cue placed this way.
            g_default_params.position = {position[0], position[1], position[2]};
            g_default_params.mode = k3DModeNormal;
            buffer->Set3DParameters(g_default_params);
        } else {
            // A reused cue may still carry the placement of its last play.
            buffer->Set3DMode(k3DModeDisable);
        }
    }
    sound->Stop();
    buffer->SetCurrentPosition(0);
    // Maps 0..10000 onto DirectSound's -10000..0, where 0 is full volume: 7000 becomes -3000.
    sound->SetVolume(volume - 10000);
    return sound->Play(0) >= 0;
}

void SoundCue::Stop() {
    if (sound) sound->Stop();
}

bool SoundCue::IsIdle() const {
    if (!sound) return true;
    uint32_t status = 0;
    if (AudioFailed(sound->buffer->GetStatus(&status))) return false;
    return !(status & kStatusPlaying);
}

bool SoundCue::MatchesName(const std::string& path) const {
    return sound && CompareNoCase(std::string_view(name), std::string_view(path)) == 0;
}

// ---------------------------------------------------------------------------------------
// The cache.

SoundCache::~SoundCache() {
    Clear();
}

// With two cues of one file, the newer playing and the older idle, an idle_only lookup gives end()
// and GetEntry loads a third.
SoundCache::Entries::iterator SoundCache::FindEntry(const std::string& path, bool idle_only) {
    if (path.empty()) return entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!*it || !(*it)->MatchesName(path)) continue;
        // Only the newest cue of a name is looked at.
        return !idle_only || (*it)->IsIdle() ? it : entries.end();
    }
    return entries.end();
}

SoundCache::Entries::iterator SoundCache::GetEntry(const std::string& path) {
    if (auto it = FindEntry(path, true); it != entries.end()) return it;
    auto cue = std::make_unique<SoundCue>(path);
    // A failed load returns before any eviction, so a bad path costs no cached cue.
    if (!cue->sound) return entries.end();
    const int64_t n = static_cast<int64_t>(entries.size());
    if (n >= maxEntries) {
        // Counts room for the new cue as well: 64 held with a limit of 64 drops 1; with the limit
        // lowered to 60 it drops 5, leaving 59.
        int64_t k = n - maxEntries + 1;
        // Idle cues go first, the least recently played first; then any.
        for (bool any : {false, true}) {
            for (auto it = entries.end(); k > 0 && it != entries.begin();) {
                --it;
                if (any || !*it || (*it)->IsIdle()) {
                    // erase returns the element behind, so the next --it lands on the one in front
                    // of the removed cue.
                    it = entries.erase(it);
                    --k;
                }
            }
        }
    }
    entries.push_front(std::move(cue));
    return entries.begin();
}

bool SoundCache::Play(const std::string& path, const Buffer3DParams* params, const float* position,
                      SoundCue** entry) {
    if (entry) *entry = nullptr;
    if (position &&
        !(std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2])))
        return false;
    auto it = GetEntry(path);
    if (it == entries.end() || !*it) return false;
    const int32_t volume =
        volumeSource ? static_cast<int32_t>(*volumeSource) : GetSoundEffectMasterVolume();
    if (!(*it)->Play(volume, params, position)) return false;
    entries.splice(entries.begin(), entries, it);
    if (entry) *entry = entries.front().get();
    return true;
}

void SoundCache::Clear() {
    entries.clear();
}

void SoundCache::PrintList() const {
    for (const auto& cue : entries)
        if (cue) LogPrintf(" %s", cue->name.c_str());
}
