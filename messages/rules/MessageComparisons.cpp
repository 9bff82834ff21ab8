// The comparisons that wait for messages: each holds a listener subscribed for its life.

#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/rules/MessageRuleKinds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PropertyPredicates.h"
#include "properties/rules/RuleActions.h"
#include "properties/rules/RuleComparisons.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleKindFactory.h"
#include "properties/rules/RuleServices.h"
#include "properties/rules/RuleWorldServices.h"

using namespace rule_description;

namespace {

// Listener priority of the message comparisons.
constexpr int32_t kComparisonListenerPriority = 10;

// Joins one comparison to one message type. A derived class supplies OnMessage, which records what
// arrived, and Evaluate, which later reads and clears that record. The object must stay at one
// address while subscribed, since the manager is given a plain pointer to it.
class MessageComparisonBase : public IComparison, protected KRUListener {
public:
    // Construction subscribes to nothing. Start does that later, once the whole object exists, so
    // a message can't reach OnMessage before the derived fields are set.
    MessageComparisonBase(KRMessageManager* messages, int32_t typeId)
        : KRUListener(kComparisonListenerPriority, messages), m_typeId(typeId) {}

protected:
    // Only messages sent to the entity when targeted and the entity lives; every message of
    // the type otherwise.
    void Start(bool targeted, const EntityHandle& entity, const RuleServices& s) {
        // Without a manager there is no subscription, so no message arrives and Evaluate keeps
        // answering false.
        if (GetManager() == nullptr) {
            return;
        }
        // The tests run from left to right, so the entity store is asked only for a targeted rule
        // whose entity id is not 0.
        if (targeted && entity.GetId() != 0 && s.entities->GetProperties(entity) != nullptr) {
            GetManager()->SubscribeTarget(static_cast<int32_t>(entity.GetId()), m_typeId, this);
        } else {
            GetManager()->Subscribe(m_typeId, this);
        }
    }

    int32_t m_typeId;
};

// Kind 7. Two messages before one evaluation give one true answer.
class MessageReceivedComparison final : public MessageComparisonBase {
public:
    // The limit is exclusive. A message received at 1000 ms counts at 1499 ms (499 < 500) but no
    // longer at 1500 ms.
    static constexpr uint32_t kTimedLimitMs = 500;

    MessageReceivedComparison(KRMessageManager* messages, int32_t typeId, bool timed,
                              const FrameClock* clock)
        : MessageComparisonBase(messages, typeId), m_timed(timed), m_clock(clock) {}

    // Must be called once after construction. The factory in RegisterMessageComparisons does so
    // before it hands the comparison out.
    void Begin(bool targeted, const EntityHandle& entity, const RuleServices& s) {
        Start(targeted, entity, s);
    }

    bool Evaluate() override {
        if (!m_received) {
            return false;
        }
        // Cleared before the age test, so a message that came too long ago is used up as well and
        // can't be seen by a later evaluation.
        m_received = false;
        // The clock is read only for a timed comparison, so an untimed one needs none.
        return !m_timed || m_clock->GetRunningMilliseconds() - m_receivedAt < kTimedLimitMs;
    }

    // Drops a message that was not evaluated yet; the subscription itself stays.
    void Reset() override { m_received = false; }

private:
    void OnMessage(KRMessage* message) override {
        if (message == nullptr || message->GetTypeId() != m_typeId) {
            return;
        }
        m_received = true;
        // The newest message sets the time. With messages at 1000 and 1400 ms, an evaluation at
        // 1800 ms measures 400 ms and is true, though the first message alone would be 800 ms old.
        if (m_timed) {
            m_receivedAt = m_clock->GetRunningMilliseconds();
        }
    }

    bool m_timed;
    const FrameClock* m_clock;
    bool m_received = false;
    uint32_t m_receivedAt = 0;
};

// Kind 12: whether the last message of the type carried a payload that holds the pattern.
class PropertyMapMessageReceivedComparison final : public MessageComparisonBase {
public:
    PropertyMapMessageReceivedComparison(KRMessageManager* messages, int32_t typeId,
                                         KRIntrusivePointer<IKRPropertyContainer> pattern)
        : MessageComparisonBase(messages, typeId), m_pattern(std::move(pattern)) {}

    void Begin(bool targeted, const EntityHandle& entity, const RuleServices& s) {
        Start(targeted, entity, s);
    }

    // Reading the answer clears it, so one matching message makes at most one evaluation true.
    bool Evaluate() override {
        const bool result = m_matched;
        m_matched = false;
        return result;
    }

    void Reset() override { m_matched = false; }

private:
    void OnMessage(KRMessage* message) override {
        if (message == nullptr || message->GetTypeId() != m_typeId) {
            return;
        }
        // The cast below is valid only for a property map message. Another kind of message counts
        // as a mismatch even when there is no pattern, and it wipes out an earlier match.
        if (!message->IsPropertyMapMessage()) {
            m_matched = false;
            return;
        }
        KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        // Assigned rather than combined with the old value, so the last message decides: a match
        // followed by a mismatch before the evaluation gives false. Without a pattern every
        // property map message matches, even one with no payload.
        m_matched = !m_pattern || (payload != nullptr && MatchContainer(*m_pattern, *payload));
    }

    KRIntrusivePointer<IKRPropertyContainer> m_pattern;
    bool m_matched = false;
};

} // namespace

// The factories run long after this function returns, so they capture copies of both service
// structs. What the pointers in those structs refer to must outlive the registry's factories. The
// keys are static and therefore need no capture.
void RegisterMessageComparisons(ComparisonFactoryRegistry& registry, const RuleServices& s,
                                const MessageRuleServices& m) {
    static const StringToken typeKey("MessageTypeId");
    static const StringToken targetedKey("Targeted");
    static const StringToken timedKey("Timed");
    static const StringToken patternKey("PropertyMapValue");
    registry.Register(7, MakeKindFactory<IComparisonFactory>(
                             [s, m](IKRPropertyContainer& d) -> std::unique_ptr<IComparison> {
                                 auto made = MakeRule<MessageReceivedComparison>(
                                     m.messages, ReadInt(d, typeKey, 0),
                                     ReadBool(d, timedKey, false), s.clock);
                                 // Begin needs a finished object, so creation and subscription are
                                 // separate steps and a failed creation skips the second.
                                 if (made != nullptr) {
                                     made->Begin(ReadBool(d, targetedKey, false), ReadEntity(d), s);
                                 }
                                 return made;
                             }));
    // Differs from kind 7 in what it is built with: a pattern map in place of the timed flag and
    // the clock.
    registry.Register(12, MakeKindFactory<IComparisonFactory>(
                              [s, m](IKRPropertyContainer& d) -> std::unique_ptr<IComparison> {
                                  auto made = MakeRule<PropertyMapMessageReceivedComparison>(
                                      m.messages, ReadInt(d, typeKey, 0), ReadMap(d, patternKey));
                                  if (made != nullptr) {
                                      made->Begin(ReadBool(d, targetedKey, false), ReadEntity(d),
                                                  s);
                                  }
                                  return made;
                              }));
}

void RegisterAllRuleKinds(ComparisonFactoryRegistry& comparisons, ActionFactoryRegistry& actions,
                          const RuleServices& services, const MessageRuleServices& messages) {
    RegisterPropertyComparisons(comparisons, services);
    RegisterMessageComparisons(comparisons, services, messages);
    RegisterPropertyActions(actions, services);
    RegisterMessageActions(actions, services, messages);
}
