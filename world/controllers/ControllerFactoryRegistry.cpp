/*
 * Fills the controller registry with one factory for each type id in kControllerRegistrationOrder.
 * The constructor first completes its copy of the services, putting its own members where certain
 * pointers are null, and then registers. RegisterFactories walks the id list and MakeFactory picks
 * the factory class for each id, handing over the completed services and, where needed, the
 * setting or the effects. Two orders matter: services are completed before factories are made, and
 * the anti-gravity factory is registered before the floating bubble one that looks it up.
 */
#include "world/controllers/ControllerFactoryRegistry.h"

#include "world/controllers/BuildWeatherControllers.h"
#include "world/controllers/ContainerControllers.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/controllers/ControllerTypes.h"
#include "world/controllers/DirtController.h"
#include "world/controllers/MotionEffectControllers.h"
#include "world/controllers/ParticleSwitchControllers.h"
#include "world/controllers/PhysicsReactionControllers.h"
#include "world/controllers/RenderTransformControllers.h"
#include "world/controllers/SmallBehaviorControllers.h"
#include "world/controllers/SpawnerControllers.h"
#include "world/controllers/TimedControllers.h"
#include "world/controllers/ToyControllers.h"
#include "world/controllers/TriggerControllers.h"

#include <new>

// Afterwards m_services points into this object's own members, and factories that copy the
// services hold the same pointers. The object therefore has to stay at its address and outlive
// those factories.
ControllerFactoryRegistry::ControllerFactoryRegistry(const ControllerServices& services)
    : m_services(services), m_blockers(services.clock, services.random) {
    if (m_services.behavior == nullptr) {
        m_services.behavior = &m_noBehavior;
    }
    // The setting is copied rather than shared: the gaps filled below do not show up in the
    // caller's struct, and later changes to that struct are not seen here. With no setting given,
    // m_setting keeps its initial values.
    if (m_services.setting != nullptr) {
        m_setting = *m_services.setting;
    }
    m_services.setting = &m_setting;
    if (m_services.effects == nullptr) {
        m_services.effects = &m_noEffects;
    }
    if (m_services.antiGravity == nullptr) {
        m_services.antiGravity = &m_behaviorNulls.antiGravity;
    }
    if (m_services.animals == nullptr) {
        m_services.animals = &m_behaviorNulls.animals;
    }
    if (m_services.actions == nullptr) {
        m_services.actions = &m_behaviorNulls.actions;
    }
    if (m_services.tasks == nullptr) {
        m_services.tasks = &m_behaviorNulls.tasks;
    }
    // Made from the completed services, before the type-29 factory copies the setting's.
    if (m_setting.magicMomentTasks == nullptr) {
        // The member owns the factory and the setting only borrows it. If the allocation fails,
        // the setting's pointer simply stays null. The tracking factory below follows the same
        // pattern.
        m_magicMomentTasks.reset(new (std::nothrow) MagicMomentQueueFactory(m_services));
        m_setting.magicMomentTasks = m_magicMomentTasks.get();
    }
    if (m_setting.magicMomentTracking == nullptr) {
        m_magicMomentTracking.reset(new (std::nothrow) TrackedPropertySyncFactory(m_services));
        m_setting.magicMomentTracking = m_magicMomentTracking.get();
    }
    if (m_setting.proximity == nullptr) {
        m_setting.proximity = &m_proximity;
    }
    // Has to come last: the actor and entity factories, for example, keep the services by value,
    // so a pointer filled in afterwards would not reach them.
    RegisterFactories();
}

