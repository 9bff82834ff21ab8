#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "physics/navigation/NavSphere.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class IEntityResolver;
class KRMessageManager;
class Matrix44;

namespace amv::physics {
class World;
} // namespace amv::physics

// Ground under a feeler's probe point (a ray 10 units down on the feeler layer, past build
// previews). Made again over the current world and registry at every rebuild.
class INavFeelerProbe {
public:
    virtual ~INavFeelerProbe() = default;
    virtual void Rebuild(amv::physics::World* world, IEntityResolver* registry) = 0;
    // The probe point lowered to the ground, and the ground body's surface type.
    virtual bool CastFeeler(const Vector3& probe, Vector3& ground, int32_t& surfaceType) = 0;
};

// One entry of an entity's navigation spheres, as the description reader hands it over.
struct NavSphereDesc {
    Vector3 centre;
    float radius = 0.0f;
    std::vector<int32_t> destinations;
    std::vector<int32_t> climbSets;
    // Where a teleport arrives; the entity's position when null.
    const Vector3* direction = nullptr;
    EntityHandle source;
    EntityHandle entity;
    bool anchor = false;
    bool blocking = false;
    int32_t terrainType = 0;
    bool interactable = false;
    int32_t teleportId = -1;
    int32_t climbSetId = -1;
    int32_t sizeClass = 2;
    int32_t minSizeClass = 0;
    float bias = 0.0f;
    bool doNotCut = false;
};

// A direction segment of a render model: a start point and a direction.
struct NavShapeSegment {
    Vector3 start;
    Vector3 direction;
};

// The sphere graph: nodes, links, culling and blocking spheres. Edits only record what
// changed; Rebuild refines cut nodes, finds edges and links, and posts "RebuildRoutes".
class NavGraph {
public:
    static constexpr float kMinHalfRadius = 0.4f;
    static constexpr float kChildGrowth = 1.05f;
    static constexpr float kLinkCost = 0.1f;
    static constexpr float kNearestReachSquared = 49.0f;
    static constexpr float kClimbAnchorReachSquared = 16.0f;
    static constexpr int32_t kJumpSurfaceType = 4;
    // The most nodes a graph holds (refinement stops there) and the most edge entries its
    // rebuild stores (two a joined pair; the sweep stops there). Each is reported once a
    // generation of the graph. A full edge budget takes the rebuild's frame about 25 ms.
    static constexpr size_t kMaxNodes = 65536;
    static constexpr size_t kMaxEdges = 262144;

    // Not owned; "RebuildRoutes" goes to it (null posts nothing).
    explicit NavGraph(KRMessageManager* target);
    ~NavGraph();
    NavGraph(const NavGraph&) = delete;
    NavGraph& operator=(const NavGraph&) = delete;

    // The node made or enabled again; null for a blocking entry, one whose centre or radius is
    // not a number, or once the graph holds kMaxNodes.
    NavSphere* AddNavSphere(const NavSphereDesc& desc);
    void AddCullingSphere(const EntityHandle& source, const EntityHandle& entity,
                          const Vector3& centre, float radius);
    void RemoveEntity(const EntityHandle& entity);
    void AddNavShape(const NavShapeSegment& segment, float radius, const Matrix44& matrix,
                     bool transform);
    void AddClimbAnchor(const Vector3& position, float climbingRadius);
    void Clear();
    void Rebuild(INavFeelerProbe* probe, amv::physics::World* world, IEntityResolver* registry);

    NavSphere* FindContaining(const Vector3& point);
    void FindStartEnd(const Vector3& start, const Vector3& end, int32_t startTerrain,
                      int32_t endTerrain, NavSphere*& startNode, NavSphere*& endNode) const;
    NavSphere* FindNearestNode(const Vector3& position, int32_t terrainType,
                               Vector3& nodeCentre) const;
    NavSphere* FindGroundNode(const Vector3& point, float tolerance, float height) const;
    void CollectInteractableAt(const Vector3& point, std::vector<NavSphere*>& out) const;
    bool IsAreaCovered(const Vector3& centre, float radius, int32_t terrainType,
                       float fraction) const;

