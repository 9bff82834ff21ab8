#pragma once

#include "core/math/Matrix44.h"
#include "messages/KRUListener.h"
#include "physics/CharacterProxyContactListener.h"
#include "physics/CharacterProxyServices.h"
#include "physics/CollisionManager.h"
#include "physics/PhysicsObject.h"
#include "physics/water/WaterVolume.h"
#include "platform/physics/CharacterMover.h"

#include <cstdint>
#include <memory>

class Entity;
class IEntityResolver;
class PhysicsWorld;

// Properties of the proxy phantom that water volumes and the proxy share.
namespace ProxyKey {
inline constexpr int32_t kInWater = 3357;
inline constexpr int32_t kSubmergedFraction = 3358;
inline constexpr int32_t kFloatingFraction = 3359;
inline constexpr int32_t kBuoyantAcceleration = 3360;
inline constexpr int32_t kBuoyancyRequested = 3361;
inline constexpr int32_t kSubmersionDepth = 3362;
} // namespace ProxyKey

inline constexpr uint32_t kProxyPhantomFilter = 2;
inline constexpr uint32_t kBumpPhantomFilter = 8;
// The filter info of the proxy's ground rays: terrain and all.
inline constexpr uint32_t kProxyRayFilter = 31;

// The contact sector (0 ahead, 1 to 5 round the animal) of a direction seen from an entity
// facing forward.
int32_t ContactSectorOf(const amv::physics::Vec3& forward, const amv::physics::Vec3& direction);

// What a proxy body is made with.
struct CharacterProxySetup {
    KRMessageManager* messages = nullptr;
    EntityHandle entity;
    IEntityResolver* registry = nullptr;
    PhysicsWorld* world = nullptr;
    // The proxy-shape node; a null shape makes no proxy.
    PhysicsBodyRecord proxyNode;
    // The bump-shape node; a null shape makes no bump phantom.
    PhysicsBodyRecord bumpNode;
    // Null when the entity has no behaviour component; kept alive by keepBehavior when set.
    IProxyBehavior* behavior = nullptr;
    std::shared_ptr<IProxyBehavior> keepBehavior;
    IProxyWaterFinder* water = nullptr;
};

// An animal's body as a character proxy: it takes the velocity animation and AI ask for,
// applies the game's own gravity, fall, snap, buoyancy, shove and slide rules, moves the
// proxy and writes the place back to the entity.
class CharacterProxyBody : public PhysicsObject, public KRUListener {
    friend class ClimberCapsule;

public:
    explicit CharacterProxyBody(const CharacterProxySetup& setup);
    ~CharacterProxyBody() override;

    // PhysicsObject.
    void MoveBy(const Vector3&) override {}
    void AddToWorld(const Matrix44& matrix) override;
    void ReturnToWorld() override;
    PhysicsBody* CreateBody(const PhysicsBodyRecord& record, bool flag) override;
    PhysicsBody* GetBody() const override { return m_phantom.Get(); }
    void RemoveFromWorld() override;
    int32_t GetKind() const override { return m_kind; }
    void SyncEntityFromPhysics() override;
    void SyncPhysicsFromEntity() override;
    void KeyframeTo(float, const Matrix44&, uint32_t) override {}
    Vector3 GetLinearVelocity() const override;
    Vector3 GetAngularVelocity() const override { return Vector3(); }
    void Notify() override {}
    void NotifyFirst(int32_t) override {}
    void NotifySecond(int32_t) override {}
    const Vector3& Step(const Vector3& requested, Vector3& velocity, float seconds) override;

    void OnMessage(KRMessage* message) override;

    // The proxy family.
    virtual void SetPosition(const Vector3& position);
    amv::physics::CharacterMover* GetProxy() const { return m_mover.get(); }

