/*
 * Turns a definition map into a running operator and feeds it messages. The set factory walks the
 * lists of definitions, the registry picks a factory by type id, and that factory builds a trace,
 * then a component program, then the operator around both. From then on each message the operator
 * receives becomes a property map, and the component runs on that map against the context it was
 * given. The operator subscribes in its constructor but does nothing until SetContext has supplied
 * that context.
 */
#include "messages/gamestate/GameStateOperators.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "messages/gamestate/OperatorContext.h"
#include "messages/gamestate/OperatorTrace.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"

#include <new>
#include <vector>

using namespace rule_description;

namespace {

// These tokens name both the settings read from a definition and the entries written into a
// payload. A component program finds a message's value only under the matching payload name, such
// as "IntValue" for an int message.
AMV_RULE_KEY(OperatorTypeKey, "GameStateOperatorType")
AMV_RULE_KEY(MessageTypeIdKey, "MessageTypeId")
AMV_RULE_KEY(ComponentKey, "OperatorComponent")
AMV_RULE_KEY(OperatorIdKey, "OperatorID")
AMV_RULE_KEY(OperatorsKey, "GameStateOperators")
AMV_RULE_KEY(EntityHandleKey, "EntityHandle")
AMV_RULE_KEY(BoolValueKey, "BoolValue")
AMV_RULE_KEY(IntValueKey, "IntValue")
AMV_RULE_KEY(FloatValueKey, "FloatValue")
AMV_RULE_KEY(IdentifierValueKey, "IdentifierValue")

class KindFactory final : public IGameStateOperatorFactory {
public:
    // Neither the message manager nor the component registry is owned. The registry is used again
    // at every Create, so it must outlive this factory.
    KindFactory(GameStateOperatorKind kind, KRMessageManager* messages,
                OperatorComponentRegistry& components)
        : m_kind(kind), m_messages(messages), m_components(components) {}

    // Builds from the inside out: trace, component, operator. A null from any step ends the build
    // before an operator exists, so a failed definition never subscribes to anything.
    std::unique_ptr<GameStateOperator> Create(IKRPropertyContainer& definition) override {
        const uint32_t messageTypeId = ReadUnsigned(definition, MessageTypeIdKey(), 0);
        KRIntrusivePointer<IKRPropertyContainer> componentMap = ReadMap(definition, ComponentKey());
        const StringToken operatorId = ReadToken(definition, OperatorIdKey(), StringToken());
        // Made before the component because the whole component tree takes a reference to it while
        // it is being built.
        std::unique_ptr<OperatorTrace> trace(new (std::nothrow) NullOperatorTrace());
        if (trace == nullptr) {
            return nullptr;
        }
        if (!componentMap) {
            // An operator without a program would only listen.
            ReportPropertyError("Game-state operator \"%s\" has no \"OperatorComponent\"",
                                operatorId.CStr());
            return nullptr;
        }
        std::unique_ptr<OperatorComponent> component = m_components.Create(*componentMap, *trace);
        // The component registry or the component's own maker has dealt with the fault, so no
        // second report is made here.
        if (component == nullptr) {
            return nullptr;
        }
        // Moving the two pointers leaves the objects where they are on the heap, so the
        // component's reference to the trace stays valid inside the operator.
        return std::unique_ptr<GameStateOperator>(new (std::nothrow) GameStateOperator(
            m_kind, m_messages, messageTypeId, operatorId, std::move(component), std::move(trace)));
    }

private:
    GameStateOperatorKind m_kind;
    KRMessageManager* m_messages;
    OperatorComponentRegistry& m_components;
};

PropertyContainerPointer NewMap() {
    return PropertyContainerPointer(new KRPropertyMap());
}

} // namespace

// Takes over the program and its trace together, since the program writes to that trace. A null
// manager leaves the operator without a subscription, and it then runs only if OnMessage is called
// directly.
GameStateOperator::GameStateOperator(GameStateOperatorKind kind, KRMessageManager* messages,
                                     uint32_t messageTypeId, const StringToken& operatorId,
                                     std::unique_ptr<OperatorComponent> component,
                                     std::unique_ptr<OperatorTrace> trace)
    : KRUListener(messages), m_kind(kind), m_messageTypeId(messageTypeId),
      m_component(std::move(component)), m_trace(std::move(trace)), m_operatorId(operatorId) {
    // The context is still null at this point. A message that arrives between here and SetContext
    // is dropped by the test at the top of OnMessage.
    if (messages != nullptr) {
        messages->Subscribe(static_cast<int32_t>(messageTypeId), this);
    }
    m_trace->OperatorCreated(m_operatorId);
}

// Defaulted here and not in the header because the header only declares OperatorTrace, and
// deleting it through its unique_ptr needs the full type.
GameStateOperator::~GameStateOperator() = default;

