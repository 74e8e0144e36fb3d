// Adventure sprites: reading animation files (and rejecting broken ones), compiling label
// scripts, the timing of pages, moves, markers and sounds, sharing of definitions, drawing.
#include "sprite/adv/adv_sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/direct_sound.h"
#include "platform/audio/audio.h"
#include "platform/window/timers.h"
#include "tests/foundation/d3d_framework_fixture.h"
#include "tests/sprite/strip_files.h"
#include "tools/qma/qma_writer.h"
#include "tools/sound/wave_writer.h"

using namespace platform;

namespace {

// Visible and running but not looping, so a label played with these flags stops on its last page.
constexpr uint32_t kPlay = kAdvShown | kAdvRunning;

QmaFile Strip(std::vector<QmaLabel> labels, int level = 1, bool is3D = false) {
    return StripFile(std::move(labels), level, is3D);
}

std::vector<uint8_t> Bytes(const QmaFile& file) {
    return QmaBytes(file);
}

// The code words of a label, up to its end word.
std::vector<uint16_t> CodesOf(const AdvSpriteDef& def, const char* label) {
    // Labels are found as byte offsets into the code, and each word takes two bytes, hence the
    // step of 2. An unknown label gives the marker 0xDEAD, so that it cannot be mistaken for a
    // label that compiled to nothing.
    std::vector<uint16_t> words;
    const int32_t at = def.FindLabel(label);
    if (at < 0) return {0xDEAD};
    for (size_t p = static_cast<size_t>(at); def.Word(p) != kAdvCodeEnd; p += 2)
        words.push_back(def.Word(p));
    return words;
}

// Collects what the callbacks report; the pointer to it travels as their user value, so it must
// outlive the sprite's use of it. Setting eventResult to 0 makes the event callback ask for the
// sprite to be deleted. The end callback stores the milliseconds carried over into the next pass.
struct Recorder {
    std::vector<uint32_t> events, ends;
    int32_t eventResult = 1;
    static int32_t OnEvent(AdvSprite*, uint32_t index, void* user) {
        auto* r = static_cast<Recorder*>(user);
        r->events.push_back(index);
        return r->eventResult;
    }
    static int32_t OnEnd(AdvSprite*, uint32_t carried, void* user) {
        static_cast<Recorder*>(user)->ends.push_back(carried);
        return 1;
    }
};

}  // namespace

class AdvSpriteTest : public D3DFrameworkTest {
  protected:
    void SetUp() override {
        D3DFrameworkTest::SetUp();
        vorn_test::WriteGameFile("sprite/strip.png", AsString(StripPng()));
    }
    // The order matters. Deleting the sprites releases their definitions, and the empty definition
    // list proves that the reference counts came out even. The sound device goes only after that,
    // since definitions hold sounds, and the graphics fixture goes last.
    void TearDown() override {
        while (!AdvSpriteList().empty()) DeleteAdvSprite(AdvSpriteList().front());
        EXPECT_TRUE(AdvSpriteDefList().empty());
        if (GetDirectSound()) DirectSound_Destroy();
        D3DFrameworkTest::TearDown();
    }

    static void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        vorn_test::WriteGameFile("sprite/" + name, AsString(bytes));
    }
    static void Put(const std::string& name, const QmaFile& file) { Put(name, Bytes(file)); }

    // A loaded sprite of a strip file with one label.
    static AdvSprite* Sprite(const std::string& script, bool is3D = false) {
        // The file name is the same at each call, and loaded definitions are shared by file. A
        // test that calls this in a loop must delete its sprite first, or the new one would be
        // given the old script.
        Put("one.qma", Strip({{"a", script}}, 1, is3D));
        AdvSprite* s = CreateAdvSprite("one");
        EXPECT_NE(s, nullptr) << vorn_test::ReadLog();
        return s;
    }

    // Must run before a sprite with a sound cue is created, because the sounds are loaded with the
    // definition. The file lasts one second, 44100 samples at 44100 a second, so a cue just
    // started is still playing when a test asks.
    static void StartSound() {
        SetAudioPulledOutput(true);
        ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
        std::vector<int16_t> samples(44100, 6000);
        vorn_test::WriteGameFile("sound/ding.wav",
                                 BuildWave(MakePcmFormat(1, 44100, 16), SampleBytes(samples)));
    }
    static bool Playing(const DSSound* sound) {
        uint32_t status = 0;
        sound->buffer->GetStatus(&status);
        return status & kStatusPlaying;
    }
};

// --- Reading --------------------------------------------------------------------------------

