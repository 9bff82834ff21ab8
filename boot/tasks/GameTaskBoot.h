#pragma once

#include "boot/input/CameraSteeringBoot.h"
#include "messages/gamestate/OperatorComponents.h"
#include "progression/AttachmentReleaseListener.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/tasks/GameTaskManager.h"
#include "world/controllers/BehaviorControllerServices.h"

#include <memory>
#include <vector>

class ActionFactoryRegistry;
class ComparisonFactoryRegistry;
class IAnimalDataSourceSlots;
class IResourceRequester;
class KRMessageManager;
class KRUnicodeString;
class PropertyKeySchema;
class TokenConstants;

// Entities as the game-state operators see them: the live entity behind a handle.
class WorldOperatorEntities final : public IOperatorEntities {
public:
    IKRPropertyContainer* GetProperties(const EntityHandle& handle) override;
    IKRPropertyContainer* GetEntityProperties(Entity* entity) override;
    uint32_t GetEntityId(Entity* entity) override;
};

// The controllers' task actions bound to the entity that runs them: the description's
// "OperatorComponent" runs over a map whose "TransientEntityHandle" is the owner, against
// the game's global state.
class TransientEntityActions final : public ITransientEntityCallback {
public:
    explicit TransientEntityActions(GameTaskManager& manager) : m_manager(manager) {}
    std::unique_ptr<IControllerAction> MakeAction(const IKRPropertyContainer& description,
                                                  const EntityHandle& owner) override;

private:
    GameTaskManager& m_manager;
};

// Throws what comes off an entity of the current setting.
struct AttachmentReleaseStep {
    AttachmentReleaseStep(KRMessageManager* messages, AttachmentManager* attachments,
                          SettingManager* const* settings)
        : entities(settings), listener(messages, attachments, &entities) {}

    CurrentSettingEntityAccess entities;
    AttachmentReleaseListener listener;
};

// The game-task manager with what the bootstrap gives it; one start-up step owns it.
class GameTaskStep final : public IFamilyTaskDataSink {
public:
    GameTaskStep(KRMessageManager* messages, IResourceRequester* resources,
                 const PropertyKeySchema* schema, ComparisonFactoryRegistry* comparisons,
                 ActionFactoryRegistry* actions, const IAnimalDataSourceSlots* animalSlots,
                 const TokenConstants* tokens);
    ~GameTaskStep();

    // The global task data, then every family's: answers the number of tasks made.
    size_t LoadTaskData(const std::vector<KRUnicodeString>& familyManifests);
    void AddTaskData(IKRPropertyContainer& taskData) override {
        m_made += manager.AddTaskData(taskData);
    }

    WorldOperatorEntities entities;
    GameTaskManager manager;
    TransientEntityActions transientActions{manager};

private:
    static GameTaskManagerServices
    Services(KRMessageManager* messages, IResourceRequester* resources,
             const PropertyKeySchema* schema, ComparisonFactoryRegistry* comparisons,
             ActionFactoryRegistry* actions, const IAnimalDataSourceSlots* animalSlots,
             const TokenConstants* tokens, IOperatorEntities* entities);

    IResourceRequester* m_resources;
    size_t m_made = 0;
};
