// Animation sets and the controller: key interpolation and playback types, the compact
// form, keyed speeds and weights integrated over a step, blending of two tracks, callback
// keys passed in order across loops and bounces, and matrix decomposition.
#include "platform/xfile/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace platform;

// Keys are timed in ticks and positions in seconds, so tick 100 is 1.0 s, and a set whose last key
// is there has a period of one second.
constexpr double kTicks = 100;

// One animation "bone" moving from x = 0 at tick 0 to x = 10 at tick 100, and turning a
// quarter about y on the way.
XAnimationSet* MakeSet(const char* name, uint32_t playback, std::vector<XCallbackKey> keys = {},
                       float to_x = 10) {
    // The caller gets the reference that creation made and must release it.
    XAnimationSet* s = nullptr;
    EXPECT_EQ(XAnimationSet::CreateKeyframed(name, kTicks, playback, 1, keys, &s), kGfxOk);
    // The middle key lies exactly half way, so the motion is a straight line. The compression test
    // depends on this to see that key dropped.
    const XKeyVector3 translation[] = {{0, {0, 0, 0}}, {50, {to_x / 2, 0, 0}}, {100, {to_x, 0, 0}}};
    const XKeyQuaternion rotation[] = {{0, {}},
                                       {100, QuaternionRotationAxis({0, 1, 0}, 1.5707964f)}};
    EXPECT_EQ(s->RegisterAnimationSRTKeys("bone", {}, rotation, translation, nullptr), kGfxOk);
    return s;
}

TEST(XAnimationSet, InterpolatesAndFoldsPositionsByPlayback) {
    XAnimationSet* loop = MakeSet("loop", kPlaybackLoop);
    EXPECT_DOUBLE_EQ(loop->GetPeriod(), 1.0);
    Vec3 s, t;
    Quaternion r;
    // 0.25 s is tick 25, half way between the keys at 0 (x = 0) and 50 (x = 5), hence 2.5.
    ASSERT_EQ(loop->GetSRT(0.25, 0, &s, &r, &t), kGfxOk);
    EXPECT_FLOAT_EQ(t.x, 2.5f);
    EXPECT_EQ(s, (Vec3{1, 1, 1}));  // no scale keys
    // A quarter of the quarter turn is pi/8, and a quaternion holds the sine of half the angle:
    // sin(pi/16).
    EXPECT_NEAR(r.y, std::sin(1.5707964f / 8), 1e-6);
    // GetSRT does not fold its position, even in a looping set: 5.0 s holds the last key and does
    // not wrap to the start. Outputs that are not wanted may be null.
    loop->GetSRT(5.0, 0, nullptr, nullptr, &t);  // past the last key
    EXPECT_FLOAT_EQ(t.x, 10);
    EXPECT_EQ(loop->GetSRT(0, 1, &s, &r, &t), kGfxInvalidCall);

    XAnimationSet* once = MakeSet("once", kPlaybackOnce);
    XAnimationSet* pong = MakeSet("pong", kPlaybackPingPong);
    struct Case {
        XAnimationSet* set;
        double position, periodic;
    };
    // Loop wraps, so -0.25 becomes 0.75. Once clamps to 0 and 1. Ping-pong runs there and back in
    // two periods: 1.25 is on the way back at 2 - 1.25 = 0.75, and 2.25 is on the way out again at
    // 0.25.
    const Case cases[] = {{loop, 1.25, 0.25}, {loop, -0.25, 0.75}, {once, 1.25, 1.0},
                          {once, -1, 0},      {pong, 1.25, 0.75},  {pong, 2.25, 0.25}};
    for (const Case& c : cases)
        EXPECT_NEAR(c.set->GetPeriodicPosition(c.position), c.periodic, 1e-12)
            << c.set->GetName() << " " << c.position;
    // Starts at a wrong value, so that the 0 below shows the call wrote it.
    uint32_t index = 9;
    EXPECT_EQ(loop->GetAnimationIndexByName("bone", &index), kGfxOk);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(loop->GetAnimationIndexByName("other", &index), kGfxNotFound);
    // Key times must not go backwards. The set is still empty with room for one animation, so the
    // refusal comes from the keys and not from a full set.
    const XKeyVector3 backwards[] = {{10, {}}, {5, {}}};
    XAnimationSet* bad = nullptr;
    XAnimationSet::CreateKeyframed("bad", kTicks, kPlaybackLoop, 1, {}, &bad);
    EXPECT_EQ(bad->RegisterAnimationSRTKeys("b", backwards, {}, {}, nullptr), kGfxInvalidCall);
    // The set whose registration was refused still holds its creation reference and is released
    // with the others.
    for (XAnimationSet* x : {loop, once, pong, bad}) x->Release();
}