// The caller owns the result, which is null if the allocation fails. It may read the registry, so
// what it returns can depend on which ids were registered earlier.
std::unique_ptr<KRControllerFactory> ControllerFactoryRegistry::MakeFactory(int32_t id) {
    const ControllerServices& s = m_services;
    KRControllerFactory* made = nullptr;
    switch (id) {
    case kControllerActor:
        made = new (std::nothrow) ActorControllerFactory(s);
        break;
    case kControllerEntity:
        made = new (std::nothrow) EntityControllerFactory(s);
        break;
    // A world without the animals' AI (the world's own tests) keeps their types pending.
    case kControllerAI:
        if (s.animalAI != nullptr) {
            return s.animalAI->MakeAIFactory();
        }
        made = new (std::nothrow) PendingControllerFactory(id);
        break;
    case kControllerSimpleAI:
        if (s.animalAI != nullptr) {
            return s.animalAI->MakeSimpleAIFactory();
        }
        made = new (std::nothrow) PendingControllerFactory(id);
        break;
    case kControllerDelayedEffect:
        made = new (std::nothrow) DelayedEffectControllerFactory(s);
        break;
    case kControllerTreasure:
        made = new (std::nothrow) TreasureControllerFactory(s);
        break;
    // Find runs while this factory is being made, so kControllerAntiGravity must come before
    // kControllerFloatingBubble in kControllerRegistrationOrder. The registry pointer is used
    // unchecked because RegisterFactories returns early when it is null.
    case kControllerFloatingBubble:
        // The anti-gravity factory is registered by now.
        made = new (std::nothrow) FloatingBubbleControllerFactory(
            s, *s.setting, s.registry->Find(kControllerAntiGravity));
        break;
    case kControllerSmartBall:
        made = new (std::nothrow) SmartBallControllerFactory(s, *s.setting);
        break;
    case kControllerSponge:
        made = new (std::nothrow) SpongeControllerFactory(s);
        break;
    case kControllerMagicMoment:
        made = new (std::nothrow) MagicMomentControllerFactory(s, *s.setting);
        break;
    // From here to the harp, each factory also takes the setting by reference. That is the
    // completed m_setting, since the constructor points the services at it whether or not the
    // caller gave one.
    case kControllerSwitchableParticle:
        made = new (std::nothrow) SwitchableParticleFactory(s, *s.setting);
        break;
    case kControllerWeatherEffects:
        made = new (std::nothrow) WeatherEffectsFactory(s, *s.setting);
        break;
    case kControllerWeatherMachine:
        made = new (std::nothrow) WeatherMachineFactory(s, *s.setting);
        break;
    case kControllerBuildEntityWithTag:
        made = new (std::nothrow) BuildEntityWithTagFactory(s, *s.setting);
        break;
    case kControllerAnimalCleaning:
        made = new (std::nothrow) AnimalCleaningFactory(s, *s.setting);
        break;
    case kControllerBuildItemMessageResponse:
        made = new (std::nothrow) BuildItemMessageResponseFactory(s, *s.setting);
        break;
    case kControllerCollisionTrigger:
        made = new (std::nothrow) CollisionTriggerFactory(s, *s.setting);
        break;
    case kControllerGoal:
        made = new (std::nothrow) GoalControllerFactory(s, *s.setting);
        break;
    case kControllerHeightSpecificMouseover:
        made = new (std::nothrow) HeightSpecificMouseoverFactory(s, *s.setting);
        break;
    case kControllerHarp:
        made = new (std::nothrow) HarpControllerFactory(s, *s.setting);
        break;
    // From here to the water wake, each factory takes the effects service by reference, which
    // relies on the constructor having replaced a null one with m_noEffects.
    case kControllerDirt:
        made = new (std::nothrow) DirtControllerFactory(s, *s.effects);
        break;
    case kControllerFootstepParticleSpawner:
        made = new (std::nothrow) FootstepParticleFactory(s, *s.effects);
        break;
    case kControllerVelocityEffect:
        made = new (std::nothrow) VelocityEffectFactory(s, *s.effects);
        break;
    case kControllerInWaterEffects:
        made = new (std::nothrow) InWaterEffectsFactory(s, *s.effects);
        break;
    case kControllerSceneNodeSpawner:
        made = new (std::nothrow) SceneNodeSpawnerFactory(s, *s.effects);
        break;
    case kControllerRandomObjectSpawner:
        made = new (std::nothrow) RandomObjectSpawnerFactory(s, *s.effects);
        break;
    case kControllerWaterWakeEffect:
        made = new (std::nothrow) WaterWakeEffectFactory(s, *s.effects);
        break;
    // Gets the address of a member, so a bounce factory that keeps it depends on this object
    // staying alive.
    case kControllerBounce:
        made = new (std::nothrow) BounceControllerFactory(s, &m_startAtOnce);
        break;
    case kControllerScale:
        made = new (std::nothrow) ScaleControllerFactory(s);
        break;
    case kControllerBouncyDance:
        made = new (std::nothrow) BouncyDanceControllerFactory(s);
        break;
    case kControllerCollisionResponder:
        made = new (std::nothrow) CollisionResponderFactory(s);
        break;
    case kControllerAntiGravity:
        made = new (std::nothrow) AntiGravityFactory(s, s.antiGravity);
        break;
    // These seven types share one factory class, and the id passed to it is all that tells them
    // apart here.
    case kControllerMessageResponder:
    case kControllerResourcePrecacher:
    case kControllerAngularChangeSound:
    case kControllerPeriodicAction:
    case kControllerAnimalProximityAction:
    case kControllerAnimalProximityOperator:
    case kControllerAchievementTracker:
        made = new (std::nothrow) SmallBehaviorControllerFactory(id, s);
        break;
    case 7:
    case 12:
    case 13:
    case 14:
    case 38:
        // An animal AI may decline an id by returning an empty pointer, which leads to the pending
        // factory below. The two AI cases above have no such second step: they return what they
        // are given.
        if (s.animalAI != nullptr) {
            if (std::unique_ptr<KRControllerFactory> animal = s.animalAI->MakeFactory(id)) {
                return animal;
            }
        }
        made = new (std::nothrow) PendingControllerFactory(id);
        break;
    // An id that is listed for registration but has no case of its own still gets a factory, not
    // null.
    default:
        made = new (std::nothrow) PendingControllerFactory(id);
        break;
    }
    return std::unique_ptr<KRControllerFactory>(made);
}

// With no registry the services are still completed, but no factory is made.
void ControllerFactoryRegistry::RegisterFactories() {
    if (m_services.registry == nullptr) {
        return;
    }
    // MakeFactory finishes before Register is called for the same id, so a lookup inside it sees
    // only ids that come earlier in the list. A new type needs an entry in this list as well as a
    // case in MakeFactory, because a case whose id is not listed is not reached from here.
    for (const int32_t id : kControllerRegistrationOrder) {
        m_services.registry->Register(id, MakeFactory(id));
    }
}
