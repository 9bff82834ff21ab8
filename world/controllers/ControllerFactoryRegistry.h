#pragma once

#include "app/flow/SettingWorld.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/EffectControllerServices.h"
#include "world/controllers/ReactionBlocker.h"

#include <memory>

// The floating bubble's factory keeps the anti-gravity factory it was handed.
class PendingFloatingBubbleFactory final : public PendingControllerFactory {
public:
    explicit PendingFloatingBubbleFactory(KRControllerFactory* antiGravity);
    KRControllerFactory* GetAntiGravityFactory() const { return m_antiGravity; }

private:
    KRControllerFactory* m_antiGravity;
};

// The weather machine's factory owns the two factories of its sub-controllers.
class PendingWeatherMachineFactory final : public PendingControllerFactory {
public:
    PendingWeatherMachineFactory(std::unique_ptr<KRControllerFactory> buildEntityWithTag,
                                 std::unique_ptr<KRControllerFactory> animalCleaning);
    KRControllerFactory* GetBuildEntityWithTagFactory() const { return m_buildEntity.get(); }
    KRControllerFactory* GetAnimalCleaningFactory() const { return m_cleaning.get(); }

private:
    std::unique_ptr<KRControllerFactory> m_buildEntity;
    std::unique_ptr<KRControllerFactory> m_cleaning;
};

// A setting's controller factories (its "ControllerFactories" member): it keeps the services
// they capture for the setting's lifetime and registers one factory per type from its
// constructor.
class ControllerFactoryRegistry final : public ISettingMember {
public:
    explicit ControllerFactoryRegistry(const ControllerServices& services);

    ControllerFactoryRegistry(const ControllerFactoryRegistry&) = delete;
    ControllerFactoryRegistry& operator=(const ControllerFactoryRegistry&) = delete;

    void RegisterFactories();
    const ControllerServices& GetServices() const { return m_services; }
    const ReactionBlockerFactory& GetBlockers() const { return m_blockers; }
    // Bounce controllers made while it is set start bouncing at once.
    void SetStartAtOnce(bool startAtOnce) { m_startAtOnce = startAtOnce; }

private:
    std::unique_ptr<KRControllerFactory> MakeFactory(int32_t id);

    ControllerServices m_services;
    NullBehaviorStepper m_noBehavior;
    NullAnimalAIFactorySource m_noAnimalAI;
    EffectControllerServices m_noEffects;
    ReactionBlockerFactory m_blockers;
    BehaviorControllerNulls m_behaviorNulls;
    bool m_startAtOnce = false;
};
