// Movie playback: where the two players place a picture, the pictures shown against the
// movie clock over a movie's length, the end event, looping, the sound reaching the mixer,
// the picture drawn letterboxed on the device, files that are missing, broken or cut short,
// and the movie libraries missing. The movies are written by our movie writer; the clock is the
// test's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/d3d_application.h"
#include "foundation/d3d_texture.h"
#include "foundation/direct_sound.h"
#include "foundation/ds_movie.h"
#include "foundation/log.h"
#include "platform/audio/audio.h"
#include "platform/movie/movie_decoder.h"
#include "tests/support/pixel_test.h"
#include "tests/support/test_env.h"
#include "tools/movie/movie_writer.h"

namespace {

constexpr int kFps = 24;
constexpr int kFrames = 12;  // half a second

// The bar of PaintTestFrame sits at x = 8 * index: the index a picture shows.
int FrameIndexOf(const platform::MoviePicture& p) {
    const size_t row = static_cast<size_t>(p.height / 2) * p.width;
    int first = -1, last = -1;
    for (int x = 0; x < p.width; ++x) {
        if ((p.argb[row + x] & 0xFF) > 0xC0 && ((p.argb[row + x] >> 8) & 0xFF) > 0xC0) {
            if (first < 0) first = x;
            last = x;
        }
    }
    return first < 0 ? -1 : (first + last) / 2 / 8;
}

std::string WriteTestMovie(const std::string& relative, int width, int height, bool audio,
                           int frames = kFrames) {
    MovieSpec spec;
    spec.width = width;
    spec.height = height;
    spec.fps = kFps;
    spec.frames = frames;
    spec.audio = audio;
    std::string native = relative;
    for (char& c : native)
        if (c == '\\') c = '/';
    native = vorn_test::GameDir() + native;
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    std::string error;
    EXPECT_TRUE(WriteMovie(
        native, spec,
        [&](int i, std::vector<uint32_t>& argb) { PaintTestFrame(i, width, height, argb); },
        [](int64_t first, int count, int16_t* s) {
            for (int i = 0; i < count; ++i) s[i] = ((first + i) / 25) % 2 ? 6000 : -6000;
        },
        &error))
        << error;
    return vorn_test::GamePath(relative);
}

class MovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogState();
        vorn_test::ClearGameDir();
        SetMovieClock([this] { return now_; });
    }
    void TearDown() override {
        DSMovie_Destroy();
        DSMovie9_Destroy();
        SetMovieClock({});
        platform::SetMovieSymbolResolver({});
        if (D3DApp()) {
            while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
            D3D_DeleteApplication();
        }
        DirectSound_Destroy();
        platform::SetAudioPulledOutput(false);
    }

    void MakeDevice(uint32_t width, uint32_t height) {
        ASSERT_EQ(D3D_CreateApplication(), 1);
        platform::GfxPresentParams p;
        p.back_buffer_width = width;
        p.back_buffer_height = height;
        p.back_buffer_format = platform::kFmtX8R8G8B8;
        p.windowed = 1;
        p.presentation_interval = platform::kPresentIntervalImmediate;
        ASSERT_EQ(
            D3DApp()->SetDevice(nullptr, &p, 0, platform::kDevTypeHal, kDefaultBehaviourFlags),
            platform::kGfxOk);
    }

    double now_ = 100;
};

