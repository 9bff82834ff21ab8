/*
 * Follows stories from their files to their end: Init reads the configuration and the listed
 * files, a start message runs a story at once or after its package is loaded, transitions move it,
 * and a stop or restart makes it leave its state. The tests build story texts, send messages
 * through a StoryWorld and compare the recorded lines, so the order of messages is part of what is
 * fixed here. Taking the recorded lines empties the record, which is why some calls drop the
 * result before the step under test.
 */
#include "StoryTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace story_test;

// Two states: "ShowExhibitPlay" moves 1 to 2, "HideExhibitPlay" moves 2 back to 1; each state
// marks its entry and exit.
std::string TwoStateStory(const std::string& id, const std::string& package = "") {
    // The tags carry the story id, so that the lines of two stories in one world can be told
    // apart. With an empty package a start runs the story at once; otherwise it waits for the
    // loaded notice.
    return StoryFile(id,
                     {{1, Transition("ShowExhibitPlay", Outcome("default", 2)),
                       Marker(id + " enter 1"), Marker(id + " exit 1")},
                      {2, Transition("HideExhibitPlay", Outcome("default", 1)),
                       Marker(id + " enter 2"), Marker(id + " exit 2")}},
                     package);
}

TEST(StoryManager, InitRegistersTheListedStoriesAndStartsTheStartupListOfItsKey) {
    StoryWorld world;
    // Two of the four listed files yield no story: "Missing.xml" has no text and "NoStates.xml"
    // lacks its "StoryStateData". Neither ends the reading, as "Play.xml" after them is still
    // registered. The start-up list names Play before Boot, the reverse of the file list, so that
    // the two orders can be told apart.
    world.files.texts["Config/Story/StoryManagerConfig.xml"] =
        "<Config>" + Wide("GameStoryDirectory", "Stories/") +
        Vector("GameStoryList", Wide("", "Boot.xml") + Wide("", "Missing.xml") +
                                    Wide("", "NoStates.xml") + Wide("", "Play.xml")) +
        Map("GameStoriesRunAtStartup",
            Vector("FastIntroGameStories", Token("", "Play") + Token("", "Boot")) +
                Vector("RetailStartupGameStories", Token("", "Boot"))) +
        "</Config>";
    world.files.texts["Stories/Boot.xml"] = TwoStateStory("Boot");
    world.files.texts["Stories/Play.xml"] = TwoStateStory("Play");
    world.files.texts["Stories/NoStates.xml"] = "<Story>" + Token("StoryID", "Empty") + "</Story>";

    world.manager.Init(StringToken("FastIntroGameStories"));
    // The directory is put in front of each listed name, and the files are asked for in list
    // order, the missing one included.
    EXPECT_EQ(world.files.requests,
              (Lines{"Config/Story/StoryManagerConfig.xml", "Stories/Boot.xml",
                     "Stories/Missing.xml", "Stories/NoStates.xml", "Stories/Play.xml"}));
    EXPECT_TRUE(world.files.synchronousOnly);
    EXPECT_EQ(Utf8(world.manager.GetStoryDirectory()), "Stories/");
    std::vector<StringToken> ids;
    world.manager.GetStoryIDs(ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], StringToken("Boot"));
    EXPECT_EQ(ids[1], StringToken("Play"));
    // Started in list order, each with its simulation start before its first state.
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"StartGameSimulation", "TouchObject Tag=Play enter 1", "StartGameSimulation",
                     "TouchObject Tag=Boot enter 1"}));
    EXPECT_EQ(world.StateOf("Boot"), 1);
    EXPECT_EQ(world.StateOf("Play"), 1);
}

