#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "messages/gamestate/IdObjectTable.h"
#include "messages/gamestate/OperatorComponents.h"

#include <cstdint>
#include <memory>

class GameStateOperatorSet;
class IGameStateTracker;
class KRMessageManager;
class KRPropertyMap;
class OperatorContext;
class OperatorTrace;

// How an operator turns its message into the map its component runs on.
enum class GameStateOperatorKind : int32_t {
    Message = 1,
    EntityHandleMessage = 2,
    BoolMessage = 3,
    IntMessage = 4,
    FloatMessage = 5,
    IdentifierMessage = 6,
};

// Runs one component program over every message of one type, against the game state of the
// set that owns it. Subscribed from construction to destruction.
class GameStateOperator final : public KRUListener {
public:
    GameStateOperator(GameStateOperatorKind kind, KRMessageManager* messages,
                      uint32_t messageTypeId, const StringToken& operatorId,
                      std::unique_ptr<OperatorComponent> component,
                      std::unique_ptr<OperatorTrace> trace);
    ~GameStateOperator() override;

    void OnMessage(KRMessage* message) override;
    void SetContext(OperatorContext* context) { m_context = context; }

    const StringToken& GetOperatorId() const { return m_operatorId; }
    uint32_t GetMessageTypeId() const { return m_messageTypeId; }

private:
    // The payload map for the kind; null only when memory runs out.
    PropertyContainerPointer MakePayload(KRMessage& message) const;

    GameStateOperatorKind m_kind;
    uint32_t m_messageTypeId;
    std::unique_ptr<OperatorComponent> m_component;
    OperatorContext* m_context = nullptr;
    std::unique_ptr<OperatorTrace> m_trace;
    StringToken m_operatorId;
};

class IGameStateOperatorFactory {
public:
    virtual ~IGameStateOperatorFactory() = default;
    // A new operator, subscribed; null, with a report, when it has no component.
    virtual std::unique_ptr<GameStateOperator> Create(IKRPropertyContainer& definition) = 0;
};

// Operator factories by eGameStateOperatorType.
class GameStateOperatorRegistry {
public:
    void Register(int32_t id, std::unique_ptr<IGameStateOperatorFactory> factory) {
        m_factories.Set(id, std::move(factory));
    }
    // By "GameStateOperatorType"; null, with a report, when no factory has the id.
    std::unique_ptr<GameStateOperator> Create(IKRPropertyContainer& definition);
    size_t GetFactoryCount() const { return m_factories.Count(); }

private:
    IdObjectTable<IGameStateOperatorFactory> m_factories;
};

// The six kinds, ids 1 "Message" to 6 "IdentifierMessage".
void RegisterGameStateOperatorFactories(GameStateOperatorRegistry& registry,
                                        KRMessageManager* messages,
                                        OperatorComponentRegistry& components);

// Builds operator sets from definition maps that list operators under "GameStateOperators".
class GameStateOperatorSetFactory {
public:
    GameStateOperatorSetFactory(IGameStateTracker* tracker, GameStateOperatorRegistry& registry)
        : m_tracker(tracker), m_registry(registry) {}

    // A set over the given state map (shared).
    std::unique_ptr<GameStateOperatorSet> Create(int32_t setId, IKRPropertyContainer& definition,
                                                 KRPropertyMap* stateMap);
    // A set over a new empty state map.
    std::unique_ptr<GameStateOperatorSet> CreateEmpty(int32_t setId,
                                                      IKRPropertyContainer& definition);
    // Every operator of every list under "GameStateOperators", in order; entries that make
    // no operator are left out (each reported).
    void ReadOperators(GameStateOperatorSet& set, IKRPropertyContainer& definition);

private:
    IGameStateTracker* m_tracker;
    GameStateOperatorRegistry& m_registry;
};
