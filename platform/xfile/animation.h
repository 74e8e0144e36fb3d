// Key-frame animation: animation sets (per animated frame its scale, rotation and
// translation keys, plus callback keys), their compressed form, and the controller that
// plays sets on tracks, blends the tracks into the registered frame matrices, runs keyed
// track events (enable, speed, weight, position) on its global clock and calls a handler
// back when a playing track passes a callback key.
//
// Times: key times are ticks of the set; track positions, periods and the controller's
// clock are seconds. Sets and controllers are counted objects (one reference from Create;
// Get... of a set adds one for the caller). One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/math/math.h"

namespace platform {

// How a set's position runs past its period.
enum : uint32_t { kPlaybackLoop = 0, kPlaybackOnce = 1, kPlaybackPingPong = 2 };
// Shape of keyed speed and weight changes.
enum : uint32_t { kTransitionLinear = 0, kTransitionEaseInEaseOut = 1 };
enum : uint32_t { kPriorityLow = 0, kPriorityHigh = 1 };

// Ticks per second of sets whose file does not say.
inline constexpr uint32_t kDefaultTicksPerSecond = 4800;

struct XKeyVector3 {
    float time = 0;  // ticks
    Vec3 value;
};
struct XKeyQuaternion {
    float time = 0;
    Quaternion value;
};
struct XCallbackKey {
    double time = 0;  // ticks
    void* data = nullptr;
};

class XAnimationCallbackHandler {
  public:
    // `data` is the key's; the result is ignored.
    virtual GfxResult HandleCallback(uint32_t track, void* data) = 0;

  protected:
    ~XAnimationCallbackHandler() = default;
};

class XAnimationSet {
  public:
    // A key-frame set of `animations` animations to be filled by RegisterAnimationSRTKeys.
    static GfxResult CreateKeyframed(const char* name, double ticks_per_second, uint32_t playback,
                                     uint32_t animations, std::span<const XCallbackKey> callbacks,
                                     XAnimationSet** out);
    // A set from the output of Compress, with its own callback keys.
    static GfxResult CreateCompressed(const char* name, double ticks_per_second, uint32_t playback,
                                      std::span<const uint8_t> compressed,
                                      std::span<const XCallbackKey> callbacks, XAnimationSet** out);
    XAnimationSet(const XAnimationSet&) = delete;
    XAnimationSet& operator=(const XAnimationSet&) = delete;
    uint32_t AddRef() { return ++ref_count_; }
    uint32_t Release();

    const char* GetName() const { return name_.c_str(); }
    uint32_t GetPlaybackType() const { return playback_; }
    double GetSourceTicksPerSecond() const { return ticks_; }
    bool IsCompressed() const { return compressed_; }
    // The latest key time in seconds.
    double GetPeriod() const;
    // A track position (seconds) as a position inside the period, by the playback type.
    double GetPeriodicPosition(double position) const;
    uint32_t GetNumAnimations() const { return static_cast<uint32_t>(animations_.size()); }
    // Null for an index outside the set.
    const char* GetAnimationNameByIndex(uint32_t index) const;
    GfxResult GetAnimationIndexByName(const char* name, uint32_t* index) const;
    // Scale, rotation and translation of one animation at a periodic position (seconds):
    // interpolated between the keys around it (linear, and spherical for rotations), the
    // first or last key outside them; scale 1, no rotation and no translation without keys.
    GfxResult GetSRT(double periodic_position, uint32_t animation, Vec3* scale,
                     Quaternion* rotation, Vec3* translation) const;
    std::span<const XCallbackKey> CallbackKeys() const { return callbacks_; }

    // Key-frame sets: fills the next animation. Keys must come in time order.
    GfxResult RegisterAnimationSRTKeys(const char* name, std::span<const XKeyVector3> scale,
                                       std::span<const XKeyQuaternion> rotation,
                                       std::span<const XKeyVector3> translation, uint32_t* index);
    uint32_t GetNumScaleKeys(uint32_t animation) const;
    uint32_t GetNumRotationKeys(uint32_t animation) const;
    uint32_t GetNumTranslationKeys(uint32_t animation) const;
    // Key-frame sets only: the keys in our compact form, where every key that the keys
    // around it reproduce (within 1e-6, widened by `lossiness` from 0 to 1) is left out.
    // `flags` and `hierarchy` are accepted for the callers' shape.
    GfxResult Compress(uint32_t flags, float lossiness, const void* hierarchy,
                       std::vector<uint8_t>* out) const;

