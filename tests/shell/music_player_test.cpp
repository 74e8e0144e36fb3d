// The music player on a pulled mixer: the worker runs one check at a time when the test asks
// (its own pause is an hour), so the ring buffer's refills are deterministic.
#include "shell/sound/music_player.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <thread>

#include "platform/system/system.h"
#include "tests/foundation/sound_fixture.h"

namespace {

// One stereo frame. The 16-bit samples are widened to int so that expected values can be written
// without casts, and the defaulted comparison is what ASSERT_EQ in ExpectFrames uses.
struct Frame {
    int l, r;
    bool operator==(const Frame&) const = default;
};

// Frame i of a music file: the left sample counts, the right one names the file.
Frame MusicFrame(int tag, int i) {
    // The left value wraps after 32768 frames and the right one counts the wraps, so frames stay
    // distinguishable beyond that point. With tag 1, frame 40000 gives left 7232 and right 101.
    return {i & 0x7FFF, tag * 100 + (i >> 15)};
}

class MusicPlayerTest : public SoundTest {
  protected:
    // The base class must set up sound first, since the stream device cannot be created without
    // it. The timing is set before any piece starts, so no worker runs with the default pause.
    void SetUp() override {
        SoundTest::SetUp();
        MusicTiming timing;
        timing.check_ms = 3600 * 1000;
        SetMusicTiming(timing);
        ASSERT_TRUE(CreateMusicWindows(nullptr, kMusicDeviceStream));
    }
    // The music windows go while the sound device still exists. Hook and timing are global
    // settings, so they are put back to keep them from reaching the next test.
    void TearDown() override {
        DestroyMusicWindows();
        SetMusicWorkerHook({});
        SetMusicTiming({});
        SoundTest::TearDown();
    }

    // A frame takes 4 bytes, two channels of 16 bits, which is the factor behind the byte sizes in
    // the tests. The chunks in `before` are handed on to BuildWave to stand ahead of the samples.
    static std::string MusicBytes(int tag, int frames, const std::vector<WaveChunk>& before = {}) {
        std::vector<int16_t> samples;
        for (int i = 0; i < frames; ++i) {
            Frame f = MusicFrame(tag, i);
            samples.push_back(static_cast<int16_t>(f.l));
            samples.push_back(static_cast<int16_t>(f.r));
        }
        return BuildWave(platform::MakePcmFormat(2, 44100, 16), SampleBytes(samples), before);
    }
    static std::string WriteMusic(const std::string& name, int tag, int frames,
                                  const std::vector<WaveChunk>& before = {}) {
        vorn_test::WriteGameFile("music\\" + name, MusicBytes(tag, frames, before));
        return vorn_test::GamePath("music\\" + name);
    }

    // Plays and waits until the worker has started the piece.
    void Play(const std::string& path, int loop_mode, bool start = true) {
        // A result of 1 means the request was taken up, 0 that nothing was started. An ASSERT here
        // leaves only this helper, so the calling test goes on after a failure.
        ASSERT_EQ(PlayMusic(0, path.c_str(), loop_mode, start), 1);
        ASSERT_TRUE(RunMusicWorkerCheck());
    }

    // Renders `frames` frames in blocks of 4096 (16 KB of the ring), with a worker check
    // after each block.
    std::vector<Frame> Listen(int frames) {
        std::vector<Frame> heard;
        while (frames > 0) {
            // Listen(10000) renders blocks of 4096, 4096 and 1808 frames. The block must stay well
            // below the ring's 32768 frames: a larger one could pass the refilled part before the
            // next check and replay old samples.
            const int n = std::min(frames, 4096);
            std::vector<int16_t> out(static_cast<size_t>(n) * 2);
            ds->device->Render(out.data(), static_cast<uint32_t>(n));
            for (int i = 0; i < n; ++i) heard.push_back({out[2 * i], out[2 * i + 1]});
            frames -= n;
            EXPECT_TRUE(RunMusicWorkerCheck());
        }
        return heard;
    }

