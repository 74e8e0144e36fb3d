// Playing animations: starting labels, the one-page-change-a-frame rule, catch-up, seeking,
// label ends with their loop rules and callbacks, move and rotate tracks, extra shares and
// picture overrides. Time is given step by step, never read from a clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/direct_sound.h"
#include "platform/audio/audio.h"
#include "tests/sprite/billboard_fixture.h"
#include "tools/sound/wave_writer.h"

using namespace platform;

namespace {

// Runs short animation scripts on sprites and checks the page, the times, the transform and the
// callbacks after set amounts of time. The tests start label "a" with SetAnime, mostly with kPlay
// as base flags, then move time with Step, SeekAnime or a direct core update. A page lasts 0.2 s
// unless the script says otherwise, so "P0 1 2" is a label of 0.6 s, and most expected numbers
// follow from that. Where callbacks matter, a Recorder is attached before the label starts,
// because the first marker fires inside SetAnime.
constexpr uint32_t kPlay = kFlagVisible | kFlagPlaying;

// Collects what the two sprite callbacks report, in call order. The callbacks are static and get
// the recorder back through the user pointer, so a recorder must stay at its address for as long
// as the sprite can call it.
struct Recorder {
    std::vector<int32_t> markers;
    std::vector<double> ends;
    int endAnswer = 1;
    bool replay = false;  // the label-end callback starts the label again
    static int OnMarker(Billboard*, int32_t marker, void* user) {
        static_cast<Recorder*>(user)->markers.push_back(marker);
        return 1;
    }
    static int OnEnd(Billboard* sprite, double overshoot, void* user) {
        auto* r = static_cast<Recorder*>(user);
        r->ends.push_back(overshoot);
        // The restart happens while the player is still handling the label end, so a replay run
        // also covers re-entry into the player from its own callback.
        if (r->replay) sprite->SetPlaying(true);
        return r->endAnswer;
    }
    void Attach(Billboard* s) {
        s->markerCallback = {OnMarker, this};
        s->labelEndCallback = {OnEnd, this};
    }
};

}  // namespace

class AnimePlayerTest : public BillboardTest {};

TEST_F(AnimePlayerTest, StartingTheLabelThatPlaysChangesNothing) {
    Billboard* s = Sprite("PA0 1");
    Recorder r;
    r.Attach(s);
    ASSERT_TRUE(s->SetAnime("a", kPlay, 0));
    EXPECT_EQ(r.markers, std::vector<int32_t>{0});  // the first step is entered at once
    EXPECT_EQ(s->GetPage(), 0);
    EXPECT_STREQ(s->GetAnimeLabel(), "a");
    // Labels match without regard to case, so "A" is the label already playing. Had it started
    // again, the first step would have been entered twice and the list would hold a second 0.
    ASSERT_TRUE(s->SetAnime("A", kKeepFlags, 0));
    EXPECT_EQ(r.markers, std::vector<int32_t>{0});
    EXPECT_FALSE(s->SetAnime("missing", kKeepFlags, 0));
    EXPECT_NE(
        vorn_test::ReadLog().find("Billboard::SetAnime(one.qma): error. unknown label (missing)"),
        std::string::npos);
    // The null name goes directly to the player, and the failure is still logged under the
    // sprite's SetAnime with its file name.
    EXPECT_FALSE(s->player->SetAnime(nullptr, kKeepFlags, 0));
    EXPECT_NE(vorn_test::ReadLog().find("Billboard::SetAnime(one.qma): error. no label"),
              std::string::npos);
}

