// Collision shapes: construction and transforms, bounding circles, pair tests, nearest
// points and the debug outlines.
//
// Index of this file:
// [SECTION] Helpers
// [SECTION] CircleShape
// [SECTION] BoxShape
// [SECTION] CompoundShape
// [SECTION] Pair tests
// [SECTION] Outlines
#include "battle/stage/collision_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/d3d_application.h"
#include "foundation/numeric_utils.h"
#include "foundation/render_state_guards.h"
#include "platform/gfx/gfx.h"

using platform::Vec3;

// [SECTION] Helpers

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Keeps a box's angle within one turn, which Assign's exact comparison and the angle == 0 shortcut
// in HitBox build on.
float WrapAngle(float angle) {
    return WrapRange(angle, 0.0f, kTwoPi);
}

// (x, z) turned by `angle` about the y axis (polar angle + angle).
void Turn(float x, float z, float angle, float* out_x, float* out_z) {
    // x and z arrive by value, so the outputs may be the very variables passed in, as the Rotate
    // methods do. A quarter turn takes (1, 0) to (0, 1).
    const float c = std::cos(angle), s = std::sin(angle);
    *out_x = x * c - z * s;
    *out_z = x * s + z * c;
}

// An exact test: a NaN offset is not zero, so it still goes through and reaches the geometry.
bool IsZero(const Vec3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// x-z distance test without the square root; NaN anywhere gives false.
bool WithinXZ(const Vec3& a, const Vec3& b, double reach) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dz = static_cast<double>(a.z) - b.z;
    // Squaring would turn a negative reach into a positive one, hence the sign test first. The
    // limit itself counts: offsets 3 and 4 with reach 5 give 25 <= 25, a touch.
    return reach >= 0 && dx * dx + dz * dz <= reach * reach;
}

// The corners of a box (+-w/2, +-d/2) in the order the outline walks them, turned by the box's
// angle about its centre, at the centre's height.
void BoxCorners(const BoxShape& box, Vec3 out[4]) {
    const float hw = box.width * 0.5f, hd = box.depth * 0.5f;
    // Neighbouring entries differ in one sign only, so each step from one corner to the next is a
    // side of the box.
    const float local[4][2] = {{hw, hd}, {-hw, hd}, {-hw, -hd}, {hw, -hd}};
    for (int i = 0; i < 4; ++i) {
        float x, z;
        Turn(local[i][0], local[i][1], box.angle, &x, &z);
        out[i] = {box.centre.x + x, box.centre.y, box.centre.z + z};
    }
}

}  // namespace

// [SECTION] CircleShape

CircleShape::CircleShape(const ShapePart& part, float scale)
    : CollisionShape(kShapeCircle),
      centre(part.centre),
      radius(std::min(scale * part.first, scale * part.second)) {}

bool CircleShape::SetFromPart(const ShapePart& part, float scale) {
    if (part.kind != kShapePartCircle) return false;
    *this = CircleShape(part, scale);
    return true;
}

void CircleShape::Move(const Vec3& offset) {
    centre = centre + offset;
}

// The centre swings around the world origin; the radius is unaffected.
void CircleShape::Rotate(float angle) {
    Turn(centre.x, centre.z, angle, &centre.x, &centre.z);
}

bool CircleShape::NearestPoint(Vec3* out, const Vec3& point, const Vec3&) {
    const float dx = point.x - centre.x, dz = point.z - centre.z;
    // The arguments are x first, so theta is measured from the z axis and sin goes with x, cos
    // with z, below.
    const float theta = std::atan2(dx, dz);
    // Capping the distance at the radius puts outside points on the rim and leaves inside points
    // where they are. With the centre at the origin and radius 2, the point (3, 4) is 5 away, so h
    // is 2 and the result is (1.2, 1.6).
    const float h = std::min(radius, static_cast<float>(Hypot(dx, dz)));
    *out = {centre.x + h * std::sin(theta), centre.y, centre.z + h * std::cos(theta)};
    return true;
}

bool CircleShape::ContainsPoint(const Vec3& point) {
    return WithinXZ(point, centre, radius);
}

std::unique_ptr<CollisionShape> CircleShape::Clone() const {
    return std::make_unique<CircleShape>(*this);
}

// [SECTION] BoxShape