  private:
    XAnimationSet() = default;
    ~XAnimationSet() = default;
    struct Animation {
        std::string name;
        std::vector<XKeyVector3> scale, translation;
        std::vector<XKeyQuaternion> rotation;
    };
    uint32_t ref_count_ = 1;
    std::string name_;
    double ticks_ = kDefaultTicksPerSecond;
    uint32_t playback_ = kPlaybackLoop;
    bool compressed_ = false;
    uint32_t capacity_ = 0;
    std::vector<Animation> animations_;
    std::vector<XCallbackKey> callbacks_;
};

struct XTrackDesc {
    uint32_t priority = kPriorityLow;
    float weight = 1;
    float speed = 1;
    double position = 0;  // seconds
    bool enable = false;
};

class XAnimationController {
  public:
    static GfxResult Create(uint32_t max_outputs, uint32_t max_sets, uint32_t max_tracks,
                            uint32_t max_events, XAnimationController** out);
    XAnimationController(const XAnimationController&) = delete;
    XAnimationController& operator=(const XAnimationController&) = delete;
    uint32_t AddRef() { return ++ref_count_; }
    uint32_t Release();

    uint32_t GetMaxNumAnimationOutputs() const { return max_outputs_; }
    uint32_t GetMaxNumAnimationSets() const { return max_sets_; }
    uint32_t GetMaxNumTracks() const { return static_cast<uint32_t>(tracks_.size()); }
    uint32_t GetMaxNumEvents() const { return max_events_; }

    // The matrix a set's animation of that name writes; a name given again moves it.
    GfxResult RegisterAnimationOutput(const char* name, Matrix* matrix);
    GfxResult RegisterAnimationSet(XAnimationSet* set);
    // Tracks that play the set keep it.
    GfxResult UnregisterAnimationSet(XAnimationSet* set);
    uint32_t GetNumAnimationSets() const { return static_cast<uint32_t>(sets_.size()); }
    GfxResult GetAnimationSet(uint32_t index, XAnimationSet** set) const;
    GfxResult GetAnimationSetByName(const char* name, XAnimationSet** set) const;

    GfxResult SetTrackAnimationSet(uint32_t track, XAnimationSet* set);
    // Null (and kGfxOk) for a track without a set.
    GfxResult GetTrackAnimationSet(uint32_t track, XAnimationSet** set) const;
    GfxResult SetTrackEnable(uint32_t track, bool enable);
    GfxResult SetTrackSpeed(uint32_t track, float speed);
    GfxResult SetTrackWeight(uint32_t track, float weight);
    GfxResult SetTrackPosition(uint32_t track, double position);
    GfxResult SetTrackPriority(uint32_t track, uint32_t priority);
    GfxResult GetTrackDesc(uint32_t track, XTrackDesc* desc) const;

    // Keyed events, at times of the global clock. Speed and weight move from their value at
    // `start` to the new one over `duration` seconds. kGfxInvalidCall when the event queue
    // holds its maximum.
    GfxResult KeyTrackEnable(uint32_t track, bool enable, double start);
    GfxResult KeyTrackSpeed(uint32_t track, float speed, double start, double duration,
                            uint32_t transition);
    GfxResult KeyTrackWeight(uint32_t track, float weight, double start, double duration,
                             uint32_t transition);
    GfxResult KeyTrackPosition(uint32_t track, double position, double start);
    // Drops the track's pending and running events; its values stay where they are now.
    GfxResult UnkeyAllTrackEvents(uint32_t track);

    double GetTime() const { return time_; }
    // The global clock back to 0; pending events move with it.
    GfxResult ResetTime();

    // Moves the clock by `seconds`: runs the events that fall due, moves every enabled
    // track by its speed, writes the blended matrices of the registered outputs, then calls
    // `handler` (when given) for each callback key a track passed, in order.
    GfxResult AdvanceTime(double seconds, XAnimationCallbackHandler* handler);

    // A controller with the same sets, tracks, events and clock, and no outputs.
    GfxResult CloneAnimationController(uint32_t max_outputs, uint32_t max_sets, uint32_t max_tracks,
                                       uint32_t max_events, XAnimationController** out) const;

  private:
    XAnimationController() = default;
    ~XAnimationController();
    struct Track;
    struct Event;
    uint32_t PendingEvents() const;
    GfxResult AddEvent(uint32_t track, const Event& event);
    void BindOutputs(Track& track);

    uint32_t ref_count_ = 1;
    uint32_t max_outputs_ = 0, max_sets_ = 0, max_events_ = 0;
    double time_ = 0;
    struct Output {
        std::string name;
        Matrix* matrix;
    };
    std::vector<Output> outputs_;
    std::vector<XAnimationSet*> sets_;
    std::vector<std::unique_ptr<Track>> tracks_;
};

// Decomposes a matrix made of scaling, rotation and translation (row vectors).
void MatrixDecompose(const Matrix& m, Vec3* scale, Quaternion* rotation, Vec3* translation);

}  // namespace platform
