#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "platform/physics/PhysicsTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class Entity;
class IEntityResolver;
class KRMessageManager;
class WaterVolume;

namespace amv::asset {
struct Record;
}
namespace amv::physics {
class Body;
class Shape;
class World;
} // namespace amv::physics

// What the numbers of a scene attribute value hold (its "type"). Values written before the
// kinds existed are plain numbers, which no typed reader takes.
enum class SceneAttributeKind : uint32_t { Numbers = 0, Int = 1, Float = 2, Bool = 3 };

// Typed reads of the first attribute of the name in any of the holder's groups (a scene node
// or a mesh channel). False, the output untouched, for a null holder, a missing attribute, a
// value of another kind or one without numbers.
bool GetHkxIntAttribute(const amv::asset::Record* holder, std::string_view name, int32_t& out);
bool GetHkxFloatAttribute(const amv::asset::Record* holder, std::string_view name, float& out);
bool GetHkxBoolAttribute(const amv::asset::Record* holder, std::string_view name, bool& out);

// Scene nodes are the records of a scene's node list, named by index.
// Depth first from root: the first node whose object reference is `object`, or -1.
int32_t FindNodeByObject(const std::vector<amv::asset::Record>& nodes, uint32_t root,
                         uint32_t object);
// The node's first key frame, or its rest transform when it has no key frames.
void GetNodeLocalTransform(const amv::asset::Record& node, Matrix44& out);
// The local transforms from the root down to the node, each multiplied in front of the result
// (row vectors: the node's own is applied first). False, `out` untouched, for a bad index.
bool GetNodeWorldTransform(const std::vector<amv::asset::Record>& nodes, uint32_t node,
                           Matrix44& out);

// The point through the matrix, in place.
void TransformPoint(Vector3& point, const Matrix44& matrix);
// The box around the eight transformed corners, in place.
void TransformAabb(Vector3& lower, Vector3& upper, const Matrix44& matrix);

// The box around a shape at a placement, from the shape's own description: no margin.
void ShapeWorldBox(const amv::physics::Shape& shape, const amv::physics::Transform& placement,
                   amv::physics::Vec3& lower, amv::physics::Vec3& upper);
// A body's box where it stands now.
void BodyWorldBox(const amv::physics::Body& body, amv::physics::Vec3& lower,
                  amv::physics::Vec3& upper);

// An axis-aligned box in world space: a water or air volume as the queries see it. Every test
// includes the borders.
class ShapeBoxVolume {
public:
    ShapeBoxVolume() = default;
    ShapeBoxVolume(const Vector3& lower, const Vector3& upper) : m_lower(lower), m_upper(upper) {}

    const Vector3& GetLower() const { return m_lower; }
    const Vector3& GetUpper() const { return m_upper; }
    bool ContainsPoint(const Vector3& point) const;
    // x and z inside, y within height / 2 of the top.
    bool ContainsPointNearTop(const Vector3& point, float height) const;
    // (x, top, z) when x and z, taken at the middle height, lie inside.
    bool ProjectToTop(const Vector3& point, Vector3& out) const;
    // A translation to the box's centre.
    void GetShapeWorldMatrix(Matrix44& out) const;

private:
    Vector3 m_lower;
    Vector3 m_upper;
};

// One water or air volume of the setting: the body's box placed by a matrix, simulated as a
// water volume in the world. The owner value names who made it; 0 marks a released holder.
class WaterVolumeHolder {
public:
    static constexpr float kSurfaceFraction = 1.0f;
    static constexpr float kDensity = 300.0f;

    // Null, with an error report, for a box without extent on some axis.
    static std::unique_ptr<WaterVolumeHolder> Create(const amv::physics::Body& body,
                                                     uintptr_t owner, amv::physics::World* world,
                                                     uint32_t filterInfo, const Matrix44& matrix,
                                                     uint32_t userValue,
                                                     KRMessageManager* messages);
    ~WaterVolumeHolder();
    WaterVolumeHolder(const WaterVolumeHolder&) = delete;
    WaterVolumeHolder& operator=(const WaterVolumeHolder&) = delete;

    // Takes the volume out of the world and destroys it; the owner becomes 0.
    void Release();
    // The same, the volume handed to the caller.
    std::unique_ptr<WaterVolume> TakeVolume();

    WaterVolume* GetVolume() const { return m_volume.get(); }
    const ShapeBoxVolume& GetBox() const { return m_box; }
    uint32_t GetFilterInfo() const { return m_filterInfo; }
    uintptr_t GetOwner() const { return m_owner; }
    uint32_t GetUserValue() const { return m_userValue; }

private:
    WaterVolumeHolder(const ShapeBoxVolume& box, uintptr_t owner, uint32_t filterInfo,
                      uint32_t userValue);

    std::unique_ptr<WaterVolume> m_volume;
    ShapeBoxVolume m_box;
    uintptr_t m_owner;
    uint32_t m_filterInfo;
    uint32_t m_userValue;
};

// The entities whose bodies touch a shape, through the world's overlap query and the setting's
// entity registry.
class OverlapQuery {
public:
    OverlapQuery(amv::physics::World* world, IEntityResolver* registry)
        : m_world(world), m_registry(registry) {}

    // Appends the owner of every touching body that has one, once per body.
    void CollectOverlappingEntities(const amv::physics::Shape& shape,
                                    const amv::physics::Transform& placement, uint32_t filterInfo,
                                    std::vector<Entity*>& out) const;

private:
    amv::physics::World* m_world;
    IEntityResolver* m_registry;
};

// The entities whose bodies touch a sphere: a world service's query.
class SphereOverlapQuery {
public:
    SphereOverlapQuery(amv::physics::World* world, IEntityResolver* registry)
        : m_query(world, registry) {}
    virtual ~SphereOverlapQuery() = default;

    // Appends the owner of each touching body; nothing for a radius that is not positive.
    virtual void Collect(const Vector3& centre, float radius, std::vector<Entity*>& out,
                         uint32_t filterInfo) const;

private:
    OverlapQuery m_query;
};