BoxShape::BoxShape(const float size[2], float angle, const Vec3& centre)
    : CollisionShape(kShapeBox),
      centre(centre),
      width(size[0]),
      depth(size[1]),
      angle(WrapAngle(angle)) {}

BoxShape::BoxShape(const ShapePart& part, float scale)
    : CollisionShape(kShapeBox),
      centre(part.centre),
      width(scale * part.first),
      depth(scale * part.second),
      angle(WrapAngle(-part.angle)) {}

// The cached circle travels with its stale flag, so a copy of an up-to-date box needs no new
// computation and a copy of a stale one still gets it.
BoxShape::BoxShape(const BoxShape& other)
    : CollisionShape(kShapeBox),
      centre(other.centre),
      width(other.width),
      depth(other.depth),
      angle(other.angle),
      stale(other.stale),
      bounds(other.bounds) {}

BoxShape& BoxShape::operator=(const BoxShape& other) {
    centre = other.centre;
    width = other.width;
    depth = other.depth;
    angle = other.angle;
    stale = other.stale;
    bounds = other.bounds;
    return *this;
}

// Unlike operator=, this takes only the geometry and leaves the other box's cache behind. The
// comparison has to come before the copying, or no difference would be left to find.
void BoxShape::Assign(const BoxShape& other) {
    if (!(centre == other.centre) || width != other.width || depth != other.depth ||
        angle != other.angle)
        stale = true;
    centre = other.centre;
    width = other.width;
    depth = other.depth;
    angle = other.angle;
}

void BoxShape::SetCentre(const Vec3& point) {
    if (point == centre) return;
    // The offset is taken from the old centre, so the circle must move before the centre is
    // overwritten. A stale circle is left alone because it will be rebuilt from the new centre
    // anyway.
    if (!stale) bounds.Move(point - centre);
    centre = point;
}

// The temporary box starts out stale and the assignment copies that flag, so the old bounding
// circle is not used for the new geometry.
bool BoxShape::SetFromPart(const ShapePart& part, float scale) {
    if (part.kind != kShapePartBox) return false;
    *this = BoxShape(part, scale);
    return true;
}

void BoxShape::Move(const Vec3& offset) {
    if (IsZero(offset)) return;
    if (!stale) bounds.Move(offset);
    centre = centre + offset;
}

// Turning the centre about the origin and the box's own angle by the same amount keeps the motion
// rigid. The cache is dropped because its centre no longer matches.
void BoxShape::Rotate(float by) {
    if (by == 0) return;
    Turn(centre.x, centre.z, by, &centre.x, &centre.z);
    angle = WrapAngle(by + angle);
    stale = true;
}

// The circle passes through the corners: a 6 by 8 box gets Hypot(3, 4) = 5. Code that writes the
// public fields directly must call MarkDirty or pass force, since nothing else notices the change.
// The reference is to the cached member, so later updates show through it.
CircleShape& BoxShape::GetBoundingCircle(bool force) {
    if (stale || force) {
        bounds.centre = centre;
        bounds.radius = static_cast<float>(Hypot(width * 0.5f, depth * 0.5f));
        stale = false;
    }
    return bounds;
}

// Undoes the box's placement in reverse: subtract the centre, turn back by the angle, then shift
// by half the size. For a 4 by 2 box centred at (10, 0) and turned a quarter turn, (10, 2) becomes
// (2, 0) after the turn and then u = 4, v = 1, on the far side.
void BoxShape::ToCornerFrame(const Vec3& point, float* u, float* v) const {
    float x, z;
    Turn(point.x - centre.x, point.z - centre.z, -angle, &x, &z);
    *u = x + width * 0.5f;
    *v = z + depth * 0.5f;
}

bool BoxShape::ContainsPoint(const Vec3& point) {
    // The circle encloses the whole box, so a point outside it can be rejected without the sine
    // and cosine of the exact test.
    if (!GetBoundingCircle(false).ContainsPoint(point)) return false;
    float u, v;
    ToCornerFrame(point, &u, &v);
    return u >= 0 && u <= width && v >= 0 && v <= depth;
}

