#include "ai/needs/AnimalNeeds.h"
#include "ai/needs/NeedTracker.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "tests/ai/needs/NeedsDoubles.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TrackerCase {
    float start;
    float baseline;
    float rate;
    float seconds;
    float expected;
};

// Drift approaches the baseline without passing it and stays within 0 and 1; a negative rate
// moves away, bounded the same way.
TEST(NeedTrackerTest, DriftsTowardTheBaselineWithoutPassingIt) {
    const TrackerCase cases[] = {
        {0.3f, 0.5f, 0.1f, 2.0f, 0.5f},     // arrives in 2 s
        {0.3f, 0.5f, 0.1f, 5.0f, 0.5f},     // and stays
        {0.3f, 0.5f, 0.1f, 1.0f, 0.4f},     // halfway after 1 s
        {0.504f, 0.5f, 0.1f, 3.0f, 0.504f}, // within 0.0055: no drift
        {0.9f, 0.5f, 0.1f, 2.0f, 0.7f},     // falls 0.1 a second
        {0.9f, 0.5f, 0.1f, 6.0f, 0.5f},     // and stops at exactly the baseline
        {0.3f, 0.5f, -0.1f, 10.0f, 0.0f},   // a negative rate: away, down to 0
        {0.8f, 0.5f, -0.1f, 10.0f, 1.0f},   // and up to 1
        {0.9f, 1.5f, 0.5f, 10.0f, 1.0f},    // a baseline past 1 still stops at 1
    };
    for (const TrackerCase& c : cases) {
        KRIntrusivePointer<KRPropertyMap> table(new KRPropertyMap());
        NeedsTestClock clock;
        clock.Step(0.1f);
        NeedTracker tracker(*table, StringToken("HungerNeed"), &clock, c.baseline, c.rate, c.start);
        const int frames = static_cast<int>(c.seconds * 10.0f + 0.5f);
        for (int i = 0; i < frames; ++i) {
            tracker.Step();
        }
        EXPECT_NEAR(tracker.GetValue(), c.expected, 1e-4f)
            << c.start << " toward " << c.baseline << " at " << c.rate << " for " << c.seconds;
        EXPECT_EQ(tracker.GetValue(), TableFloat(*table, "HungerNeed"));
    }
}

TEST(NeedTrackerTest, AdjustAndSetClampToTheUnitRange) {
    KRIntrusivePointer<KRPropertyMap> table(new KRPropertyMap());
    NeedTracker tracker(*table, StringToken("RestNeed"), nullptr, 0.5f, 0.1f, 0.4f);
    tracker.AdjustBy(-0.7f);
    EXPECT_EQ(tracker.GetValue(), 0.0f);
    tracker.AdjustBy(0.25f);
    EXPECT_FLOAT_EQ(tracker.GetValue(), 0.25f);
    tracker.Set(1.5f);
    EXPECT_EQ(tracker.GetValue(), 1.0f);
    // NaN (an amount or a rate from data) leaves the need: no clamp brings it back.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    tracker.Set(nan);
    tracker.AdjustBy(nan);
    EXPECT_EQ(tracker.GetValue(), 1.0f);
    NeedTracker drifting(*table, StringToken("PlayNeed"), nullptr, 0.5f, nan, 0.4f);
    drifting.Step();
    EXPECT_FLOAT_EQ(drifting.GetValue(), 0.4f);
    EXPECT_EQ(RoundHalfUp(2.4f), 2);
    EXPECT_EQ(RoundHalfUp(1.5f), 2);
    EXPECT_EQ(RoundHalfUp(0.49f), 0);
}

// Heart counts from data stay within a count's range; past it the conversion is undefined.
TEST(NeedTrackerTest, HeartCountsHoldToTheIntRange) {
    constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float count;
        int32_t whole;
        int32_t rounded;
    } rows[] = {
        {4.5f, 4, 5},
        {-2.5f, 0, -2},
        {2147483520.0f, 2147483520, 2147483520},
        {3.0e9f, kTop, kTop},
        {1.0e30f, kTop, kTop},
        {-1.0e30f, 0, std::numeric_limits<int32_t>::min()},
        {nan, 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WholeHearts(row.count), row.whole) << row.count;
        EXPECT_EQ(RoundHalfUp(row.count), row.rounded) << row.count;
    }
}