TEST(XAnimationSet, CompressedSetsKeepTheMotionWithFewerKeys) {
    XAnimationSet* source = MakeSet("walk", kPlaybackLoop);
    std::vector<uint8_t> packed;
    ASSERT_EQ(source->Compress(0, 0, nullptr, &packed), kGfxOk);
    // Playback type and callback keys are given anew when a compressed set is made: the source
    // loops, this one plays once.
    const XCallbackKey keys[] = {{100, nullptr}};
    XAnimationSet* compressed = nullptr;
    ASSERT_EQ(
        XAnimationSet::CreateCompressed("walk", kTicks, kPlaybackOnce, packed, keys, &compressed),
        kGfxOk);
    EXPECT_TRUE(compressed->IsCompressed());
    EXPECT_EQ(compressed->GetPlaybackType(), kPlaybackOnce);
    // The middle translation key lies on the line between the others.
    EXPECT_EQ(source->GetNumTranslationKeys(0), 3u);
    EXPECT_EQ(compressed->GetNumTranslationKeys(0), 2u);
    // The positions take in both ends, the dropped key at 0.5 and places between keys, so the loss
    // of that key must not show in the motion.
    for (double at : {0.0, 0.1, 0.5, 0.77, 1.0}) {
        Vec3 a, b;
        Quaternion qa, qb;
        source->GetSRT(at, 0, nullptr, &qa, &a);
        compressed->GetSRT(at, 0, nullptr, &qb, &b);
        EXPECT_NEAR(a.x, b.x, 1e-5) << at;
        EXPECT_NEAR(qa.y, qb.y, 1e-6) << at;
    }
    EXPECT_EQ(compressed->Compress(0, 0, nullptr, &packed), kGfxInvalidCall);
    // A cut or padded buffer is refused.
    for (size_t cut : {size_t{3}, packed.size() - 1, packed.size() + 1}) {
        std::vector<uint8_t> spoilt = packed;
        spoilt.resize(cut, 0);
        XAnimationSet* s = nullptr;
        EXPECT_EQ(XAnimationSet::CreateCompressed("x", kTicks, 0, spoilt, {}, &s), kGfxInvalidCall)
            << cut;
        EXPECT_EQ(s, nullptr);
    }
    source->Release();
    compressed->Release();
}

// Collects the callbacks of a step.
class Recorder : public XAnimationCallbackHandler {
  public:
    GfxResult HandleCallback(uint32_t track, void* data) override {
        // Writes "track:text", for example "0:start". The key's data must be a C string that is
        // still alive when the callback comes.
        calls.push_back(std::to_string(track) + ":" + static_cast<const char*>(data));
        return kGfxOk;
    }
    std::vector<std::string> calls;
};

// Owns a controller and the matrix it writes the animation "bone" into. The controller keeps the
// matrix's address, so it is released in the destructor body, before the members go.
struct Controller {
    Controller() {
        // EXPECT, since gtest's ASSERT macros cannot be used in a constructor. The last number is
        // the limit on keyed events, 30 here; the clone test lowers it to 2.
        EXPECT_EQ(XAnimationController::Create(4, 4, 2, 30, &c), kGfxOk);
        c->RegisterAnimationOutput("bone", &bone);
    }
    ~Controller() { c->Release(); }
    XAnimationController* c = nullptr;
    Matrix bone = MatrixIdentity();
};