    PhysicsBody* GetBumpPhantom() const { return m_bumpPhantom.Get(); }
    CharacterProxyContactListener& GetContactListener() { return m_listener; }
    bool IsSwimming() const { return m_swimming; }
    float GetSwimBlend() const { return m_swimBlend; }
    bool IsSupported() const { return m_supported; }
    bool IsMovementDisabled() const { return m_movementDisabled; }
    bool IsCollisionOff() const { return m_collisionOff; }
    const amv::physics::Vec3& GetSurfaceNormal() const { return m_surfaceNormal; }

protected:
    // The stages of one step and their tests.
    virtual void CreateProxy(const PhysicsBodyRecord& node);
    // The copy of the node's shape at the entity's scale; true when the proxy may swap shapes.
    virtual bool MakeProxyShape(const PhysicsBodyRecord& node,
                                amv::physics::PhysRef<amv::physics::Shape>& out);
    virtual void CreateBumpPhantom(uint32_t entityId);
    virtual void AdjustVelocity(Vector3& velocity, float dt);
    virtual void Integrate(const Vector3& velocity, float dt);
    virtual void AfterIntegrate();
    virtual void CheckSupport(bool& unsupported, bool& groundNear);
    virtual bool MayDetectSlides() const { return true; }
    virtual bool SkipsChestProbe() const { return m_applyBuoyancy; }
    // Where the tracked ragdoll's root body is; false while none is tracked.
    virtual bool GetRagdollRootPosition(amv::physics::Vec3& out);

    // This class's own rule, whatever a derived class makes of MakeProxyShape.
    bool MakeBaseProxyShape(const PhysicsBodyRecord& node,
                            amv::physics::PhysRef<amv::physics::Shape>& out);
    bool ShouldFall();
    Entity* GetEntityObject() const { return m_entity.Get(); }
    amv::physics::World* GetHavokWorld() const;
    bool AddPhantom(PhysicsBody& phantom);
    // A new mover hears through the contact listener and never meets the proxy's own bump shape.
    void AttachMover();
    void RemovePhantom(PhysicsBody& phantom);
    // The deepest contact of the phantom with the world (triggers aside); false without one.
    bool DeepestContact(amv::physics::ClosestPoint& out) const;
    bool Penetrates(float depth) const;
    // The first hit of a ray down from the point, the proxy's own phantoms aside.
    bool CastDown(const amv::physics::Vec3& from, float length, amv::physics::RayHit& out,
                  uint32_t filterInfo = kProxyRayFilter) const;
    void SendToEntity(int32_t typeId);
    void ApplyBuoyancy(Vector3& velocity, float dt, bool verticalInWater);
    void SwapSwimShape(bool verticalInWater);
    // The phantom with the shape, unless that sinks it deeper than the limit into the world.
    bool TryPhantomShape(const amv::physics::PhysRef<amv::physics::Shape>& next, float limit);
    void Shove();
    void ReportBumps();
    float PhantomBoxHeight() const;
    float ReadPhantomFloat(int32_t key) const;

    // The proxy's phantom as the setting's water measures it, whichever phantom it is now.
    class PhantomWaterProbe final : public IWaterProbe {
    public:
        explicit PhantomWaterProbe(const amv::physics::PhysRef<PhysicsBody>& phantom)
            : m_phantom(phantom) {}
        void GetWorldBox(amv::physics::Vec3& lower, amv::physics::Vec3& upper) const override;
        bool HasProperty(int32_t key) const override;
        int32_t GetPropertyInt(int32_t key) const override;
        float GetPropertyFloat(int32_t key) const override;
        void SetPropertyInt(int32_t key, int32_t value) override;
        void SetPropertyFloat(int32_t key, float value) override;
        const amv::physics::Body* GetMeasuredBody() const override { return m_phantom.Get(); }

    private:
        const amv::physics::PhysRef<PhysicsBody>& m_phantom;
    };
    void SetWaterProbe(bool measured);