TEST_F(AdvSpriteTest, ReadsEveryLevelOfBothKinds) {
    // All eight pairs of level and kind must give the same definition. Page 2 starts at pixel 2 *
    // 16 = 32 of the strip and is 16 pixels wide. The sprite is deleted at the end of each pass so
    // that the next file is really read.
    for (bool is3D : {false, true})
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level << (is3D ? " QMX" : " QMA"));
            QmaFile f = Strip({{"a", "p0"}, {"b", "p1"}}, level, is3D);
            if (level == 3) f.transforms = {{1, 0, {0.5f, 0, 0}, {2, 2, 2}}};
            Put("lv.qma", f);
            AdvSprite* s = CreateAdvSprite("lv");
            ASSERT_NE(s, nullptr) << vorn_test::ReadLog();
            const AdvSpriteDef& d = *s->Def();
            EXPECT_EQ(d.is3D, is3D);
            EXPECT_EQ(d.imageCount, 1);
            EXPECT_EQ(d.pageCount, 4);
            EXPECT_EQ(d.labelCount, 2);
            ASSERT_EQ(d.cells.size(), 4u);
            EXPECT_EQ(d.cells[2].page, 2);
            EXPECT_FLOAT_EQ(d.cells[2].source[0], 32);
            EXPECT_FLOAT_EQ(d.cells[2].dest[2], 16);
            EXPECT_TRUE(s->HasLabel("B"));
            DeleteAdvSprite(s);
        }
}

TEST_F(AdvSpriteTest, KeepsPointsPackedAsStored) {
    // A packed point holds two signed coordinates in one word, and the negative ones here make
    // sure that the reader passes the word on unchanged.
    const uint32_t p = PackQmaPoint(3, -4), q = PackQmaPoint(-7, 8);
    QmaFile f = Strip({{"a", "p0"}}, 1);
    // Level 1: an absent first point hides the second.
    f.points = {{kQmaNoPoint, q}, {p}, {p, q}, {}};
    Put("pt.qma", f);
    AdvSprite* s = CreateAdvSprite("pt");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Def()->points, (std::vector<std::vector<uint32_t>>{{}, {p}, {p, q}, {}}));
    DeleteAdvSprite(s);

    // Level 2 stores a list of any length for each page, so three points on one page must survive.
    // The sprite of the first file was deleted above, or its definition would be shared instead of
    // reading the new file.
    f.level = 2;
    f.points = {{}, {p, q, p}, {q}, {}};
    Put("pt.qma", f);
    s = CreateAdvSprite("pt");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Def()->points, f.points);
    DeleteAdvSprite(s);
}

TEST_F(AdvSpriteTest, RejectsBrokenFilesWithAReason) {
    // Overwrites bytes in place and keeps the file's length, so the damage is limited to the field
    // at that offset. The offset and the new bytes must lie within the file.
    auto patched = [](QmaFile f, size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = Bytes(f);
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<ptrdiff_t>(at));
        return b;
    };
    const QmaFile good = Strip({{"a", "p0"}});
    const std::vector<uint8_t> good_bytes = Bytes(good);
    QmaFile many = good;
    many.images.assign(33, {"strip.png", 0});
    QmaFile bad_cell = good;
    bad_cell.cells[3].image = 1;
    QmaFile no_image = good;
    no_image.images[0].file = "gone.png";
    QmaFile level2 = Strip({{"a", "p0"}}, 2);
    const size_t point_count_at = 12 + 256;
    // The patched numbers are little-endian: FF FF is the count -1 as a signed 16-bit word, 40 42
    // 0F 00 is a point count of 1000000, and F0 FF is the script offset 65520, all far from what
    // the small strip file can hold.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* logged;
    } cases[] = {
        {"11 bytes", std::vector<uint8_t>(good_bytes.begin(), good_bytes.begin() + 11), "header"},
        {"unknown version", patched(good, 0, {'Q', 'M', 'A', '9'}), "unknown version"},
        {"another format", patched(good, 0, {'P', 'K', 3, 4}), "not a sprite-animation file"},
        {"negative count", patched(good, 6, {0xFF, 0xFF}), "negative count"},
        {"33 images", Bytes(many), "33 images"},
        {"cell of a missing image", Bytes(bad_cell), "beyond the images"},
        {"point count beyond the file", patched(level2, point_count_at, {0x40, 0x42, 0x0F, 0}),
         "point count"},
        {"script outside the file", patched(good, good_bytes.size() - 2 - 4, {0xF0, 0xFF}),
         "outside the file"},
        {"page beyond the codes", Bytes(Strip({{"a", "p65280"}})), "out of range"},
        {"page list beyond 64 KB", Bytes(Strip({{"a", "p0-65000"}, {"b", "p0-65000"}})), "64 KB"},
        {"sound name too long", Bytes(Strip({{"a", "p(" + std::string(64, 'x') + ")"}})),
         "sound name"},
        {"open sound cue", Bytes(Strip({{"a", "p1(ding"}})), "without"},
        {"missing picture", Bytes(no_image), "gone.png"},
        {"section beyond the end", patched(Strip({{"a", "p0"}}, 3), 24, {0, 0, 1, 0}),
         "cell section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reason is searched for in the log, so lines of an earlier case must be gone.
        ResetLogState();
        Put("bad.qma", c.bytes);
        EXPECT_EQ(CreateAdvSprite("bad"), nullptr);
        EXPECT_NE(vorn_test::ReadLog().find(c.logged), std::string::npos) << vorn_test::ReadLog();
        // A refused file may leave neither a sprite nor a definition behind, even when the fault
        // shows up after part of the file was read.
        EXPECT_TRUE(AdvSpriteList().empty());
        EXPECT_TRUE(AdvSpriteDefList().empty());
    }
}