    const std::vector<std::unique_ptr<NavSphere>>& GetNodes() const { return m_nodes; }
    const std::vector<std::unique_ptr<SphereVolume>>& GetCullingSpheres() const {
        return m_culling;
    }
    const std::vector<NavLink*>& GetActiveLinks() const { return m_activeLinks; }
    const std::vector<std::unique_ptr<NavLink>>& GetLinks() const { return m_links; }
    const std::vector<std::unique_ptr<NavShapeFeeler>>& GetFeelers() const { return m_feelers; }
    size_t GetPendingCount() const { return m_pending.size(); }
    int32_t GetLastFoundIndex() const { return m_lastFound; }

private:
    struct EdgeCandidate {
        Vector3 centre;
        float radius;
        float minX;
        int32_t terrain;
        int32_t index;
    };
    // A sphere exactly as IsSameSphere compares it (0 and -0 alike).
    struct SphereKey {
        float x, y, z, radius;
        bool operator==(const SphereKey& other) const {
            return x == other.x && y == other.y && z == other.z && radius == other.radius;
        }
    };
    struct SphereKeyHash {
        size_t operator()(const SphereKey& key) const;
    };
    struct CutterScan {
        bool any = false;
        bool anyLive = false;
        bool containing = false;
    };

    CutterScan CollectCutters(const Vector3& centre, float radius,
                              const std::vector<SphereVolume*>& candidates, bool containmentTest,
                              bool collectAll, const EntityHandle& entity,
                              std::vector<SphereVolume*>& out) const;
    bool Refine(NavSphere& node, const Vector3& centre, float radius);
    void DropChildren(NavSphere& node);
    void MakePending(NavSphere& node);
    void MarkDirty(NavSphere& node);
    // Null once the graph holds kMaxNodes.
    NavSphere* MakeNode(const Vector3& centre, float radius);
    bool NodeBudgetLeft();
    NavSphere* FindNode(const Vector3& centre, float radius) const;
    void BuildEdges();
    void DiscoverJumpLinks(NavSphere& node, INavFeelerProbe* probe);
    void LinkTeleports(NavSphere& node);
    void LinkClimbSets(NavSphere& node);
    void LinkNodes(NavSphere& from, NavSphere& to, int32_t kind, bool oneWay, bool refreshActive);
    NavLink* FindLink(const NavSphere* from, const NavSphere* to) const;
    NavLink* NewLink();
    void Activate(NavLink& link);

    KRMessageManager* m_target;
    std::vector<std::unique_ptr<NavSphere>> m_nodes;
    std::unordered_map<SphereKey, NavSphere*, SphereKeyHash> m_nodeIndex;
    // The children of the node being refined.
    std::unordered_set<const NavSphere*> m_refinedChildren;
    bool m_reportedNodes = false;
    bool m_reportedEdges = false;
    std::vector<std::unique_ptr<SphereVolume>> m_culling;
    // The same spheres, as the cutter scans walk them.
    std::vector<SphereVolume*> m_cullingView;
    std::vector<std::unique_ptr<NavSphere>> m_blocking;
    std::vector<NavSphere*> m_pending;
    std::vector<SphereVolume*> m_changedCulling;
    std::vector<NavSphere*> m_dirty;
    std::vector<SphereVolume*> m_scratch;
    std::vector<EdgeCandidate> m_edgeScratch;
    std::vector<NavLink*> m_activeLinks;
    std::vector<std::unique_ptr<NavLink>> m_links;
    std::vector<ClimbAnchor> m_climbAnchors;
    std::vector<std::unique_ptr<NavShapeFeeler>> m_feelers;
    int32_t m_lastFound = -1;
    std::map<int32_t, std::vector<NavSphere*>> m_byTeleportId;
    std::map<int32_t, std::vector<NavSphere*>> m_byDestination;
    std::map<int32_t, std::vector<NavSphere*>> m_byClimbSet;
    KRIntrusivePointer<NavGraphEpoch> m_epoch;
};
