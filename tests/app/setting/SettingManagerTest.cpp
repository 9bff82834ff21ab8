/*
 * Drives a SettingManager through whole setting changes and checks the messages, the numbered
 * states and the timing. A request sent over the bus starts the change within the call, and each
 * Update then advances it by a frame. State 0 is idle, 2 the start of a change, 13 the wait for
 * packages and 20 the wait for the minimum duration. The test answers for the packages with
 * BundleLoaded and moves the clock itself. The fixture's content has no world, so spawning shows
 * in states and frame counts and not as entity events.
 */
#include "SettingDoubles.h"

#include "messages/MessageTypeIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace setting_test {
namespace {

// A manager over recording doubles, with two setting files ("A.xml" and "B.xml") and a clock
// the test moves.
class SettingManagerTest : public ::testing::Test {
protected:
    // The recorder is built from the bus and the event list, which works because both are declared
    // before it.
    SettingManagerTest() : recorder(&bus, events) {
        AddSettingFile("A.xml", "SettingA", 0);
        AddSettingFile("B.xml", "SettingB", 1);
        // The manager takes ownership of the bundle set, preparer and store, so a plain pointer to
        // each is kept before the move. Those pointers are valid only while the manager lives.
        auto bundleSetOwned = std::make_unique<RecordingBundleSet>(events);
        bundles = bundleSetOwned.get();
        auto preparerOwned = std::make_unique<ImmediatePreparer>();
        preparer = preparerOwned.get();
        auto storeOwned = std::make_unique<FakeStore>(events);
        store = storeOwned.get();
        // Leaves the world unset, so these tests look at the manager's sequence and not at world
        // members.
        SettingContent::Services contentServices;
        contentServices.dispatcher = &bus;
        contentServices.resources = &resources;
        contentFactory = std::make_unique<SettingContentFactory>(contentServices);

        SettingManagerServices services;
        services.resources = &resources;
        services.clock = &clock;
        services.contentFactory = contentFactory.get();
        services.bundleSet = std::move(bundleSetOwned);
        services.preparer = std::move(preparerOwned);
        services.instanceDataStore = std::move(storeOwned);
        manager = std::make_unique<SettingManager>(&bus, std::move(services));
        manager->SetSaveHandler(&saveHandler);
        manager->SetSoundSystem(&banks);
    }

    // Only a setting of type 0 saves on exit. With A as type 0 and B as type 1, the flag in a save
    // event tells whose map it was read from. Adding the same path again replaces the file.
    void AddSettingFile(const char* path, const char* id, int32_t type) {
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        KRPropertyMap::SetStringToken(*map, StringToken("SettingID"), StringToken(id));
        KRPropertyMap::SetInt(*map, StringToken("SettingType"), type);
        KRPropertyMap::SetBool(*map, StringToken("SaveOnExit"), type == 0);
        resources.files[path] = map;
    }

