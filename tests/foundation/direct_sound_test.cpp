/*
 * Checks sound loading and playback from end to end: helper functions build wave files byte by
 * byte, the tests write them under the game path, load them through DirectSound and compare byte
 * counts, formats and samples. Playback tests move time on with Advance and read the mixed output
 * with Render, so fades and deletions are checked at exact moments. Failures are checked through
 * result codes and the exact text of the log. The log gathers lines across calls, so a test that
 * compares it after earlier failures has to reset it first. Sounds and the device come from the
 * shared fixture's ds, which some tests replace or destroy.
 */
#include "foundation/direct_sound.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "foundation/sound_file.h"
#include "sound_fixture.h"

namespace {

using platform::MakePcmFormat;
using platform::WaveFormat;
using DirectSoundTest = SoundTest;

// The step of 7 shares no factor with 256, so the bytes 3, 10, 17 and so on repeat only after 256
// positions. A lost, shifted or swapped byte therefore shows up in a comparison, which a constant
// fill would hide.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

// The low byte goes first whatever the host's byte order: 250 becomes FA 00.
std::string Le16(uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string Le32(uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(static_cast<uint16_t>(v >> 16));
}

// A RIFF/WAVE file of raw chunks, for shapes the writer does not make.
std::string Riff(const std::vector<std::pair<std::string, std::string>>& chunks) {
    // The body starts with the WAVE tag because the RIFF size counts it along with the chunks.
    // With a 16-byte fmt and 100 bytes of data the size is 4 + 24 + 108 = 136. No pad byte is
    // added after an odd chunk, so such a chunk has to be the last one.
    std::string body = "WAVE";
    for (auto& [id, bytes] : chunks) body += id + Le32(static_cast<uint32_t>(bytes.size())) + bytes;
    return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// Gives the 16 bytes of a plain fmt chunk. The byte rate is worked out from rate and align, so
// 22050 with an align of 4 gives 88200; the values are not checked against each other, which lets
// a test write an inconsistent header.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}

std::string Fixture(const std::string& name) {
    return vorn_test::ReadFile(std::string(VORN_SOUND_FIXTURES) + "/" + name);
}

// Holds the return value and both outputs of one LoadWaveData call, so a test can compare them
// together.
struct Loaded {
    uint32_t result = 0;
    WaveFormat format;
    std::string data;
};

// A byte_count of 0 asks for the file's own length. With want_data false the loader gets a null
// buffer and reports just size and format, and data stays empty.
Loaded LoadWave(const std::string& relative, uint32_t byte_count = 0, bool want_data = true) {
    Loaded out;
    std::vector<uint8_t> data;
    out.result = DirectSound::LoadWaveData(vorn_test::GamePath(relative).c_str(), &out.format,
                                           want_data ? &data : nullptr, byte_count);
    out.data.assign(data.begin(), data.end());
    return out;
}

// Each case is a valid file that differs in chunk layout or length, and each has to give the plain
// PCM format and the whole sample frames.
TEST_F(DirectSoundTest, WaveFilesAreReadByTheirChunks) {
    const WaveFormat stereo = MakePcmFormat(2, 22050, 16);
    const std::string samples = Pattern(1000);
    // A 40-byte fmt: the 16 common bytes, an extension size of 22, 16 valid bits, channel mask 3,
    // then a sub-format whose first two bytes are the real tag, 1 for PCM. The 14 filler bytes are
    // not the standard GUID tail, so the case passes only if the loader goes by the tag alone.
    std::string extensible_fmt = Fmt(0xFFFE, 2, 22050, 4, 16) + Le16(22) + Le16(16) + Le32(3) +
                                 Le16(1) + std::string(14, '\x01');
    struct Case {
        const char* what;
        std::string file;
        WaveFormat format;
        std::string data;
    };
    // The data header is written before the cut, so it still promises 1000 bytes while the file
    // holds 600. That is 150 whole stereo frames, and all of them have to be kept.
    std::string truncated = BuildWave(stereo, samples);
    truncated.resize(truncated.size() - 400);
    // Lengths are rounded down to whole frames of 4 bytes in stereo: 1003 bytes give 1000, and 3
    // bytes give none. In the 8-bit mono case a frame is one byte, so the odd 999 stays.
    const Case cases[] = {
        {"canonical", BuildWave(stereo, samples), stereo, samples},
        {"LIST and fact before the samples",
         BuildWave(stereo, samples, {{"LIST", std::string(26, 'x')}, {"fact", Le32(250)}}), stereo,
         samples},
        {"an odd chunk with its pad byte", BuildWave(stereo, samples, {{"junk", "abc"}}), stereo,
         samples},
        {"an 18-byte fmt and a chunk after the samples",
         BuildWave(stereo, samples, {}, {{"LIST", "zz"}}, true), stereo, samples},
        {"the extensible fmt", Riff({{"fmt ", extensible_fmt}, {"data", samples}}), stereo,
         samples},
        {"8-bit mono, odd size", BuildWave(MakePcmFormat(1, 11025, 8), Pattern(999)),
         MakePcmFormat(1, 11025, 8), Pattern(999)},
        {"data cut short by the file's end", truncated, stereo, samples.substr(0, 600)},
        {"a partial last frame", Riff({{"fmt ", Fmt(1, 2, 22050, 4, 16)}, {"data", Pattern(1003)}}),
         stereo, Pattern(1000)},
        // Nothing to copy: the sanitizer build once stopped at a copy into no buffer.
        {"an empty data chunk", BuildWave(stereo, ""), stereo, ""},
        {"less than one frame of data", BuildWave(stereo, Pattern(3)), stereo, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "sound\\case" + std::to_string(n++) + ".wav";
        vorn_test::WriteGameFile(name, c.file);
        Loaded got = LoadWave(name);
        // The result is the byte count, so a file without a whole frame gives 0 just as a failure
        // does. The format check below is what shows that the header was still read.
        EXPECT_EQ(got.result, c.data.size()) << c.what;
        EXPECT_EQ(got.format, c.format) << c.what;
        EXPECT_EQ(got.data, c.data) << c.what;
    }
}

// Each file has one defect, and the refusal has to name it in the log, whether or not the caller
// asked for the samples.
TEST_F(DirectSoundTest, BrokenWaveFilesAreRefusedWithAReason) {
    const std::string data = Pattern(100);
    std::string truncated_fmt = Riff({{"fmt ", Fmt(1, 1, 22050, 2, 16)}});
    // Keeps the 12-byte RIFF header, the 8-byte chunk header and 4 of the 16 bytes that the chunk
    // header promises.
    truncated_fmt.resize(12 + 8 + 4);
    struct Case {
        std::string file;
        const char* reason;
    };
    // The sample format rows break one property each: 24 bits, three channels, an align of 2 where
    // 16-bit stereo needs 4, and a rate of 0. The AVI row passes its length of 16 because the
    // string holds zero bytes, at which a plain literal would end.
    const Case cases[] = {
        {"hello, this is no sound file at all", "not a RIFF WAVE file."},
        {"RIFF", "not a RIFF WAVE file."},
        {std::string("RIFF\x04\0\0\0AVI LIST", 16), "not a RIFF WAVE file."},
        {Riff({{"fmt ", "0123456789"}, {"data", data}}), "fmt chunk too short."},
        {truncated_fmt, "truncated fmt chunk."},
        {Riff({{"fmt ", Fmt(3, 1, 22050, 4, 32)}, {"data", data}}), "unsupported format tag 3."},
        {Riff({{"fmt ", Fmt(1, 1, 22050, 3, 24)}, {"data", data}}), "unsupported sample format."},
        {Riff({{"fmt ", Fmt(1, 3, 22050, 6, 16)}, {"data", data}}), "unsupported sample format."},
        {Riff({{"fmt ", Fmt(1, 2, 22050, 2, 16)}, {"data", data}}), "unsupported sample format."},
        {Riff({{"fmt ", Fmt(1, 1, 0, 2, 16)}, {"data", data}}), "unsupported sample format."},
        {Riff({{"fmt ", Fmt(1, 1, 22050, 2, 16)}}), "no data chunk."},
        {Riff({{"data", data}}), "no fmt chunk."},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "sound\\bad" + std::to_string(n++) + ".wav";
        vorn_test::WriteGameFile(name, c.file);
        // Clears the lines of the case before, since the log is compared as a whole below.
        ResetLogState();
        for (bool want_data : {true, false}) {
            Loaded got = LoadWave(name, 0, want_data);
            EXPECT_EQ(got.result, 0u) << c.reason;
            EXPECT_TRUE(got.data.empty());
        }
        const std::string line =
            "dslib:WAVE Error(" + vorn_test::GamePath(name) + "): " + c.reason + "\r\n";
        // One line for each of the two loads, with and without a buffer.
        EXPECT_EQ(vorn_test::ReadLog(), line + line);
    }
}

// For wave files the result follows the requested count in both directions: a 1000-byte file asked
// for 4000 bytes returns 4000 and ends in 3000 zero bytes, and asked for 500 returns 500.
TEST_F(DirectSoundTest, AByteCountPadsOrCutsTheSamples) {
    const std::string samples = Pattern(1000);
    vorn_test::WriteGameFile("sound\\a.wav", BuildWave(MakePcmFormat(1, 44100, 16), samples));
    Loaded longer = LoadWave("sound\\a.wav", 4000);
    EXPECT_EQ(longer.result, 4000u);
    EXPECT_EQ(longer.data, samples + std::string(3000, '\0'));
    Loaded shorter = LoadWave("sound\\a.wav", 500);
    EXPECT_EQ(shorter.result, 500u);
    EXPECT_EQ(shorter.data, samples.substr(0, 500));
    Loaded head = LoadWave("sound\\a.wav", 0, false);
    EXPECT_EQ(head.result, 1000u);
    EXPECT_EQ(head.format, MakePcmFormat(1, 44100, 16));

    // Chunks before the samples that are larger than the head read at first.
    vorn_test::WriteGameFile("sound\\b.wav", BuildWave(MakePcmFormat(1, 44100, 16), samples,
                                                       {{"LIST", Pattern(20000)}}));
    // Both ways of loading have to get past the 20000-byte LIST chunk: the size query here, and
    // the copying load on the next line.
    EXPECT_EQ(LoadWave("sound\\b.wav", 0, false).result, 1000u);
    EXPECT_EQ(LoadWave("sound\\b.wav", 600).data, samples.substr(0, 600));

    // The buffer LoadSound makes holds the larger count.
    DSSound* sound = nullptr;
    ASSERT_EQ(ds->LoadSound(vorn_test::GamePath("sound\\a.wav").c_str(), &sound, 0x80, 4000),
              kSoundOk);
    EXPECT_EQ(sound->buffer->size(), 4000u);
    sound->Release();
}

// Checks the header fields and the wave format derived from them. The average byte rate is kbps *
// 1000 / 8, so 128 gives 16000.
TEST(MpegHeaderTest, TheFormatComesFromTheFirstFrameHeader) {
    struct Case {
        uint8_t header[4];
        int version, layer, kbps;
        uint16_t channels;
        uint32_t rate, avg;
        uint16_t block;
    };
    const Case cases[] = {
        // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo.
        {{0xFF, 0xFB, 0x90, 0x64}, 1, 3, 128, 2, 44100, 16000, 417},
        // MPEG-1 Layer III single channel.
        {{0xFF, 0xFB, 0x90, 0xC4}, 1, 3, 128, 1, 44100, 16000, 417},
        // MPEG-2 Layer III, 64 kbit/s, 22050 Hz, single channel.
        {{0xFF, 0xF3, 0x80, 0xC4}, 2, 3, 64, 1, 22050, 8000, 417},
        // MPEG-2.5 Layer III, 32 kbit/s, 8000 Hz.
        {{0xFF, 0xE3, 0x48, 0xC4}, 25, 3, 32, 1, 8000, 4000, 576},
        // MPEG-1 Layer I and II rows; the reserved rate index 3 counts as 0.
        {{0xFF, 0xFF, 0x5C, 0x00}, 1, 1, 160, 2, 44100, 20000, 522},
        {{0xFF, 0xFD, 0x54, 0x00}, 1, 2, 80, 2, 48000, 10000, 240},
        // MPEG-2 Layer I row; MPEG-2.5 always takes the Layer II/III row.
        {{0xFF, 0xF7, 0x90, 0x00}, 2, 1, 144, 2, 22050, 18000, 940},
        {{0xFF, 0xE7, 0x90, 0x00}, 25, 1, 80, 2, 11025, 10000, 1044},
        // The free and the invalid bitrate index give 0.
        {{0xFF, 0xFB, 0xF0, 0x00}, 1, 3, 0, 2, 44100, 0, 0},
    };
    for (const Case& c : cases) {
        auto h = ParseMpegFrameHeader(c.header);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->version, c.version);
        EXPECT_EQ(h->layer, c.layer);
        EXPECT_EQ(h->bitrate_kbps, c.kbps);
        const Mp3WaveFormat f = MakeMp3WaveFormat(*h);
        EXPECT_EQ(f.wfx.format_tag, 0x55);
        EXPECT_EQ(f.wfx.channels, c.channels);
        EXPECT_EQ(f.wfx.samples_per_sec, c.rate);
        EXPECT_EQ(f.wfx.avg_bytes_per_sec, c.avg);
        EXPECT_EQ(f.wfx.block_align, 1);
        EXPECT_EQ(f.wfx.extra_size, 12);
        EXPECT_EQ(f.block_size, c.block) << c.kbps << " " << c.rate;
        EXPECT_EQ(f.codec_delay, 1393);
    }
    // The sync needs the top three bits of the second byte set as well as the whole first byte.
    // 0xE3 in the table has them, 0x1B does not. The second call passes three bytes, one fewer
    // than a header.
    const uint8_t not_a_frame[] = {0xFF, 0x1B, 0x90, 0x64};
    EXPECT_FALSE(ParseMpegFrameHeader(not_a_frame));
    EXPECT_FALSE(ParseMpegFrameHeader(std::span<const uint8_t>(not_a_frame, 3)));
}

// File names and contents are crossed on purpose: MPEG data under .wav, wave data under .mp3, and
// MPEG data inside a RIFF file. The reported format is that of the decoded 16-bit samples.
TEST_F(DirectSoundTest, SoundFilesAreRecognisedByContentNotName) {
    const std::string mp3 = Fixture("stereo44.mp3");
    const std::string wave = BuildWave(MakePcmFormat(1, 22050, 16), Pattern(800));
    // A fmt chunk with the MPEG tag 0x55, 0 bits per sample and 12 zero extension bytes. The
    // expected 16-bit format therefore cannot be copied from this header.
    std::string mpeg_in_wave_fmt = Fmt(0x55, 2, 44100, 1, 0) + Le16(12) + std::string(12, '\0');
    struct Case {
        const char* name;
        std::string file;
        uint32_t bytes;
        WaveFormat format;
    };
    // Sizes are decoded bytes: 176400 is one second of 44100 frames at 4 bytes, 13230 * 4 is 0.3
    // seconds, and 22050 is half a second of 22050 Hz mono at 2 bytes a frame.
    const Case cases[] = {
        {"voice\\a.mp3", mp3, 176400, MakePcmFormat(2, 44100, 16)},
        {"voice\\b.wav", mp3, 176400, MakePcmFormat(2, 44100, 16)},
        {"voice\\c.mp3", wave, 800, MakePcmFormat(1, 22050, 16)},
        {"voice\\d.mp3", Fixture("tagged.mp3"), 13230 * 4, MakePcmFormat(2, 44100, 16)},
        {"voice\\e.mp3", Fixture("id3v2.mp3"), 13230 * 4, MakePcmFormat(2, 44100, 16)},
        {"voice\\f.mp3", Fixture("mono22.mp3"), 22050, MakePcmFormat(1, 22050, 16)},
        {"voice\\g.wav", Riff({{"fmt ", mpeg_in_wave_fmt}, {"data", mp3}}), 176400,
         MakePcmFormat(2, 44100, 16)},
    };
    for (const Case& c : cases) {
        vorn_test::WriteGameFile(c.name, c.file);
        Loaded got = LoadWave(c.name);
        EXPECT_EQ(got.result, c.bytes) << c.name;
        EXPECT_EQ(got.data.size(), c.bytes) << c.name;
        EXPECT_EQ(got.format, c.format) << c.name;
        // A size query without a buffer has to report the decoded size, not the size of the
        // compressed file.
        EXPECT_EQ(LoadWave(c.name, 0, false).result, c.bytes) << c.name;
    }
}

TEST_F(DirectSoundTest, MpegByteCountsCutOrPadTheDecodedSamples) {
    vorn_test::WriteGameFile("voice\\a.mp3", Fixture("stereo44.mp3"));
    Loaded cut = LoadWave("voice\\a.mp3", 1000);
    EXPECT_EQ(cut.result, 1000u);
    EXPECT_EQ(cut.data.size(), 1000u);
    Loaded padded = LoadWave("voice\\a.mp3", 500000);
    // Unlike the wave case, the result stays at the decoded size of 176400 while the buffer grows
    // to the requested 500000. A caller that needs the padded length has to take it from the
    // buffer.
    EXPECT_EQ(padded.result, 176400u);
    ASSERT_EQ(padded.data.size(), 500000u);
    // Searching from the end of the decoded samples finds nothing but zeros; the search from the
    // start below shows that the samples themselves are not silence.
    EXPECT_EQ(padded.data.find_first_not_of('\0', 176400), std::string::npos);
    EXPECT_NE(padded.data.find_first_not_of('\0'), std::string::npos);
}

TEST_F(DirectSoundTest, AnUndecodableMpegFileIsLoggedAndGivesNothing) {
    // A frame header of the reserved layer, then nothing that syncs.
    std::string bad = std::string("\xFF\xF9\x90\x64", 4) + std::string(2000, '\0');
    vorn_test::WriteGameFile("voice\\bad.mp3", bad);
    EXPECT_EQ(LoadWave("voice\\bad.mp3").result, 0u);
    EXPECT_EQ(vorn_test::ReadLog(), "dslib:ACM Error(" + vorn_test::GamePath("voice\\bad.mp3") +
                                        "): unspecified error.\r\n");
    DSSound* sound = nullptr;
    EXPECT_EQ(ds->LoadSound(vorn_test::GamePath("voice\\bad.mp3").c_str(), &sound, 0x80, 0),
              kSoundFail);
    EXPECT_EQ(sound, nullptr);

    struct Code {
        uint32_t code;
        const char* text;
    };
    // Codes 1, 7 and 20 have texts of their own. 21, just past a known code, and the largest value
    // check that the fallback answers without reading outside a table.
    for (Code c : {Code{1, "unspecified error."}, Code{7, "memory allocation error."},
                   Code{20, "driver does not call DriverCallback."}, Code{21, "unknown error."},
                   Code{0xFFFFFFFF, "unknown error."}})
        EXPECT_STREQ(AcmErrorText(c.code), c.text);
}

TEST_F(DirectSoundTest, TheFirstWorkingDriverIsListedAndLogged) {
    ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    // Takes the pointer again, so that ds names the object this Create call left behind.
    ds = GetDirectSound();
    ASSERT_EQ(DirectSound_GetDriverCount(), 1);
    const SoundDriverInfo* driver = DirectSound_GetDriver(0);
    ASSERT_NE(driver, nullptr);
    // The test environment has to set this variable, as the comparison needs a string and not
    // null.
    EXPECT_EQ(driver->moduleName, std::getenv("SDL_AUDIODRIVER"));
    EXPECT_EQ(DirectSound_GetDriver(1), nullptr);
    EXPECT_EQ(DirectSound_GetDriver(-1), nullptr);
    char version[64];
    // Each version word packs two 16-bit parts, high half first. A versionHigh of 0x00020005 with
    // a versionLow of 0x00010007 reads 2.05.01.0007.
    std::snprintf(version, sizeof version, "%d.%02d.%02d.%04d", driver->versionHigh >> 16,
                  driver->versionHigh & 0xFFFF, driver->versionLow >> 16,
                  driver->versionLow & 0xFFFF);
    EXPECT_NE(driver->versionHigh, 0u);
    EXPECT_EQ(vorn_test::ReadLog(), "Sound Driver Name: " + driver->description +
                                        "\r\nDriver File Name: " + driver->moduleName +
                                        "\r\nDriver Version: " + version + "\r\n");
    EXPECT_FALSE(ds->driverGuid.IsNull());
}

TEST_F(DirectSoundTest, SoundsAreListedInCreationOrderAndFoundByName) {
    const WaveFormat mono = MakePcmFormat(1, 44100, 16);
    DSSound* s[4] = {};
    // The loop variable is a reference to the pointer, so CreateBuffer fills the array slot itself
    // and not a copy.
    for (auto*& sound : s) ASSERT_EQ(ds->CreateBuffer(&sound, 0x80, mono, nullptr, 64), kSoundOk);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i]->id, i);
        // The timer id follows from the sound's id, so handing out an id twice would also make two
        // sounds share a timer.
        EXPECT_EQ(s[i]->TimerId(), 9000u + i);
        EXPECT_EQ(s[i]->refCount, 1);
        EXPECT_EQ(s[i]->owner, ds);
    }
    EXPECT_EQ(s[1]->SetName("hit"), kSoundOk);
    EXPECT_EQ(s[3]->SetName("hit"), kSoundOk);
    EXPECT_EQ(s[2]->SetName("other"), kSoundOk);
    EXPECT_EQ(ds->FindSound("hit"), s[1]);  // the older one
    EXPECT_EQ(ds->FindSound("HIT"), nullptr);
    EXPECT_EQ(ds->FindSound(""), nullptr);  // sounds without a name never match
    // A null name reports out of memory and also drops the old name, so the search for it below
    // fails.
    EXPECT_EQ(s[2]->SetName(nullptr), kSoundOutOfMemory);
    EXPECT_EQ(ds->FindSound("other"), nullptr);