TEST(StoryManager, StartsNothingWithoutItsListKeyOrWithoutAConfiguration) {
    StoryWorld world;
    // Without a configuration text Init leaves the manager with no stories, and it can be called
    // again once there is one.
    world.manager.Init(StringToken("RetailStartupGameStories"));
    std::vector<StringToken> ids;
    world.manager.GetStoryIDs(ids);
    EXPECT_TRUE(ids.empty());

    world.files.texts["Config/Story/StoryManagerConfig.xml"] =
        "<Config>" + Vector("GameStoryList", Wide("", "Boot.xml")) +
        Map("GameStoriesRunAtStartup", Vector("ToolStartupGameStories", Token("", "Boot"))) +
        "</Config>";
    // Without "GameStoryDirectory" the names stand alone.
    world.files.texts["Boot.xml"] = TwoStateStory("Boot");
    // The configuration has a list for "ToolStartupGameStories" alone, so with this key the story
    // is registered but not started. StateOf answers 0 for a story that is in no state.
    world.manager.Init(StringToken("RetailStartupGameStories"));
    world.manager.GetStoryIDs(ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(world.StateOf("Boot"), 0);
    EXPECT_TRUE(world.recorder.Take().empty());
}

TEST(StoryManager, AStoryWithoutPackageStartsAtOnceAndGetsItsDataAfterItsFirstState) {
    StoryWorld world;
    // The first state's events copy "Color", but the data comes after them.
    world.Register(StoryFile(
        "Plain",
        {{1, Transition("ShowExhibitPlay", Outcome("default", 2)),
          Event("TouchObject", Token("Tag", "first"), {"Color"})},
         {2, "", Event("TouchObject", Token("Tag", "second"), {"Color", "NextStoryID"})}}));
    world.SendStart("Plain", {{"Color", "Red"}});
    // The first event names "Color" too, yet its line ends after the tag: a named entry that
    // cannot be found is left out, and the event is still sent.
    EXPECT_EQ(world.recorder.Take(), (Lines{"StartStory StoryID=Plain Color=Red",
                                            "StartGameSimulation", "TouchObject Tag=first"}));
    const Story* story = world.manager.FindStory(StringToken("Plain"));
    ASSERT_NE(story, nullptr);
    ASSERT_NE(story->GetData(), nullptr);
    EXPECT_EQ(*KRPropertyMap::FindValue<StringToken>(*story->GetData(), StringToken("Color")),
              StringToken("Red"));

    world.SendPlain("ShowExhibitPlay");
    // The data is there by now, so "Color" is copied. "NextStoryID" was not in the start message,
    // so no StoryID is added.
    EXPECT_EQ(world.recorder.Take(), (Lines{"TouchObject Tag=second Color=Red"}));
    EXPECT_EQ(world.StateOf("Plain"), 2);

    // Unknown ids start nothing.
    world.SendStart("Nobody");
    EXPECT_EQ(world.recorder.Take(), (Lines{"StartStory StoryID=Nobody"}));
}

TEST(StoryManager, DynamicDataCopiesTheNamedEntriesAndNextStoryIdBecomesTheStoryId) {
    StoryWorld world;
    world.Register(StoryFile("Chain", {{1, Transition("ShowExhibitPlay", Outcome("default", 2))},
                                       {2, Transition("HideExhibitPlay", Outcome("default", 1)),
                                        Event("StartStory", Token("Tag", "next"),
                                              {"NextStoryID", "Color", "Absent"})}}));
    world.SendStart("Chain", {{"NextStoryID", "Sequel"}, {"Color", "Red"}});
    world.recorder.Take();
    world.SendPlain("ShowExhibitPlay");
    // The event's own entries come first, then the copied ones in the order they are named. The
    // value of "NextStoryID" goes out under "StoryID", the entry by which a start message names
    // its story, so one description can start whichever story the data holds. "Absent" is not in
    // the data and adds nothing.
    EXPECT_EQ(world.recorder.Take(), (Lines{"StartStory Tag=next StoryID=Sequel Color=Red"}));

    // The description keeps nothing of one run's data: a later start without data copies none.
    world.SendPlain("HideExhibitPlay");
    world.SendStart("Chain");
    world.SendPlain("ShowExhibitPlay");
    // Had the first run written its copies into the description, the last line would still carry
    // "Sequel" and "Red".
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"StartStory StoryID=Chain", "StartGameSimulation", "StartStory Tag=next"}));
}

