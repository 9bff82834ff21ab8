#pragma once

#include "app/flow/SettingWorld.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/EffectControllerServices.h"
#include "world/controllers/ReactionBlocker.h"
#include "world/controllers/SettingControllerServices.h"

#include <memory>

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
    // Its own copy of the setting's services (empty when none were given).
    SettingControllerServices m_setting;
    EffectControllerServices m_noEffects;
    ReactionBlockerFactory m_blockers;
    BehaviorControllerNulls m_behaviorNulls;
    bool m_startAtOnce = false;
};
