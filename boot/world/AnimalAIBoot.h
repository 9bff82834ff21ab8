#pragma once

#include "ai/AIFactorySources.h"
#include "ai/PerformancePointRegistry.h"
#include "ai/TapLocationManager.h"
#include "ai/health/SymptomServices.h"
#include "ai/panel/ToolWellPanelController.h"
#include "ai/set/AIControllerFactory.h"
#include "ai/touch/AnimalInfoObjects.h"
#include "ai/touch/MovementInfo.h"
#include "ai/touch/TouchReactionInfo.h"
#include "ai/touch/TouchSymptoms.h"
#include "app/flow/SettingWorld.h"
#include "boot/world/AnimalCareBoot.h"
#include "boot/world/AnimalSensesBoot.h"
#include "world/EntityInstanceBuilder.h"
#include "world/EntitySpawner.h"
#include "world/HeadlookInfo.h"

#include <memory>

class AnimalVariableTableFactory;
class IEntityLog;
class SettingManager;
class SettingWorldFactory;

// What the entity builder gives every animal: its information objects, its variable table from
// the game's factory and its family's adult scale range.
class AnimalBuildServices final : public IAnimalBuildServices {
public:
    explicit AnimalBuildServices(AnimalVariableTableFactory* tables) : m_tables(tables) {}
    void AddInformationObjects(Entity& entity) override;
    KRIntrusivePointer<IKRPropertyContainer>
    CreateVariableTable(const EntityHandle& entity) override;
    bool GetAdultScaleRange(Entity& entity, float& minimum, float& maximum) override;

private:
    AnimalVariableTableFactory* m_tables;
    PerceptionInfoContainerFactory m_perception;
    HeadlookInfoFactory m_headlook;
    MovementInfoFactory m_movement;
    TouchReactionInfoFactory m_touch;
};

// The animal controller factories of the setting: the AI controllers from the AI source, the
// touch reactions (with the animal's symptoms and scanner), contact messages and behaviour
// responses from here.
class AnimalControllerSource final : public IAnimalAIFactorySource {
public:
    AnimalControllerSource(IAnimalAIFactorySource& ai, const FrameClock* clock,
                           std::shared_ptr<ISymptomRegistry> symptoms)
        : m_ai(ai), m_clock(clock), m_symptoms(std::move(symptoms)) {}
    std::unique_ptr<KRControllerFactory> MakeAIFactory() override { return m_ai.MakeAIFactory(); }
    std::unique_ptr<KRControllerFactory> MakeSimpleAIFactory() override {
        return m_ai.MakeSimpleAIFactory();
    }
    std::unique_ptr<KRControllerFactory> MakeFactory(int32_t id) override;

private:
    IAnimalAIFactorySource& m_ai;
    const FrameClock* m_clock;
    std::shared_ptr<ISymptomRegistry> m_symptoms;
};

// The makers of each animal's AI set in a setting: senses, behaviour states and reactions from
// the game's rule registries, the tool-well panel, trust, energy, care, head-look and movement;
// each set built is logged. The panels start from the setting's time of day.
class AnimalAISetMembers final : public IAISetMemberFactories, public IAISetObserver {
public:
    // None owned; all outlive the members' makers.
    AnimalAISetMembers(SettingWorldFactory& factory, AnimalSensesWorld& senses,
                       AnimalCareWorld& care, const ITimeOfDaySource& timeOfDay);
    ~AnimalAISetMembers() override;
    AnimalAISetMembers(const AnimalAISetMembers&) = delete;
    AnimalAISetMembers& operator=(const AnimalAISetMembers&) = delete;