    // A null instance or story leaves its key out of the payload, which is not the same as sending
    // an empty token.
    void LoadSetting(const char16_t* path, const char* instance, const char* story) {
        KRIntrusivePointer<KRPropertyMap> payload = NewMap();
        KRPropertyMap::SetUnicodeString(*payload, StringToken("Setting"), KRUnicodeString(path));
        if (instance != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("InstanceName"),
                                          StringToken(instance));
        }
        if (story != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("StoryID"), StringToken(story));
        }
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::LoadSetting, payload.Get()));
        // Send delivers before it returns, so a test can check the new state on the next line
        // without running a frame.
        bus.Send(message.Get());
    }

    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            manager->Update();
        }
    }

    // Runs frames until the manager waits for its packages or is idle again.
    int32_t FramesUntilWaitingOrIdle() {
        // Runs at least one frame, even if the manager is idle at the start. The limit of 100
        // keeps a stuck change from hanging the test, so callers still have to check which state
        // was reached.
        int32_t frames = 0;
        do {
            manager->Update();
            ++frames;
        } while (manager->GetState() != 13 && manager->GetState() != 0 && frames < 100);
        return frames;
    }

    // Brings a setting up completely as the starting point of a test, with or without packages.
    void LoadFully(const char16_t* path, const char* story) {
        LoadSetting(path, nullptr, story);
        FramesUntilWaitingOrIdle();
        if (manager->GetState() == 13) {
            bundles->BundleLoaded();
        }
        // Well past the minimum duration of 3000 ms. Without it, any load but the first would stay
        // in state 20 and the loop below would not end.
        clock.now += 5000;
        while (manager->GetState() != 0) {
            manager->Update();
        }
    }

    // The order of these fields matters. The event list and the bus come first because the others
    // refer to them, and the manager comes last so that it is destroyed before the factory, clock,
    // resources and listeners it uses.
    Events events;
    KRMessageManager bus;
    MessageRecorder recorder;
    FakeClock clock;
    FakeResources resources{events};
    RecordingSaveHandler saveHandler{events};
    SoundBanks banks;
    RecordingBundleSet* bundles = nullptr;
    ImmediatePreparer* preparer = nullptr;
    FakeStore* store = nullptr;
    std::unique_ptr<SettingContentFactory> contentFactory;
    std::unique_ptr<SettingManager> manager;
};

TEST_F(SettingManagerTest, FirstLoadSendsTheWholeSequenceInOrder) {
    bundles->next = {"A.pkg", "Shared.pkg"};
    LoadSetting(u"A.xml", "Exhibit1", "PlayStory");
    // The change has already begun when the request returns; no frame has run yet.
    EXPECT_EQ(manager->GetState(), 2);
    FramesUntilWaitingOrIdle();
    ASSERT_EQ(manager->GetState(), 13);
    bundles->BundleLoaded();
    int32_t frames = 0;
    while (manager->GetState() != 0 && frames < 100) {
        manager->Update();
        ++frames;
    }
    // The save carries "false" because there is no earlier setting whose "SaveOnExit" could be
    // read. No "ShowSavingGameMessage true" appears, since the handler says it will not save.
    const Events expected = {
        "SettingIsChanging",
        "StopGameSimulation",
        "CloseGUI DevMissingResourcesScreen",
        "Save false SettingA",
        "ShowSavingGameMessage false",
        "SettingDeactivated",
        "ClearEntityDescriptions",
        "SettingFullyUnloaded",
        "AddResourceBundle A.pkg",
        "AddResourceBundle Shared.pkg",
        "BlockUntilResourceBundleLoaded Shared.pkg",
        "SettingBundleLoaded",
        "ApplySavedData Exhibit1",
        "SettingActivated SettingA",
        // The screens set up for the setting (its families) as it was asked for.
        "SetupGUIForSetting A.xml Exhibit1",
        "StartStory PlayStory",
        "SettingFullyLoaded",
    };
    EXPECT_EQ(events, expected);
    // 15 to 20 one per frame; the first load waits for no clock.
    EXPECT_EQ(frames, 6);
    EXPECT_TRUE(manager->IsSettingActive());
    // The store learns the instance through a call that leaves no event, so it is checked here.
    EXPECT_EQ(store->current, "Exhibit1");
    EXPECT_EQ(resources.requested.back(), "config/physics/collisionlayers.xml");
}

