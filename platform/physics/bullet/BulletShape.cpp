/*
 * Builds collision shapes for Bullet from checked input, rebuilds them at another scale and casts
 * single rays against them. Each Make function reports and returns an empty reference when it
 * refuses its input; otherwise the new Shape holds both the plain description and the native shape
 * made from it. Scaled works from that description and goes through the Make functions again, so
 * the checks and margins are worked out afresh. CastRay needs no world: it tests the native shape
 * at the origin, in the shape's own frame.
 */
#include "platform/physics/PhysReports.h"
#include "platform/physics/Shape.h"
#include "platform/physics/bullet/BulletRayStart.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btGeometryUtil.h>

#include <algorithm>

namespace amv::physics {

namespace {

constexpr float kHullMargin = 0.04f;

btVector3 ShapeVector(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}

bool PositiveLength(float value) {
    // The finite test is needed beside the comparison, since infinity is greater than 0.
    return std::isfinite(value) && value > 0.0f;
}

PhysRef<Shape> RefuseShape(ReportId id, const char* text) {
    Report(id, text);
    return PhysRef<Shape>();
}

// The hull's planes moved inwards by the margin: the kit adds the margin back outside, so the
// hull keeps the extents of its points.
btConvexHullShape* MakeHull(const std::vector<Vec3>& points) {
    // Returns null when the points enclose no volume, which the caller reports.
    btAlignedObjectArray<btVector3> vertices;
    for (const Vec3& p : points) {
        vertices.push_back(ShapeVector(p));
    }
    btAlignedObjectArray<btVector3> planes;
    btGeometryUtil::getPlaneEquationsFromVertices(vertices, planes);
    // Fewer than four planes cannot close off a volume; points that all lie in one plane end here.
    if (planes.size() < 4) {
        return nullptr;
    }
    float margin = kHullMargin;
    btVector3 lo = vertices[0];
    btVector3 hi = vertices[0];
    for (int i = 1; i < vertices.size(); ++i) {
        lo.setMin(vertices[i]);
        hi.setMax(vertices[i]);
    }
    const btVector3 size = hi - lo;
    // At most a tenth of the thinnest side of the bounding box, so that small hulls keep a core: a
    // side of 1 gives the full 0.04, a side of 0.2 gives 0.02. A box with no thickness gives 0 and
    // is refused below.
    margin = std::min(margin, 0.1f * std::min({size.x(), size.y(), size.z()}));
    if (!(margin > 0.0f)) {
        return nullptr;
    }
    for (int i = 0; i < planes.size(); ++i) {
        // The normals point outwards and the inside has negative distance, so adding to the fourth
        // term moves a plane inwards: the plane x = 1 is stored as (1, 0, 0, -1) and becomes
        // -0.96, which is x = 0.96.
        planes[i][3] += margin;
    }
    btAlignedObjectArray<btVector3> corners;
    btGeometryUtil::getVerticesFromPlaneEquations(planes, corners);
    // Where more than three planes meet, each triple gives the corner again: keep one, since
    // every extra point costs each support query.
    const btScalar weld = 0.5f * margin;
    btAlignedObjectArray<btVector3> shrunk;
    for (int i = 0; i < corners.size(); ++i) {
        bool known = false;
        for (int j = 0; j < shrunk.size() && !known; ++j) {
            // Squared lengths spare a root. With a margin of 0.04, corners up to 0.02 apart count
            // as one; the four side planes at the tip of a pyramid give that tip four times.
            known = (shrunk[j] - corners[i]).length2() <= weld * weld;
        }
        if (!known) {
            shrunk.push_back(corners[i]);
        }
    }
    if (shrunk.size() < 4) {
        return nullptr;
    }
    // Bullet copies the points. The stride is that of btVector3, which carries a fourth float
    // after x, y and z.
    auto* hull = new btConvexHullShape(&shrunk[0].x(), shrunk.size(), sizeof(btVector3));
    hull->setMargin(margin);
    hull->optimizeConvexHull();
    return hull;
}

} // namespace

Shape::~Shape() {
    // The triangle mesh shape refers to the vertex array without owning it, so the shape goes
    // first. Other kinds have no array, and deleting null does nothing.
    delete static_cast<btCollisionShape*>(m_native);
    delete static_cast<btTriangleIndexVertexArray*>(m_nativeMesh);
}

PhysRef<Shape> Shape::MakeSphere(float radius) {
    if (!PositiveLength(radius)) {
        return RefuseShape(ReportId::DegenerateShape, "Sphere radius must be positive");
    }
    auto* shape = new Shape();
    shape->m_kind = ShapeKind::Sphere;
    shape->m_radius = radius;
    shape->m_native = new btSphereShape(radius);
    return PhysRef<Shape>(shape);
}

PhysRef<Shape> Shape::MakeBox(const Vec3& halfExtents) {
    if (!PositiveLength(halfExtents.x) || !PositiveLength(halfExtents.y) ||
        !PositiveLength(halfExtents.z)) {
        return RefuseShape(ReportId::DegenerateShape, "Box half extents must be positive");
    }
    auto* shape = new Shape();
    shape->m_kind = ShapeKind::Box;
    shape->m_halfExtents = halfExtents;
    auto* box = new btBoxShape(ShapeVector(halfExtents));
    // The margin lies inside the described box.
    const float margin =
        std::min(kHullMargin, 0.1f * std::min({halfExtents.x, halfExtents.y, halfExtents.z}));
    // The base class's setMargin is called so that btBoxShape does not adjust the dimensions
    // itself; the next line sets them. Half extents of 1 give a core of 0.96 plus a margin of
    // 0.04; half extents of 0.1 give 0.09 plus 0.01.
    box->btConvexInternalShape::setMargin(margin);
    box->setImplicitShapeDimensions(ShapeVector(halfExtents) - btVector3(margin, margin, margin));
    shape->m_native = box;
    return PhysRef<Shape>(shape);
}

PhysRef<Shape> Shape::MakeCapsule(const Vec3& a, const Vec3& b, float radius) {
    if (!PositiveLength(radius) || !a.IsFinite() || !b.IsFinite()) {
        return RefuseShape(ReportId::DegenerateShape, "Capsule needs finite ends and a radius");
    }
    auto* shape = new Shape();
    shape->m_kind = ShapeKind::Capsule;
    shape->m_radius = radius;
    // Scaled reads the ends back as points 0 and 1.
    shape->m_points = {a, b};
    const btVector3 centres[2] = {ShapeVector(a), ShapeVector(b)};
    const btScalar radii[2] = {radius, radius};
    // Bullet's multi-sphere shape is the convex hull of its spheres, so two of equal radius form a
    // capsule between any two points. Equal ends are allowed and give a plain sphere.
    shape->m_native = new btMultiSphereShape(centres, radii, 2);
    return PhysRef<Shape>(shape);
}

PhysRef<Shape> Shape::MakeConvexHull(const Vec3* points, size_t count, float radius) {
    if (points == nullptr || count < 4) {
        return RefuseShape(ReportId::DegenerateShape, "Convex hull needs four points or more");
    }
    for (size_t i = 0; i < count; ++i) {
        if (!points[i].IsFinite()) {
            return RefuseShape(ReportId::NonFiniteValue, "Convex hull point is not finite");
        }
    }
    // The description keeps the points as given, not the shrunk ones. Scaled would otherwise take
    // the margin off a second time.
    std::vector<Vec3> kept(points, points + count);
    btConvexHullShape* hull = MakeHull(kept);
    if (hull == nullptr) {
        return RefuseShape(ReportId::DegenerateShape, "Convex hull has no volume");
    }
    auto* shape = new Shape();
    shape->m_kind = ShapeKind::ConvexHull;
    // A radius that is negative or not finite is stored as 0 and not refused. The native hull is
    // built from the points alone.
    shape->m_radius = std::isfinite(radius) && radius > 0.0f ? radius : 0.0f;
    shape->m_points = std::move(kept);
    shape->m_native = hull;
    return PhysRef<Shape>(shape);
}

PhysRef<Shape> Shape::MakeTriangleMesh(const Vec3* vertices, size_t vertexCount,
                                       const uint32_t* indices, size_t indexCount) {
    if (vertices == nullptr || indices == nullptr || vertexCount < 3 || indexCount < 3 ||
        indexCount % 3 != 0) {
        return RefuseShape(ReportId::DegenerateShape, "Mesh needs whole triangles");
    }
    for (size_t i = 0; i < vertexCount; ++i) {
        if (!vertices[i].IsFinite()) {
            return RefuseShape(ReportId::NonFiniteValue, "Mesh vertex is not finite");
        }
    }
    // One triangle with area is enough; flat ones beside it are let through.
    bool anyArea = false;
    for (size_t i = 0; i < indexCount; i += 3) {
        // Checked before the vertices are read, as the area below would otherwise reach past the
        // array.
        if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount ||
            indices[i + 2] >= vertexCount) {
            return RefuseShape(ReportId::DegenerateShape, "Mesh index out of range");
        }
        const Vec3& p = vertices[indices[i]];
        // The cross product's length is twice the triangle's area, which serves as well for a test
        // against almost zero.
        const Vec3 area = (vertices[indices[i + 1]] - p).Cross(vertices[indices[i + 2]] - p);
        anyArea = anyArea || area.Length() > 1e-12f;
    }
    if (!anyArea) {
        return RefuseShape(ReportId::DegenerateShape, "Mesh has no area");
    }
    auto* shape = new Shape();
    shape->m_kind = ShapeKind::TriangleMesh;
    // Copied first because Bullet's vertex array stores only pointers. It must point into the
    // shape's own vectors, which then may not be resized or changed for as long as the native mesh
    // exists.
    shape->m_points.assign(vertices, vertices + vertexCount);
    shape->m_indices.assign(indices, indices + indexCount);
    auto* array = new btTriangleIndexVertexArray(
        static_cast<int>(indexCount / 3), reinterpret_cast<int*>(shape->m_indices.data()),
        3 * static_cast<int>(sizeof(uint32_t)), static_cast<int>(vertexCount),
        &shape->m_points[0].x, static_cast<int>(sizeof(Vec3)));
    shape->m_nativeMesh = array;
    // Bullet builds the bounding volume tree here from the vertices, with compressed bounds.
    shape->m_native = new btBvhTriangleMeshShape(array, true);
    return PhysRef<Shape>(shape);
}

