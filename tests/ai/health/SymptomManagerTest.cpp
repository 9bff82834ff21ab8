/*
 * Checks how the symptom manager turns timer periods and messages into calls on an animal's
 * symptom state. The timer is replaced by one whose clock the test moves by hand, and random draws
 * are queued where the choice matters, so a period's end gives a known result. Messages are either
 * broadcast, which reaches the managers of all the animals, or addressed to one animal by its
 * guid. The last test builds the same objects through the services' link and then destroys the
 * services first.
 */
#include "ai/health/SymptomManagerController.h"
#include "ai/health/SymptomServices.h"
#include "ai/health/SymptomState.h"
#include "messages/MessageTypeIds.h"
#include "tests/ai/health/HealthDoubles.h"
#include "world/controllers/EffectControllerServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A timer that elapses when the test's clock passes the period the test picks in the range.
class StepTimers final : public IRandomIntervalTimerMaker {
public:
    // Timers from one maker share its schedule through this reference: when one elapses, the next
    // due time moves for the others too. The maker has to outlive them.
    class Timer final : public IRandomIntervalTimer {
    public:
        explicit Timer(StepTimers& owner) : m_owner(owner) {}
        bool CheckElapsed() override {
            // The due time itself counts as elapsed. The next one is counted from the last due
            // time, not from now, and a call uses up one period only: with period 60, a jump from
            // 0 past 120 makes the checks for 60 and for 120 both succeed.
            if (m_owner.now < m_owner.nextAt) {
                return false;
            }
            m_owner.nextAt += m_owner.period;
            return true;
        }

    private:
        StepTimers& m_owner;
    };
    // Ignores the clock and records the requested range, so a test can check what the manager
    // asked for. A later call overwrites what an earlier one recorded.
    std::unique_ptr<IRandomIntervalTimer> Make(const FrameClock*, float low, float high,
                                               bool startPaused) override {
        minimum = low;
        maximum = high;
        paused = startPaused;
        return std::make_unique<Timer>(*this);
    }
    // These starting values differ from what the manager should request, so a Make that was never
    // called shows up in the checks.
    float minimum = -1.0f;
    float maximum = -1.0f;
    bool paused = true;
    float period = 0.0f;
    float nextAt = 0.0f;
    float now = 0.0f;
};

// A rig with two minors and a major, and room for ten symptoms, so the maximum never limits a
// test. The manager is declared last and therefore goes before the timers, state and messages it
// uses.
struct ManagerRig {
    explicit ManagerRig(uint32_t guid = 7) : animal(guid, 10) {
        state = registry.Create(&messages, animal.Handle(),
                                MakeTargets({{"Tail1"}, {"Ear"}, {"Head", true}}).Get());
        manager =
            SymptomManagerController::Create(&messages, 0, animal.Handle(), state, timers, nullptr);
    }
    KRMessageManager messages;
    HealthAnimal animal;
    SymptomRegistry registry;
    SymptomState* state = nullptr;
    StepTimers timers;
    std::unique_ptr<SymptomManagerController> manager;
};

// A negative target broadcasts; zero or more addresses one listener key. The pointer holds the
// message for the length of the send.
void SendPlain(KRMessageManager& messages, int32_t type, int32_t target = -1) {
    KRIntrusivePointer<KRMessage> message(new KRMessage(type));
    if (target >= 0) {
        messages.SendToTarget(target, message.Get());
    } else {
        messages.Send(message.Get());
    }
}