TEST_F(SettingManagerTest, ChangeFromAToBUnloadsSavesAndLoadsInOrder) {
    bundles->next = {"A.pkg"};
    LoadFully(u"A.xml", nullptr);
    // Drops the events of the first load, so the list below holds the change from A to B alone.
    events.clear();
    // Makes the manager announce the save, which adds "ShowSavingGameMessage true" ahead of the
    // save event.
    saveHandler.willSave = true;
    bundles->next = {"B.pkg"};
    LoadSetting(u"B.xml", nullptr, "BStory");
    FramesUntilWaitingOrIdle();
    bundles->BundleLoaded();
    // One millisecond more than the minimum duration. The clock has not moved since the request,
    // so the elapsed time is exactly 3001.
    clock.now += 3001;
    while (manager->GetState() != 0) {
        manager->Update();
    }
    const Events expected = {
        "SettingIsChanging",
        "StopGameSimulation",
        "CloseGUI DevMissingResourcesScreen",
        "RemoveResourceBundle A.pkg",
        "ShowSavingGameMessage true",
        // A's "SaveOnExit" with B's map.
        "Save true SettingB",
        "ShowSavingGameMessage false",
        "SettingDeactivated",
        "ClearEntityDescriptions",
        "SettingFullyUnloaded",
        "AddResourceBundle B.pkg",
        "BlockUntilResourceBundleLoaded B.pkg",
        "SettingBundleLoaded",
        "ApplySavedData ",
        // B is an exhibit (type 1).
        "ExhibitPlayReset true",
        "SettingActivated SettingB",
        "SetupGUIForSetting B.xml ",
        "StartStory BStory",
        "SettingFullyLoaded",
    };
    EXPECT_EQ(events, expected);
    // The type now comes from the file of B.
    EXPECT_EQ(manager->GetSettingType(), 1);
}

// The clock stays at 1000 for the whole first load, which still completes. The second load starts
// at 10000 and needs more than 3000 ms: at 13000 it waits, at 13001 it ends.
TEST_F(SettingManagerTest, OnlyTheFirstLoadSkipsTheMinimumDuration) {
    clock.now = 1000;
    LoadSetting(u"A.xml", nullptr, nullptr);
    Frames(40); // no packages: the build runs straight through
    EXPECT_EQ(manager->GetState(), 0);

    clock.now = 10000;
    LoadSetting(u"B.xml", nullptr, nullptr);
    Frames(40);
    EXPECT_EQ(manager->GetState(), 20);
    clock.now = 13000; // exactly 3000 ms still waits
    Frames(3);
    EXPECT_EQ(manager->GetState(), 20);
    clock.now = 13001;
    manager->Update();
    EXPECT_EQ(manager->GetState(), 0);
    EXPECT_EQ(events.back(), "SettingFullyLoaded");
}

TEST_F(SettingManagerTest, MinimumDurationSurvivesTheClockWrapping) {
    LoadFully(u"A.xml", nullptr);
    // Only 256 ms before the 32-bit clock wraps to zero.
    clock.now = 0xFFFFFF00u;
    LoadSetting(u"B.xml", nullptr, nullptr);
    Frames(40);
    // The sum wraps to 2744, which is smaller than the start time. The unsigned difference is
    // still 3000, so the load has to wait; one more millisecond makes it 3001 and ends it.
    // Comparing the two times directly would go wrong here.
    clock.now = 0xFFFFFF00u + 3000u; // wrapped past zero
    Frames(2);
    EXPECT_EQ(manager->GetState(), 20);
    clock.now += 1;
    manager->Update();
    EXPECT_EQ(manager->GetState(), 0);
}

