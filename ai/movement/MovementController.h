#pragma once

#include "ai/movement/MovementSteering.h"
#include "ai/movement/RouteAdapter.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Entity;
class FrameClock;
class IEntityLog;
class IKRPropertyContainer;
class INavTravelSampler;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class Matrix44;
class MovementInfo;
class NavRepService;
class NavRoute;

// What the movement needs of the animal's behaviour graph; its behaviour component in the game.
class IMovementGraph {
public:
    virtual ~IMovementGraph() = default;
    virtual void SetFloat(const char* name, float value) = 0;
    virtual void SetBool(const char* name, bool value) = 0;
    virtual bool GetBool(const char* name, bool& out) = 0;
    virtual void SendEvent(const char* name) = 0;
    // The walking speed of the one active locomotion modifier; false for none.
    virtual bool GetSpeedOutput(float& out) = 0;
    virtual bool IsLocomotionModifierActive() = 0;
    // The chest bone's world transform, or the animal's own when it has none.
    virtual bool GetChestTransform(Matrix44& out) = 0;
    virtual void SnapTo(const Vector3& position, const Vector3& direction) = 0;
    virtual bool SetClimbOrigin(const char* frameName, float radius) = 0;
    virtual void SetClimbTarget(const Vector3& start, const Vector3& target) = 0;
};

// Moves one animal toward the target its "MovementInfo" names: plans and follows a route,
// steers round the animals it perceives, notices being stuck, hands jumps, dives, climbs and
// teleports to the behaviour graph and tells the graph where to dock and align.
class MovementController final : public KRController {
public:
    static constexpr float kCollisionDelay = 0.2f;
    static constexpr float kTeleportSeconds = 0.5f;
    static constexpr float kDockSearchSpeeds = 10.0f;
    static constexpr float kDockClearance = 0.3f;
    static constexpr float kSlowWithin = 5.0f;
    static constexpr float kSurfaceAbove = 1.0f;
    static constexpr float kForceTurnBelow = 0.5f;
    static constexpr int32_t kNoForcedTurn = 2;
    // How far inside the navigation area's edge an animal of scale 1 stops for a target beyond
    // it: room to turn round there without swinging out of the area.
    static constexpr float kAreaMargin = 3.0f;

    // The route's current transition: its kind (0 for none) and its points.
    struct TransitionRecord {
        int32_t kind = 0;
        Vector3 takeOff;
        Vector3 landing;
        Vector3 direction;
        Vector3 climbTarget;
    };

    struct Setup {
        KRMessageManager* messages = nullptr;
        uint32_t ownerValue = 0;
        EntityHandle animal;
        MovementInfo* info = nullptr;
        const FrameClock* clock = nullptr;
        IMovementGraph* graph = nullptr;
        // Taken over when given; it then is the graph.
        std::unique_ptr<IMovementGraph> ownedGraph;
        // The animal's AI variable table.
        IKRPropertyContainer* table = nullptr;
        NavRepService* planner = nullptr;
        IDockingSplineSource* splines = nullptr;
        std::unique_ptr<IDockingSplineSource> ownedSplines;
        INavTravelSampler* sampler = nullptr;
        std::unique_ptr<INavTravelSampler> ownedSampler;
        // The water surface above a point; false when there is none.
        std::function<bool(const Vector3&, Vector3&)> surfaceAbove;
        // Where an entity's head is; false leaves its position.
        std::function<bool(Entity&, Vector3&)> headOf;
        IEntityLog* log = nullptr;
        // For tests: the route to follow instead of a fresh one, and the transition it holds
        // instead of the route's own record.
        std::unique_ptr<NavRoute> route;
        std::function<bool(TransitionRecord&)> transition;
    };

    // Null, with one data error, when the table lacks "InTransition" or "HasPartialRoute".
    static std::unique_ptr<MovementController> Create(Setup setup);
    ~MovementController() override;

    void Update() override;
    void HandleMessage(KRMessage* message) override;

    void StartTransition();
    void EndTransition(bool success);
    void StartAlign();
    void SetDockingInProgress(bool inProgress);
    void RestoreEnergyModifier();
    float GetSpeedValue();
    // Move mode 5 points from the move target to the align target, mode 6 along the align
    // target's forward axis; false for the other modes and for no direction.
    bool GetAlignDirection(Vector3& position, Vector3& direction) const;

