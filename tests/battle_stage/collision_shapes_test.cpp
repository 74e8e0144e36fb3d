// Collision shapes: every pair kind against every other with touching and missing edges,
// equal boxes, NaN positions, bounded grids, the cached bounding circles, point queries and
// building shapes from parts.
#include "battle/stage/collision_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using platform::Vec3;

constexpr float kPi = 3.14159265f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The result is typed as the base class, so Hit and ContainsPoint are called as virtual methods.
// The height is 0 here because the tests work in the x-z plane.
std::unique_ptr<CollisionShape> Circle(float x, float z, float r) {
    return std::make_unique<CircleShape>(Vec3{x, 0, z}, r);
}

// w and d are full sizes, not half sizes: Box(0, 0, 2, 4) reaches from -1 to 1 along x and from -2
// to 2 along z. The angle is in radians.
std::unique_ptr<CollisionShape> Box(float x, float z, float w, float d, float angle = 0) {
    const float size[2] = {w, d};
    return std::make_unique<BoxShape>(size, angle, Vec3{x, 0, z});
}

// What first and second mean depends on the kind: a box takes them as width and depth, while a
// circle takes the smaller one as its radius.
ShapePart Part(int32_t kind, float x, float z, float first, float second, float angle = 0) {
    ShapePart p;
    p.kind = kind;
    p.centre = {x, 0, z};
    p.first = first;
    p.second = second;
    p.angle = angle;
    return p;
}

// A compound of a circle at (x - 2, z) of radius 1 and a 2 x 2 box at (x + 2, z).
std::unique_ptr<CollisionShape> Pair(float x, float z) {
    // The circle covers x - 3 to x - 1 and the box x + 1 to x + 3, so a gap 2 wide stays open
    // around x. Tests rely on that gap to tell the parts from the compound's bounds, which do
    // cover it.
    auto c = std::make_unique<CompoundShape>();
    c->AddPart(Part(kShapePartCircle, x - 2, z, 1, 1), 1);
    c->AddPart(Part(kShapePartBox, x + 2, z, 2, 2), 1);
    return c;
}