    // `expected` gets an index that starts at 0 for each recording, so a test that continues a
    // piece adds the frames already heard. The ASSERT ends the comparison at the first wrong
    // frame, which keeps a shifted stream from reporting thousands of errors.
    template <class Expected>
    static void ExpectFrames(const std::vector<Frame>& heard, Expected expected) {
        for (size_t k = 0; k < heard.size(); ++k) {
            const Frame want = expected(static_cast<int>(k));
            ASSERT_EQ(heard[k], want) << "frame " << k << " heard " << heard[k].l << ","
                                      << heard[k].r << " expected " << want.l << "," << want.r;
        }
    }
};

TEST_F(MusicPlayerTest, APieceLoopsAcrossTheRingAndTheFileEnd) {
    const int frames = 50000;  // 200 KB: streamed through the 128 KB ring
    Play(WriteMusic("bgm01a.wav", 1, frames), 1);
    EXPECT_TRUE(IsMusicPlaying());
    EXPECT_EQ(GetMusicBufferStatus(GetMusicStreamBuffer()),
              platform::kStatusPlaying | platform::kStatusLooping);
    EXPECT_EQ(GetMusicStreamBuffer()->buffer->size(), kMusicRingBytes);
    // 151234 frames are about 605 KB, so the ring is passed more than four times and the file end
    // three times, at frames 50000, 100000 and 150000. The two lengths are not multiples of each
    // other, so the joins fall at different places in the ring.
    ExpectFrames(Listen(3 * frames + 1234), [&](int k) { return MusicFrame(1, k % frames); });
}

TEST_F(MusicPlayerTest, SamplesAfterOtherChunksAreStreamedFromTheirOffset) {
    const int frames = 40000;
    // RIFF pads a chunk of odd size to an even boundary. A sample offset that counted just the
    // 1001 bytes of the first chunk would be one byte off and garble the frames.
    Play(WriteMusic("bgm02a.wav", 2, frames, {{"LIST", std::string(1001, 'x')}, {"fact", "abcd"}}),
         1);
    // The second round checks the rewind: it must return to the first sample, not to the start of
    // the file, where the headers would be heard as noise.
    ExpectFrames(Listen(2 * frames), [&](int k) { return MusicFrame(2, k % frames); });
}

TEST_F(MusicPlayerTest, AShortPieceLoopsInTheBufferAlone) {
    const int frames = 25600;  // 100 KB
    Play(WriteMusic("bgm04a.wav", 4, frames), 1);
    // 102400 bytes fit into the ring size, so the buffer is made exactly as long as the piece and
    // its own looping repeats it. A buffer of the full ring size would add a gap at each repeat.
    EXPECT_EQ(GetMusicStreamBuffer()->buffer->size(), frames * 4u);
    ExpectFrames(Listen(60000), [&](int k) { return MusicFrame(4, k % frames); });
}

TEST_F(MusicPlayerTest, PlayOnceEndsInSilenceWhileTheBufferRuns) {
    const int frames = 40000;
    Play(WriteMusic("bgm05a.wav", 5, frames), 0);
    // The 30000 frames after the end must be zeros. Because the ring keeps turning, samples left
    // in it from the piece would be heard again there.
    ExpectFrames(Listen(70000), [&](int k) { return k < frames ? MusicFrame(5, k) : Frame{0, 0}; });
    EXPECT_TRUE(IsMusicPlaying());
    EXPECT_TRUE(GetMusicBufferStatus(GetMusicStreamBuffer()) & platform::kStatusPlaying);
}

TEST_F(MusicPlayerTest, AnIntroPlaysOnceAndItsLoopFileLoops) {
    const std::string intro = WriteMusic("bgm03a.wav", 6, 10000);
    // The path of this file is not kept: the player is given only the intro's path and has to find
    // the loop file beside it.
    WriteMusic("bgm03b.wav", 7, 20000);
    Play(intro, 2);
    // Frame 10000 is the loop file's first, and frame 30000 is that same frame again. The 70000
    // frames heard are the intro once and the loop three times.
    auto expected = [](int k) {
        return k < 10000 ? MusicFrame(6, k) : MusicFrame(7, (k - 10000) % 20000);
    };
    ExpectFrames(Listen(70000), expected);

    // The name being played is the loop file's: asking for it again changes nothing, asking
    // for the intro starts the intro again.
    DSSound* stream = GetMusicStreamBuffer();
    // The upper-case spelling must match as well. The unchanged buffer pointer then shows that the
    // stream was not torn down and rebuilt.
    EXPECT_EQ(PlayMusic(0, vorn_test::GamePath("MUSIC\\BGM03B.WAV").c_str(), 2, true), 0);
    EXPECT_EQ(GetMusicStreamBuffer(), stream);
    Play(intro, 2);
    ExpectFrames(Listen(40000), expected);
}

TEST_F(MusicPlayerTest, AnIntroWithoutItsLoopFileLoopsItself) {
    Play(WriteMusic("bgm06a.wav", 8, 9000), 2);
    // No bgm06b.wav is written, so mode 2 falls back to repeating the intro, here four full rounds
    // and 4000 frames of a fifth.
    ExpectFrames(Listen(40000), [](int k) { return MusicFrame(8, k % 9000); });
}

TEST_F(MusicPlayerTest, TheSamePieceAgainChangesNothing) {
    const std::string path = WriteMusic("bgm07a.wav", 1, 50000);
    Play(path, 1);
    // Moves the piece away from its start. A restart by the second request would then be heard as
    // frame 0 where frame 10000 is expected.
    Listen(10000);
    DSSound* stream = GetMusicStreamBuffer();
    std::string other_case = path;
    for (char& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(PlayMusic(0, other_case.c_str(), 1, true), 0);
    EXPECT_EQ(GetMusicStreamBuffer(), stream);
    ExpectFrames(Listen(8192), [](int k) { return MusicFrame(1, 10000 + k); });
}

TEST_F(MusicPlayerTest, MusicStreamsOutOfAnArchive) {
    // No loose file is written, so the samples can come only from the archive. At 180 KB the piece
    // is longer than the ring, so the later refills and the rewind read from the archive too.
    WriteArchive("game00.dat", {{"music/bgm08a.wav", MusicBytes(3, 45000)}});
    Play(vorn_test::GamePath("music\\bgm08a.wav"), 1);
    ExpectFrames(Listen(100000), [](int k) { return MusicFrame(3, k % 45000); });
}

TEST_F(MusicPlayerTest, APreparedPieceWaitsForTheResume) {
    // With start false the piece is loaded but its buffer stands still. IsMusicPlaying counts it
    // all the same, while the buffer status is 0.
    Play(WriteMusic("bgm09a.wav", 1, 50000), 1, false);
    EXPECT_TRUE(IsMusicPlaying());
    EXPECT_EQ(GetMusicBufferStatus(GetMusicStreamBuffer()), 0u);
    EXPECT_EQ(SendMusicMessage(kMusicPosition, 0, 0), 0);
    ExpectFrames(Listen(4096), [](int) { return Frame{0, 0}; });

    SendMusicParam(false);
    // The position follows the test's clock, not the rendered frames: none are rendered in these
    // 500 ms, and the piece is still heard from frame 0 afterwards.
    now_ += 500;
    EXPECT_EQ(SendMusicMessage(kMusicPosition, 0, 0), 500);
    ExpectFrames(Listen(20000), [](int k) { return MusicFrame(1, k); });
    SendMusicParam(true);
    EXPECT_EQ(SendMusicMessage(kMusicPosition, 0, 0), 0);
    ExpectFrames(Listen(4096), [](int) { return Frame{0, 0}; });
    SendMusicParam(false);
    // The pause holds the place in the buffer. The 4096 silent frames are not counted, so the
    // piece goes on at 20000.
    ExpectFrames(Listen(4096), [](int k) { return MusicFrame(1, 20000 + k); });
}

TEST_F(MusicPlayerTest, VolumesBecomeAttenuations) {
    struct Case {
        int volume;
        int32_t attenuation;
    };
    // From 100 up the result is (volume - 10000) / 2, in DirectSound's hundredths of a decibel:
    // 5000 gives -2500. Below 100 it drops straight to -10000, silence, where the formula would
    // give about -4950 for 99.
    for (Case c :
         {Case{10000, 0}, Case{5000, -2500}, Case{100, -4950}, Case{99, -10000}, Case{0, -10000}})
        EXPECT_EQ(MusicAttenuation(c.volume), c.attenuation) << c.volume;

    Play(WriteMusic("bgm10a.wav", 1, 1000), 1);
    SetMusicVolume(5000);
    EXPECT_EQ(VolumeOf(GetMusicStreamBuffer()), -2500);
    Play(WriteMusic("bgm11a.wav", 1, 1000), 1);  // a new piece starts at the current volume
    EXPECT_EQ(VolumeOf(GetMusicStreamBuffer()), -2500);
}

TEST_F(MusicPlayerTest, FadesStepEvery50MillisecondsAndStopAtTheirTarget) {
    Play(WriteMusic("bgm12a.wav", 1, 100000), 1);
    struct Case {
        int from;
        uint32_t ms;
        int target;
        std::vector<int> steps;  // the volume after each tick
    };
    // The step is the whole change divided by the number of 50 ms ticks. From 2000 to 8000 in 400
    // ms there are 8 ticks of 750, so the first three volumes are 2750, 3500 and 4250.
    const Case cases[] = {
        {10000, 1000, 0, {9500, 9000, 8500}},
        {10000, 1000, 5000, {9750, 9500, 9250}},  // ends at half, not in silence
        {2000, 400, 8000, {2750, 3500, 4250}},
        {3000, 20, 1000, {1000}},  // shorter than a tick: one step
    };
    for (const Case& c : cases) {
        SetMusicVolume(c.from);
        EXPECT_EQ(FadeMusic(c.ms, c.target), kMusicFadeTimer);
        for (int v : c.steps) {
            Advance(50);
            EXPECT_EQ(GetMusicVolume(), v) << c.target;
        }
        Advance(c.ms + 100);
        EXPECT_EQ(GetMusicVolume(), c.target);
        EXPECT_EQ(VolumeOf(GetMusicStreamBuffer()), MusicAttenuation(c.target));
        Advance(200);  // over: it stays
        EXPECT_EQ(GetMusicVolume(), c.target);
    }

    // A stop during a fade leaves the volume where the fade was heading.
    SetMusicVolume(10000);
    FadeMusic(1000, 2000);
    // Two ticks of 400 bring the volume to 9200, so the 2000 found after the stop is a jump to the
    // target and not the fade's own progress.
    Advance(100);
    StopMusic();
    EXPECT_EQ(GetMusicVolume(), 2000);
    EXPECT_FALSE(IsMusicPlaying());
}

TEST_F(MusicPlayerTest, StopsAreCooperativeAndALateWorkerIsWaitedFor) {
    const std::string first = WriteMusic("bgm13a.wav", 1, 50000);
    const std::string second = WriteMusic("bgm14a.wav", 2, 50000);
    Play(first, 1);
    EXPECT_EQ(ds->SoundCount(), 1u);
    StopMusic();
    EXPECT_FALSE(IsMusicPlaying());
    EXPECT_EQ(ds->SoundCount(), 0u);
    EXPECT_FALSE(RunMusicWorkerCheck());

    // A worker held up in a check: the waits run out, are logged, and are waited out.
    MusicTiming timing;
    // SetMusicTiming replaces the whole set, so the hour's pause has to be given again, or the
    // worker would start checking on its own.
    timing.check_ms = 3600 * 1000;
    timing.stop_wait_ms = timing.new_piece_wait_ms = 10;
    SetMusicTiming(timing);
    // The worker thread and the test thread both touch these flags, hence the atomics.
    std::atomic<bool> entered{false}, release{false};
    SetMusicWorkerHook([&] {
        entered = true;
        while (!release) std::this_thread::yield();
    });
    // The worker is let go only once the timeout message has been written. This proves that the
    // wait ran out first and that the request then waited for the worker to end.
    platform::SetDebugOutputSink([&](const char* text) {
        if (std::strstr(text, "has not ended")) release = true;
    });
    for (const char* request : {"stop", "new piece"}) {
        // The flags still hold the last round's values. They must be reset before PlayMusic starts
        // a worker, or the hook would let it pass at once.
        entered = release = false;
        ASSERT_EQ(PlayMusic(0, first.c_str(), 1, true), 1);
        while (!entered) std::this_thread::yield();
        if (std::string(request) == "stop") {
            StopMusic();
            EXPECT_FALSE(IsMusicPlaying());
        } else {
            // The hook refers to local flags, so it must be gone before the test returns. This is
            // its last use.
            SetMusicWorkerHook({});
            ASSERT_EQ(PlayMusic(0, second.c_str(), 1, true), 1);  // not dropped
            ASSERT_TRUE(RunMusicWorkerCheck());
            EXPECT_EQ(Listen(1)[0], MusicFrame(2, 0));
        }
        EXPECT_NE(vorn_test::ReadLog().find(std::string("has not ended 10 ms after the ") +
                                            request + " request; waiting."),
                  std::string::npos)
            << request;
    }
    platform::SetDebugOutputSink(nullptr);
}

TEST_F(MusicPlayerTest, AMissingOrEmptyPiecePlaysNothing) {
    // The request is accepted before the file is looked for, so the result is still 1. The failure
    // shows in the worker check, which finds no worker running.
    ASSERT_EQ(PlayMusic(0, vorn_test::GamePath("music\\none.wav").c_str(), 1, true), 1);
    EXPECT_FALSE(RunMusicWorkerCheck());
    EXPECT_FALSE(IsMusicPlaying());
    Play(WriteMusic("bgm15a.wav", 1, 100), 1);  // the player still works
    vorn_test::WriteGameFile("music\\empty.wav",
                             BuildWave(platform::MakePcmFormat(2, 44100, 16), ""));
    ASSERT_EQ(PlayMusic(0, vorn_test::GamePath("music\\empty.wav").c_str(), 1, true), 1);
    EXPECT_FALSE(RunMusicWorkerCheck());
    // The count also covers the piece that played before: its buffer was released although the new
    // request came to nothing.
    EXPECT_EQ(ds->SoundCount(), 0u);
}

TEST_F(MusicPlayerTest, TheCdDeviceFindsNoDiscButFades) {
    ASSERT_TRUE(CreateMusicWindows(nullptr, kMusicDeviceCd));
    EXPECT_EQ(GetMusicDeviceType(), kMusicDeviceCd);
    EXPECT_EQ(PlayMusic(2, "", 1, true), 0);
    EXPECT_FALSE(IsMusicPlaying());
    EXPECT_FALSE(ProbeCdAudio("d:\\"));
    EXPECT_FALSE(FindCdAudioDrive("e:\\"));
    EXPECT_EQ(SendMusicMessage(kMusicPosition, 0, 0), 0);
    // The fade works on the volume number alone, so it reaches its target without a disc or a
    // stream buffer.
    FadeMusic(100, 0);
    Advance(200);
    EXPECT_EQ(GetMusicVolume(), 0);
    SendMusicParam(true);
    SendMusicParam(false);
    EXPECT_EQ(StopMusic(), 0);
}

TEST_F(MusicPlayerTest, WindowsNeedAKnownDeviceAndTheStreamNeedsSound) {
    // The failed call also removes the stream window made in SetUp. The type is then 0, and the
    // requests that follow do nothing and return 0.
    EXPECT_FALSE(CreateMusicWindows(nullptr, 3));
    EXPECT_EQ(GetMusicDeviceType(), 0);
    EXPECT_EQ(PlayMusic(0, "x", 1, true), 0);
    EXPECT_EQ(FadeMusic(100, 0), 0u);
    DirectSound_Destroy();
    EXPECT_FALSE(CreateMusicWindows(nullptr, kMusicDeviceStream));
    EXPECT_EQ(StopMusic(), 0);
    ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    // The old device is destroyed, so the fixture's pointer must be fetched again before Play and
    // other helpers use it.
    ds = GetDirectSound();
    EXPECT_TRUE(CreateMusicWindows(nullptr, kMusicDeviceStream));
    // The loop mode outlives the window, so a device switch can keep it.
    Play(WriteMusic("bgm16a.wav", 1, 1000), 0);
    EXPECT_TRUE(CreateMusicWindows(nullptr, kMusicDeviceCd));
    EXPECT_EQ(GetMusicLoopMode(), 0);
}

}  // namespace
