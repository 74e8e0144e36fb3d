// Motion commands and channels against hand-computed positions with explicit steps, the
// frames of RelativePoint, the position opcodes, and the unit-side commands over the
// recording host: state, motions and sounds, the spawn gates, effect records as they are
// handed over, unit requests and replacement.
//
// Index of this file:
// [SECTION] Motion commands
// [SECTION] Channels in programs
// [SECTION] Relative points
// [SECTION] Position opcodes
// [SECTION] Unit and battle commands
// [SECTION] Spawns
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "battle/units/relative_point.h"
#include "tests/battle_units/controller_fixture.h"

namespace {

using namespace controller_test;

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// Stands for a value that is not given as well as for a broken one: a shot with a NaN value keeps
// its record's speed, while a line of NaN duration arrives at once.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// [SECTION] Motion commands

MotionCommandArgs Command(int32_t opcode, const std::vector<float>& values) {
    // Sets only the opcode and the values. Kinds and modes go in as floats too, as the table below
    // writes them.
    MotionCommandArgs args;
    args.opcode = opcode;
    for (float v : values) args.values.emplace_back(v);
    return args;
}

// The box is min x, min z, max x, max z. It always reports an area, so a motion given these bounds
// is confined from its first step.
class FixedBounds : public MotionBounds {
  public:
    explicit FixedBounds(std::array<float, 4> box) : box_(box) {}
    bool VisibleArea(float box[4]) override {
        std::copy(box_.begin(), box_.end(), box);
        return true;
    }

  private:
    std::array<float, 4> box_;
};

// One channel moving a unit by explicit steps.
struct ChannelDriver {
    MotionChannel channel;
    float unit[3] = {0, 0, 0};
    float player[3] = {0, 0, 0};
    double clock = 0;
    // Null means there is no area to stay inside, which is how the path table runs its cases.
    MotionBounds* bounds = nullptr;

    bool Step(double dt) {
        // The clock moves before the channel is asked, so a first step of 0.25 is evaluated at
        // time 0.25 and not at 0.
        clock += dt;
        // A copy, so the channel works from the position at the start of the step while the
        // movement is gathered in `delta`.
        const float at[3] = {unit[0], unit[1], unit[2]};
        float delta[3] = {0, 0, 0};
        const bool alive = channel.Step({clock, dt, at, player, bounds}, delta);
        // Added whether or not the channel is still alive, because the step that ends a motion
        // also carries the unit the last stretch to its target.
        for (int a = 0; a < 3; ++a) unit[a] += delta[a];
        return alive;
    }
};

struct Expected {
    float x, z;
    bool alive;
};

// One entry in `steps` is one call of Step(dt): the position after it and whether the channel goes
// on. A sway expects true throughout, as it has no end of its own.
struct MotionCase {
    const char* name;
    int32_t opcode;
    std::vector<float> values;
    double dt;
    std::vector<Expected> steps;
};

// For a path, a positive first value is a speed, a negative one is a duration in seconds and 0
// arrives at once. At speed 2 over 10 units a line lasts 5 s, so a step of 1.25 s moves it 2.5. In
// a line the next two values are the target and the fourth is the frame it is given in: 0 for the
// world, 1 for an offset from the unit.
TEST(MotionCommands, MoveTheUnitAlongTheirPaths) {
    // The curves are checked at their halves. The quadratic with A at (4, 5) gives x 0.5 x 4 = 2
    // and z 0.5 x 5 + 0.25 x 10 = 5. The cubic gives x (8 + 8) x 3/8 = 6 and z 8 x 3/8 + 8 x 1/8 =
    // 4. A sway subtracts its value at time 0: amplitude 2 with phase 0.25 goes from sin 90
    // degrees to sin 180 degrees in the first quarter, a movement of -2.
    const MotionCase cases[] = {
        {"a line of duration 0 reaches its target in the first step",
         174,
         {0, 3, 4, 0},
         0.25,
         {{3, 4, false}}},
        {"a line at speed 2 over 10 units lasts 5 s",
         174,
         {2, 0, 10, 1},
         1.25,
         {{0, 2.5f, true}, {0, 5, true}, {0, 7.5f, true}, {0, 10, false}}},
        {"a line of -2 lasts 2 s", 174, {-2, 0, 10, 1}, 1, {{0, 5, true}, {0, 10, false}}},
        {"a line of NaN duration is at its target at once",
         174,
         {kNaN, 1, 1, 0},
         0.5,
         {{1, 1, false}}},
        {"ease-in", 174, {-2, 0, 10, 1, 0, 1}, 1, {{0, 2.75f, true}, {0, 10, false}}},
        {"ease-out", 174, {-2, 0, 10, 1, 0, 2}, 1, {{0, 7.5f, true}, {0, 10, false}}},
        {"a quadratic path with A on the line is straight",
         175,
         {-2, 0, 5, 1, 0, 10, 1},
         0.5,
         {{0, 2.5f, true}, {0, 5, true}, {0, 7.5f, true}, {0, 10, false}}},
        {"a quadratic path bends toward A",
         175,
         {-2, 4, 5, 1, 0, 10, 1},
         1,
         {{2, 5, true}, {0, 10, false}}},
        {"a cubic path", 176, {-2, 8, 0, 1, 8, 8, 1, 0, 8, 1}, 1, {{6, 4, true}, {0, 8, false}}},
        {"a sine along x",
         178,
         {1, 2, 1, 0},
         0.25,
         {{2, 0, true}, {0, 0, true}, {-2, 0, true}, {0, 0, true}}},
        {"a sine with a phase starts at the origin",
         178,
         {0, 2, 1, 0.25f},
         0.25,
         {{0, -2, true}, {0, -4, true}, {0, -2, true}}},
        {"a cosine starts at the origin",
         179,
         {0, 2, 1, 0},
         0.25,
         {{0, -2, true}, {0, -4, true}, {0, -2, true}, {0, 0, true}}},
        {"a wander moves along its heading from its second step",
         177,
         {10, kHalfPi, 0, 2},
         0.5,
         {{0, 0, true}, {1, 0, true}, {2, 0, true}}},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver for each case, so clock and position start at 0 and no earlier command is
        // left in the channel.
        ChannelDriver driver;
        driver.channel.Queue(Command(c.opcode, c.values));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            EXPECT_EQ(driver.Step(c.dt), c.steps[i].alive);
            EXPECT_NEAR(driver.unit[0], c.steps[i].x, 1e-4);
            EXPECT_NEAR(driver.unit[2], c.steps[i].z, 1e-4);
        }
    }
}