    std::shared_ptr<IProxyBehavior> m_keepBehavior;
    KRMessageManager* m_messages;
    IEntityResolver* m_registry;
    PhysicsWorld* m_physicsWorld;
    IProxyBehavior* m_behavior;
    IProxyWaterFinder* m_water;
    CharacterProxyContactListener m_listener;
    TriggerHitReporter m_triggerReporter;
    std::unique_ptr<amv::physics::CharacterMover> m_mover;
    amv::physics::PhysRef<PhysicsBody> m_phantom;
    amv::physics::PhysRef<PhysicsBody> m_bumpPhantom;
    amv::physics::PhysRef<amv::physics::Shape> m_standShape;
    amv::physics::PhysRef<amv::physics::Shape> m_currentShape;
    PhysicsBodyRecord m_proxyNode;
    PhysicsBodyRecord m_bumpNode;
    PhantomWaterProbe m_waterProbe{m_phantom};
    bool m_waterProbeAdded = false;
    uint32_t m_phantomFilterInfo = kProxyPhantomFilter;
    bool m_collisionOff = false;
    Matrix44 m_lastEntityMatrix;
    amv::physics::Vec3 m_storedPosition;
    bool m_shapeSwappable = false;
    bool m_wasGrounded = true;
    float m_fallingDistanceThreshold = 1.75f;
    float m_entityScale = 1.0f;
    bool m_swimming = false;
    float m_swimBlend = 0.0f;
    float m_previousDepthError = 0.0f;
    bool m_applyBuoyancy = false;
    bool m_firstSwimShape = true;
    amv::physics::Vec3 m_swimEnds[2];
    float m_swimRadius = 0.0f;
    float m_buoyancyVelocity = 0.0f;
    amv::physics::Vec3 m_newPosition;
    amv::physics::Vec3 m_shove;
    float m_actorCollisionScaleFactor = 1.0f;
    bool m_shoveEnabled = true;
    bool m_movementDisabled = false;
    bool m_supported = true;
    bool m_trackingRagdoll = false;
    uint32_t m_startupFrames = 0;
    uint32_t m_fallFrames = 0;
    float m_snapVelocity = -10.0f;
    float m_fallVelocity = -1.0f;
    amv::physics::Vec3 m_surfaceNormal{0.0f, 1.0f, 0.0f};
    amv::physics::Transform m_transformNow;
    amv::physics::Vec3 m_requestedPosition;
    amv::physics::Transform m_transformBefore;
    amv::physics::Transform m_phantomAtSyncStart;
    bool m_stuck = false;
    bool m_firstSync = true;
    bool m_teleportWindow = false;
    bool m_teleportSnap = false;
    uint32_t m_teleportFrames = 0;
    Vector3 m_result;
};

// A fixed body at the proxy node's place: kind 5, which never moves and answers no message.
class FixedProxyBody final : public PhysicsObject, public KRUListener {
public:
    explicit FixedProxyBody(const CharacterProxySetup& setup);
    ~FixedProxyBody() override;

    void MoveBy(const Vector3&) override {}
    void AddToWorld(const Matrix44&) override {}
    PhysicsBody* CreateBody(const PhysicsBodyRecord&, bool) override { return m_fixed.Get(); }
    PhysicsBody* GetBody() const override { return m_fixed.Get(); }
    void RemoveFromWorld() override {}
    int32_t GetKind() const override { return m_kind; }
    void SyncEntityFromPhysics() override {}
    void SyncPhysicsFromEntity() override {}
    void KeyframeTo(float, const Matrix44&, uint32_t) override {}
    Vector3 GetLinearVelocity() const override { return Vector3(); }
    Vector3 GetAngularVelocity() const override { return Vector3(); }
    void Notify() override {}
    void NotifyFirst(int32_t) override {}
    void NotifySecond(int32_t) override {}
    void OnMessage(KRMessage*) override {}

    void SetPosition(const Vector3&) {}
    amv::physics::CharacterMover* GetProxy() const { return nullptr; }
    IProxyBehavior* GetBehavior() const { return m_behavior; }

private:
    std::shared_ptr<IProxyBehavior> m_keepBehavior;
    PhysicsWorld* m_physicsWorld;
    IProxyBehavior* m_behavior;
    amv::physics::PhysRef<PhysicsBody> m_fixed;
};