// An animal's needs over a family layer, stepped a tenth of a second a frame.
class AnimalNeedsTest : public ::testing::Test {
protected:
    AnimalNeedsTest() : animal(77) {
        FillNeedsTuning(*animal.family);
        clock.Step(0.1f);
        services.messages = &messages;
        services.clock = &clock;
    }
    void Build() {
        needs = AnimalNeeds::Create(services, animal.Handle(), animal.table.Get());
        ASSERT_NE(needs, nullptr);
    }
    void SetNeeds(float hunger, float play, float rest) {
        needs->SetNeed(kNeedHunger, hunger);
        needs->SetNeed(kNeedPlay, play);
        needs->SetNeed(kNeedRest, rest);
    }
    void SendAdjust(int32_t type, int32_t need, float amount) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("NeedToAdjust"), need);
        KRPropertyMap::SetFloat(*payload, StringToken("VarValueFloat"), amount);
        KRPropertyMapMessage message(type, payload.Get());
        if (type == MsgType::AdjustNeedNoTarget) {
            messages.Send(&message);
        } else {
            messages.SendToTarget(77, &message);
        }
    }
    float Need(const char* key) { return TableFloat(*animal.table, key); }

    KRMessageManager messages;
    NeedsTestClock clock;
    TestAnimal animal;
    AnimalNeedsServices services;
    std::unique_ptr<AnimalNeeds> needs;
};

// The personality's primary need takes the primary drift; the others the secondary one.
TEST_F(AnimalNeedsTest, ThePersonalityChoosesWhichNeedDriftsAsPrimary) {
    KRPropertyMap::SetFloat(*animal.family, StringToken("primaryNeedStartingValue"), 0.9f);
    KRPropertyMap::SetFloat(*animal.family, StringToken("secondaryNeedStartingValue"), 0.1f);
    const struct {
        int32_t personality;
        const char* primary;
    } cases[] = {{0, "PlayNeed"}, {1, "HungerNeed"}, {2, "RestNeed"}};
    for (const auto& c : cases) {
        KRPropertyMap::SetUnsignedIntValue(*animal.properties, StringToken("PersonalityNeeds"),
                                           static_cast<uint32_t>(c.personality));
        animal.entity = nullptr;
        Build();
        for (const char* key : {"HungerNeed", "PlayNeed", "RestNeed"}) {
            EXPECT_FLOAT_EQ(Need(key), key == std::string(c.primary) ? 0.9f : 0.1f)
                << c.personality << " " << key;
        }
        EXPECT_EQ(TableInt(*animal.table, "PersonalityPriorityNeed"), c.personality);
        needs.reset();
    }
}

TEST_F(AnimalNeedsTest, APersonalityOutsideTheThreeIsReportedAndReadAsHunger) {
    NeedsReports reports;
    KRPropertyMap::SetUnsignedIntValue(*animal.properties, StringToken("PersonalityNeeds"), 7);
    KRPropertyMap::SetFloat(*animal.family, StringToken("primaryNeedStartingValue"), 0.9f);
    Build();
    EXPECT_EQ(TableInt(*animal.table, "PersonalityPriorityNeed"), 1);
    EXPECT_FLOAT_EQ(Need("HungerNeed"), 0.9f);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("PersonalityNeeds"), std::string::npos);
}

TEST_F(AnimalNeedsTest, AMissingRequiredVariableMakesNoNeedsAndNamesIt) {
    NeedsReports reports;
    animal.family->Remove(StringToken("favoritesHeartMultiplier"));
    EXPECT_EQ(AnimalNeeds::Create(services, animal.Handle(), animal.table.Get()), nullptr);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("Otter"), std::string::npos);
    EXPECT_NE(reports.lines[0].find("favoritesHeartMultiplier"), std::string::npos);
    // Nothing was written.
    EXPECT_EQ(animal.own->Count(), 0);
}

struct TopNeedCase {
    const char* name;
    int32_t current; // eNeedType on top before re-evaluation
    float hunger, play, rest;
    int32_t expected;
    int32_t graph; // -1: the graph is not told
};

