/*
 * Reads typed attributes from scene records, finds nodes and their transforms, measures shapes as
 * axis-aligned boxes, and builds water volumes and overlap queries on top of those boxes and the
 * physics world. The attribute readers share one lookup and write their output only on success. A
 * water volume starts as a body's shape, becomes a world box through the recursive shape
 * measurement, is boxed again through the caller's matrix, and enters the world only if that box
 * has a finite, positive size on every axis. Overlap queries ask the world for bodies and turn
 * these into entities through the registry.
 */
#include "physics/scene/PhysicsUtilities.h"

#include "physics/PhysicsBodies.h"
#include "physics/water/WaterVolume.h"
#include "platform/asset/AssetFile.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

using amv::asset::Record;
using amv::physics::Vec3;

namespace {

// Seeds boxes that grow point by point: lower starts at plus this value and upper at minus it, so
// the first ordinary point replaces both. Until a point arrives the box is inside out.
constexpr float kFloatMax = 3.40282e38f;

// The numbers of the holder's first attribute of the name when it is of the kind.
const std::vector<float>* TypedNumbers(const Record* holder, std::string_view name,
                                       SceneAttributeKind kind) {
    if (holder == nullptr) {
        return nullptr;
    }
    for (const Record& group : holder->Records("attributes")) {
        for (const Record& attribute : group.Records("values")) {
            if (attribute.String("name") != name) {
                continue;
            }
            const std::vector<float>& numbers = attribute.F32s("numbers");
            // The first attribute of the name decides alone. If it has the wrong kind or no
            // numbers the search ends here, even when a later group holds a usable attribute of
            // the same name.
            if (attribute.U32("type") != static_cast<uint32_t>(kind) || numbers.empty()) {
                return nullptr;
            }
            return &numbers;
        }
    }
    return nullptr;
}

// Rotates v by a unit quaternion without building a matrix; a quaternion of another length would
// also distort the result. A quarter turn about z, q = (0, 0, 0.707, 0.707), with v = (1, 0, 0)
// gives t = (0, 1.414, 0), then (1, 1, 0) + (-1, 0, 0) = (0, 1, 0).
Vec3 Rotate(const amv::physics::Quat& q, const Vec3& v) {
    const Vec3 axis{q.x, q.y, q.z};
    const Vec3 t = axis.Cross(v) * 2.0f;
    return v + t * q.w + axis.Cross(t);
}

void Grow(Vec3& lower, Vec3& upper, const Vec3& point) {
    lower = {std::min(lower.x, point.x), std::min(lower.y, point.y), std::min(lower.z, point.z)};
    upper = {std::max(upper.x, point.x), std::max(upper.y, point.y), std::max(upper.z, point.z)};
}

// The child's placement inside its parent's.
amv::physics::Transform PlacedIn(const amv::physics::Transform& parent,
                                 const amv::physics::Transform& child) {
    const amv::physics::Quat& a = parent.rotation;
    const amv::physics::Quat& b = child.rotation;
    // The product a * b turns by the child's rotation first and the parent's second. Swapping the
    // factors gives a different placement whenever the two axes differ.
    const amv::physics::Quat rotation{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                                      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                                      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    return amv::physics::Transform{rotation, parent.position + Rotate(a, child.position)};
}

} // namespace

bool GetHkxIntAttribute(const Record* holder, std::string_view name, int32_t& out) {
    const std::vector<float>* numbers = TypedNumbers(holder, name, SceneAttributeKind::Int);
    // 2147483520 is the largest float below 2^31, so whatever passes can be cast without leaving
    // the int32_t range. The cast drops the fraction: 3.7 reads as 3 and -3.7 as -3.
    if (numbers == nullptr || !std::isfinite(numbers->front()) ||
        std::fabs(numbers->front()) > 2147483520.0f) {
        return false;
    }
    out = static_cast<int32_t>(numbers->front());
    return true;
}

bool GetHkxFloatAttribute(const Record* holder, std::string_view name, float& out) {
    const std::vector<float>* numbers = TypedNumbers(holder, name, SceneAttributeKind::Float);
    if (numbers == nullptr) {
        return false;
    }
    out = numbers->front();
    return true;
}

bool GetHkxBoolAttribute(const Record* holder, std::string_view name, bool& out) {
    const std::vector<float>* numbers = TypedNumbers(holder, name, SceneAttributeKind::Bool);
    if (numbers == nullptr) {
        return false;
    }
    // Every nonzero number counts as true, so 0.5 and -1 do as well as 1.
    out = numbers->front() != 0.0f;
    return true;
}

int32_t FindNodeByObject(const std::vector<Record>& nodes, uint32_t root, uint32_t object) {
    if (root >= nodes.size()) {
        return -1;
    }
    // Parents precede their children: a node's children all lie after it.
    std::vector<uint32_t> stack{root};
    while (!stack.empty()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        if (nodes[node].U32("object") == object) {
            return static_cast<int32_t>(node);
        }
        // Children are pushed from the highest index down, so the lowest is popped first and
        // siblings are visited in list order. Looking only past the node itself also guarantees an
        // end, since indices rise along every branch.
        for (size_t child = nodes.size(); child-- > node + 1;) {
            if (nodes[child].I32("parent") == static_cast<int32_t>(node)) {
                stack.push_back(static_cast<uint32_t>(child));
            }
        }
    }
    return -1;
}

void GetNodeLocalTransform(const Record& node, Matrix44& out) {
    const std::vector<Record>& keys = node.Records("keys");
    // Once key frames exist only the first one is read. If its transform does not have 16 numbers
    // the result is identity, not the node's rest transform.
    const std::vector<float>& values =
        keys.empty() ? node.F32s("transform") : keys.front().F32s("transform");
    if (values.size() == 16) {
        out.Copy(values.data());
    } else {
        out.SetIdentity();
    }
}

bool GetNodeWorldTransform(const std::vector<Record>& nodes, uint32_t node, Matrix44& out) {
    if (node >= nodes.size()) {
        return false;
    }
    std::vector<uint32_t> path;
    // Climbs from the node to its root, ending at a negative or out-of-range parent. The limit on
    // the path's length stops the climb when parent links form a loop.
    for (int32_t at = static_cast<int32_t>(node);
         at >= 0 && static_cast<size_t>(at) < nodes.size() && path.size() <= nodes.size();
         at = nodes[static_cast<size_t>(at)].I32("parent")) {
        path.push_back(static_cast<uint32_t>(at));
    }
    Matrix44 result;
    // For node 5 under 2 under 0 the path is {5, 2, 0}; walked backwards it builds L0, then L2 *
    // L0, then L5 * L2 * L0.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Matrix44 local;
        GetNodeLocalTransform(nodes[*it], local);
        local.Multiply(result, result);
    }
    out = result;
    return true;
}