TEST(MotionCommands, AWanderBouncesOffTheVisibleArea) {
    // The near edge is x 0, half a unit from the start. The other three edges are about 100 units
    // off and play no part.
    FixedBounds bounds({0, -100, 100, 100});
    ChannelDriver driver;
    driver.bounds = &bounds;
    driver.unit[0] = 0.5f;
    driver.channel.Queue(Command(177, {10, -kHalfPi, 0, 2}));
    driver.Step(0.5);  // the first step only notes the time
    driver.Step(0.5);  // one unit toward -x: 0.5 beyond the edge, reflected inside
    EXPECT_NEAR(driver.unit[0], 0.5f, 1e-5);
    const auto* wander = dynamic_cast<const WanderMotion*>(driver.channel.running().get());
    ASSERT_NE(wander, nullptr);
    // The bounce mirrors -pi/2 to pi/2, but the new heading may be off by up to 10 degrees, so the
    // test allows that much in radians.
    EXPECT_NEAR(wander->heading, kHalfPi, 0.17453292f + 1e-5);
    driver.Step(0.5);
    // Going straight back at speed 2 for 0.5 s would reach 1.5. The lower bound leaves room for
    // the heading that is not exactly +x.
    EXPECT_GT(driver.unit[0], 1.2f);  // on its way back
}

TEST(MotionCommands, CurvesKeepTheSampledContract) {
    CubicBezierCurve cubic;
    int32_t status = 0;
    // A curve without points answers 0, which is also a valid height, so a caller has to look at
    // the status to tell the two apart.
    EXPECT_EQ(cubic.Evaluate(0.5, &status), 0);
    EXPECT_EQ(status, kCurveNotSet);
    // Evaluate takes an x and not the curve's parameter. The x values are evenly spaced, so x is
    // 3t and the middle, 1.5, falls at t = 0.5.
    const double xs[4] = {0, 1, 2, 3}, ys[4] = {0, 3, 3, 0};
    cubic.Set(xs, ys, 100);
    EXPECT_NEAR(cubic.Evaluate(1.5, &status), 2.25, 1e-3);  // t = 0.5: (3 + 3) x 3 / 8
    EXPECT_EQ(status, kCurveInside);
    // Outside its range the curve gives 0 with a status for the side. This curve also starts and
    // ends at 0, so here it is the status that shows the x was outside.
    EXPECT_EQ(cubic.Evaluate(-1, &status), 0);
    EXPECT_EQ(status, kCurveBefore);
    EXPECT_EQ(cubic.Evaluate(4, &status), 0);
    EXPECT_EQ(status, kCurveBeyond);
    FloatBezierCurve quadratic;
    // The control points (0, 0), (0.5, 1), (1, 1) make x equal to t, and y at 0.5 is 0.5 x 1 +
    // 0.25 x 1 = 0.75. This is the 7.5 of 10 that the ease-out line shows at half its time.
    quadratic.Set(0, 0, 0.5f, 1, 1, 1, 100);  // the ease-out
    EXPECT_NEAR(quadratic.Evaluate(0.5f, &status), 0.75f, 1e-5);
    EXPECT_EQ(status, kCurveInside);
    // A copy is a command of its own.
    const float origin[3] = {0, 0, 0};
    std::ostringstream errors;
    auto line =
        UnitMotionCommand::Create(Command(174, {-1, 4, 0, 0}), origin, origin, 0, nullptr, errors);
    ASSERT_NE(line, nullptr);
    auto copy = line->Clone();
    float p[3] = {0, 0, 0};
    // The line runs 1 s to x 4, so at 0.5 s it is half way, at 2, and still running.
    EXPECT_TRUE(copy->Update(p, 0.5));
    EXPECT_FLOAT_EQ(p[0], 2);
    // An opcode that is no motion gives null and writes nothing to the errors, so a caller learns
    // of it from the pointer alone.
    EXPECT_EQ(UnitMotionCommand::Create(Command(99, {}), origin, origin, 0, nullptr, errors),
              nullptr);
    EXPECT_EQ(errors.str(), "");
}

