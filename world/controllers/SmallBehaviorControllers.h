#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "resources/database/ResourceHandle.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/ReactionBlocker.h"
#include "world/controllers/SettingControllerServices.h"

#include <cstdint>
#include <memory>
#include <vector>

class EntitySoundMessage;
class IAnimalList;
class IControllerAction;
class IDataSourceRegistry;
class IPhysicsComponent;
class IPropertyMapOperator;
class KRPropertyMap;

// Finds the setting's animal closest to the owner within a distance band: nearer than the
// maximum and strictly farther than the minimum (so never one at the owner's own position).
// The first animal of the list wins a tie. Its update searches.
class AnimalProximityTracker final : public KRController {
public:
    static constexpr float kDefaultMaxDistance = 1.0f;
    // The smallest normal float: squared, it is 0, so only the owner's own spot is excluded.
    static constexpr float kDefaultMinDistance = 1.17549435e-38f;

    AnimalProximityTracker(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                           IAnimalList* animals, float minDistance, float maxDistance);
    void Update() override { Search(); }
    // True when an animal was found; GetClosest() holds it (empty otherwise).
    bool Search();
    const EntityHandle& GetClosest() const { return m_closest; }

private:
    EntityHandle m_owner;
    float m_maxSquared;
    float m_minSquared;
    IAnimalList* m_animals;
    EntityHandle m_closest;
};

// The toys' proximity trackers: a finder over the setting's animal list with the distances the
// toy reads from its own description.
class AnimalProximityFinderMaker final : public IAnimalProximityTrackerMaker {
public:
    std::unique_ptr<IAnimalProximityTracker> Make(KRMessageManager* messages, uint32_t context,
                                                  const EntityHandle& owner, IAnimalList* animals,
                                                  float minDistance, float maxDistance) override;
};

// Runs its responses for any of its trigger messages: on the message's map, or on the owner
// when told to use the entity or when the message carries no map.
class MessageResponder final : public KRController {
public:
    MessageResponder(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                     std::vector<int32_t> triggers, IPropertyMapOperator* responses,
                     bool useEntity);
    void Update() override {}
    void HandleMessage(KRMessage* message) override;
    const std::vector<int32_t>& GetTriggers() const { return m_triggers; }

private:
    EntityHandle m_owner;
    std::vector<int32_t> m_triggers;
    KRIntrusivePointer<IPropertyMapOperator> m_responses;
    bool m_useEntity;
};

// Keeps resources loaded while it lives.
class ResourcePrecacher final : public KRController {
public:
    ResourcePrecacher(KRMessageManager* messages, uint32_t context,
                      std::vector<ResourceHandle> resources)
        : KRController(messages, context), m_resources(std::move(resources)) {}
    void Update() override {}
    int32_t GetCount() const { return static_cast<int32_t>(m_resources.size()); }

private:
    std::vector<ResourceHandle> m_resources;
};

// Sparkles at the animal's head when an achievement names the animal.
class AchievementTrackerController final : public KRController {
public:
    static constexpr int32_t kDefaultDataSource = 2;

    AchievementTrackerController(KRMessageManager* messages, uint32_t context,
                                 IDataSourceRegistry* sources, const EntityHandle& owner,
                                 const UnicodeStringToken& particleSystem);
    void Update() override {}
    void HandleMessage(KRMessage* message) override;

private:
    IDataSourceRegistry* m_sources;
    EntityHandle m_owner;
    UnicodeStringToken m_particleSystem;
};

// Runs its action, once the timer let it, when whether an animal is near equals its inside
// check; otherwise it asks again next frame.
class AnimalProximityAction final : public KRController {
public:
    AnimalProximityAction(KRMessageManager* messages, uint32_t context,
                          std::unique_ptr<AnimalProximityTracker> finder,
                          std::unique_ptr<IControllerAction> action,
                          std::unique_ptr<ReactionBlocker> timer, bool insideCheck);
    ~AnimalProximityAction() override;
    void Update() override;

private:
    std::unique_ptr<AnimalProximityTracker> m_finder;
    std::unique_ptr<IControllerAction> m_action;
    std::unique_ptr<ReactionBlocker> m_timer;
    bool m_insideCheck;
};

// Runs its operator every frame on a map naming the owner ("OurEntity") and the closest
// animal ("OtherEntity", "ClosestEntityGUID"), while one is near.
class AnimalProximityOperator final : public KRController {
public:
    AnimalProximityOperator(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                            std::unique_ptr<AnimalProximityTracker> finder,
                            IPropertyMapOperator* op);
    ~AnimalProximityOperator() override;
    void Update() override;
    KRPropertyMap* GetArguments() const { return m_arguments.Get(); }

private:
    std::unique_ptr<AnimalProximityTracker> m_finder;
    KRIntrusivePointer<IPropertyMapOperator> m_operator;
    KRIntrusivePointer<KRPropertyMap> m_arguments;
};

// Runs its action each time its timer lets it.
class PeriodicAction final : public KRController {
public:
    PeriodicAction(KRMessageManager* messages, uint32_t context,
                   std::unique_ptr<ReactionBlocker> timer,
                   std::unique_ptr<IControllerAction> action);
    ~PeriodicAction() override;
    void Update() override;

private:
    std::unique_ptr<ReactionBlocker> m_timer;
    std::unique_ptr<IControllerAction> m_action;
};

// Plays its sounds when the direction of the owner's spin turns by more than the threshold.
class AngularChangeSoundPlayer final : public KRController {
public:
    AngularChangeSoundPlayer(KRMessageManager* messages, uint32_t context,
                             IPhysicsComponent* physics,
                             std::vector<std::unique_ptr<EntitySoundMessage>> sounds,
                             float minChange);
    ~AngularChangeSoundPlayer() override;
    void Update() override;

private:
    KRIntrusivePointer<IPhysicsComponent> m_physics;
    std::vector<std::unique_ptr<EntitySoundMessage>> m_sounds;
    float m_minChangeSquared;
    Vector3 m_previous;
};

// The factories of the small behaviour controllers, one class for the seven types.
class SmallBehaviorControllerFactory final : public KRControllerFactory {
public:
    SmallBehaviorControllerFactory(int32_t type, const ControllerServices& services);
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
    int32_t GetType() const { return m_type; }

    // The finder for a description's "MinDistance" and "MaxDistance"; the proximity
    // controllers and the smart ball use it.
    static std::unique_ptr<AnimalProximityTracker>
    MakeFinder(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
               IAnimalList* animals, const IKRPropertyContainer& description);
    // Whole milliseconds of seconds, rounded: trunc(seconds x 1000 + 0.5).
    static uint32_t TimeoutMilliseconds(float seconds);

private:
    KRController* MakeResponder(KRMessageManager* messages, const EntityHandle& owner,
                                IKRPropertyContainer& description);
    KRController* MakePrecacher(KRMessageManager* messages, IKRPropertyContainer& description);
    KRController* MakeProximityAction(KRMessageManager* messages, const EntityHandle& owner,
                                      IKRPropertyContainer& description);
    KRController* MakeProximityOperator(KRMessageManager* messages, const EntityHandle& owner,
                                        IKRPropertyContainer& description);
    KRController* MakePeriodic(KRMessageManager* messages, const EntityHandle& owner,
                               IKRPropertyContainer& description);
    KRController* MakeAngular(KRMessageManager* messages, const EntityHandle& owner,
                              IKRPropertyContainer& description);
    std::unique_ptr<IControllerAction> MakeAction(const EntityHandle& owner,
                                                  const IKRPropertyContainer& description);

    int32_t m_type;
    ControllerServices m_services;
    ReactionBlockerFactory m_timers;
};