TEST_F(SettingManagerTest, UnobtainableSettingFileKeepsTheOldSettingAndRestoresTheCap) {
    LoadFully(u"A.xml", nullptr);
    // Kept to show that the failed request leaves the very same content object in place, not a
    // rebuilt one.
    SettingContent* before = manager->GetSettingContent();
    // Turns the cap off on a load request and on again when a load ends, as the application
    // does; it hears the request after the manager.
    class FrameCap final : public KRUListener {
    public:
        // Created after the manager, so its subscription to the load request comes second.
        explicit FrameCap(KRMessageManager* bus) : KRUListener(bus) {
            bus->Subscribe(MsgType::LoadSetting, this);
            bus->Subscribe(MsgType::SettingFullyLoaded, this);
        }
        void OnMessage(KRMessage* message) override {
            // Just two messages are subscribed, so anything that is not the end of a load is a
            // load request and turns the cap off.
            on = message->GetTypeId() == MsgType::SettingFullyLoaded;
        }
        bool on = true;
    } cap(&bus);
    events.clear();
    LoadSetting(u"Missing.xml", nullptr, "Story");
    // The end message must not arrive during the request. This listener would then hear the end
    // first and the request second, and the cap would stay off.
    EXPECT_FALSE(cap.on);
    // Delivers the queued "SettingFullyLoaded", which turns the cap on again.
    bus.Update();
    EXPECT_TRUE(cap.on);
    EXPECT_EQ(events, (Events{"SettingIsChanging", "SettingFullyLoaded"}));
    EXPECT_EQ(manager->GetState(), 0);
    EXPECT_EQ(manager->GetSettingContent(), before);
    EXPECT_TRUE(manager->IsSettingActive());

    // The exit request is honoured afterwards, and the old setting's story was not kept.
    resources.files["Environments/Amv_VS/Data/VSStartupSetting.xml"] = NewMap();
    // The temporary pointer keeps the message alive until the whole statement, and with it the
    // delivery, is over.
    bus.Send(
        KRIntrusivePointer<KRMessage>(new KRMessage(MsgType::UnloadSettingAndSaveToExit)).Get());
    EXPECT_EQ(manager->GetState(), 2);
    EXPECT_EQ(resources.requested.back(), "Environments/Amv_VS/Data/VSStartupSetting.xml");
}

TEST_F(SettingManagerTest, UnobtainableFileDuringAChangeLetsThatChangeFinish) {
    LoadSetting(u"A.xml", nullptr, "AStory");
    // Three frames take the change from state 2 to state 5, so the second request arrives in the
    // middle of the unload.
    Frames(3);
    ASSERT_EQ(manager->GetState(), 5);
    events.clear();
    LoadSetting(u"Missing.xml", nullptr, "Other");
    // No "SettingFullyLoaded" here, unlike the failed request from idle: the change under way will
    // send its own when it ends.
    EXPECT_EQ(events, (Events{"SettingIsChanging"}));
    EXPECT_EQ(manager->GetState(), 5);
    Frames(40);
    EXPECT_EQ(manager->GetState(), 0);
    // The event before the final "SettingFullyLoaded". It shows that the failed request did not
    // replace the story of the running change.
    EXPECT_EQ(events[events.size() - 2], "StartStory AStory");
}

TEST_F(SettingManagerTest, EmptyPackageListGoesOnWithTheBuild) {
    bundles->next = {};
    LoadSetting(u"A.xml", nullptr, nullptr);
    Frames(8); // unload steps 2 to 9; the last runs on to 12, 14 and 15 at once
    EXPECT_EQ(manager->GetState(), 15);
    // One frame for each state from 15 to 20. This is the first load, so state 20 does not wait
    // for the clock.
    Frames(6);
    EXPECT_EQ(manager->GetState(), 0);
    EXPECT_EQ(events.back(), "SettingFullyLoaded");
}

TEST_F(SettingManagerTest, ExitRequestedDuringAChangeRunsOnceTheChangeEnds) {
    resources.files["Environments/Amv_VS/Data/VSStartupSetting.xml"] = NewMap();
    LoadSetting(u"A.xml", nullptr, nullptr);
    // Four frames lead from state 2 to state 6, where the exit request has to be kept for later
    // and must not disturb the change.
    Frames(4);
    bus.Send(
        KRIntrusivePointer<KRMessage>(new KRMessage(MsgType::UnloadSettingAndSaveToExit)).Get());
    EXPECT_TRUE(manager->IsExitPending());
    EXPECT_EQ(manager->GetState(), 6);
    // Stops in the frame that clears the request, so the state checked below is the very start of
    // the exit change.
    for (int32_t i = 0; i < 40 && manager->IsExitPending(); ++i) {
        manager->Update();
    }
    // The exit change began right after the load ended.
    EXPECT_FALSE(manager->IsExitPending());
    EXPECT_EQ(manager->GetState(), 2);
    ASSERT_GE(events.size(), 4u);
    // Counted from the end: the old load ends, the exit change announces itself, and its
    // "StopGameSimulation" and "CloseGUI" are the last two events.
    EXPECT_EQ(events[events.size() - 4], "SettingFullyLoaded");
    EXPECT_EQ(events[events.size() - 3], "SettingIsChanging");
    EXPECT_EQ(resources.requested.back(), "Environments/Amv_VS/Data/VSStartupSetting.xml");
}