    s[1]->AddRef();
    // Release returns the count that is left. At 1 the sound stays listed; at 0 it leaves the
    // list, and the next search for its name reaches the newer sound.
    EXPECT_EQ(s[1]->Release(), 1);
    EXPECT_TRUE(ds->HasSound(s[1]));
    EXPECT_EQ(s[1]->Release(), 0);
    // The sound is already gone here, so HasSound has to compare addresses and must not look into
    // the object.
    EXPECT_FALSE(ds->HasSound(s[1]));
    EXPECT_EQ(ds->FindSound("hit"), s[3]);
    EXPECT_EQ(ds->SoundCount(), 3u);

    DSSound* next = nullptr;
    ds->CreateBuffer(&next, 0x80, mono, nullptr, 64);
    EXPECT_EQ(next->id, 4);  // ids only grow
    s[3]->AddRef();          // destroying the device deletes sounds whatever their count
}

TEST_F(DirectSoundTest, DuplicatesShareTheSoundData) {
    vorn_test::WriteGameFile("sound\\d.wav",
                             BuildWave(MakePcmFormat(1, 44100, 16), SampleBytes({1200, 1200})));
    DSSound* source = nullptr;
    ASSERT_EQ(ds->LoadSound(vorn_test::GamePath("sound\\d.wav").c_str(), &source, 0xC0, 0),
              kSoundOk);
    DSSound* copy = nullptr;
    // The copy takes over the flags and gets the next id of its own. Playing it has to give the
    // source's first sample, 1200.
    EXPECT_EQ(ds->DuplicateBuffer(source, &copy), kSoundOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags, 0xC0u);
    EXPECT_EQ(copy->id, source->id + 1);
    copy->Play(0);
    EXPECT_EQ(Render(1)[0], 1200);

    // A marker address that is never followed. A null source is logged but still returns kSoundOk
    // and leaves the output pointer as it was, so a caller cannot rely on the result alone.
    DSSound* untouched = reinterpret_cast<DSSound*>(0x1);
    EXPECT_EQ(ds->DuplicateBuffer(nullptr, &untouched), kSoundOk);
    EXPECT_EQ(untouched, reinterpret_cast<DSSound*>(0x1));
    EXPECT_EQ(vorn_test::ReadLog(), "DirectSound::DuplicateBuffer: DSERR_INVALIDPARAM\r\n");
}

