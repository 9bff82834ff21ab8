/*
 * Checks that a behavior response applies the operator its description holds for a state whenever
 * that state's message reaches its animal. The factory reads the operators from the description
 * and returns a controller that listens for messages addressed to the animal. The operator counts
 * its runs in the container it is given, so the animal's own properties show the result.
 */
#include "ai/responses/BehaviorResponse.h"
#include "messages/MessageTypeIds.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/ai/needs/NeedsDoubles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts how often it is applied to the container it expects.
class CountingOperator final : public IPropertyMapOperator {
public:
    // The count lives in the container and starts from 0 when absent, so it also tells which
    // entity the operator was applied to.
    bool Apply(IKRPropertyContainer& container) override {
        KRPropertyMap::SetInt(container, StringToken("Applied"),
                              rule_description::ReadInt(container, StringToken("Applied"), 0) + 1);
        return true;
    }
};

TEST(BehaviorResponseTest, EachStateAppliesItsOwnOperatorEveryTime) {
    KRMessageManager messages;
    TestAnimal animal(50);
    TestAnimal other(51);
    KRIntrusivePointer<CountingOperator> ready(new CountingOperator());
    KRPropertyMap description;
    description.Set(StringToken("ReadyOperators"), OperatorObjectValue::MakeHandle(ready.Get()));
    // Not an operator: counts as none.
    KRPropertyMap::SetInt(description, StringToken("ActiveOperators"), 3);
    std::unique_ptr<KRController> response(
        BehaviorResponseFactory(0).Create(&messages, animal.Handle(), description));
    ASSERT_NE(response, nullptr);
    const auto applied = [&] {
        return rule_description::ReadInt(*animal.Get(), StringToken("Applied"), 0);
    };
    // Active has an entry that is no operator and Inactive has no entry, so neither may touch the
    // count.
    for (const int32_t type : {MsgType::ActiveBehaviorState, MsgType::InactiveBehaviorState}) {
        KRMessage message(type);
        messages.SendToTarget(50, &message);
    }
    EXPECT_EQ(applied(), 0);
    KRMessage readyState(MsgType::ReadyBehaviorState);
    messages.SendToTarget(50, &readyState);
    // The same state twice in a row counts twice; there is no check for a change of state.
    messages.SendToTarget(50, &readyState);
    EXPECT_EQ(applied(), 2);
    // Addressed: another animal's state and the broadcast are not this one's.
    messages.SendToTarget(51, &readyState);
    messages.Send(&readyState);
    EXPECT_EQ(applied(), 2);
}

} // namespace