// Circles that just touch count as a hit (distance 2 against radii 1 + 1), but boxes that share
// only an edge do not. Rows come in near pairs, such as 2 and 2.01, so that a small change of a
// limit shows up.
TEST(CollisionShapesTest, PairsOfEveryKind) {
    using Make = std::unique_ptr<CollisionShape> (*)();
    // The makers are lambdas without captures, which convert to plain function pointers. A row
    // thus holds a recipe, and its shapes are built only when the row runs.
    struct Case {
        const char* name;
        Make a, b;
        bool hit;
    } cases[] = {
        {"circles touching", [] { return Circle(0, 0, 1); }, [] { return Circle(2, 0, 1); }, true},
        {"circles apart", [] { return Circle(0, 0, 1); }, [] { return Circle(2.01f, 0, 1); },
         false},
        {"heights play no part", [] { return Circle(0, 0, 1); },
         [] {
             // The height differs by 50 while the flat distance is 1, less than the radii's sum of
             // 2, so this must still hit.
             return std::unique_ptr<CollisionShape>(new CircleShape(Vec3{1, 50, 0}, 1));
         },
         true},
        {"circle at a box side", [] { return Circle(2, 0, 1); }, [] { return Box(0, 0, 2, 2); },
         true},
        {"circle off a box side", [] { return Circle(2.1f, 0, 1); }, [] { return Box(0, 0, 2, 2); },
         false},
        // The corner (1, 1) is 0.99 from (1.7, 1.7): inside the radius of 1 only at the corner.
        {"circle at a corner", [] { return Circle(1.7f, 1.7f, 1); }, [] { return Box(0, 0, 2, 2); },
         true},
        {"circle past a corner", [] { return Circle(1.75f, 1.75f, 1); },
         [] { return Box(0, 0, 2, 2); }, false},
        // A box turned by 45 degrees has a side 1 from its centre along (1, 1).
        {"circle at a turned box's side", [] { return Circle(1.3f, 1.3f, 1); },
         [] { return Box(0, 0, 2, 2, kPi / 4); }, true},
        {"circle past a turned box's side", [] { return Circle(1.45f, 1.45f, 1); },
         [] { return Box(0, 0, 2, 2, kPi / 4); }, false},
        {"box then circle", [] { return Box(0, 0, 2, 2); }, [] { return Circle(1.5f, 0, 1); },
         true},
        {"boxes overlapping", [] { return Box(0, 0, 2, 2); }, [] { return Box(1.5f, 1.5f, 2, 2); },
         true},
        {"boxes touching", [] { return Box(0, 0, 2, 2); }, [] { return Box(2, 0, 2, 2); }, false},
        {"equal boxes", [] { return Box(3, 4, 2, 6); }, [] { return Box(3, 4, 2, 6); }, true},
        {"box inside a box", [] { return Box(0, 0, 10, 10); }, [] { return Box(1, 1, 1, 1); },
         true},
        {"turned boxes crossing", [] { return Box(0, 0, 4, 1, 0.3f); },
         [] { return Box(0, 0, 4, 1, 1.8f); }, true},
        {"turned boxes apart", [] { return Box(0, 0, 2, 2, kPi / 4); },
         [] { return Box(3, 0, 2, 2, kPi / 4); }, false},
        {"equal turned boxes", [] { return Box(0, 0, 2, 2, 1.0f); },
         [] { return Box(0, 0, 2, 2, 1.0f); }, true},
        {"circle at a compound's circle", [] { return Circle(-2, 1.5f, 0.5f); },
         [] { return Pair(0, 0); }, true},
        {"circle at a compound's box", [] { return Circle(3.5f, 0, 0.6f); },
         [] { return Pair(0, 0); }, true},
        {"circle in a compound's gap", [] { return Circle(0, 0, 0.4f); }, [] { return Pair(0, 0); },
         false},
        {"compound then box", [] { return Pair(0, 0); }, [] { return Box(2, 1.4f, 1, 1); }, true},
        {"box in a compound's gap", [] { return Box(0, 0, 0.8f, 0.8f); }, [] { return Pair(0, 0); },
         false},
        {"box at a compound's circle", [] { return Box(-2, 1.2f, 1, 1); },
         [] { return Pair(0, 0); }, true},
        {"compounds by a circle and a box", [] { return Pair(0, 0); }, [] { return Pair(3.5f, 1); },
         true},
        {"compounds by their boxes", [] { return Pair(0, 0); }, [] { return Pair(0.5f, 1.5f); },
         true},
        {"compounds apart", [] { return Pair(0, 0); }, [] { return Pair(0, 2.5f); }, false},
        {"empty compound", [] { return Circle(0, 0, 100); },
         [] { return std::unique_ptr<CollisionShape>(new CompoundShape); }, false},
    };
    // Hit is asked from both sides because each order may take another path through the shape
    // kinds; the answer must not depend on which shape is the caller.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = c.a();
        auto b = c.b();
        EXPECT_EQ(a->Hit(*b), c.hit);
        EXPECT_EQ(b->Hit(*a), c.hit) << "the other way round";
    }
}

// A comparison with NaN is false, so a test phrased as "miss if the distance exceeds the reach"
// would turn NaN into a hit. These cases pin that the answer is a miss instead.
TEST(CollisionShapesTest, NanPositionsAndSizesNeverHit) {
    using Make = std::unique_ptr<CollisionShape> (*)();
    // NaN is put in turn into a position, a radius, a box size, a box angle and both parts of a
    // compound, since each enters the calculation at a different step.
    const Make shapes[] = {
        [] { return Circle(kNaN, 0, 1); },    [] { return Circle(0, 0, kNaN); },
        [] { return Box(0, kNaN, 2, 2); },    [] { return Box(0, 0, kNaN, 2, 0.5f); },
        [] { return Box(0, 0, 2, 2, kNaN); }, [] { return Pair(kNaN, 0); },
    };
    // The partners include a straight and a turned box, so that NaN meets the pair tests for both.
    const Make others[] = {[] { return Circle(0, 0, 5); }, [] { return Box(0, 0, 5, 5); },
                           [] { return Box(0, 0, 5, 5, 1); }, [] { return Pair(0, 0); }};
    for (size_t i = 0; i < std::size(shapes); ++i) {
        for (size_t j = 0; j < std::size(others); ++j) {
            SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
            auto a = shapes[i]();
            auto b = others[j]();
            EXPECT_FALSE(a->Hit(*b));
            EXPECT_FALSE(b->Hit(*a));
            // The origin lies inside several of these shapes but for the NaN, so this also pins
            // the point query. It does not depend on the partner shape.
            EXPECT_FALSE(a->ContainsPoint({0, 0, 0}));
        }
    }
}