// With an output pointer the sound is handed over stopped, holding a reference that the caller
// releases.
TEST_F(DirectSoundTest, PlaySoundFileSetsTheVolumeAndHandsTheSoundOver) {
    WriteTone("sound\\t.wav", 100, 8000);
    DSSound* sound = nullptr;
    ASSERT_EQ(PlaySoundFile(vorn_test::GamePath("sound\\t.wav").c_str(), -600, &sound, 0xC0),
              kSoundOk);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(VolumeOf(sound), -600);
    // Starts at 1 so that the 0 below has to come from GetStatus.
    uint32_t status = 1;
    sound->buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    sound->Play(0);
    // Volume is in hundredths of a decibel: -600 is -6 dB, a factor of 10 to the power -0.3, or
    // about 0.501, which turns 8000 into 4009.
    EXPECT_EQ(Render(1)[0], static_cast<int>(std::nearbyint(8000 * std::pow(10.0, -0.3))));
    sound->Release();

    // The volume's own result does not count; a missing file does.
    ASSERT_EQ(PlaySoundFile(vorn_test::GamePath("sound\\t.wav").c_str(), 10000, &sound, 0xC0),
              kSoundOk);
    EXPECT_EQ(VolumeOf(sound), 0);
    sound->Release();
    ResetLogState();
    sound = nullptr;
    EXPECT_EQ(PlaySoundFile(vorn_test::GamePath("sound\\none.wav").c_str(), 0, &sound, 0xC0),
              kSoundFail);
    EXPECT_EQ(sound, nullptr);
    EXPECT_NE(vorn_test::ReadLog().find("load error. code:"), std::string::npos);
}