TEST_F(SettingManagerTest, NewLoadWhileWaitingForPackagesRestartsAndLateAnswerIsIgnored) {
    bundles->next = {"A.pkg"};
    LoadSetting(u"A.xml", nullptr, "AStory");
    FramesUntilWaitingOrIdle();
    ASSERT_EQ(manager->GetState(), 13);
    // Sets only what the next Collect takes. The set still holds A.pkg, which the restarted change
    // has to remove first.
    bundles->next = {"B.pkg"};
    LoadSetting(u"B.xml", nullptr, nullptr);
    EXPECT_EQ(manager->GetState(), 2);
    // The double calls Continue whatever the state is, so it is up to the manager to ignore an
    // answer that comes outside state 13.
    bundles->BundleLoaded(); // A's package, too late
    EXPECT_EQ(manager->GetState(), 2);
    // Also drops the "SettingBundleLoaded" of the late answer, so the removal of A's package must
    // be the first event that follows.
    events.clear();
    FramesUntilWaitingOrIdle();
    EXPECT_EQ(events.front(), "RemoveResourceBundle A.pkg");
    bundles->BundleLoaded();
    clock.now += 4000;
    Frames(10);
    EXPECT_EQ(manager->GetState(), 0);
    // The restarted change has no story: A's was dropped with it.
    for (const std::string& event : events) {
        EXPECT_EQ(event.find("StartStory"), std::string::npos) << event;
    }
}

TEST_F(SettingManagerTest, NoStoryLoadNeverStartsAStory) {
    // Loads A with a story on purpose, so that a story left over from the earlier load would show
    // up in the second one.
    LoadFully(u"A.xml", "Story");
    events.clear();
    // This request carries just the path as a Unicode token, not a property map, so it has no
    // place for a story or an instance.
    KRIntrusivePointer<KRMessage> message(new UnicodeStringTokenMessage(
        MsgType::LoadSettingWithNoStory, UnicodeStringToken(u"B.xml")));
    bus.Send(message.Get());
    // Without packages these frames reach the wait for the minimum duration; moving the clock then
    // lets the load end.
    Frames(30);
    clock.now += 4000;
    Frames(2);
    ASSERT_EQ(manager->GetState(), 0);
    for (const std::string& event : events) {
        EXPECT_EQ(event.find("StartStory"), std::string::npos) << event;
    }
}

TEST_F(SettingManagerTest, SavedInstanceDataNamesTheSettingToLoad) {
    KRIntrusivePointer<KRPropertyMap> saved = NewMap();
    KRPropertyMap::SetUnicodeString(*saved, StringToken("Setting"), KRUnicodeString(u"B.xml"));
    store->settingData["Pen"] = saved;
    // The request names A.xml, but the saved data of the instance "Pen" names B.xml, and the saved
    // name wins.
    LoadSetting(u"A.xml", "Pen", nullptr);
    EXPECT_EQ(resources.requested.back(), "B.xml");
}

