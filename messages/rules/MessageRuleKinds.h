#pragma once

#include "core/refs/EntityHandle.h"
#include "properties/rules/IAction.h"

#include <cstdint>

class ActionFactoryRegistry;
class ComparisonFactoryRegistry;
class KRMessageFactory;
class KRMessageManager;
struct RuleServices;

// The rule kinds that receive or send messages live with the message bus and register into
// the property system's registries from here.
struct MessageRuleServices {
    KRMessageManager* messages = nullptr;
    KRMessageFactory* factory = nullptr;
};

// Comparisons 7 "MessageReceived" and 12 "PropertyMapMessageReceived".
void RegisterMessageComparisons(ComparisonFactoryRegistry& registry, const RuleServices& services,
                                const MessageRuleServices& messages);
// Actions 9-12, 27, 28, 30, 32, 34 and 35.
void RegisterMessageActions(ActionFactoryRegistry& registry, const RuleServices& services,
                            const MessageRuleServices& messages);

// Every kind of both registries that the program has: the property system's and the message
// kinds. The animal AI registers its own kinds (63, 19 to 22) when it starts.
void RegisterAllRuleKinds(ComparisonFactoryRegistry& comparisons, ActionFactoryRegistry& actions,
                          const RuleServices& services, const MessageRuleServices& messages);

// Sends "EarnedHearts" for an entity: a fresh map with "EntityHandle" and "IntValue", sent at
// once.
class EarnedHeartsAction final : public IAction {
public:
    EarnedHeartsAction(KRMessageManager* messages, const EntityHandle& entity, int32_t hearts)
        : m_messages(messages), m_entity(entity), m_hearts(hearts) {}
    void Execute() override;

private:
    KRMessageManager* m_messages;
    EntityHandle m_entity;
    int32_t m_hearts;
};
