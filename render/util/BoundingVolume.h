#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "render/ral/RALTypes.h"

#include <cstdint>

struct Ray;
class AABox;
class DebugDraw;
class Sphere;

// A volume for visibility and overlap tests: a kind and a centre. Kinds other than the sphere
// and the box take part through their distance to a point.
class BoundingVolume {
public:
    enum Kind : int32_t { kSphere = 0, kOrientedBox = 1, kAABox = 2 };

    explicit BoundingVolume(int32_t kind) : m_kind(kind) {}
    virtual ~BoundingVolume() = default;

    int32_t GetKind() const { return m_kind; }
    virtual void SetCentre(const Vector3& centre) { m_centre = centre; }
    virtual Vector3 GetCentre() const { return m_centre; }
    virtual bool IntersectsSphere(const Sphere& sphere) const = 0;
    virtual bool IntersectsAABox(const AABox& box) const = 0;
    // Against any volume: spheres and boxes by their own tests, other kinds by distance.
    virtual bool Intersects(const BoundingVolume& other) const = 0;
    // Negative inside where the kind can tell; 0 inside a box.
    virtual float DistanceToPoint(const Vector3& point) const = 0;
    // With the debug drawer's begin and end around the shape.
    virtual void DebugDraw(::DebugDraw& drawer, const RALColor& colour) const = 0;
    virtual void Transform(const Matrix44& /*matrix*/) {}
    virtual void Merge(const BoundingVolume& /*other*/) {}
    virtual void Reset() { m_centre = Vector3(); }

protected:
    int32_t m_kind;
    Vector3 m_centre;
};

// Axis-aligned box: centre and half-extents. Corner i takes the upper bound on x for bit 0,
// on y for bit 1 and on z for bit 2.
class AABox : public BoundingVolume {
public:
    static const uint32_t kEdges[24];

    AABox() : BoundingVolume(kAABox) {}
    // From the centre and the full sizes.
    AABox(const Vector3& centre, float sizeX, float sizeY, float sizeZ);
    // The tightest box around the points; an empty box for none.
    AABox(const Vector3* points, uint32_t count);
    static AABox FromMinMax(const Vector3& minimum, const Vector3& maximum);

    const Vector3& GetHalfExtents() const { return m_half; }
    void SetHalfExtents(const Vector3& half) { m_half = half; }
    Vector3 Min() const;
    Vector3 Max() const;
    // Inclusive on every face.
    bool Contains(const Vector3& point) const;
    bool HasZeroExtents() const;
    void Corners(Vector3 (&out)[8]) const;
    static void EdgeTable(uint32_t (&out)[24]);
    bool AnyCornerInside(const AABox& other) const;
    // Inclusive on every face, as Contains is: boxes that only touch overlap.
    bool Overlaps(const AABox& other) const;
    float SquaredDistance(const Vector3& point) const;
    float Distance(const Vector3& point) const;
    // Nearest hit along the ray over the six faces.
    bool RayHit(const Ray& ray, float& distance) const;
    void Transform(const Matrix44& matrix, AABox& out) const;

    bool IntersectsSphere(const Sphere& sphere) const override;
    bool IntersectsAABox(const AABox& box) const override { return Overlaps(box); }
    bool Intersects(const BoundingVolume& other) const override;
    float DistanceToPoint(const Vector3& point) const override { return Distance(point); }
    void DebugDraw(::DebugDraw& drawer, const RALColor& colour) const override;
    void Transform(const Matrix44& matrix) override;
    void Merge(const BoundingVolume& other) override;
    void Reset() override;

private:
    Vector3 m_half;
};

// Sphere: centre and radius.
class Sphere : public BoundingVolume {
public:
    Sphere() : BoundingVolume(kSphere) {}
    Sphere(const Vector3& centre, float radius);

    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }

    bool IntersectsSphere(const Sphere& other) const override;
    bool IntersectsAABox(const AABox& box) const override;
    bool Intersects(const BoundingVolume& other) const override;
    // |point - centre| - radius.
    float DistanceToPoint(const Vector3& point) const override;
    void DebugDraw(::DebugDraw& drawer, const RALColor& colour) const override;
    void Transform(const Matrix44& matrix) override;
    void Merge(const BoundingVolume& other) override;
    void Reset() override;

private:
    float m_radius = 0.0f;
};

// A box under a world transform: distances are measured in its own frame, as the length of
// the part of the point that lies beyond the half extents (0 inside).
class OrientedBox : public BoundingVolume {
public:
    OrientedBox(const Matrix44& world, const Vector3& halfExtents);

    float DistanceToPoint(const Vector3& point) const override;
    bool IntersectsSphere(const Sphere& sphere) const override;
    bool IntersectsAABox(const AABox& box) const override;
    bool Intersects(const BoundingVolume& other) const override;
    void DebugDraw(::DebugDraw& /*drawer*/, const RALColor& /*colour*/) const override {}

private:
    Matrix44 m_world;
    Matrix44 m_inverse;
    Vector3 m_half;
};

// What a mesh ray query reports: the best distance and, when wanted, point, normal and two
// texture-coordinate channels.
struct RayHitOutputs {
    RayHitOutputs();
    RayHitOutputs(const RayHitOutputs&) = delete;
    RayHitOutputs& operator=(const RayHitOutputs&) = delete;

    bool WantsDetails() const;
    void CopyFrom(const RayHitOutputs& other);

    float* bestDistance;
    Vector3* point = nullptr;
    Vector3* normal = nullptr;
    float* uv0 = nullptr;
    float* uv1 = nullptr;
    float ownDistance;
};