TEST(MoviePlacement, BothPlayersPlaceThePictureAsTheirWindowsDid) {
    const MovieRect screen{0, 0, 800, 600};
    struct Case {
        int w, h;
        MovieRect letterbox;
    } cases[] = {
        {640, 480, {0, 0, 800, 600}},    // same aspect: the whole area
        {640, 360, {0, 75, 800, 525}},   // wide: bars above and below
        {480, 480, {100, 0, 700, 600}},  // narrow: bars left and right
        {800, 600, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(LetterboxMovie(c.w, c.h, screen), c.letterbox);
    }
    // The plain player: its own size centred in full screen, the whole area in a window.
    DSMovie plain;
    EXPECT_EQ(plain.Place(640, 480, screen, true), (MovieRect{80, 60, 720, 540}));
    EXPECT_EQ(plain.Place(640, 480, screen, false), screen);
    DSMovie9 nine;
    EXPECT_EQ(nine.Place(640, 360, {100, 100, 500, 400}, true), (MovieRect{100, 137, 500, 362}));
}

TEST_F(MovieTest, EveryPictureShowsOnceOverTheLengthThenTheEndEventComes) {
    const std::string path = WriteTestMovie("movie\\bar.avi", 160, 120, false);
    ASSERT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
    DSMovie9* movie = GetDSMovie9();
    ASSERT_EQ(DSMovie9_Play(false), kMovieOk);
    const double start = now_;
    std::vector<int> shown;
    double ended_at = -1;
    // Steps of half a picture: every picture is due at one step and shown there.
    for (int step = 0; step < 4 * kFrames && ended_at < 0; ++step) {
        now_ = start + step * (0.5 / kFps);
        if (movie->Update(now_)) shown.push_back(FrameIndexOf(*movie->currentPicture()));
        if (movie->queuedEvents() > 0) ended_at = now_ - start;
    }
    std::vector<int> expected;
    for (int i = 0; i < kFrames; ++i) expected.push_back(i);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(movie->picturesDropped(), 0u);
    // The end comes with the last picture's time over: at the length, not a step before.
    EXPECT_NEAR(ended_at, static_cast<double>(kFrames) / kFps, 0.5 / kFps + 1e-9);
    EXPECT_GE(ended_at, static_cast<double>(kFrames) / kFps - 1e-9);
    EXPECT_TRUE(DSMovie9_IsPlaying());
    movie->HandleEvent();
    EXPECT_FALSE(DSMovie9_IsPlaying());
    EXPECT_TRUE(movie->IsOpen());  // stopped, not closed, until it is destroyed
}

TEST_F(MovieTest, ALateClockDropsPicturesAndShowsTheOneDue) {
    const std::string path = WriteTestMovie("movie\\bar.avi", 160, 120, false);
    ASSERT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
    DSMovie9* movie = GetDSMovie9();
    DSMovie9_Play(false);
    const double start = now_;
    ASSERT_TRUE(movie->Update(start));
    EXPECT_EQ(FrameIndexOf(*movie->currentPicture()), 0);
    EXPECT_TRUE(movie->Update(start + 5.5 / kFps));
    EXPECT_EQ(FrameIndexOf(*movie->currentPicture()), 5);
    EXPECT_EQ(movie->picturesDropped(), 4u);  // 1 to 4 were never drawn
}

TEST_F(MovieTest, ALoopingMovieStartsAgainAndKeepsPlaying) {
    const std::string path = WriteTestMovie("movie\\bar.avi", 160, 120, false);
    ASSERT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
    DSMovie9* movie = GetDSMovie9();
    DSMovie9_Play(true);
    const double start = now_;
    for (int step = 0; step <= 2 * kFrames && movie->queuedEvents() == 0; ++step)
        movie->Update(start + step * (0.5 / kFps));
    ASSERT_EQ(movie->queuedEvents(), 1u);
    now_ = start + 1.0;
    movie->HandleEvent();
    EXPECT_TRUE(DSMovie9_IsPlaying());
    EXPECT_TRUE(movie->Update(now_));
    EXPECT_EQ(FrameIndexOf(*movie->currentPicture()), 0);
    EXPECT_TRUE(movie->Update(now_ + 1.0 / kFps));
    EXPECT_EQ(FrameIndexOf(*movie->currentPicture()), 1);
}

TEST_F(MovieTest, ACallbackAnsweringZeroKeepsTheMovieAsItIs) {
    const std::string path = WriteTestMovie("movie\\bar.avi", 160, 120, false);
    ASSERT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
    std::vector<int32_t> heard;
    DSMovie9_SetCallback([&](int32_t event) {
        heard.push_back(event);
        return 0;
    });
    DSMovie9_Play(false);
    GetDSMovie9()->Update(now_ + 1.0);
    GetDSMovie9()->HandleEvent();
    EXPECT_EQ(heard, std::vector<int32_t>{kMovieEventComplete});
    EXPECT_TRUE(DSMovie9_IsPlaying());  // the callback took the event: no stop
    GetDSMovie9()->Update(now_ + 3.0);
    EXPECT_EQ(GetDSMovie9()->queuedEvents(), 0u);  // the end is announced once

    // The adventure's callback destroys both players from inside the event.
    ASSERT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
    DSMovie9_SetCallback([](int32_t) {
        DSMovie9_Destroy();
        return 0;
    });
    DSMovie9_Play(false);
    GetDSMovie9()->Update(now_ + 1.0);
    GetDSMovie9()->HandleEvent();
    EXPECT_EQ(GetDSMovie9(), nullptr);
    EXPECT_FALSE(DSMovie9_IsPlaying());
}

TEST_F(MovieTest, FilesThatAreNoMovieFailToOpenWithALogLine) {
    const std::string good = WriteTestMovie("movie\\bar.avi", 160, 120, true);
    const std::string bytes = vorn_test::ReadFile(vorn_test::GameDir() + "movie/bar.avi");
    vorn_test::WriteGameFile("movie\\noise.avi", std::string(4096, '\x5A'));
    vorn_test::WriteGameFile("movie\\empty.avi", "");
    vorn_test::WriteGameFile("movie\\head.avi", bytes.substr(0, 64));
    struct Case {
        const char* relative;
        int32_t result;
    } cases[] = {
        {"movie\\none.avi", kMovieNotFound},
        {"movie\\noise.avi", kMovieCannotPlay},
        {"movie\\empty.avi", kMovieCannotPlay},
        {"movie\\head.avi", kMovieCannotPlay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        ResetLogState();
        EXPECT_EQ(DSMovie9_Create(vorn_test::GamePath(c.relative).c_str(), nullptr, nullptr),
                  c.result);
        EXPECT_FALSE(GetDSMovie9()->IsOpen());
        EXPECT_EQ(DSMovie9_Play(false), kMovieFalse);  // no graph: playing, but nothing runs
        EXPECT_FALSE(UpdateMovies());
        EXPECT_NE(vorn_test::ReadLog().find("DSMovie9::Open: "), std::string::npos);
    }
    DSMovie_Destroy();
    EXPECT_EQ(DSMovie_Play(false), 0);  // without a global movie
}

TEST_F(MovieTest, WithoutTheMovieLibrariesBothPlayersFailToOpenWithTheReasonLogged) {
    const std::string path = WriteTestMovie("movie\\bar.avi", 160, 120, true);
    struct Case {
        const char* name;
        const char* missing_library;  // a part of the soname
        const char* missing_function;
        const char* logged;
    } cases[] = {
        {"a library", "libswscale.so.", nullptr,
         "DSMovie9::Open: bar.avi: the movie libraries cannot be loaded: no swscale here"},
        {"a function", nullptr, "avcodec_send_packet",
         "DSMovie9::Open: bar.avi: the movie libraries cannot be loaded: avcodec_send_packet "
         "is missing from libavcodec.so."},
    };
    const platform::MovieSymbolResolver real = platform::DefaultMovieSymbolResolver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A movie opened before the libraries go missing plays on.
        platform::SetMovieSymbolResolver({});
        ASSERT_EQ(DSMovie_Create(path.c_str(), nullptr, nullptr), kMovieOk);
        DSMovie_Play(false);
        ResetLogState();
        int opened = 0;
        platform::SetMovieSymbolResolver(
            {[&](const char* soname, std::string* why) -> void* {
                 ++opened;
                 if (c.missing_library && std::strstr(soname, c.missing_library)) {
                     *why = "no swscale here";
                     return nullptr;
                 }
                 return real.open(soname, why);
             },
             [&](void* library, const char* name) -> void* {
                 if (c.missing_function && std::strcmp(name, c.missing_function) == 0)
                     return nullptr;
                 return real.symbol(library, name);
             }});
        EXPECT_EQ(opened, 0);  // nothing is looked for before a movie opens
        EXPECT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieCannotPlay);
        EXPECT_FALSE(GetDSMovie9()->IsOpen());
        const std::string log = vorn_test::ReadLog();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("DSMovie9::Open: MOVIE_E_CANNOTPLAY"), std::string::npos) << log;
        EXPECT_EQ(
            platform::MovieLibraryVersions().rfind("the movie libraries cannot be loaded: ", 0),
            0u);
        EXPECT_TRUE(GetDSMovie()->Update(now_ += 1.0 / kFps));
        // The script's fallback player fails the same way, without a second search.
        const int searched = opened;
        EXPECT_GT(searched, 0);
        EXPECT_EQ(DSMovie_Create(path.c_str(), nullptr, nullptr), kMovieCannotPlay);
        EXPECT_EQ(opened, searched);
    }
    // Found again, the libraries play the movie.
    platform::SetMovieSymbolResolver({});
    EXPECT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
    EXPECT_EQ(platform::MovieLibraryVersions().rfind("avformat ", 0), 0u);
}