TEST_F(SettingManagerTest, SettingIsInactiveWhileItsContentUnloadsAndIsBuilt) {
    LoadFully(u"A.xml", nullptr);
    LoadSetting(u"B.xml", nullptr, nullptr);
    std::vector<std::pair<int32_t, bool>> seen;
    // The clock never moves, so the loop ends by its frame count with the manager waiting in state
    // 20. State 13 is not among the states seen, as there are no packages.
    for (int32_t i = 0; i < 30 && manager->GetState() != 0; ++i) {
        seen.emplace_back(manager->GetState(), manager->IsSettingActive());
        manager->Update();
    }
    for (const auto& [state, active] : seen) {
        // The old setting still counts as active in state 2, before the unload proper. From 3 to
        // 16 there is no usable setting, and from 17 on the new one counts.
        const bool expected = state == 2 || state >= 17;
        EXPECT_EQ(active, expected) << "state " << state;
    }
}

TEST_F(SettingManagerTest, UnloadWaitsForTheLoadStepAndBuildWaitsForSoundBanks) {
    LoadSetting(u"A.xml", nullptr, nullptr);
    // Set after the request but before the first frame, so the very first unload step already has
    // to wait.
    resources.loadStepDone = false;
    Frames(5);
    EXPECT_EQ(manager->GetState(), 2);
    resources.loadStepDone = true;
    banks.pending = true;
    Frames(30);
    // Thirty frames are far more than a whole load needs, so the pending sound bank is what holds
    // the build at 17.
    EXPECT_EQ(manager->GetState(), 17);
    banks.pending = false;
    // One frame each for the states 17, 18, 19 and 20, after which the manager is idle.
    Frames(4);
    EXPECT_EQ(manager->GetState(), 0);
}

TEST_F(SettingManagerTest, SavedEntitiesSpawnOnePerFrameAndGetPreparers) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* name : {"Fox", "Hare", "Owl"}) {
        KRIntrusivePointer<KRPropertyMap> instance = NewMap();
        KRPropertyMap::SetStringToken(*instance, StringToken("Name"), StringToken(name));
        AppendMap(*list, instance.Get());
    }
    store->saved["Pen"] = list;
    LoadSetting(u"A.xml", "Pen", nullptr);
    // The same eight frames as in the test without packages, leading straight to state 15. The
    // saved list was counted on the way.
    Frames(8);
    ASSERT_EQ(manager->GetState(), 15);
    EXPECT_EQ(bundles->collectedSaved, 3);
    // States 15, 16 and 17 take one frame each before the spawning begins.
    Frames(3);
    ASSERT_EQ(manager->GetState(), 18);
    Frames(3);
    EXPECT_EQ(manager->GetState(), 18); // three frames, three entities
    // The fourth frame finds the list used up and moves on, so three instances take four frames in
    // state 18.
    manager->Update();
    EXPECT_EQ(manager->GetState(), 19);
}

// A change started again while the saved instances spawn spawns every one of them: none is
// skipped, so none is missing from the next save.
TEST_F(SettingManagerTest, AChangeRestartedWhileSpawningSpawnsEverySavedInstance) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* name : {"Fox", "Hare", "Owl"}) {
        KRIntrusivePointer<KRPropertyMap> instance = NewMap();
        KRPropertyMap::SetStringToken(*instance, StringToken("Name"), StringToken(name));
        AppendMap(*list, instance.Get());
    }
    store->saved["Pen"] = list;
    LoadSetting(u"A.xml", "Pen", nullptr);
    // Eight frames to state 15 and three more to state 18, where the spawning starts.
    Frames(11);
    ASSERT_EQ(manager->GetState(), 18);
    // Two of the three instances are spawned, so the restart below comes with the list partly
    // used.
    Frames(2);
    ASSERT_EQ(manager->GetState(), 18);
    LoadSetting(u"A.xml", "Pen", nullptr);
    int32_t frames = 0;
    while (manager->GetState() != 18 && frames < 100) {
        manager->Update();
        ++frames;
    }
    int32_t spawnFrames = 0;
    // Counts the frames spent in the spawn state. A position left over from the first run would
    // give 2 here: one remaining instance and the closing step.
    while (manager->GetState() == 18 && spawnFrames < 100) {
        manager->Update();
        ++spawnFrames;
    }
    EXPECT_EQ(spawnFrames, 4); // one per saved instance, then the step that ends the list
}