// A fade adds target / 100 at each of 100 ticks, starting here from volume 0. Integer division
// loses the remainder: -150 moves by -1 a tick and ends at -100. The tick is the duration / 100
// but at least 1 ms, so a 50 ms fade really takes 100 ms.
TEST_F(DirectSoundTest, FadesStepAHundredTimesAndDropTheRemainder) {
    WriteTone("sound\\long.wav", 44100 * 3, 8000);
    const std::string path = vorn_test::GamePath("sound\\long.wav");
    struct Case {
        int32_t target;
        uint32_t ms;
        int64_t tick_ms;
        int32_t end;
    };
    const Case cases[] = {
        {-10000, 2000, 20, -10000},
        {-150, 2000, 20, -100},  // -1 a step
        {-1000, 50, 1, -1000},   // shorter than the steps: every millisecond
        {-1000, 0, 1, -1000},
    };
    for (const Case& c : cases) {
        DSSound* sound = nullptr;
        ASSERT_EQ(PlaySoundFile(path.c_str(), 0, &sound, 0x80), kSoundOk);
        sound->Play(platform::kPlayLooping);
        EXPECT_EQ(sound->Fade(c.target, c.ms), sound->TimerId());
        Advance(c.tick_ms);
        EXPECT_EQ(VolumeOf(sound), c.target / 100) << c.ms;
        // With the first tick this makes 50 steps, half of the fade. The 50 ticks further down
        // complete it, and then the timer has to be gone.
        Advance(49 * c.tick_ms);
        EXPECT_EQ(VolumeOf(sound), c.target / 100 * 50) << c.ms;
        if (c.target == -10000) {
            EXPECT_EQ(Render(1)[0], 25);  // 8000 at -50 dB
        }
        Advance(50 * c.tick_ms);
        EXPECT_EQ(VolumeOf(sound), c.end) << c.ms;
        EXPECT_FALSE(platform::HasWindowTimer(nullptr, sound->TimerId()));
        EXPECT_EQ(sound->fadeStepsLeft, 0);
        sound->Release();
    }

    // A sound freed during its fade takes its timer with it.
    DSSound* sound = nullptr;
    ASSERT_EQ(PlaySoundFile(path.c_str(), 0, &sound, 0x80), kSoundOk);
    const uint32_t timer = sound->Fade(-5000, 1000);
    sound->Release();
    EXPECT_FALSE(platform::HasWindowTimer(nullptr, timer));
    // The fade would have ticked every 10 ms, so this runs past ten of its ticks. A timer left
    // behind would act on the freed sound.
    Advance(100);
}

