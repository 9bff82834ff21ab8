#pragma once

#include "platform/physics/PhysRef.h"
#include "platform/physics/PhysicsTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amv::physics {

enum class ShapeKind : int32_t { Sphere, Box, Capsule, ConvexHull, TriangleMesh, List };

class Shape;

// How a list's child is placed: as it is, moved by a translation, or moved and turned.
enum class ChildWrap : int32_t { None, Translate, Transform };

// One child of a list shape, in the list's frame.
struct ListChild {
    PhysRef<Shape> shape;
    Transform transform;
    ChildWrap wrap = ChildWrap::None;
};

// An immutable collision shape, shared by the bodies that use it. Its extents are those of
// the description: no margin is added around boxes and hulls.
class Shape final : public PhysRefCounted {
public:
    // Null, with a report, for a degenerate or non-finite description.
    static PhysRef<Shape> MakeSphere(float radius);
    static PhysRef<Shape> MakeBox(const Vec3& halfExtents);
    // The segment from a to b swept by the radius; a == b is a sphere.
    static PhysRef<Shape> MakeCapsule(const Vec3& a, const Vec3& b, float radius);
    // The radius is kept with the hull for its users; the collision extents stay the points'.
    static PhysRef<Shape> MakeConvexHull(const Vec3* points, size_t count, float radius = 0.0f);
    // Fixed geometry only: bodies with a mesh never move.
    static PhysRef<Shape> MakeTriangleMesh(const Vec3* vertices, size_t vertexCount,
                                           const uint32_t* indices, size_t indexCount);

    // Convex children (no meshes, no lists), each at its own place; a child marked None sits
    // at the list's origin whatever its transform says.
    static PhysRef<Shape> MakeList(const ListChild* children, size_t count);

    // A new shape of the same kind, every length times the factor.
    PhysRef<Shape> Scaled(float factor) const;

    ShapeKind GetKind() const { return m_kind; }
    float GetRadius() const { return m_radius; }
    const Vec3& GetHalfExtents() const { return m_halfExtents; }
    // Capsule end points; hull points; mesh vertices.
    const std::vector<Vec3>& GetPoints() const { return m_points; }
    const std::vector<uint32_t>& GetIndices() const { return m_indices; }
    // A list's children.
    const std::vector<ListChild>& GetChildren() const { return m_children; }
    bool IsConvex() const { return m_kind != ShapeKind::TriangleMesh && m_kind != ShapeKind::List; }

    // The segment cast against the shape in its own frame: the first hit's fraction along it
    // and the surface normal there. False on a miss.
    bool CastRay(const Vec3& from, const Vec3& to, float& fraction, Vec3& normal) const;

    // The kit's own object behind the shape.
    void* GetNative() const { return m_native; }

private:
    Shape() = default;
    ~Shape() override;
    static PhysRef<Shape> Build(Shape* shape);

    ShapeKind m_kind = ShapeKind::Sphere;
    float m_radius = 0.0f;
    Vec3 m_halfExtents;
    std::vector<Vec3> m_points;
    std::vector<uint32_t> m_indices;
    std::vector<ListChild> m_children;
    void* m_native = nullptr;
    void* m_nativeMesh = nullptr;
};

} // namespace amv::physics
