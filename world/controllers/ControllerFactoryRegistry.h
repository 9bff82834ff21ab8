#pragma once

#include "app/flow/SettingWorld.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/EffectControllerServices.h"
#include "world/controllers/MagicMomentControllers.h"
#include "world/controllers/ReactionBlocker.h"
#include "world/controllers/SettingControllerServices.h"
#include "world/controllers/SmallBehaviorControllers.h"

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
    // Its own copy of the setting's services (empty when none were given).
    SettingControllerServices m_setting;
    EffectControllerServices m_noEffects;
    ReactionBlockerFactory m_blockers;
    BehaviorControllerNulls m_behaviorNulls;
    // What the toy and stage controllers get when the setting's services name none: the
    // magic-moment sub-factories and the proximity finders over the animal list.
    std::unique_ptr<MagicMomentQueueFactory> m_magicMomentTasks;
    std::unique_ptr<TrackedPropertySyncFactory> m_magicMomentTracking;
    AnimalProximityFinderMaker m_proximity;
    bool m_startAtOnce = false;
};