// Level 3 with two labels and a transform gives the file several kinds of section, and cutting it
// at each length from 0 to one byte short tries every boundary between and inside them. The whole
// file is parsed at the end to show that the cuts were the reason for the refusals.
TEST_F(AdvSpriteTest, EveryCutOfAFileIsRejected) {
    QmaFile f = Strip({{"a", "s30p0-3"}, {"b", "p3m4,4"}}, 3);
    f.transforms = {{1, 0, {0, 0, 0}, {1, 1, 1}}};
    const std::vector<uint8_t> bytes = Bytes(f);
    for (size_t n = 0; n < bytes.size(); ++n) {
        AdvSpriteDef def;
        ASSERT_FALSE(ParseAdvSpriteImage(bytes.data(), n,
                                         vorn_test::GamePath("sprite\\cut.qma").c_str(), &def,
                                         DefaultAdvSpriteLoaders()))
            << n;
    }
    AdvSpriteDef def;
    EXPECT_TRUE(ParseAdvSpriteImage(bytes.data(), bytes.size(),
                                    vorn_test::GamePath("sprite\\cut.qma").c_str(), &def,
                                    DefaultAdvSpriteLoaders()));
}

TEST_F(AdvSpriteTest, CompilesLabelScripts) {
    // Short names for the code words keep the expected lists below readable.
    const uint16_t S = kAdvCodeSpeed, P = kAdvCodeList, E = kAdvCodeListEnd, M = kAdvCodeMove,
                   K = kAdvCodeMarker;
    // In a page list a range without a start begins at page 1, so "-2" gives 1 and 2, and a
    // backward range such as "5-4" keeps its first page only. A letter becomes its place in the
    // alphabet counted from 0, so 'q' is marker 16. Fractions are cut towards zero: 2.7 gives 2
    // and -4.5 gives -4. An unknown character empties the whole label, including what was already
    // compiled.
    struct Case {
        const char* script;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"s100p1,2", {S, 100, P, 1, 2, E}},
        {"P0-3", {P, 0, 1, 2, 3, E}},
        {"p-2 5-4", {P, 1, 2, 5, E}},
        {"p1 2 q 3", {P, 1, 2, K, 16, 3, E}},
        {"p2.7", {P, 2, E}},
        {"s40006p1--99999999999999999999",
         {S, 32767, P, 1, E}},  // numbers beyond their words are held at the limit
        {"\t s5 ,p1", {S, 5, P, 1, E}},
        {"p1m30,, -4.5", {P, 1, E, M, 30, static_cast<uint16_t>(-4)}},
        {"p1(nosuch)2", {P, 1, 2, E}},  // a sound that cannot be loaded is left out
        {"r", {}},
        {"p1[", {}},
        {"p1n", {}},  // "n" ends the list and is no command
    };
    // All scripts go into one file as labels "l0", "l1" and so on, and are looked up with a
    // capital 'L' to show that case is ignored.
    std::vector<QmaLabel> labels;
    for (size_t i = 0; i < std::size(cases); ++i)
        labels.push_back({"l" + std::to_string(i), cases[i].script});
    Put("codes.qma", Strip(labels));
    AdvSprite* s = CreateAdvSprite("codes");
    ASSERT_NE(s, nullptr) << vorn_test::ReadLog();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CodesOf(*s->Def(), ("L" + std::to_string(i)).c_str()), cases[i].codes)
            << cases[i].script;
    EXPECT_EQ(s->Def()->FindLabel("missing"), -1);
}

