// Index of this file:
// [SECTION] Result names and formats
// [SECTION] The mixer
// [SECTION] Buffers
// [SECTION] The primary buffer
// [SECTION] The device and its SDL output
#include "platform/audio/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

#include "platform/text/text.h"

namespace platform {

// ---------------------------------------------------------------------------------------
// [SECTION] Result names and formats

const char* AudioResultName(int32_t result) {
    switch (result) {
        case kAudioOk:
            return "DS_OK";
        case kAudioFail:
            return "E_FAIL";
        case kAudioOutOfMemory:
            return "E_OUTOFMEMORY";
        case kAudioInvalidParam:
            return "DSERR_INVALIDPARAM";
        case kAudioControlUnavailable:
            return "DSERR_CONTROLUNAVAIL";
        case kAudioBufferLost:
            return "DSERR_BUFFERLOST";
        case kAudioNoDriver:
            return "DSERR_NODRIVER";
        case kAudioInvalidCall:
            return "DSERR_INVALIDCALL";
        case kAudioBadFormat:
            return "DSERR_BADFORMAT";
        default:
            return "unknown error";
    }
}

// Two channels of 16 bits give a block of 4 bytes, so a rate of 44100 makes 176400 bytes a second.
WaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.format_tag = kWaveFormatPcm;
    f.channels = channels;
    f.samples_per_sec = rate;
    f.block_align = static_cast<uint16_t>(channels * bits / 8);
    f.avg_bytes_per_sec = rate * f.block_align;
    f.bits_per_sample = bits;
    return f;
}

// The block size must agree with channels and bits: MixVoice steps by its own computed frame size,
// while positions and frame counts are divided by block_align, which therefore must not be zero
// either.
bool IsPlayableFormat(const WaveFormat& f) {
    return f.format_tag == kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
           (f.bits_per_sample == 8 || f.bits_per_sample == 16) &&
           f.block_align == f.channels * f.bits_per_sample / 8 &&
           f.samples_per_sec >= kFrequencyMin && f.samples_per_sec <= kFrequencyMax;
}

