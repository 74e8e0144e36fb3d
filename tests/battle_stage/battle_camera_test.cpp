/*
 * Drives the battle camera and the view director by hand-made step records, without a device, and
 * reads the outcome from the working environment that both write to. Each rig is filled in first,
 * through the loaded environment or the stage data, and only then started, since starting derives
 * the limits and working values. The camera tests cover clamping, timed moves and the look-at
 * point; the director tests add scrolling, quakes and fades, with the camera updated before the
 * director in each step.
 */
#include "battle/stage/battle_camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "battle/stage/view_director.h"

namespace {

using platform::Vec3;

// Pi / 180, from degrees to radians.
constexpr float kDeg = 0.017453292f;

// Index 0 marks the first step of a frame, which matters to the director's fades.
BattleStepRecord Step(int index = 0, double dt = 1.0 / 60) {
    BattleStepRecord s;
    s.step = dt;
    s.stepIndex = index;
    s.groups[1] = 1;
    return s;
}

// The environments are declared before the camera because its constructor takes their addresses
// and members are built in that order.
struct CameraRig {
    CameraRig() : camera(nullptr, &working, &loaded) {}
    void Start() {
        // The play area is 600 x 600 inside a wider board, hence the aspect of 1 checked later.
        const float board[4] = {0, 0, 800, 600}, play[4] = {0, 0, 600, 600};
        camera.SetViewports(board, play);
    }
    FieldEnvironment working, loaded;
    BattleCamera camera;
};

TEST(BattleCameraTest, AzimuthArcAcrossTheTurn) {
    // The arc runs through 0, from 350 to 10 degrees. An angle outside goes to the nearer end: 90
    // is 80 from 10 but 100 from 350, so it becomes 10. Results come back within one turn.
    const AngleRangeLimit arc(350 * kDeg, 370 * kDeg);
    struct Case {
        float in, out;
    } cases[] = {{355, 355}, {5, 5}, {90, 10}, {300, 350}, {350, 350}, {370, 10}};
    for (const Case& c : cases)
        EXPECT_NEAR(arc.Clamp(c.in * kDeg), std::fmod(c.out * kDeg, 6.2831853f), 1e-5) << c.in;
    // A minimum above the maximum turns the range inside out: 3 is nearer to 0 and 7 nearer to 10.
    const RangeLimit split(10, 0);  // allowed (-inf, 0] and [10, inf)
    EXPECT_EQ(split.Clamp(3), 0);
    EXPECT_EQ(split.Clamp(7), 10);
    EXPECT_EQ(split.Clamp(-4), -4);
    EXPECT_EQ(RangeLimit(1, 2).Clamp(NAN), 1) << "NaN never reaches the camera";
}

TEST(BattleCameraTest, LimitsFromTheEnvironment) {
    CameraRig rig;
    rig.loaded.elevationMax = 90 * kDeg;
    rig.loaded.distanceMin = 0;
    rig.loaded.distance = 0;
    rig.loaded.cameraPosMin = {-1, -1, -5};
    rig.loaded.cameraPosMax = {1, 1, 5};
    rig.loaded.cameraTarget = {0, 0, 50};
    rig.Start();
    EXPECT_FLOAT_EQ(rig.camera.elevation.limit->GetMax(), 1.5707963f);
    // A distance of 0 is raised to the smallest float step at 1, so the camera never sits on its
    // target.
    EXPECT_FLOAT_EQ(rig.camera.distance.limit->GetMin(), 1.1920929e-7f);
    EXPECT_FLOAT_EQ(rig.working.distance, 1.1920929e-7f);
    EXPECT_FLOAT_EQ(rig.working.cameraTarget.z, 5.0f) << "the look-at point is held in range";
    EXPECT_EQ(rig.camera.azimuth.limit, nullptr) << "a whole turn is no limit";
    EXPECT_FLOAT_EQ(rig.working.aspect, 1.0f) << "the play area's shape";
}

TEST(BattleCameraTest, MovesFollowTheStepFunction) {
    CameraRig rig;
    rig.loaded.distance = 100;
    rig.Start();
    rig.camera.MoveDistanceTo(200, 1.0);
    BattleStepRecord s = Step();
    rig.camera.OnUpdate(&s);
    // 5/60 is a twelfth, and a twelfth of the way from 100 to 200 is 8.33.
    EXPECT_NEAR(rig.working.distance, 100 + 100.0 / 12, 1e-3) << "5 dt of the whole duration";
    int steps = 1;
    // The mover is gone once the goal is reached; the limit of 200 stops a move that never ends.
    while (rig.camera.distance.mover && steps < 200) {
        rig.camera.OnUpdate(&s);
        ++steps;
    }
    EXPECT_FLOAT_EQ(rig.working.distance, 200);
    EXPECT_EQ(steps, 56) << "the step that begins about 11/12 s after the start ends it";

    // A running move to the same goal with no more time left is kept.
    rig.camera.MoveDistanceTo(150, 1.0);
    rig.camera.OnUpdate(&s);
    const ValueMover* running = rig.camera.distance.mover.get();
    // After one step less than a second is left, so 2.0 s gains nothing and the old mover stays;
    // 0.1 s is sooner and replaces it.
    rig.camera.MoveDistanceTo(150, 2.0);
    EXPECT_EQ(rig.camera.distance.mover.get(), running);
    rig.camera.MoveDistanceTo(150, 0.1);
    EXPECT_NE(rig.camera.distance.mover.get(), running);

    // Duration 0: at the goal with the next update.
    rig.camera.MoveElevationTo(30 * kDeg, 0);
    rig.camera.OnUpdate(&s);
    EXPECT_FLOAT_EQ(rig.working.elevation, 30 * kDeg);

    // The azimuth takes the short way round.
    rig.camera.MoveAzimuthTo(350 * kDeg, 1.0);
    rig.camera.OnUpdate(&s);
    EXPECT_GT(rig.working.azimuth, 300 * kDeg);
}

TEST(BattleCameraTest, TargetIsBasePlusLookAt) {
    CameraRig rig;
    rig.loaded.cameraTarget = {0, 0, 10};
    rig.Start();
    rig.camera.SetTargetBase({3, 0, 0});
    EXPECT_EQ(rig.working.cameraTarget, (Vec3{3, 0, 10}));
    EXPECT_EQ(rig.camera.GetLookAt(), (Vec3{0, 0, 10}));
    rig.camera.MoveLookAtTo({0, 0, 20}, 0.5);
    EXPECT_EQ(rig.camera.GetLookAtGoal(), (Vec3{0, 0, 20}));
    rig.camera.SetLookAt({0, 0, 30});
    // The immediate write adds the base again, (3, 0, 0) + (0, 0, 30), though a move to 20 was
    // under way.
    EXPECT_EQ(rig.working.cameraTarget, (Vec3{3, 0, 30}));
    rig.camera.SetBrightness(3);
    EXPECT_FLOAT_EQ(rig.working.brightness, 1.0f);
}

// The camera lives in the base class and the stage is declared first, so both exist when the
// director takes their addresses.
struct DirectorRig : CameraRig {
    DirectorRig() : director(nullptr, &stage, &camera) {}
    void Steps(int n, bool first_of_frame = true) {
        for (int i = 0; i < n; ++i) {
            BattleStepRecord s = Step(first_of_frame ? 0 : 1);
            camera.OnUpdate(&s);
            director.OnUpdate(&s);
        }
    }
    StageData stage;
    ViewDirector director;
};

TEST(ViewDirectorTest, ScrollApproachesTheZoneSpeeds) {
    DirectorRig rig;
    rig.stage.zones = {{0, 100, 10, 0}, {100, INFINITY, 0, 0}};
    rig.Start();
    rig.director.StartScroll(true);
    ASSERT_TRUE(rig.director.scrollActive);
    rig.Steps(1);
    // The speed starts at 0 and the zone asks for 10, so a step of 1/60 s gives 10/60.
    EXPECT_NEAR(rig.director.speed, 10.0 / 60, 1e-5) << "one step closes dt of the gap";
    rig.Steps(900);
    EXPECT_GT(rig.camera.GetLookAtGoal().z, 100);
    EXPECT_NEAR(rig.director.speed, 5.0f, 0.3f) << "the second zone's default speed";
    EXPECT_FALSE(rig.director.MoveCameraTo({0, 0, 0}, 0, 0)) << "not while scrolling";
}

TEST(ViewDirectorTest, HoldZonesWithEqualSpeedsStayFinite) {
    DirectorRig rig;
    rig.stage.zones = {{0, 50, 0, 0}};
    rig.Start();
    rig.director.StartScroll(true);
    rig.director.holdUnit = nullptr;
    // No guard lives: the zone is crossed at the default speed; z stays a number.
    rig.Steps(120);
    EXPECT_TRUE(std::isfinite(rig.working.cameraTarget.z));
    EXPECT_GT(rig.camera.GetLookAtGoal().z, 0);
}

TEST(ViewDirectorTest, QuakesAndFadeChannels) {
    DirectorRig rig;
    rig.Start();
    EXPECT_FALSE(rig.director.AddQuake(1, 0, 10, {0, 0, 0}, 0.5f, 1));
    EXPECT_TRUE(rig.director.AddQuake(1, 1, 10, {0, 0, 0}, 0.5f, 1));
    // One accepted call adds three quakes, each with a direction of unit length.
    EXPECT_EQ(rig.director.quakes.size(), 3u);
    for (const CameraQuake& q : rig.director.quakes)
        EXPECT_NEAR(platform::Length(q.direction), 1.0f, 1e-5);
    rig.Steps(3);
    EXPECT_NE(rig.working.cameraTarget, (Vec3{0, 0, 0})) << "the quake shakes the target";
    // By now 63 steps, 1.05 s, have passed.
    rig.Steps(60);
    EXPECT_TRUE(rig.director.quakes.empty());

    rig.director.SetFade(3, 0.5f, 2);
    rig.director.SetFade(4, 0.9f, 1);
    rig.Steps(1);
    // The darkest channel decides both level and mode: 0.5 beats 0.9. Once channel 3 is back at
    // 1.0, channel 4 takes over.
    EXPECT_EQ(rig.director.mode, 2);
    EXPECT_FLOAT_EQ(rig.director.level, 0.5f);
    EXPECT_FLOAT_EQ(rig.working.brightness, 1.0f) << "an overlay mode leaves the lighting";
    rig.director.SetFade(3, 1.0f, 2);
    rig.Steps(1);
    EXPECT_EQ(rig.director.mode, 1);
    EXPECT_FLOAT_EQ(rig.director.level, 0.9f);

    rig.director.SetFade(4, 1.0f, 0);
    rig.director.FadeTo(5, 0.5f, 0);
    // The fade itself advances in these steps; the fifteenth completes 0.25 s and stores the
    // result.
    rig.Steps(14, false);
    EXPECT_FLOAT_EQ(rig.director.level, 0.9f) << "only the frame's first step stores";
    rig.Steps(1);
    EXPECT_FLOAT_EQ(rig.director.channels[5].current, 0.5f) << "0.25 s at 2 per second";
    EXPECT_FLOAT_EQ(rig.working.brightness, 0.5f) << "mode 0 dims the lighting";
}

TEST(ViewDirectorTest, BrightnessRangesAlongTheStage) {
    DirectorRig rig;
    rig.stage.brightness = {{10, 20, 0.2f}};
    rig.Start();
    rig.camera.SetLookAt({0, 0, 15});
    rig.Steps(1);
    EXPECT_NEAR(rig.director.channels[1].current, 0.6f, 1e-5) << "half way from 1.0 to 0.2";
    rig.camera.SetLookAt({0, 0, 25});
    rig.Steps(1);
    EXPECT_FLOAT_EQ(rig.director.channels[1].current, 0.2f);
    // The index has moved past the only range, whose end value stays in force.
    EXPECT_EQ(rig.director.rangeIndex, 1u);
}

}  // namespace
