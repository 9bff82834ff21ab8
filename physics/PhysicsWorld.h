#pragma once

#include "messages/KRUListener.h"
#include "physics/PhysicsBodies.h"
#include "platform/physics/PhysAlloc.h"
#include "platform/physics/World.h"

#include <cstdint>
#include <memory>

class Entity;
class FrameClock;
class IEntityGraveyard;
class IEntityResolver;
class KRMessageManager;
class PointerBox;

// Time fed to the world each frame. The world steps once per frame with a positive delta; the
// accumulated time is kept but not consulted.
class FixedStepTimer {
public:
    virtual ~FixedStepTimer() = default;
    virtual void AddTime(int32_t frame, float dt) {
        m_lastDelta = dt;
        m_frame = frame;
        m_accumulated += dt;
    }
    virtual void SetStep(float step) { m_step = step; }
    virtual bool HasStep() const { return m_step < m_accumulated; }
    virtual void ConsumeStep() { m_accumulated -= m_step; }
    virtual float GetStep() const { return m_step; }
    virtual float GetAccumulated() const { return m_accumulated; }
    virtual int32_t GetFrame() const { return m_frame; }
    virtual float GetLastDelta() const { return m_lastDelta; }

private:
    float m_accumulated = 0.0f;
    float m_step = 0.0f;
    int32_t m_frame = 0;
    float m_lastDelta = 0.0f;
};

// A body that left the world's bounds: its owner is asked to remove it, once per excursion;
// the world holds the body where it is meanwhile.
class PhysicsBroadPhaseBorder final : public amv::physics::IBorderListener {
public:
    explicit PhysicsBroadPhaseBorder(KRMessageManager* messages) : m_messages(messages) {}
    void OnBodyLeftBounds(amv::physics::World& world, PhysicsBody& body) override;

private:
    KRMessageManager* m_messages;
};

// "ApplyRadialForceAtTransform": an outward impulse on every body inside a sphere, falling
// from the full force at the centre to nothing at the surface.
class RadialForceListener final : public KRUListener {
public:
    RadialForceListener(KRMessageManager* messages, amv::physics::World* world);
    void OnMessage(KRMessage* message) override;
    void Apply(const Vector3& centre, float radius, float force);

private:
    amv::physics::World* m_world;
};

// The one physics world, stepped at a fixed 1/30 s in every frame whose delta is positive.
class PhysicsWorld {
public:
    static constexpr float kStepSize = 1.0f / 30.0f;

    // Neither the clock nor the manager is owned.
    PhysicsWorld(FrameClock* clock, KRMessageManager* messages);
    virtual ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    virtual void Update();
    // The world holds a reference while the body is in it; null does nothing.
    virtual void AddEntity(PhysicsBody* body);
    virtual void RemoveEntity(PhysicsBody* body);
    virtual amv::physics::World* GetHavokWorld() { return m_world.get(); }
    // Sends "PrePhysicsSimStep", then one step.
    virtual void Step();
    virtual void StepHook() {}
    virtual float GetStepSize() const { return m_stepSize; }
    virtual void GetGravity(float out[3]) const;
    // 1 when the body's pairs were found again, 0 when it is not in the world.
    virtual int32_t UpdateCollisionFilter(PhysicsBody* body);

    const FixedStepTimer& GetTimer() const { return m_timer; }

private:
    FixedStepTimer m_timer;
    FixedStepTimer m_spareTimer;
    FrameClock* m_clock;
    KRMessageManager* m_messages;
    std::unique_ptr<amv::physics::World> m_world;
    PhysicsBroadPhaseBorder m_border;
    std::unique_ptr<RadialForceListener> m_radial;
    float m_stepSize = kStepSize;
    bool m_pairBudgetTold = false;
    bool m_heapLiftTold = false;
};

// The process-wide world; null before start-up ends and after teardown begins.
void SetPhysicsWorld(PhysicsWorld* world);
PhysicsWorld* GetPhysicsWorld();

// The kit's start-up and shut-down with the game's memory, and the skinning pools' lifetime.
class HavokSystem {
public:
    // Without a sink of its own, the kit's blocks, and the physics library's, come from the
    // game's memory manager.
    explicit HavokSystem(amv::physics::IPhysMemorySink* sink = nullptr);
    ~HavokSystem();
    HavokSystem(const HavokSystem&) = delete;
    HavokSystem& operator=(const HavokSystem&) = delete;

    void Shutdown();
    amv::physics::PhysAlloc* GetMemory() { return m_memory.get(); }

private:
    std::unique_ptr<amv::physics::PhysAlloc> m_memory;
};

// Hands out the world, boxed, to services that want it without the PhysicsWorld.
class HavokWorldProvider {
public:
    explicit HavokWorldProvider(amv::physics::World* world) : m_world(world) {}
    // A new box; the caller destroys it.
    PointerBox* Provide() const;

private:
    amv::physics::World* m_world;
};

// The penetration kill, switched by "PenetrationKillEnabled" of the physics configuration.
void SetPenetrationKillFlag(const bool* value);
bool IsPenetrationKillDisabled();
bool BodyPenetratesLayer(const PhysicsBody* body, int32_t layer);
// The body's owner goes to the graveyard; a body without a resolvable owner is skipped.
void KillBodyOwner(const PhysicsBody* body, IEntityResolver* registry, IEntityGraveyard* graveyard);
