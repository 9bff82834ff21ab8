#pragma once

#include "platform/physics/Body.h"
#include "platform/physics/CollisionFilter.h"
#include "platform/physics/Constraint.h"
#include "platform/physics/PhysRef.h"
#include "platform/physics/PhysicsTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace amv::physics {

class World;

struct WorldDesc {
    Vec3 gravity{0.0f, -9.8f, 0.0f};
    // Bodies whose centre leaves the cube of this half size are reported and frozen.
    float halfSize = 500.0f;
    int32_t solverIterations = 4;
    float solverTau = 0.6f;
    float solverDamping = 1.0f;
};

struct ContactPoint {
    // On the second body; the normal points from the second body to the first.
    Vec3 position;
    Vec3 normal;
    // Negative when the bodies overlap.
    float distance = 0.0f;
};

// A new contact point, before the solver sees it. Setting reject drops it: the bodies do not
// push each other at that point.
struct ContactPointEvent {
    Body& first;
    Body& second;
    ContactPoint point;
    // Relative velocity of the first body against the second along the normal.
    float projectedVelocity = 0.0f;
    bool reject = false;
};

// A pair in contact after the step's solver.
struct ContactPairEvent {
    Body& first;
    Body& second;
    const ContactPoint* points = nullptr;
    int32_t pointCount = 0;
};

class IContactListener {
public:
    virtual ~IContactListener() = default;
    virtual void OnContactPointAdded(ContactPointEvent& event) { (void)event; }
    virtual void OnContactProcessed(const ContactPairEvent& event) { (void)event; }
};

class IStepListener {
public:
    virtual ~IStepListener() = default;
    virtual void OnPostStep(World& world, float dt) = 0;
};

// Runs before each step while it is in the world.
class IStepAction {
public:
    virtual ~IStepAction() = default;
    virtual void Apply(World& world, float dt) = 0;
};

// Told once when a body's centre leaves the world's bounds; the body then stays where it is
// until it is moved back or removed.
class IBorderListener {
public:
    virtual ~IBorderListener() = default;
    virtual void OnBodyLeftBounds(World& world, Body& body) = 0;
};

struct RayInput {
    Vec3 from;
    Vec3 to;
    // The ray's own collision filter info.
    uint32_t filterInfo = 0;
};

struct RayHit {
    Body* body = nullptr;
    float fraction = 1.0f;
    Vec3 position;
    Vec3 normal;
};

struct ClosestPoint {
    Body* other = nullptr;
    // On the other body; the normal points from it to the queried body.
    Vec3 position;
    Vec3 normal;
    // Negative: the penetration depth.
    float distance = 0.0f;
};

// A shape placed in the world for queries: what overlaps it is found on demand.
class Phantom final : public PhysRefCounted {
public:
    Phantom(PhysRef<Shape> shape, const Transform& transform, uint32_t filterInfo)
        : m_shape(std::move(shape)), m_transform(transform), m_filterInfo(filterInfo) {}

    const Shape& GetShape() const { return *m_shape; }
    const Transform& GetTransform() const { return m_transform; }
    void SetTransform(const Transform& transform) { m_transform = transform; }
    uint32_t GetCollisionFilterInfo() const { return m_filterInfo; }
    void SetCollisionFilterInfo(uint32_t info) { m_filterInfo = info; }
    void GetOverlaps(const World& world, std::vector<Body*>& out) const;

private:
    PhysRef<Shape> m_shape;
    Transform m_transform;
    uint32_t m_filterInfo;
};

// One simulated world. Listeners run between the step's phases, never inside the kit's own
// loops: actions first, point-added before the solver, pair-processed and post-step after it.
// Whatever they add, remove or re-filter waits for the step's end, in the order asked.
class World {
public:
    explicit World(const WorldDesc& desc = WorldDesc());
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // One step of dt, no sub-steps. False, with a report, for dt <= 0, a non-finite dt, or a
    // step asked for from inside a step.
    bool Step(float dt);
    bool IsStepping() const { return m_stepping; }

    // False, with a report, when the body is already in a world (or not in this one).
    bool AddBody(Body& body);
    bool RemoveBody(Body& body);
    bool Contains(const Body& body) const { return body.m_world == this; }
    int32_t GetBodyCount() const { return static_cast<int32_t>(m_bodies.size()); }
    Body* GetBody(int32_t index) const { return m_bodies[static_cast<size_t>(index)].Get(); }