TEST(StoryManager, APackageStoryWaitsForItsOwnPackageWithItsOwnData) {
    StoryWorld world;
    world.Register(TwoStateStory("Alpha", "Alpha.pkg"));
    world.Register(TwoStateStory("Beta", "Beta.pkg"));

    // Both stories wait at the same time with different colours, and their packages are reported
    // in the reverse order below. Data matched by the order of the starts instead of by story
    // would end up swapped.
    world.SendStart("Alpha", {{"Color", "Red"}});
    world.SendStart("Beta", {{"Color", "Blue"}});
    // A start with a package sends the add, then the request for the loaded notice, and holds back
    // "StartGameSimulation" along with the first state.
    EXPECT_EQ(
        world.recorder.Take(),
        (Lines{"StartStory StoryID=Alpha Color=Red", "AddResourceBundle Alpha.pkg",
               "BlockUntilResourceBundleLoaded Alpha.pkg", "StartStory StoryID=Beta Color=Blue",
               "AddResourceBundle Beta.pkg", "BlockUntilResourceBundleLoaded Beta.pkg"}));
    EXPECT_EQ(world.manager.GetWaitingCount(), 2u);

    // Another package's notice starts nobody and takes no data.
    world.SendBundleLoaded("Other.pkg");
    // Beta began to wait second and is let in first: the package name decides, not the order of
    // the starts.
    world.SendBundleLoaded("Beta.pkg");
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"StartGameSimulation", "TouchObject Tag=Beta enter 1"}));
    EXPECT_TRUE(world.manager.IsWaitingForBundle(StringToken("Alpha")));
    EXPECT_EQ(world.StateOf("Alpha"), 0);

    world.SendBundleLoaded("Alpha.pkg");
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"StartGameSimulation", "TouchObject Tag=Alpha enter 1"}));
    for (const auto& [id, color] : {std::pair{"Alpha", "Red"}, std::pair{"Beta", "Blue"}}) {
        const Story* story = world.manager.FindStory(StringToken(id));
        ASSERT_NE(story->GetData(), nullptr) << id;
        EXPECT_EQ(*KRPropertyMap::FindValue<StringToken>(*story->GetData(), StringToken("Color")),
                  StringToken(color))
            << id;
    }
    EXPECT_EQ(world.manager.GetWaitingCount(), 0u);

    // A second notice of a package starts nothing again.
    world.SendBundleLoaded("Alpha.pkg");
    EXPECT_TRUE(world.recorder.Take().empty());
}

TEST(StoryManager, StopStoryRemovesThePackageEvenWhileTheStoryWaits) {
    StoryWorld world;
    world.Register(TwoStateStory("Alpha", "Alpha.pkg"));
    world.SendStart("Alpha");
    world.recorder.Take();

    // The package was added when the start came in, so it has to be removed although no state was
    // entered. With no state to leave, no exit event is sent.
    world.SendStop("Alpha");
    EXPECT_EQ(world.recorder.Take(), (Lines{"RemoveResourceBundle Alpha.pkg"}));
    EXPECT_FALSE(world.manager.IsWaitingForBundle(StringToken("Alpha")));
    // The notice may still arrive after the stop. The stop has ended the waiting, so it must not
    // start the story.
    world.SendBundleLoaded("Alpha.pkg");
    EXPECT_TRUE(world.recorder.Take().empty());
    EXPECT_EQ(world.StateOf("Alpha"), 0);

    // Running, it leaves its state as well.
    world.SendStart("Alpha");
    world.SendBundleLoaded("Alpha.pkg");
    world.recorder.Take();
    world.SendStop("Alpha");
    // The removal goes out before the exit events of the state.
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"RemoveResourceBundle Alpha.pkg", "TouchObject Tag=Alpha exit 1"}));
    EXPECT_EQ(world.StateOf("Alpha"), 0);
    // A stopped story no longer reacts.
    world.SendPlain("ShowExhibitPlay");
    EXPECT_TRUE(world.recorder.Take().empty());

    // Unknown ids and a token-less stop change nothing.
    world.SendStop("Nobody");
    // Unlike SendStop, this sends the message without setting a token, so it names no story.
    StringTokenMessage empty(MsgType::StopStory);
    world.Send(empty);
    EXPECT_TRUE(world.recorder.Take().empty());
}

