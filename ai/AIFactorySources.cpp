#include "ai/AIFactorySources.h"

#include "core/refs/EntityHandle.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/rules/ConditionListWalker.h"
#include "world/Entity.h"
#include "world/EntitySpawner.h"

#include <algorithm>
#include <new>

namespace {

// Takes every term and builds nothing, so a list described in data is read through.
class NullComparisonActionListBuilder final : public IConditionBuilder {
public:
    void AddComparison(void*, KRIntrusivePointer<IKRPropertyContainer>, void*) override {}
    void AddDescription(void*, KRIntrusivePointer<IKRPropertyContainer>, void*) override {}
    void BeginGroup(int32_t) override {}
    void AddNamedCondition(const StringToken&) override {}
    intptr_t Finish() override { return 0; }
};

class NullStateListFactory final : public IStateListFactory {};
class NullSubControllerFactory final : public ISubControllerFactory {};
class NullBehaviorStateControllerFactory final : public IBehaviorStateControllerFactory {};
class NullAttentionEventReactionControllerFactory final
    : public IAttentionEventReactionControllerFactory {};

// The controller type ids of the two AI factories.
constexpr int32_t kAIControllerType = 16;
constexpr int32_t kSimpleAIControllerType = 36;

} // namespace

std::unique_ptr<IConditionBuilder> ComparisonActionListBuilderFactory::Create() {
    return std::unique_ptr<IConditionBuilder>(new (std::nothrow) NullComparisonActionListBuilder());
}

BehaviorFactorySet::BehaviorFactorySet(const BehaviorFactoryServices& /*services*/)
    : m_stateLists(new (std::nothrow) NullStateListFactory()),
      m_subControllers(new (std::nothrow) NullSubControllerFactory()),
      m_behaviorStates(new (std::nothrow) NullBehaviorStateControllerFactory()),
      m_attentionReactions(new (std::nothrow) NullAttentionEventReactionControllerFactory()) {}

BehaviorFactorySet::~BehaviorFactorySet() {
    // Each was made over the one before it.
    m_attentionReactions.reset();
    m_behaviorStates.reset();
    m_subControllers.reset();
    m_stateLists.reset();
}

std::unique_ptr<BehaviorFactorySet> BehaviorFactorySetFactory::Create() {
    return std::unique_ptr<BehaviorFactorySet>(new (std::nothrow) BehaviorFactorySet(m_services));
}

AIWorldServices::AIWorldServices(KRMessageManager* messages, ISpawnerEntities* entities,
                                 std::function<IKRPropertyContainer*()> settingMap)
    : KRUListener(messages), m_entities(entities), m_settingMap(std::move(settingMap)) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityAddedToWorld, this);
    }
}

Entity* AIWorldServices::FindEntityByGUID(uint32_t guid) const {
    return guid != 0 && m_entities != nullptr ? m_entities->FindByGUID(guid) : nullptr;
}

IKRPropertyContainer* AIWorldServices::GetSettingMap() const {
    return m_settingMap ? m_settingMap() : nullptr;
}

int32_t AIWorldServices::AddEntityAddedListener(EntityAdded listener) {
    const int32_t number = m_nextListener++;
    m_listeners.emplace_back(number, std::move(listener));
    return number;
}

void AIWorldServices::RemoveEntityAddedListener(int32_t number) {
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [number](const auto& entry) { return entry.first == number; }),
                      m_listeners.end());
}

void AIWorldServices::OnMessage(KRMessage* message) {
    const auto* added = dynamic_cast<EntityHandleMessage*>(message);
    Entity* entity = added != nullptr ? added->GetEntityHandle().Get() : nullptr;
    if (entity == nullptr) {
        return;
    }
    // A listener may add or remove listeners; those it adds hear the next entity.
    const auto listeners = m_listeners;
    for (const auto& [number, listener] : listeners) {
        if (listener) {
            listener(*entity);
        }
    }
}

std::unique_ptr<KRControllerFactory> AIControllerFactorySource::MakeAIFactory() {
    return std::make_unique<PendingControllerFactory>(kAIControllerType);
}

std::unique_ptr<KRControllerFactory> AIControllerFactorySource::MakeSimpleAIFactory() {
    return std::make_unique<PendingControllerFactory>(kSimpleAIControllerType);
}