TEST_F(AdvSpriteTest, ThreeDimensionalMovesAreFloats) {
    AdvSprite* s = Sprite("p0-1m1.5,2 -3", true);
    const std::vector<uint16_t> codes = CodesOf(*s->Def(), "a");
    // The list takes four words: its start, pages 0 and 1, and its end. The move takes seven: its
    // code and three floats of two words each. The check is fatal because the loop reads up to
    // word 10.
    ASSERT_EQ(codes.size(), 4u + 7u);
    float f[3];
    for (int i = 0; i < 3; ++i) {
        // Each float is stored as two 16-bit words with the low half first. The bits are joined
        // and copied with memcpy, which avoids reading an integer through a float pointer.
        const uint32_t bits = codes[5 + 2 * i] | static_cast<uint32_t>(codes[6 + 2 * i]) << 16;
        std::memcpy(&f[i], &bits, 4);
    }
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], -3.0f);
    s->SetAnime("a", kPlay, 0);
    // Long enough to finish both pages, so the whole move has been applied. It goes to position3D,
    // and the flat position stays at 0.
    s->Advance(1000);
    EXPECT_FLOAT_EQ(s->position3D[0], 1.5f);
    EXPECT_FLOAT_EQ(s->position3D[2], -3.0f);
    EXPECT_EQ(s->x, 0);
}

// --- Playing --------------------------------------------------------------------------------

TEST_F(AdvSpriteTest, PagesFollowTheSpeed) {
    // The time of the first step is passed to SetAnime(), the others to Advance(). Without a speed
    // a page lasts 20 ms: after 19 ms page 0 is still shown, and 1 ms more brings page 1. The four
    // pages end at 80 ms, where the sprite stops on page 3.
    struct Step {
        uint32_t ms;
        int32_t page;
        bool running;
    };
    struct Case {
        const char* script;
        std::vector<Step> steps;
    } cases[] = {
        {"p0-3",
         {{0, 0, true},
          {19, 0, true},
          {1, 1, true},
          {20, 2, true},
          {20, 3, true},
          {19, 3, true},
          {1, 3, false}}},
        {"s100p1,2", {{0, 1, true}, {100, 2, true}, {99, 2, true}, {1, 2, false}}},
        // A list passed in one step ends on its last page.
        {"p0-3 s50 p1", {{0, 0, true}, {75, 3, true}, {10, 1, true}}},
        {"r", {{0, -1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        AdvSprite* s = Sprite(c.script);
        // A script without any code still counts as a known label: the call succeeds, but no page
        // is chosen and the sprite is not running.
        ASSERT_TRUE(s->SetAnime("a", kPlay, c.steps[0].ms));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(s->Advance(c.steps[i].ms), 1);
            }
            EXPECT_EQ(s->page, c.steps[i].page) << "step " << i;
            EXPECT_EQ((s->flags & kAdvRunning) != 0, c.steps[i].running) << "step " << i;
        }
        DeleteAdvSprite(s);
    }
}

TEST_F(AdvSpriteTest, LoopingCarriesTheOvershoot) {
    Recorder r;
    AdvSprite* s = Sprite("s10p0,1");
    s->SetEndCallback(Recorder::OnEnd, &r);
    s->SetAnime("a", kPlay | kAdvLoop, 0);
    EXPECT_EQ(s->page, 0);
    s->Advance(25);  // 26 ms into a 20 ms list: 6 ms into the next pass
    EXPECT_EQ(r.ends, std::vector<uint32_t>{6});
    EXPECT_EQ(s->page, 0);
    EXPECT_EQ(s->pageTime, 6);
    // The 6 ms carried over and these 5 make 11, past the 10 ms of page 0.
    s->Advance(5);
    EXPECT_EQ(s->page, 1);

    // Without the loop flag the same step stops on the last page.
    s->SetAnime("a", kPlay, 0);
    // 25 ms go beyond both pages, which take 20 ms together. The rest is not carried on, because
    // there is no next pass.
    s->Advance(25);
    EXPECT_EQ(s->page, 1);
    EXPECT_FALSE(s->flags & kAdvRunning);
}

TEST_F(AdvSpriteTest, LoopingLabelsThatTakeNoTimePlayOnce) {
    // These labels have a zero or negative speed or no pages, so a pass uses up none of the step.
    // Looping on until the time is spent would never end; such a label must stop instead, with at
    // most two calls of the end callback.
    for (const char* script : {"s0p1,2", "p", "q", "s-5p1"}) {
        SCOPED_TRACE(script);
        Recorder r;
        AdvSprite* s = Sprite(script);
        s->SetEndCallback(Recorder::OnEnd, &r);
        s->SetAnime("a", kPlay | kAdvLoop, 0);
        s->Advance(100);
        EXPECT_FALSE(s->flags & kAdvRunning);
        EXPECT_LE(r.ends.size(), 2u);
        DeleteAdvSprite(s);
    }
}

// The move is divided by the number of pages in the list before it, and each page applies its
// share when it appears: 30 / 3 = 10 across and -6 / 3 = -2 down, the first share already in
// SetAnime(). Mirroring turns the direction round, so x goes from 100 to 90, 80 and 70.
TEST_F(AdvSpriteTest, MovesSpreadOverTheListsPages) {
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "plain");
        AdvSprite* s = Sprite("p1-3 m30,-6");
        s->x = 100;
        s->y = 50;
        const uint32_t mirror = mirrored ? kAdvMirrorX | kAdvMirrorY : 0;
        s->SetAnime("a", kPlay | mirror, 0);
        const float dir = mirrored ? -1.0f : 1.0f;
        EXPECT_EQ(s->x, 100 + dir * 10);
        EXPECT_EQ(s->y, 50 - dir * 2);
        s->Advance(20);
        EXPECT_EQ(s->x, 100 + dir * 20);
        // The rest of the list at once.
        s->Advance(500);
        // A step that runs past the end still applies the shares of the pages it jumps over, so
        // the total is the full move whatever the step size.
        EXPECT_EQ(s->x, 100 + dir * 30);
        EXPECT_EQ(s->y, 50 - dir * 6);
        DeleteAdvSprite(s);
    }
}

