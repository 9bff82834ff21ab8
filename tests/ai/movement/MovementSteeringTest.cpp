/*
 * Checks the per-frame decisions behind steering with hand-made times and positions: when an
 * animal counts as stuck, which cosine a turn threshold in degrees becomes, whether a target has
 * moved and when a route is planned again. The watch and the tracker keep state between steps, so
 * the order of calls matters in their tests. The threshold and replan checks only pass inputs to
 * functions and compare the answers.
 */
#include "ai/movement/MovementSteering.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Steps the watch at one point until it fires; answers the seconds it took.
float SecondsUntilStuck(StuckWatch& watch, const Vector3& at, float dt, int32_t frames) {
    for (int32_t i = 1; i <= frames; ++i) {
        if (watch.Step(at, dt, false)) {
            return static_cast<float>(i) * dt;
        }
    }
    // The negative answer for a watch that never fired fails the lower bound in the test below, so
    // a timeout cannot pass as a quick result.
    return -1.0f;
}

TEST(StuckWatchTest, FiresAfterMoreThanFiveSecondsNearOnePoint) {
    StuckWatch watch;
    // 100 frames allow 10 s, well past the expected moment. Firing on frame 53, for example,
    // answers 5.3 s, inside both bounds.
    const float seconds = SecondsUntilStuck(watch, {0.1f, 0, 0}, 0.1f, 100);
    EXPECT_GT(seconds, 5.2f);
    EXPECT_LT(seconds, 5.6f);
    // It starts again from the position.
    EXPECT_EQ(watch.GetSeconds(), 0.0f);
    EXPECT_FALSE(watch.Step({0.1f, 0, 0}, 0.1f, false));
}

TEST(StuckWatchTest, MovingAwayPausesAndTimelessFramesRestartIt) {
    const struct {
        const char* name;
        bool paused;
        float dt;
        float stepAway;
    } cases[] = {
        {"in transition or align", true, 0.1f, 0.0f},
        {"no frame time", false, 0.0f, 0.0f},
        {"walking on", false, 0.1f, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StuckWatch watch;
        Vector3 at;
        // 4 s near one point stays below the limit, so each case starts with time already gathered
        // that it has to clear.
        for (int i = 0; i < 40; ++i) {
            EXPECT_FALSE(watch.Step(at, 0.1f, false));
        }
        // In the paused and walking cases these frames last 20 s together, enough to fire several
        // times if they were counted.
        for (int i = 0; i < 200; ++i) {
            at.x += c.stepAway;
            EXPECT_FALSE(watch.Step(at, c.dt, c.paused));
        }
        EXPECT_EQ(watch.GetSeconds(), 0.0f);
    }
}

TEST(TurnThresholdTest, DegreesFromTheTableElseThreeQuartersOfADegree) {
    // The default is the angle 0.766 degrees, not the cosine 0.766 (40 degrees).
    const float threeQuarters = std::cos(0.766f * 3.14159265f / 180.0f);
    KRPropertyMap table;
    EXPECT_NEAR(TurnThresholdFrom(nullptr), threeQuarters, 1e-6f);
    EXPECT_NEAR(TurnThresholdFrom(&table), threeQuarters, 1e-6f);
    EXPECT_GT(TurnThresholdFrom(&table), 0.9999f);
    KRPropertyMap::SetFloat(table, StringToken("routePredictionThreshold"), 60.0f);
    EXPECT_NEAR(TurnThresholdFrom(&table), 0.5f, 1e-5f);
    KRPropertyMap::SetFloat(table, StringToken("routePredictionThreshold"), 40.0f);
    EXPECT_NEAR(TurnThresholdFrom(&table), 0.766f, 1e-4f);
    EXPECT_EQ(ForceTurnFor(0), 1.0f);
    EXPECT_EQ(ForceTurnFor(1), -1.0f);
}

TEST(TargetTrackerTest, SamplesOnceASecondAndNoticesMovesBeyondATenth) {
    TargetTracker tracker;
    tracker.Step(true, {0, 0, 0}, 1.1f);
    EXPECT_FALSE(tracker.Moved());
    tracker.EndFrame(true);
    // Within the second nothing is sampled, however far the target went.
    tracker.Step(true, {5, 0, 0}, 0.5f);
    EXPECT_FALSE(tracker.Moved());
    // 0.5 + 0.6 = 1.1 s have passed since the last sample, so the target is now compared with the
    // sampled origin, 5 units away.
    tracker.Step(true, {5, 0, 0}, 0.6f);
    EXPECT_TRUE(tracker.Moved());
    // Height is not movement; a tenth is not either.
    tracker.Step(true, {5, 9, 0.1f}, 1.1f);
    EXPECT_FALSE(tracker.Moved());
}

TEST(ReplanTest, MovingTargetsReplanOnlyOnShortRoutesChangedOnesAlways) {
    const struct {
        const char* name;
        ReplanInputs in;
        bool replan;
    } cases[] = {
        {"steady", {true, false, false, false, 10}, false},
        {"first frame", {false, false, false, false, 10}, true},
        {"moving, long route", {true, false, true, false, 4}, false},
        {"moving, short route", {true, false, true, false, 3}, true},
        {"changed", {true, true, true, false, 10}, true},
        {"requested", {true, false, false, true, 10}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShouldReplan(c.in), c.replan) << c.name;
    }
}

} // namespace
