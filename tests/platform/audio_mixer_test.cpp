// The mixer by numbers, pulled directly: levels in hundredths of a decibel, pan, rates,
// loops, cursors, locking, duplicates, lost buffers and 3D placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/audio.h"

namespace {

using namespace platform;

// Held as int, so that expected sums and negative levels can be compared without narrowing.
struct Frame {
    int l, r;
};

// The tests drive the mixer by hand: a buffer is made and filled through Make, started with Play,
// and advances only as Pull asks the device for frames. Each sample and cursor position can
// therefore be worked out in advance, with no clock involved. All playing buffers advance together
// on one Pull, so a test that listens to one buffer must stop or destroy the others.
class AudioMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pulled output has to be chosen before the device is created; the check of pulled() below
        // makes sure that it took effect.
        SetAudioPulledOutput(true);
        int32_t result = kAudioFail;
        device = AudioDevice::Create(nullptr, &result);
        ASSERT_EQ(result, kAudioOk);
        ASSERT_TRUE(device->pulled());
        primary = device->CreatePrimaryBuffer(&result);
        ASSERT_TRUE(primary);
    }

    // A buffer holding the samples (interleaved when stereo).
    std::unique_ptr<AudioBuffer> Make(const std::vector<int16_t>& samples, uint16_t channels = 1,
                                      uint32_t rate = kMixRate,
                                      uint32_t flags = kBufferCtrlVolume | kBufferCtrlPan) {
        // The result starts as a failure, so a call that forgets to set it is not taken for a
        // success. A sample has two bytes, hence the size. Callers get null when the buffer is
        // refused.
        int32_t result = kAudioFail;
        auto buffer = device->CreateBuffer(
            {flags, static_cast<uint32_t>(samples.size() * 2), MakePcmFormat(channels, rate, 16)},
            &result);
        EXPECT_EQ(result, kAudioOk);
        if (!buffer) return nullptr;
        Write(*buffer, 0, samples.data(), samples.size() * 2);
        return buffer;
    }

    // A locked range that passes the end of the buffer comes back in two parts, so the source is
    // split at n1: the first part goes to p1 and the rest to p2. When the range does not wrap, n2
    // is 0 and p2 is not used. Unlock names both parts in full, so that all the bytes are written
    // back.
    static void Write(AudioBuffer& buffer, uint32_t offset, const void* bytes, size_t size) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(buffer.Lock(offset, static_cast<uint32_t>(size), &p1, &n1, &p2, &n2, 0),
                  kAudioOk);
        std::memcpy(p1, bytes, n1);
        if (n2) std::memcpy(p2, static_cast<const uint8_t*>(bytes) + n1, n2);
        ASSERT_EQ(buffer.Unlock(p1, n1, p2, n2), kAudioOk);
    }

    std::vector<Frame> Pull(uint32_t frames) {
        // The output is filled with an odd value beforehand, so frames that Render leaves
        // untouched do not pass for silence.
        std::vector<int16_t> out(frames * 2, 12345);
        device->Render(out.data(), frames);
        std::vector<Frame> result;
        for (uint32_t i = 0; i < frames; ++i) result.push_back({out[2 * i], out[2 * i + 1]});
        return result;
    }

    // Each call moves the playing buffers on by one frame, so two calls in a row read neighbouring
    // samples.
    Frame PullOne() { return Pull(1)[0]; }

    // Members are destroyed in reverse order, so the primary buffer goes before the device that
    // made it.
    std::unique_ptr<AudioDevice> device;
    std::unique_ptr<AudioPrimaryBuffer> primary;
};

// With equal samples the output does not depend on the cursor, so a level can be measured at
// whatever point the buffer has reached.
std::vector<int16_t> Constant(int16_t value, size_t count) {
    return std::vector<int16_t>(count, value);
}

// Amplitude falls to a tenth for each 20 dB, which is 2000 hundredths. So -2000 gives 1000 from
// 10000, and -600 gives 10 to the power -0.3, about 0.5012, which is 5012.
int Scaled(double value, double hundredths_db) {
    return static_cast<int>(std::nearbyint(value * std::pow(10.0, hundredths_db / 2000.0)));
}