// Without an output pointer nobody holds the sound, so it starts by itself and is deleted by a
// later check. The 3 second tone still exists at 2990 ms and has to be gone by 4000 ms.
TEST_F(DirectSoundTest, AFireAndForgetSoundIsDeletedAfterItEnds) {
    WriteTone("sound\\three.wav", 44100 * 3, 8000);
    ASSERT_EQ(PlaySoundFile(vorn_test::GamePath("sound\\three.wav").c_str(), 0, nullptr, 0xC0),
              kSoundOk);
    ASSERT_EQ(ds->SoundCount(), 1u);
    EXPECT_EQ(Render(1)[0], 8000);  // plays at once
    Advance(2990);
    EXPECT_EQ(ds->SoundCount(), 1u);
    Advance(1010);
    EXPECT_EQ(ds->SoundCount(), 0u);
    EXPECT_EQ(Render(1)[0], 0);
}

TEST_F(DirectSoundTest, AFadeOnAFireAndForgetSoundKeepsItsDeletion) {
    WriteTone("sound\\one.wav", 44100, 8000);
    ASSERT_EQ(PlaySoundFile(vorn_test::GamePath("sound\\one.wav").c_str(), 0, nullptr, 0xC0),
              kSoundOk);
    // Nothing was handed back, so the newest entry of the list, which is in creation order, is the
    // sound just started.
    DSSound* sound = ds->sounds.back();
    sound->SetName("voice");
    sound->Fade(-3000, 3000);  // replaces the deletion check for as long as it runs
    // The one second tone ended long ago, but the fade held the timer until 3000 ms, so the sound
    // is still listed. The deletion check has to come back after the fade and remove the sound by
    // 4100 ms.
    Advance(3500);
    EXPECT_EQ(ds->FindSound("voice"), sound);
    EXPECT_EQ(VolumeOf(sound), -3000);
    Advance(600);
    EXPECT_EQ(ds->FindSound("voice"), nullptr);
}