TEST(CollisionShapesTest, GridsOfExtremeRatiosStayBoundedAndFindLongOverlaps) {
    // A needle across a wide turned slab; the ratio asks for a grid of 10^8 cells a side.
    auto slab = Box(0, 0, 1e8f, 1e8f, 0.5f);
    // Both boxes are centred on the origin, so they certainly overlap, yet the needle is only
    // 0.001 wide. A grid capped in size must not step over such a thin overlap.
    auto needle = Box(0, 0, 1e8f, 1e-3f, 1.0f);
    EXPECT_TRUE(slab->Hit(*needle));
    // The centres are 3e8 apart. The slab reaches at most 0.71e8 from its centre and the needle
    // 0.5e8, together 1.21e8, so no turn could bring them together.
    auto far = Box(3e8f, 0, 1e8f, 1e-3f, 1.0f);
    EXPECT_FALSE(slab->Hit(*far));
    // Infinite sizes reach everything without a grid of infinite size.
    auto endless = Box(0, 0, std::numeric_limits<float>::infinity(), 1, 0.5f);
    // Infinity times 0 or infinity minus infinity gives NaN, which elsewhere means a miss. Here
    // the infinite box runs through the small one's centre, so the answer must be a hit.
    auto small = Box(0, 0, 1, 1, 1);
    EXPECT_TRUE(endless->Hit(*small));
}

TEST(CollisionShapesTest, CompoundBoundsCoverEveryPartWholly) {
    CompoundShape single;
    // The sizes are 3 and 2 and the scale is 2, so the radius is min(3, 2) x 2 = 4. With a single
    // circle the bounds are exactly that circle.
    single.AddPart(Part(kShapePartCircle, 4, 5, 3, 2), 2.0f);
    const CircleShape& one = single.GetBoundingCircle(false);
    EXPECT_EQ(one.centre, (Vec3{4, 0, 5}));
    EXPECT_FLOAT_EQ(one.radius, 4.0f) << "the smaller size, scaled";

    // Two circles side by side along z: every point of both lies inside the bounds, also on
    // the side a partial sampling of the turn would miss.
    CompoundShape two;
    // The circles reach from z = -4 to z = 4 at x = 0. The box at x = 5 pulls the bounds sideways,
    // so their centre is not simply midway between the circles.
    two.AddPart(Part(kShapePartCircle, 0, -3, 1, 1), 1);
    two.AddPart(Part(kShapePartCircle, 0, 3, 1, 1), 1);
    two.AddPart(Part(kShapePartBox, 5, 0, 2, 2, 0.4f), 1);
    const CircleShape bounds = two.GetBoundingCircle(false);
    for (const CircleShape& c : two.circles)
        for (int k = 0; k < 64; ++k) {
            // 64 steps of 5.625 degrees include the four axis directions, for example k = 16 for
            // +z, where these circles reach farthest along z.
            const float a = k * 2 * kPi / 64;
            const Vec3 p{c.centre.x + c.radius * std::cos(a), 0,
                         c.centre.z + c.radius * std::sin(a)};
            // The factor 1.0001 allows for float rounding when a point lies right on the bounding
            // circle.
            EXPECT_LE(std::hypot(p.x - bounds.centre.x, p.z - bounds.centre.z),
                      bounds.radius * 1.0001f)
                << k;
        }
    // A circle touching the far side of a part from outside hits the compound.
    CircleShape probe(Vec3{-1.999f, 0, -3}, 1);
    // The probe is 1.999 from the first circle's centre, just under the radii's sum of 2. Were the
    // bounds too small on this side, a check against them first would throw the hit away.
    EXPECT_TRUE(two.Hit(probe));

    CompoundShape empty;
    // With no parts there is no centre to give. A NaN centre fails comparisons, which fits the
    // empty compound missing even a circle of radius 100.
    EXPECT_TRUE(std::isnan(empty.GetBoundingCircle(false).centre.x));
    EXPECT_EQ(empty.GetBoundingCircle(false).radius, 0);
}