// One step of 1.0 s runs past a 0.6 s label. Without catch-up only page 1 is entered and the play
// time is set to its start, 0.2, while the label time keeps the full 1.0. With catch-up the pages
// are walked to the end, both times stop at 0.6 and playing ends.
TEST_F(AnimePlayerTest, CatchUpEntersEveryPassedStep) {
    struct Case {
        uint32_t flags;
        int32_t page;
        bool playing;
        double playTime, labelTime;
    } cases[] = {
        {kPlay, 1, true, 0.2, 1.0},                  // a late step shows from its own start
        {kPlay | kFlagCatchUp, 2, false, 0.6, 0.6},  // every step, then the label ends
    };
    for (const Case& c : cases) {
        Billboard* s = Sprite("P0 1 2");
        ASSERT_TRUE(s->SetAnime("a", c.flags, 0));
        Step(1.0);
        EXPECT_EQ(s->GetPage(), c.page) << c.flags;
        EXPECT_EQ(s->IsPlaying(), c.playing) << c.flags;
        EXPECT_NEAR(s->GetPlayTime(), c.playTime, 1e-9) << c.flags;
        EXPECT_NEAR(s->GetLabelTime(), c.labelTime, 1e-9) << c.flags;
        Billboard::Release(s);
    }
}

TEST_F(AnimePlayerTest, OnePageChangeAFrame) {
    Billboard* s = Sprite("P0 1A1 2");
    Recorder r;
    r.Attach(s);
    s->SetAnime("a", kPlay, 0);
    // 0.25 s lies inside page 1, which runs from 0.2 to 0.4, and this frame's one page change is
    // now spent.
    Step(0.25);
    EXPECT_EQ(s->GetPage(), 1);
    // Within the same frame: the step of the same page is entered, the next page waits.
    core->UpdateBillboards(0.2, 0);
    EXPECT_EQ(s->GetPage(), 1);
    EXPECT_EQ(r.markers, std::vector<int32_t>{0});
    // By now 0.65 s have been fed in, well past the 0.4 at which page 2 is due, yet the page holds
    // because no new frame has begun. The tiny Step below begins one, and that alone releases the
    // change.
    core->UpdateBillboards(0.2, 0);
    EXPECT_EQ(s->GetPage(), 1);
    Step(0.01);
    EXPECT_EQ(s->GetPage(), 2);
}

// Reaches 0.5 s in two ways, by a start time and by a seek, and expects the same page, position
// and flags from both. Only the markers differ.
TEST_F(AnimePlayerTest, SeekingFiresEventsButNoSoundsAndAppliesTracks) {
    // Pulled output is switched on before the sound device is created and switched off only after
    // it is destroyed, so the setting holds for the device's whole life.
    SetAudioPulledOutput(true);
    ASSERT_EQ(DirectSound_Create(nullptr, nullptr), kSoundOk);
    std::vector<int16_t> samples(4410, 3000);
    vorn_test::WriteGameFile("sound/ding.wav",
                             BuildWave(MakePcmFormat(1, 44100, 16), SampleBytes(samples)));
    for (bool by_start_time : {false, true}) {
        SCOPED_TRACE(by_start_time);
        Billboard* s = Sprite("P0 A1 B(ding)2 M30,0");
        Recorder r;
        r.Attach(s);
        if (by_start_time) {
            ASSERT_TRUE(s->SetAnime("a", kPlay, 0.5));
            EXPECT_TRUE(r.markers.empty());  // a start time seeks silently
        } else {
            ASSERT_TRUE(s->SetAnime("a", kPlay, 0));
            ASSERT_TRUE(s->SeekAnime(0.5));
            EXPECT_EQ(r.markers, (std::vector<int32_t>{0, 1}));
        }
        EXPECT_EQ(s->GetPage(), 2);
        // The step with the ding cue has been entered, but an empty cache shows that the seek did
        // not even load the sound.
        EXPECT_TRUE(core->soundCache().entries.empty());
        // The move of 30 is spread evenly over the 0.6 s label, so at 0.5 s it has covered 30 *
        // 0.5 / 0.6 = 25.
        EXPECT_NEAR(s->transform.position.x, 25, 1e-4);
        EXPECT_FALSE(s->flags & kFlagCatchUp);  // put back after the seek
        Billboard::Release(s);
    }
    // Playing through, the cue sounds; with bit 12 it does not.
    for (bool muted : {false, true}) {
        // The cache serves as evidence that a cue was played, so it has to be empty before each
        // run; the entry left by the unmuted run would otherwise count against the muted one.
        core->ClearSoundCache();
        Billboard* s = Sprite("P0 A1 B(ding)2");
        s->SetAnime("a", kPlay | (muted ? uint32_t{kFlagMuted} : 0u), 0);
        // Three separate frames are needed because a frame changes the page only once. The third
        // reaches 0.6, the label's end, where page 2 stays up.
        for (int i = 0; i < 3; ++i) Step(0.2);
        EXPECT_EQ(s->GetPage(), 2);
        EXPECT_EQ(core->soundCache().entries.size(), muted ? 0u : 1u) << muted;
        Billboard::Release(s);
    }
    core->ClearSoundCache();
    DirectSound_Destroy();
    SetAudioPulledOutput(false);
}

