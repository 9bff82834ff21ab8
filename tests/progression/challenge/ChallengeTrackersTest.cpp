// A challenge's progress, score and countdown.
#include "StepClock.h"

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "progression/challenge/ChallengeTrackers.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The announcements: each message's type and its one number (-1 when it carries none).
class Announcements final : public KRUListener {
public:
    explicit Announcements(KRMessageManager* manager) : KRUListener(manager) {
        // The four types are the ones the trackers send out. The tests themselves send only
        // command messages, so the length of heard counts tracker output alone.
        for (int32_t type : {MsgType::SetChallengeProgress, MsgType::UpdateChallengeScore,
                             MsgType::UpdateChallengeTime, MsgType::ChallengeTimeOut}) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        float value = -1.0f;
        if (message->IsPropertyMapMessage()) {
            const KRPropertyMap& payload =
                *static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            // A null default makes absence distinguishable from a stored 0, so an announced score
            // of 0 is recorded as 0 and not as -1. The first key found wins.
            if (const float* f = payload.GetValueOrDefault<float>("FloatValue", nullptr)) {
                value = *f;
            } else if (const float* p =
                           payload.GetValueOrDefault<float>("ChallengePoints", nullptr)) {
                value = *p;
            } else if (const int32_t* s =
                           payload.GetValueOrDefault<int32_t>("ChallengeSeconds", nullptr)) {
                value = static_cast<float>(*s);
            }
        }
        heard.push_back({message->GetTypeId(), value});
    }
    struct Heard {
        int32_t type;
        float value;
    };
    std::vector<Heard> heard;
};

class ChallengeFixture : public ::testing::Test {
protected:
    // With no key the message still carries a property map, only an empty one. That is how the
    // tests send a command whose amount is missing, as opposed to an amount of 0.
    void Send(int32_t type, const char* key = nullptr, float value = 0.0f, bool asInt = false) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (key != nullptr) {
            if (asInt) {
                KRPropertyMap::SetInt(*payload, key, static_cast<int32_t>(value));
            } else {
                KRPropertyMap::SetFloat(*payload, key, value);
            }
        }
        KRPropertyMapMessage message(type, payload.Get());
        // The message sits on the stack and the tests look at the log right after this call, so
        // delivery has to be finished when Send returns.
        manager.Send(&message);
    }
    // Takes the number as int32_t because a float cannot hold every int: INT_MAX, 2147483647,
    // would round to 2147483648 on its way through the float parameter of Send.
    void SendSeconds(int32_t type, const char* key, int32_t value) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, key, value);
        KRPropertyMapMessage message(type, payload.Get());
        manager.Send(&message);
    }

    // Order matters here: the log subscribes to the manager while it is being constructed, so the
    // manager must already exist. Destruction runs in reverse, so the log goes before the manager.
    KRMessageManager manager;
    StepClock clock;
    ChallengeObjectMaker maker{&clock};
    Announcements log{&manager};
};

TEST_F(ChallengeFixture, ProgressAddsOnlyPositiveFiniteAmounts) {
    auto made = maker.MakeChallengeProgress(&manager);
    // A cast to a reference throws when the maker returns another type, which fails the test at
    // once. The reference is usable only while made holds the tracker.
    auto& progress = dynamic_cast<ChallengeProgressTracker&>(*made);
    // Zero, a negative amount, infinity and a missing amount are each dropped without an
    // announcement.
    Send(MsgType::AddToChallengeProgress, "FloatValue", 0.0f);
    Send(MsgType::AddToChallengeProgress, "FloatValue", -2.0f);
    Send(MsgType::AddToChallengeProgress, "FloatValue", std::numeric_limits<float>::infinity());
    Send(MsgType::AddToChallengeProgress);
    EXPECT_TRUE(log.heard.empty());
    Send(MsgType::AddToChallengeProgress, "FloatValue", 1.5f);
    Send(MsgType::AddToChallengeProgress, "FloatValue", 2.0f);
    ASSERT_EQ(log.heard.size(), 2u);
    // The announcement carries the running total, not the amount just added: 1.5 + 2.0 = 3.5. The
    // sum also shows that the rejected -2 was not quietly subtracted.
    EXPECT_FLOAT_EQ(log.heard[1].value, 3.5f);
    Send(MsgType::RestartChallengeTask);
    EXPECT_FLOAT_EQ(progress.GetProgress(), 0.0f);
    EXPECT_EQ(log.heard.size(), 2u) << "a reset is not announced";
}