PhysRef<Shape> Shape::MakeList(const ListChild* children, size_t count) {
    if (children == nullptr || count == 0) {
        return RefuseShape(ReportId::DegenerateShape, "List shape needs a child");
    }
    auto* compound = new btCompoundShape(true, static_cast<int>(count));
    auto* shape = new Shape();
    shape->m_kind = ShapeKind::List;
    for (size_t i = 0; i < count; ++i) {
        const ListChild& child = children[i];
        if (!child.shape || !child.shape->IsConvex() || !child.transform.IsFinite()) {
            // The compound does not own its child shapes, so this frees only the list under
            // construction, along with the references it had gathered.
            delete compound;
            delete shape;
            return RefuseShape(ReportId::DegenerateShape, "List child must be a convex shape");
        }
        ListChild kept = child;
        // A child's wrap decides how much of its transform counts: None drops all of it, Translate
        // keeps the position only. The reduced transform is the one stored, so Scaled starts from
        // the same placement.
        if (kept.wrap == ChildWrap::None) {
            kept.transform = Transform();
        } else if (kept.wrap == ChildWrap::Translate) {
            kept.transform.rotation = Quat();
        }
        const Quat& q = kept.transform.rotation;
        // Normalized because Bullet's transforms expect a pure rotation; a quaternion of another
        // length could otherwise carry rounding error into it.
        const btTransform place(btQuaternion(q.x, q.y, q.z, q.w).normalized(),
                                ShapeVector(kept.transform.position));
        compound->addChildShape(place, static_cast<btCollisionShape*>(kept.shape->GetNative()));
        // Keeps a reference to the child, whose native shape the compound points to. The
        // destructor deletes the compound before the members are released, so the children outlast
        // it.
        shape->m_children.push_back(std::move(kept));
    }
    shape->m_native = compound;
    return PhysRef<Shape>(shape);
}