void TransformPoint(Vector3& point, const Matrix44& matrix) {
    matrix.TransformPoint(point, point);
}

void TransformAabb(Vector3& lower, Vector3& upper, const Matrix44& matrix) {
    Vector3 outLower(kFloatMax, kFloatMax, kFloatMax);
    Vector3 outUpper(-kFloatMax, -kFloatMax, -kFloatMax);
    // The three bits of the counter choose upper or lower per axis: corner 5 (binary 101) takes
    // upper x, lower y and upper z. All eight are needed because a rotation can make any of them
    // an extreme.
    for (int corner = 0; corner < 8; ++corner) {
        Vector3 point((corner & 1) != 0 ? upper.x : lower.x, (corner & 2) != 0 ? upper.y : lower.y,
                      (corner & 4) != 0 ? upper.z : lower.z);
        TransformPoint(point, matrix);
        outLower = Vector3(std::min(outLower.x, point.x), std::min(outLower.y, point.y),
                           std::min(outLower.z, point.z));
        outUpper = Vector3(std::max(outUpper.x, point.x), std::max(outUpper.y, point.y),
                           std::max(outUpper.z, point.z));
    }
    lower = outLower;
    upper = outUpper;
}

void ShapeWorldBox(const amv::physics::Shape& shape, const amv::physics::Transform& placement,
                   Vec3& lower, Vec3& upper) {
    const Vec3& at = placement.position;
    switch (shape.GetKind()) {
    case amv::physics::ShapeKind::Sphere: {
        const float r = shape.GetRadius();
        lower = at - Vec3{r, r, r};
        upper = at + Vec3{r, r, r};
        return;
    }
    case amv::physics::ShapeKind::Box: {
        const Vec3& h = shape.GetHalfExtents();
        const Vec3 ex = Rotate(placement.rotation, {h.x, 0.0f, 0.0f});
        const Vec3 ey = Rotate(placement.rotation, {0.0f, h.y, 0.0f});
        const Vec3 ez = Rotate(placement.rotation, {0.0f, 0.0f, h.z});
        // Summing the absolute parts of the three rotated half axes gives the half size without
        // visiting corners. Half extents (2, 1, 1) turned a quarter about z give ex = (0, 2, 0),
        // ey = (-1, 0, 0), ez = (0, 0, 1), hence a reach of (1, 2, 1).
        const Vec3 reach{std::fabs(ex.x) + std::fabs(ey.x) + std::fabs(ez.x),
                         std::fabs(ex.y) + std::fabs(ey.y) + std::fabs(ez.y),
                         std::fabs(ex.z) + std::fabs(ey.z) + std::fabs(ez.z)};
        lower = at - reach;
        upper = at + reach;
        return;
    }
    case amv::physics::ShapeKind::List: {
        // A list whose children are all empty keeps this zero-size box at its own position.
        lower = at;
        upper = at;
        bool first = true;
        for (const amv::physics::ListChild& child : shape.GetChildren()) {
            if (!child.shape) {
                continue;
            }
            Vec3 childLower;
            Vec3 childUpper;
            // Placing the child first lets lists nest to any depth, because each level passes down
            // a complete placement.
            ShapeWorldBox(*child.shape, PlacedIn(placement, child.transform), childLower,
                          childUpper);
            if (first) {
                lower = childLower;
                upper = childUpper;
                first = false;
            }
            Grow(lower, upper, childLower);
            Grow(lower, upper, childUpper);
        }
        return;
    }
    default:
        break;
    }
    // Capsules grow their end points by the radius; hulls and meshes keep their points'.
    const float r = shape.GetKind() == amv::physics::ShapeKind::Capsule ? shape.GetRadius() : 0.0f;
    lower = {kFloatMax, kFloatMax, kFloatMax};
    upper = {-kFloatMax, -kFloatMax, -kFloatMax};
    for (const Vec3& point : shape.GetPoints()) {
        Grow(lower, upper, at + Rotate(placement.rotation, point));
    }
    // Without points the inside-out starting box would survive, so it collapses to the position. A
    // capsule is still widened by its radius afterwards.
    if (shape.GetPoints().empty()) {
        lower = at;
        upper = at;
    }
    lower = lower - Vec3{r, r, r};
    upper = upper + Vec3{r, r, r};
}