bool AudioGuid::IsNull() const {
    for (uint8_t b : bytes)
        if (b) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The mixer

struct SharedData {
    // Buffers made by DuplicateBuffer point to the same SharedData, so bytes written through one
    // of them are heard in all. The length must stay as created, because each Voice keeps its own
    // frame count of it.
    WaveFormat format;
    std::vector<uint8_t> bytes;
};

// One buffer's playing state; the mixer reads it under its lock.
struct Voice {
    std::shared_ptr<SharedData> data;
    uint32_t flags = 0;
    uint32_t frames = 0;  // whole frames in the data
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;  // 0: the format's rate
    // The high 32 bits are the frame index, the low 32 the fraction: frame 1.5 is 0x180000000. It
    // has to stay below frames << 32, since MixVoice reads at it before testing for the end.
    uint64_t position = 0;   // frames, 32.32 fixed point
    bool playing = false;
    bool looping = false;
    uint64_t generation = 0;  // differs from the mixer's when the buffer is lost
    Buffer3DParams params;

    uint32_t Rate() const { return frequency ? frequency : data->format.samples_per_sec; }
};

// Shared by the device, its primary buffers and its sound buffers through shared_ptr, so it lives
// until the last of them is gone. The mutex guards the public fields and the voices in the list.
class Mixer {
  public:
    void Render(int16_t* out, uint32_t frames);

    std::mutex mutex;
    // Not owned: each Voice belongs to its AudioBuffer, whose destructor takes it off this list.
    std::vector<Voice*> voices;
    // Starts at 1 while a new Voice has 0, so a voice counts as lost until it is given the current
    // value.
    uint64_t generation = 1;
    int32_t master_volume = 0;
    // Held for SetFormat and GetFormat; Render's output stays at kMixRate whatever is set here.
    WaveFormat primary_format = MakePcmFormat(2, kMixRate, 16);
    ListenerParams listener;

  private:
    // Kept between calls so that Render allocates again only when it is asked for more frames than
    // before.
    std::vector<float> accum_;
};

namespace {

// Read once in AudioDevice::Create, so a change affects devices created later and not those
// already open.
std::atomic<bool> g_pulled{false};

// Turns hundredths of a decibel into a linear factor: -2000 (20 dB down) gives 0.1 and -600 about
// 0.5. The lowest volume is true silence, and values above 0 do not amplify.
float GainOf(int32_t hundredths_db) {
    if (hundredths_db <= kVolumeMin) return 0.0f;
    if (hundredths_db >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredths_db / 2000.0));
}

struct Vec {
    double x, y, z;
};
Vec ToVec(const AudioVector& v) {
    return {v.x, v.y, v.z};
}
Vec Sub(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(Vec a) {
    return std::sqrt(Dot(a, a));
}
// Leaves the vector untouched when it returns false. The negated comparison also catches a NaN
// length, which a plain "n <= 1e-12" would let through.
bool Normalize(Vec* a) {
    double n = Length(*a);
    if (!(n > 1e-12) || !std::isfinite(n)) return false;
    *a = {a->x / n, a->y / n, a->z / n};
    return true;
}

// The listener's axes in world space: right, up, front (orthonormal, whatever it was given).
void ListenerAxes(const ListenerParams& listener, Vec* right, Vec* up, Vec* front) {
    Vec f = ToVec(listener.front);
    if (!Normalize(&f)) f = {0, 0, 1};
    // Right is top x front: top (0,1,0) and front (0,0,1) give (1,0,0).
    Vec r = Cross(ToVec(listener.top), f);
    // A zero top, or one parallel to front, has no usable cross product. World up takes its place,
    // or the x axis when front itself points almost straight up or down.
    if (!Normalize(&r)) {
        r = std::abs(f.y) < 0.999 ? Cross({0, 1, 0}, f) : Vec{1, 0, 0};
        // The cross product of two unit vectors that are not at right angles is shorter than 1.
        Normalize(&r);
    }
    *right = r;
    *up = Cross(f, r);
    *front = f;
}

// Level of a 3D source in hundredths of a decibel, and where it sits from left (-1) to
// right (1). False when it is muted.
bool Locate3D(const Voice& v, const ListenerParams& listener, double* level, double* side) {
    const Buffer3DParams& p = v.params;
    Vec rel = ToVec(p.position);  // in the listener's axes when head-relative
    Vec cone = ToVec(p.cone_orientation);
    // A head-relative source is already in the listener's axes, so the listener's position and
    // orientation play no part. Otherwise a listener at (10,0,0) facing +z with top +y finds a
    // source at (12,0,0) at (2,0,0), straight to the right.
    if (p.mode != k3DModeHeadRelative) {
        Vec right, up, front;
        ListenerAxes(listener, &right, &up, &front);
        Vec world = Sub(rel, ToVec(listener.position));
        rel = {Dot(world, right), Dot(world, up), Dot(world, front)};
        cone = {Dot(cone, right), Dot(cone, up), Dot(cone, front)};
    }
    const double distance = Length(rel);
    // An infinite or NaN distance counts as muted; it would otherwise spread through the gains
    // into the whole mix.
    if (!std::isfinite(distance)) return false;
    // The floor keeps the division below away from zero, and the maximum is raised to the minimum
    // if it lies under it.
    const double min_distance = std::max<double>(p.min_distance, 1e-6);
    const double max_distance = std::max<double>(p.max_distance, min_distance);
    double clamped = distance;
    // Past the maximum a source is either muted, if its flag asks for it, or stays at the level it
    // had at the maximum.
    if (distance > max_distance) {
        if (v.flags & kBufferMute3DAtMaxDistance) return false;
        clamped = max_distance;
    }
    double db = 0;
    // Nearer than the minimum distance the level stays full. Beyond it, with a rolloff of 1, each
    // doubling costs about 602 (6 dB): minimum 1 and distance 2 give -602, distance 10 gives
    // -2000.
    if (clamped > min_distance)
        db = -2000.0 * std::log10(clamped / min_distance) *
             std::max(0.0, static_cast<double>(listener.rolloff_factor));

    // The cone: its orientation against the direction from the source to the listener.
    Vec to_listener = {-rel.x, -rel.y, -rel.z};
    // Two full circles mean no cone. A zero orientation, or a source exactly at the listener, has
    // no direction to compare, so Normalize fails and the cone is left out.
    if ((p.inside_cone_angle < 360 || p.outside_cone_angle < 360) && Normalize(&cone) &&
        Normalize(&to_listener)) {
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
        // return NaN.
        double angle =
            std::acos(std::clamp(Dot(cone, to_listener), -1.0, 1.0)) * 180.0 / std::numbers::pi;
        // The cone angles are full widths while the angle is measured from the axis, hence the
        // halves. The outer one is never narrower than the inner one.
        double inner = std::min<uint32_t>(p.inside_cone_angle, 360) / 2.0;
        double outer = std::max(inner, std::min<uint32_t>(p.outside_cone_angle, 360) / 2.0);
        double outside = std::clamp(p.cone_outside_volume, kVolumeMin, kVolumeMax);
        // Testing the outer edge first means the blend below runs only when outer is greater than
        // inner, so it cannot divide by zero. With halves of 30 and 60 degrees and an outside
        // volume of -1000, an angle of 45 adds -500.
        if (angle >= outer) {
            db += outside;
        } else if (angle > inner) {
            db += outside * (angle - inner) / (outer - inner);
        }
    }
    *level = db;
    *side = distance > 1e-9 ? std::clamp(rel.x / distance, -1.0, 1.0) : 0.0;
    return true;
}

void VoiceGains(const Voice& v, const ListenerParams& listener, float master, float* gl,
                float* gr) {
    // Gains multiply where decibels would add, so the buffer's volume and the master volume both
    // apply, and either at its minimum silences the voice.
    float g = GainOf(v.volume) * master;
    float l = g, r = g;
    // The 3D placement replaces pan; CreateBuffer refuses buffers that ask for both controls.
    if ((v.flags & kBufferCtrl3D) && v.params.mode != k3DModeDisable) {
        double level = 0, side = 0;
        if (!Locate3D(v, listener, &level, &side)) {
            *gl = *gr = 0;
            return;
        }
        float d = level <= kVolumeMin ? 0.0f : static_cast<float>(std::pow(10.0, level / 2000.0));
        // The ear on the source's side keeps the full gain, and the other falls in a straight line
        // to k3DFarEarFloor. At side 1 the left gain is multiplied by that floor; at side 0.5 it
        // is halfway there.
        const float far = 1.0f - k3DFarEarFloor;
        l = g * d * static_cast<float>(side > 0 ? 1.0 - far * side : 1.0);
        r = g * d * static_cast<float>(side < 0 ? 1.0 + far * side : 1.0);
    } else if (v.pan < 0) {
        // Pan only weakens the opposite side: -2000 leaves the left as it is and takes the right
        // to 0.1.
        r *= GainOf(v.pan);
    } else if (v.pan > 0) {
        l *= GainOf(-v.pan);
    }
    *gl = l;
    *gr = r;
}

template <int Bits>
inline float SampleAt(const uint8_t* p) {
    if constexpr (Bits == 8) {
        // 8-bit samples are unsigned with silence at 128. They are brought to the 16-bit range, so
        // 0 becomes -32768 and 255 becomes 32512.
        return static_cast<float>((static_cast<int>(*p) - 128) * 256);
    } else {
        int16_t s;
        // Copying the bytes avoids reading an int16_t through a byte pointer; the samples are
        // taken in the machine's own byte order.
        std::memcpy(&s, p, 2);
        return static_cast<float>(s);
    }
}

// Adds `frames` output frames of one voice; linear interpolation between source frames
// (exact copies at the mixer's own rate). A one-shot voice that passes its end stops and
// rewinds.
template <int Bits, int Channels>
void MixVoice(Voice& v, float* acc, uint32_t frames, float gl, float gr, uint64_t step) {
    constexpr int kBytes = Bits / 8;
    constexpr int kFrame = kBytes * Channels;
    const uint8_t* base = v.data->bytes.data();
    const uint32_t n = v.frames;
    const uint64_t end = static_cast<uint64_t>(n) << 32;
    uint64_t pos = v.position;
    for (uint32_t i = 0; i < frames; ++i) {
        // The narrowing casts split the fixed-point position: whole frame here, fraction on the
        // next line.
        const uint32_t idx = static_cast<uint32_t>(pos >> 32);
        const uint32_t frac = static_cast<uint32_t>(pos);
        const uint8_t* a = base + static_cast<size_t>(idx) * kFrame;
        float l = SampleAt<Bits>(a);
        float r = Channels == 2 ? SampleAt<Bits>(a + kBytes) : l;
        // On a whole frame the sample is taken as it is, without any interpolation.
        if (frac) {
            // The last frame of a looping voice blends into the first, so the seam does not click.
            // A one-shot voice blends it with itself, which avoids reading past the data.
            uint32_t next = idx + 1 < n ? idx + 1 : (v.looping ? 0 : idx);
            const uint8_t* b = base + static_cast<size_t>(next) * kFrame;
            // Multiplying by 2^-32 turns the fraction into 0 to 1.
            const float t = static_cast<float>(frac) * (1.0f / 4294967296.0f);
            float bl = SampleAt<Bits>(b);
            float br = Channels == 2 ? SampleAt<Bits>(b + kBytes) : bl;
            l += (bl - l) * t;
            r += (br - r) * t;
        }
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
        pos += step;
        if (pos >= end) {
            if (!v.looping) {
                // Leaving the loop here keeps the remaining output frames without this voice, and
                // the rewind makes the next Play begin at the start.
                v.playing = false;
                pos = 0;
                break;
            }
            // A remainder and not one subtraction, as a fast step can pass a short loop more than
            // once: in a loop of 2 frames, 1.0 plus a step of 4.5 gives 5.5 and lands on 1.5.
            pos %= end;
        }
    }
    v.position = pos;
}

// A voice that is not heard still moves on.
void AdvanceSilent(Voice& v, uint32_t frames, uint64_t step) {
    // The step already carries 32 fraction bits, so multiplied by a 32-bit frame count it may not
    // fit in 64 bits.
    const unsigned __int128 end = static_cast<unsigned __int128>(v.frames) << 32;
    unsigned __int128 pos = v.position + static_cast<unsigned __int128>(step) * frames;
    // The end is handled as in MixVoice, so a muted one-shot voice stops on time and a muted loop
    // is at the right place when it is heard again.
    if (pos >= end) {
        if (!v.looping) {
            v.playing = false;
            v.position = 0;
            return;
        }
        pos %= end;
    }
    v.position = static_cast<uint64_t>(pos);
}

}  // namespace

// Writes interleaved left and right samples, so `out` must hold twice `frames`. The lock is held
// for the whole mix: setters called meanwhile wait, and their changes are heard from the next call
// on.
void Mixer::Render(int16_t* out, uint32_t frames) {
    std::lock_guard lock(mutex);
    accum_.assign(static_cast<size_t>(frames) * 2, 0.0f);
    const float master = GainOf(master_volume);
    for (Voice* v : voices) {
        // A lost voice is skipped until Restore gives it the current generation.
        if (!v->playing || v->generation != generation) continue;
        // Without a single frame, the end would be 0 and the remainder in the mixing code a
        // division by zero.
        if (v->frames == 0) {
            v->playing = false;
            continue;
        }
        // Source frames per output frame in 32.32 fixed point: a voice at half of kMixRate gets
        // 0x80000000, so each source frame lasts two output frames.
        const uint64_t step = (static_cast<uint64_t>(v->Rate()) << 32) / kMixRate;
        float gl, gr;
        VoiceGains(*v, listener, master, &gl, &gr);
        if (gl == 0.0f && gr == 0.0f) {
            AdvanceSilent(*v, frames, step);
            continue;
        }
        const WaveFormat& f = v->data->format;
        float* acc = accum_.data();
        // The format is chosen once per voice, which keeps its tests out of the loop over samples.
        if (f.bits_per_sample == 16) {
            if (f.channels == 2)
                MixVoice<16, 2>(*v, acc, frames, gl, gr, step);
            else
                MixVoice<16, 1>(*v, acc, frames, gl, gr, step);
        } else {
            if (f.channels == 2)
                MixVoice<8, 2>(*v, acc, frames, gl, gr, step);
            else
                MixVoice<8, 1>(*v, acc, frames, gl, gr, step);
        }
    }
    // Clipping comes only after all voices are added: 30000 and 30000 end at 32767, but a third
    // voice at -30000 brings the sum back to 30000 undistorted.
    for (size_t i = 0; i < accum_.size(); ++i) {
        float s = std::nearbyint(accum_[i]);
        out[i] = static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Buffers

AudioBuffer::AudioBuffer(std::shared_ptr<Mixer> mixer)
    : mixer_(std::move(mixer)), voice_(std::make_unique<Voice>()) {}

// Taking the voice off the list under the lock means Render is not using it. The voice itself is
// freed after this body, when the members are destroyed.
AudioBuffer::~AudioBuffer() {
    std::lock_guard lock(mixer_->mutex);
    auto& list = mixer_->voices;
    list.erase(std::remove(list.begin(), list.end(), voice_.get()), list.end());
}

// Needs no lock: the flags are set while the buffer is being created and do not change afterwards.
uint32_t AudioBuffer::flags() const {
    return voice_->flags;
}

uint32_t AudioBuffer::size() const {
    std::lock_guard lock(mixer_->mutex);
    return static_cast<uint32_t>(voice_->data->bytes.size());
}

WaveFormat AudioBuffer::format() const {
    std::lock_guard lock(mixer_->mutex);
    return voice_->data->format;
}

// Goes on from the current position and does not rewind: after Stop it resumes, after a natural
// end it begins at 0. Each call sets looping anew, so playing without the flag ends a running loop
// at its next end.
int32_t AudioBuffer::Play(uint32_t play_flags) {
    std::lock_guard lock(mixer_->mutex);
    Voice& v = *voice_;
    if (v.generation != mixer_->generation) return kAudioBufferLost;
    v.looping = (play_flags & kPlayLooping) != 0;
    v.playing = true;
    return kAudioOk;
}

int32_t AudioBuffer::Stop() {
    std::lock_guard lock(mixer_->mutex);
    voice_->playing = false;
    return kAudioOk;
}

// A lost buffer reports only that state, and the looping bit appears only together with the
// playing bit.
int32_t AudioBuffer::GetStatus(uint32_t* status) const {
    if (!status) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    const Voice& v = *voice_;
    uint32_t s = 0;
    if (v.generation != mixer_->generation) {
        s = kStatusBufferLost;
    } else if (v.playing) {
        s = kStatusPlaying | (v.looping ? uint32_t{kStatusLooping} : 0u);
    }
    *status = s;
    return kAudioOk;
}

int32_t AudioBuffer::SetCurrentPosition(uint32_t play_cursor) {
    std::lock_guard lock(mixer_->mutex);
    Voice& v = *voice_;
    // Rounds down to a whole frame: with 4-byte frames, byte 10 becomes frame 2, which is byte 8.
    const uint32_t frame = play_cursor / v.data->format.block_align;
    if (frame >= v.frames) return kAudioInvalidParam;  // past the last whole frame
    v.position = static_cast<uint64_t>(frame) << 32;
    return kAudioOk;
}

int32_t AudioBuffer::GetCurrentPosition(uint32_t* play_cursor, uint32_t* write_cursor) const {
    std::lock_guard lock(mixer_->mutex);
    const Voice& v = *voice_;
    const uint32_t align = v.data->format.block_align;
    const uint32_t play = static_cast<uint32_t>(v.position >> 32) * align;
    uint32_t write = play;
    if (v.playing && v.frames) {
        // While playing, the write cursor runs 10 ms ahead, rounded up to whole frames and wrapped
        // at the end: a rate of 22050 gives 221 frames. When stopped, both cursors are equal.
        uint64_t lead = (static_cast<uint64_t>(v.Rate()) * 10 + 999) / 1000;
        write = static_cast<uint32_t>((v.position >> 32) + lead) % v.frames * align;
    }
    if (play_cursor) *play_cursor = play;
    if (write_cursor) *write_cursor = write;
    return kAudioOk;
}

int32_t AudioBuffer::SetVolume(int32_t volume) {
    // The missing control is reported before a bad value; the same order holds for pan and for the
    // getters.
    if (!(voice_->flags & kBufferCtrlVolume)) return kAudioControlUnavailable;
    if (volume < kVolumeMin || volume > kVolumeMax) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    voice_->volume = volume;
    return kAudioOk;
}

int32_t AudioBuffer::GetVolume(int32_t* volume) const {
    if (!(voice_->flags & kBufferCtrlVolume)) return kAudioControlUnavailable;
    if (!volume) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    *volume = voice_->volume;
    return kAudioOk;
}

int32_t AudioBuffer::SetPan(int32_t pan) {
    if (!(voice_->flags & kBufferCtrlPan)) return kAudioControlUnavailable;
    if (pan < kPanLeft || pan > kPanRight) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    voice_->pan = pan;
    return kAudioOk;
}

int32_t AudioBuffer::GetPan(int32_t* pan) const {
    if (!(voice_->flags & kBufferCtrlPan)) return kAudioControlUnavailable;
    if (!pan) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    *pan = voice_->pan;
    return kAudioOk;
}

int32_t AudioBuffer::SetFrequency(uint32_t frequency) {
    // kFrequencyOriginal is let through whatever the limits are. No control flag is needed, unlike
    // for volume and pan.
    if (frequency != kFrequencyOriginal && (frequency < kFrequencyMin || frequency > kFrequencyMax))
        return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    voice_->frequency = frequency;
    return kAudioOk;
}

int32_t AudioBuffer::GetFrequency(uint32_t* frequency) const {
    if (!frequency) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    *frequency = voice_->Rate();
    return kAudioOk;
}

// Hands out a staging copy and not the live bytes, so Render keeps playing the old data until
// Unlock copies the new data in. Only one lock can be open at a time.
int32_t AudioBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                          void** part2, uint32_t* bytes2, uint32_t lock_flags) {
    if (!part1 || !bytes1) return kAudioInvalidParam;
    uint32_t write = 0;
    // Must come before the lock below: GetCurrentPosition takes the same mutex, which is not
    // recursive.
    if (lock_flags & kLockFromWriteCursor) GetCurrentPosition(nullptr, &write);
    std::lock_guard lock(mixer_->mutex);
    const Voice& v = *voice_;
    if (locked_) return kAudioInvalidCall;
    if (v.generation != mixer_->generation) return kAudioBufferLost;
    const auto& data = v.data->bytes;
    const uint32_t size = static_cast<uint32_t>(data.size());
    if (lock_flags & kLockFromWriteCursor) offset = write;
    // This replaces only the length; the offset still counts. Locking all of 1000 bytes from
    // offset 300 gives parts of 700 and 300.
    if (lock_flags & kLockEntireBuffer) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return kAudioInvalidParam;
    // A range past the end wraps to the start: size 1000, offset 900 and 300 bytes give parts of
    // 100 and 200. A caller without part2 gets just the first 100.
    uint32_t n1 = std::min(bytes, size - offset);
    uint32_t n2 = part2 ? bytes - n1 : 0;
    // A failed allocation returns before locked_ is set, so the buffer is still unlocked.
    try {
        staging_.resize(static_cast<size_t>(n1) + n2);
    } catch (const std::bad_alloc&) {
        return kAudioOutOfMemory;
    }
    // The copy starts with the present contents, so bytes the caller does not touch go back
    // unchanged.
    std::memcpy(staging_.data(), data.data() + offset, n1);
    if (n2) std::memcpy(staging_.data() + n1, data.data(), n2);
    locked_ = true;
    lock_offset_ = offset;
    lock_bytes1_ = n1;
    lock_bytes2_ = n2;
    *part1 = staging_.data();
    *bytes1 = n1;
    if (part2) *part2 = n2 ? staging_.data() + n1 : nullptr;
    if (bytes2) *bytes2 = n2;
    return kAudioOk;
}

// The pointers must be those Lock gave. The counts may be smaller, and then only that many bytes
// of each part are copied back. After a refused call the lock stays open, so Unlock can be called
// again.
int32_t AudioBuffer::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    std::lock_guard lock(mixer_->mutex);
    if (!locked_) return kAudioInvalidCall;
    if (part1 != staging_.data() || bytes1 > lock_bytes1_ || bytes2 > lock_bytes2_ ||
        (bytes2 && part2 != staging_.data() + lock_bytes1_))
        return kAudioInvalidParam;
    auto& data = voice_->data->bytes;
    std::memcpy(data.data() + lock_offset_, staging_.data(), bytes1);
    // The second part is the wrapped one and belongs at the start of the data.
    if (bytes2) std::memcpy(data.data(), staging_.data() + lock_bytes1_, bytes2);
    locked_ = false;
    return kAudioOk;
}

// The sample data was never dropped, so taking the current generation is enough. The buffer stays
// stopped until Play, as ForceLoss cleared its playing state.
int32_t AudioBuffer::Restore() {
    std::lock_guard lock(mixer_->mutex);
    voice_->generation = mixer_->generation;
    return kAudioOk;
}

int32_t AudioBuffer::Set3DParameters(const Buffer3DParams& params) {
    if (!(voice_->flags & kBufferCtrl3D)) return kAudioControlUnavailable;
    // The distances are tested as "not greater than 0" so that NaN is refused too.
    if (params.size != sizeof(Buffer3DParams) || params.mode > k3DModeDisable ||
        !(params.min_distance > 0) || !(params.max_distance > 0) ||
        !std::isfinite(params.position.x) || !std::isfinite(params.position.y) ||
        !std::isfinite(params.position.z))
        return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    voice_->params = params;
    return kAudioOk;
}

int32_t AudioBuffer::Get3DParameters(Buffer3DParams* params) const {
    if (!(voice_->flags & kBufferCtrl3D)) return kAudioControlUnavailable;
    if (!params) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    *params = voice_->params;
    return kAudioOk;
}

// Reads the parameters, changes one part and writes them back, so the control flag and the value
// checks come from Get3DParameters and Set3DParameters, and a refused change leaves the old
// values. Both take the mutex themselves; it must not be held here.
template <class Change>
int32_t AudioBuffer::Change3D(Change change) {
    Buffer3DParams p;
    if (int32_t r = Get3DParameters(&p); AudioFailed(r)) return r;
    change(p);
    return Set3DParameters(p);
}

int32_t AudioBuffer::Set3DPosition(const AudioVector& position) {
    return Change3D([&](Buffer3DParams& p) { p.position = position; });
}

int32_t AudioBuffer::Set3DMode(uint32_t mode) {
    return Change3D([&](Buffer3DParams& p) { p.mode = mode; });
}

int32_t AudioBuffer::Set3DDistances(float min_distance, float max_distance) {
    // Both distances go in with one write, so the mixer does not see a new minimum beside an old
    // maximum.
    return Change3D([&](Buffer3DParams& p) {
        p.min_distance = min_distance;
        p.max_distance = max_distance;
    });
}

// ---------------------------------------------------------------------------------------
// [SECTION] The primary buffer

int32_t AudioPrimaryBuffer::SetFormat(const WaveFormat& format) {
    if (!IsPlayableFormat(format)) return kAudioBadFormat;
    std::lock_guard lock(mixer_->mutex);
    mixer_->primary_format = format;
    return kAudioOk;
}

int32_t AudioPrimaryBuffer::GetFormat(WaveFormat* format) const {
    if (!format) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    *format = mixer_->primary_format;
    return kAudioOk;
}

int32_t AudioPrimaryBuffer::SetVolume(int32_t volume) {
    if (volume < kVolumeMin || volume > kVolumeMax) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    // Applies to every voice of the device from the next Render, which works out the master gain
    // anew on each call.
    mixer_->master_volume = volume;
    return kAudioOk;
}

int32_t AudioPrimaryBuffer::GetVolume(int32_t* volume) const {
    if (!volume) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    *volume = mixer_->master_volume;
    return kAudioOk;
}

int32_t AudioPrimaryBuffer::SetListener(const ListenerParams& params) {
    std::lock_guard lock(mixer_->mutex);
    // The axes are taken as given; ListenerAxes sorts out zero, skewed or parallel ones when a
    // source is placed.
    mixer_->listener = params;
    return kAudioOk;
}

int32_t AudioPrimaryBuffer::GetListener(ListenerParams* params) const {
    if (!params) return kAudioInvalidParam;
    std::lock_guard lock(mixer_->mutex);
    *params = mixer_->listener;
    return kAudioOk;
}

// ---------------------------------------------------------------------------------------
// [SECTION] The device and its SDL output

namespace {

AudioGuid GuidOf(std::string_view driver, std::string_view device) {
    // Two FNV-1a hashes of "driver\ndevice": stable across runs, so a stored choice finds
    // its device again.
    AudioGuid guid;
    // The line break keeps the two names apart: "ab" with "c" and "a" with "bc" make different
    // keys.
    std::string key = std::string(driver) + "\n" + std::string(device);
    // Different starting values, and a constant added at each step of the second, keep the two
    // halves from being the same hash.
    uint64_t h1 = 1469598103934665603ull, h2 = 0x84222325cbf29ce4ull;
    for (unsigned char c : key) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    std::memcpy(guid.bytes, &h1, 8);
    std::memcpy(guid.bytes + 8, &h2, 8);
    // The null GUID means the default device, so a named device must not get it.
    if (guid.IsNull()) guid.bytes[0] = 1;
    return guid;
}

// While the audio subsystem runs: the device list.
std::vector<AudioDriverInfo> ListDevices() {
    std::vector<AudioDriverInfo> list;
    const char* driver_name = SDL_GetCurrentAudioDriver();
    std::string driver = driver_name ? driver_name : "";
    SDL_version v;
    SDL_GetVersion(&v);
    auto entry = [&](AudioGuid guid, std::string description) {
        AudioDriverInfo info;
        info.guid = guid;
        info.description = std::move(description);
        info.module = driver;
        info.version_high = static_cast<uint32_t>(v.major) << 16 | v.minor;
        info.version_low = static_cast<uint32_t>(v.patch) << 16;
        list.push_back(std::move(info));
    };
    // The null GUID comes first; Create opens the system's default device for it.
    entry(AudioGuid{}, "Default audio device");
    // SDL may answer -1 when it cannot list devices; the loop then does not run.
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (!name) continue;
        // The GUID is made from SDL's own UTF-8 name and not from the converted description,
        // because Create hashes the same name to find the device again.
        entry(GuidOf(driver, name), Utf8ToCp936(name));
    }
    // With no named device, one more entry is offered. Its GUID is made from an empty name, which
    // Create recognises and opens as the default.
    if (list.size() == 1) entry(GuidOf(driver, ""), "Default output (" + driver + ")");
    return list;
}

// SDL calls this on its audio thread. A stereo frame of 16-bit samples has 4 bytes, so 4096 bytes
// ask for 1024 frames.
void AudioCallback(void* user, Uint8* stream, int len) {
    static_cast<Mixer*>(user)->Render(reinterpret_cast<int16_t*>(stream),
                                      static_cast<uint32_t>(len) / 4);
}

}  // namespace