    // False, with a report, when the joint is already in a world (or not in this one). A joint
    // acts while both its bodies are in this world.
    bool AddConstraint(Constraint& constraint);
    bool RemoveConstraint(Constraint& constraint);
    int32_t GetConstraintCount() const { return static_cast<int32_t>(m_constraints.size()); }
    // Pairs of bodies whose bounds meet, as the last step (or edit) left them. A moving body
    // pairs with at most kMaxMovingPairsPerBody other moving bodies at a time (a heap of bodies
    // in one place would pair each with all); once that has left a pair out, the world says so
    // (and reports it once).
    // A moving body added where its bounds meet more moving bodies than that is lifted straight
    // up, clear of every moving body above its place, and the world reports it once: a heap in
    // one place would otherwise be found again by every step until it came apart.
    static constexpr size_t kMaxMovingPairsPerBody = 32;
    int32_t GetPairCount() const;
    bool IsPairBudgetReached() const;
    bool HasLiftedOutOfHeap() const { return m_heapLifted; }
    // Puts a body of this world at `target`, or where adding it there would move it clear of a
    // heap (a game that adds bodies first and places them after); true when it was moved.
    bool PlaceClearOfHeap(Body& body, const Transform& target);

    // After a body's filter info changed: its pairs are found again.
    bool UpdateCollisionFilter(Body& body);
    void SetCollisionFilter(const CollisionFilter& filter);
    const CollisionFilter& GetCollisionFilter() const { return m_filter; }

    Vec3 GetGravity() const { return m_desc.gravity; }
    float GetHalfSize() const { return m_desc.halfSize; }
    // The air the bodies move through: the fraction of its speed an awake dynamic body loses
    // each second, on top of its own damping (at most all of it in one step). 0, the start,
    // is none. False, with a report, for a negative or non-finite value, which changes nothing.
    bool SetAirResistance(float perSecond);
    float GetAirResistance() const { return m_airResistance; }

    // Not owned; removal during a step waits for its end like body edits.
    void AddContactListener(IContactListener* listener);
    void RemoveContactListener(IContactListener* listener);
    void AddStepListener(IStepListener* listener);
    void RemoveStepListener(IStepListener* listener);
    void AddAction(IStepAction* action);
    void RemoveAction(IStepAction* action);
    bool HasAction(const IStepAction* action) const;
    void SetBorderListener(IBorderListener* listener) { m_border = listener; }

    // Queries: the filter info given meets the bodies' as two bodies would.
    bool CastRay(const RayInput& ray, RayHit& out) const;
    // Every hit, in no particular order; true when anything was hit.
    bool CastRayAll(const RayInput& ray, std::vector<RayHit>& out) const;
    // The nearest point of every body within maxDistance of the body (in this world or not).
    void GetClosestPoints(const Body& body, float maxDistance,
                          std::vector<ClosestPoint>& out) const;
    // Bodies that touch or overlap the shape at the placement.
    void GetOverlaps(const Shape& shape, const Transform& placement, uint32_t filterInfo,
                     std::vector<Body*>& out) const;

    // Moved the shape from one placement to another: the first body hit and where.
    bool CastShape(const Shape& shape, const Transform& from, const Vec3& to, uint32_t filterInfo,
                   RayHit& out) const;
    // The same sweep, every body hit once at its first fraction, in no particular order; a list
    // shape sweeps child by child. The body to ignore is usually the caster's own.
    void CastShapeAll(const Shape& shape, const Transform& from, const Vec3& to,
                      uint32_t filterInfo, const Body* ignore, std::vector<RayHit>& out) const;

    struct Native;

private:
    enum class Edit {
        AddBody,
        RemoveBody,
        Refilter,
        Reinsert,
        AddAction,
        RemoveAction,
        RemoveContactListener,
        RemoveStepListener,
        AddConstraint,
        RemoveConstraint
    };
    struct PendingEdit {
        PendingEdit(Edit e, PhysRef<Body> b, void* o = nullptr, PhysRef<Constraint> c = {})
            : edit(e), body(std::move(b)), other(o), constraint(std::move(c)) {}
        Edit edit;
        PhysRef<Body> body;
        void* other;
        PhysRef<Constraint> constraint;
    };
    friend class Body;

    void InsertNative(Body& body, bool placing = false);
    // Where a body at `place` must move to be clear of a heap it would be added into: up its
    // own column, or, where that would take it past the world's top, up the nearest column
    // beside it with room; zero when it may stay, or when no column within reach has room
    // (the pair budget then holds the heap).
    Vec3 HeapClearance(const Body& body, const Transform& place) const;
    void RemoveNative(Body& body);
    void ApplyEdit(const PendingEdit& edit);
    void ApplyAirResistance(float dt);
    void OnPointsAdded();
    void OnPairsProcessed();
    void CheckBounds();
    void Reinsert(Body& body);
    void InsertConstraintNative(Constraint& constraint);
    void RemoveConstraintNative(Constraint& constraint);

    WorldDesc m_desc;
    CollisionFilter m_filter;
    std::unique_ptr<Native> m_native;
    std::vector<PhysRef<Body>> m_bodies;
    std::vector<PhysRef<Constraint>> m_constraints;
    std::vector<IContactListener*> m_contactListeners;
    std::vector<IStepListener*> m_stepListeners;
    std::vector<IStepAction*> m_actions;
    std::vector<PendingEdit> m_pending;
    IBorderListener* m_border = nullptr;
    bool m_stepping = false;
    bool m_heapLifted = false;
    float m_stepDt = 0.0f;
    float m_airResistance = 0.0f;
};

} // namespace amv::physics
