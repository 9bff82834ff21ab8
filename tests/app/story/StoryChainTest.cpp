/*
 * Checks what happens when the events a story sends on entering a state ask it, or another story,
 * to move again while that entry is still going on. The tests register stories in a StoryWorld,
 * send a start message and read the recorded messages back in order. Where entries are counted,
 * each is marked by a "TouchObject" event. Three bounds are covered: the length of one story's
 * chain, the depth to which stories nest, and the number of "GoToStoryState" messages waiting in
 * the queue.
 */
#include "StoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace story_test;

// Compares whole lines, so the tag "Ring1" does not also count the lines of "Ring10".
int32_t CountTagged(const Lines& lines, const std::string& tag) {
    return static_cast<int32_t>(std::count(lines.begin(), lines.end(), "TouchObject Tag=" + tag));
}

TEST(StoryChain, AMoveAskedForDuringAnEntryTakesEffectOnceTheEntryHasEnded) {
    StoryWorld world;
    // State 1 asks for the move to 2 between its two enter markers. Were the move made on the
    // spot, "exit 1" and "enter 2" would come before "after the ask".
    world.Register(StoryFile(
        "Order",
        {{1, Transition("ShowExhibitPlay", Outcome("default", 2)),
          Marker("enter 1") + Event("ShowExhibitPlay") + Marker("after the ask"), Marker("exit 1")},
         {2, "", Marker("enter 2")}}));
    world.SendStart("Order");
    EXPECT_EQ(world.recorder.Take(),
              (Lines{"StartStory StoryID=Order", "StartGameSimulation", "TouchObject Tag=enter 1",
                     "TouchObject Tag=after the ask", "TouchObject Tag=exit 1",
                     "TouchObject Tag=enter 2"}));
    EXPECT_EQ(world.StateOf("Order"), 2);
}