TEST_F(MovieTest, AMovieCutShortEndsEarlyWithoutFault) {
    WriteTestMovie("movie\\long.avi", 160, 120, true, 48);
    const std::string bytes = vorn_test::ReadFile(vorn_test::GameDir() + "movie/long.avi");
    vorn_test::WriteGameFile("movie\\cut.avi", bytes.substr(0, bytes.size() / 2));
    const std::string cut = vorn_test::GamePath("movie\\cut.avi");
    ASSERT_EQ(DSMovie9_Create(cut.c_str(), nullptr, nullptr), kMovieOk);
    DSMovie9* movie = GetDSMovie9();
    DSMovie9_Play(false);
    const double start = now_;
    double ended_at = -1;
    for (int step = 0; step < 200 && ended_at < 0; ++step) {
        movie->Update(start + step * 0.01);
        if (movie->queuedEvents() > 0) ended_at = step * 0.01;
    }
    ASSERT_GE(ended_at, 0);
    EXPECT_LT(ended_at, 48.0 / kFps);
    movie->HandleEvent();
    EXPECT_FALSE(DSMovie9_IsPlaying());
}

TEST_F(MovieTest, TheSoundStreamsIntoTheMixerAtTheMovieVolume) {
    platform::SetAudioPulledOutput(true);
    ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    const std::string path = WriteTestMovie("movie\\tone.avi", 160, 120, true);
    ASSERT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
    DSMovie9_Play(false);
    EXPECT_EQ(DSMovie9_SetVolume(-600), 0);
    std::vector<int16_t> mix(4410 * 2);
    GetDirectSound()->device->Render(mix.data(), 4410);
    int loud = 0;
    for (int16_t s : mix) loud = std::max(loud, std::abs(static_cast<int>(s)));
    // The tone is +-6000; at -6 dB about half of it comes out.
    EXPECT_GT(loud, 2000);
    EXPECT_LT(loud, 4000);
    DSMovie9_Destroy();
    EXPECT_EQ(GetDirectSound()->SoundCount(), 0u);
}