TEST_F(ChallengeFixture, ScoreFollowsTheTable) {
    auto made = maker.MakeChallengeScore(&manager);
    auto& score = dynamic_cast<ChallengeScoreTracker&>(*made);
    // The rows run against one tracker and each starts from the state the row before left behind,
    // so moving or inserting a row changes the expected numbers of those after it.
    struct Step {
        int32_t type;
        bool present;
        float value;
        // Score expected after the row. An added amount is scaled by the multiplier, and a missing
        // amount counts as the multiplier itself: 0 + 3 * 3 = 9, then 9 + 2 * 3 = 15. Multiplying
        // uses the amount as it is, 15 * 2 = 30, or the multiplier when none is given, 30 * 3 =
        // 90. Adding -10 at multiplier 12 would give 90 - 120 = -30, which stops at 0. NaN changes
        // nothing.
        float score;
        // Multiplier expected after the row. Setting it without an amount keeps 3; adding without
        // an amount adds the multiplier to itself, 6 + 6 = 12.
        float multiplier;
        // Only a score that really changes is announced: setting 90 over 90 is silent, and so are
        // changes to the multiplier.
        bool announced;
    } const steps[] = {
        {MsgType::SetChallengeMultiplier, true, 3.0f, 0.0f, 3.0f, false},
        {MsgType::AddToChallengeScore, false, 0.0f, 9.0f, 3.0f, true},
        {MsgType::AddToChallengeScore, true, 2.0f, 15.0f, 3.0f, true},
        {MsgType::MultiplyToChallengeScore, true, 2.0f, 30.0f, 3.0f, true},
        {MsgType::MultiplyToChallengeScore, false, 0.0f, 90.0f, 3.0f, true},
        {MsgType::SetChallengeScore, true, 90.0f, 90.0f, 3.0f, false},
        {MsgType::SetChallengeMultiplier, false, 0.0f, 90.0f, 3.0f, false},
        {MsgType::AddToChallengeMultiplier, true, 1.0f, 90.0f, 4.0f, false},
        {MsgType::MultiplyToChallengeMultiplier, true, 2.0f, 90.0f, 6.0f, false},
        {MsgType::AddToChallengeMultiplier, false, 0.0f, 90.0f, 12.0f, false},
        {MsgType::AddToChallengeScore, true, -10.0f, 0.0f, 12.0f, true},
        {MsgType::AddToChallengeScore, true, std::nanf(""), 0.0f, 12.0f, false},
        {MsgType::SetChallengeScore, false, 0.0f, 0.0f, 12.0f, false},
        {MsgType::SetChallengeScore, true, 5.0f, 5.0f, 12.0f, true},
    };
    int32_t index = 0;
    for (const Step& step : steps) {
        // The log keeps growing through the loop, so each row is judged by the difference from
        // this count.
        const size_t before = log.heard.size();
        if (step.present) {
            Send(step.type, "ChallengePoints", step.value);
        } else {
            Send(step.type);
        }
        EXPECT_FLOAT_EQ(score.GetScore(), step.score) << index;
        EXPECT_FLOAT_EQ(score.GetMultiplier(), step.multiplier) << index;
        EXPECT_EQ(log.heard.size(), before + (step.announced ? 1 : 0)) << index;
        if (step.announced) {
            EXPECT_FLOAT_EQ(log.heard.back().value, step.score) << index;
        }
        ++index;
    }
}

// The whole seconds announced and the time-outs, frame by frame.
std::vector<int32_t> Countdown(ChallengeTimer& timer, StepClock& clock, Announcements& log,
                               int32_t frames, float step) {
    // Drops what earlier steps announced, such as the total sent when the timer is set, so the
    // result covers only the frames run here.
    log.heard.clear();
    clock.SetStep(step);
    for (int32_t i = 0; i < frames; ++i) {
        timer.Update();
    }
    std::vector<int32_t> seconds;
    for (const auto& heard : log.heard) {
        // A time-out becomes -99 so that one list shows both kinds of message in the order they
        // were heard.
        seconds.push_back(
            heard.type == MsgType::ChallengeTimeOut ? -99 : static_cast<int32_t>(heard.value));
    }
    return seconds;
}

