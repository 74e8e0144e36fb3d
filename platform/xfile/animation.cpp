// Index of this file:
// [SECTION] Matrices
// [SECTION] Animation sets
// [SECTION] Compressed sets
// [SECTION] Controller: sets, outputs, tracks and events
// [SECTION] Controller: advancing the clock
#include "platform/xfile/animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] Matrices

void MatrixDecompose(const Matrix& m, Vec3* scale, Quaternion* rotation, Vec3* translation) {
    // The rows are the images of the x, y and z axes and row 3 is the translation, as for row
    // vectors multiplied from the left. A row's length is the scale on that axis; what is left
    // after dividing it out is the rotation. Shear is not separated, so the result rebuilds the
    // matrix only when the three rows are at right angles.
    Vec3 rows[3];
    float s[3];
    for (int r = 0; r < 3; ++r) {
        rows[r] = {m.m[r][0], m.m[r][1], m.m[r][2]};
        s[r] = Length(rows[r]);
    }
    // A negative determinant means the matrix mirrors, which no quaternion can express, so the
    // mirroring goes into the x scale whichever axis it came from. Diagonal (1, -2, 1) gives scale
    // (-1, 2, 1) and a half turn about z, which multiply back to the same matrix.
    if (Dot(Cross(rows[0], rows[1]), rows[2]) < 0) s[0] = -s[0];
    float a[3][3];
    for (int r = 0; r < 3; ++r) {
        // An axis scaled to zero has no direction left; its row stays zero instead of dividing by
        // zero.
        float inv = s[r] != 0 ? 1 / s[r] : 0;
        a[r][0] = rows[r].x * inv;
        a[r][1] = rows[r].y * inv;
        a[r][2] = rows[r].z * inv;
    }
    // In the four cases below k is four times the quaternion component found from the diagonal,
    // and the other three are divided by it. Taking w when the trace is positive, else the
    // component of the largest diagonal entry, keeps k away from zero for a rotation. The identity
    // has trace 3, so k is 4 and w is 1.
    Quaternion q;
    float trace = a[0][0] + a[1][1] + a[2][2];
    if (trace > 0) {
        float k = std::sqrt(trace + 1) * 2;
        q = {(a[1][2] - a[2][1]) / k, (a[2][0] - a[0][2]) / k, (a[0][1] - a[1][0]) / k, k / 4};
    } else if (a[0][0] >= a[1][1] && a[0][0] >= a[2][2]) {
        float k = std::sqrt(1 + a[0][0] - a[1][1] - a[2][2]) * 2;
        q = {k / 4, (a[0][1] + a[1][0]) / k, (a[2][0] + a[0][2]) / k, (a[1][2] - a[2][1]) / k};
    } else if (a[1][1] >= a[2][2]) {
        float k = std::sqrt(1 + a[1][1] - a[0][0] - a[2][2]) * 2;
        q = {(a[0][1] + a[1][0]) / k, k / 4, (a[1][2] + a[2][1]) / k, (a[2][0] - a[0][2]) / k};
    } else {
        float k = std::sqrt(1 + a[2][2] - a[0][0] - a[1][1]) * 2;
        q = {(a[2][0] + a[0][2]) / k, (a[1][2] + a[2][1]) / k, k / 4, (a[0][1] - a[1][0]) / k};
    }
    // Each output may be null when the caller does not need that part.
    if (scale) *scale = {s[0], s[1], s[2]};
    if (rotation) *rotation = QuaternionNormalize(q);
    if (translation) *translation = {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// ---------------------------------------------------------------------------------------
// [SECTION] Animation sets

namespace {

// Checks what the binary search in Around relies on: times that do not decrease and are finite.
// Equal times are allowed and make a jump in the value.
template <typename Key>
bool InTimeOrder(std::span<const Key> keys) {
    // Written as a negated >= so that a NaN time, which compares false with everything, is refused
    // too.
    for (size_t i = 1; i < keys.size(); ++i)
        if (!(keys[i].time >= keys[i - 1].time)) return false;
    // The loop above compares neighbours, so it lets through a lone NaN key and infinities at the
    // ends; this one catches them.
    for (const Key& k : keys)
        if (!std::isfinite(k.time)) return false;
    return true;
}

// The keys around `t`: index of the one at or before it and the blend towards the next.
template <typename Key>
size_t Around(const std::vector<Key>& keys, float t, float* blend) {
    *blend = 0;
    // The list must not be empty. Times outside the keys hold the first or last value, with a
    // blend of 0 so that callers do not read a next key.
    if (t <= keys.front().time) return 0;
    if (t >= keys.back().time) return keys.size() - 1;
    // The first key strictly after t. The two tests above leave t between the first and last time,
    // so hi is at least 1 and within the list. With times 0, 10, 10, 20 and t = 15, hi is 3, lo is
    // 2 and the blend is 0.5; among keys of equal time the last one is taken as the start.
    size_t hi = static_cast<size_t>(
        std::upper_bound(keys.begin(), keys.end(), t,
                         [](float value, const Key& k) { return value < k.time; }) -
        keys.begin());
    size_t lo = hi - 1;
    float span = keys[hi].time - keys[lo].time;
    *blend = span > 0 ? (t - keys[lo].time) / span : 0;
    return lo;
}

// `none` is the value of a channel without keys: GetSRT passes 1, 1, 1 for the scale and zero for
// the translation.
Vec3 Sample(const std::vector<XKeyVector3>& keys, float t, Vec3 none) {
    if (keys.empty()) return none;
    float f;
    size_t i = Around(keys, t, &f);
    // Besides saving the Lerp this guards the index: at or past the last key there is no keys[i +
    // 1], and Around gives a blend of 0 there.
    if (f == 0) return keys[i].value;
    return Lerp(keys[i].value, keys[i + 1].value, f);
}

Quaternion Sample(const std::vector<XKeyQuaternion>& keys, float t) {
    if (keys.empty()) return Quaternion{};
    float f;
    size_t i = Around(keys, t, &f);
    if (f == 0) return keys[i].value;
    return QuaternionSlerp(keys[i].value, keys[i + 1].value, f);
}

}  // namespace

uint32_t XAnimationSet::Release() {
    // The count is a plain decrement, and the set deletes itself at zero, so the caller must not
    // use its pointer after giving up its reference.
    uint32_t n = --ref_count_;
    if (n == 0) delete this;
    return n;
}

GfxResult XAnimationSet::CreateKeyframed(const char* name, double ticks, uint32_t playback,
                                         uint32_t animations,
                                         std::span<const XCallbackKey> callbacks,
                                         XAnimationSet** out) {
    // With a valid `out`, failures leave it null, so a caller does not keep an old pointer by
    // mistake.
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    // ticks divides key times in GetPeriod and Collect, so it must be above zero; the negated test
    // refuses NaN as well.
    if (!(ticks > 0) || playback > kPlaybackPingPong) return kGfxInvalidCall;
    for (const XCallbackKey& k : callbacks)
        if (!std::isfinite(k.time)) return kGfxInvalidCall;
    auto* s = new XAnimationSet;
    s->name_ = name ? name : "";
    s->ticks_ = ticks;
    s->playback_ = playback;
    s->capacity_ = animations;
    // The capacity is a limit on later registrations, not a promise, so a huge one does not
    // reserve memory beyond 4096 entries up front.
    s->animations_.reserve(std::min<uint32_t>(animations, 4096));
    s->callbacks_.assign(callbacks.begin(), callbacks.end());
    // Collect walks the callback keys forwards and backwards and counts on this order. The sort is
    // stable, so keys at the same time keep the order the caller gave them.
    std::stable_sort(s->callbacks_.begin(), s->callbacks_.end(),
                     [](const XCallbackKey& a, const XCallbackKey& b) { return a.time < b.time; });
    *out = s;
    return kGfxOk;
}

GfxResult XAnimationSet::RegisterAnimationSRTKeys(const char* name,
                                                  std::span<const XKeyVector3> scale,
                                                  std::span<const XKeyQuaternion> rotation,
                                                  std::span<const XKeyVector3> translation,
                                                  uint32_t* index) {
    // A compressed set is filled once by CreateCompressed and takes no more animations.
    if (compressed_ || animations_.size() >= capacity_) return kGfxInvalidCall;
    // The three lists are checked before anything is stored, so a refused call leaves the set
    // unchanged. They are separate channels and may differ in key count and times, or be empty.
    if (!InTimeOrder(scale) || !InTimeOrder(rotation) || !InTimeOrder(translation))
        return kGfxInvalidCall;
    Animation a;
    a.name = name ? name : "";
    a.scale.assign(scale.begin(), scale.end());
    a.rotation.assign(rotation.begin(), rotation.end());
    a.translation.assign(translation.begin(), translation.end());
    animations_.push_back(std::move(a));
    if (index) *index = static_cast<uint32_t>(animations_.size() - 1);
    return kGfxOk;
}

// The period in seconds, worked out afresh on each call, so it grows as animations are registered.
// It ends at the latest key of any channel or callback: a last key at 9600 with 4800 ticks per
// second gives 2. The channels are in time order, so their back() is enough.
double XAnimationSet::GetPeriod() const {
    double last = 0;
    for (const Animation& a : animations_) {
        if (!a.scale.empty()) last = std::max<double>(last, a.scale.back().time);
        if (!a.rotation.empty()) last = std::max<double>(last, a.rotation.back().time);
        if (!a.translation.empty()) last = std::max<double>(last, a.translation.back().time);
    }
    for (const XCallbackKey& k : callbacks_) last = std::max(last, k.time);
    return last / ticks_;
}

// Maps a track's ever growing position in seconds to a time within the period, by playback type.
double XAnimationSet::GetPeriodicPosition(double position) const {
    const double period = GetPeriod();
    // A set without keys, or with all of them at time 0, has no period to divide by.
    if (!(period > 0) || !std::isfinite(position)) return 0;
    switch (playback_) {
        case kPlaybackOnce:
            return std::clamp(position, 0.0, period);
        // One round trip lasts two periods. With a period of 2, position 3 stays 3 modulo 4 and
        // comes back as 4 - 3 = 1, on the way down.
        case kPlaybackPingPong: {
            double m = std::fmod(position, 2 * period);
            if (m < 0) m += 2 * period;
            return m <= period ? m : 2 * period - m;
        }
        default: {
            double m = std::fmod(position, period);
            // fmod keeps the sign of its first argument, so a negative position is moved up by one
            // period: -0.5 with a period of 2 becomes 1.5.
            return m < 0 ? m + period : m;
        }
    }
}

const char* XAnimationSet::GetAnimationNameByIndex(uint32_t index) const {
    // The pointer leads into the set's own string and lasts no longer than the set.
    return index < animations_.size() ? animations_[index].name.c_str() : nullptr;
}

// A linear search for an exact, case-sensitive match. Names may repeat, since registering does not
// check them, and then the lowest index wins.
GfxResult XAnimationSet::GetAnimationIndexByName(const char* name, uint32_t* index) const {
    if (!name || !index) return kGfxInvalidCall;
    for (size_t i = 0; i < animations_.size(); ++i) {
        if (animations_[i].name == name) {
            *index = static_cast<uint32_t>(i);
            return kGfxOk;
        }
    }
    return kGfxNotFound;
}

GfxResult XAnimationSet::GetSRT(double periodic_position, uint32_t animation, Vec3* scale,
                                Quaternion* rotation, Vec3* translation) const {
    if (animation >= animations_.size()) return kGfxInvalidCall;
    const Animation& a = animations_[animation];
    // Positions are in seconds and key times in ticks: 0.5 at 4800 ticks per second samples the
    // keys at 2400. The caller wraps the position first with GetPeriodicPosition; here a time past
    // the keys just holds the end value.
    const float t = static_cast<float>(periodic_position * ticks_);
    if (scale) *scale = Sample(a.scale, t, Vec3{1, 1, 1});
    if (rotation) *rotation = Sample(a.rotation, t);
    if (translation) *translation = Sample(a.translation, t, Vec3{});
    return kGfxOk;
}

uint32_t XAnimationSet::GetNumScaleKeys(uint32_t i) const {
    return i < animations_.size() ? static_cast<uint32_t>(animations_[i].scale.size()) : 0;
}
uint32_t XAnimationSet::GetNumRotationKeys(uint32_t i) const {
    return i < animations_.size() ? static_cast<uint32_t>(animations_[i].rotation.size()) : 0;
}
uint32_t XAnimationSet::GetNumTranslationKeys(uint32_t i) const {
    return i < animations_.size() ? static_cast<uint32_t>(animations_[i].translation.size()) : 0;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Compressed sets

// The compact form: "XKC1", the animation count, then per animation its name (a 32-bit
// length and the bytes) and its scale, rotation and translation keys (each a 32-bit count,
// then per key the time and the values as 32-bit floats; rotations x, y, z, w). Integers
// little-endian.

namespace {

constexpr char kCompressedMagic[4] = {'X', 'K', 'C', '1'};

// Appends to a growing byte vector. Shifting the bytes out one at a time makes the result
// little-endian on any host.
class Packer {
  public:
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float f) {
        // The bits are copied, not converted, so a float comes back from Unpacker exactly as it
        // went in.
        uint32_t w;
        std::memcpy(&w, &f, 4);
        U32(w);
    }
    std::vector<uint8_t> out;
};

// Reads the compact form from a view of the caller's bytes, which must outlive it. Each read
// checks the rest first and returns false when it is too short. at_ stays at or below the size, so
// the subtractions in the checks cannot wrap.
class Unpacker {
  public:
    explicit Unpacker(std::span<const uint8_t> in) : in_(in) {}
    bool U32(uint32_t* v) {
        if (in_.size() - at_ < 4) return false;
        *v = static_cast<uint32_t>(in_[at_]) | static_cast<uint32_t>(in_[at_ + 1]) << 8 |
             static_cast<uint32_t>(in_[at_ + 2]) << 16 | static_cast<uint32_t>(in_[at_ + 3]) << 24;
        at_ += 4;
        return true;
    }
    bool F32(float* f) {
        uint32_t w;
        if (!U32(&w)) return false;
        std::memcpy(f, &w, 4);
        return true;
    }
    bool Bytes(size_t n, std::string* out) {
        if (in_.size() - at_ < n) return false;
        out->assign(reinterpret_cast<const char*>(in_.data() + at_), n);
        at_ += n;
        return true;
    }
    // A count of records of `size` bytes each that the rest can hold.
    bool Count(size_t size, uint32_t* n) {
        // The product is taken in 64 bits so a large count cannot wrap and pass. UnpackKeys
        // resizes its vector right after this test, so a count of a million keys in a short buffer
        // must fail here, before memory is asked for.
        return U32(n) && uint64_t{*n} * size <= in_.size() - at_;
    }
    bool Done() const { return at_ == in_.size(); }

  private:
    std::span<const uint8_t> in_;
    size_t at_ = 0;
};

bool Near(const Vec3& a, const Vec3& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

bool Near(const Quaternion& a, const Quaternion& b, float tolerance) {
    // q and -q are the same rotation, hence the absolute value. For unit quaternions the dot
    // product is the cosine of half the angle between them, so the tolerance is not in the units
    // of the vector version: 0.01 admits about 16 degrees.
    float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return dot >= 1 - tolerance;
}

// The value at time t on the straight piece from a to b, the same blend Sample makes, so Thin
// judges a key by what playback would show.
Vec3 Between(const XKeyVector3& a, const XKeyVector3& b, float t) {
    float span = b.time - a.time;
    // Two keys at one time have no slope between them, so the first value stands.
    return span > 0 ? Lerp(a.value, b.value, (t - a.time) / span) : a.value;
}

Quaternion Between(const XKeyQuaternion& a, const XKeyQuaternion& b, float t) {
    float span = b.time - a.time;
    return span > 0 ? QuaternionSlerp(a.value, b.value, (t - a.time) / span) : a.value;
}

// Keeps the first and the last key and every key the kept one before it and the key after
// it do not reproduce.
template <typename Key>
std::vector<Key> Thin(const std::vector<Key>& keys, float tolerance) {
    // With two keys or fewer there is nothing between the ends to drop.
    if (keys.size() <= 2) return keys;
    std::vector<Key> kept{keys.front()};
    for (size_t i = 1; i + 1 < keys.size(); ++i) {
        // With times 0, 1, 2, 3 and x values 0, 1, 2, 5, key 1 lies on the line from key 0 to key
        // 2 and goes. Key 2 is then measured against keys 0 and 3, which give 3.33 at its time
        // instead of 2, so it stays.
        if (!Near(Between(kept.back(), keys[i + 1], keys[i].time), keys[i].value, tolerance))
            kept.push_back(keys[i]);
    }
    // The last key is always kept, so thinning does not shorten GetPeriod.
    kept.push_back(keys.back());
    return kept;
}

// The order of the fields here and in UnpackKeys must match, for both key types; change them
// together, along with the record sizes given to Count.
void PackKeys(Packer& p, const std::vector<XKeyVector3>& keys) {
    p.U32(static_cast<uint32_t>(keys.size()));
    for (const XKeyVector3& k : keys) {
        p.F32(k.time);
        p.F32(k.value.x);
        p.F32(k.value.y);
        p.F32(k.value.z);
    }
}

void PackKeys(Packer& p, const std::vector<XKeyQuaternion>& keys) {
    p.U32(static_cast<uint32_t>(keys.size()));
    for (const XKeyQuaternion& k : keys) {
        p.F32(k.time);
        p.F32(k.value.x);
        p.F32(k.value.y);
        p.F32(k.value.z);
        p.F32(k.value.w);
    }
}

bool UnpackKeys(Unpacker& u, std::vector<XKeyVector3>* keys) {
    uint32_t n;
    // One key is four 32-bit floats: the time and x, y, z.
    if (!u.Count(16, &n)) return false;
    keys->resize(n);
    for (XKeyVector3& k : *keys)
        if (!u.F32(&k.time) || !u.F32(&k.value.x) || !u.F32(&k.value.y) || !u.F32(&k.value.z))
            return false;
    // The bytes come from outside, so the order that Around needs is checked again, as it is for
    // registered keys.
    return InTimeOrder(std::span<const XKeyVector3>(*keys));
}

bool UnpackKeys(Unpacker& u, std::vector<XKeyQuaternion>* keys) {
    uint32_t n;
    // One key is five 32-bit floats: the time and x, y, z, w.
    if (!u.Count(20, &n)) return false;
    keys->resize(n);
    for (XKeyQuaternion& k : *keys)
        if (!u.F32(&k.time) || !u.F32(&k.value.x) || !u.F32(&k.value.y) || !u.F32(&k.value.z) ||
            !u.F32(&k.value.w))
            return false;
    return InTimeOrder(std::span<const XKeyQuaternion>(*keys));
}

}  // namespace

GfxResult XAnimationSet::Compress(uint32_t, float lossiness, const void*,
                                  std::vector<uint8_t>* out) const {
    // Writes the animations alone. Name, ticks, playback type and callback keys are not in the
    // bytes; whoever calls CreateCompressed supplies them again.
    if (!out || compressed_) return kGfxInvalidCall;
    // Lossiness is clamped to 0..1 and gives a tolerance from 0.000001 to about 0.01. Even at 0,
    // keys that interpolation reproduces within that small margin are dropped.
    const float tolerance = 1e-6f * (1 + 10000 * std::clamp(lossiness, 0.0f, 1.0f));
    Packer p;
    p.out.insert(p.out.end(), kCompressedMagic, kCompressedMagic + 4);
    p.U32(static_cast<uint32_t>(animations_.size()));
    for (const Animation& a : animations_) {
        p.U32(static_cast<uint32_t>(a.name.size()));
        p.out.insert(p.out.end(), a.name.begin(), a.name.end());
        // Thinning each channel on its own lets a still one shrink to its first and last key while
        // a moving one keeps more.
        PackKeys(p, Thin(a.scale, tolerance));
        PackKeys(p, Thin(a.rotation, tolerance));
        PackKeys(p, Thin(a.translation, tolerance));
    }
    *out = std::move(p.out);
    return kGfxOk;
}

GfxResult XAnimationSet::CreateCompressed(const char* name, double ticks, uint32_t playback,
                                          std::span<const uint8_t> compressed,
                                          std::span<const XCallbackKey> callbacks,
                                          XAnimationSet** out) {
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    Unpacker u(compressed);
    std::string magic;
    uint32_t count = 0;
    // An animation takes at least 16 bytes: its name length and three key counts, all 32-bit. So
    // the count is bounded by the data before it becomes the set's capacity.
    if (!u.Bytes(4, &magic) || std::memcmp(magic.data(), kCompressedMagic, 4) != 0 ||
        !u.Count(16, &count))
        return kGfxInvalidCall;
    XAnimationSet* s = nullptr;
    // Checks ticks, playback type and callback times and sorts the callbacks, as for a set built
    // from keys.
    GfxResult r = CreateKeyframed(name, ticks, playback, count, callbacks, &s);
    if (GfxFailed(r)) return r;
    for (uint32_t i = 0; i < count; ++i) {
        Animation a;
        uint32_t length;
        if (!u.Count(1, &length) || !u.Bytes(length, &a.name) || !UnpackKeys(u, &a.scale) ||
            !UnpackKeys(u, &a.rotation) || !UnpackKeys(u, &a.translation)) {
            // The half-filled set was not handed out yet, so this Release gets rid of it and `out`
            // stays null.
            s->Release();
            return kGfxInvalidCall;
        }
        s->animations_.push_back(std::move(a));
    }
    // Bytes left over after the last animation mean the data is not what Compress wrote.
    if (!u.Done()) {
        s->Release();
        return kGfxInvalidCall;
    }
    // Set last, once the animations are in place; from here on registering and compressing again
    // are refused.
    s->compressed_ = true;
    *out = s;
    return kGfxOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Controller: sets, outputs, tracks and events

struct XAnimationController::Event {
    enum Kind : uint8_t { kEnable, kSpeed, kWeight, kPosition };
    Kind kind = kEnable;
    double start = 0, duration = 0;
    uint32_t transition = kTransitionLinear;
    double value = 0;
};

namespace {

// A speed or weight on its way from one value to another.
struct Transition {
    // While active, At gives the current value and the track's desc holds the one from the end of
    // the last step.
    bool active = false;
    double from = 0, to = 0, start = 0, duration = 0;
    uint32_t shape = kTransitionLinear;
    double At(double t) const {
        // Before the start this gives `from` and after the end `to`; a duration of 0 is a jump
        // straight to `to`.
        double u = duration > 0 ? std::clamp((t - start) / duration, 0.0, 1.0) : 1.0;
        // Flat at both ends: from 0 to 1, a quarter of the way in, linear gives 0.25 and this
        // gives 0.15625. It is a cubic in time, which the Simpson step in AdvanceTime depends on.
        if (shape == kTransitionEaseInEaseOut) u = u * u * (3 - 2 * u);
        return from + (to - from) * u;
    }
    double End() const { return start + duration; }
};

}  // namespace

struct XAnimationController::Track {
    // The track holds its own reference to the set, apart from the controller's list.
    XAnimationSet* set = nullptr;
    XTrackDesc desc;
    std::vector<Event> events;  // pending, in the order they were keyed
    Transition speed, weight;
    // One entry for each output, filled by BindOutputs and valid while `bound` is true.
    std::vector<int32_t> animation_of_output;  // -1: the set does not move that output
    bool bound = false;
};

GfxResult XAnimationController::Create(uint32_t max_outputs, uint32_t max_sets, uint32_t max_tracks,
                                       uint32_t max_events, XAnimationController** out) {
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    // A controller has between 1 and 64 tracks, and their number stays fixed from here on.
    if (max_tracks == 0 || max_tracks > 64) return kGfxInvalidCall;
    auto* c = new XAnimationController;
    c->max_outputs_ = max_outputs;
    c->max_sets_ = max_sets;
    c->max_events_ = max_events;
    for (uint32_t i = 0; i < max_tracks; ++i) c->tracks_.push_back(std::make_unique<Track>());
    *out = c;
    return kGfxOk;
}

XAnimationController::~XAnimationController() {
    // A set that is both registered and on a track was referenced twice, so it is released in both
    // loops.
    for (XAnimationSet* s : sets_) s->Release();
    for (auto& t : tracks_)
        if (t->set) t->set->Release();
}

uint32_t XAnimationController::Release() {
    uint32_t n = --ref_count_;
    if (n == 0) delete this;
    return n;
}

GfxResult XAnimationController::RegisterAnimationOutput(const char* name, Matrix* matrix) {
    if (!name || !matrix) return kGfxInvalidCall;
    // Registering a known name again just points it at another matrix; its index stays, so the
    // bindings do too. The controller keeps the pointer and AdvanceTime writes through it, so the
    // matrix must outlive its registration.
    for (Output& o : outputs_) {
        if (o.name == name) {
            o.matrix = matrix;
            return kGfxOk;
        }
    }
    if (outputs_.size() >= max_outputs_) return kGfxInvalidCall;
    outputs_.push_back({name, matrix});
    // The tables of the tracks are now one entry short. AdvanceTime indexes them by output, so
    // they must be rebuilt before the next blend.
    for (auto& t : tracks_) t->bound = false;
    return kGfxOk;
}

GfxResult XAnimationController::RegisterAnimationSet(XAnimationSet* set) {
    if (!set || sets_.size() >= max_sets_) return kGfxInvalidCall;
    if (std::find(sets_.begin(), sets_.end(), set) != sets_.end()) return kGfxInvalidCall;
    set->AddRef();
    sets_.push_back(set);
    return kGfxOk;
}

GfxResult XAnimationController::UnregisterAnimationSet(XAnimationSet* set) {
    auto it = std::find(sets_.begin(), sets_.end(), set);
    if (it == sets_.end()) return kGfxInvalidCall;
    // The controller gives up its own reference. A track playing the set has another and goes on
    // playing it.
    sets_.erase(it);
    set->Release();
    return kGfxOk;
}

GfxResult XAnimationController::GetAnimationSet(uint32_t index, XAnimationSet** set) const {
    if (!set) return kGfxInvalidCall;
    *set = nullptr;
    if (index >= sets_.size()) return kGfxInvalidCall;
    *set = sets_[index];
    (*set)->AddRef();
    return kGfxOk;
}

GfxResult XAnimationController::GetAnimationSetByName(const char* name, XAnimationSet** set) const {
    if (!set || !name) return kGfxInvalidCall;
    *set = nullptr;
    for (XAnimationSet* s : sets_) {
        if (std::strcmp(s->GetName(), name) == 0) {
            *set = s;
            s->AddRef();
            return kGfxOk;
        }
    }
    return kGfxNotFound;
}

GfxResult XAnimationController::SetTrackAnimationSet(uint32_t track, XAnimationSet* set) {
    if (track >= tracks_.size()) return kGfxInvalidCall;
    Track& t = *tracks_[track];
    // The new set is referenced before the old one is released: if both are the same set and the
    // track held the last reference, the other order would delete it. The set need not be
    // registered, and null empties the track. Position and keyed events carry over.
    if (set) set->AddRef();
    if (t.set) t.set->Release();
    t.set = set;
    // The animation indices belonged to the old set.
    t.bound = false;
    return kGfxOk;
}

GfxResult XAnimationController::GetTrackAnimationSet(uint32_t track, XAnimationSet** set) const {
    if (!set || track >= tracks_.size()) return kGfxInvalidCall;
    *set = tracks_[track]->set;
    if (*set) (*set)->AddRef();
    return kGfxOk;
}

GfxResult XAnimationController::SetTrackEnable(uint32_t track, bool enable) {
    if (track >= tracks_.size()) return kGfxInvalidCall;
    tracks_[track]->desc.enable = enable;
    return kGfxOk;
}

GfxResult XAnimationController::SetTrackSpeed(uint32_t track, float speed) {
    if (track >= tracks_.size()) return kGfxInvalidCall;
    tracks_[track]->desc.speed = speed;
    // A running transition is dropped, or the next AdvanceTime would overwrite the speed just set.
    // Events still pending stay and can change it later.
    tracks_[track]->speed.active = false;
    return kGfxOk;
}

GfxResult XAnimationController::SetTrackWeight(uint32_t track, float weight) {
    if (track >= tracks_.size()) return kGfxInvalidCall;
    tracks_[track]->desc.weight = weight;
    tracks_[track]->weight.active = false;
    return kGfxOk;
}

GfxResult XAnimationController::SetTrackPosition(uint32_t track, double position) {
    if (track >= tracks_.size()) return kGfxInvalidCall;
    tracks_[track]->desc.position = position;
    return kGfxOk;
}

GfxResult XAnimationController::SetTrackPriority(uint32_t track, uint32_t priority) {
    if (track >= tracks_.size() || priority > kPriorityHigh) return kGfxInvalidCall;
    tracks_[track]->desc.priority = priority;
    return kGfxOk;
}

GfxResult XAnimationController::GetTrackDesc(uint32_t track, XTrackDesc* desc) const {
    if (!desc || track >= tracks_.size()) return kGfxInvalidCall;
    *desc = tracks_[track]->desc;
    return kGfxOk;
}

uint32_t XAnimationController::PendingEvents() const {
    size_t n = 0;
    // Events wait here until they come due. A transition already under way has left the list and
    // no longer counts against max_events_.
    for (const auto& t : tracks_) n += t->events.size();
    return static_cast<uint32_t>(n);
}

GfxResult XAnimationController::AddEvent(uint32_t track, const Event& event) {
    // A start in the past is accepted and runs in the next AdvanceTime. Non-finite times are
    // refused because they would end up among the cuts and the integrals there.
    if (track >= tracks_.size() || !std::isfinite(event.start) || !std::isfinite(event.value) ||
        !(event.duration >= 0) || !std::isfinite(event.duration))
        return kGfxInvalidCall;
    // The limit is shared by all tracks of the controller.
    if (PendingEvents() >= max_events_) return kGfxInvalidCall;
    tracks_[track]->events.push_back(event);
    return kGfxOk;
}

GfxResult XAnimationController::KeyTrackEnable(uint32_t track, bool enable, double start) {
    return AddEvent(track, {Event::kEnable, start, 0, 0, enable ? 1.0 : 0.0});
}

GfxResult XAnimationController::KeyTrackSpeed(uint32_t track, float speed, double start,
                                              double duration, uint32_t transition) {
    return AddEvent(track, {Event::kSpeed, start, duration, transition, speed});
}

GfxResult XAnimationController::KeyTrackWeight(uint32_t track, float weight, double start,
                                               double duration, uint32_t transition) {
    return AddEvent(track, {Event::kWeight, start, duration, transition, weight});
}

GfxResult XAnimationController::KeyTrackPosition(uint32_t track, double position, double start) {
    return AddEvent(track, {Event::kPosition, start, 0, 0, position});
}

GfxResult XAnimationController::UnkeyAllTrackEvents(uint32_t track) {
    if (track >= tracks_.size()) return kGfxInvalidCall;
    Track& t = *tracks_[track];
    t.events.clear();
    // A speed or weight on its way stops at the value it has now, instead of falling back or
    // jumping to its target.
    if (t.speed.active) t.desc.speed = static_cast<float>(t.speed.At(time_));
    if (t.weight.active) t.desc.weight = static_cast<float>(t.weight.At(time_));
    t.speed.active = t.weight.active = false;
    return kGfxOk;
}

GfxResult XAnimationController::ResetTime() {
    for (auto& t : tracks_) {
        // Starts are absolute, so they move back with the clock and stay as far away as before: at
        // time 10, an event at 12 becomes one at 2. A transition under way may get a negative
        // start, which At handles.
        for (Event& e : t->events) e.start -= time_;
        t->speed.start -= time_;
        t->weight.start -= time_;
    }
    time_ = 0;
    return kGfxOk;
}

GfxResult XAnimationController::CloneAnimationController(uint32_t max_outputs, uint32_t max_sets,
                                                         uint32_t max_tracks, uint32_t max_events,
                                                         XAnimationController** out) const {
    if (!out) return kGfxInvalidCall;
    *out = nullptr;
    // Checked up front, so that registering the sets below cannot run out of room.
    if (max_sets < sets_.size()) return kGfxInvalidCall;
    XAnimationController* c = nullptr;
    GfxResult r = Create(max_outputs, max_sets, max_tracks, max_events, &c);
    if (GfxFailed(r)) return r;
    // Each registration takes a reference for the clone; sets are shared, not copied.
    for (XAnimationSet* s : sets_) c->RegisterAnimationSet(s);
    // With fewer tracks the rest are left behind, and with more the extra ones keep their
    // defaults. Outputs are not copied: the clone writes no matrix until its own are registered.
    for (size_t i = 0; i < c->tracks_.size() && i < tracks_.size(); ++i) {
        Track& to = *c->tracks_[i];
        const Track& from = *tracks_[i];
        to.desc = from.desc;
        to.events = from.events;
        to.speed = from.speed;
        to.weight = from.weight;
        to.set = from.set;
        if (to.set) to.set->AddRef();
    }
    // Event and transition starts are on the source's clock, so the clone must begin at the same
    // time.
    c->time_ = time_;
    *out = c;
    return kGfxOk;
}

void XAnimationController::BindOutputs(Track& t) {
    // Looks the names up once, so that the blend can go from output to animation by index instead
    // of comparing strings in each step.
    t.animation_of_output.assign(outputs_.size(), -1);
    if (t.set) {
        for (size_t o = 0; o < outputs_.size(); ++o) {
            uint32_t index;
            if (!GfxFailed(t.set->GetAnimationIndexByName(outputs_[o].name.c_str(), &index)))
                t.animation_of_output[o] = static_cast<int32_t>(index);
        }
    }
    t.bound = true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Controller: advancing the clock

namespace {

// A callback waiting to be delivered. AdvanceTime gathers them while the tracks move and calls the
// handler at the end.
struct Passed {
    uint32_t track;
    void* data;
};

// At most this many callback keys a track passes in one step, and loops looked at.
constexpr size_t kMaxCallbacksPerStep = 1024;
constexpr double kMaxLoopsPerStep = 64;

// The callback keys a set's timeline passes from position `from` up to (not including)
// `to`, in order. Loops repeat the keys every period; ping-pong also passes them backwards.
void Collect(const XAnimationSet& set, uint32_t track, double from, double to,
             std::vector<Passed>* out) {
    std::span<const XCallbackKey> keys = set.CallbackKeys();
    // A track that stands still or runs backwards passes no keys.
    if (keys.empty() || !(to > from)) return;
    const double ticks = set.GetSourceTicksPerSecond();
    const double period = set.GetPeriod();
    // Counted afresh in each call, that is, for each piece AdvanceTime cuts its step into.
    size_t budget = kMaxCallbacksPerStep;
    auto pass = [&](double at, void* data) {
        // The start counts and the end does not, so a key lying where one step ends and the next
        // begins is passed once, by the second.
        if (at >= from && at < to && budget) {
            out->push_back({track, data});
            --budget;
        }
    };
    const uint32_t playback = set.GetPlaybackType();
    // Without repetition the position itself is the time on the timeline, and each key can be
    // passed once at most.
    if (playback == kPlaybackOnce || !(period > 0)) {
        for (const XCallbackKey& k : keys) pass(k.time / ticks, k.data);
        return;
    }
    const double cycle = playback == kPlaybackPingPong ? 2 * period : period;
    double first = std::floor(from / cycle), last = std::floor(to / cycle);
    // A very long step, or a tiny period, could mean millions of loops; the earliest are left out
    // and those nearest the new position are kept.
    first = std::max(first, last - kMaxLoopsPerStep);
    // Whole cycles are walked, and `pass` drops the keys of the first and last that lie outside
    // the step.
    for (double n = first; n <= last; ++n) {
        const double base = n * cycle;
        for (const XCallbackKey& k : keys) pass(base + k.time / ticks, k.data);
        if (playback == kPlaybackPingPong)
            for (size_t i = keys.size(); i-- > 0;) {
                double t = keys[i].time / ticks;
                // On the way back the key comes at its mirrored time. With a period of 2 a key at
                // 0.5 is passed at 0.5 and at 3.5 of each cycle of 4. Keys at 0 and at the period
                // sit on the turning points, where both directions meet, and would be passed
                // twice.
                if (t > 0 && t < period) pass(base + 2 * period - t, keys[i].data);
            }
    }
}

}  // namespace

GfxResult XAnimationController::AdvanceTime(double seconds, XAnimationCallbackHandler* handler) {
    if (!std::isfinite(seconds)) return kGfxInvalidCall;
    const double t0 = time_, t1 = time_ + seconds;
    std::vector<Passed> passed;
    for (uint32_t index = 0; index < tracks_.size(); ++index) {
        Track& t = *tracks_[index];
        // Events that fall due at or before `at`, in the order they were keyed.
        auto run_due = [&](double at) {
            // Finished transitions are settled first, so an event starting at that moment begins
            // from the exact target value.
            for (Transition* tr : {&t.speed, &t.weight}) {
                if (tr->active && tr->End() <= at) {
                    (tr == &t.speed ? t.desc.speed : t.desc.weight) = static_cast<float>(tr->to);
                    tr->active = false;
                }
            }
            for (size_t i = 0; i < t.events.size();) {
                // A copy, because the erase below would leave a reference pointing at another
                // event. After it the next event sits at index i, so i does not advance.
                const Event e = t.events[i];
                if (e.start > at) {
                    ++i;
                    continue;
                }
                t.events.erase(t.events.begin() + static_cast<ptrdiff_t>(i));
                switch (e.kind) {
                    case Event::kEnable:
                        t.desc.enable = e.value != 0;
                        break;
                    case Event::kPosition:
                        t.desc.position = e.value;
                        break;
                    case Event::kSpeed:
                    case Event::kWeight: {
                        Transition& tr = e.kind == Event::kSpeed ? t.speed : t.weight;
                        float& value = e.kind == Event::kSpeed ? t.desc.speed : t.desc.weight;
                        // A new transition takes over from the value the running one has reached,
                        // so the speed or weight does not jump.
                        double now = tr.active ? tr.At(e.start) : value;
                        tr = Transition{true, now, e.value, e.start, e.duration, e.transition};
                        // Covers a duration of 0 and events so late that their whole transition is
                        // already over.
                        if (tr.End() <= at) {
                            value = static_cast<float>(e.value);
                            tr.active = false;
                        }
                        break;
                    }
                }
            }
        };
        // The step is cut where events start or transitions end, so the speed is smooth in
        // each piece and Simpson's rule integrates it exactly (it is linear or cubic).
        std::vector<double> cuts{t0, t1};
        for (const Event& e : t.events) {
            for (double c : {e.start, e.start + e.duration})
                if (c > t0 && c < t1) cuts.push_back(c);
        }
        for (const Transition* tr : {&t.speed, &t.weight})
            if (tr->active && tr->End() > t0 && tr->End() < t1) cuts.push_back(tr->End());
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const double a = cuts[i], b = cuts[i + 1];
            // Events run before the piece is measured, also on a disabled track, so one can be
            // switched on inside a step. Enabled at 1.25 in a step from 1 to 2, at speed 1, it
            // moves 0.75. A position event takes effect here as well, and the keys it jumps over
            // are not passed.
            run_due(a);
            if (!t.desc.enable) continue;
            double moved;
            if (t.speed.active) {
                // The area under the speed, by its values at both ends and the middle. Going
                // linearly from 0 to 1 in 2 seconds: 2 / 6 * (0 + 4 * 0.5 + 1) = 1.
                moved = (b - a) / 6 * (t.speed.At(a) + 4 * t.speed.At((a + b) / 2) + t.speed.At(b));
            } else {
                moved = (b - a) * t.desc.speed;
            }
            const double from = t.desc.position;
            t.desc.position += moved;
            if (t.set) Collect(*t.set, index, from, t.desc.position, &passed);
        }
        // Events starting exactly at the end of the step belong to it and already show in the
        // blend below.
        run_due(t1);
        // Brings desc up to date for a transition still under way, for GetTrackDesc and, with the
        // weight, for the blend.
        if (t.speed.active) t.desc.speed = static_cast<float>(t.speed.At(t1));
        if (t.weight.active) t.desc.weight = static_cast<float>(t.weight.At(t1));
    }
    time_ = t1;

    // Blend: the weighted mean of the tracks that move an output (rotations by successive
    // spherical steps); an output no playing track moves keeps its matrix.
    for (auto& t : tracks_)
        if (!t->bound) BindOutputs(*t);
    for (size_t o = 0; o < outputs_.size(); ++o) {
        double total = 0;
        Vec3 scale{}, translation{};
        Quaternion rotation;
        for (auto& tp : tracks_) {
            Track& t = *tp;
            // A weight of zero or less keeps a track out of the mean, though its position has
            // moved on and its callbacks were gathered.
            if (!t.desc.enable || !t.set || !(t.desc.weight > 0)) continue;
            int32_t anim = t.animation_of_output[o];
            if (anim < 0) continue;
            Vec3 s, tr;
            Quaternion r;
            t.set->GetSRT(t.set->GetPeriodicPosition(t.desc.position), static_cast<uint32_t>(anim),
                          &s, &r, &tr);
            const float w = t.desc.weight;
            total += w;
            scale = scale + s * w;
            translation = translation + tr * w;
            // The first track to contribute gives its rotation as it is; each later one pulls the
            // result by its share of the weight so far. Weights 1, 1 and 2 give steps of 1/2 and
            // 2/4, which leaves shares of a quarter, a quarter and a half.
            rotation = total == w ? r : QuaternionSlerp(rotation, r, static_cast<float>(w / total));
        }
        if (total <= 0) continue;
        // Dividing by the total means weights need not add up to 1: a single track at weight 0.25
        // gives its full pose.
        const float inv = static_cast<float>(1 / total);
        *outputs_[o].matrix = MatrixScaleRotateTranslate(scale * inv, QuaternionNormalize(rotation),
                                                         translation * inv);
    }

    // Called last, so a handler finds the new time and matrices in place. The calls go track by
    // track in index order, not in order of time across tracks.
    if (handler)
        for (const Passed& p : passed) handler->HandleCallback(p.track, p.data);
    return kGfxOk;
}

}  // namespace platform