// The package queue counts each add: a stop removes only what this story's start added, so
// that a package the setting or another story holds under the same name stays loaded.
TEST(StoryManager, AStoryRemovesItsPackageOnlyAsOftenAsItAddedIt) {
    StoryWorld world;
    world.Register(TwoStateStory("Alpha", "Shared.pkg"));

    // Never started: nothing of its own to remove, however often it is stopped.
    world.SendStop("Alpha");
    EXPECT_TRUE(world.recorder.Take().empty());

    // Started, started again while it runs (it waits for the loaded notice only), then stopped
    // twice.
    world.SendStart("Alpha");
    world.SendBundleLoaded("Shared.pkg");
    // The story already holds its one add, so this start asks for the notice without adding again.
    world.SendStart("Alpha");
    world.SendBundleLoaded("Shared.pkg");
    world.SendStop("Alpha");
    world.SendStop("Alpha");
    // One add stands against one removal: the first stop uses it up and the second sends nothing.
    // A removal per stop would take away a package that someone else still holds. The second
    // notice restarts the running story, which therefore leaves state 1 and enters it again.
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"StartStory StoryID=Alpha", "AddResourceBundle Shared.pkg",
                     "BlockUntilResourceBundleLoaded Shared.pkg", "StartGameSimulation",
                     "TouchObject Tag=Alpha enter 1", "StartStory StoryID=Alpha",
                     "BlockUntilResourceBundleLoaded Shared.pkg", "StartGameSimulation",
                     "TouchObject Tag=Alpha exit 1", "TouchObject Tag=Alpha enter 1",
                     "RemoveResourceBundle Shared.pkg", "TouchObject Tag=Alpha exit 1"}));
}

TEST(StoryManager, TransitionsRunExitThenEnterEventsInsideTheDeliveryAndTheLastOutcomeWins) {
    StoryWorld world;
    // Among outcomes with the same action the last one counts. The default of state 1 lists 2 and
    // then 3, so the story goes to 3, and the 9 under "other" plays no part. In state 3 the last
    // "Jump" is 99, a state the story does not have.
    world.Register(StoryFile(
        "Walk", {{1,
                  Transition("ShowExhibitPlay",
                             Outcome("default", 2) + Outcome("other", 9) + Outcome("default", 3)),
                  Marker("enter 1"), Marker("exit 1")},
                 {2, "", Marker("enter 2")},
                 {3,
                  Transition("GoToStoryState",
                             Outcome("default", 1) + Outcome("Jump", 2) + Outcome("Jump", 99)),
                  Marker("enter 3"), Marker("exit 3")}}));
    world.SendStart("Walk");
    world.recorder.Take();

    // Messages no state listens to change nothing.
    world.SendPlain("HideExhibitPlay");
    world.SendPlain("ShowExhibitPlay");
    // The lines are there as soon as SendPlain returns, with no bus update in between.
    EXPECT_EQ(world.recorder.Take(), (Lines{"TouchObject Tag=exit 1", "TouchObject Tag=enter 3"}));
    EXPECT_EQ(world.StateOf("Walk"), 3);

    // Sends a request as it would come from outside the story. A null argument leaves its entry
    // out of the payload, so that both a missing id and a missing action can be tried.
    auto goTo = [&](const char* storyId, const char* action) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (storyId != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("StoryID"), StringToken(storyId));
        }
        if (action != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("StoryStateAction"),
                                          StringToken(action));
        }
        KRPropertyMapMessage message(MsgType::GoToStoryState, payload.Get());
        world.Send(message);
    };
    // Another story's request, or one without an id, is not for this story.
    goTo("Other", "Jump");
    goTo(nullptr, "Jump");
    EXPECT_EQ(world.StateOf("Walk"), 3);
    // The last "Jump" names no state: the story stays where it is.
    goTo("Walk", "Jump");
    // An action that leads nowhere does not fall back on the default outcome, which would have
    // moved the story to state 1.
    EXPECT_EQ(world.StateOf("Walk"), 3);
    // Drops the lines of the three requests that moved nothing, so that the next check sees one
    // request alone.
    world.recorder.Take();
    // Without an action it is the default one.
    goTo("Walk", nullptr);
    EXPECT_EQ(world.recorder.Take(), (Lines{"GoToStoryState StoryID=Walk", "TouchObject Tag=exit 3",
                                            "TouchObject Tag=enter 1"}));
    EXPECT_EQ(world.StateOf("Walk"), 1);
}