TEST_F(ChallengeFixture, TheTimerCountsEachSecondDownAndTimesOutASecondAfterZero) {
    auto made = maker.MakeChallengeTimer(&manager);
    auto& timer = dynamic_cast<ChallengeTimer&>(*made);
    // Setting the timer announces the full total immediately, before any start.
    SendSeconds(MsgType::SetChallengeTimer, "ChallengeSeconds", 10);
    ASSERT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(log.heard[0].value, 10.0f);
    // Not started: nothing moves.
    EXPECT_TRUE(Countdown(timer, clock, log, 30, 0.1f).empty());
    // The number shown is the total minus the whole seconds elapsed. It stays 10 during the first
    // second, which was already announced, turns 9 at 1 s and 0 at 10 s, and the time-out comes
    // when it would fall to -1, at 11 s.
    Send(MsgType::StartChallengeTimer);
    // 10.9 s: 9 … 0 once each, no time-out yet.
    EXPECT_EQ(Countdown(timer, clock, log, 109, 0.1f),
              (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // About 11 s after the start it times out, and stops.
    EXPECT_EQ(Countdown(timer, clock, log, 2, 0.1f), (std::vector<int32_t>{-99}));
    // A time-out also clears the total to -1, and further frames bring no second time-out.
    EXPECT_EQ(timer.GetTotal(), -1);
    EXPECT_TRUE(Countdown(timer, clock, log, 20, 0.1f).empty());
}

TEST_F(ChallengeFixture, RestartPausesStartResumesAndIncrementsMoveTheEnd) {
    auto made = maker.MakeChallengeTimer(&manager);
    auto& timer = dynamic_cast<ChallengeTimer&>(*made);
    SendSeconds(MsgType::SetChallengeTimer, "ChallengeSeconds", 10);
    Send(MsgType::StartChallengeTimer);
    // 35 frames of 0.1 s are 3.5 s, of which 3 are whole: 10 - 3 = 7 is the last number shown.
    EXPECT_EQ(Countdown(timer, clock, log, 35, 0.1f), (std::vector<int32_t>{9, 8, 7}));
    Send(MsgType::RestartChallengeTask);
    EXPECT_TRUE(Countdown(timer, clock, log, 50, 0.1f).empty());
    // Resumed: the 3.5 s already counted stay counted.
    Send(MsgType::StartChallengeTimer);
    // The 7 is announced again on resuming, although it was the last number heard before the
    // pause. Then 3.5 + 0.6 = 4.1 s gives 10 - 4 = 6.
    EXPECT_EQ(Countdown(timer, clock, log, 6, 0.1f), (std::vector<int32_t>{7, 6}));
    // 4 s elapsed of 10; cut by 5 the remaining time is below 0 at the next update.
    SendSeconds(MsgType::AddToChallengeTimer, "TimerIncrement", -5);
    // A step of 0 lets the timer update without time passing, so only the new total shows: 10 - 5
    // = 5, less 4 whole seconds, is 1.
    EXPECT_EQ(Countdown(timer, clock, log, 1, 0.0f), (std::vector<int32_t>{1}));
    SendSeconds(MsgType::AddToChallengeTimer, "TimerIncrement", -2);
    // The total is now 3, and 3 - 4 = -1 is below 0, so the time-out follows on this very update.
    EXPECT_EQ(Countdown(timer, clock, log, 1, 0.0f), (std::vector<int32_t>{-99}));
    // The total saturates instead of wrapping.
    SendSeconds(MsgType::SetChallengeTimer, "ChallengeSeconds", 10);
    // A plain int sum of 10 and INT_MAX would overflow.
    SendSeconds(MsgType::AddToChallengeTimer, "TimerIncrement", INT_MAX);
    EXPECT_EQ(timer.GetTotal(), INT_MAX);
    // Completing the challenge leaves the same total of -1 as a time-out does, with no number
    // shown.
    Send(MsgType::ChallengeComplete);
    EXPECT_EQ(timer.GetTotal(), -1);
    EXPECT_EQ(timer.GetShown(), -1);
}

} // namespace