bool BoxShape::NearestPoint(Vec3* out, const Vec3& point, const Vec3& direction) {
    const float hw = width * 0.5f, hd = depth * 0.5f;
    // Corners, then the midpoints of the sides, as offsets from the centre.
    const float local[8][2] = {{hw, hd}, {-hw, hd}, {-hw, -hd}, {hw, -hd},
                               {0, hd},  {-hw, 0},  {0, -hd},   {hw, 0}};
    Vec3 p[8];
    for (int i = 0; i < 8; ++i) {
        float x, z;
        Turn(local[i][0], local[i][1], angle, &x, &z);
        p[i] = {centre.x + x, centre.y, centre.z + z};
    }
    // The four sides and the two centre lines.
    static constexpr int kPlanes[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 6}, {5, 7}};
    // A second point on the line; only the line through both matters here, and the distance to
    // each crossing is measured from the first.
    const Vec3 far_point = point - direction;
    bool found = false;
    float best = 0;
    for (const auto& pair : kPlanes) {
        const Vec3& a = p[pair[0]];
        // The third point lies straight above the first, which makes the plane vertical.
        const platform::Plane plane =
            platform::PlaneFromPoints(a, p[pair[1]], {a.x, a.y + 1.0f, a.z});
        Vec3 at;
        if (!platform::PlaneIntersectLine(&at, plane, point, far_point)) continue;
        const float d = platform::Length(at - point);
        // A NaN distance compares false with everything and would otherwise replace a good
        // crossing. On a tie the earlier plane stays, so sides win over centre lines. When no
        // plane is crossed, the output is left untouched.
        if (std::isnan(d) || (found && d >= best)) continue;
        best = d;
        *out = at;
        found = true;
    }
    return found;
}

// Together the tests cover the box grown by the radius with rounded corners. For a 4 by 2 box and
// radius 1, a circle at (4.8, 2.8) in the corner frame misses both widened rectangles and lies
// about 1.13 from the corner, so there is no hit. NaN fails every comparison.
bool BoxShape::HitCircle(const CircleShape& circle) {
    float u, v;
    ToCornerFrame(circle.centre, &u, &v);
    const float r = circle.radius;
    if (u >= -r && u <= width + r && v >= 0 && v <= depth) return true;
    if (v >= -r && v <= depth + r && u >= 0 && u <= width) return true;
    const Vec3 at{u, 0, v};
    for (const Vec3& corner :
         {Vec3{0, 0, 0}, Vec3{width, 0, 0}, Vec3{0, 0, depth}, Vec3{width, 0, depth}})
        if (WithinXZ(corner, at, r)) return true;
    return false;
}

bool BoxShape::HitBox(BoxShape& a, BoxShape& b) {
    // Only an angle of exactly 0 on both boxes takes this path; two boxes turned alike by another
    // angle go to the grid.
    if (a.angle == 0 && b.angle == 0) {
        // Ranges that only touch do not overlap; equal ones do.
        const auto overlap = [](float ca, float ea, float cb, float eb) {
            // Centre 0 with extent 4 and centre 3 with extent 2 give [-2, 2] and [2, 4]: 2 < 2
            // fails, so they do not overlap.
            return ca - ea * 0.5f < cb + eb * 0.5f && cb - eb * 0.5f < ca + ea * 0.5f;
        };
        return overlap(a.centre.x, a.width, b.centre.x, b.width) &&
               overlap(a.centre.z, a.depth, b.centre.z, b.depth);
    }
    // b in a's corner frame, where a's area is [0, width] x [0, depth].
    BoxShape t;
    a.ToCornerFrame(b.centre, &t.centre.x, &t.centre.z);
    t.width = b.width;
    t.depth = b.depth;
    // The frame has been turned back by a's angle, so only the difference between the two angles
    // remains.
    t.angle = WrapAngle(b.angle - a.angle);
    // The fields above were written directly, so the cache is filled by hand to match. Each grid
    // point is then checked against this circle before the exact test.
    t.bounds.centre = t.centre;
    t.bounds.radius = static_cast<float>(Hypot(b.width * 0.5f, b.depth * 0.5f));
    t.stale = false;
    // The grid is as fine as the sizes' ratio, bounded: sizes come from data.
    const float largest = std::max({a.width, a.depth, b.width, b.depth});
    const float smallest = std::min({a.width, a.depth, b.width, b.depth});
    // Adding 0.5 rounds to the nearest count: sizes 13 and 5 give 2.6 + 0.5, so 3 cells. Sizes
    // below 1 divide as 1, which also keeps a zero size from dividing by zero.
    const double cells = static_cast<double>(largest) / std::max(1.0f, smallest) + 0.5;
    // The bound is checked before the conversion, so huge, infinite or NaN ratios take the maximum
    // and never reach the integer cast.
    const int32_t n = cells < kMaxGridCells ? std::max(2, TruncToInt32(cells)) : kMaxGridCells;
    // Both ends are included so that a's edges and corners are sampled too: n cells need n + 1
    // points a side, at most 65 by 65. The first point inside b ends the search.
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j)
            if (t.ContainsPoint({i * a.width / n, 0, j * a.depth / n})) return true;
    return false;
}

