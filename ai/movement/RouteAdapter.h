#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>

class IKRPropertyContainer;
class INavTravelSampler;
class KRMessage;
class KRMessageManager;
class NavRepService;
class NavRoute;

// Builds a docking spline from a start position and facing to a dock point and lists its
// points. The animal's behaviour component answers it in the game.
class IDockingSplineSource {
public:
    virtual ~IDockingSplineSource() = default;
    virtual bool PlanSpline(const Vector3& start, const Vector3& facing, const Vector3& dock,
                            const Vector3& dockDirection, float bias, float scale) = 0;
    virtual int32_t GetSplinePointCount() = 0;
    // True when the spline is one straight piece from its first point to its last.
    virtual bool IsSplineStraight() = 0;
    virtual void GetSplinePoint(int32_t index, Vector3& out) = 0;
};

// Where the animal wants to go and how the planner should weigh the way there.
struct RouteRequest {
    Vector3 goal;
    int32_t routeId = -1;
    // "TerrainBiasAmount": how strongly the start terrain is preferred.
    float terrainBiasAmount = 0.0f;
    // "AnimalSize".
    int32_t sizeClass = 0;
};

// One animal's way through the navigation graph: keeps its route, plans it again when the
// route is lost or the goal moves, and answers the clearance checks the movement controller
// steers with.
class RouteAdapter final : public KRUListener {
public:
    static constexpr float kSameGoal = 0.0055f;
    static constexpr float kCoverage = 0.8f;
    static constexpr float kSegmentStepDone = 0.275f;
    static constexpr int32_t kMaxSegmentSteps = 1000;

    struct Setup {
        NavRepService* planner = nullptr;
        IDockingSplineSource* splines = nullptr;
        INavTravelSampler* sampler = nullptr;
        const IKRPropertyContainer* aiProperties = nullptr;
        KRMessageManager* messages = nullptr;
        EntityHandle owner;
        // "StandRadius"; copied by the route as its jump scale.
        const float* standRadius = nullptr;
        bool targetedJumping = false;
        // For tests: a route to follow instead of a fresh one.
        std::unique_ptr<NavRoute> route;
    };

    explicit RouteAdapter(Setup setup);
    ~RouteAdapter() override;
    RouteAdapter(const RouteAdapter&) = delete;
    RouteAdapter& operator=(const RouteAdapter&) = delete;

    void OnMessage(KRMessage* message) override;

    // Steps the route, planning it first when it has none; answers the route's status and
    // writes its current target point unless the route has ended (status 7). Non-finite
    // input steps and plans nothing and answers 9.
    // The movement type is the animal's "TerrainBias".
    int32_t FollowRoute(RouteRequest& request, int32_t movementType, const Vector3& position,
                        float speed, const Vector3& facing, bool inWater, Vector3& target);
    // Keeps the route when it leads to the request's goal, otherwise plans a new one.
    void PlanRoute(RouteRequest& request, int32_t movementType, const Vector3& position,
                   const Vector3& facing);

    // True when the ground on both sides of the centre is clear; otherwise side names the
    // blocked side: 1 the right, 0 the left, 2 both.
    bool ProbeAround(float radius, const Vector3& direction, const Vector3& centre, int32_t layer,
                     int32_t& side) const;
    // True when a clear docking spline from start to dock exists with the bias or, failing
    // that, with the bias negated (which then stays in bias).
    bool CheckDockingSpline(const Vector3& start, const Vector3& facing, const Vector3& dock,
                            const Vector3& dockDirection, const float* scale, float& bias,
                            const float* radius, const int32_t* layer);

    // Forgets the route and lets go of what it holds; the next step plans afresh.
    void ResetRoute();
    // Where the route's next crossing (a jump, dive, emerge or climb) starts and the way it
    // leads, to dock at; `kind` is the crossing's kind. False when the route offers none.
    bool GetDockPoint(Vector3& dock, Vector3& direction, int32_t& kind) const;

    NavRoute& GetRoute() { return *m_route; }
    const NavRoute& GetRoute() const { return *m_route; }
    bool IsFacingThrottleOff() const { return m_facingThrottleOff; }
    // The status the last plan answered, and how many plans the planner was asked for.
    int32_t GetPlanStatus() const { return m_planStatus; }
    int32_t GetPlanCount() const { return m_planCount; }

    // Maps a movement type onto the planner's terrain: 1 and 2 stay, anything else is 0.
    static int32_t TerrainOf(int32_t movementType);

private:
    bool WalkSpline(float dy, float radius, int32_t layer) const;
    bool CheckSegment(const Vector3& from, const Vector3& to, float radius, int32_t layer) const;

    NavRepService* m_planner;
    KRMessageManager* m_messages;
    std::unique_ptr<NavRoute> m_route;
    IDockingSplineSource* m_splines;
    const IKRPropertyContainer* m_aiProperties;
    EntityHandle m_owner;
    bool m_facingThrottleOff = false;
    int32_t m_planStatus = 0;
    int32_t m_planCount = 0;
};