std::vector<AudioDriverInfo> EnumerateAudioDrivers() {
    // SDL counts these starts, so the matching quit below does not stop the sound of a device that
    // is already open. A failed start gives an empty list.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {};
    std::vector<AudioDriverInfo> list = ListDevices();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return list;
}

void SetAudioPulledOutput(bool pulled) {
    g_pulled = pulled;
}

AudioDevice::AudioDevice() : mixer_(std::make_shared<Mixer>()) {}

AudioDevice::~AudioDevice() {
    // Closing comes first, since SDL_CloseAudioDevice makes sure the callback no longer runs
    // before the mixer can go. The quit matches the start in Create; a pulled device has no output
    // and started nothing.
    if (output_) {
        SDL_CloseAudioDevice(output_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

std::unique_ptr<AudioDevice> AudioDevice::Create(const AudioGuid* guid, int32_t* result) {
    int32_t local;
    if (!result) result = &local;
    std::unique_ptr<AudioDevice> device(new (std::nothrow) AudioDevice);
    if (!device) {
        *result = kAudioOutOfMemory;
        return nullptr;
    }
    // Pulled output does not touch SDL: the sound is made only when the caller asks for it through
    // Render.
    if (g_pulled) {
        *result = kAudioOk;
        return device;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *result = kAudioNoDriver;
        return nullptr;
    }
    std::string name;
    // No GUID or a null one asks for the default device. `named` stays false then, and SDL is
    // given a null name.
    bool named = false, found = !guid || guid->IsNull();
    if (!found) {
        const char* driver_name = SDL_GetCurrentAudioDriver();
        std::string driver = driver_name ? driver_name : "";
        // The entry ListDevices adds when there are no named devices; it also opens the default.
        found = *guid == GuidOf(driver, "");
        for (int i = 0, n = SDL_GetNumAudioDevices(0); !found && i < n; ++i) {
            const char* device_name = SDL_GetAudioDeviceName(i, 0);
            if (device_name && *guid == GuidOf(driver, device_name)) {
                name = device_name;
                named = found = true;
            }
        }
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = kMixChannels;
    want.samples = 1024;
    want.callback = AudioCallback;
    want.userdata = device->mixer_.get();
    // With no allowed changes, SDL converts to the hardware's format itself, and the callback can
    // rely on 16-bit stereo at kMixRate. A GUID that matches no device opens nothing, not the
    // default.
    SDL_AudioDeviceID id =
        found ? SDL_OpenAudioDevice(named ? name.c_str() : nullptr, 0, &want, &have, 0) : 0;
    if (id == 0) {
        // output_ is still 0 here, so the destructor will not quit the subsystem a second time.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        *result = kAudioNoDriver;
        return nullptr;
    }
    device->output_ = id;
    // SDL opens a device paused; the callback starts to run only now.
    SDL_PauseAudioDevice(id, 0);
    *result = kAudioOk;
    return device;
}

int32_t AudioDevice::SetCooperativeLevel(void* window, uint32_t level) {
    if (level != kCoopNormal && level != kCoopPriority) return kAudioInvalidParam;
    cooperative_window_ = window;
    cooperative_level_ = level;
    return kAudioOk;
}

std::unique_ptr<AudioPrimaryBuffer> AudioDevice::CreatePrimaryBuffer(int32_t* result) {
    int32_t local;
    if (!result) result = &local;
    // Each primary buffer works on the device's one mixer, so several of them share the same
    // volume, format and listener.
    std::unique_ptr<AudioPrimaryBuffer> primary(new (std::nothrow) AudioPrimaryBuffer(mixer_));
    *result = primary ? kAudioOk : kAudioOutOfMemory;
    return primary;
}

std::unique_ptr<AudioBuffer> AudioDevice::CreateBuffer(const BufferDesc& desc, int32_t* result) {
    int32_t local;
    if (!result) result = &local;
    const WaveFormat& f = desc.format;
    if (!IsPlayableFormat(f)) {
        *result = kAudioBadFormat;
        return nullptr;
    }
    // At least one whole frame is needed. A 3D buffer must be mono and without pan, because its
    // place alone decides the left and right gains.
    if (desc.bytes < f.block_align || desc.bytes > kBufferMaxBytes ||
        ((desc.flags & kBufferCtrl3D) && (f.channels != 1 || (desc.flags & kBufferCtrlPan)))) {
        *result = kAudioInvalidParam;
        return nullptr;
    }
    try {
        std::unique_ptr<AudioBuffer> buffer(new AudioBuffer(mixer_));
        Voice& v = *buffer->voice_;
        v.data = std::make_shared<SharedData>();
        v.data->format = f;
        // New buffers hold silence, which is 0x80 for unsigned 8-bit samples and 0 for 16-bit
        // ones.
        v.data->bytes.assign(desc.bytes, f.bits_per_sample == 8 ? 0x80 : 0);
        v.flags = desc.flags;
        // Bytes that do not fill a frame are not played: 10 bytes with 4-byte frames give 2
        // frames.
        v.frames = desc.bytes / f.block_align;
        // Declared after `buffer`, so if push_back throws, the mutex is released before the
        // buffer's destructor takes it.
        std::lock_guard lock(mixer_->mutex);
        v.generation = mixer_->generation;
        mixer_->voices.push_back(&v);
        *result = kAudioOk;
        return buffer;
    } catch (const std::bad_alloc&) {
        *result = kAudioOutOfMemory;
        return nullptr;
    }
}

std::unique_ptr<AudioBuffer> AudioDevice::DuplicateBuffer(const AudioBuffer& source,
                                                          int32_t* result) {
    int32_t local;
    if (!result) result = &local;
    // A buffer of another device is guarded by another mutex, and this mixer's lock would not
    // cover reading it.
    if (source.mixer_ != mixer_) {
        *result = kAudioInvalidParam;
        return nullptr;
    }
    try {
        std::unique_ptr<AudioBuffer> buffer(new AudioBuffer(mixer_));
        std::lock_guard lock(mixer_->mutex);
        Voice& v = *buffer->voice_;
        // Takes over the volume, pan, frequency and 3D settings as they are now, and shares the
        // samples. From here on each buffer changes its settings alone.
        v = *source.voice_;
        v.position = 0;
        v.playing = v.looping = false;
        // The copy is usable even when the source is lost at the moment.
        v.generation = mixer_->generation;
        mixer_->voices.push_back(&v);
        *result = kAudioOk;
        return buffer;
    } catch (const std::bad_alloc&) {
        *result = kAudioOutOfMemory;
        return nullptr;
    }
}

void AudioDevice::Render(int16_t* out, uint32_t frames) {
    mixer_->Render(out, frames);
}

// Raising the generation marks all existing buffers as lost at once: Play and Lock fail until
// Restore. Clearing `playing` keeps a restored buffer from starting again by itself.
void AudioDevice::ForceLoss() {
    std::lock_guard lock(mixer_->mutex);
    ++mixer_->generation;
    for (Voice* v : mixer_->voices) v->playing = false;
}

}  // namespace platform
