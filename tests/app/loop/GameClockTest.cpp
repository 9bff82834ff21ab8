/*
 * Checks the game clock's pause counting, the dispatcher's step timings and the frame pacer's
 * waiting. The clock tests send pause messages through a real message manager and move a hand-set
 * time source, so their results are exact. The dispatcher tests use a recording step and look at
 * the bookkeeping rather than at measured durations. The pacer tests run on the real platform
 * clock and therefore check bounds only.
 */
#include "LoopTestSupport.h"

#include "app/FramePacer.h"
#include "app/GameClock.h"
#include "app/UpdateDispatcher.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

#include <gtest/gtest.h>

namespace {

class ManualTimeSource : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return now; }
    uint32_t now = 0;
};

class GameClockTest : public ::testing::Test {
protected:
    void Send(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        manager.Send(message.Get());
    }
    // The clock reads the source only in Update, so moving the time alone would change nothing.
    void Advance(uint32_t milliseconds) {
        source.now += milliseconds;
        clock.Update();
    }

    RegisteredMessageTypes types;
    KRMessageManager manager;
    ManualTimeSource source;
    // Starts at 0 like the source, so the first Advance counts in full. Declared after the manager
    // and the source, it is destroyed before both.
    GameClock clock{&manager, &source, 0};
};

// Two pauses and one resume leave a count of 1, so the 50 ms that follow are dropped and the clock
// stays at 40. After the second resume, 30 ms more bring it to 70, and the step reads 0.03 because
// it is in seconds.
TEST_F(GameClockTest, NestedPausesNeedAsManyUnpauses) {
    Advance(40);
    EXPECT_EQ(clock.GetRunningMilliseconds(), 40u);
    Send(MsgType::Pause);
    Send(MsgType::Pause);
    Send(MsgType::UnPause);
    EXPECT_TRUE(clock.IsPaused());
    EXPECT_EQ(clock.GetDeltaTime(), 0.0f);
    Advance(50);
    EXPECT_EQ(clock.GetRunningMilliseconds(), 40u);
    EXPECT_EQ(clock.GetDeltaTime(), 0.0f);

    Send(MsgType::UnPause);
    EXPECT_FALSE(clock.IsPaused());
    // An extra resume does not bank a pause credit.
    Send(MsgType::UnPause);
    // The count stops at zero. Had it gone to -1, the next Pause would only bring it back to 0 and
    // the game would run on.
    EXPECT_EQ(clock.GetPauseCount(), 0);
    Advance(30);
    EXPECT_EQ(clock.GetRunningMilliseconds(), 70u);
    EXPECT_FLOAT_EQ(clock.GetDeltaTime(), 0.03f);
    Send(MsgType::Pause);
    EXPECT_TRUE(clock.IsPaused());
}

// The step drops to zero on the message itself, without waiting for an Update, so code later in
// the same frame already sees no time passing.
TEST_F(GameClockTest, PauseZeroesTheStepAtOnce) {
    Advance(20);
    ASSERT_GT(clock.GetDeltaTime(), 0.0f);
    Send(MsgType::Pause);
    EXPECT_EQ(clock.GetDeltaTime(), 0.0f);
}

// The clock answers a toggle by sending Pause or UnPause according to its state, so other
// listeners of those two messages follow the toggle as well.
TEST_F(GameClockTest, TogglePauseAnswersWithPauseOrUnpause) {
    CountingListener heard(&manager);
    manager.Subscribe(MsgType::Pause, &heard);
    manager.Subscribe(MsgType::UnPause, &heard);
    Send(MsgType::TogglePause);
    EXPECT_TRUE(clock.IsPaused());
    Send(MsgType::TogglePause);
    EXPECT_FALSE(clock.IsPaused());
    EXPECT_EQ(heard.received, (std::vector<int32_t>{MsgType::Pause, MsgType::UnPause}));
}

TEST_F(GameClockTest, DestroyedClockHearsNoMore) {
    auto* other = new GameClock(&manager, &source, 0);
    delete other;
    Send(MsgType::Pause); // would touch the freed clock if it were still subscribed
    EXPECT_TRUE(clock.IsPaused());
}

TEST(UpdateDispatcherTest, TimesEachStepUnderItsNameAndSkipsNull) {
    CallLog log;
    RecordingUpdatable step(log, "step");
    UpdateDispatcher dispatcher;
    const StringToken& name = GetUpdateStepName(UpdateStep::SettingManager);
    EXPECT_STREQ(name.GetString().CStr(), "entmgr");
    dispatcher.BeginFrame();
    dispatcher.RunStep(&step, name);
    dispatcher.RunStep(&step, name);
    dispatcher.RunStep(nullptr, GetUpdateStepName(UpdateStep::GuiManager));
    dispatcher.EndFrame();
    EXPECT_EQ(log.size(), 2u);
    const UpdateStepTiming* timing = dispatcher.FindTiming(name);
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->runs, 2u);
    // The longest run is one of those summed in the total, so this holds however fast the steps
    // are.
    EXPECT_GE(timing->totalNanoseconds, timing->maxNanoseconds);
    // A null object gets no timing entry, which is why the table holds a single name.
    EXPECT_EQ(dispatcher.FindTiming(GetUpdateStepName(UpdateStep::GuiManager)), nullptr);
    EXPECT_EQ(dispatcher.GetTimings().size(), 1u);
    EXPECT_EQ(dispatcher.GetFrameCount(), 1u);
    dispatcher.ResetTimings();
    EXPECT_TRUE(dispatcher.GetTimings().empty());
}

// Ties the value of each step to its text. Adding or moving an enumerator without changing the
// table in the same way shifts the names after it.
TEST(UpdateDispatcherTest, StepNameTable) {
    const char* expected[] = {"msgmgr",         "attachmgr",           "envmgr",
                              "cameramgr",      "delaytimer",          "soundplayer",
                              "updatesoundmgr", "soundemittermanager", "updateparticlemgr",
                              "entmgr",         "updateandrender",     "backdropmgr",
                              "guimgr"};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(GetUpdateStepText(static_cast<UpdateStep>(i)), expected[i]);
    }
}

TEST(FramePacerTest, WaitsOutTheFrameOnTheRealClockEitherWay) {
    KRPlatform platform;
    for (FramePacing pacing : {FramePacing::BusyWait, FramePacing::SleepThenSpin}) {
        FramePacer pacer(platform, pacing);
        const uint64_t start = platform.GetMilliseconds();
        const bool capOn = true;
        pacer.WaitForFrameEnd(start, capOn);
        const uint64_t spent = platform.GetMilliseconds() - start;
        EXPECT_GE(spent, FramePacer::kFramePeriodMilliseconds);
        // The upper bound is loose so that a busy machine does not fail the test, while a pacer
        // that hangs or waits many frames still does.
        EXPECT_LT(spent, 200u);
    }
}

TEST(FramePacerTest, ClearedCapDoesNotWait) {
    KRPlatform platform;
    FramePacer pacer(platform, FramePacing::SleepThenSpin);
    const uint64_t start = platform.GetMilliseconds();
    const bool capOn = false;
    pacer.WaitForFrameEnd(start, capOn);
    EXPECT_LT(platform.GetMilliseconds() - start, FramePacer::kFramePeriodMilliseconds);
}

} // namespace
