/*
 * Drives an energy controller through messages and frames, then compares "Energy" and
 * "EnergyBaseline" as the animal's variable table holds them. A fixture test first changes the
 * family tuning, then calls Build, then sends messages or runs frames. The clock steps 0.1 s and
 * the plain rates are 0.1 and -0.1 a second, so one frame moves energy by 0.01 toward its
 * baseline. The animal's guid is 77, the number SendMap addresses.
 */
#include "ai/trust/EnergyController.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "tests/ai/needs/NeedsDoubles.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

class EnergyControllerTest : public ::testing::Test {
protected:
    EnergyControllerTest() : animal(77) {
        FillNeedsTuning(*animal.family);
        clock.Step(0.1f);
    }
    void Build() {
        energy = EnergyController::Create(&messages, 0, animal.Handle(), animal.table.Get(),
                                          animal.behavior.Get(), &clock);
        ASSERT_NE(energy, nullptr);
    }
    // Changes the family layer, not the animal's own values, so starting values are tuned before
    // Build creates the controller.
    void Tune(const char* key, float value) {
        KRPropertyMap::SetFloat(*animal.family, StringToken(key), value);
    }
    void SendMap(int32_t type, KRPropertyMap* payload = nullptr) {
        KRPropertyMapMessage message(type, payload);
        messages.SendToTarget(77, &message);
    }
    // Need 1 is hunger, 2 is play, 3 is rest, and 0 ends the lock. With useTopNeed the number
    // comes from the table's "TopNeed" instead.
    void LockToNeed(bool useTopNeed, int32_t need) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetBool(*payload, StringToken("UseTopNeed"), useTopNeed);
        KRPropertyMap::SetInt(*payload, StringToken("NeedToTest"), need);
        SendMap(MsgType::LockEnergyBaselineToNeed, payload.Get());
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            energy->Update();
        }
    }
    float Energy() { return TableFloat(*animal.table, "Energy"); }
    float Baseline() { return TableFloat(*animal.table, "EnergyBaseline"); }

    KRMessageManager messages;
    NeedsTestClock clock;
    TestAnimal animal;
    // Declared last so that it is destroyed first, while the manager, clock, table and graph it
    // was given still exist.
    std::unique_ptr<EnergyController> energy;
};

TEST(EnergyLevelTest, TheHighLevelIsAboveHalfUpToFull) {
    // The level is 1 above 0.5 and up to 1.0 inclusive. 0.5000001f and 1.0000001f lie just past
    // each bound, so a wrong < or <= at either end fails here.
    const std::pair<float, int32_t> cases[] = {{0.0f, 0}, {0.5f, 0},       {0.5000001f, 1},
                                               {1.0f, 1}, {1.0000001f, 0}, {1.5f, 0}};
    for (const auto& [value, level] : cases) {
        EXPECT_EQ(EnergyController::LevelOf(value), level) << value;
    }
}

TEST_F(EnergyControllerTest, ANeedLockFollowsTheNeedAndRestoresTheBaseline) {
    Tune("EnergyBaseline", 0.4f);
    Build();
    KRPropertyMap::SetInt(*animal.table, StringToken("TopNeed"), 2);
    KRPropertyMap::SetFloat(*animal.table, StringToken("PlayNeed"), 0.8f);
    LockToNeed(true, 0);
    EXPECT_EQ(energy->GetNeedLock(), 2);
    Frames(1);
    EXPECT_FLOAT_EQ(Baseline(), 0.8f);
    // The lock is no single copy: the baseline takes the need's new value on the next frame.
    KRPropertyMap::SetFloat(*animal.table, StringToken("PlayNeed"), 0.6f);
    Frames(1);
    EXPECT_FLOAT_EQ(Baseline(), 0.6f);
    // Hunger, by number.
    LockToNeed(false, 1);
    KRPropertyMap::SetFloat(*animal.table, StringToken("HungerNeed"), 0.3f);
    Frames(1);
    EXPECT_FLOAT_EQ(Baseline(), 0.3f);
    // Rest only saves the baseline.
    LockToNeed(false, 3);
    KRPropertyMap::SetFloat(*animal.table, StringToken("RestNeed"), 0.9f);
    Frames(1);
    EXPECT_FLOAT_EQ(Baseline(), 0.3f);
    // Restores at once, without a frame. The result is 0.4 and not 0.3, so the later locks did not
    // replace the value saved by the first.
    LockToNeed(false, 0);
    EXPECT_FLOAT_EQ(Baseline(), 0.4f) << "the baseline from before the first lock";
}

TEST_F(EnergyControllerTest, WhileLockedEnergyHoldsButIsStillPublished) {
    Tune("Energy", 0.7f);
    Build();
    SendMap(MsgType::LockEntityEnergy);
    // The need lock is on as well, yet the baseline stays at 0.5 instead of taking hunger's 0.1:
    // the energy lock holds both values.
    LockToNeed(false, 1);
    KRPropertyMap::SetFloat(*animal.table, StringToken("HungerNeed"), 0.1f);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetFloat(*payload, StringToken("VarValueFloat"), 0.1f);
    SendMap(MsgType::AdjustEntityEnergy, payload.Get());
    SendMap(MsgType::SetEntityEnergy, payload.Get());
    // Unlocked, 20 frames of 0.01 would bring energy from 0.7 down to the baseline of 0.5.
    Frames(20);
    EXPECT_FLOAT_EQ(Energy(), 0.7f);
    EXPECT_FLOAT_EQ(Baseline(), 0.5f);
    EXPECT_FLOAT_EQ(animal.behavior->floats["Energy"], 0.7f);
    EXPECT_EQ(animal.behavior->ints["EnergyLevel"], 1);
    EXPECT_EQ(animal.behavior->events, std::vector<std::string>{"EnergyUp"});
    SendMap(MsgType::UnlockEntityEnergy);
    SendMap(MsgType::SetEntityEnergy, payload.Get());
    EXPECT_FLOAT_EQ(Energy(), 0.1f);
}