// Either texture byte order (the one OpenGL keeps as it is, or the device's usual one when
// the other is refused) shows the same picture, letterboxed, texel for texel at its own size.
// How a frame puts the picture into the back buffer: written straight into it while it is
// wholly in view, else drawn from the texture in either byte order (a scissor test that
// covers everything keeps the draw from being skipped and changes no pixel).
struct ShowCase {
    const char* name;
    bool drawn;
    platform::GfxFormat refused;
};
constexpr ShowCase kShowCases[] = {
    {"written", false, platform::kFmtUnknown},
    {"drawn from an A8B8G8R8 texture", true, platform::kFmtUnknown},
    {"drawn from an A8R8G8B8 texture", true, platform::kFmtA8B8G8R8},
};

// One frame of the movies over black; `scissor` (when given) is switched on for it.
vorn_test::Picture ShowFrame(const platform::GfxRect* scissor) {
    platform::GfxDevice* d = D3DApp()->device;
    d->Clear(0, nullptr, platform::kClearTarget, 0xFF000000, 1, 0);
    d->BeginScene();
    if (scissor) {
        d->SetScissorRect(scissor);
        d->SetRenderState(platform::kRsScissorTestEnable, 1);
    }
    DrawMovies();
    d->SetRenderState(platform::kRsScissorTestEnable, 0);
    d->EndScene();
    return vorn_test::ReadRenderTarget(d);
}