// [SECTION] Channels in programs

TEST_F(ControllerTest, ChannelsAddTheirMovements) {
    // Three lines of 1 s on channels 1, 2 and 3, with offsets +x, -x and +3 z. Separate channels
    // run side by side, whereas commands on one channel queue up.
    Load(
        "function \"1\"\n MOVE -1, 1, 0, 1, 1\n MOVE -1, -1, 0, 1, 2\n MOVE -1, 0, 3, 1, 3\n "
        "WAIT 5\nend\n");
    CONTROLLER* c = Make(1);
    Step(c, 0.5);
    EXPECT_EQ(c->channelCount(), 3u);
    EXPECT_FLOAT_EQ(position[0], 0);  // +1 and -1 in x
    EXPECT_FLOAT_EQ(position[2], 1.5f);
    Step(c, 0.5);
    EXPECT_FLOAT_EQ(position[0], 0);
    EXPECT_FLOAT_EQ(position[2], 3);
    EXPECT_EQ(c->channelCount(), 0u);  // each gone in the step it ended
}

TEST_F(ControllerTest, ACommandAfterASwayReplacesIt) {
    Load(
        "function \"1\"\n SWAYSIN 1, 1, 1, 0, 3\n WAIT 0.5\n MOVE 0, 5, 5, 0, 3\n WAIT 10\n"
        "end\n");
    CONTROLLER* c = Make(1);
    Step(c, 0.25);
    EXPECT_NEAR(position[0], 1, 1e-5);
    ASSERT_NE(c->channel(3), nullptr);
    // Not blocking is what lets the next command on channel 3 take over. Without that rule the
    // move would wait behind a motion that has no end.
    EXPECT_FALSE(c->channel(3)->IsBlocking());
    // The wait of 0.5 s ends in this step, and a move of duration 0 both starts and arrives in it.
    Step(c, 0.25);  // the move is queued: the sway gives way to it
    EXPECT_FLOAT_EQ(position[0], 5);
    EXPECT_FLOAT_EQ(position[2], 5);
    for (int i = 0; i < 4; ++i) Step(c, 0.25);
    EXPECT_FLOAT_EQ(position[0], 5);  // no more swaying
    EXPECT_EQ(c->channelCount(), 0u);
}

TEST_F(ControllerTest, WaitsForMovesDoNotWaitForASway) {
    Load("function \"1\"\n SWAYCOS 1, 1, 1, 0, 2\n WAITMOVES nan\n GETMOVING \"m\"\nend\n");
    CONTROLLER* c = Make(1);
    // The wait holds for the step in which it began even though nothing blocks it, so the program
    // ends one step later.
    EXPECT_EQ(Step(c), kControllerContinue);
    EXPECT_EQ(Step(c), kControllerEnded);
    // The end of the program does not empty the channels, so code that is done with a controller
    // cannot take the end of its function as the end of its motions.
    EXPECT_EQ(c->channelCount(), 1u);  // it goes on swaying until cleared
}

TEST_F(ControllerTest, StopMovesClearsEveryChannelAndStartsItsTimer) {
    Load(
        "function \"1\"\n MOVE -4, 10, 0, 1, 1\n WANDER 5, 1, 0, 1, 2\n WAIT 0.5\n STOPMOVES 6\n "
        "WAIT 10\nend\n");
    CONTROLLER* c = Make(1);
    Step(c, 0.25);
    EXPECT_EQ(c->channelCount(), 2u);
    EXPECT_EQ(c->timers().count(kWaitTimerFirst), 1u);  // the motions' timer 0
    Step(c, 0.25);
    EXPECT_EQ(c->channelCount(), 0u);
    // The two quarter steps add up to exactly 0.5, so the comparison needs no tolerance. The
    // number given to STOPMOVES picks the timer, counted from kWaitTimerFirst.
    EXPECT_EQ(c->timers().at(kWaitTimerFirst + 6).time, 0.5);
    // Compared exactly after one more step. The line alone would have added 10 / 4 x 0.25 = 0.625
    // to x had its channel survived.
    const float x = position[0];
    Step(c, 0.25);
    EXPECT_EQ(position[0], x);
}

TEST_F(ControllerTest, QueuedCommandsKeepTheirValuesAfterTheirFunctionReturns) {
    // The second move is built after the called function has gone; it reads the values
    // copied when it was queued.
    Load(
        "function \"2\"\n DECLARE \"d\", -0.5\n MOVE @d, @arg1, 0, 1, 7\n "
        "MOVE @d, 0, @arg1, 1, 7\nend\n"
        "function \"1\"\n CALL \"2\", 2.0\n WAIT 5\nend\n");
    CONTROLLER* c = Make(1);
    // Both moves last 0.5 s, from "d" = -0.5, so the first takes steps 1 and 2 and the second,
    // queued on the same channel 7, takes steps 3 and 4.
    for (int i = 0; i < 4; ++i) Step(c, 0.25);
    EXPECT_EQ(c->frames().size(), 1u);
    // The second move starts from the unit's position at the start of the step in which the
    // first ended (x 1), so it ends at z 2 beside the first's x 2.
    EXPECT_FLOAT_EQ(position[0], 2);
    EXPECT_FLOAT_EQ(position[2], 2);
    EXPECT_EQ(c->channelCount(), 0u);
}

