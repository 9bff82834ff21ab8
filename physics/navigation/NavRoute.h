#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "physics/navigation/NavSphere.h"

#include <array>
#include <cstdint>
#include <vector>

// What a route asks of the animal's behaviour component: where the named transition
// generator, started at a point facing a direction, would take the animal. The animal's
// behaviour component implements it.
class INavTravelSampler {
public:
    virtual ~INavTravelSampler() = default;
    // Writes out when the generator exists; the answer is not looked at.
    virtual bool SampleTravelPoint(const char* generator, const Vector3& position,
                                   const Vector3& direction, Vector3& out) = 0;
};

// A node the route passes, taken from the route's pool.
class RouteWaypoint final : public SphereVolume {
public:
    bool DoNotCut() const override { return doNotCut; }

    int32_t terrainType = 0;
    Vector3 target;
    bool segmentEnd = false;
    bool doNotCut = false;
    NavSphere* node = nullptr;
    // The waypoint holds a reservation of its node (the search reserves all but the last).
    bool holdsNode = false;
    // The node is touched only while this generation of the graph is current.
    KRIntrusivePointer<NavGraphEpoch> epoch;
};

// A link the route crosses, with the points the animal jumps, dives, teleports or climbs
// between. The link's end spheres are copied so that a cleared graph is never read.
struct RouteSegment {
    NavLink* link = nullptr;
    // The segment holds the link until it is done or reset.
    bool holdsLink = false;
    int32_t reverse = 0;
    bool done = false;
    Vector3 from;
    Vector3 to;
    // Horizontal direction from the from point to the to point; a teleport's arrival point.
    Vector3 direction;
    Vector3 climbPoint;

    int32_t linkKind = 0;
    bool bothEndsInteractable = false;
    Vector3 fromNodeCentre;
    float fromNodeRadius = 0.0f;
    Vector3 toNodeCentre;
    float toNodeRadius = 0.0f;
    KRIntrusivePointer<NavGraphEpoch> epoch;
};

// One animal's way through the graph: waypoints to pass and links to cross. The nodes and
// links it holds are reserved for it until it passes or releases them.
class NavRoute {
public:
    static constexpr int32_t kPoolSize = 150;

    // Statuses.
    static constexpr int32_t kStartOutside = 0;
    static constexpr int32_t kFollowing = 1;
    static constexpr int32_t kHeadingForEnd = 2;
    static constexpr int32_t kSameNode = 5;
    static constexpr int32_t kArrived = 6;
    static constexpr int32_t kNothingToFollow = 7;
    static constexpr int32_t kFollowingFromOutside = 8;
    static constexpr int32_t kLeftRoute = 9;

    // Segment kinds.
    static constexpr int32_t kSegmentNone = 0;
    static constexpr int32_t kSegmentJump = 1;
    static constexpr int32_t kSegmentEmerge = 2;
    static constexpr int32_t kSegmentDive = 3;
    static constexpr int32_t kSegmentTeleport = 6;
    static constexpr int32_t kSegmentClimb = 7;

    static constexpr float kArmRadius = 0.65f;
    static constexpr float kFinishRadius = 0.5f;
    static constexpr float kTargetedFinishRadius = 0.2f;
    static constexpr float kGoalRadius = 0.5f;
    static constexpr float kAnimalSphereScale = 0.6f;
    static constexpr float kFlatJumpHeight = 0.3f;
    static constexpr float kClimbLift = 0.2f;

    // The sampler is not owned and may be null; the jump scale is copied.
    NavRoute(INavTravelSampler* behavior, const float* jumpScale, bool preciseBridgeTransitions,
             bool targetedJumping);
    // Lets go of every node and link the route still holds.
    virtual ~NavRoute();
    NavRoute(const NavRoute&) = delete;
    NavRoute& operator=(const NavRoute&) = delete;