TEST_F(AudioMixerTest, VolumeAndPanAttenuateInHundredthsOfADecibel) {
    struct Case {
        int32_t volume, pan;
        int left, right;
    };
    // Pan lowers one side and leaves the other alone: negative values lower the right, positive
    // ones the left. It adds to the volume, so -600 with pan 600 gives -1200 on the left and -600
    // on the right. The lowest volume would leave 0.1 of 10000, which rounds to silence.
    const Case cases[] = {
        {0, 0, 10000, 10000},
        {-600, 0, Scaled(10000, -600), Scaled(10000, -600)},  // about half
        {-2000, 0, 1000, 1000},
        {-10000, 0, 0, 0},
        {0, -1000, 10000, Scaled(10000, -1000)},
        {0, 2000, 1000, 10000},
        {0, kPanLeft, 10000, 0},
        {0, kPanRight, 0, 10000},
        {-600, 600, Scaled(10000, -1200), Scaled(10000, -600)},
    };
    auto buffer = Make(Constant(10000, 64));
    ASSERT_TRUE(buffer);
    // Looping keeps the 64 frames sounding through all the cases.
    ASSERT_EQ(buffer->Play(kPlayLooping), kAudioOk);
    for (const Case& c : cases) {
        ASSERT_EQ(buffer->SetVolume(c.volume), kAudioOk);
        ASSERT_EQ(buffer->SetPan(c.pan), kAudioOk);
        Frame f = PullOne();
        EXPECT_EQ(f.l, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(f.r, c.right) << c.volume << " " << c.pan;
    }
    // Ties the helper to a fixed number, so that the cases above do not merely repeat its formula.
    EXPECT_EQ(Scaled(10000, -600), 5012);

    // The primary buffer's volume scales the whole mix.
    buffer->SetVolume(0);
    buffer->SetPan(0);
    ASSERT_EQ(primary->SetVolume(-2000), kAudioOk);
    EXPECT_EQ(PullOne().l, 1000);
}

TEST_F(AudioMixerTest, VoicesAddUpAndTheSumIsClamped) {
    // Each stereo buffer holds two frames. The first adds up to 40000 and -40000, beyond 16 bits
    // on both sides, the second to 150 and 0.
    auto a = Make({20000, -20000, 100, 0}, 2);
    auto b = Make({20000, -20000, 50, 0}, 2);
    auto c = Make({-300}, 1);
    a->Play(kPlayLooping);
    b->Play(kPlayLooping);
    Frame f = PullOne();
    EXPECT_EQ(f.l, 32767);
    EXPECT_EQ(f.r, -32768);
    f = PullOne();
    EXPECT_EQ(f.l, 150);
    EXPECT_EQ(f.r, 0);
    c->Play(kPlayLooping);  // a mono voice reaches both sides
    // The stereo buffers have looped back to their loud frame, and the sum is 40000 - 300 = 39700,
    // still clamped to 32767. Clamping after each voice, with this one last, would give 32467, so
    // the limit has to be applied to the finished sum.
    f = PullOne();
    EXPECT_EQ(f.l, 32767);
    EXPECT_EQ(f.r, -32768);
    a->Stop();
    b->Stop();
    f = PullOne();
    EXPECT_EQ(f.l, -300);
    EXPECT_EQ(f.r, -300);
}

TEST_F(AudioMixerTest, EightBitSamplesAreCentredOn128) {
    int32_t result;
    auto buffer =
        device->CreateBuffer({kBufferCtrlVolume, 3, MakePcmFormat(1, kMixRate, 8)}, &result);
    ASSERT_TRUE(buffer);
    const uint8_t bytes[] = {0xC0, 0x80, 0x00};
    Write(*buffer, 0, bytes, 3);
    buffer->Play(0);
    auto frames = Pull(4);
    // A byte b becomes (b - 128) * 256: 0xC0 is 192 and gives 64 * 256, 0x80 gives 0, and 0x00
    // gives the lowest 16-bit value.
    EXPECT_EQ(frames[0].l, 64 * 256);
    EXPECT_EQ(frames[1].l, 0);
    EXPECT_EQ(frames[2].r, -128 * 256);
    EXPECT_EQ(frames[3].l, 0);  // ended

    // A new 8-bit buffer holds silence, not full negative swing.
    auto silent = device->CreateBuffer({0, 16, MakePcmFormat(1, kMixRate, 8)}, &result);
    silent->Play(kPlayLooping);
    EXPECT_EQ(PullOne().l, 0);
}

TEST_F(AudioMixerTest, LoopingWrapsAndAOneShotStopsAndRewinds) {
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[i] = static_cast<int16_t>(i * 10);
    auto buffer = Make(ramp);

    buffer->Play(kPlayLooping);
    auto frames = Pull(250);
    for (int i = 0; i < 250; ++i) ASSERT_EQ(frames[i].l, (i % 100) * 10) << i;
    uint32_t play = 0, write = 0, status = 0;
    buffer->GetCurrentPosition(&play, &write);
    // 250 frames are two full rounds of 100 and another 50. The position is counted in bytes, two
    // for each mono frame.
    EXPECT_EQ(play, 50u * 2);

    buffer->Stop();
    // Starting at frame 90 leaves ten frames, so the second half of the pull must be silent and
    // not wrap to the beginning.
    buffer->SetCurrentPosition(90 * 2);
    buffer->Play(0);
    frames = Pull(20);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(frames[i].l, (90 + i) * 10);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(frames[i].l, 0);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);  // rewound: playing again starts over
    buffer->Play(0);
    EXPECT_EQ(PullOne().l, 0);
    EXPECT_EQ(PullOne().l, 10);

    // The buffer has 200 bytes, so 200 is the first offset past its end; the last valid frame
    // starts at 198.
    EXPECT_EQ(buffer->SetCurrentPosition(200), kAudioInvalidParam);
}