TEST_F(ControllerTest, RestartInsideACalledFunctionKeepsOnlyItsFrame) {
    Load(
        "function \"1\"\n CALL \"2\"\n SETGROUP 7\nend\n"
        "function \"2\"\n UNITSOUND \"a\"\n MOVE -9, 9, 0, 1, 1\n WAIT 0.05\n RESTART\nend\n");
    CONTROLLER* c = Make(1);
    Step(c);
    EXPECT_EQ(c->frames().size(), 2u);
    EXPECT_EQ(host.calls, std::vector<std::string>{"sound a"});
    host.calls.clear();
    int steps = 0;
    // The first call recorded after the clear marks the restart, which itself sets the turn
    // threshold to 5 before the function begins again. The limit of 10 steps keeps a restart that
    // never comes from looping forever; the wait of 0.05 s is about 3 steps.
    while (host.calls.empty() && steps < 10) {
        Step(c);
        ++steps;
    }
    // The wait ended, the restart ran, and the first command (not yet run in this pass) ran
    // again at once; the caller's frame is gone and never goes on.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"turn 5", "sound a"}));
    EXPECT_EQ(c->frames().size(), 1u);
    // The function has already run forward again to its WAIT within the step that restarted it.
    EXPECT_EQ(c->waitKind(), kWaitTime);
    EXPECT_EQ(c->channelCount(), 1u);  // cleared, then the move queued again
    // Twenty steps are a third of a second, enough for several rounds of the 0.05 s wait. Had the
    // caller's frame survived, its SETGROUP 7 would show up among the calls.
    for (int i = 0; i < 20; ++i) Step(c);
    for (const std::string& call : host.calls) EXPECT_NE(call, "group 7");
}

// [SECTION] Relative points

TEST(RelativePoints, ConvertBetweenTheNineFrames) {
    // The player is at (3, 4) from the unit, so the direction between them is (0.6, 0.8) and the
    // expected points come out as whole numbers.
    const float unit[3] = {1, 0, 1}, player[3] = {4, 0, 5};  // 5 apart
    // Kinds 1 and 2 are offsets from the unit and the player, and 3 and 4 are angle and radius
    // about them. Kinds 5 and 6 measure the angle from the direction toward the other one, 7 and 8
    // from the direction away from it. So (0, 5) in kind 7 is (1, 1) - 5 x (0.6, 0.8) = (-2, -3).
    struct Case {
        RelativePoint point;
        float worldX, worldZ;
    } cases[] = {
        {{2, 3, 0}, 2, 3},   {{2, 3, 1}, 3, 4}, {{2, 3, 2}, 6, 8},  {{kHalfPi, 2, 3}, 3, 1},
        {{kPi, 2, 4}, 4, 3}, {{0, 5, 5}, 4, 5},  // toward the player
        {{0, 5, 6}, 1, 1},                       // from the player toward the unit
        {{0, 5, 7}, -2, -3}, {{0, 5, 8}, 7, 9}, {{2, 3, 12}, 2, 3},  // unknown kinds are world form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.point.kind));
        RelativePoint world = c.point;
        world.Convert(unit, player, kPointWorld);
        EXPECT_EQ(world.kind, kPointWorld);
        EXPECT_NEAR(world.x, c.worldX, 1e-5);
        EXPECT_NEAR(world.z, c.worldZ, 1e-5);
        // Round trips through every frame.
        for (int32_t kind = 0; kind <= 8; ++kind) {
            // Each kind starts again from the world point, so rounding does not build up from one
            // frame to the next.
            RelativePoint there = world;
            there.Convert(unit, player, kind);
            EXPECT_EQ(there.kind, kind);
            there.Convert(unit, player, kPointWorld);
            EXPECT_NEAR(there.x, c.worldX, 1e-4) << "through " << kind;
            EXPECT_NEAR(there.z, c.worldZ, 1e-4) << "through " << kind;
        }
    }
    // The unit's own point has no angle about it, and comes back as the unit.
    RelativePoint own(1, 1, 0);
    own.Convert(unit, player, kPointPolarUnit);
    // NaN times 0 is still NaN, so the way back to world form cannot simply multiply the sine by
    // the radius: a radius of 0 has to give the centre whatever the angle is.
    EXPECT_TRUE(std::isnan(own.x));
    EXPECT_EQ(own.z, 0);
    own.Convert(unit, player, kPointWorld);
    EXPECT_FLOAT_EQ(own.x, 1);
    EXPECT_FLOAT_EQ(own.z, 1);
    // A target outside the frames leaves world form.
    RelativePoint offset(1, 1, 1);
    EXPECT_EQ(offset.Convert(unit, player, 9).kind, kPointWorld);
    // The point itself has been converted to world form, 1 + 1 = 2, although the requested kind
    // does not exist. A caller cannot expect its old values back after such a request.
    EXPECT_FLOAT_EQ(offset.x, 2);
}

