/*
 * Checks how a trust controller moves an animal's trust toward its baseline, how messages change
 * both, and what it tells the animation graph and the message listeners. The fixture joins one
 * message manager, a clock with a fixed step, an animal whose own variables lie over a family
 * layer, and a recorder of announcements. A test tunes the family data, builds the controller,
 * then sends messages or runs frames and reads the result from the animal's variable table. Tuning
 * of starting values and rates has to come before the build, while a baseline tuned later is still
 * picked up.
 */
#include "ai/trust/TrustController.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "tests/ai/needs/NeedsDoubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

class TrustControllerTest : public ::testing::Test {
protected:
    TrustControllerTest()
        : animal(77),
          heard(&messages, {MsgType::AtMaxTrust, MsgType::SetSoundPropertyForEntity}, 77) {
        // Gives the family layer the values that tests rely on when they tune nothing: trust and
        // baseline both start at 0.5, and trust rises by 0.1 per second.
        FillNeedsTuning(*animal.family);
        // Fixes the frame length at a tenth of a second, so Frames(10) stands for one second of
        // drift.
        clock.Step(0.1f);
    }
    // Calling this again replaces the controller, but the old one is destroyed only after the new
    // one has been made. A test that needs the old one gone first resets the pointer itself.
    void Build() {
        trust = TrustController::Create(&messages, 0, animal.Handle(), animal.table.Get(),
                                        animal.behavior.Get(), &clock);
        ASSERT_NE(trust, nullptr);
    }
    // Writes to the shared family layer, not to the animal. Once the controller has written a
    // variable into the animal's own layer, a value tuned here for that variable stays hidden
    // until the own entry is removed.
    void Tune(const char* key, float value) {
        KRPropertyMap::SetFloat(*animal.family, StringToken(key), value);
    }
    // Sends to id 77, the id given to both the animal and the recorder. The message lives on the
    // stack and callers check the outcome right after, so the tests count on delivery finishing
    // inside the call.
    void SendMap(int32_t type, KRPropertyMap* payload = nullptr) {
        KRPropertyMapMessage message(type, payload);
        messages.SendToTarget(77, &message);
    }
    // Puts the amount itself in the payload under "VarValueFloat". The other form, a token under
    // "VarValue", names a variable that holds the amount.
    void SendValue(int32_t type, float value) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetFloat(*payload, StringToken("VarValueFloat"), value);
        SendMap(type, payload.Get());
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            trust->Update();
        }
    }
    // Reads through the animal's table rather than the controller's getters, so the tests see the
    // value that is really stored, from the own layer or else the family.
    float Trust() { return TableFloat(*animal.table, "Trust"); }
    float Baseline() { return TableFloat(*animal.table, "TrustBaseline"); }

    // The order of these members matters: the recorder is built from the manager's address, and
    // the controller, declared last, is destroyed first, while the manager, clock and animal it
    // was given still exist.
    KRMessageManager messages;
    NeedsTestClock clock;
    TestAnimal animal;
    NeedsRecorder heard;
    std::unique_ptr<TrustController> trust;
};

// Both limits belong to the lower level: 0.3 is still level 0 and 0.7 still level 1, and a value
// just above moves up one.
TEST(TrustLevelTest, LevelsBreakAtMostThreeTenthsAndSevenTenths) {
    const std::pair<float, int32_t> cases[] = {{0.0f, 0}, {0.3f, 0},       {0.3000001f, 1},
                                               {0.7f, 1}, {0.7000001f, 2}, {1.0f, 2}};
    for (const auto& [value, level] : cases) {
        EXPECT_EQ(TrustController::LevelOf(value), level) << value;
    }
}

// Drift rises at the up rate and lands on the baseline through SetTrust, never past it.
TEST_F(TrustControllerTest, DriftStopsAtTheBaseline) {
    Tune("Trust", 0.2f);
    Build();
    Frames(10);
    EXPECT_NEAR(Trust(), 0.3f, 1e-5f);
    // The first second took trust from 0.2 to 0.3. Another 2.5 seconds would reach 0.55, so an
    // exact 0.5 shows that the last step was cut at the baseline.
    Frames(25);
    EXPECT_EQ(Trust(), 0.5f);
    Frames(10);
    EXPECT_EQ(Trust(), 0.5f);
    Tune("TrustBaseline", 0.1f);
    Frames(50);
    EXPECT_EQ(Trust(), 0.1f);
}