// The Message kind hands on the message's own payload map, while the other kinds wrap a single
// value in a new map. An IntMessage holding 5, for example, becomes a map with "IntValue" = 5.
PropertyContainerPointer GameStateOperator::MakePayload(KRMessage& message) const {
    if (m_kind == GameStateOperatorKind::Message) {
        // This test is what makes the static_cast below valid. A message that carries no map still
        // runs the program, on an empty one.
        if (message.IsPropertyMapMessage()) {
            return PropertyContainerPointer(
                static_cast<KRPropertyMapMessage&>(message).GetPayload());
        }
        return NewMap();
    }
    PropertyContainerPointer map = NewMap();
    if (!map) {
        return map;
    }
    // A message of another class than the kind expects leaves the map empty.
    switch (m_kind) {
    case GameStateOperatorKind::EntityHandleMessage:
        if (auto* typed = dynamic_cast<EntityHandleMessage*>(&message)) {
            KRPropertyMap::SetEntityHandle(*map, EntityHandleKey(), typed->GetEntityHandle());
        }
        break;
    case GameStateOperatorKind::BoolMessage:
        if (auto* typed = dynamic_cast<BoolMessage*>(&message)) {
            KRPropertyMap::SetBool(*map, BoolValueKey(), typed->GetValue());
        }
        break;
    case GameStateOperatorKind::IntMessage:
        if (auto* typed = dynamic_cast<IntMessage*>(&message)) {
            KRPropertyMap::SetInt(*map, IntValueKey(), typed->GetValue());
        }
        break;
    case GameStateOperatorKind::FloatMessage:
        if (auto* typed = dynamic_cast<FloatMessage*>(&message)) {
            KRPropertyMap::SetFloat(*map, FloatValueKey(), typed->GetValue());
        }
        break;
    // Two message classes can carry an identifier. Both end up under the same key, so a program
    // need not know which one was sent.
    case GameStateOperatorKind::IdentifierMessage:
        if (auto* typed = dynamic_cast<IdentifierMessage*>(&message)) {
            KRPropertyMap::SetStringTokenByValue(*map, IdentifierValueKey(), typed->GetValue());
        } else if (auto* token = dynamic_cast<StringTokenMessage*>(&message)) {
            KRPropertyMap::SetStringTokenByValue(*map, IdentifierValueKey(), token->GetValue());
        }
        break;
    // Handled before the switch; the case is listed so that the switch names every kind.
    case GameStateOperatorKind::Message:
        break;
    }
    return map;
}

// Runs the program once for the message. The map Execute returns is not used: what a program
// achieves is what it wrote through the context.
void GameStateOperator::OnMessage(KRMessage* message) {
    if (message == nullptr || m_context == nullptr) {
        return;
    }
    // Held in a local pointer, so the map stays alive for the whole run.
    PropertyContainerPointer payload = MakePayload(*message);
    if (!payload) {
        return;
    }
    // The trace calls bracket the run: whatever the components record falls between BeginMessage
    // and EndMessage, and the flush comes last.
    m_trace->BeginMessage(message->GetTypeId());
    m_component->Execute(*payload, *m_context);
    m_trace->EndMessage();
    m_trace->FlushMessage();
}

std::unique_ptr<GameStateOperator>
GameStateOperatorRegistry::Create(IKRPropertyContainer& definition) {
    // A definition without a type reads as 0, which RegisterGameStateOperatorFactories leaves
    // unused, so it ends in the report below.
    const int32_t id = ReadInt(definition, OperatorTypeKey(), 0);
    IGameStateOperatorFactory* factory = m_factories.Find(id);
    if (factory == nullptr) {
        ReportPropertyError("Game-state operator type %d has no factory", id);
        return nullptr;
    }
    return factory->Create(definition);
}

void RegisterGameStateOperatorFactories(GameStateOperatorRegistry& registry,
                                        KRMessageManager* messages,
                                        OperatorComponentRegistry& components) {
    // Relies on the kinds being numbered from 1 without gaps and on IdentifierMessage being the
    // last. A kind added after it needs the loop's end moved as well.
    for (int32_t id = 1; id <= static_cast<int32_t>(GameStateOperatorKind::IdentifierMessage);
         ++id) {
        registry.Register(id,
                          std::unique_ptr<IGameStateOperatorFactory>(new (std::nothrow) KindFactory(
                              static_cast<GameStateOperatorKind>(id), messages, components)));
    }
}

std::unique_ptr<GameStateOperatorSet>
GameStateOperatorSetFactory::Create(int32_t setId, IKRPropertyContainer& definition,
                                    KRPropertyMap* stateMap) {
    // The set exists before its operators are read because ReadOperators adds them to it one by
    // one. Operators that fail leave the set usable; only a failed allocation gives null.
    std::unique_ptr<GameStateOperatorSet> set(new (std::nothrow)
                                                  GameStateOperatorSet(stateMap, m_tracker, setId));
    if (set != nullptr) {
        ReadOperators(*set, definition);
    }
    return set;
}

std::unique_ptr<GameStateOperatorSet>
GameStateOperatorSetFactory::CreateEmpty(int32_t setId, IKRPropertyContainer& definition) {
    return Create(setId, definition, nullptr);
}

void GameStateOperatorSetFactory::ReadOperators(GameStateOperatorSet& set,
                                                IKRPropertyContainer& definition) {
    std::vector<KRPropertyValueRef*> lists;
    // The key can yield several holders, and each is expected to hold a list of its own.
    definition.CollectIfPresent(OperatorsKey(), lists);
    for (KRPropertyValueRef* holder : lists) {
        const auto* value = holder != nullptr
                                ? dynamic_cast<const VectorPropertyValue*>(holder->GetValue())
                                : nullptr;
        KRPropertyVector* list = value != nullptr ? value->Get() : nullptr;
        if (list == nullptr) {
            ReportPropertyError("\"GameStateOperators\" holds no list");
            // Skips this holder only, so the other lists still load. A bad element is treated the
            // same way further down.
            continue;
        }
        for (int32_t i = 0; i < list->Count(); ++i) {
            IKRPropertyContainer* map = HeldMap(list->HolderAt(i));
            if (map == nullptr) {
                ReportPropertyError("Element %d of \"GameStateOperators\" is no map", i);
                continue;
            }
            // Create returns null for a refused definition and the result is passed on unchecked,
            // so AddOperator has to accept null.
            set.AddOperator(m_registry.Create(*map));
        }
    }
}