TEST(RelativePoints, RotateXZKeepsYAndMakesAUnitVector) {
    float v[3] = {3, 7, 4};
    // The vector (3, 4) has length 5 and is turned from its own angle to pi/2, which is +x. The
    // result has length 1, so a caller that needs the old length has to scale it again.
    RotateXZ(v, AngleXZ(3, 4), kHalfPi);
    EXPECT_NEAR(v[0], 1, 1e-6);
    EXPECT_NEAR(v[2], 0, 1e-6);
    EXPECT_EQ(v[1], 7);
    // The zero vector and a NaN input have no angle and give NaN instead of 0, which would be
    // mistaken for +z.
    EXPECT_TRUE(std::isnan(AngleXZ(0, 0)));
    EXPECT_TRUE(std::isnan(AngleXZ(kNaN, 1)));
    EXPECT_NEAR(AngleXZ(-1, 0), 3 * kHalfPi, 1e-6);  // wrapped into [0, 2 pi)
}

// [SECTION] Position opcodes

struct PositionCase {
    const char* name;
    const char* command;
    float x, z;
    std::function<void(HostState&)> setup = nullptr;
};

TEST_F(ControllerTest, PositionOpcodesStoreTheirPoints) {
    // The first number after the names is the kind to store in; a point then follows as two values
    // and its kind. POINTADD takes (1, 0) from the unit, which is (2, 1), and (0, 0) from the
    // player, which is (4, 5), and stores (6, 6). POINTSUBZ works on the world point (2, 3), makes
    // z 2.5 and stores it as an offset from the unit at (1, 1), giving z 1.5.
    const PositionCase cases[] = {
        {"own position", "POSOF \"x\", \"z\", 0", 1, 1},
        {"the player's position", "POSOF \"x\", \"z\", 0, 0", 4, 5},
        {"own position from the player", "POSOF \"x\", \"z\", 2", -3, -4},
        {"the player's world position", "WORLDPOSOF \"x\", \"z\", 0", 4, 5},
        {"no player", "WORLDPOSOF \"x\", \"z\", 0", 0, 0,
         [](HostState& h) { h.hasPlayer = false; }},
        {"the owner's position", "OWNERPOS \"x\", \"z\"", 7, 8,
         [](HostState& h) {
             h.owner = true;
             h.ownerAt[0] = 7;
             h.ownerAt[2] = 8;
         }},
        {"no owner", "OWNERPOS \"x\", \"z\", 0", 0, 0},
        {"polar about the player", "POINT \"x\", \"z\", 4, 1, 1, 0", 3.7850938f, 5},
        {"toward the player", "POINT \"x\", \"z\", 0, 0, 5, 5", 4, 5},
        {"119 adds", "POINTADD \"x\", \"z\", 0, 1, 0, 1, 0, 0, 2", 6, 6},
        {"142 adds", "POINTSUM \"x\", \"z\", 0, 1, 0, 1, 0, 0, 2", 6, 6},
        {"120 subtracts", "POINTSUB \"x\", \"z\", 0, 1, 0, 1, 0, 0, 2", -2, -4},
        {"141 subtracts", "POINTDIFF \"x\", \"z\", 0, 1, 0, 1, 0, 0, 2", -2, -4},
        {"x set in world form", "POINTSETX \"x\", \"z\", 0, 1, 2, 1, 9", 9, 3},
        {"x divided", "POINTDIVX \"x\", \"z\", 0, 1, 2, 1, 2", 1, 3},
        {"z multiplied", "POINTMULZ \"x\", \"z\", 0, 1, 2, 1, 2", 2, 6},
        {"z less", "POINTSUBZ \"x\", \"z\", 1, 1, 2, 1, 0.5", 1, 1.5f},
        {"angle added", "POLARADDANGLE \"x\", \"z\", 3, 0, 2, 3, 1.5707964", kHalfPi, 2},
        {"an offset counts as polar", "POLARMULRADIUS \"x\", \"z\", 1, 0, 2, 1, 3", 0, 6},
        {"a world point gives the origin", "POLARSETANGLE \"x\", \"z\", 1, 5, 5, 0, 1", -1, -1},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        host = HostState{};
        host.player[0] = 4;
        host.player[2] = 5;
        if (c.setup) c.setup(host);
        // The position belongs to the fixture and not to `host`, so resetting the host does not
        // reset it.
        position[0] = position[2] = 1;
        // Both variables begin at 0.5, which no row expects, so a command that stored nothing
        // cannot pass, not even in the rows that expect 0.
        Load(std::string("function \"1\"\n DECLARE \"x\", 0.5\n DECLARE \"z\", 0.5\n ") +
             c.command + "\nend\n");
        CONTROLLER* controller = Make(1);
        ASSERT_EQ(Step(controller), kControllerEnded);
        EXPECT_NEAR(Var(controller, "x")->AsFloat(), c.x, 1e-5);
        EXPECT_NEAR(Var(controller, "z")->AsFloat(), c.z, 1e-5);
        owned.clear();
    }
    // A plain store with a kind; a missing variable is skipped.
    Load(
        "function \"1\"\n DECLARE \"x\", 0.5\n WORLDPOSOF \"x\", \"none\", 1, 1\n POINT \"none\", "
        "\"x\", 0, 0, 3, 0\nend\n");
    position[0] = 2.75f;
    CONTROLLER* c = Make(1);
    ASSERT_EQ(Step(c), kControllerEnded);
    // The program gives 3 as a whole number, yet the point opcodes store floats. The value itself
    // is POINT's z, which lands in "x" while its x has no variable to go to.
    EXPECT_EQ(Var(c, "x")->kind(), kScriptValueFloat);
    EXPECT_FLOAT_EQ(Var(c, "x")->AsFloat(), 3);
}