TEST(XAnimationController, KeyedSpeedsAreIntegratedOverTheStep) {
    struct Case {
        const char* name;
        uint32_t transition;
        double step;
        double position;
    };
    // Speed from 0 to 1 over one second, starting at 0.5 s: 0.5 s of rest, one second of the
    // ramp (half a second's way, for either shape), then full speed.
    const Case cases[] = {{"linear in one step", kTransitionLinear, 3.0, 0.5 + 1.5},
                          {"linear in small steps", kTransitionLinear, 0.1, 0.5 + 1.5},
                          {"eased in one step", kTransitionEaseInEaseOut, 3.0, 0.5 + 1.5},
                          {"eased in odd steps", kTransitionEaseInEaseOut, 0.37, 0.5 + 1.5}};
    for (const Case& t : cases) {
        Controller ctl;
        XAnimationSet* s = MakeSet("s", kPlaybackOnce);
        ctl.c->SetTrackAnimationSet(0, s);
        // The track holds its own reference, so the test can drop its one at once and the set
        // lives on with the controller.
        s->Release();
        ctl.c->SetTrackEnable(0, true);
        // The ramp starts from the speed the track has when the event begins, so it is set to 0
        // first.
        ctl.c->SetTrackSpeed(0, 0);
        ASSERT_EQ(ctl.c->KeyTrackSpeed(0, 1, 0.5, 1, t.transition), kGfxOk);
        double done = 0;
        // The last step is cut to end at 3.0: steps of 0.37 make 2.96 after eight, then one of
        // 0.04. The tolerance keeps rounding in the sum from adding a further tiny step.
        while (done < 3.0 - 1e-9) {
            double step = std::min(t.step, 3.0 - done);
            ctl.c->AdvanceTime(step, nullptr);
            done += step;
        }
        XTrackDesc d;
        ctl.c->GetTrackDesc(0, &d);
        // Taking the end speed for the whole of a 3.0 s step would give 3.0, and the start speed
        // 0. Just the integral gives 2.0 for all step sizes. The track's position is not folded
        // either: it runs past the period of 1.0.
        EXPECT_NEAR(d.position, t.position, 1e-9) << t.name;
        EXPECT_FLOAT_EQ(d.speed, 1) << t.name;
        EXPECT_NEAR(ctl.c->GetTime(), 3.0, 1e-9);
        // Row 3 of the matrix holds the translation, so m[3][0] is the bone's x.
        EXPECT_FLOAT_EQ(ctl.bone.m[3][0], 10) << t.name;  // once: held at the end
    }
}

