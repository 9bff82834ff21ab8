#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "world/EntityWorldServices.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class Entity;
class INavigationCurveSet;

// A straight piece of a model's navigation curve: start, start-to-end vector and its unit
// direction.
struct NavSegment {
    Vector3 start;
    Vector3 vector;
    Vector3 unit;
};

// One navigation sphere as an entity's "NavRep" describes it.
struct NavSphereRequest {
    Vector3 position;
    float radius = 0.0f;
    std::vector<int32_t> destinations;
    std::vector<int32_t> climbSets;
    bool hasDirection = false;
    Vector3 direction;
    EntityHandle parent;
    EntityHandle entity;
    bool anchor = false;
    bool blocking = false;
    bool terrain = false;
    bool interactable = false;
    int32_t teleportId = -1;
    int32_t climbSetId = -1;
    int32_t animalSize = 2;
    int32_t minAnimalSize = 0;
    float bias = 0.0f;
    bool doNotCut = false;
};

// What the builder hands an entity's navigation shapes to; the navigation subsystem
// implements it.
class INavigationShapeService {
public:
    virtual ~INavigationShapeService() = default;
    virtual void AddNavigationSphere(const NavSphereRequest& sphere) = 0;
    virtual void AddCullingSphere(const EntityHandle& parent, const EntityHandle& entity,
                                  const Vector3& position, float radius, bool terrain) = 0;
    virtual void AddSegment(const NavSegment& segment, float radius, const Matrix44& world,
                            bool transform) = 0;
    virtual void RemoveEntity(const EntityHandle& entity) = 0;
    virtual void RegisterTree(const EntityHandle& entity) = 0;
};

// The segments of a model's navigation curves, in the model's own space, with their radii.
class NavSegmentList final : public KRURefCounted {
public:
    // Keeps the address of the entity's world matrix, which must outlive the list.
    void Build(const INavigationCurveSet& curves, const Matrix44& world);
    int32_t GetCount() const { return static_cast<int32_t>(m_segments.size()); }
    // Null out of range.
    const NavSegment* GetSegment(int32_t index) const;
    // The segment's own radius, else the default, else the fallback.
    float GetRadius(int32_t index, float fallback) const;
    const Matrix44* GetWorld() const { return m_world; }

private:
    void AddSegment(const Vector3& from, const Vector3& to);

    std::vector<NavSegment> m_segments;
    float m_defaultRadius = -1.0f;
    std::vector<float> m_radii;
    // Until m_radii is in use: the runs of segments (first, count) that take the default.
    std::vector<std::pair<size_t, size_t>> m_defaultUsers;
    const Matrix44* m_world = nullptr;
};

// Hands the entity's "NavRep" spheres, culling spheres and curve segments to the service.
// False when the entity has no "NavRep" or no "NavigationSpheres" (nothing registered).
bool RegisterNavigation(INavigationShapeService& service, const EntityHandle& entity,
                        const Matrix44& world, bool hasTransform, const NavSegmentList* segments,
                        uint32_t parentId, IEntityResolver* entities);

// The builder's navigation over a shape service: each new entity's representation from its
// "NavRep" and its model's curves. The service and the resolver are read at each use.
class NavigationRegistrar final : public IEntityNavigationService {
public:
    NavigationRegistrar(INavigationShapeService* const* service, IEntityResolver* const* entities)
        : m_service(service), m_entities(entities) {}
    void ReleaseRepresentation(const EntityHandle& parent, const EntityHandle& entity) override;
    void RegisterEntity(Entity& entity, bool hasTransform, uint32_t parentGuid) override;
    void RegisterTree(const EntityHandle& entity) override;

private:
    INavigationShapeService* Service() const { return m_service != nullptr ? *m_service : nullptr; }

    INavigationShapeService* const* m_service;
    IEntityResolver* const* m_entities;
};