TEST_F(AudioMixerTest, FrequencyResamplesLinearly) {
    std::vector<int16_t> ramp(50);
    for (int i = 0; i < 50; ++i) ramp[i] = static_cast<int16_t>(i * 600);
    auto buffer = Make(ramp, 1, 22050);
    uint32_t frequency = 0;
    buffer->GetFrequency(&frequency);
    EXPECT_EQ(frequency, 22050u);

    buffer->Play(0);
    auto frames = Pull(110);
    // At half the mix rate, output frame i reads position i / 2. Frame 97 lies between source
    // frames 48 and 49 and gives 29100, halfway between 28800 and 29400.
    for (int i = 0; i < 98; ++i) ASSERT_EQ(frames[i].l, i * 300) << i;
    // A 22.05 kHz buffer of 50 frames lasts 100 output frames; the last half-step holds.
    EXPECT_EQ(frames[99].l, 49 * 600);
    EXPECT_EQ(frames[100].l, 0);

    // At twice the mix rate every second source frame is heard, so the output rises by 1200 a
    // frame and the 50 frames last 25. Play starts at the beginning, since the one-shot rewound
    // when it ended.
    ASSERT_EQ(buffer->SetFrequency(88200), kAudioOk);
    buffer->Play(0);
    frames = Pull(26);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(frames[i].l, i * 1200) << i;
    EXPECT_EQ(frames[25].l, 0);

    ASSERT_EQ(buffer->SetFrequency(kFrequencyOriginal), kAudioOk);
    buffer->GetFrequency(&frequency);
    EXPECT_EQ(frequency, 22050u);
    // A rate too low or too high is refused with an error and is not moved to the nearest limit.
    EXPECT_EQ(buffer->SetFrequency(50), kAudioInvalidParam);
    EXPECT_EQ(buffer->SetFrequency(kFrequencyMax + 1), kAudioInvalidParam);
}

TEST_F(AudioMixerTest, CursorsAndStatus) {
    auto buffer = Make(Constant(1, 44100), 1);  // one second, 88200 bytes
    // The variables start with values that are not expected, so the zeros below show that the
    // calls wrote them.
    uint32_t play = 1, write = 1, status = 99;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
    // While stopped, the write cursor stands at the play cursor; it runs ahead only during play.
    EXPECT_EQ(write, 0u);

    buffer->Play(0);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, kStatusPlaying);
    // Play on a buffer that is already playing is allowed and turns looping on.
    buffer->Play(kPlayLooping);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, kStatusPlaying | kStatusLooping);

    Pull(441);
    buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 882u);
    EXPECT_EQ(write, 882u + 441 * 2);  // 10 ms ahead

    // The play cursor is set to 88000. Ten milliseconds ahead is 882 bytes more, 88882, which
    // wraps at 88200 to 682, or 2 * 341.
    buffer->SetCurrentPosition(88200 - 2 * 100);
    buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, 2u * 341);  // wraps
}