std::unique_ptr<CollisionShape> BoxShape::Clone() const {
    return std::make_unique<BoxShape>(*this);
}

// [SECTION] CompoundShape

CompoundShape::CompoundShape() : CollisionShape(kShapeCompound) {
    // GetPosition answers this NaN centre until a bounding circle has been computed.
    bounds.centre = {kNaN, kNaN, kNaN};
}

CompoundShape::CompoundShape(const CompoundShape& shape, const Vec3& position, float angle)
    : CompoundShape(shape) {
    // The turn must come first because it is about the origin. A part at (2, 0) turned a quarter
    // and moved by (10, 0) ends at (10, 2); in the other order it would end at (0, 12).
    Rotate(angle);
    Move(position);
}

bool CompoundShape::AddPart(const ShapePart& part, float scale) {
    if (part.kind == kShapePartBox)
        boxes.emplace_back(part, scale);
    else if (part.kind == kShapePartCircle)
        circles.emplace_back(part, scale);
    boundsValid = false;
    return true;
}

// A part of neither kind leaves the compound empty, and the answer is still true.
bool CompoundShape::SetFromPart(const ShapePart& part, float scale) {
    circles.clear();
    boxes.clear();
    return AddPart(part, scale);
}

void CompoundShape::Move(const Vec3& offset) {
    if (IsZero(offset)) return;
    for (CircleShape& c : circles) c.Move(offset);
    for (BoxShape& b : boxes) b.Move(offset);
    // The circle is not moved along with the parts, so GetPosition keeps answering the old centre
    // until GetBoundingCircle runs again. The boxes keep their own caches in step.
    boundsValid = false;
}

// Every part turns about the same origin, so their arrangement to one another is kept.
void CompoundShape::Rotate(float angle) {
    if (angle == 0) return;
    for (BoxShape& b : boxes) b.Rotate(angle);
    for (CircleShape& c : circles) c.Rotate(angle);
    boundsValid = false;
}

CircleShape& CompoundShape::GetBoundingCircle(bool force) {
    if (boundsValid && !force) return bounds;
    boundsValid = true;
    if (circles.size() == 1 && boxes.empty()) {
        bounds = circles[0];
        return bounds;
    }
    // Handled apart because the mean below would divide by a count of zero. The NaN centre makes
    // each later overlap or containment test fail.
    if (circles.empty() && boxes.empty()) {
        bounds = CircleShape(Vec3{kNaN, kNaN, kNaN}, 0.0f);
        return bounds;
    }
    // The centre is the mean of the parts' points (a circle's points spread evenly over its
    // whole turn average to its centre); the radius reaches every part entirely, so the
    // broad phase never drops a contact that a part would have.
    double sum[3] = {};
    size_t count = 0;
    const auto add = [&](const Vec3& p, size_t weight) {
        sum[0] += static_cast<double>(p.x) * weight;
        sum[1] += static_cast<double>(p.y) * weight;
        sum[2] += static_cast<double>(p.z) * weight;
        count += weight;
    };
    // A circle weighs as much as two boxes, whose corners count one each. A circle at x = 0 and a
    // box centred at x = 6 give (0 * 8 + 6 * 4) / 12 = 2.
    constexpr size_t kCirclePoints = 8;
    for (const CircleShape& c : circles) add(c.centre, kCirclePoints);
    Vec3 corners[4];
    for (const BoxShape& b : boxes) {
        BoxCorners(b, corners);
        for (const Vec3& p : corners) add(p, 1);
    }
    const Vec3 centre{static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
                      static_cast<float>(sum[2] / count)};
    // A second pass over the parts, since distances can be measured only once the mean is known.
    // With the centre at x = 2, a circle of radius 3 at x = 0 reaches 5, and a 2 by 2 box at x = 6
    // reaches Hypot(5, 1), about 5.1, which wins.
    double radius = 0;
    const auto reach = [&](const Vec3& p, float extra) {
        radius = std::max(radius, Hypot(p.x - centre.x, p.z - centre.z) + extra);
        // std::max keeps its first argument when the second is NaN, so a NaN part would vanish
        // without this line. For the same reason a radius that is NaN stays NaN through the
        // remaining parts.
        if (std::isnan(p.x) || std::isnan(p.z) || std::isnan(extra)) radius = kNaN;
    };
    for (const CircleShape& c : circles) reach(c.centre, c.radius);
    for (const BoxShape& b : boxes) {
        BoxCorners(b, corners);
        for (const Vec3& p : corners) reach(p, 0);
    }
    bounds = CircleShape(centre, static_cast<float>(radius));
    return bounds;
}