void BodyWorldBox(const amv::physics::Body& body, Vec3& lower, Vec3& upper) {
    ShapeWorldBox(body.GetShape(), body.GetTransform(), lower, upper);
}

bool ShapeBoxVolume::ContainsPoint(const Vector3& point) const {
    return point.x >= m_lower.x && point.x <= m_upper.x && point.y >= m_lower.y &&
           point.y <= m_upper.y && point.z >= m_lower.z && point.z <= m_upper.z;
}

// The band reaches half the height to each side of the top: with the top at 5 and height 2, y from
// 4 to 6 passes. Points above the box therefore count, and the bottom is not consulted.
bool ShapeBoxVolume::ContainsPointNearTop(const Vector3& point, float height) const {
    return point.x >= m_lower.x && point.x <= m_upper.x && point.z >= m_lower.z &&
           point.z <= m_upper.z && std::fabs(point.y - m_upper.y) <= height * 0.5f;
}

bool ShapeBoxVolume::ProjectToTop(const Vector3& point, Vector3& out) const {
    // Replacing y with the middle height leaves only x and z to decide. In a box from y 0 to 4, a
    // point at y 50 still projects to y 4.
    const Vector3 middle(point.x, (m_lower.y + m_upper.y) * 0.5f, point.z);
    if (!ContainsPoint(middle)) {
        return false;
    }
    out = Vector3(point.x, m_upper.y, point.z);
    return true;
}