TEST_F(AudioMixerTest, LockWrapsAroundTheEndAndUnlockWritesBack) {
    auto buffer = Make(Constant(0, 500));  // 1000 bytes
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // 400 bytes from offset 800 run past the end at 1000, so 200 come from the end and 200 from
    // the start.
    ASSERT_EQ(buffer->Lock(800, 400, &p1, &n1, &p2, &n2, 0), kAudioOk);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    // A second lock is refused while the first is held. The refusal must leave p1 as it was, since
    // the copy below still writes through it.
    EXPECT_EQ(buffer->Lock(0, 2, &p1, &n1, nullptr, nullptr, 0), kAudioInvalidCall);
    std::vector<int16_t> values(200);
    for (int i = 0; i < 200; ++i) values[i] = static_cast<int16_t>(i + 1);
    std::memcpy(p1, values.data(), 200);
    std::memcpy(p2, values.data() + 100, 200);
    // Only what Unlock names is written back: the second part's last 100 bytes stay silent.
    ASSERT_EQ(buffer->Unlock(p1, 200, p2, 100), kAudioOk);

    buffer->SetCurrentPosition(800);
    buffer->Play(kPlayLooping);
    // Play starts at frame 400: values 1 to 100 fill the end of the buffer and 101 to 150 its
    // first 50 frames. The next 50 were locked but not named in Unlock, so they stay silent like
    // the untouched ones after them. The pull ends at frame 150, which is byte 300, and the cursor
    // check further down relies on that.
    auto frames = Pull(250);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(frames[i].l, i + 1);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(frames[100 + i].l, 101 + i);
    for (int i = 150; i < 250; ++i) ASSERT_EQ(frames[i].l, 0);

    // Without a second pointer the lock stops at the end.
    ASSERT_EQ(buffer->Lock(900, 400, &p1, &n1, nullptr, &n2, 0), kAudioOk);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(buffer->Unlock(p2, n1, nullptr, 0), kAudioInvalidParam);  // not the lock's pointer
    // The refused Unlock has not ended the lock, so this one still succeeds. A further one finds
    // no lock and is an invalid call.
    ASSERT_EQ(buffer->Unlock(p1, n1, nullptr, 0), kAudioOk);
    EXPECT_EQ(buffer->Unlock(p1, n1, nullptr, 0), kAudioInvalidCall);

    // With this flag the size is ignored: 0 bytes, refused without it, gives all 1000.
    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, kLockEntireBuffer), kAudioOk);
    EXPECT_EQ(n1, 1000u);
    buffer->Unlock(p1, 0, nullptr, 0);
    // From the write cursor, whatever offset is given; stopped, that is the play cursor.
    buffer->Stop();
    uint32_t play = 0, write = 1;
    buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 300u);
    EXPECT_EQ(write, play);
    ASSERT_EQ(buffer->Lock(0, 10, &p1, &n1, &p2, &n2, kLockFromWriteCursor), kAudioOk);
    const std::vector<int16_t> marks(5, 77);
    std::memcpy(p1, marks.data(), 10);
    buffer->Unlock(p1, 10, nullptr, 0);
    // Play continues from byte 300, where the marks were written. Had the given offset 0 been
    // used, the first frame would not be 77.
    buffer->Play(0);
    frames = Pull(6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frames[i].l, 77);
    EXPECT_EQ(frames[5].l, 0);

    struct Bad {
        uint32_t offset, bytes;
    };
    // An offset equal to the size, an empty range and a range longer than the buffer are each
    // refused.
    for (Bad bad : {Bad{1000, 1}, Bad{0, 0}, Bad{0, 1001}}) {
        EXPECT_EQ(buffer->Lock(bad.offset, bad.bytes, &p1, &n1, &p2, &n2, 0), kAudioInvalidParam)
            << bad.offset << " " << bad.bytes;
    }
}