// Crossing into a level tells the graph, the level and the emote once; a graph without
// "TrustLevel" compares with what was last told to it, so it hears each crossing once too.
TEST_F(TrustControllerTest, ACrossingIsToldOnce) {
    for (const bool answers : {true, false}) {
        animal.behavior->answers = answers;
        animal.behavior->events.clear();
        heard.Clear();
        Tune("Trust", 0.65f);
        Tune("TrustBaseline", 0.75f);
        Build();
        // Two seconds at 0.1 per second could add 0.2, but trust stops at 0.75, having passed 0.7
        // once on the way.
        Frames(20);
        EXPECT_EQ(animal.behavior->events, (std::vector<std::string>{"TrustUp", "TrustUp"}))
            << "0 to 1 on the first frame, then 1 to 2; answers " << answers;
        EXPECT_EQ(heard.Of(MsgType::SetSoundPropertyForEntity),
                  (std::vector<std::string>{"Animal_Emote Curious 0.000000",
                                            "Animal_Emote Playful 0.000000"}))
            << answers;
        EXPECT_EQ(animal.behavior->ints["TrustLevel"], 2);
        EXPECT_FLOAT_EQ(animal.behavior->floats["Trust"], 0.75f);
        trust.reset();
        // The finished pass left its trust in the animal's own layer, which would hide the 0.65
        // tuned for the next one. The levels recorded by the graph are cleared for the same
        // reason, so that the second pass also begins at level 0.
        animal.own->Remove(StringToken("Trust"));
        animal.behavior->ints.clear();
    }
}

TEST_F(TrustControllerTest, FullTrustIsAnnouncedOnEachChange) {
    Build();
    // Values are held to 1 before they are compared: the second 1.0 and the 1.5 change nothing,
    // 0.99 leaves full trust, 0.5 is silent, and 2.0 arrives at full trust again.
    for (const float value : {1.0f, 1.0f, 1.5f, 0.99f, 0.5f, 2.0f}) {
        trust->SetTrust(value);
    }
    EXPECT_EQ(heard.Of(MsgType::AtMaxTrust), (std::vector<std::string>{"true", "false", "true"}));
    EXPECT_EQ(Trust(), 1.0f);
}

// While locked: no drift, adjust or set, no periodic recompute; the baseline messages, the
// setting's activation and the cheat still work, and the graph is still told.
TEST_F(TrustControllerTest, TheLockStopsOnlyWhatItShould) {
    Tune("trustBaselineLow", 0.2f);
    // Four frames make the ten seconds of the recompute timer.
    clock.Step(2.5f);
    Build();
    SendMap(MsgType::LockEntityTrust);
    ASSERT_TRUE(trust->IsLocked());
    Tune("TrustBaseline", 0.9f);
    Frames(4);
    EXPECT_EQ(Trust(), 0.5f) << "no drift";
    EXPECT_EQ(Baseline(), 0.9f) << "no recompute after 10 s";
    SendValue(MsgType::AdjustEntityTrust, 0.2f);
    SendValue(MsgType::SetEntityTrust, 0.1f);
    EXPECT_EQ(Trust(), 0.5f);
    EXPECT_FLOAT_EQ(animal.behavior->floats["Trust"], 0.5f);

    // The override sets the baseline to 0.8, the next message moves trust there, and the cheat
    // takes off 0.3, which gives 0.5. The cheat and the activation go out through Send, with no
    // target id.
    SendValue(MsgType::SetEntityTrustBaselineOverride, 0.8f);
    EXPECT_FLOAT_EQ(Baseline(), 0.8f);
    KRMessage toBaseline(MsgType::SetEntityTrustToBaseline);
    messages.SendToTarget(77, &toBaseline);
    EXPECT_FLOAT_EQ(Trust(), 0.8f);
    FloatMessage cheat(MsgType::AdjustEntityTrustCheat, -0.3f);
    messages.Send(&cheat);
    EXPECT_FLOAT_EQ(Trust(), 0.5f);
    KRMessage activated(MsgType::SettingActivated);
    messages.Send(&activated);
    EXPECT_FLOAT_EQ(Baseline(), 0.2f);
    EXPECT_FLOAT_EQ(Trust(), 0.2f);
    Frames(1);
    EXPECT_EQ(animal.behavior->ints["TrustLevel"], 0) << "still told while locked";

    // The timer restarted while locked: unlocked, the next recompute comes ten seconds after.
    SendMap(MsgType::UnlockEntityTrust);
    Tune("trustBaselineLow", 0.4f);
    // One frame already ran after the timer restarted, so these two bring it to 7.5 seconds and
    // the baseline stays. The next frame completes ten seconds and picks up 0.4.
    Frames(2);
    EXPECT_FLOAT_EQ(Baseline(), 0.2f);
    Frames(1);
    EXPECT_FLOAT_EQ(Baseline(), 0.4f);
}

// A total of hearts with the baseline and the trust expected once the setting is activated.
struct HeartsCase {
    uint32_t hearts;
    float baseline;
    float start;
};