TEST_F(EnergyControllerTest, SettingActivationSetsTheBaselineAndEnergyDriftsToIt) {
    Tune("EnergyBaseline", 0.9f);
    Tune("Energy", 0.8f);
    Build();
    KRMessage activated(MsgType::SettingActivated);
    // Broadcast, where SendMap addresses one animal. The baseline drops from 0.9 to 0.5 at once,
    // while energy gets there only by drifting.
    messages.Send(&activated);
    EXPECT_EQ(Baseline(), 0.5f);
    EXPECT_EQ(Energy(), 0.8f);
    Frames(10);
    EXPECT_NEAR(Energy(), 0.7f, 1e-5f);
    // 40 frames could move energy by 0.4 but only 0.2 is left, so the last step has to end exactly
    // on the baseline and not pass it.
    Frames(40);
    EXPECT_EQ(Energy(), 0.5f);
}

TEST_F(EnergyControllerTest, RatesByNameKeepTheCurrentOneWhenTheNameIsMissing) {
    Tune("sprint", 0.4f);
    Build();
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    // The payload carries names of variables, not rates: "sprint" is looked up and gives 0.4,
    // "noSuchRate" finds nothing and leaves -0.1 in place.
    KRPropertyMap::SetStringTokenValue(*payload, StringToken("VarValueUp"), StringToken("sprint"));
    KRPropertyMap::SetStringTokenValue(*payload, StringToken("VarValueDown"),
                                       StringToken("noSuchRate"));
    SendMap(MsgType::SetEntityEnergyDelta, payload.Get());
    EXPECT_FLOAT_EQ(energy->GetUpRate(), 0.4f);
    EXPECT_FLOAT_EQ(energy->GetDownRate(), -0.1f);
    SendMap(MsgType::ResetEntityEnergyDelta);
    EXPECT_FLOAT_EQ(energy->GetUpRate(), 0.1f);
}

// The mended faults: rates that carry energy away from the baseline stop at 0 and 1; an
// adjust without an amount adds nothing; a graph without "EnergyLevel" hears one event per
// crossing.
TEST_F(EnergyControllerTest, RatesOfTheWrongSignStopAtTheEnds) {
    // Below the baseline the up rate applies: -0.5 a second is -0.05 a frame, so 0.2 is used up in
    // about four frames and the others have to hold 0.
    Tune("energyDeltaPerSecUp", -0.5f);
    Tune("energyDeltaPerSecDown", 0.5f);
    Tune("Energy", 0.2f);
    Tune("EnergyBaseline", 0.6f);
    Build();
    Frames(20);
    EXPECT_EQ(Energy(), 0.0f);
    Frames(5);
    EXPECT_EQ(Energy(), 0.0f);
    // Above the baseline of 0.6 the down rate applies, here +0.05 a frame, which takes 0.8 to 1 in
    // about four frames.
    KRPropertyMap::SetFloat(*animal.table, StringToken("Energy"), 0.8f);
    Frames(20);
    EXPECT_EQ(Energy(), 1.0f);
}

TEST_F(EnergyControllerTest, AnAdjustWithoutAnAmountAddsNothing) {
    NeedsReports reports;
    Build();
    SendMap(MsgType::AdjustEntityEnergy);
    EXPECT_EQ(Energy(), 0.5f);
    EXPECT_EQ(reports.lines.size(), 1u);
}

TEST_F(EnergyControllerTest, ValuesThatAreNoNumberLeaveEnergyAsItIs) {
    // NaN equals nothing, itself included, so one that got into either value would fail the
    // EXPECT_EQ lines below.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Build();
    for (const int32_t type : {MsgType::SetEntityEnergy, MsgType::AdjustEntityEnergy,
                               MsgType::SetEntityEnergyBaselineOverride}) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetFloat(*payload, StringToken("VarValueFloat"), nan);
        SendMap(type, payload.Get());
        Frames(10);
        EXPECT_EQ(Energy(), 0.5f) << type;
        EXPECT_EQ(Baseline(), 0.5f) << type;
    }
}

TEST_F(EnergyControllerTest, AGraphWithoutTheLevelHearsOneEventPerCrossing) {
    animal.behavior->answers = false;
    Tune("Energy", 0.45f);
    Tune("EnergyBaseline", 0.6f);
    Build();
    // Energy climbs from 0.45, passes 0.5 after about five frames and stops at 0.6 after about
    // fifteen, so many frames follow the crossing without another event.
    Frames(20);
    EXPECT_EQ(animal.behavior->events, std::vector<std::string>{"EnergyUp"});
    float family = 0.0f;
    ASSERT_TRUE(KRPropertyMap::GetFloat(*animal.family, StringToken("Energy"), family));
    EXPECT_EQ(family, 0.45f) << "the family's value stays as the data had it";
}

TEST_F(EnergyControllerTest, AMissingTopNeedMakesNoController) {
    NeedsReports reports;
    // The animal's own layer has no "TopNeed" either, so the table cannot find it. Build is not
    // used here because it asserts that a controller was made.
    animal.family->Remove(StringToken("TopNeed"));
    EXPECT_EQ(EnergyController::Create(&messages, 0, animal.Handle(), animal.table.Get(),
                                       animal.behavior.Get(), &clock),
              nullptr);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("TopNeed"), std::string::npos);
}

} // namespace