// Leaves this shape as it is. A margin does not simply scale: a box of half extents 0.1 has 0.01,
// but ten times larger it gets 0.04, not 0.1. A factor that makes a length overflow is refused by
// the Make function.
PhysRef<Shape> Shape::Scaled(float factor) const {
    if (!PositiveLength(factor)) {
        return RefuseShape(ReportId::DegenerateShape, "Scale must be positive");
    }
    std::vector<Vec3> points = m_points;
    for (Vec3& p : points) {
        p = p * factor;
    }
    switch (m_kind) {
    case ShapeKind::Sphere:
        return MakeSphere(m_radius * factor);
    case ShapeKind::Box:
        return MakeBox(m_halfExtents * factor);
    case ShapeKind::Capsule:
        return MakeCapsule(points[0], points[1], m_radius * factor);
    case ShapeKind::ConvexHull:
        return MakeConvexHull(points.data(), points.size(), m_radius * factor);
    case ShapeKind::TriangleMesh:
        return MakeTriangleMesh(points.data(), points.size(), m_indices.data(), m_indices.size());
    case ShapeKind::List: {
        std::vector<ListChild> children = m_children;
        for (ListChild& child : children) {
            // Changes the copied entry only. A child used twice in the list is scaled twice,
            // giving two separate shapes.
            child.shape = child.shape->Scaled(factor);
            child.transform.position = child.transform.position * factor;
            if (!child.shape) {
                return PhysRef<Shape>();
            }
        }
        return MakeList(children.data(), children.size());
    }
    }
    return PhysRef<Shape>();
}