    std::unique_ptr<KRController> CreateSenses(KRMessageManager* messages,
                                               const EntityHandle& animal,
                                               IKRPropertyContainer* table) override;
    std::unique_ptr<KRController> CreateBehaviorStates(KRMessageManager* messages,
                                                       const EntityHandle& animal,
                                                       IKRPropertyContainer* table,
                                                       IKRPropertyContainer& description) override;
    std::unique_ptr<KRController> CreateToolWellPanel(KRMessageManager* messages,
                                                      const EntityHandle& animal,
                                                      IKRPropertyContainer* table) override;
    std::unique_ptr<KRController> CreateTrust(KRMessageManager* messages,
                                              const EntityHandle& animal,
                                              IKRPropertyContainer* table) override;
    std::unique_ptr<KRController> CreateEnergy(KRMessageManager* messages,
                                               const EntityHandle& animal,
                                               IKRPropertyContainer* table) override;
    std::unique_ptr<KRController> CreateVariableSetter(KRMessageManager* messages,
                                                       const EntityHandle& animal,
                                                       IKRPropertyContainer* table) override;
    std::unique_ptr<KRController> CreatePerformance(KRMessageManager* messages,
                                                    const EntityHandle& animal,
                                                    IKRPropertyContainer* table) override;
    std::unique_ptr<KRController> CreateReactions(KRMessageManager* messages,
                                                  const EntityHandle& animal,
                                                  IKRPropertyContainer* table,
                                                  IKRPropertyContainer& description) override;
    std::unique_ptr<KRController> CreateHeadlook(KRMessageManager* messages,
                                                 const EntityHandle& animal,
                                                 IKRPropertyContainer* table,
                                                 IKRPropertyContainer& description) override;
    std::unique_ptr<KRController> CreateMovement(KRMessageManager* messages,
                                                 const EntityHandle& animal,
                                                 IKRPropertyContainer* table) override;
    std::unique_ptr<KRController>
    CreateContainer(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
                    std::vector<std::unique_ptr<KRController>> members,
                    IKRPropertyContainer* table) override;

    void OnSetBuilt(const EntityHandle& animal, size_t members) override;

private:
    SettingWorldFactory& m_factory;
    AnimalSensesWorld& m_senses;
    AnimalCareWorld& m_care;
    std::unique_ptr<BehaviorFactorySet> m_behaviors;
    ToolWellPanelFactory m_panels;
    TrustControllerFactory m_trust;
    EnergyControllerFactory m_energy;
};

// The setting's member "AnimalAIWorld": the performance points, the animals' symptom states,
// the setting's day and night and the AI controller factory source, over the setting's
// entities and interactions. The factory's controller factories take their AI factories from
// it while it lives.
class AnimalAIWorldMember final : public ISettingMember, public IPerformanceInteractions {
public:
    AnimalAIWorldMember(SettingWorldFactory& factory, const SettingWorldContext& context);
    ~AnimalAIWorldMember() override;
    AnimalAIWorldMember(const AnimalAIWorldMember&) = delete;
    AnimalAIWorldMember& operator=(const AnimalAIWorldMember&) = delete;

    // Any interaction of the setting's in which the entity takes part.
    bool IsInInteraction(const EntityHandle& entity) override;

    PerformancePointRegistry& GetPerformancePoints() { return m_points; }
    AIControllerFactorySource& GetControllerSource() { return *m_source; }
    // What the setting's controller factories ask for every animal controller type.
    AnimalControllerSource& GetAnimalControllerSource() { return *m_animalSource; }
    // Each animal's symptoms; the touch reactions and the medical scanner find them here.
    SymptomServices& GetSymptoms() { return m_symptoms; }
    // The animals' senses: the first members of each animal's AI set.
    AnimalSensesWorld& GetSenses() { return *m_senses; }
    // Performances, variables and the container that ends each animal's AI set.
    AnimalCareWorld& GetCare() { return *m_care; }
    const ITimeOfDaySource& GetTimeOfDay() const { return m_timeOfDay; }

private:
    SettingWorldFactory& m_factory;
    std::unique_ptr<ManagerSpawnerEntities> m_entities;
    AIWorldServices m_world;
    PerformancePointRegistry m_points;
    TimeOfDayTracker m_timeOfDay;
    SymptomServices m_symptoms;
    std::unique_ptr<AIControllerFactorySource> m_source;
    std::unique_ptr<AnimalControllerSource> m_animalSource;
    std::unique_ptr<AnimalSensesWorld> m_senses;
    std::unique_ptr<AnimalCareWorld> m_care;
    std::unique_ptr<AnimalAISetMembers> m_setMembers;
};

// The setting's member "LocationProxies": the tap manager over the setting's entities.
class LocationProxiesMember final : public ISettingMember {
public:
    LocationProxiesMember(SettingWorldFactory& factory, const SettingWorldContext& context);

    TapLocationManager& GetTaps() { return *m_taps; }

private:
    std::unique_ptr<ManagerSpawnerEntities> m_entities;
    ComponentTapAttachmentPoints m_points;
    std::unique_ptr<TapLocationManager> m_taps;
};