void ShapeBoxVolume::GetShapeWorldMatrix(Matrix44& out) const {
    const Vector3 centre = (m_lower + m_upper) * 0.5f;
    out.Translation(centre.x, centre.y, centre.z);
}

WaterVolumeHolder::WaterVolumeHolder(const ShapeBoxVolume& box, uintptr_t owner,
                                     uint32_t filterInfo, uint32_t userValue)
    : m_box(box), m_owner(owner), m_filterInfo(filterInfo), m_userValue(userValue) {}

std::unique_ptr<WaterVolumeHolder>
WaterVolumeHolder::Create(const amv::physics::Body& body, uintptr_t owner,
                          amv::physics::World* world, uint32_t filterInfo, const Matrix44& matrix,
                          uint32_t userValue, KRMessageManager* messages) {
    Vec3 lower;
    Vec3 upper;
    BodyWorldBox(body, lower, upper);
    Vector3 boxLower = ToVector3(lower);
    Vector3 boxUpper = ToVector3(upper);
    // Boxing a box can add room: a square 2 wide in x and z, turned 45 degrees about y, comes out
    // about 2.83 wide.
    TransformAabb(boxLower, boxUpper, matrix);
    // The sizes are tested as "not greater than zero" because a NaN fails every comparison and is
    // rejected that way too; infinities need the finite test.
    const Vector3 size = boxUpper - boxLower;
    // The surface lies between bottom and top: a box without height has none to measure by.
    if (!(size.x > 0.0f && size.y > 0.0f && size.z > 0.0f) || !std::isfinite(size.x) ||
        !std::isfinite(size.y) || !std::isfinite(size.z)) {
        ReportPropertyError("Water volume '%s' has no extent; it is left out.",
                            body.GetName().c_str());
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<WaterVolumeHolder> holder(
        new WaterVolumeHolder(ShapeBoxVolume(boxLower, boxUpper), owner, filterInfo, userValue));
    holder->m_volume = std::make_unique<WaterVolume>(kSurfaceFraction, kDensity, ToVec3(boxLower),
                                                     ToVec3(boxUpper), world, filterInfo, messages);
    holder->m_volume->AddToWorld();
    return holder;
}

// Defined here because destroying the unique_ptr needs the complete WaterVolume type, which the
// header only declares.
WaterVolumeHolder::~WaterVolumeHolder() = default;

void WaterVolumeHolder::Release() {
    TakeVolume().reset();
}

std::unique_ptr<WaterVolume> WaterVolumeHolder::TakeVolume() {
    // Box, filter and user value stay readable after this. A second call returns null.
    m_owner = 0;
    return std::move(m_volume);
}

void OverlapQuery::CollectOverlappingEntities(const amv::physics::Shape& shape,
                                              const amv::physics::Transform& placement,
                                              uint32_t filterInfo,
                                              std::vector<Entity*>& out) const {
    if (m_world == nullptr) {
        return;
    }
    std::vector<amv::physics::Body*> bodies;
    // The offset taken next limits the duplicate check to entities added by this call; those
    // already in the list can appear again. It is an offset, not an iterator, because push_back
    // may reallocate.
    m_world->GetOverlaps(shape, placement, filterInfo, bodies);
    // Each entity once, however many of its bodies overlap: callers act on every entity found.
    const auto ours = static_cast<std::ptrdiff_t>(out.size());
    for (const amv::physics::Body* body : bodies) {
        Entity* entity = GetBodyOwnerHandle(body, m_registry).Get();
        if (entity != nullptr && std::find(out.begin() + ours, out.end(), entity) == out.end()) {
            out.push_back(entity);
        }
    }
}

void SphereOverlapQuery::Collect(const Vector3& centre, float radius, std::vector<Entity*>& out,
                                 uint32_t filterInfo) const {
    // A NaN radius also fails the comparison and leaves the reference empty, so no query runs. The
    // reference keeps the shape alive while the world uses it.
    const amv::physics::PhysRef<amv::physics::Shape> sphere =
        radius > 0.0f ? amv::physics::Shape::MakeSphere(radius)
                      : amv::physics::PhysRef<amv::physics::Shape>();
    if (sphere) {
        m_query.CollectOverlappingEntities(*sphere, amv::physics::TranslationOf(ToVec3(centre)),
                                           filterInfo, out);
    }
}
