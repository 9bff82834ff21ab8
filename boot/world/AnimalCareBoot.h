#pragma once

#include "ai/care/PerformanceController.h"
#include "ai/care/ThoughtBubbleController.h"
#include "ai/perception/PerceptionMessage.h"
#include "ai/set/AIControllerSetContainer.h"
#include "ai/set/SmallResponders.h"
#include "input/helpers/InteractableTest.h"
#include "physics/PhysicsComponentServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AIWorldServices;
class ActiveCameraHolder;
class IResourceRequester;
class SettingWorldFactory;
class TokenEconomy;

// The player's unlocks in the economy, asked at each use; none once the economy is gone.
class EconomyUnlocks final : public IUnlockQuery {
public:
    explicit EconomyUnlocks(std::function<TokenEconomy*()> economy)
        : m_economy(std::move(economy)) {}
    bool IsUnlocked(const StringToken& id) override;

private:
    std::function<TokenEconomy*()> m_economy;
};

// The player's inventory of the current setting: its "InventoryResource" file.
class SettingInventorySource final : public IInventorySource {
public:
    // Neither owned; the world's setting map is read at each use.
    SettingInventorySource(AIWorldServices& world, IResourceRequester* resources)
        : m_world(world), m_resources(resources) {}
    KRIntrusivePointer<IKRPropertyContainer> GetInventory() override;

private:
    AIWorldServices& m_world;
    IResourceRequester* m_resources;
};

// Where the last frame's camera shows a point; without a render system nothing is on screen.
class RenderScreenProjection final : public IScreenProjection {
public:
    void ProjectToScreenUV(const Vector3& point, float (&uv)[2]) override;
};

// The setting's terrain feelers over the one physics world and the setting's entities.
class FeelerProbeMaker final : public ITerrainProbeMaker {
public:
    // Not owned.
    explicit FeelerProbeMaker(IEntityResolver* entities) : m_entities(entities) {}
    std::unique_ptr<ITerrainProbe> Create() override {
        return std::make_unique<FeelerTerrainProbe>(m_worlds, m_entities);
    }

private:
    PublishedPhysicsWorldAccess m_worlds;
    IEntityResolver* m_entities;
};

// The setting's services for the animals' care: the performance and variable-setter factories
// of each AI set and the container that ends it, with its thought bubble, clicks and terrain
// watch. Lives in the setting's AI world member.
class AnimalCareWorld {
public:
    // keepAlive: what each container holds until its members are gone.
    AnimalCareWorld(SettingWorldFactory& factory, AIWorldServices& world,
                    std::shared_ptr<void> keepAlive);
    ~AnimalCareWorld();
    AnimalCareWorld(const AnimalCareWorld&) = delete;
    AnimalCareWorld& operator=(const AnimalCareWorld&) = delete;

    // An animal's performances, over the setting's interactions of the moment (made after this
    // world).
    std::unique_ptr<KRController> CreatePerformance(KRMessageManager* messages,
                                                    const EntityHandle& animal,
                                                    IKRPropertyContainer* table) const;
    const VariableSetterFactory& GetVariableSetters() const { return m_setters; }
    // The set's last member, over the members built before it.
    std::unique_ptr<AIControllerSetContainer>
    CreateContainer(uint32_t owner, const EntityHandle& animal,
                    std::vector<std::unique_ptr<KRController>> members,
                    IKRPropertyContainer* table) const;

private:
    SettingWorldFactory& m_factory;
    SettingInventorySource m_inventory;
    RenderScreenProjection m_projection;
    NullUnlockQuery m_noUnlocks;
    FeelerProbeMaker m_probes;
    InteractableTest m_interactable;
    // The needs' "StartPerformance" at the end of a sleep cycle.
    PerceptionMessage m_performance;
    VariableSetterFactory m_setters{0};
    AIControllerSetServices m_services;
};
