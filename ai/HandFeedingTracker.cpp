/*
 * Maintains a duplicate-free list of the entity ids being fed by hand and offers its length to the
 * rule system as a number to test. Start and finish messages add and remove one id, a removal from
 * the world erases that id too, and a deactivated setting empties the list. A comparison made by
 * the factory keeps only a pointer to the tracker and asks for the count anew at each evaluation,
 * so the tracker has to outlive it.
 */
#include "ai/HandFeedingTracker.h"

#include "core/refs/EntityHandle.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/ValueTests.h"

#include <algorithm>
#include <new>

namespace {

const StringToken kFeedingKeySecondEntity("SecondEntity");

// The fed animal's id; 0 when the payload names none.
uint32_t FedAnimal(KRMessage& message) {
    // The static_cast below checks nothing itself, so the message has to pass this test first.
    if (!message.IsPropertyMapMessage()) {
        return 0;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage&>(message).GetPayload();
    const EntityHandle* animal =
        payload != nullptr
            ? payload->GetValueOrDefault<EntityHandle>(kFeedingKeySecondEntity, nullptr)
            : nullptr;
    // Removal from the world narrows ids to 32 bits in the same way, so the stored and the removed
    // id compare equal.
    return animal != nullptr ? static_cast<uint32_t>(animal->GetId()) : 0;
}

class NumberOfAnimalsHandFeedingComparison final : public IComparison {
public:
    NumberOfAnimalsHandFeedingComparison(const HandFeedingTracker* tracker,
                                         const FloatValueTest& test)
        : m_tracker(tracker), m_test(test) {}

    bool Evaluate() override {
        const float count = m_tracker != nullptr ? static_cast<float>(m_tracker->GetCount()) : 0.0f;
        return m_test.Evaluate(count, m_remembered);
    }

private:
    // Belongs to this one comparison, so two comparisons on the same tracker do not share it.
    float m_remembered = 0.0f;
    const HandFeedingTracker* m_tracker;
    FloatValueTest m_test;
};

} // namespace

HandFeedingTracker::HandFeedingTracker(KRMessageManager* messages) : KRUListener(messages) {
    m_feeding.reserve(10);
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SettingDeactivated, this);
        messages->Subscribe(MsgType::AnimalStartedHandFeeding, this);
        messages->Subscribe(MsgType::AnimalFinishedHandFeeding, this);
        messages->Subscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

void HandFeedingTracker::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SettingDeactivated) {
        m_feeding.clear();
        return;
    }
    // An animal taken out of the world mid-meal never finishes it: it is fed no longer.
    if (type == MsgType::EntityRemovedFromWorld) {
        if (const auto* removed = dynamic_cast<EntityHandleMessage*>(message)) {
            std::erase(m_feeding, static_cast<uint32_t>(removed->GetEntityHandle().GetId()));
        }
        return;
    }
    if (type != MsgType::AnimalStartedHandFeeding && type != MsgType::AnimalFinishedHandFeeding) {
        return;
    }
    // A message that names no animal would count one that is not there.
    const uint32_t id = FedAnimal(*message);
    if (id == 0) {
        return;
    }
    // Start 7, start 7, start 9 gives a count of 2, and finish 7 then gives 1; a finish without a
    // start changes nothing.
    const auto found = std::find(m_feeding.begin(), m_feeding.end(), id);
    if (type == MsgType::AnimalStartedHandFeeding) {
        if (found == m_feeding.end()) {
            m_feeding.push_back(id);
        }
    } else if (found != m_feeding.end()) {
        m_feeding.erase(found);
    }
}

std::unique_ptr<IComparison>
NumberOfAnimalsHandFeedingComparisonFactory::Create(IKRPropertyContainer& description) {
    IKRPropertyContainer* table = rule_description::ReadVariableTable(description);
    // A failed allocation gives the caller an empty pointer here instead of an exception.
    return std::unique_ptr<IComparison>(new (std::nothrow) NumberOfAnimalsHandFeedingComparison(
        m_tracker, FloatValueTest(table, m_clock, FloatValueTest::Read(description))));
}