    RouteAdapter& GetRouteAdapter() { return *m_adapter; }
    const Vector3& GetMoveTarget() const { return m_moveTarget; }
    bool IsInTransition() const { return m_inTransition; }
    bool IsClimbing() const { return m_climbing; }
    bool IsSlowed() const { return m_slowed; }
    bool IsMarkedInAlign() const { return m_markedInAlign; }
    bool IsReplanRequested() const { return m_replanRequested; }
    float GetTransitionLimit() const { return m_transitionLimit; }
    float GetTeleportTimer() const { return m_teleportTimer; }
    int32_t GetTurnState() const { return m_turnState; }
    float GetStuckSeconds() const { return m_stuck.GetSeconds(); }
    const std::vector<Vector3>& GetNeighbourPoints() const { return m_neighbours; }
    float GetTurnThreshold() const { return m_turnThreshold; }
    // The water surface above the point, as the water step asks for it; false without one.
    bool FindSurfaceAbove(const Vector3& at, Vector3& surface) const {
        return m_surfaceAbove && m_surfaceAbove(at, surface);
    }

private:
    explicit MovementController(Setup& setup);

    Entity* Animal() const { return m_animal.Get(); }
    float DeltaTime() const;
    bool TableBool(const char* key) const;
    float TableFloat(const char* key, float fallback) const;
    int32_t TableInt(const char* key, int32_t fallback) const;
    void SetTableBool(const char* key, bool value);
    void SetTableFloat(const char* key, float value);
    bool EntityBool(const char* key) const;
    float EntityFloat(const char* key, float fallback) const;
    float EntityScale();
    void SetForcing(bool forcing);
    void Send(int32_t type);
    void ResetRoute();
    void GraphEvent(const char* name);
    void Log(const char* text);

    void Replan();
    // The target's position, or for one outside the navigation area (a ball rolled off the
    // park) the nearest point inside it: the animal walks only where its routes can lead.
    Vector3 TargetWithinArea();
    // A line for each plan the planner was asked for since the last.
    void LogPlan(const Vector3& goal);
    void RoutePose(Vector3& position, Vector3& facing);
    void OwnPose(Vector3& position, Vector3& facing) const;
    void SteerAlongRoute();
    bool TryDynamicDocking(const Vector3& position, const Vector3& facing, int32_t layer);
    void ResetForcedTurn(bool align);
    void Avoid();
    void UpdateDockVariables();
    void DockApproach(bool dynamicDocking);
    void UpdatePercentDistToTarget();
    void StartTeleport(const TransitionRecord& record);
    void FinishTeleport();
    bool RouteTransition(TransitionRecord& out) const;

    EntityHandle m_animal;
    MovementInfo* m_info;
    const FrameClock* m_clock;
    std::unique_ptr<IMovementGraph> m_ownedGraph;
    IMovementGraph* m_graph;
    IKRPropertyContainer* m_table;
    NavRepService* m_planner;
    std::unique_ptr<IDockingSplineSource> m_ownedSplines;
    std::unique_ptr<INavTravelSampler> m_ownedSampler;
    std::function<bool(const Vector3&, Vector3&)> m_surfaceAbove;
    std::function<bool(Entity&, Vector3&)> m_headOf;
    std::function<bool(TransitionRecord&)> m_transitionOf;
    IEntityLog* m_log;
    std::unique_ptr<RouteAdapter> m_adapter;
    KRIntrusivePointer<KRPropertyMap> m_attentionEvent;

    // Read once.
    bool m_applyBuoyancy = false;
    bool m_transitionDocking = false;
    bool m_biped = false;
    bool m_emergencyGoTo = false;
    bool m_targetedJumping = false;
    float m_turnThreshold = 0.766f;
    float m_dockDistance = 1.0f;
    bool m_scaleReported = false;
    int32_t m_loggedPlans = 0;

    Vector3 m_moveTarget;
    TargetTracker m_tracker;
    StuckWatch m_stuck;
    bool m_hadTarget = false;
    bool m_replanRequested = false;
    bool m_inTransition = false;
    bool m_jump = false;
    bool m_climbing = false;
    bool m_climbSetupPending = false;
    bool m_diving = false;
    float m_transitionTimer = 0.0f;
    float m_transitionLimit = 3.0f;
    float m_teleportTimer = 0.0f;
    Vector3 m_teleportPosition;
    Vector3 m_teleportDirection;
    TransitionRecord m_current;
    Vector3 m_climbTarget;
    float m_collisionTimer = -1.0f;
    float m_speed = 0.5f;
    int32_t m_turnState = kNoForcedTurn;
    bool m_slowed = false;
    bool m_markedInAlign = false;
    bool m_dockingWritten = false;
    bool m_dockEffectPlaced = false;
    bool m_alignStarted = false;
    std::vector<Vector3> m_neighbours;
};
