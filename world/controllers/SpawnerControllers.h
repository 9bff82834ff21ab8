#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/EntityMessages.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/EffectControllerServices.h"

#include <memory>
#include <vector>

class EntityManager;

// The owner's spawn points: for each name of the description's "SpawnNodeList", in order,
// the transform its "AdditionalSceneNodes" gives that node. Names the owner lacks are skipped.
std::vector<Matrix44> ReadSpawnTransforms(const IKRPropertyContainer& description,
                                          const IKRPropertyContainer& owner);

// Drops entities of random descriptions at random spawn points of its owner at random
// intervals, while fewer than its maximum are in the world.
class RandomObjectSpawner final : public KRController {
public:
    RandomObjectSpawner(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                        std::unique_ptr<IRandomIntervalTimer> timer,
                        std::unique_ptr<IDropTracker> tracker, std::vector<Matrix44> transforms,
                        IPropertyMapOperator* launch, RandomSource* random);
    void Update() override;

    size_t GetSpawnPointCount() const { return m_transforms.size(); }

private:
    EntityHandle m_owner;
    std::unique_ptr<IRandomIntervalTimer> m_timer;
    std::unique_ptr<IDropTracker> m_tracker;
    std::vector<Matrix44> m_transforms;
    KRIntrusivePointer<IPropertyMapOperator> m_launch;
    RandomSource* m_random;
};

// Keeps a launch budget and a pool of spawned objects: launches on request, takes objects
// back into its pool and lets pooled objects reappear at random spawn points.
class SceneNodeSpawner final : public KRController {
public:
    struct Setup {
        float jumpScale = 0.0f;
        float launchScale = 0.0f;
        int32_t maxDrops = 0;
        int32_t launchType = 0;
        int32_t addToPoolType = 0;
        int32_t spawnFromPoolType = 0;
        KRIntrusivePointer<KRPropertyVector> descriptions;
        KRIntrusivePointer<IPropertyMapOperator> launch;
        std::vector<Matrix44> transforms;
    };

    SceneNodeSpawner(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                     std::unique_ptr<IRandomIntervalTimer> timer, ISpawnedEntityWorld* entities,
                     RandomSource* random, Setup setup);
    void Update() override;
    void HandleMessage(KRMessage* message) override;

    uint32_t GetBudget() const { return m_budget; }
    uint32_t GetPoolCount() const { return m_pool; }
    const std::vector<uint32_t>& GetSpawned() const { return m_spawned; }

private:
    // False when nothing was made.
    bool SpawnAt(const Matrix44& world, float impulseScale);
    void RemoveAll();

    EntityHandle m_owner;
    std::unique_ptr<IRandomIntervalTimer> m_timer;
    ISpawnedEntityWorld* m_entities;
    RandomSource* m_random;
    Setup m_setup;
    GuidMessage m_removed;
    uint32_t m_budget;
    uint32_t m_pool = 0;
    std::vector<uint32_t> m_spawned;
};

class RandomObjectSpawnerFactory final : public EffectControllerFactory {
public:
    using EffectControllerFactory::EffectControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    NullDropTrackerMaker m_noDrops;
};

class SceneNodeSpawnerFactory final : public EffectControllerFactory {
public:
    using EffectControllerFactory::EffectControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

// The setting's entity manager as spawners see it.
class ManagerSpawnedEntityWorld final : public ISpawnedEntityWorld {
public:
    explicit ManagerSpawnedEntityWorld(EntityManager* manager = nullptr) : m_manager(manager) {}
    void SetManager(EntityManager* manager) { m_manager = manager; }
    Entity* CreateEntity(IKRPropertyContainer& description) override;
    Entity* FindEntity(uint32_t guid) override;
    void PutInGraveyard(Entity* entity) override;

private:
    EntityManager* m_manager;
};