// Hunger, then rest if strictly higher, then play if strictly higher; written only when the
// winner leads the current top need by more than 0.05.
TEST_F(AnimalNeedsTest, TheTopNeedIsChosenWithATieOrderAndAHysteresis) {
    const TopNeedCase cases[] = {
        {"all equal, none on top", kNeedNone, 0.6f, 0.6f, 0.6f, kNeedHunger, 1},
        {"rest and hunger tie", kNeedNone, 0.7f, 0.2f, 0.7f, kNeedHunger, 1},
        {"play 0.55 against hunger 0.5", kNeedHunger, 0.5f, 0.55f, 0.0f, kNeedHunger, -1},
        {"play 0.5501 against hunger 0.5", kNeedHunger, 0.5f, 0.5501f, 0.0f, kNeedPlay, 0},
        {"rest leads", kNeedPlay, 0.1f, 0.2f, 0.9f, kNeedRest, 2},
        {"small needs stay with none", kNeedNone, 0.05f, 0.0f, 0.0f, kNeedNone, -1},
    };
    Build();
    for (const TopNeedCase& c : cases) {
        KRPropertyMap::SetInt(*animal.table, StringToken("TopNeed"), c.current);
        animal.behavior->ints.erase("TopNeed");
        SetNeeds(c.hunger, c.play, c.rest);
        needs->UpdateTopNeed();
        EXPECT_EQ(TableInt(*animal.table, "TopNeed"), c.expected) << c.name;
        const auto told = animal.behavior->ints.find("TopNeed");
        EXPECT_EQ(told != animal.behavior->ints.end() ? told->second : -1, c.graph) << c.name;
    }
}

// "AdjustNeed" changes a need but not the top need; "AdjustNeedNoTarget" re-chooses, and
// "ReevaluateNeeds" does too.
TEST_F(AnimalNeedsTest, OnlyTheUntargetedAdjustReChoosesTheTopNeed) {
    Build();
    SetNeeds(0.6f, 0.2f, 0.2f);
    needs->UpdateTopNeed();
    ASSERT_EQ(TableInt(*animal.table, "TopNeed"), kNeedHunger);

    SendAdjust(MsgType::AdjustNeed, kNeedPlay, 0.6f);
    EXPECT_FLOAT_EQ(Need("PlayNeed"), 0.8f);
    EXPECT_EQ(TableInt(*animal.table, "TopNeed"), kNeedHunger);

    SendAdjust(MsgType::AdjustNeedNoTarget, kNeedPlay, 0.0f);
    EXPECT_EQ(TableInt(*animal.table, "TopNeed"), kNeedPlay);
    EXPECT_EQ(animal.behavior->ints["TopNeed"], 0);

    needs->SetNeed(kNeedRest, 1.0f);
    KRMessage reevaluate(MsgType::ReevaluateNeeds);
    messages.SendToTarget(77, &reevaluate);
    EXPECT_EQ(TableInt(*animal.table, "TopNeed"), kNeedRest);
}

TEST_F(AnimalNeedsTest, TheCriticalNoticeComesOnceOnEachCrossing) {
    NeedsRecorder heard(&messages, {MsgType::TopNeedIsCritical}, 77);
    // No drift: the test moves hunger itself.
    KRPropertyMap::SetFloat(*animal.family, StringToken("primaryNeedDelta"), 0.0f);
    KRPropertyMap::SetFloat(*animal.family, StringToken("secondaryNeedDelta"), 0.0f);
    Build();
    SetNeeds(0.74f, 0.0f, 0.0f);
    needs->UpdateTopNeed();
    std::vector<std::string> seen;
    for (const float hunger : {0.74f, 0.76f, 0.8f, 0.76f, 0.7f, 0.7f, 0.75f}) {
        needs->SetNeed(kNeedHunger, hunger);
        needs->Update();
    }
    EXPECT_EQ(heard.Of(MsgType::TopNeedIsCritical),
              (std::vector<std::string>{"true", "false", "true"}));
}

struct MultiplierCase {
    int32_t priority; // personality numbering
    int32_t need;
    float amount;
    float expected; // from 0.5, positive multiplier 3, negative 2
};