TEST(CollisionShapesTest, CachedBoundsFollowTheirShapes) {
    const float size[2] = {6, 8};
    BoxShape box(size, 0, {1, 0, 1});
    // A new box has no valid bounding circle yet; GetBoundingCircle works it out on demand and
    // clears the flag.
    EXPECT_TRUE(box.stale);
    // The radius is half the diagonal: sqrt(3 x 3 + 4 x 4) = 5 for a 6 x 8 box.
    EXPECT_FLOAT_EQ(box.GetBoundingCircle(false).radius, 5.0f);
    box.Move({2, 0, 3});
    EXPECT_FALSE(box.stale) << "a move carries the valid circle along";
    // The field is read directly, not through GetBoundingCircle, which could hide a wrong centre
    // by recomputing it.
    EXPECT_EQ(box.bounds.centre, (Vec3{3, 0, 4}));
    box.SetCentre({0, 0, 0});
    EXPECT_EQ(box.bounds.centre, (Vec3{0, 0, 0}));
    // The box now sits at the origin, so the turn changes its angle but leaves its centre in
    // place.
    box.Rotate(kPi / 2);
    EXPECT_TRUE(box.stale);
    EXPECT_NEAR(box.angle, kPi / 2, 1e-6);
    // pi / 2 - pi is -pi / 2, and adding a full turn gives 3 pi / 2.
    box.Rotate(-kPi);
    EXPECT_NEAR(box.angle, 3 * kPi / 2, 1e-5) << "kept in [0, 2 pi)";

    BoxShape copy;
    // This fills the cache first; without it the flag would be set from the start and the check
    // after the self-assignment would prove nothing.
    copy.GetBoundingCircle(false);
    copy.Assign(copy);
    EXPECT_FALSE(copy.stale) << "assigning the same geometry keeps the cache";
    // The geometry differs now, so the old circle no longer fits and has to be marked stale. The
    // radius found afterwards is 5 again because a turn does not change the diagonal.
    copy.Assign(box);
    EXPECT_TRUE(copy.stale);
    EXPECT_FLOAT_EQ(copy.GetBoundingCircle(false).radius, 5.0f);

    // Moving a compound's parts makes its bounds stale.
    auto pair = Pair(0, 0);
    // The test compares positions before and after the move, so it does not depend on exactly
    // where the compound's bounds are centred.
    const float before = pair->GetBoundingCircle(false).centre.x;
    pair->Move({10, 0, 0});
    EXPECT_NEAR(pair->GetBoundingCircle(false).centre.x, before + 10, 1e-4);
    // The compound's position agrees with the centre of its bounds, so it must follow the move as
    // well.
    EXPECT_NEAR(pair->GetPosition().x, before + 10, 1e-4);
}

TEST(CollisionShapesTest, TransformsTurnAboutTheWorldAxis) {
    CircleShape circle(Vec3{2, 7, 0}, 1);
    // A quarter turn takes +x to +z, so (2, 0) becomes (0, 2). The height is untouched.
    circle.Rotate(kPi / 2);
    EXPECT_NEAR(circle.centre.x, 0, 1e-6);
    EXPECT_NEAR(circle.centre.z, 2, 1e-6);
    EXPECT_EQ(circle.centre.y, 7);

    CompoundShape shape;
    shape.AddPart(Part(kShapePartBox, 1, 0, 2, 1), 1);
    shape.AddPart(Part(kShapePartCircle, -1, 0, 1, 1), 1);
    // The turn comes before the shift: the box at x = 1 goes to -1 and then to 9, and the circle
    // at -1 goes to 1 and then to 11. Shifting first would swing both parts around the origin to
    // negative x.
    const CompoundShape placed(shape, {10, 0, 20}, kPi);
    EXPECT_NEAR(placed.boxes[0].centre.x, 9, 1e-5);
    EXPECT_NEAR(placed.boxes[0].angle, kPi, 1e-5);
    EXPECT_NEAR(placed.circles[0].centre.x, 11, 1e-5);
    EXPECT_NEAR(placed.circles[0].centre.z, 20, 1e-5);
}