TEST_F(DirectSoundTest, AFireAndForgetSoundThatCannotPlayIsDeletedAtOnce) {
    WriteTone("sound\\t.wav", 100);
    DSSound* sound = nullptr;
    ASSERT_EQ(PlaySoundFile(vorn_test::GamePath("sound\\t.wav").c_str(), 0, &sound, 0xC0),
              kSoundOk);
    ds->device->ForceLoss();
    // The lost buffer is logged, yet the call returns kSoundOk and deletes the sound. The pointer
    // must not be used or released afterwards, whatever the result says.
    EXPECT_EQ(sound->PlayAndDelete(), kSoundOk);
    EXPECT_EQ(ds->SoundCount(), 0u);
    EXPECT_EQ(vorn_test::ReadLog(), "DSSound::PlayAndDelete: DSERR_BUFFERLOST\r\n");
}

TEST_F(DirectSoundTest, WithoutADeviceTheProgramRunsSilent) {
    WriteTone("sound\\t.wav", 100);
    const std::string path = vorn_test::GamePath("sound\\t.wav");
    // From here on ds points to a destroyed object, so the test goes through the free functions
    // and a local object instead.
    DirectSound_Destroy();
    DSSound* sound = nullptr;
    EXPECT_EQ(LoadSound(path.c_str(), &sound, 0x80, 0), kSoundFail);
    EXPECT_EQ(PlaySoundFile(path.c_str(), 0, &sound, 0x80), kSoundFail);
    EXPECT_EQ(PlaySoundFile(path.c_str(), 0, nullptr, 0x80), kSoundFail);
    EXPECT_EQ(sound, nullptr);
    DirectSound bare;  // never initialised
    EXPECT_EQ(bare.CreateBuffer(&sound, 0x80, MakePcmFormat(1, 44100, 16), nullptr, 64),
              kSoundFail);
    EXPECT_EQ(bare.LoadSound(path.c_str(), &sound, 0x80, 0), kSoundFail);

    // A driver that does not start: no global object, one log line.
    const std::string saved = std::getenv("SDL_AUDIODRIVER");
    platform::SetAudioPulledOutput(false);
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ResetLogState();
    EXPECT_EQ(DirectSound_Create(nullptr, nullptr), platform::kAudioNoDriver);
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_EQ(vorn_test::ReadLog(), "DirectSound::Initialize: DSERR_NODRIVER\r\n");
    ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    platform::SetAudioPulledOutput(true);
}