// The marker stands between pages 2 and 3. Nothing is reported while page 2 is shown; the step
// that leaves it reports 16, the number of 'q', and then shows page 3.
TEST_F(AdvSpriteTest, MarkersFireBeforeTheirPage) {
    Recorder r;
    AdvSprite* s = Sprite("p1 2 q 3");
    s->SetEventCallback(Recorder::OnEvent, &r);
    s->SetAnime("a", kPlay, 0);
    s->Advance(20);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(s->page, 2);
    s->Advance(20);
    EXPECT_EQ(r.events, std::vector<uint32_t>{16});
    EXPECT_EQ(s->page, 3);
}

TEST_F(AdvSpriteTest, AStepPastAListFiresItsMarkersButPlaysNoSound) {
    StartSound();
    Recorder r;
    AdvSprite* s = Sprite("p0 a (ding) 1 b 2");
    // Fatal on failure, because the next line takes the first sound of the definition.
    ASSERT_EQ(s->Def()->soundCount, 1);
    DSSound* ding = s->Def()->sounds[0];
    s->SetEventCallback(Recorder::OnEvent, &r);
    s->SetAnime("a", kPlay, 0);
    s->Advance(1000);
    EXPECT_EQ(r.events, (std::vector<uint32_t>{0, 1}));
    EXPECT_FALSE(Playing(ding));

    // Played page by page, the cue sounds at the master volume.
    r.events.clear();
    // Playing again from the start and stepping by one page shows the contrast: the same cue now
    // sounds, since its page is reached and not jumped over.
    s->SetAnime("a", kPlay, 0);
    s->Advance(20);
    EXPECT_TRUE(Playing(ding));
    // Starts at a value no buffer reports, since 0 is the loudest setting. A result of 0 must
    // therefore come from the call.
    int32_t volume = 1;
    ding->GetVolume(&volume);
    EXPECT_EQ(volume, 0);
}

TEST_F(AdvSpriteTest, AnEventCallbacksZeroDeletesTheSprite) {
    Recorder r;
    r.eventResult = 0;
    AdvSprite* s = Sprite("p0 a 1");
    s->SetEventCallback(Recorder::OnEvent, &r);
    s->SetAnime("a", kPlay, 0);
    // The 0 tells the caller that the sprite is gone. The pointer must not be used after this, and
    // the test looks only at the list.
    EXPECT_EQ(s->Advance(20), 0);
    EXPECT_TRUE(AdvSpriteList().empty());

    // A sprite held in another object cannot be freed: it only loses its definition.
    Put("one.qma", Strip({{"a", "p0 a 1"}}));
    {
        // This sprite lives on the stack, so it must not be deleted as the one above was. It drops
        // its definition instead, and a later Advance() has to cope with that and return 0 again.
        AdvSprite held;
        ASSERT_TRUE(held.Load("one"));
        held.SetEventCallback(Recorder::OnEvent, &r);
        held.SetAnime("a", kPlay, 0);
        EXPECT_EQ(held.Advance(20), 0);
        EXPECT_EQ(held.Def(), nullptr);
        EXPECT_EQ(held.Advance(20), 0);
    }
}