TEST(StoryManager, EnterEventGoToIsPostedWithTheStoryIdAndExitEventGoToIsDropped) {
    StoryWorld world;
    // State 1 asks for a move while it is being left, state 2 while it is being entered. Neither
    // event carries a story id, and a request without one is ignored, so the id has to be added
    // when the enter event's request is posted.
    world.Register(StoryFile(
        "Posted",
        {{1, Transition("ShowExhibitPlay", Outcome("default", 2)), "",
          Event("GoToStoryState", Token("StoryStateAction", "Back"))},
         {2, Transition("GoToStoryState", Outcome("Ahead", 3)),
          Marker("enter 2") + Event("GoToStoryState", Token("StoryStateAction", "Ahead"))},
         {3, Transition("GoToStoryState", Outcome("Back", 1)), Marker("enter 3")}}));
    world.SendStart("Posted");
    world.recorder.Take();

    world.SendPlain("ShowExhibitPlay");
    // Nothing of the exit event reaches the bus; the enter event's request waits in the queue.
    EXPECT_EQ(world.recorder.Take(), (Lines{"TouchObject Tag=enter 2"}));
    // One message, not two: had the exit event's "Back" been posted as well, it would be waiting
    // here beside "Ahead".
    EXPECT_EQ(world.bus.GetQueuedCount(), 1u);
    // The move to 3 has only been asked for; the story stays in 2 until the queue is delivered.
    EXPECT_EQ(world.StateOf("Posted"), 2);

    // Delivers the waiting request, whose action "Ahead" leads to state 3. That state posts
    // nothing, so the queue is empty afterwards.
    world.bus.Update();
    EXPECT_EQ(world.recorder.Take(), (Lines{"GoToStoryState StoryID=Posted StoryStateAction=Ahead",
                                            "TouchObject Tag=enter 3"}));
    EXPECT_EQ(world.StateOf("Posted"), 3);
    EXPECT_EQ(world.bus.GetQueuedCount(), 0u);
}

TEST(StoryManager, RestartingARunningStoryLeavesItsStateFirst) {
    StoryWorld world;
    world.Register(TwoStateStory("Again"));
    world.SendStart("Again");
    world.SendPlain("ShowExhibitPlay");
    world.recorder.Take();

    // A restart goes to the first state, not back into state 2. "StartGameSimulation" is sent even
    // before the exit events of the state being left.
    world.SendStart("Again");
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"StartStory StoryID=Again", "StartGameSimulation",
                     "TouchObject Tag=Again exit 2", "TouchObject Tag=Again enter 1"}));
    // State 2 left for good: its transition no longer moves the story.
    world.SendPlain("HideExhibitPlay");
    EXPECT_EQ(world.StateOf("Again"), 1);
    world.SendPlain("ShowExhibitPlay");
    EXPECT_EQ(world.StateOf("Again"), 2);
}