TEST_F(TrustControllerTest, HeartsRaiseTheBaselinePastThresholds) {
    Tune("trustBaselineMedium", 0.6f);
    Tune("trustBaselineNeutral", 0.5f);
    Tune("trustBaselineHappy", 0.9f);
    Tune("startTrustNeutral", 0.3f);
    Tune("startTrustHappy", 0.95f);
    KRPropertyMap::SetUnsignedIntValue(*animal.properties, StringToken("PersonalityTrust"), 1);
    // With 0 or 9 hearts, trust starts at the medium baseline. At 12 the start becomes 0.3, but
    // the neutral baseline of 0.5 does not lower the 0.6 already held. At 30 both happy values
    // apply, and the start may lie above the baseline.
    const HeartsCase cases[] = {
        {0, 0.6f, 0.6f}, {9, 0.6f, 0.6f}, {12, 0.6f, 0.3f}, {29, 0.6f, 0.3f}, {30, 0.9f, 0.95f}};
    Build();
    for (const HeartsCase& c : cases) {
        KRPropertyMap::SetUnsignedIntValue(*animal.Get(), StringToken("HeartsTotal"), c.hearts);
        KRMessage activated(MsgType::SettingActivated);
        messages.Send(&activated);
        EXPECT_FLOAT_EQ(Baseline(), c.baseline) << c.hearts;
        EXPECT_FLOAT_EQ(Trust(), c.start) << c.hearts;
    }
}

TEST_F(TrustControllerTest, OverridesRestoreTheFirstSavedBaseline) {
    Build();
    SendValue(MsgType::SetEntityTrustBaselineOverride, 0.8f);
    // The second override is held to 1 and must not save the 0.8 it replaces, or the reset would
    // return to 0.8 instead of 0.5. The second reset finds nothing to restore.
    SendValue(MsgType::SetEntityTrustBaselineOverride, 1.7f);
    EXPECT_EQ(Baseline(), 1.0f);
    SendMap(MsgType::ResetEntityTrustBaselineOverride);
    EXPECT_EQ(Baseline(), 0.5f);
    SendMap(MsgType::ResetEntityTrustBaselineOverride);
    EXPECT_EQ(Baseline(), 0.5f);
}

TEST_F(TrustControllerTest, RatesKeepTheirSigns) {
    Tune("trustDeltaPerSecUp", -0.2f);
    Tune("trustDeltaPerSecDown", 0.2f);
    Tune("fastUp", 0.5f);
    Tune("Trust", 0.2f);
    Build();
    // A rate with the wrong sign becomes zero, so trust stays at 0.2 although its baseline is
    // higher.
    EXPECT_EQ(trust->GetUpRate(), 0.0f);
    EXPECT_EQ(trust->GetDownRate(), 0.0f);
    Frames(10);
    EXPECT_EQ(Trust(), 0.2f) << "a negative up rate never raises trust";
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    // The payload carries names of variables, not rates: "fastUp" is looked up and gives 0.5,
    // while an unknown name leaves the down rate at zero.
    KRPropertyMap::SetStringTokenValue(*payload, StringToken("VarValueUp"), StringToken("fastUp"));
    KRPropertyMap::SetStringTokenValue(*payload, StringToken("VarValueDown"),
                                       StringToken("noSuchRate"));
    SendMap(MsgType::SetEntityTrustDelta, payload.Get());
    EXPECT_EQ(trust->GetUpRate(), 0.5f);
    EXPECT_EQ(trust->GetDownRate(), 0.0f);
    SendMap(MsgType::ResetEntityTrustDelta);
    EXPECT_EQ(trust->GetUpRate(), 0.0f);
}