TEST_F(MovieTest, ThePictureIsShownLetterboxedInTheBackBuffer) {
    for (const ShowCase& c : kShowCases) {
        SCOPED_TRACE(c.name);
        MakeDevice(160, 120);
        D3DApp()->direct3d->RefuseFormat(c.refused);
        const std::string path = WriteTestMovie("movie\\wide.avi", 160, 60, false);
        ASSERT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
        EXPECT_EQ(GetDSMovie9()->pictureRect(), (MovieRect{0, 30, 160, 90}));
        DSMovie9_Play(false);
        UpdateMovies();
        const platform::GfxRect everything{0, 0, 160, 120};
        const vorn_test::Picture shot = ShowFrame(c.drawn ? &everything : nullptr);
        EXPECT_EQ(shot.Rgb(80, 10), 0x000000u);   // the bar above
        EXPECT_EQ(shot.Rgb(80, 110), 0x000000u);  // and below
        // Inside: the ramp (red grows to the right) and frame 0's white bar at the left edge.
        EXPECT_GT((shot.Rgb(150, 60) >> 16) & 0xFF, 0xC0u);
        EXPECT_GT(shot.Rgb(2, 60) & 0xFF, 0xC0u);
        EXPECT_LT(shot.Rgb(40, 60) & 0xFF, 0x80u);
        const platform::MoviePicture* picture = GetDSMovie9()->currentPicture();
        ASSERT_NE(picture, nullptr);
        int differing = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 160; ++x)
                differing += shot.Rgb(x, y + 30) != (picture->argb[y * 160 + x] & 0xFFFFFF);
        EXPECT_EQ(differing, 0);
        // The next picture replaces it, however the frame shows it.
        now_ += 1.0 / kFps;
        ASSERT_TRUE(UpdateMovies());
        const vorn_test::Picture next = ShowFrame(c.drawn ? &everything : nullptr);
        EXPECT_LT(next.Rgb(2, 60) & 0xFF, 0x80u);
        EXPECT_GT(next.Rgb(10, 60) & 0xFF, 0xC0u);
        DSMovie9_Destroy();
        D3DApp()->direct3d->RefuseFormat(platform::kFmtUnknown);
        while (!D3D_TextureList().empty()) D3D_TextureList().front()->Release();
        D3D_DeleteApplication();
    }
}