// The copy takes over the volume at the moment it is made. From then on each has its own volume,
// cursor and play state, while the samples remain common to both.
TEST_F(AudioMixerTest, DuplicatesShareDataButNotTheirState) {
    auto original = Make(Constant(1000, 100));
    original->SetVolume(-2000);
    int32_t result;
    auto copy = device->DuplicateBuffer(*original, &result);
    ASSERT_TRUE(copy);
    int32_t volume = 0;
    copy->GetVolume(&volume);
    EXPECT_EQ(volume, -2000);
    copy->SetVolume(0);
    copy->Play(kPlayLooping);
    EXPECT_EQ(PullOne().l, 1000);

    const std::vector<int16_t> louder(100, 3000);
    Write(*original, 0, louder.data(), 200);  // heard through the copy
    EXPECT_EQ(PullOne().l, 3000);

    original->Play(kPlayLooping);
    // Both are heard: the copy at full volume with 3000 and the original at -2000, a tenth of it,
    // with 300.
    EXPECT_EQ(PullOne().l, 3000 + 300);
    uint32_t a = 0, b = 0;
    original->GetCurrentPosition(&a, nullptr);
    copy->GetCurrentPosition(&b, nullptr);
    // The original has played one frame, 2 bytes, and the copy three, 6 bytes.
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 6u);

    original.reset();  // the data lives on with the copy
    EXPECT_EQ(PullOne().l, 3000);
}

TEST_F(AudioMixerTest, LostBuffersStopUntilRestored) {
    auto buffer = Make(Constant(700, 10));
    buffer->Play(kPlayLooping);
    device->ForceLoss();
    uint32_t status = 0;
    buffer->GetStatus(&status);
    // The loss also ends playback: the status holds the lost flag alone, without the playing or
    // looping flag.
    EXPECT_EQ(status, kStatusBufferLost);
    EXPECT_EQ(buffer->Play(kPlayLooping), kAudioBufferLost);
    void* p1;
    uint32_t n1;
    EXPECT_EQ(buffer->Lock(0, 2, &p1, &n1, nullptr, nullptr, 0), kAudioBufferLost);
    EXPECT_EQ(PullOne().l, 0);

    // Restore brings the buffer back stopped, so it has to be started again. The samples are still
    // there and need not be written anew.
    ASSERT_EQ(buffer->Restore(), kAudioOk);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(buffer->Play(kPlayLooping), kAudioOk);
    EXPECT_EQ(PullOne().l, 700);

    // A buffer made after the loss is fine.
    auto fresh = Make(Constant(5, 10));
    EXPECT_EQ(fresh->Play(0), kAudioOk);
}

TEST_F(AudioMixerTest, ControlsNeedTheirCreationFlags) {
    // Created with no flags at all, so volume, pan and position are refused, for reading as well
    // as writing. The frequency can be changed without a flag.
    auto plain = Make(Constant(1, 8), 1, kMixRate, 0);
    int32_t v;
    EXPECT_EQ(plain->SetVolume(-100), kAudioControlUnavailable);
    EXPECT_EQ(plain->GetVolume(&v), kAudioControlUnavailable);
    EXPECT_EQ(plain->SetPan(100), kAudioControlUnavailable);
    EXPECT_EQ(plain->Set3DPosition({1, 2, 3}), kAudioControlUnavailable);
    EXPECT_EQ(plain->SetFrequency(22050), kAudioOk);

    auto full = Make(Constant(1, 8));
    // The highest volume is 0, so the mixer can lower a sound but not raise it above its samples.
    // Values outside the range are errors and are not clamped; the primary buffer keeps the same
    // upper limit.
    EXPECT_EQ(full->SetVolume(1), kAudioInvalidParam);
    EXPECT_EQ(full->SetVolume(kVolumeMin - 1), kAudioInvalidParam);
    EXPECT_EQ(full->SetPan(kPanRight + 1), kAudioInvalidParam);
    EXPECT_EQ(primary->SetVolume(10000), kAudioInvalidParam);
}