// The mended faults: a value held only by the family layer is written into the animal's own
// variables; an adjust without an amount adds nothing; a baseline from data past 1 is held to
// 1, so drift settles instead of climbing past full trust for ever.
TEST_F(TrustControllerTest, TwoAnimalsOverOneFamilyKeepTheirOwnTrust) {
    TestAnimal second(78, animal.family.Get());
    Build();
    auto other = TrustController::Create(&messages, 0, second.Handle(), second.table.Get(),
                                         second.behavior.Get(), &clock);
    ASSERT_NE(other, nullptr);
    Tune("TrustBaseline", 0.9f);
    // One second of drift lifts the first animal from 0.5 to 0.6, and the adjust brings it to 0.2.
    // The second controller is never updated, so its trust must stay at 0.5.
    Frames(10);
    SendValue(MsgType::AdjustEntityTrust, -0.4f);
    EXPECT_NEAR(Trust(), 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(TableFloat(*second.table, "Trust"), 0.5f);
    float family = 0.0f;
    ASSERT_TRUE(KRPropertyMap::GetFloat(*animal.family, StringToken("Trust"), family));
    EXPECT_EQ(family, 0.5f);
}

TEST_F(TrustControllerTest, AnAdjustWithoutAnAmountAddsNothing) {
    NeedsReports reports;
    Build();
    SendMap(MsgType::AdjustEntityTrust);
    EXPECT_EQ(Trust(), 0.5f);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetStringTokenValue(*payload, StringToken("VarValue"), StringToken("missing"));
    SendMap(MsgType::AdjustEntityTrust, payload.Get());
    EXPECT_EQ(Trust(), 0.5f);
    // One report for the message with no payload and one for the name that leads to no variable.
    EXPECT_EQ(reports.lines.size(), 2u);
}

TEST_F(TrustControllerTest, ABaselineFromDataPastOneIsHeldToOne) {
    Tune("trustBaselineLow", 1.2f);
    Tune("Trust", 0.95f);
    Tune("trustDeltaPerSecUp", 1.0f);
    Build();
    KRMessage activated(MsgType::SettingActivated);
    messages.Send(&activated);
    EXPECT_EQ(Baseline(), 1.0f);
    // Drops whatever the activation announced, so the empty list at the end speaks only for the
    // thirty frames.
    heard.Clear();
    for (int frame = 0; frame < 30; ++frame) {
        trust->Update();
        ASSERT_LE(Trust(), 1.0f) << frame;
    }
    EXPECT_EQ(Trust(), 1.0f);
    EXPECT_TRUE(heard.Of(MsgType::AtMaxTrust).empty()) << "full trust holds still";
}

// A baseline past 1 straight from the data (before any recompute) stops drift at full trust,
// announced once.
TEST_F(TrustControllerTest, DriftTowardABaselinePastOneStopsAtFullTrust) {
    Tune("TrustBaseline", 1.2f);
    Tune("Trust", 0.95f);
    Tune("trustDeltaPerSecUp", 1.0f);
    Build();
    for (int frame = 0; frame < 30; ++frame) {
        // A step is 0.1 here, so the first frame would reach 1.05 if trust were not held to 1.
        trust->Update();
        ASSERT_LE(Trust(), 1.0f) << frame;
    }
    EXPECT_EQ(heard.Of(MsgType::AtMaxTrust), std::vector<std::string>{"true"});
}

// Data may give NaN (a payload, a variable a message names, a rate): trust keeps a number and
// drifts on; NaN would stay NaN through every clamp and drift.
TEST_F(TrustControllerTest, ValuesThatAreNoNumberLeaveTrustAsItIs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Tune("trustNaN", nan);
    // Builds a payload that names the NaN variable under the given key. The returned pointer is a
    // temporary that lives until the end of the sending statement, long enough for the raw pointer
    // passed on.
    const auto named = [&](const char* key) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken(key), StringToken("trustNaN"));
        return payload;
    };
    const std::function<void()> sends[] = {
        [&] { SendValue(MsgType::SetEntityTrust, nan); },
        [&] { SendValue(MsgType::AdjustEntityTrust, nan); },
        [&] { SendMap(MsgType::SetEntityTrust, named("VarValue").Get()); },
        [&] { SendValue(MsgType::SetEntityTrustBaselineOverride, nan); },
        [&] { SendMap(MsgType::SetEntityTrustDelta, named("VarValueUp").Get()); },
    };
    for (size_t i = 0; i < std::size(sends); ++i) {
        SCOPED_TRACE(i);
        Tune("Trust", 0.2f);
        Tune("TrustBaseline", 0.5f);
        // The previous round's controller may have written these into the own layer, where they
        // would hide the values just tuned, so each round clears them before building anew.
        animal.own->Remove(StringToken("Trust"));
        animal.own->Remove(StringToken("TrustBaseline"));
        Build();
        sends[i]();
        EXPECT_EQ(Baseline(), 0.5f);
        // Ten seconds is ample for the three that the rise from 0.2 to 0.5 needs, so a NaN that
        // had reached trust, baseline or rate would show here.
        Frames(100);
        EXPECT_EQ(Trust(), 0.5f);
    }
}

TEST_F(TrustControllerTest, AMissingRequiredVariableMakesNoController) {
    NeedsReports reports;
    animal.family->Remove(StringToken("TrustBaseline"));
    EXPECT_EQ(TrustController::Create(&messages, 0, animal.Handle(), animal.table.Get(),
                                      animal.behavior.Get(), &clock),
              nullptr);
    // Stops the test unless there is exactly one report, since the checks below index the first
    // entry.
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("TrustBaseline"), std::string::npos);
    EXPECT_NE(reports.lines[0].find("Otter"), std::string::npos);
}

} // namespace
