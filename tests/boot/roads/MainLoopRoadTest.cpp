// The main loop of the running park: a frame runs its named steps in their order, each timed
// under its name, with the physics step announced between the message delivery and the
// attachments; while the game has lost the focus only rendering runs.
#include "SampleGameTest.h"

#include "app/GameApplication.h"
#include "app/UpdateDispatcher.h"
#include "messages/ValueMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> StepsRunSoFar(const UpdateDispatcher& dispatcher) {
    std::vector<std::string> names;
    for (const UpdateStepTiming& timing : dispatcher.GetTimings()) {
        names.emplace_back(timing.name.GetString().CStr());
    }
    return names;
}

// Which steps of the frame had run when the physics world announced its step.
class PhysicsStepWatch final : public KRUListener {
public:
    PhysicsStepWatch(KRMessageManager* bus, const UpdateDispatcher& dispatcher)
        : KRUListener(bus), m_dispatcher(dispatcher) {
        bus->Subscribe(MsgType::PrePhysicsSimStep, this);
    }
    void OnMessage(KRMessage*) override { before.push_back(StepsRunSoFar(m_dispatcher)); }
    std::vector<std::vector<std::string>> before;

private:
    const UpdateDispatcher& m_dispatcher;
};

class MainLoopRoad : public SampleGameSuite {};

TEST_F(MainLoopRoad, AFrameOfTheParkRunsItsNamedStepsInOrderAndStepsThePhysicsOnce) {
    UpdateDispatcher* dispatcher = Game()->GetUpdateDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    PhysicsStepWatch physics(Game()->GetMessageManager(), *dispatcher);
    HoldClock();
    RunSteppedFrame(33);
    physics.before.clear();
    dispatcher->ResetTimings();
    RunSteppedFrame(33);
    ReleaseClock();

    // Each name is listed where it first ran.
    EXPECT_EQ(StepsRunSoFar(*dispatcher),
              (std::vector<std::string>{"msgmgr", "attachmgr", "envmgr", "cameramgr", "delaytimer",
                                        "soundplayer", "updatesoundmgr", "soundemittermanager",
                                        "updateparticlemgr", "entmgr", "updateandrender"}));
    for (const UpdateStepTiming& timing : dispatcher->GetTimings()) {
        // The particles run again after the scene is drawn.
        const uint64_t runs = timing.name == StringToken("updateparticlemgr") ? 2u : 1u;
        EXPECT_EQ(timing.runs, runs) << timing.name.GetString().CStr();
        EXPECT_GE(timing.totalNanoseconds, timing.lastNanoseconds);
    }
    EXPECT_EQ(dispatcher->GetFrameCount(), 1u);
    EXPECT_EQ(physics.before, (std::vector<std::vector<std::string>>{{"msgmgr"}}))
        << "one physics step per frame, after the messages are delivered";
}

TEST_F(MainLoopRoad, WithoutTheFocusOnlyRenderingRunsUntilItComesBack) {
    UpdateDispatcher* dispatcher = Game()->GetUpdateDispatcher();
    GameApplication* application = Game()->GetApplication();
    ASSERT_TRUE(dispatcher != nullptr && application != nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    PhysicsStepWatch physics(bus, *dispatcher);
    BoolMessage lost(MsgType::LostAppFocus, false);
    bus->Send(&lost);
    ASSERT_TRUE(application->IsRenderOnly());
    dispatcher->ResetTimings();
    HoldClock();
    for (int32_t frame = 0; frame < 3; ++frame) {
        RunSteppedFrame(33);
    }
    EXPECT_EQ(StepsRunSoFar(*dispatcher), std::vector<std::string>{"updateandrender"});
    EXPECT_TRUE(physics.before.empty()) << "the physics waits while the game is paused";

    BoolMessage gained(MsgType::GainedAppFocus, false);
    bus->Send(&gained);
    EXPECT_FALSE(application->IsRenderOnly());
    dispatcher->ResetTimings();
    RunSteppedFrame(33);
    ReleaseClock();
    EXPECT_EQ(StepsRunSoFar(*dispatcher).size(), 11u);
    EXPECT_EQ(physics.before.size(), 1u);
}

} // namespace
