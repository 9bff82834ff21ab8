/*
 * Drives GameApplication one pass at a time over recording doubles and checks the order of steps,
 * the messages it sends and the state it reports. The fixture fills a services table with pointers
 * to its own members and hands it to the application. Messages reach the application through the
 * shared message manager, either at once by Send or queued by Post until a pass delivers them. The
 * platform double, the clocks and the pacer all work on one scripted time value, so a test moves
 * time by writing platform.now. Tests that need fresh application state build another
 * GameApplication over the same services, so counters in the doubles carry over unless they are
 * cleared.
 */
#include "LoopTestSupport.h"

#include "app/CommandLine.h"
#include "app/GameApplication.h"
#include "app/GameClock.h"
#include "app/StartupConfig.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/RandomGenerator.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/os/Signals.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

// Keeps just the type id, so nothing here depends on how long the message lives after delivery.
void CountingListener::OnMessage(KRMessage* message) {
    received.push_back(message->GetTypeId());
}

int CountingListener::Count(int32_t typeId) const {
    return static_cast<int>(std::count(received.begin(), received.end(), typeId));
}

namespace {

// Reads the platform's scripted time, so the frame clock, the game clock and the pacer share one
// timeline. The 64-bit value is cut to 32 bits, which loses nothing at the small times used here.
class ScriptedTimeSource : public IFrameTimeSource {
public:
    explicit ScriptedTimeSource(const ScriptedPlatform& platform) : m_platform(platform) {}
    uint32_t GetMilliseconds() override { return static_cast<uint32_t>(m_platform.now); }

private:
    const ScriptedPlatform& m_platform;
};

// One application over recording doubles for every service.
class LoopTest : public ::testing::Test {
protected:
    // The member initialisers pass references to log and platform, which are declared earlier and
    // so already exist. The application is built in the body, once the services table is full.
    // Both clocks start at 1000, the same value as the platform's first time, so no time has
    // passed before a test moves it.
    LoopTest()
        : timeSource(platform), frameClock(&timeSource, 1000),
          gameClock(&manager, &timeSource, 1000), dispatcher(log), pacer(platform),
          physics(log, "physics"), attachments(log, "attachments"), gameTasks(log, "tasks"),
          environment(log, "environment"), cameras(log, "cameras"), delays(log, "delays"),
          collisionSounds(log, "collisionsounds"), meshes(log, "meshes"),
          buildFeedback(log, "buildfeedback"), soundPlayer(log, "soundplayer"),
          soundSystem(log, "soundsystem"), soundEmitters(log, "soundemitters"),
          settings(log, "settings"), scene(log), input(log), render(log) {
        services.commandLine = &commandLine;
        services.resourceDatabase = &database;
        services.frameClock = &frameClock;
        services.delayCallbacks = &delays;
        services.updateDispatcher = &dispatcher;
        services.physicsWorld = &physics;
        services.resourceSystem = &resources;
        services.startTime = &startTime;
        services.renderSystem = &render;
        services.soundSystem = &soundSystem;
        services.collisionSounds = &collisionSounds;
        services.soundEmitters = &soundEmitters;
        services.soundPlayer = &soundPlayer;
        services.gameClock = &gameClock;
        services.cameraManager = &cameras;
        services.attachmentManager = &attachments;
        services.environmentManager = &environment;
        services.sceneRenderStep = &scene;
        services.inputConfiguration = &input;
        services.storyManager = &stories;
        services.settingManager = &settings;
        services.buildFeedback = &buildFeedback;
        services.propertyMapFactory = &mapFactory;
        services.meshModification = &meshes;
        services.gameTasks = &gameTasks;
        services.platform = &platform;
        services.framePacer = &pacer;
        app = std::make_unique<GameApplication>(&manager, services);
        // These are the messages the application itself sends on focus changes and on quitting.
        // The listener lets tests count them apart from the state the application reports.
        for (int32_t type : {MsgType::Pause, MsgType::UnPause, MsgType::ExitApp}) {
            manager.Subscribe(type, &listener);
        }
    }