TEST(SymptomManagerTest, SpawnTimesComeFromTheAnimal) {
    // Collects through both halves of the test, so the single line expected at the end also shows
    // that the default range reports nothing.
    HealthReports reports;
    {
        ManagerRig rig;
        ASSERT_NE(rig.manager, nullptr);
        EXPECT_FLOAT_EQ(rig.timers.minimum, 60.0f);
        EXPECT_FLOAT_EQ(rig.timers.maximum, 300.0f);
        EXPECT_FALSE(rig.timers.paused);
    }
    KRMessageManager messages;
    HealthAnimal animal(7);
    // The minimum lies above the maximum. The maximum is raised to meet it, giving 20 to 20, and
    // one data error is reported.
    KRPropertyMap::SetFloat(*animal.properties, StringToken("MinimumSymptomSpawnTime"), 20.0f);
    KRPropertyMap::SetFloat(*animal.properties, StringToken("MaximumSymptomSpawnTime"), 5.0f);
    KRIntrusivePointer<SymptomState> owned(
        new SymptomState(&messages, animal.Handle(), nullptr, 10));
    SymptomState& state = *owned;
    StepTimers timers;
    auto manager =
        SymptomManagerController::Create(&messages, 0, animal.Handle(), &state, timers, nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_FLOAT_EQ(timers.minimum, 20.0f);
    EXPECT_FLOAT_EQ(timers.maximum, 20.0f);
    EXPECT_EQ(reports.lines.size(), 1u);
    // Without a state there is nothing to manage, so no manager is made.
    EXPECT_EQ(
        SymptomManagerController::Create(&messages, 0, animal.Handle(), nullptr, timers, nullptr),
        nullptr);
}

TEST(SymptomManagerTest, TheTimerGivesAtTheEndOfEachPeriodUnlessDisabled) {
    for (const float period : {60.0f, 300.0f}) {
        SCOPED_TRACE(period);
        ManagerRig rig;
        QueuedDraws draws{0, 0};
        rig.timers.period = period;
        rig.timers.nextAt = period;
        // Steps of 0.5 are exact in a float, so the loop ends with now equal to the period: 120
        // updates for 60, 600 for 300, and none of them may give a symptom.
        for (rig.timers.now = 0.0f; rig.timers.now < period; rig.timers.now += 0.5f) {
            rig.manager->Update();
        }
        EXPECT_TRUE(rig.state->Current().empty());
        // Now equals the due time, and the timer counts that as elapsed.
        rig.manager->Update();
        EXPECT_EQ(rig.state->Current().size(), 1u);

        // Periods that end while disabled are lost, and the timer runs on.
        SendPlain(rig.messages, MsgType::DisableSymptomManager);
        // With period 60 this is time 120. The update while disabled still has to check the timer,
        // which moves the due time to 180; otherwise the update after enabling would give the lost
        // symptom late.
        rig.timers.now += period;
        rig.manager->Update();
        SendPlain(rig.messages, MsgType::EnableSymptomManager);
        rig.manager->Update();
        EXPECT_EQ(rig.state->Current().size(), 1u);
        // Time 180 in the same example: the next period ends and gives the second symptom.
        rig.timers.now += period;
        rig.manager->Update();
        EXPECT_EQ(rig.state->Current().size(), 2u);
    }
}

TEST(SymptomManagerTest, MessagesReachEveryAnimalButCuresOnlyTheAddressedOne) {
    ManagerRig rig(7);
    HealthAnimal other(8, 10);
    SymptomState* otherState =
        rig.registry.Create(&rig.messages, other.Handle(), MakeTargets({{"Tail1"}}).Get());
    // Shares the rig's timer maker, which does no harm here because the test calls Update on
    // neither manager.
    auto otherManager = SymptomManagerController::Create(&rig.messages, 0, other.Handle(),
                                                         otherState, rig.timers, nullptr);
    HealthRecorder heard(&rig.messages, {MsgType::EntityGivenSymptoms});
    QueuedDraws draws{0, 0, 0, 0, 0};

    SendPlain(rig.messages, MsgType::GiveMaxMinorSymptoms);
    EXPECT_EQ(rig.state->Current().size(), 2u);
    EXPECT_EQ(otherState->Current().size(), 1u);
    // The numbers are how many symptoms each animal received: two minors from the rig's catalogue,
    // one from the other's. The major is not counted in.
    EXPECT_EQ(heard.heard,
              (std::vector<std::string>{"EntityGivenSymptoms 2", "EntityGivenSymptoms 1"}));

    SendPlain(rig.messages, MsgType::CureAMinorSymptom, other.Guid());
    EXPECT_EQ(rig.state->Current().size(), 2u);
    EXPECT_TRUE(otherState->Current().empty());

    heard.heard.clear();
    SendPlain(rig.messages, MsgType::GenerateMajorSymptomWhenFullyHealthy);
    // The rig still has its two minors, so the request is kept as a flag until the last of them is
    // cured.
    EXPECT_TRUE(rig.state->HealsWhenSymptomFree());
    EXPECT_EQ(heard.heard.size(), 2u);
    EXPECT_EQ(heard.heard.front(), "EntityGivenSymptoms 1");

    SendPlain(rig.messages, MsgType::TestGiveSymptom);
    // The symptom cured above can be given again.
    EXPECT_EQ(otherState->Current().size(), 1u);
    SendPlain(rig.messages, MsgType::ClearAllSymptoms);
    EXPECT_TRUE(rig.state->Current().empty());
    EXPECT_TRUE(otherState->Current().empty());
}

TEST(SymptomManagerTest, DisablesAreCountedAndNeverGoBelowZero) {
    ManagerRig rig;
    SendPlain(rig.messages, MsgType::EnableSymptomManager);
    // A spare enable is dropped rather than saved up. Were the count to go to -1, the next disable
    // would have no effect.
    EXPECT_EQ(rig.state->GetDisableCount(), 0);
    SendPlain(rig.messages, MsgType::DisableSymptomManager);
    SendPlain(rig.messages, MsgType::DisableSymptomManager);
    SendPlain(rig.messages, MsgType::EnableSymptomManager);
    EXPECT_EQ(rig.state->GetDisableCount(), 1);
    // Two disables and one enable leave a count of 1, and above zero even the test message gives
    // nothing.
    SendPlain(rig.messages, MsgType::TestGiveSymptom);
    EXPECT_TRUE(rig.state->Current().empty());

    // A destroyed manager hears nothing more.
    rig.manager.reset();
    SendPlain(rig.messages, MsgType::EnableSymptomManager);
    // Had the destroyed manager still been listening, the count would now be 0.
    EXPECT_EQ(rig.state->GetDisableCount(), 1);
}

// The touch reactions hold the services through their link, and an animal's controllers go
// after the setting member that owns the services.
TEST(SymptomManagerTest, TheLinkOutlivesTheServicesAndWhatItMadeKeepsWorking) {
    KRMessageManager messages;
    HealthAnimal animal(7, 10);
    StepTimers timers;
    auto services = std::make_unique<SymptomServices>(&messages, &timers, nullptr, nullptr);
    // Holding the link does not keep the services alive; it has to notice that they are gone.
    std::shared_ptr<ISymptomRegistry> link = services->GetLink();
    KRPropertyMap description;
    link->CreateSymptomState(animal.Handle(), MakeTargets({{"Ear"}, {"Head", true}}).Get());
    // Owned by the services' registry and checked only while they exist. After the reset the state
    // is reached through the manager instead.
    SymptomState* state = services->GetRegistry().Find(animal.Get());
    ASSERT_NE(state, nullptr);
    std::unique_ptr<ISymptomManagerController> manager =
        link->CreateManager(&messages, animal.Handle(), description);
    std::unique_ptr<IScannerDisplay> scanner = link->CreateScanner(animal.Handle());
    ASSERT_NE(dynamic_cast<SymptomManagerController*>(manager.get()), nullptr);
    ASSERT_NE(dynamic_cast<ScannerDisplay*>(scanner.get()), nullptr);

    services.reset();
    // Nothing left to drop or make; the manager and scanner keep the state they were given.
    link->UnregisterSymptomState(animal.Handle());
    EXPECT_EQ(link->CreateManager(&messages, animal.Handle(), description), nullptr);
    EXPECT_EQ(link->CreateScanner(animal.Handle()), nullptr);
    // The due time is still 0, so the one update below elapses and moves it to 1.
    timers.period = 1.0f;
    timers.now = 1.0f;
    manager->Update();
    SendPlain(messages, MsgType::TestGiveSymptom);
    scanner->ChooseTarget();
    // Two is the whole catalogue, Ear and Head: the state goes on taking symptoms with the
    // services gone.
    EXPECT_EQ(dynamic_cast<SymptomManagerController&>(*manager).GetState()->Current().size(), 2u);
}

} // namespace
