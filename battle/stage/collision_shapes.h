// Flat collision shapes in the x-z plane: circles, rotated rectangles ("boxes") and compounds
// of several of both. Units hit one another with them and the camera keeps its visible area
// as boxes. Heights are carried (outlines are drawn at them) but take part in no test.
//
// Every pair test starts with the two bounding circles, which boxes and compounds compute
// lazily and cache until their geometry changes. A shape with a NaN coordinate or size has
// a NaN bounding circle and therefore never hits anything (an empty compound is one: its
// circle has an unset centre).
//
// Angles are radians; a rotation by a about the y axis turns (x, z) of polar angle phi to
// polar angle phi + a. A box keeps its own angle in [0, 2 pi). Main thread only: the
// outline and bounding-point scratch lists are shared statics.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math/math.h"

class CircleShape;

enum ShapeKind : int32_t { kShapeCircle = 1, kShapeBox = 2, kShapeCompound = 3 };

// The record shapes are built from (unit and effect data): kind 0 box, 1 circle; the first
// and second size are a box's width and depth, a circle's radius is the smaller of them
// (stored at offsets 0 kind, 4 centre x y z, 16 first size, 24 second size, 32 angle).
struct ShapePart {
    int32_t kind = 0;
    platform::Vec3 centre;
    float first = 0;
    float second = 0;
    float angle = 0;
};
enum : int32_t { kShapePartBox = 0, kShapePartCircle = 1 };

// Colours of the debug outlines.
inline constexpr uint32_t kShapeOutlineColour = 0xFF00FF00u;
inline constexpr uint32_t kShapeBoundsColour = 0xC0808080u;

class CollisionShape {
  public:
    explicit CollisionShape(int32_t kind) : kind_(kind) {}
    virtual ~CollisionShape() = default;

    int32_t kind() const { return kind_; }

    // The centre; a compound answers the centre of its bounding circle as last computed.
    virtual const platform::Vec3& GetPosition() const = 0;
    // Builds the shape from a part of its own kind; false (unchanged) for another kind.
    virtual bool SetFromPart(const ShapePart& part, float scale) = 0;
    virtual void Move(const platform::Vec3& offset) = 0;
    // About the world y axis (the origin), not the shape's own centre.
    virtual void Rotate(float angle) = 0;
    // The cached bounding circle must be computed again.
    virtual void MarkDirty() = 0;
    virtual CircleShape& GetBoundingCircle(bool force) = 0;
    // The point of the shape where a line from `point` along -`direction` meets it; false
    // when there is none.
    virtual bool NearestPoint(platform::Vec3* out, const platform::Vec3& point,
                              const platform::Vec3& direction) = 0;
    // The outline in green with lighting, texture and vertex format set for the call.
    void DrawDebug();
    // The pair test (bounding circles first).
    bool Hit(CollisionShape& other);
    virtual bool ContainsPoint(const platform::Vec3& point) = 0;
    virtual void DrawOutline(uint32_t colour) = 0;
    // A copy of the same kind.
    virtual std::unique_ptr<CollisionShape> Clone() const = 0;

  private:
    int32_t kind_;
};

class CircleShape final : public CollisionShape {
  public:
    CircleShape() : CollisionShape(kShapeCircle) {}
    CircleShape(const platform::Vec3& centre, float radius)
        : CollisionShape(kShapeCircle), centre(centre), radius(radius) {}
    // Radius = the smaller of the two sizes, scaled.
    CircleShape(const ShapePart& part, float scale);
    CircleShape(const CircleShape& other) : CircleShape(other.centre, other.radius) {}
    CircleShape& operator=(const CircleShape& other) {
        centre = other.centre;
        radius = other.radius;
        return *this;
    }

    const platform::Vec3& GetPosition() const override { return centre; }
    bool SetFromPart(const ShapePart& part, float scale) override;
    void Move(const platform::Vec3& offset) override;
    void Rotate(float angle) override;
    void MarkDirty() override {}
    CircleShape& GetBoundingCircle(bool) override { return *this; }
    // The point of the disc nearest to `point`, at the circle's height; always true.
    bool NearestPoint(platform::Vec3* out, const platform::Vec3& point,
                      const platform::Vec3& direction) override;
    bool ContainsPoint(const platform::Vec3& point) override;
    void DrawOutline(uint32_t colour) override;
    std::unique_ptr<CollisionShape> Clone() const override;