bool CompoundShape::ContainsPoint(const Vec3& point) {
    if (!GetBoundingCircle(false).ContainsPoint(point)) return false;
    for (CircleShape& c : circles)
        if (c.ContainsPoint(point)) return true;
    for (BoxShape& b : boxes)
        if (b.ContainsPoint(point)) return true;
    return false;
}

std::unique_ptr<CollisionShape> CompoundShape::Clone() const {
    return std::make_unique<CompoundShape>(*this);
}

// [SECTION] Pair tests

bool BoundingCirclesOverlap(CollisionShape& a, CollisionShape& b) {
    const CircleShape& ca = a.GetBoundingCircle(false);
    const CircleShape& cb = b.GetBoundingCircle(false);
    // Added as doubles, and touching circles count as overlapping.
    return WithinXZ(ca.centre, cb.centre, static_cast<double>(ca.radius) + cb.radius);
}

bool CompoundShape::HitCircle(CircleShape& circle) {
    if (!BoundingCirclesOverlap(*this, circle)) return false;
    for (const CircleShape& c : circles)
        if (WithinXZ(c.centre, circle.centre, static_cast<double>(c.radius) + circle.radius))
            return true;
    for (BoxShape& b : boxes)
        if (b.HitCircle(circle)) return true;
    return false;
}

bool CompoundShape::HitBox(BoxShape& box) {
    if (!BoundingCirclesOverlap(*this, box)) return false;
    for (const CircleShape& c : circles)
        if (box.HitCircle(c)) return true;
    // The grid test is asked both ways because a small box can lie wholly between the grid points
    // of a large one, while the small box's own grid then lies inside the large one.
    for (BoxShape& b : boxes)
        if (BoxShape::HitBox(b, box) || BoxShape::HitBox(box, b)) return true;
    return false;
}

// Hands this compound's parts one by one to the other's single-part tests. Each of those compares
// the part's own bounding circle with the whole compound first, so distant parts drop out early.
bool CompoundShape::HitCompound(CompoundShape& other) {
    if (!BoundingCirclesOverlap(*this, other)) return false;
    for (CircleShape& c : circles)
        if (other.HitCircle(c)) return true;
    for (BoxShape& b : boxes)
        if (other.HitBox(b)) return true;
    return false;
}

bool CollisionShape::Hit(CollisionShape& other) {
    if (!BoundingCirclesOverlap(*this, other)) return false;
    // Kinds run from 1 to 3, so a factor of 4 gives each ordered pair its own number: box against
    // compound is 2 * 4 + 3 = 11. The casts below rely on the kind matching the class.
    switch (kind_ * 4 + other.kind_) {
        case kShapeCircle * 4 + kShapeCircle: {
            const auto& a = static_cast<CircleShape&>(*this);
            const auto& b = static_cast<CircleShape&>(other);
            return WithinXZ(a.centre, b.centre, static_cast<double>(a.radius) + b.radius);
        }
        case kShapeCircle * 4 + kShapeBox:
            return static_cast<BoxShape&>(other).HitCircle(static_cast<CircleShape&>(*this));
        case kShapeCircle * 4 + kShapeCompound:
            return static_cast<CompoundShape&>(other).HitCircle(static_cast<CircleShape&>(*this));
        case kShapeBox * 4 + kShapeCircle:
            return static_cast<BoxShape&>(*this).HitCircle(static_cast<CircleShape&>(other));
        case kShapeBox * 4 + kShapeBox: {
            auto& a = static_cast<BoxShape&>(*this);
            auto& b = static_cast<BoxShape&>(other);
            return BoxShape::HitBox(a, b) || BoxShape::HitBox(b, a);
        }
        case kShapeBox * 4 + kShapeCompound:
            return static_cast<CompoundShape&>(other).HitBox(static_cast<BoxShape&>(*this));
        case kShapeCompound * 4 + kShapeCircle:
            return static_cast<CompoundShape&>(*this).HitCircle(static_cast<CircleShape&>(other));
        case kShapeCompound * 4 + kShapeBox:
            return static_cast<CompoundShape&>(*this).HitBox(static_cast<BoxShape&>(other));
        case kShapeCompound * 4 + kShapeCompound:
            return static_cast<CompoundShape&>(*this).HitCompound(
                static_cast<CompoundShape&>(other));
        default:
            return false;
    }
}

