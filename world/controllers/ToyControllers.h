#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/EntityMessages.h"
#include "messages/KRUListener.h"
#include "world/controllers/ControllerBuildingBlocks.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/ReactionBlocker.h"
#include "world/controllers/SettingControllerServices.h"

#include <cstdint>
#include <memory>
#include <vector>

class IImpulseDirection;
class IPhysicsComponent;

// Counts how long a ball lies put down; once past the timeout it fires the owner's
// "OnTimeoutOperator" once and keeps the ball passive until "ResetBall".
class BallTimeoutTracker final : public KRUListener {
public:
    BallTimeoutTracker(KRMessageManager* messages, const EntityHandle& owner,
                       const FrameClock* clock, float timeout);
    void OnMessage(KRMessage* message) override;
    // Runs first in every ball update; false while the ball may not act.
    bool Step();

    float GetElapsed() const { return m_elapsed; }
    bool IsRunning() const { return m_running; }
    bool HasFired() const { return m_fired; }

private:
    float m_timeout;
    float m_elapsed = 0.0f;
    bool m_running = false;
    bool m_fired = false;
    EntityHandle m_owner;
    const FrameClock* m_clock;
};

// A ball that jumps at the nearest animal while it lies on the ground, at most once per
// blocking period, and gives up after lying still past its timeout.
class SmartBallController final : public KRController {
public:
    struct Parts {
        std::unique_ptr<IAnimalProximityTracker> proximity;
        std::unique_ptr<IImpulseDirection> impulse;
        IPhysicsCaster* caster = nullptr;
        float blockingSeconds = 0.5f;
        float timeout = -1.0f;
        bool allowFlying = false;
        // The reaction's sound data key and the owner's property holding its operator; the
        // empty token leaves the action out.
        StringToken soundDataKey;
        StringToken operatorKey;
    };

    SmartBallController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                        const FrameClock* clock, Parts parts);
    ~SmartBallController() override;
    void Update() override;
    bool IsActive() const { return m_active; }
    const BallTimeoutTracker& GetTimeout() const { return m_timeout; }

private:
    void Stop(IPhysicsComponent* physics);

    EntityHandle m_owner;
    FixedReactionBlocker m_blocker;
    BallTimeoutTracker m_timeout;
    std::unique_ptr<IAnimalProximityTracker> m_proximity;
    std::unique_ptr<IImpulseDirection> m_impulse;
    std::unique_ptr<EntitySoundMessage> m_sound;
    StringToken m_operatorKey;
    IPhysicsCaster* m_caster;
    float m_probeLength = 0.0f;
    bool m_allowFlying;
    bool m_active = false;
    GuidMessage m_reaction;
};

// Pushes a weightless bubble with a force whose direction changes at random intervals.
class FloatingBubbleController final : public KRController {
public:
    // The anti-gravity controller and the timer are owned; either may be null.
    FloatingBubbleController(KRMessageManager* messages, uint32_t context,
                             const EntityHandle& owner, const FrameClock* clock,
                             RandomSource* random, std::unique_ptr<KRController> antiGravity,
                             std::unique_ptr<IRandomIntervalTimer> timer, float forceMagnitude);
    void Update() override;
    const Vector3& GetForce() const { return m_force; }
    KRController* GetAntiGravity() const { return m_antiGravity.get(); }

private:
    EntityHandle m_owner;
    std::unique_ptr<KRController> m_antiGravity;
    std::unique_ptr<IRandomIntervalTimer> m_timer;
    const FrameClock* m_clock;
    RandomSource* m_random;
    float m_magnitude;
    Vector3 m_force;
};

// A sponge ball: soaks up water, drips on impacts, dries on the fifth.
class SpongeController final : public KRController {
public:
    static constexpr float kEmpty = 0.0055f;
    static constexpr float kCapacity = 5.0f;
    static constexpr float kLossPerImpact = 1.0f;

    SpongeController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner);
    void Update() override {}
    void HandleMessage(KRMessage* message) override;
    float GetWater() const { return m_water; }

private:
    void Dry();
    void SendVelocityEffects(bool enabled);

    EntityHandle m_owner;
    uint32_t m_guid;
    float m_water = 0.0f;
};

// While a magic moment plays the stage-front proxy collides with game objects only; once the
// camera is ready again it collides with everything.
class MagicMomentController final : public KRController {
public:
    static constexpr uint32_t kLayerGameObjectsOnly = 21;
    static constexpr uint32_t kLayerAll = 1;

    MagicMomentController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                          MagicMomentParticipantRegistry* participants, IEntityQuery* entities,
                          ISettingCameraService* camera, std::unique_ptr<KRController> tasks,
                          std::unique_ptr<KRController> tracking);
    ~MagicMomentController() override;
    void Update() override;
    void HandleMessage(KRMessage* message) override;
    Entity* GetProxy() const { return m_proxy.Get(); }
    KRController* GetTasks() const { return m_tasks.get(); }
    KRController* GetTracking() const { return m_tracking.get(); }

private:
    void SetProxyLayer(uint32_t layer);
    bool InMagicMoment() const;

    EntityHandle m_owner;
    uint32_t m_guid;
    EntityHandle m_proxy;
    MagicMomentParticipantRegistry* m_participants;
    ISettingCameraService* m_camera;
    std::unique_ptr<KRController> m_tasks;
    std::unique_ptr<KRController> m_tracking;
    bool m_waiting = true;
};

class SmartBallControllerFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

// Keeps the anti-gravity factory registered before it.
class FloatingBubbleControllerFactory final : public SettingControllerFactory {
public:
    FloatingBubbleControllerFactory(const ControllerServices& services,
                                    const SettingControllerServices& setting,
                                    KRControllerFactory* antiGravity)
        : SettingControllerFactory(services, setting), m_antiGravity(antiGravity) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
    KRControllerFactory* GetAntiGravityFactory() const { return m_antiGravity; }

private:
    KRControllerFactory* m_antiGravity;
};

class SpongeControllerFactory final : public KRControllerFactory {
public:
    explicit SpongeControllerFactory(const ControllerServices& services) : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};

class MagicMomentControllerFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};