TEST(XAnimationController, TracksBlendByTheirWeights) {
    Controller ctl;
    // The two sets mirror each other in x, so the blended x shows the weights directly.
    XAnimationSet* a = MakeSet("a", kPlaybackLoop, {}, 10);
    XAnimationSet* b = MakeSet("b", kPlaybackLoop, {}, -10);
    ctl.c->SetTrackAnimationSet(0, a);
    ctl.c->SetTrackAnimationSet(1, b);
    ctl.c->SetTrackEnable(0, true);
    ctl.c->SetTrackEnable(1, true);
    ctl.c->SetTrackWeight(0, 1);
    ctl.c->SetTrackWeight(1, 0);
    // Track 1 fades in over one second, track 0 out; at 0.5 s both move from their starts.
    ctl.c->KeyTrackWeight(0, 0, 0, 1, kTransitionLinear);
    // The arguments are track, target weight, start time and duration. Start times are on the
    // controller's clock, not the track's position.
    ctl.c->KeyTrackWeight(1, 1, 0, 1, kTransitionLinear);
    ctl.c->KeyTrackEnable(0, false, 1);
    ctl.c->AdvanceTime(0.25, nullptr);
    // Weights 0.75 and 0.25 of x = 2.5 and x = -2.5.
    EXPECT_NEAR(ctl.bone.m[3][0], 1.25f, 1e-5);
    // At 0.5 s the weights are equal and x is 5 and -5, which cancel.
    ctl.c->AdvanceTime(0.25, nullptr);
    EXPECT_NEAR(ctl.bone.m[3][0], 0, 1e-5);
    // This step ends exactly on the enable event at 1.0 s, which must already have taken effect
    // when the step returns.
    ctl.c->AdvanceTime(0.5, nullptr);
    XTrackDesc d;
    ctl.c->GetTrackDesc(0, &d);
    EXPECT_FALSE(d.enable);
    ctl.c->AdvanceTime(0.25, nullptr);  // track 1 alone, looped to 0.25 s
    EXPECT_NEAR(ctl.bone.m[3][0], -2.5f, 1e-5);
    // No playing track: the output keeps its matrix.
    ctl.c->SetTrackEnable(1, false);
    // A matrix that no animation here yields, so any write by the controller would show.
    ctl.bone = MatrixTranslation(7, 7, 7);
    ctl.c->AdvanceTime(0.25, nullptr);
    EXPECT_EQ(ctl.bone, MatrixTranslation(7, 7, 7));
    // Unkeying stops a fade where it is.
    ctl.c->SetTrackEnable(1, true);
    // The clock stands at 1.5 s, so the fade from 1 to 0 must start there and not at 0. Half a
    // second later the weight is 0.5; if the event survived the unkeying, the next half second
    // would bring it to 0.
    ctl.c->KeyTrackWeight(1, 0, ctl.c->GetTime(), 1, kTransitionLinear);
    ctl.c->AdvanceTime(0.5, nullptr);
    ctl.c->UnkeyAllTrackEvents(1);
    ctl.c->AdvanceTime(0.5, nullptr);
    ctl.c->GetTrackDesc(1, &d);
    EXPECT_FLOAT_EQ(d.weight, 0.5f);
    a->Release();
    b->Release();
}

TEST(XAnimationController, CallbackKeysFireAsTheTrackPassesThem) {
    // Arrays rather than literals, because a key's data is a plain void pointer. They must outlive
    // the sets that carry them.
    char start[] = "start", middle[] = "middle", end[] = "end";
    const std::vector<XCallbackKey> keys = {{0, start}, {50, middle}, {100, end}};
    struct Case {
        const char* name;
        uint32_t playback;
        std::vector<double> steps;
        std::vector<std::string> calls;
    };
    // The keys lie at 0, 0.5 and 1.0 s. A key where a step ends fires once, not again in the next
    // step: 0.3 + 0.2 lands on the middle. A wrap passes both end and start, while the turn of a
    // ping-pong at 1.0 passes the end once, and the middle comes back at 1.5.
    const Case cases[] = {
        {"steps inside the period", kPlaybackLoop, {0.3, 0.2, 0.2}, {"0:start", "0:middle"}},
        {"a zero step passes nothing", kPlaybackLoop, {0}, {}},
        {"a loop wraps", kPlaybackLoop, {0.9, 0.2}, {"0:start", "0:middle", "0:end", "0:start"}},
        {"several loops in one step",
         kPlaybackLoop,
         {2.1},
         {"0:start", "0:middle", "0:end", "0:start", "0:middle", "0:end", "0:start"}},
        {"once passes each key once", kPlaybackOnce, {0.9, 5}, {"0:start", "0:middle", "0:end"}},
        {"ping-pong passes the middle back",
         kPlaybackPingPong,
         {1.6},
         {"0:start", "0:middle", "0:end", "0:middle"}},
    };
    for (const Case& t : cases) {
        Controller ctl;
        XAnimationSet* s = MakeSet("s", t.playback, keys);
        ctl.c->SetTrackAnimationSet(0, s);
        s->Release();
        ctl.c->SetTrackEnable(0, true);
        // One recorder takes all the steps of a case, so the order across steps is checked as
        // well.
        Recorder r;
        for (double step : t.steps) ctl.c->AdvanceTime(step, &r);
        EXPECT_EQ(r.calls, t.calls) << t.name;
    }
    // A disabled track passes nothing; the other track's keys name it.
    Controller ctl;
    XAnimationSet* s = MakeSet("s", kPlaybackLoop, keys);
    ctl.c->SetTrackAnimationSet(0, s);
    // Both tracks play the same set, so the number in the callback is what tells them apart.
    ctl.c->SetTrackAnimationSet(1, s);
    s->Release();
    ctl.c->SetTrackEnable(1, true);
    Recorder r;
    ctl.c->AdvanceTime(0.6, &r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"1:start", "1:middle"}));
}