TEST_F(AudioMixerTest, UnplayableBuffersAreRefused) {
    struct Case {
        BufferDesc desc;
        int32_t result;
    };
    WaveFormat wide = MakePcmFormat(1, kMixRate, 24);
    WaveFormat three = MakePcmFormat(3, kMixRate, 16);
    WaveFormat misaligned = MakePcmFormat(2, kMixRate, 16);
    // 16-bit stereo needs 4 bytes a frame, so 3 contradicts the other fields. The remaining
    // formats are likewise wrong in one field each, which shows that each field is checked.
    misaligned.block_align = 3;
    WaveFormat slow = MakePcmFormat(1, 50, 16);
    WaveFormat tagged = MakePcmFormat(1, kMixRate, 16);
    tagged.format_tag = 3;
    const WaveFormat mono = MakePcmFormat(1, kMixRate, 16);
    const WaveFormat stereo = MakePcmFormat(2, kMixRate, 16);
    // A wrong format and a wrong size give different errors. One byte is half of a 16-bit mono
    // frame, and the oversized case adds 2 so that it still holds whole frames and fails for its
    // size alone. 3D excludes pan, since the position decides the sides.
    const Case cases[] = {
        {{0, 64, wide}, kAudioBadFormat},
        {{0, 64, three}, kAudioBadFormat},
        {{0, 64, misaligned}, kAudioBadFormat},
        {{0, 64, slow}, kAudioBadFormat},
        {{0, 64, tagged}, kAudioBadFormat},
        {{0, 0, mono}, kAudioInvalidParam},
        {{0, 1, mono}, kAudioInvalidParam},
        {{0, kBufferMaxBytes + 2, mono}, kAudioInvalidParam},
        {{kBufferCtrl3D, 64, stereo}, kAudioInvalidParam},  // 3D sources are mono
        {{kBufferCtrl3D | kBufferCtrlPan, 64, mono}, kAudioInvalidParam},
        {{kBufferCtrl3D | kBufferCtrlVolume | kBufferMute3DAtMaxDistance, 64, mono}, kAudioOk},
    };
    for (const Case& c : cases) {
        int32_t result = 1;
        auto buffer = device->CreateBuffer(c.desc, &result);
        EXPECT_EQ(result, c.result) << c.desc.flags << " " << c.desc.bytes;
        // A buffer is returned exactly when the result is kAudioOk; callers may test either.
        EXPECT_EQ(buffer != nullptr, c.result == kAudioOk);
    }
}

