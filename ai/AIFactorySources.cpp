/*
 * Supplies the factories behind animal AI and its view of the world. The behaviour set builds a
 * chain of factories in which later ones hold raw pointers to earlier ones, so construction and
 * destruction order matter. The world services turn entity-added messages into calls to registered
 * listeners, and answer lookups by GUID and for the setting's map. The controller source hands out
 * working factories once it has the members' makers, and pending ones before that.
 */
#include "ai/AIFactorySources.h"

#include "ai/reactions/AttentionEventReactionController.h"
#include "ai/set/AIControllerFactory.h"
#include "ai/states/BehaviorStateController.h"
#include "ai/states/BehaviorStateFactories.h"
#include "core/refs/EntityHandle.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "world/Entity.h"
#include "world/EntitySpawner.h"

#include <algorithm>
#include <new>

namespace {

// The controller type ids of the two AI factories.
constexpr int32_t kAIControllerType = 16;
constexpr int32_t kSimpleAIControllerType = 36;

} // namespace

// Each call allocates anew over the same two registries and answers null when memory runs out.
std::unique_ptr<ComparisonActionListBuilder> ComparisonActionListBuilderFactory::Create() {
    return std::unique_ptr<ComparisonActionListBuilder>(
        new (std::nothrow) ComparisonActionListBuilder(m_actions, m_comparisons));
}

namespace {

// A supplied builder factory takes precedence, and its Create is virtual, so a subclass can change
// what is built. The registries in the services are read here only when there is no such factory.
std::unique_ptr<ComparisonActionListBuilder> NewBuilder(const BehaviorFactoryServices& services) {
    if (services.listBuilders != nullptr) {
        return services.listBuilders->Create();
    }
    return std::unique_ptr<ComparisonActionListBuilder>(
        new (std::nothrow) ComparisonActionListBuilder(services.actions, services.comparisons));
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// The parent lookup and state lists must stay declared before the sub-controllers, which receive
// their pointers. The state lists and the reactions each get a builder of their own.
BehaviorFactorySet::BehaviorFactorySet(const BehaviorFactoryServices& services)
    : m_parents(new (std::nothrow) ResourceParentDescriptionLookup(services.resources)),
      m_stateLists(new (std::nothrow) StateListFactory(NewBuilder(services))),
      m_subControllers(new (std::nothrow)
                           SubControllerFactory(m_parents.get(), m_stateLists.get())),
      m_behaviorStates(new (std::nothrow) BehaviorStateControllerFactory(m_subControllers.get())),
      m_attentionReactions(new (std::nothrow)
                               AttentionEventReactionControllerFactory(NewBuilder(services))) {}

BehaviorFactorySet::~BehaviorFactorySet() {
    // Each was made over the one before it.
    m_attentionReactions.reset();
    m_behaviorStates.reset();
    m_subControllers.reset();
    m_stateLists.reset();
    m_parents.reset();
}

std::unique_ptr<BehaviorFactorySet> BehaviorFactorySetFactory::Create() {
    return std::unique_ptr<BehaviorFactorySet>(new (std::nothrow) BehaviorFactorySet(m_services));
}

AIWorldServices::AIWorldServices(KRMessageManager* messages, ISpawnerEntities* entities,
                                 std::function<IKRPropertyContainer*()> settingMap)
    : KRUListener(messages), m_entities(entities), m_settingMap(std::move(settingMap)) {
    // Without a message manager nothing is subscribed, yet the lookups and listener registration
    // still work.
    if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityAddedToWorld, this);
    }
}

// GUID 0 stands for no entity and is answered without asking the spawner.
Entity* AIWorldServices::FindEntityByGUID(uint32_t guid) const {
    return guid != 0 && m_entities != nullptr ? m_entities->FindByGUID(guid) : nullptr;
}

IKRPropertyContainer* AIWorldServices::GetSettingMap() const {
    // Calling an empty std::function throws, so it is tested first.
    return m_settingMap ? m_settingMap() : nullptr;
}

// Numbers count up from 1 and are not handed out again after a removal: add two, remove 1, and the
// next listener gets 3. An old number therefore cannot remove a newer listener.
int32_t AIWorldServices::AddEntityAddedListener(EntityAdded listener) {
    const int32_t number = m_nextListener++;
    m_listeners.emplace_back(number, std::move(listener));
    return number;
}

// An unknown number matches nothing and leaves the list as it is.
void AIWorldServices::RemoveEntityAddedListener(int32_t number) {
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [number](const auto& entry) { return entry.first == number; }),
                      m_listeners.end());
}

void AIWorldServices::OnMessage(KRMessage* message) {
    // A message of another type fails the cast, and a handle may no longer lead to an entity; both
    // end at the null test below.
    const auto* added = dynamic_cast<EntityHandleMessage*>(message);
    Entity* entity = added != nullptr ? added->GetEntityHandle().Get() : nullptr;
    if (entity == nullptr) {
        return;
    }
    // A listener may add or remove listeners; those it adds hear the next entity.
    const auto listeners = m_listeners;
    // Walks the copy, so a listener removed by an earlier one during this pass is still called for
    // this entity. Removal counts from the next message on.
    for (const auto& [number, listener] : listeners) {
        if (listener) {
            listener(*entity);
        }
    }
}

// The choice is made at the time of the call. A pending factory handed out before SetMembers stays
// pending, so the members must be set before the factories are asked for.
std::unique_ptr<KRControllerFactory> AIControllerFactorySource::MakeAIFactory() {
    if (m_members != nullptr) {
        return std::make_unique<AIControllerFactory>(*m_members, 0, m_observer);
    }
    return std::make_unique<PendingControllerFactory>(kAIControllerType);
}

std::unique_ptr<KRControllerFactory> AIControllerFactorySource::MakeSimpleAIFactory() {
    if (m_members != nullptr) {
        return std::make_unique<SimpleAIControllerFactory>(*m_members, 0, m_observer);
    }
    return std::make_unique<PendingControllerFactory>(kSimpleAIControllerType);
}