    platform::Vec3 centre;
    float radius = 0;
};

class BoxShape final : public CollisionShape {
  public:
    BoxShape() : CollisionShape(kShapeBox) {}
    // Width along the box's local x, depth along its local z.
    BoxShape(const float size[2], float angle, const platform::Vec3& centre);
    // The part's angle is negated (data angles turn the other way).
    BoxShape(const ShapePart& part, float scale);
    BoxShape(const BoxShape& other);
    BoxShape& operator=(const BoxShape& other);

    // Copies centre, size and angle; the cache goes stale when any of them changed.
    void Assign(const BoxShape& other);
    // Keeps a valid cache in step (the circle moves with the centre).
    void SetCentre(const platform::Vec3& centre);

    const platform::Vec3& GetPosition() const override { return centre; }
    bool SetFromPart(const ShapePart& part, float scale) override;
    void Move(const platform::Vec3& offset) override;
    void Rotate(float angle) override;
    void MarkDirty() override { stale = true; }
    CircleShape& GetBoundingCircle(bool force) override;
    // The nearest crossing of the line with the planes of the four sides and the two centre
    // lines (vertical planes, unbounded).
    bool NearestPoint(platform::Vec3* out, const platform::Vec3& point,
                      const platform::Vec3& direction) override;
    bool ContainsPoint(const platform::Vec3& point) override;
    void DrawOutline(uint32_t colour) override;
    std::unique_ptr<CollisionShape> Clone() const override;

    // A point in the box's corner frame: u along the width from the first corner, v along the
    // depth (inside: 0 <= u <= width, 0 <= v <= depth).
    void ToCornerFrame(const platform::Vec3& point, float* u, float* v) const;
    // The circle touches the box (its sides widened by the radius, or a corner within it).
    bool HitCircle(const CircleShape& circle);
    // Whether a grid over a's area has a point inside b (not symmetric: the pair test asks
    // both ways). Two axis-aligned boxes compare their ranges instead.
    static bool HitBox(BoxShape& a, BoxShape& b);
    // The grid has at most this many cells a side, whatever the sizes' ratio.
    static constexpr int32_t kMaxGridCells = 64;

    platform::Vec3 centre;
    float width = 0;
    float depth = 0;
    float angle = 0;
    bool stale = true;
    CircleShape bounds;
};

class CompoundShape final : public CollisionShape {
  public:
    CompoundShape();
    // The template's parts turned by `angle`, then moved to `position`.
    CompoundShape(const CompoundShape& shape, const platform::Vec3& position, float angle);
    CompoundShape(const CompoundShape& other) = default;
    CompoundShape& operator=(const CompoundShape& other) = default;

    // Appends a box (kind 0) or a circle (kind 1); other kinds append nothing. True.
    bool AddPart(const ShapePart& part, float scale);

    const platform::Vec3& GetPosition() const override { return bounds.centre; }
    // Removes every part, then adds this one.
    bool SetFromPart(const ShapePart& part, float scale) override;
    void Move(const platform::Vec3& offset) override;
    void Rotate(float angle) override;
    void MarkDirty() override { boundsValid = false; }
    // One circle and no box: that circle. Otherwise the circle around every part's points:
    // centred at their mean, wide enough for every part (circles whole, boxes' corners).
    CircleShape& GetBoundingCircle(bool force) override;
    bool NearestPoint(platform::Vec3*, const platform::Vec3&, const platform::Vec3&) override {
        return false;
    }
    bool ContainsPoint(const platform::Vec3& point) override;
    void DrawOutline(uint32_t colour) override;
    std::unique_ptr<CollisionShape> Clone() const override;

    bool HitCircle(CircleShape& circle);
    bool HitBox(BoxShape& box);
    bool HitCompound(CompoundShape& other);

    std::vector<CircleShape> circles;
    std::vector<BoxShape> boxes;
    bool boundsValid = false;
    CircleShape bounds;
};

// Whether the two bounding circles overlap in the x-z plane (NaN: they do not).
bool BoundingCirclesOverlap(CollisionShape& a, CollisionShape& b);