// The setting's activation or the story its load starts may at once ask for another setting:
// that change runs whole, and what the finished load announces is still its own.
TEST_F(SettingManagerTest, ALoadAskedForWhileTheLoadEndsRunsWhole) {
    struct Redirect final : public KRUListener {
        Redirect(KRMessageManager* bus, int32_t trigger, std::function<void()> load)
            : KRUListener(bus), trigger(trigger), load(std::move(load)) {
            bus->Subscribe(trigger, this);
        }
        // A new listener is made for each trigger on the same bus, so the old one has to leave it
        // before it goes away.
        ~Redirect() override { GetManager()->Unsubscribe(trigger, this); }
        void OnMessage(KRMessage* /*message*/) override {
            if (!done) {
                // Set before the load is requested, because the load sends messages of its own.
                // The second setting also sends the trigger message when it finishes, and without
                // the flag it would ask for yet another load.
                done = true;
                load();
            }
        }
        int32_t trigger;
        std::function<void()> load;
        bool done = false;
    };
    // Covers both moments at which a listener can step in: the activation and the start of the
    // story. The second round starts with SettingB already loaded, so its loads also have to wait
    // for the minimum duration.
    for (const int32_t trigger : {MsgType::SettingActivated, MsgType::StartStory}) {
        SCOPED_TRACE(trigger);
        Redirect redirect(&bus, trigger, [this] { LoadSetting(u"B.xml", "PenB", "StoryB"); });
        events.clear();
        LoadSetting(u"A.xml", nullptr, "Intro");
        int32_t frames = 0;
        while (!redirect.done && frames < 200) {
            if (manager->GetState() == 13) {
                bundles->BundleLoaded();
            }
            // At 100 ms per frame the minimum duration passes after 31 frames, well within the
            // limit of 200.
            clock.now += 100;
            manager->Update();
            ++frames;
        }
        ASSERT_TRUE(redirect.done);
        // Tells only whether the line was sent, not when. The events are cleared at the start of
        // each round.
        const auto has = [this](const char* line) {
            return std::find(events.begin(), events.end(), line) != events.end();
        };
        // By now the change to B has been requested, yet the messages that close the first load
        // must still name A and its story. The trailing blank is the empty instance name.
        EXPECT_TRUE(has("SetupGUIForSetting A.xml "));
        EXPECT_TRUE(has("StartStory Intro"));
        frames = 0;
        while (manager->GetState() != 0 && frames < 200) {
            if (manager->GetState() == 13) {
                bundles->BundleLoaded();
            }
            clock.now += 100;
            manager->Update();
            ++frames;
        }
        ASSERT_NE(manager->GetSettingContent(), nullptr);
        // The second request must end as the active setting, with its own screens, instance and
        // story.
        EXPECT_STREQ(manager->GetSettingContent()->GetSettingID().CStr(), "SettingB");
        EXPECT_TRUE(manager->IsSettingActive());
        EXPECT_TRUE(has("SetupGUIForSetting B.xml PenB"));
        EXPECT_TRUE(has("StartStory StoryB"));
    }
}

