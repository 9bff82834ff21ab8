/*
 * Checks a timer that fires after a period drawn between two bounds, and a dropper that spawns
 * entities up to a limit. The test moves the clock by hand, so each start time can be worked out
 * exactly. Equal bounds fix the period where a test needs a known one. The timer's calls build on
 * each other: a pause is made good by Resume, and a successful CheckElapsed restarts the count.
 * The dropper learns of removed entities through the message bus.
 */
#include "input/helpers/RandomIntervalTimer.h"

#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <vector>

// The start moves on by twice the paused time, but not past now. Paused at 10 and resumed at 12,
// it goes from 5 to 5 + 2 * 2 = 9. Resumed at 20, it would reach 25 and is held at 20. A pause
// time of 0 means never paused, and the start stays at 5.
TEST(RandomIntervalTimerTest, ResumingGivesBackThePausedTimeTwiceOverButNeverPastNow) {
    struct Case {
        const char* name;
        float pauseAt;
        float resumeAt;
        float start;
    };
    const Case cases[] = {
        {"resumed soon after", 10.0f, 12.0f, 9.0f},
        {"resumed long after", 10.0f, 20.0f, 20.0f},
        {"never paused", 0.0f, 12.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SpawnTestClock clock;
        clock.SetSeconds(5.0f);
        RandomIntervalTimer timer(&clock, 100.0f, 100.0f, false);
        EXPECT_EQ(timer.GetStart(), 5.0f) << c.name;
        if (c.pauseAt > 0.0f) {
            clock.SetSeconds(c.pauseAt);
            timer.Pause();
        }
        clock.SetSeconds(c.resumeAt);
        timer.Resume();
        EXPECT_EQ(timer.GetStart(), c.start) << c.name;
        // The pause time stays set.
        EXPECT_EQ(timer.GetPauseTime(), c.pauseAt) << c.name;
    }
}

// Started at 1 with a period of 2, the timer is exactly full at 3 and does not fire yet. At 3.5 it
// fires and takes 3.5 as its new start, so asking again at once gives false.
TEST(RandomIntervalTimerTest, ElapsesStrictlyAfterItsPeriodAndDrawsANewOne) {
    SpawnTestClock clock;
    clock.SetSeconds(1.0f);
    RandomIntervalTimer timer(&clock, 2.0f, 2.0f, false);
    clock.SetSeconds(3.0f);
    EXPECT_FALSE(timer.CheckElapsed());
    EXPECT_FLOAT_EQ(timer.GetProgress(), 1.0f);
    clock.SetSeconds(3.5f);
    EXPECT_TRUE(timer.CheckElapsed());
    EXPECT_EQ(timer.GetStart(), 3.5f);
    EXPECT_FALSE(timer.CheckElapsed());

    // Reset restarts at once, even with the clock short of one period.
    RandomIntervalTimer slow(&clock, 1000.0f, 2000.0f, false);
    slow.Reset();
    EXPECT_EQ(slow.GetStart(), 0.0f);
    EXPECT_TRUE(slow.CheckElapsed());
    EXPECT_GE(slow.GetPeriod(), 1000.0f);
    EXPECT_LE(slow.GetPeriod(), 2000.0f);
    EXPECT_EQ(slow.GetStart(), 3.5f);
}

TEST(RandomIntervalTimerTest, ACopyOfAResetTimerFiresAtOnceAsItsOriginalWould) {
    SpawnTestClock clock;
    clock.SetSeconds(3.0f);
    RandomIntervalTimer original(&clock, 1000.0f, 1000.0f, false);
    original.Reset();
    RandomIntervalTimer copied(original);
    // Its own period of 5 has not run out at time 3, so it can fire below only because of the
    // state it is assigned.
    RandomIntervalTimer assigned(&clock, 5.0f, 5.0f, false);
    assigned = original;
    EXPECT_TRUE(copied.CheckElapsed());
    EXPECT_TRUE(assigned.CheckElapsed());
    // The copies have fired by now, yet the original still does: each timer keeps its own state.
    EXPECT_TRUE(original.CheckElapsed());
    EXPECT_EQ(copied.GetStart(), 3.0f);
}

TEST(RandomIntervalTimerTest, OddSettingsStayWithinBoundsAndGiveFullProgress) {
    SpawnTestClock clock;
    clock.SetSeconds(7.0f);
    // Made paused, a timer counts from time 0.
    RandomIntervalTimer paused(&clock, 1.0f, 1.0f, true);
    EXPECT_EQ(paused.GetStart(), 0.0f);
    // 7 seconds since time 0 exceed the period of 1, and firing moves the start to 7.
    EXPECT_TRUE(paused.CheckElapsed());

    // The bounds come in the wrong order and the period is random, so many draws are checked
    // against 8 and 12.
    for (int i = 0; i < 50; ++i) {
        RandomIntervalTimer swapped(&clock, 12.0f, 8.0f, false);
        ASSERT_GE(swapped.GetPeriod(), 8.0f);
        ASSERT_LE(swapped.GetPeriod(), 12.0f);
    }
    RandomIntervalTimer none(&clock, 0.0f, 0.0f, false);
    // A period of 0 cannot be divided by; progress counts as complete, as it does for a negative
    // period.
    EXPECT_EQ(none.GetProgress(), 1.0f);
    RandomIntervalTimer negative(&clock, -3.0f, -1.0f, false);
    EXPECT_EQ(negative.GetProgress(), 1.0f);

    // A copy carries the state and goes on by itself.
    RandomIntervalTimer copy(paused);
    EXPECT_EQ(copy.GetStart(), paused.GetStart());
    EXPECT_EQ(copy.GetPeriod(), paused.GetPeriod());
    copy.Reset();
    // The reset puts the copy's start at 0, while the timer it came from stays at 7.
    EXPECT_NE(copy.GetStart(), paused.GetStart());
}

TEST(RandomIntervalTimerTest, TheDropperKeepsAtMostItsMaximumAlive) {
    KRMessageManager bus;
    RecordingBuilder builder(&bus);
    // Makes the builder announce removals, so the dropper can free a place when an entity goes.
    builder.announceRemovals = true;
    SpawnTestClock clock;
    KRIntrusivePointer<KRPropertyVector> descriptions(new KRPropertyVector());
    for (const char16_t* name : {u"Objects/A.dsc", u"Objects/B.dsc"}) {
        KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*description, StringToken("DescriptionName"),
                                        KRUnicodeString(name));
        descriptions->AppendValue(KRPropertyType::PropertyMap,
                                  MakeRefObjectValue(description.Get()));
    }
    RandomGenerator random;
    RandomDropTrackerMaker maker(&builder);
    std::unique_ptr<IDropTracker> tracker =
        maker.Make(&random, descriptions.Get(), &bus, &clock, 2);
    Matrix44 at;
    at.Translation(4.0f, 2.0f, 0.0f);
    Entity* first = tracker->SpawnAt(at);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(tracker->SpawnAt(at), nullptr);
    // Two are alive, which is the maximum, so the third call returns null; the builder's list
    // confirms that nothing was built for it.
    EXPECT_EQ(tracker->SpawnAt(at), nullptr);
    EXPECT_EQ(builder.builtX, (std::vector<float>{4.0f, 4.0f}));
    // The description is picked at random, so the test asks only that the entity has one, not
    // which.
    const KRUnicodeString* madeFrom =
        KRPropertyMap::FindValue<KRUnicodeString>(*first, StringToken("DescriptionName"));
    ASSERT_NE(madeFrom, nullptr);

    // Once one of them leaves the world, another may drop.
    builder.DeleteEntity(first);
    EXPECT_NE(tracker->SpawnAt(at), nullptr);
    EXPECT_EQ(builder.live.size(), 2u);
}
