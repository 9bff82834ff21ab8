/*
 * Connects the game-task manager to live entities and to the task data. Operators reach an
 * entity's properties through its handle, and a controller's description is turned into an action
 * that runs an operator program. MakeAction builds the program and its private map once, and Run
 * later executes them against whichever global set the manager holds at that moment. Loading takes
 * the global data first, then the families, whose data comes back through the step's own sink
 * method.
 */
#include "boot/tasks/GameTaskBoot.h"

#include "core/refs/EntityHandle.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/gamestate/OperatorTrace.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

#include <new>

namespace {

// Runs a component program over its own copy of the description.
class OperatorAction final : public IControllerAction {
public:
    // The component and the map are owned, but the manager is only referenced, so it must outlive
    // the action.
    OperatorAction(std::unique_ptr<OperatorComponent> component, KRPropertyMapPointer map,
                   GameTaskManager& manager)
        : m_component(std::move(component)), m_map(std::move(map)), m_manager(manager) {}

    void Run() override {
        // The global state may have been replaced by a load since the action was made.
        if (GameStateOperatorSet* global = m_manager.FindOperatorSet(GameTaskManager::kGlobalSet)) {
            m_component->Execute(*m_map, *global);
        }
    }

private:
    std::unique_ptr<OperatorComponent> m_component;
    KRPropertyMapPointer m_map;
    GameTaskManager& m_manager;
};

} // namespace

IKRPropertyContainer* WorldOperatorEntities::GetProperties(const EntityHandle& handle) {
    Entity* entity = handle.Get();
    return entity != nullptr ? entity->GetPropertyMap() : nullptr;
}

IKRPropertyContainer* WorldOperatorEntities::GetEntityProperties(Entity* entity) {
    return entity != nullptr ? entity->GetPropertyMap() : nullptr;
}

uint32_t WorldOperatorEntities::GetEntityId(Entity* entity) {
    return entity != nullptr ? entity->GetGUID() : 0;
}

std::unique_ptr<IControllerAction>
TransientEntityActions::MakeAction(const IKRPropertyContainer& description,
                                   const EntityHandle& owner) {
    static const StringToken handleKey("TransientEntityHandle");
    static const StringToken componentKey("OperatorComponent");
    KRIntrusivePointer<IKRPropertyContainer> program;
    // The fallback is null, so the result is tested as well as the answer before the program is
    // dereferenced below.
    if (!description.GetMapOr(program, componentKey, nullptr) || !program) {
        return nullptr;
    }
    KRPropertyMapPointer map(new KRPropertyMap());
    if (!map) {
        return nullptr;
    }
    // The owner must be in the map before the action is made, because Run passes the map on as it
    // stands.
    KRPropertyMap::SetEntityHandle(*map, handleKey, owner);
    NullOperatorTrace trace;
    std::unique_ptr<OperatorComponent> component =
        m_manager.GetComponents().Create(*program, trace);
    if (component == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<IControllerAction>(
        new (std::nothrow) OperatorAction(std::move(component), std::move(map), m_manager));
}

GameTaskManagerServices
GameTaskStep::Services(KRMessageManager* messages, IResourceRequester* resources,
                       const PropertyKeySchema* schema, ComparisonFactoryRegistry* comparisons,
                       ActionFactoryRegistry* actions, const IAnimalDataSourceSlots* animalSlots,
                       const TokenConstants* tokens, IOperatorEntities* entities) {
    GameTaskManagerServices services;
    services.messages = messages;
    services.resources = resources;
    services.schema = schema;
    services.entities = entities;
    services.comparisons = comparisons;
    services.actions = actions;
    services.animalSlots = animalSlots;
    services.tokenConstants = tokens;
    return services;
}

// The manager is given the address of entities, which is declared before it and so is constructed
// earlier and destroyed later. Keep that order of members.
GameTaskStep::GameTaskStep(KRMessageManager* messages, IResourceRequester* resources,
                           const PropertyKeySchema* schema, ComparisonFactoryRegistry* comparisons,
                           ActionFactoryRegistry* actions,
                           const IAnimalDataSourceSlots* animalSlots, const TokenConstants* tokens)
    : manager(Services(messages, resources, schema, comparisons, actions, animalSlots, tokens,
                       &entities)),
      m_resources(resources) {}

GameTaskStep::~GameTaskStep() = default;

size_t GameTaskStep::LoadTaskData(const std::vector<KRUnicodeString>& familyManifests) {
    // This assignment starts the count afresh, and AddTaskData then adds to it. With 5 global
    // tasks and two families of 3 and 4 the answer is 12; loading the families first would lose
    // their 7.
    m_made = manager.LoadGlobalTaskData();
    LoadFamilyTaskData(familyManifests, m_resources, *this);
    return m_made;
}