// [SECTION] Unit and battle commands

TEST_F(ControllerTest, UnitCommandsReachTheHost) {
    host.life = 5;
    host.maxLife = 20;
    // The first ACTIVATEGROUP runs in group 0 and UNITSOUND "hit", 2 asks for a higher difficulty
    // than 1, so neither reaches the host. This is why the list below has one "activate group" and
    // one "sound hit".
    Load(R"(function "1"
        DECLARE "r", 0
        ACTIVATEGROUP
        TURNTHRESHOLD 0.5
        INVULNERABLE
        INVULNERABLE 0, 0
        SETGROUP 4
        ACTIVATEGROUP
        CLEARSUMMONS
        PLAYERATTACKS 0
        MOTION "walk"
        MOTION "run", 1
        STAND
        UNITSOUND "hit", 2
        UNITSOUND "hit"
        SOUND 12, 1
        SPECIAL 1, 2, 3, 4
        GETLIFE "r"
    end)");
    CONTROLLER* c = Make(1);
    ASSERT_EQ(Step(c), kControllerEnded);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{
                  "turn 0.5", "invulnerable self on", "invulnerable player off", "group 4",
                  "activate group 4", "remove kinds 0xf00", "attacks off", "motion walk once",
                  "motion run loop", "stand", "sound hit", "sound 12", "special 1 2 3 4"}));
    // GETLIFE stores the fraction and not the points: 5 / 20 = 0.25.
    EXPECT_FLOAT_EQ(Var(c, "r")->AsFloat(), 0.25f);
    // A maximum life of 0 reads as full, not as a division by zero.
    host.maxLife = 0;
    Load("function \"1\"\n DECLARE \"r\", 0\n GETLIFE \"r\"\n TURNTHRESHOLD\nend\n");
    c = Make(1);
    Step(c);
    EXPECT_FLOAT_EQ(Var(c, "r")->AsFloat(), 1);
    // The omitted value is handed to the host as NaN, so a host has to accept that from
    // TURNTHRESHOLD.
    EXPECT_EQ(host.calls.back(), "turn nan");
}

// [SECTION] Spawns

struct GateCase {
    const char* name;
    const char* command;
    float unitZ;
    std::function<void(HostState&)> setup;
    std::vector<std::string> calls;
};

TEST_F(ControllerTest, SpawnsPassTheirGates) {
    // With min z at 10 an effect needs z of about 7 and an attack about 9. At 8.5 an attack is
    // held although an effect at that depth would spawn.
    auto camera = [](HostState& h) {
        h.camera = true;
        h.visible[1] = 10;  // min z
    };
    // An empty list means that the gate held and the host was not asked. In each row the program
    // still ends in one step, so a held spawn does not stop the commands after it.
    const GateCase cases[] = {
        {"a shot", "SHOT 5", 0, nullptr, {"effect 5 args 0"}},
        {"below its difficulty", "SHOT 5, 2", 0, nullptr, {}},
        {"at its difficulty", "SHOT 5, 1", 0, nullptr, {"effect 5 args 0"}},
        {"while a special effect runs", "EFFECT 5", 0, [](HostState& h) { h.specials = 1; }, {}},
        {"a missing record", "SHOT 6", 0, nullptr, {}},
        {"below 0.7 x min z", "SHOT 5", 6.9f, camera, {}},
        {"at 0.7 x min z", "SHOTBACK 5", 7.5f, camera, {"effect 5 args 0"}},
        {"bit 0 spawns at any depth", "SHOT 7", -50, camera, {"effect 7 args 0"}},
        {"no camera, no depth gate", "SHOT 5", -50, nullptr, {"effect 5 args 0"}},
        {"an attack", "ATTACK 30", 9.5f, camera, {"attack 30"}},
        {"an attack below 0.9 x min z", "ATTACK 30", 8.5f, camera, {}},
        {"an attack below its difficulty", "ATTACK 30, 2", 0, nullptr, {}},
        {"an attack while a special effect runs",
         "ATTACK 30",
         0,
         [](HostState& h) { h.specials = 2; },
         {}},
        {"a unit below its difficulty", "SPAWN 205, 2", 0, nullptr, {}},
        {"a unit", "SPAWN 205, 1", 0, nullptr, {"unit 205 controller 2050"}},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        host = HostState{};
        host.effects[5].id = 5;
        host.effects[7].id = 7;
        // Bit 0 frees the record from the depth gate. Record 5 goes without it, so the same camera
        // can show both outcomes.
        host.effects[7].motionFlags = 1;
        if (c.setup) c.setup(host);
        position[2] = c.unitZ;
        // Taken before the program is loaded and run, so that what the row adds to the log can be
        // told by comparing the whole text.
        const std::string log = vorn_test::ReadLog();
        Load(std::string("function \"1\"\n ") + c.command + "\nend\n");
        CONTROLLER* controller = Make(1);
        ASSERT_EQ(Step(controller), kControllerEnded);
        EXPECT_EQ(host.calls, c.calls);
        // Only a missing record is reported; a gate that holds is silent.
        EXPECT_EQ(vorn_test::ReadLog() != log, std::string(c.name) == "a missing record");
        owned.clear();
    }
}