TEST(StoryManager, EmptyAndMalformedStories) {
    StoryWorld world;
    // No states: it starts (the simulation with it) and is never running.
    EXPECT_EQ(world.Register("<Story>" + Token("StoryID", "Hollow") + Vector("StoryStateData", "") +
                             "</Story>"),
              StringToken("Hollow"));
    world.SendStart("Hollow");
    EXPECT_EQ(world.recorder.Take(), (Lines{"StartStory StoryID=Hollow", "StartGameSimulation"}));
    EXPECT_FALSE(world.manager.FindStory(StringToken("Hollow"))->IsRunning());

    // Without an id or without states there is no story to register.
    EXPECT_TRUE(
        world.Register("<Story>" + Vector("StoryStateData", State({1})) + "</Story>").IsEmpty());
    EXPECT_TRUE(world.Register("<Story>" + Token("StoryID", "NoStates") + "</Story>").IsEmpty());

    // An event without a description, or naming no message, is skipped; the rest still runs.
    world.Register(StoryFile(
        "Skips",
        {{1, "", Map("", Token("Other", "x")) + Event("NoSuchMessage") + Marker("after")}}));
    world.recorder.Take();
    world.SendStart("Skips");
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"StartStory StoryID=Skips", "StartGameSimulation", "TouchObject Tag=after"}));

    // The same id twice: the first registration is the one found.
    world.Register(TwoStateStory("Skips"));
    std::vector<StringToken> ids;
    world.manager.GetStoryIDs(ids);
    // Hollow and twice Skips: a repeated id is registered and listed again, even though a search
    // finds the first one.
    EXPECT_EQ(ids.size(), 3u);
    // The first Skips has one state and the second has two, so the number of states tells which
    // was found.
    EXPECT_EQ(world.manager.FindStory(StringToken("Skips"))->GetStates().size(), 1u);

    // Destroying the stories sends nothing and leaves no listener behind.
    world.manager.DestroyAllStories();
    ids.clear();
    world.manager.GetStoryIDs(ids);
    EXPECT_TRUE(ids.empty());
    world.SendPlain("ShowExhibitPlay");
    EXPECT_TRUE(world.recorder.Take().empty());
}

} // namespace