    // Delivery happens inside the call, so tests check the application's state straight after it
    // without running a pass.
    void Send(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        manager.Send(message.Get());
    }
    // The meaning of the flag depends on the type: with LostAppFocus true means minimised and
    // false means only unfocused, and with HomeButtonMenuActivation it tells whether the menu is
    // shown.
    void SendFlag(int32_t type, bool flag) {
        KRIntrusivePointer<KRMessage> message(new BoolMessage(type, flag));
        manager.Send(message.Get());
    }
    // The log of one pass, started clean.
    CallLog Pass() {
        // Without the clear, a second pass in the same test would be compared together with the
        // lines of the first.
        log.clear();
        app->RunPass();
        return log;
    }

    // Declared first so that the message names exist before the other members are built and are
    // torn down after all of them are gone.
    RegisteredMessageTypes types;
    KRMessageManager manager;
    CallLog log;
    ScriptedPlatform platform;
    ScriptedTimeSource timeSource;
    FrameClock frameClock;
    GameClock gameClock;
    RecordingDispatcher dispatcher;
    ScriptedPacer pacer;
    RecordingUpdatable physics, attachments, gameTasks, environment, cameras, delays,
        collisionSounds, meshes, buildFeedback, soundPlayer, soundSystem, soundEmitters, settings;
    RecordingSceneStep scene;
    RecordingInput input;
    RecordingRenderSystem render;
    RecordingStoryManager stories;
    RecordingResourceSystem resources;
    RecordingResourceDatabase database;
    PropertyMapFactory mapFactory;
    CommandLine commandLine;
    // Equal to the platform's initial time, so the run starts with an age of zero. The autoplay
    // test measures its limit from this value.
    uint64_t startTime = 1000;
    GameApplicationServices services;
    // Declared after the services it points to, so it is destroyed before them. Tests also reset
    // it by hand to get an application with fresh state.
    std::unique_ptr<GameApplication> app;
    CountingListener listener{&manager};
};

// Bracketed lines come from the dispatcher's RunStep and bare ones from the object's own Update. A
// bare line with no bracket before it, such as "physics" or "input", is a call that bypasses
// RunStep and so gets no timing. Particles run once inside the frame and once more after the
// scene.
const CallLog kRunningFrame = {"begin",
                               "[msgmgr]",
                               "physics",
                               "[attachmgr]",
                               "attachments",
                               "tasks",
                               "[envmgr]",
                               "environment",
                               "[cameramgr]",
                               "cameras",
                               "[delaytimer]",
                               "delays",
                               "collisionsounds",
                               "input",
                               "meshes",
                               "buildfeedback",
                               "[soundplayer]",
                               "soundplayer",
                               "[updatesoundmgr]",
                               "soundsystem",
                               "[soundemittermanager]",
                               "soundemitters",
                               "[updateparticlemgr]",
                               "particles",
                               "end",
                               "[entmgr]",
                               "settings",
                               "[updateandrender]",
                               "scene",
                               "[updateparticlemgr]",
                               "particles"};

// With the simulation stopped, physics, game tasks, environment, cameras, the sound player, the
// sound emitters and both particle updates drop out. Messages, attachments, delays, input,
// settings and the scene still run, in the same relative order.
const CallLog kStoppedFrame = {
    "begin",        "[msgmgr]",      "[attachmgr]",      "attachments",
    "[delaytimer]", "delays",        "collisionsounds",  "input",
    "meshes",       "buildfeedback", "[updatesoundmgr]", "soundsystem",
    "end",          "[entmgr]",      "settings",         "[updateandrender]",
    "scene"};

TEST_F(LoopTest, FrameRunsEveryStepInItsFixedOrder) {
    EXPECT_EQ(Pass(), kRunningFrame);
    resources.running = false;
    EXPECT_EQ(Pass(), kStoppedFrame);
    // Each named step is timed under its name; the particles twice a running frame.
    const UpdateStepTiming* particles =
        dispatcher.FindTiming(GetUpdateStepName(UpdateStep::ParticleManager));
    ASSERT_NE(particles, nullptr);
    // Both runs come from the first pass, since the stopped frame has no particle step. The frame
    // count below is 2 because the stopped pass also begins and ends a frame.
    EXPECT_EQ(particles->runs, 2u);
    EXPECT_EQ(dispatcher.FindTiming(GetUpdateStepName(UpdateStep::BackdropManager)), nullptr);
    EXPECT_EQ(dispatcher.GetFrameCount(), 2u);
}

TEST_F(LoopTest, MessageStepDeliversWhatWasPosted) {
    KRIntrusivePointer<KRMessage> exit(new KRMessage(MsgType::ExitApp));
    // Post only queues, so the quit flag is still clear until the "[msgmgr]" step of the next pass
    // delivers the message.
    manager.Post(exit.Get());
    EXPECT_FALSE(app->IsQuitRequested());
    Pass();
    EXPECT_TRUE(app->IsQuitRequested());
}

TEST_F(LoopTest, AutoplayQuitsAfterTheLimitBetweenEndOfFrameAndSettingStep) {
    commandLine.autoplay = true;
    platform.now = startTime + GameApplication::kAutoplayMilliseconds;
    Pass();
    EXPECT_FALSE(app->IsQuitRequested()) << "exactly the limit is not past it";
    // The time is set afresh rather than raised by one, because the pacer may have moved
    // platform.now during the pass before. One millisecond past the limit is the first value that
    // quits.
    platform.now = startTime + GameApplication::kAutoplayMilliseconds + 1;
    const CallLog frame = Pass();
    EXPECT_TRUE(app->IsQuitRequested());
    // The rest of the frame still runs.
    EXPECT_EQ(frame, kRunningFrame);

    commandLine.autoplay = false;
}

TEST_F(LoopTest, ClockAndControllerAdvanceOncePerFramePassOnly) {
    const uint32_t before = gameClock.GetRunningMilliseconds();
    platform.now += 50;
    Pass();
    EXPECT_EQ(platform.controllerPolls, 1);
    // A cap wait can push platform.now further within the same pass, so an exact gain of 50 shows
    // that the clocks take their reading before the wait.
    EXPECT_EQ(gameClock.GetRunningMilliseconds(), before + 50u);
    EXPECT_EQ(frameClock.GetRunningMilliseconds(), before + 50u);
    EXPECT_EQ(pacer.capWaits, 1);
}

// A minimised application sends no Pause. It goes inactive, and its passes only sleep, without
// even the message step. Regaining focus asks for one skipped pass, which neither logs nor sleeps,
// and the pass after it is a whole frame. As nothing was paused, no UnPause follows.
TEST_F(LoopTest, MinimiseSleepsWithoutFramesAndRestoreSkipsExactlyOnePass) {
    SendFlag(MsgType::LostAppFocus, true);
    EXPECT_TRUE(app->IsInactive());
    EXPECT_EQ(listener.Count(MsgType::Pause), 0);
    const uint64_t clockBefore = frameClock.GetRunningMilliseconds();
    EXPECT_TRUE(Pass().empty());
    EXPECT_TRUE(Pass().empty());
    EXPECT_EQ(pacer.sleeps, (std::vector<uint32_t>{33, 33}));
    // The two sleeps moved the scripted time by 66 ms, yet the frame clock stands still because
    // inactive passes do not update it.
    EXPECT_EQ(frameClock.GetRunningMilliseconds(), clockBefore);
    EXPECT_EQ(platform.controllerPolls, 0);

    SendFlag(MsgType::GainedAppFocus, false);
    EXPECT_FALSE(app->IsInactive());
    EXPECT_EQ(app->GetSkipPasses(), 1u);
    EXPECT_TRUE(Pass().empty());
    EXPECT_EQ(Pass(), kRunningFrame);
    // Still the two sleeps from the inactive passes: the skipped pass returns without sleeping.
    EXPECT_EQ(pacer.sleeps.size(), 2u);
    EXPECT_EQ(listener.Count(MsgType::UnPause), 0);
}

// Repeated focus messages must send one Pause and one UnPause. The game clock counts pauses, so a
// second Pause for the same loss would need a second UnPause before the game ran again.
TEST_F(LoopTest, FocusLossPausesOnceRendersOnlyAndResumesOnce) {
    SendFlag(MsgType::LostAppFocus, false);
    SendFlag(MsgType::LostAppFocus, false);
    EXPECT_EQ(listener.Count(MsgType::Pause), 1);
    EXPECT_TRUE(app->IsRenderOnly());
    EXPECT_TRUE(scene.paused);
    EXPECT_TRUE(gameClock.IsPaused());

    const uint32_t clockBefore = gameClock.GetRunningMilliseconds();
    platform.now += 500;
    // A render-only pass has no "begin" or "end" and skips the message step. Only the scene is
    // drawn, and the 500 ms that went by never reach the game clock.
    EXPECT_EQ(Pass(), (CallLog{"[updateandrender]", "scene"}));
    EXPECT_EQ(gameClock.GetRunningMilliseconds(), clockBefore);
    EXPECT_EQ(platform.controllerPolls, 0);

    SendFlag(MsgType::GainedAppFocus, false);
    SendFlag(MsgType::GainedAppFocus, false);
    EXPECT_EQ(listener.Count(MsgType::UnPause), 1);
    EXPECT_FALSE(app->IsRenderOnly());
    EXPECT_FALSE(scene.paused);
    EXPECT_FALSE(gameClock.IsPaused());
    EXPECT_EQ(Pass(), kRunningFrame);
}

// With focus handling disabled, the loss leaves the application in its normal state, so the later
// gain has nothing to undo and sends no UnPause either.
TEST_F(LoopTest, DisabledAppFocusNeitherPausesNorResumes) {
    platform.SetAppFocusDisabled(true);
    SendFlag(MsgType::LostAppFocus, false);
    EXPECT_FALSE(app->IsRenderOnly());
    EXPECT_EQ(Pass(), kRunningFrame);
    SendFlag(MsgType::GainedAppFocus, false);
    EXPECT_EQ(listener.Count(MsgType::Pause), 0);
    EXPECT_EQ(listener.Count(MsgType::UnPause), 0);
}

// Loading and the menu both turn the frame cap off, but each case also checks the loading flag and
// the hints, because the three do not move together. A load begun under the menu sets the loading
// flag yet sends no new hint, and its end leaves the cap off while the menu is up.
TEST_F(LoopTest, FrameCapFollowsSettingLoadsAndTheHomeMenu) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> messages; // type, flag (-1 for a plain message)
        bool capOn;
        bool loading;
        // The values passed to SetLoadingHint, in call order, so a missing or repeated hint fails
        // the case too.
        std::vector<bool> hints;
    };
    // In the case where the menu is hidden during a load, LoadSetting clears the cap and hints
    // true, showing the menu hints false, and hiding it hints true again because the load is still
    // going on. The cap nevertheless comes back on, so both the cap and the loading flag end up
    // true.
    const std::vector<Case> cases = {
        {"load", {{MsgType::LoadSetting, -1}}, false, true, {true}},
        {"load then loaded",
         {{MsgType::LoadSettingWithNoStory, -1}, {MsgType::SettingFullyLoaded, -1}},
         true,
         false,
         {true, false}},
        {"unload to exit", {{MsgType::UnloadSettingAndSaveToExit, -1}}, false, true, {true}},
        {"menu shown", {{MsgType::HomeButtonMenuActivation, 1}}, false, false, {false}},
        {"load under the menu leaves the cap",
         {{MsgType::HomeButtonMenuActivation, 1}, {MsgType::LoadSetting, -1}},
         false,
         true,
         {false}},
        {"menu hidden during a load turns the cap back on",
         {{MsgType::LoadSetting, -1},
          {MsgType::HomeButtonMenuActivation, 1},
          {MsgType::HomeButtonMenuActivation, 0}},
         true,
         true,
         {true, false, true}},
        {"loaded under the menu leaves the cap off",
         {{MsgType::HomeButtonMenuActivation, 1},
          {MsgType::LoadSetting, -1},
          {MsgType::SettingFullyLoaded, -1}},
         false,
         false,
         {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning a new application directly would build it while the old one was still alive
        // and listening. Resetting first leaves one application on the manager, and the hints are
        // cleared after the old one has gone.
        app.reset();
        render.hints.clear();
        app = std::make_unique<GameApplication>(&manager, services);
        for (const auto& [type, flag] : c.messages) {
            if (flag < 0) {
                Send(type);
            } else {
                SendFlag(type, flag == 1);
            }
        }
        EXPECT_EQ(app->IsFrameCapOn(), c.capOn);
        EXPECT_EQ(app->IsSettingLoading(), c.loading);
        EXPECT_EQ(render.hints, c.hints);
        const int waitsBefore = pacer.capWaits;
        Pass();
        // The wait count runs on across the cases, so only its growth is compared. The scripted
        // pacer counts a call even with the cap off, so a growth of 0 means the application did
        // not call it.
        EXPECT_EQ(pacer.capWaits - waitsBefore, c.capOn ? 1 : 0);
    }
}

// The first pump reports the close, and the ExitApp sent for it ends the loop in that same pass,
// hence one pump and one message. RunMainLoop then shuts down before it returns, so the release of
// each service can be checked straight away.
TEST_F(LoopTest, ClosedWindowEndsTheGameInTheSamePassAndShutsDown) {
    platform.quitPosted = true;
    app->RunMainLoop();
    EXPECT_TRUE(app->IsQuitRequested());
    EXPECT_EQ(platform.pumps, 1);
    EXPECT_EQ(listener.Count(MsgType::ExitApp), 1);
    EXPECT_EQ(platform.uninstalledCounters, "AmbervaleApp");
    EXPECT_EQ(resources.runFinished, 1);
    EXPECT_EQ(stories.destroyed, 1);
    EXPECT_EQ(input.modes, (std::vector<std::pair<int32_t, int32_t>>{{0, -1}}));
    EXPECT_EQ(render.materialReleases, 1);
    EXPECT_EQ(database.finished, 1);
    // Focus and quit messages are no longer heard after shutdown.
    SendFlag(MsgType::LostAppFocus, true);
    EXPECT_FALSE(app->IsInactive());
}

// A way out that keeps the player's play: the close (or a quit signal) begins it and the game
// goes on until it sends "ExitApp"; a second close ends the game at once, and so does a way
// out that takes too long, each after the way out kept what it can at once; one that has
// nothing to keep lets the game end in the same pass.
TEST_F(LoopTest, AClosedWindowTakesTheWayOutFirst) {
    // The result of Begin decides the flow: true makes the quit wait for the way out, false lets
    // the application end at once. The counters show whether it was begun twice or cut short.
    class WayOut final : public IQuitWayOut {
    public:
        bool Begin() override {
            ++begun;
            return keeps;
        }
        void CutShort() override { ++cut; }
        bool keeps = true;
        int begun = 0;
        int cut = 0;
    } wayOut;
    // Each case runs two passes. The first takes the close, then the time moves by "waited", and
    // the second takes a further close if closedAgain is set. The last column is the quit state
    // after the second pass.
    const struct {
        const char* how;
        bool keeps;
        bool closedAgain;
        uint64_t waited;
        bool quit;
    } cases[] = {{"kept", true, false, 10, false},
                 {"closed again", true, true, 10, true},
                 {"too long", true, false, GameApplication::kWayOutMilliseconds + 100, true},
                 {"nothing to keep", false, false, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        app.reset();
        app = std::make_unique<GameApplication>(&manager, services);
        app->SetQuitWayOut(&wayOut);
        const int exitsBefore = listener.Count(MsgType::ExitApp);
        wayOut.keeps = c.keeps;
        wayOut.begun = 0;
        wayOut.cut = 0;
        platform.quitPosted = true;
        Pass();
        EXPECT_EQ(wayOut.begun, 1);
        // After the first pass only the case with nothing to keep has quit, because Begin returned
        // false there.
        EXPECT_EQ(app->IsQuitRequested(), !c.keeps);
        platform.now += c.waited;
        // The first pump cleared the posted quit, so a second close has to be posted again for the
        // next pass to see it.
        platform.quitPosted = c.closedAgain;
        Pass();
        EXPECT_EQ(app->IsQuitRequested(), c.quit);
        EXPECT_EQ(wayOut.begun, 1);
        // CutShort is expected once where a way out was under way and the game quit regardless, as
        // in "closed again" and "too long". With nothing to keep there is nothing to cut, so the
        // count stays 0.
        EXPECT_EQ(wayOut.cut, c.keeps && c.quit ? 1 : 0);
        // At most one ExitApp per application: in the last case it is sent in the first pass, and
        // the second pass must not send another.
        EXPECT_EQ(listener.Count(MsgType::ExitApp) - exitsBefore, c.quit ? 1 : 0);
    }
}

// Leaving the park takes frames: a window that loses its focus or is minimised, before the close
// or while the way out runs, must not hold the setting change until the way out runs out.
TEST_F(LoopTest, TheWayOutRunsWholeFramesWhateverTheFocus) {
    class WayOut final : public IQuitWayOut {
    public:
        bool Begin() override { return true; }
    } wayOut;
    // The two flags cover both kinds of focus loss, each arriving before or after the close.
    // Without a way out, the unfocused cases would only render and the minimised ones would only
    // sleep.
    const struct {
        const char* how;
        bool minimised;
        bool beforeTheClose;
    } cases[] = {{"focus lost on the way", false, false},
                 {"minimised on the way", true, false},
                 {"closed while unfocused", false, true},
                 {"closed while minimised", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        app.reset();
        app = std::make_unique<GameApplication>(&manager, services);
        app->SetQuitWayOut(&wayOut);
        if (c.beforeTheClose) {
            SendFlag(MsgType::LostAppFocus, c.minimised);
        }
        platform.quitPosted = true;
        Pass();
        platform.quitPosted = false;
        if (!c.beforeTheClose) {
            SendFlag(MsgType::LostAppFocus, c.minimised);
        }
        const uint32_t clockBefore = frameClock.GetRunningMilliseconds();
        platform.now += 40;
        EXPECT_EQ(Pass(), kRunningFrame);
        // At least 40 rather than exactly 40, since the frame cap in the pass before may have
        // added its own wait to the scripted time.
        EXPECT_GE(frameClock.GetRunningMilliseconds(), clockBefore + 40u);
        EXPECT_FALSE(app->IsQuitRequested());
        // The game clock belongs to the fixture and outlives each application, so a pause left
        // open here would carry over into the next case.
        SendFlag(MsgType::GainedAppFocus, false);
    }
}

TEST_F(LoopTest, TheEndOfTheMainLoopTellsHowManyFramesRan) {
    Pass();
    Pass();
    // The pass that takes the quit still runs its frame.
    platform.quitPosted = true;
    // Passes run directly count as well: two from above and the one inside the loop make the 3 in
    // the text.
    app->RunMainLoop();
    EXPECT_EQ(platform.debugText, "main loop ended after 3 frames\n");
}

// ExitAppCheck does not quit by itself. It asks the platform to quit, which posts the request, and
// the next pass finds it in the pump and handles it like a closed window.
TEST_F(LoopTest, ExitAppCheckGoesThroughTheQuitMessage) {
    Send(MsgType::ExitAppCheck);
    EXPECT_TRUE(platform.quitPosted);
    EXPECT_FALSE(app->IsQuitRequested());
    Pass();
    EXPECT_TRUE(app->IsQuitRequested());
}

TEST_F(LoopTest, QuitSignalBecomesTheQuitMessage) {
    // An assertion and not an expectation, because without the handler the SIGTERM raised next
    // would by default end the test process.
    ASSERT_TRUE(amv::os::InstallQuitSignalHandlers());
    // raise returns only after the handler has run, so the signal is already recorded when the
    // next line reads it.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(amv::os::GetLastQuitSignal(), SIGTERM);
    app->RunMainLoop();
    EXPECT_EQ(listener.Count(MsgType::ExitApp), 1);
    EXPECT_EQ(database.finished, 1);
    // The main loop has already taken the signal, so none is left to take. The handlers are
    // process-wide and are put back for the tests that follow.
    EXPECT_FALSE(amv::os::TakeQuitSignal());
    amv::os::RestoreQuitSignalHandlers();
}

// A startup location from either the command line or the configuration picks the tool list and
// wins over the fast intro, as the third case shows with both set. Without a location, fastIntro
// chooses between the other two lists.
TEST_F(LoopTest, StartPicksTheStoryListAndStartsResources) {
    struct Case {
        const char* what;
        const char* commandSetting;
        const char* configSetting;
        bool fastIntro;
        const char* list;
    };
    const Case cases[] = {
        {"retail", nullptr, nullptr, false, "RetailStartupGameStories"},
        {"fast intro", nullptr, nullptr, true, "FastIntroGameStories"},
        {"config location", nullptr, "zoo_b", true, "ToolStartupGameStories"},
        {"command line location", "zoo_a", nullptr, false, "ToolStartupGameStories"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandLine line;
        if (c.commandSetting != nullptr) {
            line.startupLocation.SetSetting(c.commandSetting);
        }
        StartupConfig config;
        config.fastIntro = c.fastIntro;
        if (c.configSetting != nullptr) {
            config.startupLocation.SetSetting(c.configSetting);
        }
        services.commandLine = &line;
        stories.lists.clear();
        // A second application beside the fixture's own, built after services points at this
        // case's command line. That line lives for one round only, so the pointer is set back
        // after the loop.
        GameApplication started(&manager, services);
        started.Start(config);
        EXPECT_EQ(stories.lists, std::vector<std::string>{c.list});
    }
    EXPECT_EQ(resources.starts, 4);
    services.commandLine = &commandLine;
}

// Mode 0 leaves the generator alone, and mode 1 seeds it from the clock even with an automation
// name and a location. Mode 2 seeds only when neither is given, so automated runs and runs with a
// chosen location keep the earlier sequence.
TEST_F(LoopTest, StartSeedsTheGeneratorAsTheConfigurationSays) {
    struct Case {
        int32_t mode;
        const char* automation;
        bool location;
        bool seeds;
    };
    const Case cases[] = {
        {0, "", false, false},      {1, "myrun", true, true}, {2, "", false, true},
        {2, "myrun", false, false}, {2, "", true, false},
    };
    constexpr uint32_t kEarlierSeed = 7;
    platform.now = 123456;
    RandomGenerator generator;
    RandomGenerator::Seed(static_cast<uint32_t>(platform.now));
    const int32_t fromClock = generator.Rand();
    RandomGenerator::Seed(kEarlierSeed);
    const int32_t fromEarlier = generator.Rand();
    // If both seeds gave the same first number, the check in the loop could not tell whether Start
    // had seeded.
    ASSERT_NE(fromClock, fromEarlier);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CommandLine line;
        line.automationName = c.automation;
        if (c.location) {
            line.startupLocation.SetInstance(StringToken("MyZoo"));
        }
        StartupConfig config;
        config.randomInitialization = c.mode;
        services.commandLine = &line;
        GameApplication started(&manager, services);
        // Seeded after construction and right before Start, so the first number drawn afterwards
        // depends on Start alone: it matches the clock seed 123456 if Start seeded and the seed 7
        // if not.
        RandomGenerator::Seed(kEarlierSeed);
        started.Start(config);
        EXPECT_EQ(generator.Rand(), c.seeds ? fromClock : fromEarlier);
        EXPECT_STREQ(dispatcher.GetAutomationName().GetString().CStr(), c.automation);
    }
    services.commandLine = &commandLine;
}

// Uses a second application because the fixture's was built before these names were registered.
// The constructor pushes the cursor and Shutdown closes it.
TEST_F(LoopTest, CursorIsPushedAtStartAndClosedAtShutdown) {
    // The interface's names, as its module will register them.
    const int32_t pushCursor =
        KRMessageTypeRegistry::Instance().Register(StringToken("PushCursor"));
    const int32_t closeGui = KRMessageTypeRegistry::Instance().Register(StringToken("CloseGUI"));
    KRMessageFactory::Instance().RegisterPrototype(closeGui,
                                                   new KRGUIMessage(closeGui, StringToken("")));
    class PayloadListener : public KRUListener {
    public:
        using KRUListener::KRUListener;
        void OnMessage(KRMessage* message) override {
            auto* withMap = dynamic_cast<KRPropertyMapMessage*>(message);
            // A failed assertion returns from OnMessage, so a message without a property map fails
            // the test and is not dereferenced.
            ASSERT_NE(withMap, nullptr);
            for (const char* key : {"CursorName", "GUIName"}) {
                if (const StringToken* value =
                        KRPropertyMap::FindValue<StringToken>(*withMap->GetPayload(), key)) {
                    texts.emplace_back(value->GetString().CStr());
                }
            }
        }
        std::vector<std::string> texts;
    } payloads(&manager);
    manager.Subscribe(pushCursor, &payloads);
    manager.Subscribe(closeGui, &payloads);
    // Subscribed after the fixture's application was built, so the single message counted below
    // comes from cursorApp.
    CountingListener initialised(&manager);
    manager.Subscribe(MsgType::InitializeGUICursors, &initialised);

    GameApplication cursorApp(&manager, services);
    EXPECT_EQ(initialised.Count(MsgType::InitializeGUICursors), 1);
    EXPECT_EQ(payloads.texts, std::vector<std::string>{"General"});
    cursorApp.Shutdown();
    EXPECT_EQ(payloads.texts, (std::vector<std::string>{"General", "PlayerCursor"}));
}

} // namespace