TEST_F(AnimalNeedsTest, AdjustmentsScaleByThePersonalityMultipliers) {
    KRPropertyMap::SetFloat(*animal.family, StringToken("personalityNeedAdjustPositiveMultiplier"),
                            3.0f);
    KRPropertyMap::SetFloat(*animal.family, StringToken("personalityNeedAdjustNegativeMultiplier"),
                            2.0f);
    const MultiplierCase cases[] = {
        {1, kNeedHunger, 0.1f, 0.8f},  // the priority need gains by the positive one
        {1, kNeedHunger, -0.1f, 0.3f}, // and loses by the negative one
        {1, kNeedHunger, -0.2f, 0.1f}, {1, kNeedHunger, -0.3f, 0.0f}, // clamped
        {0, kNeedHunger, 0.1f, 0.7f},  // another need gains by the negative one
        {0, kNeedHunger, -0.1f, 0.2f}, // and loses by the positive one
        {2, kNeedRest, 0.1f, 0.8f},    {2, kNeedPlay, 0.1f, 0.7f},
    };
    Build();
    for (const MultiplierCase& c : cases) {
        KRPropertyMap::SetInt(*animal.table, StringToken("PersonalityPriorityNeed"), c.priority);
        needs->SetNeed(c.need, 0.5f);
        SendAdjust(MsgType::AdjustNeed, c.need, c.amount);
        const char* key = c.need == kNeedHunger ? "HungerNeed"
                          : c.need == kNeedPlay ? "PlayNeed"
                                                : "RestNeed";
        EXPECT_NEAR(Need(key), c.expected, 1e-5f)
            << "priority " << c.priority << " need " << c.need << " amount " << c.amount;
    }
}

TEST_F(AnimalNeedsTest, SetNeedReadsTheNamedVariableWithoutMultipliers) {
    KRPropertyMap::SetFloat(*animal.family, StringToken("personalityNeedAdjustPositiveMultiplier"),
                            3.0f);
    KRPropertyMap::SetFloat(*animal.family, StringToken("fullUp"), 1.5f);
    Build();
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, StringToken("NeedToAdjust"), kNeedRest);
    KRPropertyMap::SetStringTokenValue(*payload, StringToken("NeedSetAmount"),
                                       StringToken("fullUp"));
    KRPropertyMapMessage message(MsgType::SetNeed, payload.Get());
    messages.SendToTarget(77, &message);
    EXPECT_EQ(Need("RestNeed"), 1.0f);
    // Without a name: the table's "zero".
    payload->Remove(StringToken("NeedSetAmount"));
    messages.SendToTarget(77, &message);
    EXPECT_EQ(Need("RestNeed"), 0.0f);
}

// Bad messages: a need outside 1 to 3, an amount naming a variable the table lacks (reported
// once), a message without a payload map.
TEST_F(AnimalNeedsTest, BadNeedMessagesChangeNothing) {
    NeedsReports reports;
    Build();
    SetNeeds(0.4f, 0.4f, 0.4f);
    SendAdjust(MsgType::AdjustNeed, 4, 0.3f);
    SendAdjust(MsgType::AdjustNeed, 0, 0.3f);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, StringToken("NeedToAdjust"), kNeedHunger);
    KRPropertyMap::SetStringTokenValue(*payload, StringToken("NeedAdjustAmount"),
                                       StringToken("noSuchAmount"));
    KRPropertyMapMessage named(MsgType::AdjustNeed, payload.Get());
    messages.SendToTarget(77, &named);
    messages.SendToTarget(77, &named);
    KRMessage bare(MsgType::AdjustNeed);
    messages.SendToTarget(77, &bare);
    for (const char* key : {"HungerNeed", "PlayNeed", "RestNeed"}) {
        EXPECT_FLOAT_EQ(Need(key), 0.4f) << key;
    }
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("noSuchAmount"), std::string::npos);
}

// Two animals built from one family map that holds "HungerNeed": each drifts in its own
// variables and the family's value stays as the data had it.
TEST_F(AnimalNeedsTest, AnimalsOverOneFamilyLayerKeepTheirOwnNeeds) {
    KRPropertyMap::SetFloat(*animal.family, StringToken("HungerNeed"), 0.25f);
    TestAnimal second(78, animal.family.Get());
    Build();
    AnimalNeedsServices services2 = services;
    auto other = AnimalNeeds::Create(services2, second.Handle(), second.table.Get());
    ASSERT_NE(other, nullptr);
    for (int i = 0; i < 10; ++i) {
        needs->Update();
    }
    other->SetNeed(kNeedHunger, 0.9f);
    other->Update();
    EXPECT_NEAR(Need("HungerNeed"), 0.4f, 1e-5f);
    EXPECT_NEAR(TableFloat(*second.table, "HungerNeed"), 0.89f, 1e-5f);
    float family = 0.0f;
    ASSERT_TRUE(KRPropertyMap::GetFloat(*animal.family, StringToken("HungerNeed"), family));
    EXPECT_EQ(family, 0.25f);
}

} // namespace
