#pragma once

#include "ai/AIFactorySources.h"
#include "ai/PerformancePointRegistry.h"
#include "ai/TapLocationManager.h"
#include "ai/health/SymptomServices.h"
#include "app/flow/SettingWorld.h"
#include "world/EntityInstanceBuilder.h"
#include "world/EntitySpawner.h"

#include <memory>

class AnimalVariableTableFactory;
class IEntityLog;
class SettingManager;
class SettingWorldFactory;

// What the entity builder gives every animal: its variable table from the game's factory. Its
// information objects and its family's adult scale range wait for their owners.
class AnimalBuildServices final : public IAnimalBuildServices {
public:
    explicit AnimalBuildServices(AnimalVariableTableFactory* tables) : m_tables(tables) {}
    void AddInformationObjects(Entity&) override {}
    KRIntrusivePointer<IKRPropertyContainer>
    CreateVariableTable(const EntityHandle& entity) override;
    bool GetAdultScaleRange(Entity&, float&, float&) override { return false; }

private:
    AnimalVariableTableFactory* m_tables;
};

// The setting's member "AnimalAIWorld": the performance points, the animals' symptom states and
// the AI controller factory source, over the setting's entities and interactions. The
// factory's controller factories take their AI factories from it while it lives.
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
    // Each animal's symptoms; the touch reactions and the medical scanner find them here.
    SymptomServices& GetSymptoms() { return m_symptoms; }

private:
    SettingWorldFactory& m_factory;
    std::unique_ptr<ManagerSpawnerEntities> m_entities;
    AIWorldServices m_world;
    PerformancePointRegistry m_points;
    SymptomServices m_symptoms;
    std::unique_ptr<AIControllerFactorySource> m_source;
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