namespace {

// Entries of a type the story cannot use were skipped without a word.
TEST(StoryManager, EntriesOfWrongTypesAreReportedWithTheirFileAndPlace) {
    StoryWorld world;
    ReportRecorder reports;
    // The numbers given to the wrong entries are mere fillers, as the expected texts name an
    // entry's place and not its value. With the directory skipped, the story files are asked for
    // by their bare names.
    world.files.texts["Config/Story/StoryManagerConfig.xml"] =
        "<Config>" + Int("GameStoryDirectory", 1) +
        Vector("GameStoryList", Wide("", "Odd.xml") + Int("", 2) + Wide("", "NoId.xml")) +
        Map("GameStoriesRunAtStartup",
            Vector("RetailStartupGameStories", Token("", "Odd") + Int("", 3)) +
                Int("ToolStartupGameStories", 4)) +
        "</Config>";
    // The two entries have each other's types: the action has to be a string token and the state
    // id an int. This one outcome therefore gives two reports.
    const std::string wrongOutcome =
        Map("", Int("StoryStateAction", 1) + Token("StoryStateID", "x"));
    // Positions in the reports count skipped elements too: the int 6 is [0], so the first usable
    // state is [1] and the one with id 2 is [2]. The story starts in [1] even though its id cannot
    // be read, and its "runs" marker is still sent after the two skipped events before it.
    world.files.texts["Odd.xml"] =
        "<Story>" + Token("StoryID", "Odd") + Int("Packfile", 5) +
        Vector("StoryStateData",
               Int("", 6) +
                   Map("", Token("StoryStateID", "one") + Map("NextStateIDs", "") +
                               Vector("OnEnterEvents",
                                      Int("", 7) +
                                          Map("", Int("MessageDescription", 8) +
                                                      Vector("DynamicData", Int("", 9))) +
                                          Marker("runs"))) +
                   State({2,
                          Int("", 10) + "<Property name='' type='propertypair'>" + Int("Key", 11) +
                              Int("Value", 12) + "</Property>" +
                              Transition("ShowExhibitPlay", Int("", 13) + wrongOutcome),
                          "", Int("", 14)})) +
        "</Story>";
    world.files.texts["NoId.xml"] =
        "<Story>" + Int("StoryID", 15) + Map("StoryStateData", "") + "</Story>";

    world.manager.Init(StringToken("RetailStartupGameStories"));
    const std::string config = "Story configuration 'Config/Story/StoryManagerConfig.xml': ";
    const std::string odd = "Story file 'Odd.xml': ";
    const std::string states = odd + "\"StoryStateData\"";
    // The order follows the reading: the directory, the whole of "Odd.xml", the int after it in
    // "GameStoryList", "NoId.xml", and last the start-up list. "ToolStartupGameStories" is no
    // vector either but goes unreported here, because this run asks for another key.
    EXPECT_EQ(
        reports.Take(),
        (Lines{config + "\"GameStoryDirectory\" is not a unicode string; it is skipped.",
               odd + "\"Packfile\" is not a unicode string; the story starts without a package.",
               states + "[0] is not a property map; it is skipped.",
               states + "[1].\"StoryStateID\" is not an int; the state has the id 0 and no "
                        "transition reaches it.",
               states + "[1].\"NextStateIDs\" is not a property vector; the state moves nowhere.",
               states + "[1].\"OnEnterEvents\"[0] is not a property map; it is skipped.",
               states + "[1].\"OnEnterEvents\"[1].\"MessageDescription\" is not a property map; "
                        "the event is skipped.",
               states + "[1].\"OnEnterEvents\"[1].\"DynamicData\"[0] is not a string token; it is "
                        "skipped.",
               states + "[2].\"NextStateIDs\"[0] is not a property pair; it is skipped.",
               states + "[2].\"NextStateIDs\"[1].\"Key\" is not a string token naming a message; "
                        "the transition is never taken.",
               states + "[2].\"NextStateIDs\"[1].\"Value\" is not a property vector; the "
                        "transition moves nowhere.",
               states +
                   "[2].\"NextStateIDs\"[2].\"Value\"[0] is not a property map; it is skipped.",
               states + "[2].\"NextStateIDs\"[2].\"Value\"[1].\"StoryStateAction\" is not a string "
                        "token; the outcome matches no action.",
               states + "[2].\"NextStateIDs\"[2].\"Value\"[1].\"StoryStateID\" is not an int; the "
                        "outcome moves nowhere.",
               states + "[2].\"OnExitEvents\"[0] is not a property map; it is skipped.",
               config + "an element of \"GameStoryList\" is not a unicode string; it is skipped.",
               "Story file 'NoId.xml': \"StoryID\" is not a string token; the file holds no story.",
               "Story file 'NoId.xml': \"StoryStateData\" is not a property vector; the file holds "
               "no story.",
               config + "an element of a start-up list is not a string token; it is skipped."}));
    // What could be read still runs.
    EXPECT_EQ(world.recorder.Take(), (Lines{"StartGameSimulation", "TouchObject Tag=runs"}));

    world.manager.DestroyAllStories();
    world.manager.Init(StringToken("ToolStartupGameStories"));
    const Lines again = reports.Take();
    ASSERT_FALSE(again.empty());
    // The last line alone is compared, since the reports on the configuration and the story files
    // come again before it.
    EXPECT_EQ(again.back(), config + "a start-up list is not a property vector; it is skipped.");
}

} // namespace