// [SECTION] Outlines

namespace {

// The layout has to match the position and diffuse colour format that DrawDebug sets on the
// device.
struct OutlineVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(OutlineVertex) == 16);

// Shared by every outline; grows, never shrinks.
std::vector<OutlineVertex>& OutlineScratch() {
    static std::vector<OutlineVertex> scratch;
    return scratch;
}

void DrawStrip(const std::vector<OutlineVertex>& vertices) {
    D3DApplication* app = D3DApp();
    // A strip of n points has n - 1 lines; with an empty list the unsigned subtraction below would
    // wrap around.
    if (!app || !app->device || vertices.size() < 2) return;
    app->device->DrawPrimitiveUP(platform::kPrimLineStrip,
                                 static_cast<uint32_t>(vertices.size() - 1), vertices.data(),
                                 sizeof(OutlineVertex));
}

// The segment count of a circle's outline, sqrt(16 pi r), at least 4; bounded, as radii
// come from data.
int32_t CircleSegments(float radius) {
    constexpr int32_t kMaxSegments = 1024;
    // Radius 2 gives the root of about 100.5, so 10 segments; radius 0.1 gives 2.2 and is raised
    // to 4. A NaN root fails the comparison and takes the maximum.
    const double n = std::sqrt(static_cast<double>(radius) * 50.265484);
    return n < kMaxSegments ? std::max(4, TruncToInt32(n)) : kMaxSegments;
}

}  // namespace

void CircleShape::DrawOutline(uint32_t colour) {
    const int32_t n = CircleSegments(radius);
    std::vector<OutlineVertex>& v = OutlineScratch();
    v.clear();
    for (int32_t k = 0; k <= n; ++k) {
        // The remainder brings the last point back to angle 0, so the strip closes on exactly its
        // first point.
        const float a = static_cast<float>(k % n) * kTwoPi / static_cast<float>(n);
        v.push_back(
            {centre.x + radius * std::cos(a), centre.y, centre.z + radius * std::sin(a), colour});
    }
    DrawStrip(v);
}

void BoxShape::DrawOutline(uint32_t colour) {
    Vec3 corners[4];
    BoxCorners(*this, corners);
    std::vector<OutlineVertex>& v = OutlineScratch();
    v.clear();
    for (int i = 0; i <= 4; ++i) {
        const Vec3& p = corners[i % 4];
        v.push_back({p.x, p.y, p.z, colour});
    }
    // The box must be drawn before its bounding circle, whose outline clears and refills the same
    // scratch list.
    DrawStrip(v);
    GetBoundingCircle(false).DrawOutline(kShapeBoundsColour);
}

void CompoundShape::DrawOutline(uint32_t colour) {
    for (CircleShape& c : circles) c.DrawOutline(colour);
    for (BoxShape& b : boxes) b.DrawOutline(colour);
    GetBoundingCircle(false).DrawOutline(kShapeBoundsColour);
}

// DrawOutline sets no device state itself, so the vertex format and the empty texture stage are
// prepared here and put back afterwards.
void CollisionShape::DrawDebug() {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return;
    platform::GfxDevice* device = app->device.get();
    RenderStateGuard lighting(platform::kRsLighting, 0);
    uint32_t fvf = 0;
    device->GetFVF(&fvf);
    platform::GfxBaseTexture* texture = nullptr;
    device->GetTexture(0, &texture);
    device->SetTexture(0, nullptr);
    device->SetFVF(platform::kFvfXyz | platform::kFvfDiffuse);
    DrawOutline(kShapeOutlineColour);
    device->SetTexture(0, texture);
    device->SetFVF(fvf);
    // GetTexture added a reference, which has to be given back once the texture is bound again.
    if (texture) texture->Release();
}
