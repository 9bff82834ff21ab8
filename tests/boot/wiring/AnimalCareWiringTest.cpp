/*
 * Builds one animal's controller set through the care world and drives it purely by messages. The
 * set, the care world and the listener share one message manager, so a sleep cycle sent to the
 * animal's id can come back as a performance request the listener notes. The rest need, the
 * family's tuning and the perceived sleep point must be in place before the first cycle is sent.
 */
#include "ai/AIFactorySources.h"
#include "ai/needs/AnimalNeeds.h"
#include "ai/set/AIControllerSetContainer.h"
#include "app/flow/NullSettingServices.h"
#include "boot/world/AnimalCareBoot.h"
#include "boot/world/SettingWorldFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "tests/ai/needs/NeedsDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Notes the perceived object and the event of every "StartPerformance".
class PerformanceStarts final : public KRUListener {
public:
    explicit PerformanceStarts(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::StartPerformance, this);
    }
    void OnMessage(KRMessage* message) override {
        uint32_t guid = 0;
        StringToken behavior;
        // The type check guards the static_cast below. A message without a map is still noted,
        // with guid 0, so a malformed start shows up in the comparison instead of vanishing.
        if (message->IsPropertyMapMessage()) {
            if (KRPropertyMap* payload =
                    static_cast<KRPropertyMapMessage*>(message)->GetPayload()) {
                KRPropertyMap::GetGuid(*payload, StringToken("GUID"), guid);
                KRPropertyMap::GetStringToken(*payload, StringToken("BehaviorID"), behavior);
            }
        }
        heard.push_back(std::to_string(guid) + " " + behavior.CStr());
    }
    std::vector<std::string> heard;
};

} // namespace

// A set the setting's care world builds tells the game when a rested animal's sleep cycle
// ends on its sleep point, with the sleep point's own event; a cycle that leaves it tired
// starts nothing.
TEST(AnimalCareWiringTest, AFinishedSleepCycleStartsThePerformanceOnTheSleepPoint) {
    // Declared first so that it is destroyed last: the world, the set and the listener below are
    // all given its address.
    KRMessageManager messages;
    NeedsTestClock clock;
    clock.Step(0.1f);
    NullSettingWorldFactory rest;
    SettingWorldFactory::Services services;
    services.messages = &messages;
    services.gameClock = &clock;
    SettingWorldFactory factory(rest, services);
    AIWorldServices world(&messages, nullptr, {});
    AnimalCareWorld care(factory, world, nullptr);

    TestAnimal animal(77);
    FillNeedsTuning(*animal.family);
    // With the rest need starting at 0.1, one cycle brings it to 0.4, under the 0.5 minimum, and
    // the second to 0.7, over it.
    KRPropertyMap::SetFloat(*animal.family, StringToken("sleepCycleCompleteRestNeedDelta"), 0.3f);
    KRPropertyMap::SetFloat(*animal.family,
                            StringToken("sleepCycleCompleteMinRestNeedForTrustIncrease"), 0.5f);
    // The id given here must match the target of the sleep messages below.
    std::unique_ptr<AIControllerSetContainer> set =
        care.CreateContainer(77, animal.Handle(), {}, animal.table.Get());
    ASSERT_NE(set->GetNeeds(), nullptr);

    const auto bed = MakeObject(u"Objects/Sample/Data/SampleBed.dsc", {});
    PerceptionInfo record;
    record.type = AnimalNeeds::kPerceptionSleepPoint;
    record.entity = EntityHandle(bed.Get(), nullptr);
    record.performanceEventName = StringToken("SleepOnBed");
    KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
    KRPropertyMap::SetFloat(*settings, StringToken("Quality"), 0.5f);
    record.objectParameters = KRIntrusivePointer<IKRPropertyContainer>(settings.Get());
    animal.perception->records[AnimalNeeds::kPerceptionSleepPoint] = record;
    set->GetNeeds()->SetNeed(kNeedRest, 0.1f);

    PerformanceStarts starts(&messages);
    KRMessage cycle(MsgType::SleepCycleComplete);
    messages.SendToTarget(77, &cycle);
    EXPECT_TRUE(starts.heard.empty()) << "still tired after the first cycle";
    // The expectation follows with no update in between, so the start has to be sent within this
    // call.
    messages.SendToTarget(77, &cycle);
    EXPECT_EQ(starts.heard, (std::vector<std::string>{"900 SleepOnBed"}));
}