struct EffectCase {
    const char* name;
    const char* command;
    // Changes the table's record before the run and may be null. `check` gets the copy that
    // reached the host and has to be set, since calling an empty std::function throws.
    std::function<void(EffectRecord&)> setup;
    std::function<void(const EffectRecord&)> check;
};

void Near3(const float* v, float x, float y, float z) {
    EXPECT_NEAR(v[0], x, 1e-5);
    EXPECT_NEAR(v[1], y, 1e-5);
    EXPECT_NEAR(v[2], z, 1e-5);
}

TEST_F(ControllerTest, EffectSpawnsChangeACopyOfTheRecord) {
    // Directions are turned by their angle in the xz plane: (3, 4) at heading pi/2 becomes (1, 0),
    // and from (1, 1) toward the player at (4, 5) it is (3, 4) / 5 = (0.6, 0.8). With flag 0x40
    // the length 2 is kept and the flag is cleared in the copy; with 0x08 the direction stays (3,
    // 4). A NaN value keeps the record's speed, while EFFECT without a value sets it to 0.
    const EffectCase cases[] = {
        {"the direction turned to the heading", "SHOT 5, -1, 1.5707964",
         [](EffectRecord& r) { r.direction[0] = 3, r.direction[2] = 4; },
         [](const EffectRecord& r) { Near3(r.direction, 1, 0, 0); }},
        {"a direction of degrees", "SHOT 5, -1, 0",
         [](EffectRecord& r) { r.direction[0] = 90, r.direction[1] = kNaN; },
         [](const EffectRecord& r) { Near3(r.direction, 0, 0, 1); }},
        {"scaled to its speed once", "SHOTBACK 5, -1, 0",
         [](EffectRecord& r) { r.direction[0] = 2, r.motionFlags = 0x40; },
         [](const EffectRecord& r) {
             Near3(r.direction, 0, 0, -2);
             EXPECT_EQ(r.motionFlags, 0);
         }},
        {"a kept direction leaves the position", "SHOTFROM 5, -1, 0, 0, nan, 0, 2",
         [](EffectRecord& r) { r.direction[0] = 3, r.direction[2] = 4, r.motionFlags = 0x08; },
         [](const EffectRecord& r) {
             Near3(r.direction, 3, 0, 4);
             Near3(r.offset, 0, 0, 0);
         }},
        {"aimed at a point", "SHOTAT 5, -1, 4, 5, 0", [](EffectRecord& r) { r.direction[0] = 1; },
         [](const EffectRecord& r) { Near3(r.direction, 0.6f, 0, 0.8f); }},
        {"aimed at the player", "SHOTAIMED 5, -1, 0", [](EffectRecord& r) { r.direction[0] = 1; },
         [](const EffectRecord& r) { Near3(r.direction, 0.6f, 0, 0.8f); }},
        {"the value", "SHOT 5, -1, 0, 0, 7.5", nullptr,
         [](const EffectRecord& r) { EXPECT_EQ(r.speed, 7.5f); }},
        {"no value", "SHOT 5, -1, 0, 0, nan", [](EffectRecord& r) { r.speed = 3; },
         [](const EffectRecord& r) { EXPECT_EQ(r.speed, 3); }},
        {"an effect's value is 0", "EFFECT 5", [](EffectRecord& r) { r.speed = 3; },
         [](const EffectRecord& r) { EXPECT_EQ(r.speed, 0); }},
        {"a position turned by the heading, as an offset", "SHOTFROM 5, -1, 0, 0, nan, 0, 2",
         [](EffectRecord& r) { r.offset[0] = 1, r.offset[2] = 1; },
         [](const EffectRecord& r) { Near3(r.offset, 1, 0, -1); }},
        {"a position in world form", "EFFECTAT 5, -1, 3, 3, 1",
         [](EffectRecord& r) { r.offset[0] = 1, r.motionFlags = 0x80; },
         [](const EffectRecord& r) { Near3(r.offset, 4, 0, 4); }},
        {"a NaN position stays", "EFFECTAT 5, -1, 3, 3, 1",
         [](EffectRecord& r) { r.offset[0] = kNaN; },
         [](const EffectRecord& r) { EXPECT_TRUE(std::isnan(r.offset[0])); }},
        {"a controller with its arguments", "EFFECT 5, -1, 12, 1, 2", nullptr,
         [](const EffectRecord& r) { EXPECT_EQ(r.controller, 12); }},
        {"a negative controller is none", "EFFECT 5, -1, -3, 1, 2",
         [](EffectRecord& r) { r.controller = 9; },
         [](const EffectRecord& r) { EXPECT_EQ(r.controller, 0); }},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        host = HostState{};
        host.player[0] = 4;
        host.player[2] = 5;
        EffectRecord& record = host.effects[5];
        record.id = 5;
        record.direction[0] = 1;  // a direction has to have an angle
        if (c.setup) c.setup(record);
        // Taken after the row's setup, so it holds the flags the controller found in the table.
        const EffectRecord original = record;
        position[0] = position[2] = 1;
        Load(std::string("function \"1\"\n ") + c.command + "\nend\n");
        CONTROLLER* controller = Make(1);
        ASSERT_EQ(Step(controller), kControllerEnded);
        ASSERT_EQ(host.spawnedEffects.size(), 1u);
        c.check(host.spawnedEffects[0]);
        // The 0x40 row is where this matters: the copy loses the flag while the table must keep
        // it, or the next spawn from the same record would behave differently.
        EXPECT_EQ(host.effects[5].motionFlags, original.motionFlags) << "the table's record";
        owned.clear();
    }
    // These calls are from the last row. Its controller number is negative, so its arguments 1 and
    // 2 are dropped along with the controller.
    EXPECT_EQ(host.calls, std::vector<std::string>{"effect 5 args 0"});
    host.calls.clear();
    Load("function \"1\"\n EFFECT 5, -1, 12, 1, \"two\"\nend\n");
    Step(Make(1));
    // With a valid controller number the values after it are passed on, text as well as numbers.
    EXPECT_EQ(host.calls, std::vector<std::string>{"effect 5 args 2"});
}