// Stories whose own events ask for them again: each used to recurse until the stack ran out.
TEST(StoryChain, StoriesThatAskForThemselvesStopAfterTheLongestChainWithAReport) {
    struct Case {
        const char* what;
        std::vector<std::string> stories;
        const char* started;
        // Entries of "<story> enter" markers expected, per story.
        std::vector<std::pair<std::string, int32_t>> entries;
        Lines reports;
        std::vector<std::pair<const char*, int32_t>> finalStates;
    };
    const std::string startSelf = Event("StartStory", Token("StoryID", "Self"));
    // The entry made by the start message counts towards the 64 like one made by a transition. In
    // the pair the odd entries are of state 1 and the even ones of state 2, so the 64th leaves it
    // in state 2. Ping and Pong take turns: after 64 entries each, Pong asks for Ping's 65th,
    // which is refused, so the one report names Ping although both stop.
    const Case cases[] = {
        {"a story that starts itself in its first state",
         {StoryFile("Self", {{1, "", Marker("Self enter") + startSelf}})},
         "Self",
         {{"Self", 64}},
         {"Story 'Self' made more than 64 transitions at once; its chain stops in state 1."},
         {{"Self", 1}}},
        {"two states whose enter messages move to each other",
         {StoryFile("Pair", {{1, Transition("ShowExhibitPlay", Outcome("default", 2)),
                              Marker("Pair enter") + Event("ShowExhibitPlay")},
                             {2, Transition("HideExhibitPlay", Outcome("default", 1)),
                              Marker("Pair enter") + Event("HideExhibitPlay")}})},
         "Pair",
         {{"Pair", 64}},
         {"Story 'Pair' made more than 64 transitions at once; its chain stops in state 2."},
         {{"Pair", 2}}},
        {"two stories that start each other",
         {StoryFile(
              "Ping",
              {{1, "", Marker("Ping enter") + Event("StartStory", Token("StoryID", "Pong"))}}),
          StoryFile(
              "Pong",
              {{1, "", Marker("Pong enter") + Event("StartStory", Token("StoryID", "Ping"))}})},
         "Ping",
         {{"Ping", 64}, {"Pong", 64}},
         {"Story 'Ping' made more than 64 transitions at once; its chain stops in state 1."},
         {{"Ping", 1}, {"Pong", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoryWorld world;
        ReportRecorder reports;
        for (const std::string& story : c.stories) {
            world.Register(story);
        }
        world.SendStart(c.started);
        const Lines lines = world.recorder.Take();
        for (const auto& [story, count] : c.entries) {
            EXPECT_EQ(CountTagged(lines, story + " enter"), count) << story;
        }
        EXPECT_EQ(reports.Take(), c.reports);
        for (const auto& [story, state] : c.finalStates) {
            EXPECT_EQ(world.StateOf(story), state) << story;
        }
    }
}

// The count is per go: a story cut short moves again, for another full chain, on the next
// message from outside.
TEST(StoryChain, TheNextMessageFromOutsideStartsAFreshChain) {
    StoryWorld world;
    ReportRecorder reports;
    world.Register(StoryFile("Pair", {{1, Transition("ShowExhibitPlay", Outcome("default", 2)),
                                       Marker("enter") + Event("ShowExhibitPlay")},
                                      {2, Transition("HideExhibitPlay", Outcome("default", 1)),
                                       Marker("enter") + Event("HideExhibitPlay")}}));
    world.SendStart("Pair");
    EXPECT_EQ(CountTagged(world.recorder.Take(), "enter"), 64);
    EXPECT_EQ(reports.Take().size(), 1u);
    // The story rests in state 2, which listens to "HideExhibitPlay". The message moves it to
    // state 1 as the first entry of the new chain, so the 64th is state 2 again and the second
    // round begins from the same place.
    for (int32_t round = 0; round < 2; ++round) {
        world.SendPlain("HideExhibitPlay");
        EXPECT_EQ(CountTagged(world.recorder.Take(), "enter"), 64);
        EXPECT_EQ(reports.Take().size(), 1u);
        EXPECT_EQ(world.StateOf("Pair"), 2);
    }
}

// A ring of more stories than transitions may nest: each starts the next from its first state.
// The deeper ones wait for the outermost to end instead of nesting further, and the ring ends
// when its stories have used their chains.
TEST(StoryChain, ARingOfStoriesDeeperThanTheNestingLimitEnds) {
    StoryWorld world;
    ReportRecorder reports;
    // Taken from the constant so that the ring stays deeper than the nesting limit if that limit
    // changes.
    const int32_t ring = Story::kMaxNestedTransitions + 4;
    for (int32_t i = 0; i < ring; ++i) {
        const std::string id = "Ring" + std::to_string(i);
        const std::string next = "Ring" + std::to_string((i + 1) % ring);
        world.Register(
            StoryFile(id, {{1, "", Marker(id) + Event("StartStory", Token("StoryID", next))}}));
    }
    world.SendStart("Ring0");
    const Lines lines = world.recorder.Take();
    for (int32_t i = 0; i < ring; ++i) {
        const std::string id = "Ring" + std::to_string(i);
        // A range is checked, not an exact count. At least one entry shows that no story of the
        // ring was lost while waiting, and the upper bound that none outran its chain.
        EXPECT_GE(CountTagged(lines, id), 1) << id;
        EXPECT_LE(CountTagged(lines, id), Story::kMaxChainedTransitions) << id;
        EXPECT_EQ(world.StateOf(id.c_str()), 1) << id;
    }
    const Lines reported = reports.Take();
    ASSERT_FALSE(reported.empty());
    for (const std::string& line : reported) {
        // Searching backwards from position 0 can match at the start of the line alone, which
        // makes this a prefix test. Which stories of the ring report is left open.
        EXPECT_EQ(line.rfind("Story 'Ring", 0), 0u) << line;
    }
    // Nothing is left waiting: a later start runs.
    world.SendStart("Ring3");
    EXPECT_GE(CountTagged(world.recorder.Take(), "Ring3"), 1);
}

} // namespace

namespace {

// Each chain enters state 2 many times, and every entry posts a "GoToStoryState" that starts
// another chain in the next delivery step: the queue would multiply each frame.
TEST(StoryChain, WaitingGoToStoryStateMessagesOfAStoryAreBounded) {
    StoryWorld world;
    ReportRecorder reports;
    world.Register(StoryFile(
        "Echo",
        {{1, Transition("ShowExhibitPlay", Outcome("default", 2)), Event("ShowExhibitPlay")},
         {2,
          Transition("HideExhibitPlay", Outcome("default", 1)) +
              Transition("GoToStoryState", Outcome("Back", 1)),
          Event("GoToStoryState", Token("StoryStateAction", "Back")) + Event("HideExhibitPlay")}}));
    world.SendStart("Echo");
    // Entries alternate between states 1 and 2, so a chain of 64 enters state 2 32 times and asks
    // for 32 posts. The queue keeps as many as the bound allows, given as 8 in the report below,
    // and the rest are dropped.
    EXPECT_EQ(world.bus.GetQueuedCount(), static_cast<size_t>(Story::kMaxPostedGoTos));
    for (int32_t frame = 0; frame < 4; ++frame) {
        // A delivered "Back" moves the story from state 2 to 1 and so begins a chain that posts
        // again, which is why the count is checked after each step.
        world.bus.Update();
        EXPECT_LE(world.bus.GetQueuedCount(), static_cast<size_t>(Story::kMaxPostedGoTos));
    }
    const Lines lines = reports.Take();
    // Searched for instead of compared as a whole, since the chains of this story reach their own
    // limit and are reported too.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Story 'Echo' has 8 \"GoToStoryState\" messages waiting; further ones "
                        "are dropped."),
              lines.end());
    EXPECT_TRUE(world.manager.FindStory(StringToken("Echo"))->IsRunning());
}

} // namespace
