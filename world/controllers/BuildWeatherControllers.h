#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/KRPropertyMap.h"
#include "world/SettingServices.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/ControllerBuildingBlocks.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/ReactionBlocker.h"
#include "world/controllers/SettingControllerServices.h"

#include <cstdint>
#include <memory>

// Asks its build slot to build the described item when the message arrives, at most once per
// blocking period; a message caught while blocked is dropped.
class BuildItemMessageResponse final : public KRController {
public:
    BuildItemMessageResponse(KRMessageManager* messages, uint32_t context,
                             const EntityHandle& owner, const FrameClock* clock,
                             int32_t messageType, float blockingSeconds,
                             const UnicodeStringToken& itemResource);
    void Update() override;
    KRPropertyMap* GetRequest() const { return m_request.Get(); }

private:
    MessageLatch m_latch;
    FixedReactionBlocker m_blocker;
    KRIntrusivePointer<KRPropertyMap> m_request;
};

// Now and then asks a random member of a tracked group to build its next matching item.
class BuildEntityWithTag final : public KRController {
public:
    // The group (not owned) may be null: nothing is ever built then.
    BuildEntityWithTag(KRMessageManager* messages, uint32_t context,
                       const TrackedEntityGroup* group, const StringToken& matchingTag,
                       RandomSource* random, int32_t percentChance, const FrameClock* clock,
                       uint32_t blockingMilliseconds);
    void Update() override;

private:
    const TrackedEntityGroup* m_group;
    KRIntrusivePointer<KRPropertyMap> m_request;
    PercentChanceTest m_chance;
    RandomSource* m_random;
    FixedReactionBlocker m_blocker;
};

// Now and then cleans a random animal of the setting's list a little.
class AnimalCleaning final : public KRController {
public:
    // The list (not owned) may be null: nobody is cleaned then.
    AnimalCleaning(KRMessageManager* messages, uint32_t context, RandomSource* random,
                   const IAnimalList* animals, int32_t amount, const FrameClock* clock,
                   uint32_t blockingMilliseconds);
    void Update() override;

private:
    RandomSource* m_random;
    const IAnimalList* m_animals;
    int32_t m_amount;
    FixedReactionBlocker m_blocker;
};

// Switches the weather and its light with "ActivateWeatherMachine" and
// "DeactivateWeatherMachine"; while on, it builds and cleans through its two sub-controllers.
class WeatherMachine final : public KRController {
public:
    // The sub-controllers are owned and may be null.
    WeatherMachine(KRMessageManager* messages, uint32_t context,
                   std::unique_ptr<KRController> builder, std::unique_ptr<KRController> cleaner,
                   KRPropertyMap* onLight, KRPropertyMap* offLight);
    ~WeatherMachine() override;
    void Update() override;
    void HandleMessage(KRMessage* message) override;
    bool IsActive() const { return m_active; }

private:
    bool m_active = false;
    std::unique_ptr<KRController> m_builder;
    std::unique_ptr<KRController> m_cleaner;
    std::unique_ptr<LightInterpolationTrigger> m_light;
};

class BuildItemMessageResponseFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class BuildEntityWithTagFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class AnimalCleaningFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

// Owns the factories of its two sub-controllers.
class WeatherMachineFactory final : public SettingControllerFactory {
public:
    WeatherMachineFactory(const ControllerServices& services,
                          const SettingControllerServices& setting);
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    BuildEntityWithTagFactory m_builders;
    AnimalCleaningFactory m_cleaners;
};

// The member index the original draws: 0 for fewer than two, else Rand () / (32767 / n + 1).
int32_t PickGroupMember(RandomSource* random, int32_t count);