TEST_F(AudioMixerTest, ThreeDimensionalSourcesFallOffWithDistanceAndPan) {
    // A source fully to one side keeps its level in the near ear, while the far ear keeps this
    // share of it and does not fall silent.
    const float far_ear = 10000 * k3DFarEarFloor;
    struct Case {
        const char* what;
        Buffer3DParams params;
        ListenerParams listener;
        uint32_t flags;
        int left, right;
    };
    auto at = [](float x, float y, float z) {
        Buffer3DParams p;
        p.position = {x, y, z};
        return p;
    };
    // Takes the parameters by value and returns the changed copy, so a row of the table can be
    // written as one expression.
    auto with = [](Buffer3DParams p, auto change) {
        change(p);
        return p;
    };
    const ListenerParams standard;
    ListenerParams facing_right;  // turned to +x: the world's +z is on its left
    facing_right.front = {1, 0, 0};
    ListenerParams moved;
    moved.position = {10, 0, 10};
    ListenerParams steep;
    steep.rolloff_factor = 2;
    const uint32_t plain = kBufferCtrl3D | kBufferCtrlVolume;
    const uint32_t mute = plain | kBufferMute3DAtMaxDistance;
    // Level falls as the minimum distance over the distance: 1 at distance 2 gives half, about 602
    // hundredths down, and at distance 10 a tenth. Nearer than the minimum nothing is gained.
    // Beyond the maximum the fall stops, so 100 away with a maximum of 10 sounds like 10, unless
    // the mute flag silences it. A rolloff factor of 2 doubles the decibels, which leaves a
    // quarter at distance 2.
    const Case cases[] = {
        {"at the minimum distance", at(0, 0, 1), standard, plain, 10000, 10000},
        {"inside the minimum distance", at(0, 0.5f, 0), standard, plain, 10000, 10000},
        {"twice as far", at(0, 0, 2), standard, plain, Scaled(10000, -2000 * std::log10(2.0)),
         Scaled(10000, -2000 * std::log10(2.0))},
        {"behind", at(0, 0, -10), standard, plain, 1000, 1000},
        {"to the right", at(1, 0, 0), standard, plain, static_cast<int>(far_ear), 10000},
        {"to the left", at(-1, 0, 0), standard, plain, 10000, static_cast<int>(far_ear)},
        {"beyond the maximum", with(at(0, 0, 100), [](auto& p) { p.max_distance = 10; }), standard,
         plain, 1000, 1000},
        {"beyond the maximum, muted", with(at(0, 0, 100), [](auto& p) { p.max_distance = 10; }),
         standard, mute, 0, 0},
        {"disabled", with(at(0, 0, 100), [](auto& p) { p.mode = k3DModeDisable; }), standard, plain,
         10000, 10000},
        {"head-relative ignores the listener",
         with(at(0, 0, 2), [](auto& p) { p.mode = k3DModeHeadRelative; }), moved, plain,
         Scaled(10000, -2000 * std::log10(2.0)), Scaled(10000, -2000 * std::log10(2.0))},
        {"relative to a moved listener", at(10, 0, 20), moved, plain, 1000, 1000},
        {"listener turned", at(0, 0, 1), facing_right, plain, 10000, static_cast<int>(far_ear)},
        {"steeper rolloff", at(0, 0, 2), steep, plain, Scaled(10000, -4000 * std::log10(2.0)),
         Scaled(10000, -4000 * std::log10(2.0))},
        {"outside the cone",
         with(at(0, 0, 1),
              [](auto& p) {
                  // The listener stands at the origin, straight behind the source and so outside
                  // the outer angle, where the full outside volume applies: -2000 gives 1000.
                  // Turned round, as in the next case, the source faces the listener and keeps its
                  // level.
                  p.inside_cone_angle = 90;
                  p.outside_cone_angle = 180;
                  p.cone_outside_volume = -2000;
                  p.cone_orientation = {0, 0, 1};  // pointing away from the listener
              }),
         standard, plain, 1000, 1000},
        {"inside the cone",
         with(at(0, 0, 1),
              [](auto& p) {
                  p.inside_cone_angle = 90;
                  p.outside_cone_angle = 180;
                  p.cone_outside_volume = -2000;
                  p.cone_orientation = {0, 0, -1};
              }),
         standard, plain, 10000, 10000},
    };
    for (const Case& c : cases) {
        auto buffer = Make(Constant(10000, 16), 1, kMixRate, c.flags);
        ASSERT_TRUE(buffer);
        ASSERT_EQ(buffer->Set3DParameters(c.params), kAudioOk) << c.what;
        // The listener belongs to the primary buffer and outlasts the case, so it is set anew each
        // time. The source is destroyed at the end of each round and does not add to the next.
        primary->SetListener(c.listener);
        buffer->Play(kPlayLooping);
        Frame f = PullOne();
        EXPECT_NEAR(f.l, c.left, 1) << c.what;
        EXPECT_NEAR(f.r, c.right, 1) << c.what;
    }

    auto buffer = Make(Constant(1, 16), 1, kMixRate, plain);
    Buffer3DParams bad = at(0, NAN, 0);
    EXPECT_EQ(buffer->Set3DParameters(bad), kAudioInvalidParam);
    bad = at(0, 0, 0);
    // The size field must match the structure, so a wrong one is refused even though the position
    // is valid.
    bad.size = 4;
    EXPECT_EQ(buffer->Set3DParameters(bad), kAudioInvalidParam);
    EXPECT_EQ(buffer->Set3DDistances(0, 10), kAudioInvalidParam);
    ASSERT_EQ(buffer->Set3DMode(k3DModeDisable), kAudioOk);
    Buffer3DParams read;
    buffer->Get3DParameters(&read);
    EXPECT_EQ(read.mode, k3DModeDisable);
    // The distances refused above have left no trace: the maximum is still the default and not 10.
    EXPECT_EQ(read.max_distance, 1000000000.0f);
}

TEST_F(AudioMixerTest, ChunkedRenderingMatchesOneRender) {
    std::vector<int16_t> ramp(333);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 37 - 6000);
    // 32000 does not divide evenly into the mix rate, so most output frames fall between two
    // samples. The fraction must be carried from one Render call to the next, or the parts would
    // drift from the whole.
    auto a = Make(ramp, 1, 32000);
    auto b = Make(ramp, 1, 32000);
    a->Play(kPlayLooping);
    auto whole = Pull(1000);
    // Stopped so that the second buffer is heard alone; being separate, it starts at its first
    // frame.
    a->Stop();
    b->Play(kPlayLooping);
    std::vector<Frame> parts;
    // The parts add up to 1000 frames, from a single frame to more than one round of the buffer,
    // so the wrap falls inside a call as well.
    for (uint32_t n : {1u, 7u, 100u, 392u, 500u}) {
        auto part = Pull(n);
        parts.insert(parts.end(), part.begin(), part.end());
    }
    ASSERT_EQ(parts.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(parts[i].l, whole[i].l) << i;
}

}  // namespace
