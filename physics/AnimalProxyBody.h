#pragma once

#include "core/strings/StringToken.h"
#include "physics/CharacterProxyBody.h"

#include <memory>

// A climber's capsule from a base bone to a head bone, kept out of the world.
class ClimberCapsule {
public:
    ClimberCapsule(const amv::physics::PhysRef<amv::physics::Shape>& start,
                   IProxyBehavior* behavior, int32_t baseBone, int32_t headBone);
    // The capsule of the current pose (or the starting one on reset) on the proxy's phantom,
    // kept unless it would sink the phantom more than 0.05 into the world.
    void Update(CharacterProxyBody& body, bool reset);
    // The phantom turned with the root; undone when that sinks it.
    void AfterStep(CharacterProxyBody& body, const ProxyQsTransform& root);

private:
    float m_radius = 1.0f;
    amv::physics::PhysRef<amv::physics::Shape> m_startShape;
    amv::physics::PhysRef<amv::physics::Shape> m_extraShape;
    IProxyBehavior* m_behavior;
    int32_t m_baseBone;
    int32_t m_headBone;
};

// Holds a swimmer at the depth its floating fraction asks for.
class SwimController {
public:
    explicit SwimController(PhysicsBody& phantom);
    // The new vertical velocity (it replaces v.y).
    float Update(Vector3& velocity, float dt, PhysicsBody& phantom, float boxHeight, float gravity);
    float GetVelocity() const { return m_velocity; }

private:
    float m_velocity = 0.0f;
    // 111 until a first error is known.
    float m_lastError = 111.0f;
    float m_gain = 0.008f;
    float m_lastDepth = 0.0f;
};

// The proxy body of an animal: the behaviour graph's physics events, ragdoll tracking,
// climbers' capsules and swimmers' depth control.
class AnimalProxyBody final : public CharacterProxyBody {
public:
    explicit AnimalProxyBody(const CharacterProxySetup& setup);
    ~AnimalProxyBody() override;

    void OnMessage(KRMessage* message) override;
    void SyncPhysicsFromEntity() override;
    const Vector3& Step(const Vector3& requested, Vector3& velocity, float seconds) override;

    void SetProxyEnabled(bool on);
    void SetTrackRagdoll(bool on);
    void BeginRagdollTracking();
    void FollowRagdoll();
    void SetCollisionEnabled(bool on);

    bool IsProxyOn() const { return m_proxyOn; }
    bool IsGravityOn() const { return m_gravityOn; }
    bool IsTrackingRagdoll() const { return m_trackingRagdoll; }
    IProxyRagdoll* GetRagdoll() const { return m_ragdoll; }
    const amv::physics::Vec3& GetTrackedPosition() const { return m_trackedPosition; }
    const amv::physics::Vec3& GetProxyOffVelocity() const { return m_proxyOffVelocity; }
    SwimController* GetSwimController() const { return m_swimController.get(); }

protected:
    bool MakeProxyShape(const PhysicsBodyRecord& node,
                        amv::physics::PhysRef<amv::physics::Shape>& out) override;
    void AdjustVelocity(Vector3& velocity, float dt) override;
    void Integrate(const Vector3& velocity, float dt) override;
    void AfterIntegrate() override;
    void CheckSupport(bool& unsupported, bool& groundNear) override;
    bool MayDetectSlides() const override { return !(m_isClimber && m_trackingRagdoll); }
    bool SkipsChestProbe() const override { return m_isClimber || m_applyBuoyancy; }
    bool GetRagdollRootPosition(amv::physics::Vec3& out) override;

private:
    bool GetRagdollRoot(ProxyQsTransform& out);
    ProxyQsTransform RelatedToRagdoll(const ProxyQsTransform& root) const;
    void SetUpRagdoll(uint32_t entityId);

    IProxyRagdoll* m_ragdoll = nullptr;
    bool m_gravityOn = true;
    bool m_proxyOn = true;
    amv::physics::Vec3 m_ragdollOffset;
    amv::physics::Quat m_ragdollRotation;
    amv::physics::Vec3 m_ragdollScaleRatio{1.0f, 1.0f, 1.0f};
    amv::physics::Vec3 m_trackedPosition;
    bool m_isSwimmer = false;
    bool m_isClimber = false;
    StringToken m_climberBaseBone;
    StringToken m_climberHeadBone;
    std::unique_ptr<ClimberCapsule> m_climberCapsule;
    amv::physics::Vec3 m_proxyOffVelocity;
    std::unique_ptr<SwimController> m_swimController;
};