// A track of 30 over three pages gives 10 per 0.2 s step. Scale 2 doubles each share and mirroring
// negates it.
TEST_F(AnimePlayerTest, MoveTracksFollowScaleAndMirror) {
    struct Case {
        const char* what;
        float scale;
        uint32_t flags;
        bool mirrorAfterFirst;
        float x[3];
    } cases[] = {
        {"plain", 1, kPlay, false, {10, 20, 30}},
        {"scaled", 2, kPlay, false, {20, 40, 60}},
        {"mirrored", 1, kPlay | kFlagMirrorX, false, {-10, -20, -30}},
        {"mirrored on the way", 1, kPlay, true, {10, 0, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Billboard* s = Sprite("P0 1 2M30,0");
        s->SetScale(c.scale);
        s->SetAnime("a", c.flags, 0);
        for (int i = 0; i < 3; ++i) {
            Step(0.2);
            EXPECT_NEAR(s->transform.position.x, c.x[i], 1e-3) << i;
            // Flipping after the first step shows that moves are added piece by piece with the
            // flags of the moment: 10 stays, then two shares of -10 lead to 0 and -10. A position
            // computed afresh from the whole track would jump to -20 at the second step.
            if (i == 0 && c.mirrorAfterFirst) s->SetFlagBit2(true);
        }
        EXPECT_NEAR(s->transform.position.y, 0, 1e-6);
        Billboard::Release(s);
    }
}

// With a yaw of a quarter turn the 30 units along x end up wholly on z. The absolute value leaves
// the direction of the turn open.
TEST_F(AnimePlayerTest, ThreeDimensionalMovesTurnWithTheYaw) {
    Billboard* s = Sprite("P0 1 2M30,0", true);
    ASSERT_TRUE(s->Is3D());
    s->SetYaw(1.5707964f);
    s->SetAnime("a", kPlay, 0);
    for (int i = 0; i < 3; ++i) Step(0.2);
    EXPECT_NEAR(s->transform.position.x, 0, 1e-3);
    EXPECT_NEAR(std::fabs(s->transform.position.z), 30, 1e-3);
}

// The script gives degrees and the transform holds radians: half of the 0.4 s label turns 360
// degrees into pi. The remainder by a full turn accepts an end value of either 0 or two pi.
TEST_F(AnimePlayerTest, RotationsAddUpAndWrap) {
    Billboard* s = Sprite("P0 1R0,0,360");
    s->SetAnime("a", kPlay, 0);
    Step(0.2);
    EXPECT_NEAR(s->transform.rotation.z, 3.14159265f, 1e-4);
    Step(0.2);
    EXPECT_NEAR(std::fmod(s->transform.rotation.z, 6.2831855f), 0, 1e-3);
}

// A step of 0.7 s overshoots the 0.6 s label by 0.1. The loop carries that 0.1 into the next pass
// and does not call the end callback. Without the loop flag the callback receives the 0.1 as
// overshoot; a replay from there starts at 0.0, so the overshoot is not carried over.
TEST_F(AnimePlayerTest, LabelEndsLoopOrStop) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool replay;
        int32_t page;
        bool playing;
        double labelTime;
        size_t ends;
    } cases[] = {
        {"silent loop seeks into the next pass", kPlay | kFlagCatchUp | kFlagLoop, false, 0, true,
         0.1, 0},
        {"stops on the last page", kPlay | kFlagCatchUp, false, 2, false, 0.6, 1},
        {"the callback plays it again", kPlay | kFlagCatchUp, true, 0, true, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Billboard* s = Sprite("P0 1 2");
        Recorder r;
        r.replay = c.replay;
        r.Attach(s);
        s->SetAnime("a", c.flags, 0);
        Step(0.7);
        EXPECT_EQ(s->GetPage(), c.page);
        EXPECT_EQ(s->IsPlaying(), c.playing);
        EXPECT_NEAR(s->GetLabelTime(), c.labelTime, 1e-9);
        // Must be an ASSERT, since the check below reads the first element.
        ASSERT_EQ(r.ends.size(), c.ends);
        if (c.ends) {
            EXPECT_NEAR(r.ends[0], 0.1, 1e-9);
        }
        Billboard::Release(s);
    }
}

// The scripts in the list have labels without any length, where a loop that subtracts the label
// length would never use up its time. That part has no expectations about state; returning from
// the steps and from the far seek is the whole check.
TEST_F(AnimePlayerTest, LoopingLabelsOfNoLengthNeverHang) {
    for (const char* script : {"S0P0 1", "P", "S0P0A1"}) {
        SCOPED_TRACE(script);
        Billboard* s = Sprite(script);
        s->SetAnime("a", kPlay | kFlagLoop | kFlagCatchUp, 0);
        for (int i = 0; i < 5; ++i) Step(0.05);
        s->SeekAnime(1000);
        Billboard::Release(s);
    }
    // A very long overshoot of a short loop is folded into one pass.
    Billboard* s = Sprite("S1P0 1");
    s->SetAnime("a", kPlay | kFlagLoop | kFlagCatchUp, 0);
    // The label is two pages of 1 ms, so a million seconds would be 500 million passes if walked
    // one by one.
    core->Update(1e6, false, 0);
    EXPECT_LT(s->GetLabelTime(), 0.002 + 1e-9);
}

// The directives of the added share are keyed to the sprite's current page: behind the main share
// on page 1, gone on page 3. The cases run on one sprite and move forward in time, 0.3 s being
// page 1 and 0.7 s page 3.
TEST_F(AnimePlayerTest, ExtraSharesFollowTheirClothDirectives) {
    QmaFile cloth = Strip({{"@CLOTH", "[HIDE,3][ORDER,1,-1]"}});
    Put("cloth.qma", cloth);
    Billboard* s = Sprite("P0 1 2 3");
    Share* extra = s->AddExtraShareFromFile("cloth");
    ASSERT_NE(extra, nullptr) << vorn_test::ReadLog();
    EXPECT_EQ(extra->refCount, 1);  // the handle's reference
    EXPECT_TRUE(extra->pageMapInUse);
    s->SetAnime("a", kPlay | kFlagCatchUp, 0);
    struct Case {
        double to;
        std::vector<Share*> order;
    } cases[] = {
        {0.0, {s->share, extra}},
        {0.3, {extra, s->share}},  // ORDER puts it behind on page 1
        {0.7, {s->share}},         // hidden on page 3
    };
    for (const Case& c : cases) {
        // The first case skips the seek, so it checks the draw order as SetAnime itself leaves it.
        if (c.to > 0) {
            ASSERT_TRUE(s->SeekAnime(c.to));
        }
        ASSERT_TRUE(core->BuildDrawList(0));
        std::vector<Share*> drawn;
        for (const SpriteDrawItem* item : core->renderer().ordered) drawn.push_back(item->share);
        EXPECT_EQ(drawn, c.order) << c.to;
    }
    // The sprite's own share can't be removed this way; only added ones can.
    EXPECT_FALSE(s->RemoveExtraShare(s->share));
    EXPECT_TRUE(s->RemoveExtraShare(extra));
}

TEST_F(AnimePlayerTest, PictureOverrides) {
    Picture other{16, 16, std::vector<uint32_t>(256, 0xFF808080)};
    vorn_test::WriteGameFile("sprite/other.png", AsString(WritePng(other)));
    Billboard* s = Sprite("P0");
    ShareHandle* h = s->player->HandleOf(s->share);
    ASSERT_TRUE(s->ReplaceImage("strip.png", "other.png", nullptr));
    ASSERT_EQ(h->overrides.size(), 1u);
    ManagedTexture* replaced = h->overrides[0];
    EXPECT_EQ(replaced->request.name, "other.png");
    // The count is read here and compared after the repeated call, so the check holds whoever else
    // keeps a reference. Asking for the same picture in other letter case must neither swap the
    // texture nor take another reference.
    const int32_t refs = replaced->refCount;
    EXPECT_TRUE(s->ReplaceImage("strip.png", "OTHER.PNG", nullptr));
    EXPECT_EQ(h->overrides[0], replaced);
    EXPECT_EQ(replaced->refCount, refs);
    // A failed replacement does not fall back to the earlier override or to the share's own
    // picture. The graph stays empty until RestoreImage brings the share's texture back.
    EXPECT_FALSE(s->ReplaceImage("strip.png", "nosuch.png", nullptr));
    EXPECT_EQ(h->TextureOf(0), nullptr);  // a graph without a picture is not drawn
    EXPECT_TRUE(s->RestoreImage("strip.png", nullptr));
    EXPECT_EQ(h->TextureOf(0), s->share->graphs[0].texture);
    EXPECT_TRUE(s->RestoreImagesAll());
    EXPECT_TRUE(h->overrides.empty());
}

// A sprite that was never given a file must answer its getters with defaults, such as an empty
// label and a page time of 0.2, and must refuse and log label calls instead of crashing.
TEST_F(AnimePlayerTest, AnAnimationWithoutFileOrInitialisationFails) {
    Billboard s;
    EXPECT_EQ(s.flags, kDefaultBillboardFlags);
    EXPECT_TRUE(s.Is3D());
    EXPECT_EQ(s.GetPlayTime(), 0);
    EXPECT_EQ(s.GetPageTime(), 0.2);
    EXPECT_STREQ(s.GetAnimeLabel(), "");
    EXPECT_TRUE(s.GetMarkerTimes()->empty());
    EXPECT_FALSE(s.SetAnime("a", kKeepFlags, 0));
    EXPECT_FALSE(s.IsExistAnime("a"));
    EXPECT_NE(vorn_test::ReadLog().find("Billboard::IsExistAnime(): error. no initialize"),
              std::string::npos);
    EXPECT_EQ(CreateBillboard(new Billboard, "missing", 0), nullptr);
    EXPECT_NE(vorn_test::ReadLog().find("can't load animation billboard. (missing)"),
              std::string::npos);
}

// At 0.45 s the source shows page 2, which runs from 0.4 to 0.6, and the copy must show it at once
// without a step of its own. Colour and position come along too, and the copy goes to the front of
// the core's list.
TEST_F(AnimePlayerTest, CopiesPlayTheSameShareFromTheSameTime) {
    Billboard* s = Sprite("P0 1 2 3");
    s->SetAnime("a", kPlay | kFlagCatchUp, 0);
    Step(0.45);
    const float at[3] = {5, 6, 0};
    s->SetScreenPosition(at);
    s->SetColor(0x80FFFFFF);
    auto* copy = new Billboard;
    ASSERT_TRUE(copy->CopyFrom(s, kKeepFlags));
    EXPECT_EQ(copy->share, s->share);
    // Three references for each of the two sprites. Releasing the copy must give back exactly its
    // three and leave the source's untouched.
    EXPECT_EQ(s->share->refCount, 6);  // each sprite, its player and its handle
    EXPECT_EQ(copy->GetPage(), 2);
    EXPECT_EQ(copy->color, 0x80FFFFFFu);
    EXPECT_EQ(copy->transform.position.x, 5);
    EXPECT_EQ(core->Billboards().front(), copy);
    Billboard::Release(copy);
    EXPECT_EQ(s->share->refCount, 3);
}
