#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRURefCounted.h"

#include <cstdint>
#include <optional>
#include <vector>

class NavShapeFeeler;

// One generation of a graph's nodes and links. Routes keep the generation of what they hold
// and touch a node or link only while its generation is current: a cleared or destroyed graph
// has freed them.
class NavGraphEpoch final : public KRURefCounted {
public:
    bool IsCurrent() const { return m_current; }
    void Retire() { m_current = false; }

private:
    bool m_current = true;
};

// Horizontal (x, z) squared distance.
inline float HorizontalDistanceSquared(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// The base of every sphere of the navigation graph and of route waypoints.
class SphereVolume {
public:
    SphereVolume() = default;
    SphereVolume(const Vector3& at, float r) : centre(at), radius(r) {}
    virtual ~SphereVolume() = default;
    SphereVolume(const SphereVolume&) = default;
    SphereVolume& operator=(const SphereVolume&) = default;

    virtual void SetEnabled(bool on) { enabled = on; }
    // Route smoothing keeps spheres that answer true.
    virtual bool DoNotCut() const { return false; }

    bool Contains(const Vector3& point) const {
        return Vector3DistanceSquared(centre, point) <= radius * radius;
    }
    // Always delivers the squared centre distance.
    static bool Overlaps(const SphereVolume& a, const SphereVolume& b, float& distanceSquared) {
        distanceSquared = Vector3DistanceSquared(a.centre, b.centre);
        const float sum = a.radius + b.radius;
        return distanceSquared <= sum * sum;
    }
    static bool Overlaps(const SphereVolume& a, const SphereVolume& b) {
        float ignored = 0.0f;
        return Overlaps(a, b, ignored);
    }
    // Lookups compare exactly: the same data gives the same sphere.
    bool IsSameSphere(const Vector3& at, float r) const { return centre == at && radius == r; }

    Vector3 centre;
    float radius = 0.0f;
    EntityHandle entity;
    EntityHandle source;
    int32_t sizeClass = 2;
    int32_t minSizeClass = 0;
    bool reserved = false;
    bool enabled = true;
    bool cut = false;
};

struct NavEdge {
    int32_t node = -1;
    float cost = 0.0f;
};

struct ClimbAnchorRef {
    float climbingRadius = 0.0f;
    Vector3 position;
};

// A node of the graph: a sphere of free space.
class NavSphere final : public SphereVolume {
public:
    static constexpr size_t kEdgeCapacity = 16;
    static constexpr size_t kCutterCapacity = 32;

    NavSphere() {
        edges.reserve(kEdgeCapacity);
        cutters.reserve(kCutterCapacity);
    }

    // Disabling also forgets the cutters and feelers.
    void SetEnabled(bool on) override;
    bool DoNotCut() const override { return doNotCut; }

    // An animal may start in a node another route holds, so several routes can hold one node:
    // it stays reserved until the last of them lets go.
    void Reserve() {
        ++reservations;
        reserved = true;
    }
    void Unreserve() {
        reservations = reservations > 0 ? reservations - 1 : 0;
        reserved = reservations > 0;
    }

    bool HasEdgeTo(int32_t node) const;
    bool ListsDestination(int32_t id) const;

    std::vector<NavEdge> edges;
    bool anchor = false;
    bool blocking = false;
    bool generated = false;
    int32_t terrainType = 0;
    bool hasFeeler = false;
    bool interactable = false;
    std::vector<NavSphere*> children;
    std::vector<SphereVolume*> cutters;
    std::vector<NavShapeFeeler*> feelers;
    std::vector<int32_t> destinations;
    int32_t teleportId = -1;
    std::vector<int32_t> climbSets;
    int32_t climbSetId = -1;
    ClimbAnchorRef climbAnchor;
    std::optional<Vector3> teleportPoint;
    float bias = 0.0f;
    bool doNotCut = false;
    int32_t index = -1;
    int32_t reservations = 0;

    // Membership of the graph's pending and dirty lists.
    bool pending = false;
    bool dirty = false;
    NavGraphEpoch* epoch = nullptr;
};

// A jump, teleport or climb between two nodes.
class NavLink {
public:
    static constexpr int32_t kJump = 0;
    static constexpr int32_t kWater = 1;
    static constexpr int32_t kTeleport = 3;
    static constexpr int32_t kClimb = 4;

    NavSphere* from = nullptr;
    NavSphere* to = nullptr;
    Vector3 fromCentre;
    Vector3 toCentre;
    int32_t kind = kJump;
    // As with nodes, the link stays held until the last route holding it lets go.
    void Hold() {
        ++holders;
        free = false;
    }
    void LetGo() {
        holders = holders > 0 ? holders - 1 : 0;
        free = holders == 0;
    }
    // Refreshed by the graph: whatever held it before no longer counts.
    void MakeFree() {
        holders = 0;
        free = true;
    }

    // False while a route holds the link.
    bool free = true;
    int32_t holders = 0;
    bool oneWay = false;
    bool active = false;
    NavGraphEpoch* epoch = nullptr;
};

// A direction segment of a model, probing downwards beside its node for a jump target.
class NavShapeFeeler {
public:
    Vector3 midpoint;
    Vector3 sideNormal;
    Vector3 probePoint;
    NavLink* link = nullptr;
    NavSphere* owner = nullptr;
};

struct ClimbAnchor {
    Vector3 position;
    float climbingRadius = 0.0f;
};

// True when the ray from the point straight down meets the sphere at or below the point.
bool DownwardRayMeets(const Vector3& from, const SphereVolume& sphere);