// Scaled, the written picture is the drawn one up to rounding, but for the bar's edges
// (swscale scales the colour planes before converting them, the renderer after) and the
// last row and column, where the draw mixes in the texture's unused texels beyond the
// picture and the written one keeps its edge. A scissor over part of the target keeps the
// rest as it was, as the draw does.
TEST_F(MovieTest, AScaledPictureIsWrittenAsItWouldBeDrawn) {
    MakeDevice(200, 150);
    const std::string path = WriteTestMovie("movie\\wide.avi", 160, 60, false);
    ASSERT_EQ(DSMovie9_Create(path.c_str(), nullptr, nullptr), kMovieOk);
    const MovieRect place = GetDSMovie9()->pictureRect();
    ASSERT_EQ(place, (MovieRect{0, 37, 200, 112}));
    DSMovie9_Play(false);
    now_ += 3.0 / kFps;  // the bar at 24..31, shown at 30..39
    UpdateMovies();
    const vorn_test::Picture written = ShowFrame(nullptr);
    const platform::GfxRect everything{0, 0, 200, 150};
    const vorn_test::Picture drawn = ShowFrame(&everything);
    auto channel = [](uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); };
    int worst = 0, worst_off_bar = 0;
    for (uint32_t y = 0; y + 1 < static_cast<uint32_t>(place.bottom); ++y)
        for (uint32_t x = 0; x + 1 < 200; ++x)
            for (int shift = 0; shift < 24; shift += 8) {
                const int off =
                    std::abs(channel(written.Rgb(x, y), shift) - channel(drawn.Rgb(x, y), shift));
                worst = std::max(worst, off);
                if (x < 26 || x > 43) worst_off_bar = std::max(worst_off_bar, off);
            }
    EXPECT_LE(worst_off_bar, 5) << "rounding only";
    EXPECT_LE(worst, 16);
    for (int shift = 0; shift < 24; shift += 8) {
        EXPECT_NEAR(channel(written.Rgb(199, 80), shift), channel(written.Rgb(198, 80), shift), 3)
            << "no seam at the right edge";
        EXPECT_NEAR(channel(written.Rgb(100, 111), shift), channel(written.Rgb(100, 110), shift), 3)
            << "nor at the bottom";
    }
    EXPECT_EQ(written.Rgb(100, place.top - 1), 0u);
    EXPECT_EQ(written.Rgb(100, place.bottom), 0u);

    const platform::GfxRect left_half{0, 0, 100, 150};
    const vorn_test::Picture half = ShowFrame(&left_half);
    EXPECT_EQ(half.Rgb(150, 75), 0u) << "the scissor keeps the right half black";
    EXPECT_EQ(half.Rgb(50, 75), drawn.Rgb(50, 75));
}

// The decoder converts one held picture into either byte order with the same colours, and
// the pictures it reads out agree with those it converts.
TEST_F(MovieTest, APictureConvertsToTheSameColoursInBothByteOrders) {
    WriteTestMovie("movie\\bar.avi", 64, 48, false);
    const std::string bytes = vorn_test::ReadFile(vorn_test::GameDir() + "movie/bar.avi");
    std::string error;
    auto decoder =
        platform::MovieDecoder::Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), &error);
    ASSERT_TRUE(decoder) << error;
    platform::MovieFrame frame;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(decoder->DecodePicture(&frame));
    EXPECT_NEAR(frame.time(), 2.0 / kFps, 1e-6);
    // Rows wider than the picture: the padding keeps what was there.
    constexpr size_t kPitch = 64 * 4 + 16;
    std::vector<uint8_t> bgra(kPitch * 48, 0xEE), rgba(kPitch * 48, 0xEE);
    ASSERT_TRUE(decoder->ConvertPicture(frame, platform::MovieTexels::kBgra, bgra.data(), kPitch));
    ASSERT_TRUE(decoder->ConvertPicture(frame, platform::MovieTexels::kRgba, rgba.data(), kPitch));
    int differing = 0;
    for (size_t y = 0; y < 48; ++y) {
        for (size_t x = 0; x < 64; ++x) {
            const uint8_t* b = &bgra[y * kPitch + x * 4];
            const uint8_t* r = &rgba[y * kPitch + x * 4];
            differing += b[0] != r[2] || b[1] != r[1] || b[2] != r[0] || b[3] != r[3];
        }
        EXPECT_EQ(bgra[y * kPitch + 64 * 4], 0xEE);
    }
    EXPECT_EQ(differing, 0);
    platform::MoviePicture picture;
    ASSERT_TRUE(decoder->NextPicture(&picture));
    EXPECT_EQ(FrameIndexOf(picture), 3);
    decoder->Rewind();
    ASSERT_TRUE(decoder->DecodePicture(&frame));
    std::vector<uint32_t> first(64 * 48);
    ASSERT_TRUE(decoder->ConvertPicture(frame, platform::MovieTexels::kBgra,
                                        reinterpret_cast<uint8_t*>(first.data()), 64 * 4));
    EXPECT_EQ(FrameIndexOf({64, 48, first, 0}), 0);
}

}  // namespace