// Both threads add and remove sounds on the same device at once, and the totals at the end show
// whether an entry or an id was lost.
TEST_F(DirectSoundTest, TheSoundListIsSharedSafelyWithAWorkerThread) {
    WriteTone("music\\stream.wav", 2000);
    const std::string path = vorn_test::GamePath("music\\stream.wav");
    // The lambda refers to the local path and to ds, so the thread has to be joined before the
    // test ends.
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            DSSound* sound = nullptr;
            if (ds->LoadSound(path.c_str(), &sound, 0x80, 0x20000) == kSoundOk) {
                uint32_t play = 0;
                sound->GetCurrentPosition(&play, nullptr);
                sound->Release();
            }
        }
    });
    const WaveFormat mono = MakePcmFormat(1, 44100, 16);
    std::vector<DSSound*> mine;
    for (int i = 0; i < 200; ++i) {
        DSSound* sound = nullptr;
        ASSERT_EQ(ds->CreateBuffer(&sound, 0x80, mono, nullptr, 64), kSoundOk);
        sound->SetName("main");
        mine.push_back(sound);
        ds->FindSound("main");
        // Every second round releases the oldest sound, so removals happen in the middle of the
        // shared list while the worker changes it too. Of 200 sounds, 100 stay.
        if (i % 2) {
            mine.front()->Release();
            mine.erase(mine.begin());
        }
    }
    // The counts are settled only after the worker has finished. It releases what it loads, so
    // just the main thread's sounds remain, and 200 creations on each side bring nextId to 400.
    worker.join();
    EXPECT_EQ(ds->SoundCount(), mine.size());
    EXPECT_EQ(ds->nextId, 400);
}

}  // namespace