TEST_F(AdvSpriteTest, CallbacksCanStopOrRestartTheSprite) {
    Put("two.qma", Strip({{"a", "p0"}, {"b", "p2,3"}}));
    AdvSprite* s = CreateAdvSprite("two");
    ASSERT_NE(s, nullptr);
    // The stand pictures' way: at the end of one label start the next.
    s->SetEndCallback(
        [](AdvSprite* self, uint32_t, void*) { return self->SetAnime("b", kPlay, 0) ? 1 : 0; },
        nullptr);
    s->SetAnime("a", kPlay, 0);
    // Page 0 ends after 20 ms, and the end callback starts "b" from inside this call. The sprite
    // must carry on with the new label and not finish the old one, so page 2 is shown and the
    // result is still 1.
    EXPECT_EQ(s->Advance(30), 1);
    EXPECT_STREQ(s->label, "b");
    EXPECT_EQ(s->page, 2);

    s->SetEndCallback(nullptr, nullptr);
    // A 0 from the update callback stops the sprite without deleting it. SetAnime() already runs
    // the callback, so the running flag is gone before the first Advance().
    s->SetUpdateCallback([](AdvSprite*, uint32_t, void*) { return 0; }, nullptr);
    s->SetAnime("b", kPlay, 0);
    EXPECT_FALSE(s->flags & kAdvRunning);
    EXPECT_EQ(s->Advance(20), 1);  // no longer running

    // Copied, because the label belongs to the sprite and a failed SetAnime() must be shown to
    // leave it unchanged.
    const std::string before = s->label;
    EXPECT_FALSE(s->SetAnime("nosuch", kPlay, 0));
    EXPECT_EQ(s->label, before);
}

// The callback calls SetAnime(), which can reach the end of the new label at once and so arrive at
// the callback again. If that inner end were reported too, the two would call each other without
// limit. The counter shows that one end from outside gives one call.
TEST_F(AdvSpriteTest, AnEndCallbackIsNotCalledAgainFromInsideItself) {
    // The end of "a" starts "b", which ends as soon as it starts: an empty label, one that a
    // bad character emptied, one with a speed and no pages; looping or not.
    struct Case {
        const char* script;
        uint32_t flags;
    };
    const Case cases[] = {{"", kPlay}, {"[p1", kPlay}, {"s150", kPlay}, {"s150", kPlay | kAdvLoop}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Put("two.qma", Strip({{"a", "p0"}, {"b", c.script}}));
        AdvSprite* s = CreateAdvSprite("two");
        ASSERT_NE(s, nullptr);
        // The callback is a plain function pointer and cannot capture anything, so the flags and
        // the counter reach it through the user value. The object must live until the sprite is
        // deleted at the end of the pass.
        struct Restart {
            uint32_t flags;
            int calls = 0;
        } restart{c.flags};
        s->SetEndCallback(
            [](AdvSprite* self, uint32_t, void* user) {
                auto* r = static_cast<Restart*>(user);
                ++r->calls;
                return self->SetAnime("b", r->flags, 0) ? 1 : 0;
            },
            &restart);
        s->SetAnime("a", kPlay, 0);
        EXPECT_EQ(s->Advance(30), 1);
        EXPECT_EQ(restart.calls, 1);
        EXPECT_STREQ(s->label, "b");
        EXPECT_FALSE(s->flags & kAdvRunning);
        // Started from outside, the empty label's end calls the callback once more.
        EXPECT_TRUE(s->SetAnime("b", c.flags, 0));
        // The first call came from the end of "a", the second from this start of "b". The callback
        // starts "b" once more, but that end lies inside the callback and is not counted.
        EXPECT_EQ(restart.calls, 2);
        EXPECT_FALSE(s->flags & kAdvRunning);
        DeleteAdvSprite(s);
    }
}

TEST_F(AdvSpriteTest, UpdatingSurvivesASpriteDeletedByAnother) {
    AdvSprite* first = Sprite("s10p0-3");
    AdvSprite* second = CreateAdvSprite("one");
    ASSERT_NE(second, nullptr);
    // Started before the callback is set, because SetAnime() runs the update callback too and
    // would delete the second sprite before the walk under test begins.
    first->SetAnime("a", kPlay, 0);
    first->SetUpdateCallback(
        [](AdvSprite*, uint32_t, void* user) {
            // The callback removes another sprite from the list while UpdateAdvSprites() is
            // walking through it, so the walk must not hold on to a neighbour it has not reached
            // yet. It gets the address of the test's variable and sets it to null, which shows
            // that it ran.
            DeleteAdvSprite(*static_cast<AdvSprite**>(user));
            *static_cast<AdvSprite**>(user) = nullptr;
            return 1;
        },
        &second);
    UpdateAdvSprites(15);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(AdvSpriteList().size(), 1u);
    EXPECT_EQ(first->page, 1);

    // A step of 0 only clears the drawn flags.
    first->drawn = true;
    UpdateAdvSprites(0);
    EXPECT_FALSE(first->drawn);
    EXPECT_EQ(first->page, 1);
}