TEST_F(ControllerTest, UnitRequestsAndReplacement) {
    position[0] = 1;
    position[2] = 1;
    Load(
        "function \"1\"\n SPAWN 205, -1, 1, 2, 1\n SPAWN 7, -1, 0, 0, 0, 17, 4, \"x\"\n"
        "end\n");
    CONTROLLER* c = Make(1);
    ASSERT_EQ(Step(c), kControllerEnded);
    ASSERT_EQ(host.requests.size(), 2u);
    const UnitSpawnRequest& first = host.requests[0];
    EXPECT_EQ(first.raceId, 205);
    // No controller was named, so the number is derived from the race: 205 x 10 = 2050. The second
    // request names 17 and keeps it.
    EXPECT_EQ(first.controllerNumber, 2050);
    // The offset (1, 2) is counted from the unit at (1, 1), which gives x 2 here and z 3 below.
    EXPECT_FLOAT_EQ(first.position[0], 2);
    EXPECT_TRUE(std::isnan(first.position[1]));  // stood on the ground
    EXPECT_FLOAT_EQ(first.position[2], 3);
    EXPECT_TRUE(std::isnan(first.scale));  // the host takes the race's
    EXPECT_TRUE(first.controllerArguments.empty());
    const UnitSpawnRequest& second = host.requests[1];
    EXPECT_EQ(second.controllerNumber, 17);
    // Asserted before the list is indexed, since a shorter one would be read past its end.
    ASSERT_EQ(second.controllerArguments.size(), 2u);
    EXPECT_EQ(second.controllerArguments[1].ToText(), "x");

    // Each row after the first breaks one condition of a replacement that would otherwise succeed.
    // In the last the host is asked and refuses, and the controller has to go on as if it had not
    // asked.
    struct Case {
        const char* name;
        std::function<void(HostState&)> setup;
        bool replaced;
    } cases[] = {
        {"an enemy is replaced", [](HostState&) {}, true},
        {"not an enemy", [](HostState& h) { h.enemy = false; }, false},
        {"an enemy of life 0", [](HostState& h) { h.life = 0; }, false},
        {"an enemy not active", [](HostState& h) { h.unitState = 3; }, false},
        {"the new unit was not made", [](HostState& h) { h.made = false; }, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        host = HostState{};
        // The setup runs after these lines, so a row can take back the enemy flag or the life that
        // they give it.
        host.enemy = true;
        host.life = 5;
        row.setup(host);
        Load("function \"1\"\n REPLACE 301, 0, 1.5\n SETGROUP 3\n WAIT 1\nend\n");
        c = Make(1);
        // The WAIT keeps a program that was not replaced from ending in this step, so the result
        // tells the two outcomes apart.
        EXPECT_EQ(Step(c), row.replaced ? kControllerRemoveUnit : kControllerContinue);
        EXPECT_EQ(c->finished(), row.replaced);
        // True for the refused row too, so the text of its request is checked although nothing was
        // replaced. The 0.5 in that text equals life 5 over the default maximum of 10.
        const bool asked = !host.calls.empty() && host.calls[0].rfind("replace", 0) == 0;
        if (row.replaced || asked) {
            EXPECT_EQ(host.calls[0], "replace 301 controller 3010 life 0.5");
        }
        // The commands after a replacement never run.
        EXPECT_EQ(host.calls.back() == "group 3", !row.replaced);
        owned.clear();
    }
}

}  // namespace