    virtual int32_t Update(const Vector3& position, float reach, const Vector3& heading,
                           int32_t animalTerrain);
    void SetStart(const Vector3& start) { m_start = start; }
    void SetCurrentTarget(const Vector3& target) { m_target = target; }
    void SetEnd(const Vector3& end) { m_end = end; }
    // 6 releases everything the route holds.
    virtual void SetStatus(int32_t status);
    int32_t GetStatus() const { return m_status; }
    const std::vector<RouteWaypoint*>& GetWaypoints() const { return m_waypoints; }
    // Every waypoint back to the pool, letting go of the nodes it reserved.
    void ReleaseWaypoints();
    // False when the pool is empty.
    bool AppendWaypoint(NavSphere* node, int32_t terrainType, bool reserve = false);
    int32_t GetActiveSegmentKind() const { return m_activeKind; }
    // The armed or last armed segment; null when there is none.
    const RouteSegment* GetCurrentSegment() const { return m_hasCurrent ? &m_current : nullptr; }
    // Frees the links of the segments not yet done and forgets every segment.
    void ResetSegments();
    bool IsInLastWaypoint(const Vector3& point) const;
    void CopySegments(std::vector<RouteSegment>& out) const { out = m_segments; }
    const SphereVolume& GetSegmentTestSphere() const { return m_segmentTest; }
    const Vector3& GetCurrentTarget() const { return m_target; }
    void AddSegment(NavLink* link, bool reverse, int32_t waypointIndex);
    void Smooth(const Vector3& start, const Vector3& end);
    const SphereVolume& GetAnimalSphere() const { return m_animalSphere; }
    bool IsPartial() const { return m_partial; }
    void SetPartial(bool partial) { m_partial = partial; }
    bool IsPartialConsumed() const { return m_partial && m_waypoints.empty(); }

    bool HasFewerThanTwoWaypoints() const { return m_waypoints.size() < 2; }
    int32_t WaypointCount() const { return static_cast<int32_t>(m_waypoints.size()); }
    bool EndsOnTerrain(int32_t terrainType) const;
    virtual bool GetSegmentInfo(Vector3& from, Vector3& direction, int32_t& kind) const;

    const Vector3& GetStart() const { return m_start; }
    const Vector3& GetEnd() const { return m_end; }
    const std::vector<RouteSegment>& GetSegments() const { return m_segments; }
    bool IsArmed() const { return m_armed; }
    int32_t FreeWaypointCount() const { return static_cast<int32_t>(m_free.size()); }

private:
    int32_t KindOf(const RouteSegment& segment, int32_t animalTerrain) const;
    void ArmNextSegment(int32_t animalTerrain);
    void SegmentProgress();
    void FinishSegment(size_t index);
    void LetGoOfLink(RouteSegment& segment);
    bool Reached(const SphereVolume& sphere) const;
    int32_t Advance(const Vector3& position, float reach, const Vector3& heading, Vector3& target,
                    int32_t animalTerrain);
    bool Skippable(const Vector3& position, float reach, const Vector3& heading,
                   const RouteWaypoint& waypoint, const RouteWaypoint& next) const;
    void TrimForSwimming();
    void ProposeTarget(Vector3& target) const;
    // Releases the waypoint at the index and removes it from the list.
    void ReleaseAt(size_t index);
    void ReturnToPool(RouteWaypoint* waypoint);
    void FitTransition(RouteSegment& segment, int32_t kind) const;
    static Vector3 ClimbPoint(const NavSphere& node);

    int32_t m_status = kArrived;
    Vector3 m_start;
    Vector3 m_end;
    Vector3 m_target;
    SphereVolume m_segmentTest;
    SphereVolume m_goalTest;
    std::vector<RouteWaypoint*> m_waypoints;
    std::vector<RouteSegment> m_segments;
    int32_t m_segmentIndex = -1;
    bool m_hasLastReached = false;
    int32_t m_lastReachedTerrain = 0;
    const RouteWaypoint* m_firstSeen = nullptr;
    RouteSegment m_current;
    bool m_hasCurrent = false;
    INavTravelSampler* m_behavior;
    bool m_armed = false;
    int32_t m_activeKind = kSegmentNone;
    int32_t m_armedKind = kSegmentNone;
    float m_jumpScale;
    bool m_targetedJumping;
    std::array<RouteWaypoint, kPoolSize> m_pool;
    std::vector<RouteWaypoint*> m_free;
    SphereVolume m_animalSphere;
    bool m_preciseBridgeTransitions;
    bool m_partial = false;
};