// --- Sharing and drawing --------------------------------------------------------------------

TEST_F(AdvSpriteTest, SpritesOfOneFileShareItsDefinition) {
    Put("strip.qma", Strip({{"a", "p1"}}));
    AdvSprite* one = CreateAdvSprite("strip");
    // The second name differs in letter case and carries the extension, yet it must lead to the
    // same loaded definition.
    AdvSprite* two = CreateAdvSprite("STRIP.qma");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->Def(), two->Def());
    EXPECT_EQ(one->Def()->refCount, 2);
    EXPECT_EQ(AdvSpriteDefList().size(), 1u);

    // The definition has to survive this, since the other sprite still counts as a user and is
    // drawn from it next.
    DeleteAdvSprite(one);
    two->x = 40;
    two->y = 30;
    two->SetAnime("a", kPlay, 0);
    DrawAdvSprites();
    const vorn_test::Picture p = Frame();
    // The sprite covers 16 by 16 pixels from (40, 30), so this is a point inside it and shows the
    // block of page 1. The lower bound is 30 + 16 = 46.
    EXPECT_EQ(p.Rgb(48, 38), kStripBlock[1] & 0xFFFFFF);
    EXPECT_EQ(two->bounds[0], 40);
    EXPECT_EQ(two->bounds[3], 46);

    // The last user is gone, so both the definition and its texture must be freed.
    DeleteAdvSprite(two);
    EXPECT_TRUE(AdvSpriteDefList().empty());
    EXPECT_TRUE(D3D_TextureList().empty());
}

// The page is 16 pixels wide and doubled to 32. Mirrored, it extends to the left of its position,
// from 60 - 32 = 28 to 60, so the pixel at 40 is covered and the one at 62 is not. The second
// sprite runs without the shown flag and must leave no pixels.
TEST_F(AdvSpriteTest, DrawsMirroredScaledAndOnlyOncePerFrame) {
    AdvSprite* mirrored = Sprite("p2");
    mirrored->x = 60;
    mirrored->y = 40;
    mirrored->scaleX = 2;
    mirrored->SetAnime("a", kPlay | kAdvMirrorX, 0);
    AdvSprite* hidden = CreateAdvSprite("one");
    hidden->x = 80;
    hidden->SetAnime("a", kAdvRunning, 0);
    DrawAdvSprites();
    vorn_test::Picture p = Frame();
    EXPECT_EQ(p.Rgb(40, 48), kStripBlock[2] & 0xFFFFFF);  // 32 pixels to the left of the origin
    EXPECT_EQ(p.Rgb(62, 48), 0u);
    EXPECT_EQ(p.Rgb(84, 8), 0u);
    EXPECT_EQ(mirrored->bounds[0], 28);
    EXPECT_EQ(mirrored->bounds[2], 60);

    // Drawn already: not again until the next advance.
    device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1, 0);
    // The picture was cleared just above, so if this call drew the sprite again its colour would
    // be back. The drawn flag set by the first call prevents that until UpdateAdvSprites() clears
    // it.
    DrawAdvSprites();
    p = Frame();
    EXPECT_EQ(p.Rgb(40, 48), 0u);
    UpdateAdvSprites(16);
    DrawAdvSprites();
    p = Frame();
    EXPECT_EQ(p.Rgb(40, 48), kStripBlock[2] & 0xFFFFFF);
}

TEST_F(AdvSpriteTest, CellsKeepTheirExactTexelsUnderATextureReduction) {
    // Halved, the strip's blocks are 8 texels wide, and a cell from image pixel 15 to 19
    // addresses texels 7.5 to 9.5: its first drawn pixel still samples block 0, the others
    // block 1. Rounded to whole texels the cell would start in block 1.
    D3D_SetTextureReduction(2);
    // The reduction is in force before the file is loaded, because cells are converted to texels
    // of the loaded texture: 15 / 2 = 7.5 and 19 / 2 = 9.5.
    QmaFile f = Strip({{"a", "p0"}});
    f.cells = {{0, 0, 15, 0, 4, 16, 0, 0}};
    Put("cell.qma", f);
    AdvSprite* s = CreateAdvSprite("cell");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Def()->textures[0]->textureWidth, 32u);
    EXPECT_FLOAT_EQ(s->Def()->cells[0].source[0], 7.5f);
    EXPECT_FLOAT_EQ(s->Def()->cells[0].source[2], 9.5f);
    s->x = 10;
    s->y = 10;
    s->SetAnime("a", kPlay, 0);
    DrawAdvSprites();
    vorn_test::Picture p = Frame();
    // Each screen pixel covers half a texel and is sampled at its centre. The first reads at 7.5 +
    // 0.25 = 7.75, still in block 0; the second reads at 8.25, already in block 1. The cell is 4
    // pixels wide, so x = 14 is background.
    EXPECT_EQ(p.Rgb(10, 12), kStripBlock[0] & 0xFFFFFF);
    for (uint32_t x = 11; x < 14; ++x) EXPECT_EQ(p.Rgb(x, 12), kStripBlock[1] & 0xFFFFFF) << x;
    EXPECT_EQ(p.Rgb(14, 12), 0u);
}