// The fraction runs from 0 at the start to 1 at the end: from x = -3 to x = 3, a sphere of radius
// 1 at the origin is met at 2 / 6, about 0.33. Both outputs are written only on a hit.
bool Shape::CastRay(const Vec3& from, const Vec3& to, float& fraction, Vec3& normal) const {
    if (!from.IsFinite() || !to.IsFinite()) {
        return false;
    }
    const btVector3 a = ShapeVector(from);
    const btVector3 b = ShapeVector(to);
    // A ray of no length has no direction to cast along.
    if (a == b) {
        return false;
    }
    btCollisionObject object;
    auto* native = static_cast<btCollisionShape*>(m_native);
    // The object lives for this call only and does not take over the shape.
    object.setCollisionShape(native);
    btTransform identity;
    identity.setIdentity();
    object.setWorldTransform(identity);
    btTransform start = identity;
    start.setOrigin(a);
    btTransform end = identity;
    end.setOrigin(b);
    class FromOutside final : public btCollisionWorld::ClosestRayResultCallback {
    public:
        using ClosestRayResultCallback::ClosestRayResultCallback;
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& hit, bool inWorld) override {
            if (RayStartsInsideSphere(hit, m_rayFromWorld)) {
                // Handing back the present closest fraction discards the hit without shortening
                // the ray, so another child of a list can still be met further on.
                return m_closestHitFraction;
            }
            return ClosestRayResultCallback::addSingleResult(hit, inWorld);
        }
    };
    FromOutside result(a, b);
    // Picks Bullet's GJK cast for convex shapes in place of its default, faster but approximate
    // one.
    result.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    btCollisionWorld::rayTestSingle(start, end, &object, native, identity, result);
    if (!result.hasHit()) {
        return false;
    }
    fraction = result.m_closestHitFraction;
    const btVector3 n = result.m_hitNormalWorld.safeNormalize();
    normal = Vec3{n.x(), n.y(), n.z()};
    return true;
}

} // namespace amv::physics