// The preparer asks the manager for the saved instances while the packages load: by then the
// stored star animals must already be completed from their saved data.
TEST_F(SettingManagerTest, SavedInstancesAreCompletedBeforeThePreparerSeesThem) {
    using Log = std::vector<std::string>;
    class Loader final : public IInstanceDataLoader {
    public:
        // Both doubles write into one log, so the position of an entry tells which of the two ran
        // first.
        explicit Loader(Log& log) : m_log(log) {}
        void Prepare(const IKRPropertyContainer& /*setting*/,
                     IInstanceDataStore& /*store*/) override {
            m_log.push_back("complete");
        }
        void FlushInto(IInstanceDataStore& /*store*/) override {}

    private:
        Log& m_log;
    };
    class Preparer final : public IEntityInstancePreparer {
    public:
        explicit Preparer(Log& log) : m_log(log) {}
        void Start(ISettingLoadCallback* callback, const KRPropertyVector* /*saved*/,
                   ISavedEntityProvider* provider) override {
            KRIntrusivePointer<KRPropertyVector> list;
            // Asks the manager for the list in the same way a real preparer would, from inside
            // Start. The pointer is null beforehand, so "no list" in the log means that nothing
            // was supplied.
            provider->PrepareSavedEntities(list);
            m_log.push_back(list != nullptr ? "list" : "no list");
            callback->Continue();
        }
        void Reset() override {}

    private:
        Log& m_log;
    };
    // Declared before the manager below, whose loader and preparer write to it.
    Log log;
    auto storeOwned = std::make_unique<FakeStore>(events);
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyMap> star = NewMap();
    KRPropertyMap::SetBool(*star, StringToken("IsStarAnimal"), true);
    AppendMap(*list, star.Get());
    storeOwned->saved["Pen"] = list;
    SettingManagerServices services;
    services.resources = &resources;
    services.clock = &clock;
    services.contentFactory = contentFactory.get();
    services.preparer = std::make_unique<Preparer>(log);
    services.instanceDataLoader = std::make_unique<Loader>(log);
    services.instanceDataStore = std::move(storeOwned);
    // A second manager on the same bus. The fixture's manager hears the request as well, but only
    // this one is updated, and it has its own store.
    SettingManager own(&bus, std::move(services));
    KRIntrusivePointer<KRPropertyMap> payload = NewMap();
    KRPropertyMap::SetUnicodeString(*payload, StringToken("Setting"), KRUnicodeString(u"A.xml"));
    KRPropertyMap::SetStringToken(*payload, StringToken("InstanceName"), StringToken("Pen"));
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::LoadSetting, payload.Get()));
    bus.Send(message.Get());
    // State 15 comes after the preparer has called Continue, so both log entries exist by then.
    // The frame limit ends the loop if that state is never reached.
    for (int32_t i = 0; i < 20 && own.GetState() != 15; ++i) {
        own.Update();
    }
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "complete");
    EXPECT_EQ(log[1], "list");
}

TEST_F(SettingManagerTest, DefaultLightRigIsCopiedOnceWhileNoSettingIsActive) {
    class Copier final : public ILightRigCopier {
    public:
        KRIntrusivePointer<KRURefCounted> CreateCopy(KRURefCounted& /*rig*/) override {
            // Counts the copies, so a second one would be noticed even if the returned pointer
            // were the same.
            ++copies;
            return KRIntrusivePointer<KRURefCounted>(new KRURefCounted());
        }
        int32_t copies = 0;
    };
    // This manager never gets a load request, so it has no content and has to fall back on the
    // default rig.
    Copier copier;
    SettingManagerServices services;
    services.resources = &resources;
    services.clock = &clock;
    services.contentFactory = contentFactory.get();
    services.lightRigCopier = &copier;
    SettingManager own(&bus, std::move(services));
    // Must be set before the first call, since the resource double answers null until then.
    resources.resource = KRIntrusivePointer<KRURefCounted>(new KRURefCounted());
    KRURefCounted* rig = own.GetLightRig();
    EXPECT_NE(rig, nullptr);
    // The second call has to return the copy kept from the first, which is why the copier is used
    // just once.
    EXPECT_EQ(own.GetLightRig(), rig);
    EXPECT_EQ(copier.copies, 1);
    EXPECT_EQ(resources.requested.back(), "Environments/Lights/Data/default type 7");
    // The name reported while there is no setting to take one from.
    EXPECT_STREQ(own.GetEnvironmentName().CStr(), "None");
}

} // namespace
} // namespace setting_test