TEST(XAnimationController, ClonesShareSetsAndLimitEvents) {
    Controller ctl;
    XAnimationSet* s = MakeSet("s", kPlaybackLoop);
    ASSERT_EQ(ctl.c->RegisterAnimationSet(s), kGfxOk);
    EXPECT_EQ(ctl.c->RegisterAnimationSet(s), kGfxInvalidCall);  // once only
    ctl.c->SetTrackAnimationSet(0, s);
    ctl.c->SetTrackEnable(0, true);
    ctl.c->AdvanceTime(0.5, nullptr);
    XAnimationController* clone = nullptr;
    // The clone takes over the clock, the sets and the state of the tracks. Its limits are given
    // anew, here two events.
    ASSERT_EQ(ctl.c->CloneAnimationController(4, 4, 2, 2, &clone), kGfxOk);
    EXPECT_DOUBLE_EQ(clone->GetTime(), 0.5);
    XAnimationSet* got = nullptr;
    clone->GetAnimationSet(0, &got);
    EXPECT_EQ(got, s);
    // GetAnimationSet hands out a reference of its own, which must be given back.
    got->Release();
    Matrix own = MatrixIdentity();
    // Outputs are not cloned, so the clone needs its own before it can move anything. Track 0 is
    // already enabled at 0.5 s, and 0.25 s more gives x = 7.5.
    clone->RegisterAnimationOutput("bone", &own);
    clone->AdvanceTime(0.25, nullptr);
    EXPECT_NEAR(own.m[3][0], 7.5f, 1e-5);
    EXPECT_NEAR(ctl.bone.m[3][0], 5, 1e-5);  // the source's outputs are its own
    EXPECT_EQ(clone->KeyTrackEnable(0, false, 9), kGfxOk);
    // The event limit counts the tracks together: one event on track 0 and one on track 1 fill it.
    EXPECT_EQ(clone->KeyTrackEnable(1, false, 9), kGfxOk);
    EXPECT_EQ(clone->KeyTrackEnable(1, true, 9), kGfxInvalidCall);  // two events at most
    EXPECT_EQ(clone->KeyTrackSpeed(0, 1, 0, -1, 0), kGfxInvalidCall);
    clone->Release();
    s->Release();
}

TEST(XAnimationController, MatricesDecomposeIntoTheirParts) {
    // Normalised, because a rotation matrix without scale needs a unit quaternion.
    const Quaternion q = QuaternionNormalize({0.2f, -0.4f, 0.1f, 0.9f});
    // No scale, a different scale on each axis, and a mirrored axis.
    for (Vec3 scale : {Vec3{1, 1, 1}, Vec3{2, 0.5f, 3}, Vec3{-1, 2, 2}}) {
        Matrix m = MatrixScaleRotateTranslate(scale, q, {4, 5, 6});
        Vec3 s, t;
        Quaternion r;
        MatrixDecompose(m, &s, &r, &t);
        // The rebuilt matrix is compared, not the scale and rotation. A mirrored matrix has more
        // than one decomposition: the minus sign can move to another axis if the rotation changes
        // with it.
        Matrix back = MatrixScaleRotateTranslate(s, r, t);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(back.m[i][j], m.m[i][j], 1e-5) << i << j;
        EXPECT_EQ(t, (Vec3{4, 5, 6}));
    }
}

}  // namespace