TEST_F(AdvSpriteTest, AMoveThatLoopsForEverKeepsTheBoundsDefined) {
    // Each pass of the label moves the sprite 32767 pixels on; a long step passes it often.
    AdvSprite* s = Sprite("s1p0,1 m32767,-32767");
    s->SetAnime("a", kPlay | kAdvLoop, 0);
    // One pass takes 2 ms, so a step of 100000 ms holds about 50000 passes and moves the sprite by
    // some 1.6e9 pixels. Three steps reach about 4.9e9, beyond the range of a 32-bit integer.
    for (int i = 0; i < 3; ++i) s->Advance(100000);
    EXPECT_GT(s->x, 3e9f);
    EXPECT_LT(s->y, -3e9f);
    DrawAdvSprites();
    EXPECT_EQ(s->bounds[0], 9999);  // the bounds start at (9999, 9999, 0, 0)
    // Converting a float outside the integer range is undefined in C++, so the bounds must be held
    // at the limits before the conversion.
    EXPECT_EQ(s->bounds[2], INT32_MAX);
    EXPECT_EQ(s->bounds[1], INT32_MIN);
    s->x = std::numeric_limits<float>::quiet_NaN();
    // Clears the drawn flag, without which the next draw would skip the sprite and leave the old
    // bounds. Not a number fits no limit either, so it is turned into 0.
    UpdateAdvSprites(1);
    DrawAdvSprites();
    EXPECT_EQ(s->bounds[0], 0);
}

TEST_F(AdvSpriteTest, ImageFormatsFollowTheDisplay) {
    // The texture format depends on the display and on what the image needs. On a 16-bit display
    // an opaque image takes the display's own format and one with full alpha takes A4R4G4B4.
    // Palette images are turned into a format with direct colours in each case, even when the
    // display is unknown, while L8 is kept.
    struct Case {
        uint32_t display, image, result;
    } cases[] = {
        {kFmtX8R8G8B8, kFmtP8, kFmtA8R8G8B8},
        {kFmtA8R8G8B8, kFmtA2R10G10B10, kFmtA8R8G8B8},
        {kFmtX8R8G8B8, kFmtR8G8B8, kFmtR8G8B8},
        {kFmtR5G6B5, kFmtX8R8G8B8, kFmtR5G6B5},
        {kFmtX1R5G5B5, kFmtA8R8G8B8, kFmtA4R4G4B4},
        {kFmtA4R4G4B4, kFmtP8, kFmtA1R5G5B5},
        {kFmtR5G6B5, kFmtL8, kFmtL8},
        {kFmtUnknown, kFmtA8P8, kFmtA8R8G8B8},
        {kFmtUnknown, kFmtR5G6B5, kFmtR5G6B5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapImageFormat(c.display, c.image), c.result) << c.display << " " << c.image;

    // A palette file is reported as A8R8G8B8 and not as a palette format. A file that is missing
    // and one that is no picture give the same answer, kFmtUnknown.
    Picture two{2, 1, {0xFFFF0000, 0xFF0000FF}};
    vorn_test::WriteGameFile("bmp/pal.png", AsString(WritePng(two, PngKind::kPalette)));
    vorn_test::WriteGameFile("bmp/rgba.png", AsString(WritePng(two)));
    EXPECT_EQ(ProbeImageFormat(vorn_test::GamePath("bmp\\pal.png").c_str()), kFmtA8R8G8B8);
    EXPECT_EQ(ProbeImageFormat(vorn_test::GamePath("bmp\\rgba.png").c_str()), kFmtA8R8G8B8);
    EXPECT_EQ(ProbeImageFormat(vorn_test::GamePath("bmp\\none.png").c_str()), kFmtUnknown);
    vorn_test::WriteGameFile("bmp/junk.png", "not a picture");
    EXPECT_EQ(ProbeImageFormat(vorn_test::GamePath("bmp\\junk.png").c_str()), kFmtUnknown);
}