TEST(CollisionShapesTest, PointQueries) {
    struct Case {
        const char* name;
        std::unique_ptr<CollisionShape> shape;
        Vec3 point;
        bool inside;
    };
    // Edges and corners count as inside, as the circle edge and box corner rows show, and the
    // point's height is ignored. A quarter turn lays the 4-wide box along z, so 1.9 is inside its
    // reach of 2 there but outside its reach of 0.5 along x.
    Case cases[] = {
        {"circle edge", Circle(0, 0, 1), {1, 9, 0}, true},
        {"circle outside", Circle(0, 0, 1), {0.8f, 0, 0.8f}, false},
        {"box corner", Box(0, 0, 2, 4), {1, 0, 2}, true},
        {"box beyond its depth", Box(0, 0, 2, 4), {0, 0, 2.01f}, false},
        {"turned box along its width", Box(0, 0, 4, 1, kPi / 2), {0, 0, 1.9f}, true},
        {"turned box across", Box(0, 0, 4, 1, kPi / 2), {1.9f, 0, 0}, false},
        {"compound box", Pair(0, 0), {2.9f, 0, 0.9f}, true},
        {"compound gap", Pair(0, 0), {0, 0, 0}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shape->ContainsPoint(c.point), c.inside);
    }

    CircleShape circle(Vec3{1, 3, 1}, 2);
    Vec3 out;
    // The circle is given an empty direction and still succeeds; only the position of the point
    // matters to it here.
    ASSERT_TRUE(circle.NearestPoint(&out, {1.5f, 0, 1}, {}));
    EXPECT_NEAR(out.x, 1.5f, 1e-6) << "a point inside is itself";
    EXPECT_EQ(out.y, 3) << "at the circle's height";
    // The point is 10 from the centre along z, so the nearest one lies a radius of 2 out from z =
    // 1, at z = 3.
    ASSERT_TRUE(circle.NearestPoint(&out, {1, 0, 11}, {}));
    EXPECT_NEAR(out.z, 3, 1e-5);

    // From (0, 0, 10) towards the box (direction +z back to the point): the near side z = 1.
    BoxShape box;
    box.SetFromPart(Part(kShapePartBox, 0, 0, 2, 2), 1);
    // A box needs the direction: it sets the line along which the side is looked for. A zero
    // direction gives no line, so the call fails.
    ASSERT_TRUE(box.NearestPoint(&out, {0, 0, 10}, {0, 0, 1}));
    EXPECT_NEAR(out.z, 1, 1e-5);
    EXPECT_FALSE(box.NearestPoint(&out, {0, 0, 10}, {0, 0, 0})) << "no line";
    CompoundShape compound;
    EXPECT_FALSE(compound.NearestPoint(&out, {0, 0, 0}, {1, 0, 0}));
}

TEST(CollisionShapesTest, PartsBuildTheirKindOnly) {
    CircleShape circle(Vec3{5, 5, 5}, 3);
    // A refused part must leave the shape as it was, which the next two checks confirm.
    EXPECT_FALSE(circle.SetFromPart(Part(kShapePartBox, 0, 0, 1, 1), 1));
    EXPECT_EQ(circle.centre, (Vec3{5, 5, 5}));
    EXPECT_EQ(circle.radius, 3);
    EXPECT_TRUE(circle.SetFromPart(Part(kShapePartCircle, 1, 2, 4, 3), 0.5f));
    EXPECT_FLOAT_EQ(circle.radius, 1.5f);

    BoxShape box;
    EXPECT_FALSE(box.SetFromPart(Part(kShapePartCircle, 0, 0, 1, 1), 1));
    // The scale multiplies both sizes, 2 x 2 = 4 and 3 x 2 = 6, but not the angle. The angle -0.5
    // is then brought into [0, 2 pi).
    EXPECT_TRUE(box.SetFromPart(Part(kShapePartBox, 0, 0, 2, 3, 0.5f), 2));
    EXPECT_FLOAT_EQ(box.width, 4);
    EXPECT_FLOAT_EQ(box.depth, 6);
    EXPECT_NEAR(box.angle, 2 * kPi - 0.5f, 1e-5) << "data angles are negated";

    CompoundShape compound;
    compound.AddPart(Part(7, 0, 0, 1, 1), 1);
    EXPECT_TRUE(compound.circles.empty() && compound.boxes.empty()) << "unknown kinds add none";
    compound.AddPart(Part(kShapePartCircle, 0, 0, 1, 1), 1);
    // SetFromPart replaces what the compound held, while AddPart adds to it; so the circle added
    // just before is gone.
    EXPECT_TRUE(compound.SetFromPart(Part(kShapePartBox, 0, 0, 1, 1), 1));
    EXPECT_TRUE(compound.circles.empty());
    EXPECT_EQ(compound.boxes.size(), 1u);

    // The original is a temporary that is destroyed at the end of this statement, so the clone
    // must own its parts. Its box is centred at (3, 2), the point queried below.
    auto copy = Pair(1, 2)->Clone();
    EXPECT_EQ(copy->kind(), kShapeCompound);
    EXPECT_TRUE(copy->ContainsPoint({3, 0, 2}));
}

}  // namespace
