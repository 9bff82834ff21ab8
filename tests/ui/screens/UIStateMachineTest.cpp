/*
 * Checks the table of UI states by feeding inputs to a freshly built machine. Each input either
 * returns the transition's result code and moves to a target state, or returns 0 and changes
 * nothing. A listener on the bus records the transition messages, including what the machine calls
 * current while they are delivered. Some tests walk from state to state, others jump with SetState
 * before each row so that the rows do not depend on each other.
 */
#include "ScreenTestSupport.h"

#include "ui/UIStateMachine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using screen_test::Journal;

// Gives -1 for a missing key, so an absent value fails the comparison with a real state and does
// not read as 0.
int32_t ReadState(const KRPropertyMap& map, const char* key) {
    const int32_t* value = map.GetValueOrDefault<int32_t>(StringToken(key), nullptr);
    return value != nullptr ? *value : -1;
}

// Reads the payload while it is delivered, and the machine's state at that moment.
class TransitionWatcher final : public KRUListener {
public:
    // Subscribes to transitions only. The machine is held by raw pointer and is asked during
    // delivery, so it must outlive the watcher.
    TransitionWatcher(KRMessageManager* bus, const UIStateMachine* machine)
        : KRUListener(bus), m_machine(machine) {
        bus->Subscribe(MsgType::UIStateTransition, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        // Holds a reference to the payload beyond the delivery, so the test can look at the map
        // again after later transitions.
        kept = KRIntrusivePointer<KRPropertyMap>(payload);
        // The two ids are copied at once, because the map they come from is reused and will show
        // other values after the next transition.
        seen.push_back({ReadState(*payload, "PreviousUIState"), ReadState(*payload, "NextUIState"),
                        m_machine->GetCurrentStateId()});
    }
    struct Seen {
        int32_t previous, next, currentDuringDelivery;
    };
    std::vector<Seen> seen;
    KRIntrusivePointer<KRPropertyMap> kept;

private:
    const UIStateMachine* m_machine;
};

TEST(UIStateMachine, WalksTheMenuFlowTable) {
    KRMessageManager bus;
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    TransitionWatcher watcher(&bus, machine.get());
    // A new machine already stands in the main menu, with no SetState needed, and its context
    // value there is 0.
    EXPECT_EQ(machine->GetStateCount(), 21u);
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kMainMenu);
    EXPECT_EQ(machine->GetCurrentStateValue(), 0);

    // One input with the expected return value, the state it leads to, and that state's context
    // value.
    struct Step {
        int32_t action, result, state, context;
    };
    // Each row starts where the previous one ended. Input 2 leads from the main menu to state 2
    // with result 3; the same input there returns 14 and stays in state 2. The last row returns to
    // the main menu, so the walk is a closed loop.
    const Step steps[] = {{2, 3, 2, 2},  {2, 14, 2, 2}, {1, 6, 15, 6}, {19, 7, 12, 6},
                          {5, 8, 13, 0}, {6, 9, 14, 0}, {0, 8, 13, 0}, {7, 6, 15, 6},
                          {0, 4, 15, 6}, {9, 3, 3, 1},  {0, 2, 1, 0}};
    // Follows the walk by hand, so the PreviousUIState of each message is compared with the test's
    // own record and not with the machine's.
    int32_t previous = ui_state::kMainMenu;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        EXPECT_EQ(machine->Go(step.action), step.result);
        EXPECT_EQ(machine->GetCurrentStateId(), step.state);
        EXPECT_EQ(machine->GetCurrentStateValue(), step.context);
        // Stops the test before back() is used on an empty list.
        ASSERT_FALSE(watcher.seen.empty());
        EXPECT_EQ(watcher.seen.back().previous, previous);
        EXPECT_EQ(watcher.seen.back().next, step.state);
        // Listeners run before the new state is current.
        EXPECT_EQ(watcher.seen.back().currentDuringDelivery, previous);
        previous = step.state;
    }
    // One message for each of the 11 steps, including the two that lead back to the state they
    // started from.
    EXPECT_EQ(watcher.seen.size(), 11u);
    // One map serves every transition: the kept payload shows the latest.
    EXPECT_EQ(watcher.kept.Get(), machine->GetTransitionMap());
    EXPECT_EQ(ReadState(*watcher.kept, "NextUIState"), ui_state::kMainMenu);
}

// A refused input has three signs: Go returns 0, the current state stays the same and no message
// is sent. An input outside the table's range, such as -7, is refused in the same way.
TEST(UIStateMachine, ActionsWithoutTransitionChangeNothing) {
    KRMessageManager bus;
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    TransitionWatcher watcher(&bus, machine.get());
    EXPECT_EQ(machine->Go(1), 0);
    EXPECT_EQ(machine->Go(-7), 0);
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kMainMenu);
    EXPECT_TRUE(watcher.seen.empty());

    // A state the table lacks: no state, and nothing moves until a known one is set.
    machine->SetState(29);
    // An unknown state reads as id -1 with context value 1, so the value alone cannot show that
    // there is no state. Every check for that has to use the id.
    EXPECT_EQ(machine->GetCurrentStateId(), -1);
    EXPECT_EQ(machine->GetCurrentStateValue(), 1);
    EXPECT_EQ(machine->Go(2), 0);
    // Neither the jump by SetState nor the refused input sent a transition message.
    EXPECT_TRUE(watcher.seen.empty());
    // Setting a known state brings the machine back to work, with no rebuild needed.
    machine->SetState(ui_state::kGalleryBrowse);
    EXPECT_EQ(machine->Go(19), 7);
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kInfoBrowse);
}

// The family hub shown after a family is entered, the exhibit hub, the tutorial's check on the
// way into play, the pause menu's three ways out of play, and the zoo hub the player comes back
// to, whose way to the main menu is not the first visit's (it saves the zoo).
TEST(UIStateMachine, TheFamilyHubsExhibitLeadsIntoPlayAndPlayBackToTheZoo) {
    KRMessageManager bus;
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    using namespace ui_state;
    // Each row is from, input, result, state and context. The result code does not identify the
    // target: leaving play for the exhibit hub and leaving its gallery both return 5, while 6 is
    // returned for the family hub and for the exhibit's gallery alike.
    const struct {
        int32_t from, input, result, state, context;
    } rows[] = {{kGalleryBrowse, 16, 5, kExhibitHubAdult, 0},
                {kGalleryBrowse, 9, 3, kZooHub, 1},
                {kExhibitHubAdult, 0, 4, kGalleryBrowse, 6},
                {kExhibitHubAdult, 15, 16, kCheckTutorialViewedAdult, 8},
                {kCheckTutorialViewedAdult, 15, 13, kExhibitPlayAdult, 0},
                {kCheckTutorialViewedAdult, 20, 13, kExhibitPlayAdult, 0},
                {kExhibitPlayAdult, 9, 3, kZooHub, 1},
                {kExhibitPlayAdult, 10, 5, kExhibitHubAdult, 0},
                {kExhibitPlayAdult, 20, 15, kTutorialHubAdult, 0},
                {kTutorialHubAdult, 0, 13, kExhibitPlayAdult, 0},
                {kGalleryBrowse, 18, 6, kGalleryBrowse, 6},
                {kExhibitHubAdult, 14, 6, kGalleryAdult, 0},
                {kGalleryAdult, 0, 5, kExhibitHubAdult, 0},
                {kGalleryAdult, 2, 5, kExhibitHubAdult, 0},
                {kGalleryAdult, 4, 8, kEditorHubAdult, 0},
                {kGalleryBrowse, 0, 4, kGalleryBrowse, 6},
                {kMainMenu, 3, 3, kZooHub, 1},
                {kExhibitHubAdult, 5, 8, kEditorHubAdult, 0},
                {kExhibitHubAdult, 19, 7, kInfoHubAdult, 0},
                {kZooHub, 0, 2, kMainMenu, 0},
                {kZooHub, 2, 14, kZooHub, 1},
                {kZooHub, 1, 6, kGalleryBrowse, 6},
                {kZooHub, 13, 12, kZooStats, 1},
                {kZooStats, 0, 3, kZooHub, 1},
                {kZooHub, 11, 10, kAwardsZoo, 1},
                {kAwardsZoo, 0, 3, kZooHub, 1},
                {kZooHub, 12, 11, kPhotos, 1},
                {kPhotos, 0, 3, kZooHub, 1},
                {kZooHub, 20, 15, kTutorialHubZoo, 1},
                {kTutorialHubZoo, 0, 3, kZooHub, 1}};
    for (const auto& row : rows) {
        // Labels a failure with the row in one number. The main menu has id 1, so its row with
        // input 3 appears as 103; inputs stay below 100, so two rows cannot share a label.
        SCOPED_TRACE(row.from * 100 + row.input);
        // Jumps straight to the row's start, so a failing row does not shift the ones after it.
        machine->SetState(row.from);
        EXPECT_EQ(machine->Go(row.input), row.result);
        EXPECT_EQ(machine->GetCurrentStateId(), row.state);
        EXPECT_EQ(machine->GetCurrentStateValue(), row.context);
    }
    // The family hub's nursery leads nowhere (the sample has no nursery and its hub no such
    // button), nor do the first visit's awards, photos and tutorial.
    TransitionWatcher watcher(&bus, machine.get());
    machine->SetState(kGalleryBrowse);
    EXPECT_EQ(machine->Go(17), 0);
    machine->SetState(kZooHubFirst);
    // The same inputs are accepted in kZooHub, as the rows above show; only the first visit's hub
    // refuses them.
    for (const int32_t input : {11, 12, 13, 20}) {
        EXPECT_EQ(machine->Go(input), 0) << input;
    }
    EXPECT_TRUE(watcher.seen.empty());
}

// The exhibit hub's info and editor come back to the exhibit hub, whichever way the player
// goes between them (the editor's templates included); the gallery's rows stay its own.
TEST(UIStateMachine, TheExhibitHubsInfoAndEditorComeBackToTheExhibitHub) {
    KRMessageManager bus;
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    using namespace ui_state;
    // The two families of states mirror each other. Input 7 returns 5 and leads to the exhibit hub
    // from kEditorHubAdult, returns 6 from kEditorBrowse, and returns 4 from kEditorFamilyHub, the
    // last two leading to the gallery. Changing the target of one must not carry over to the
    // others.
    const struct {
        int32_t from, input, result, state;
    } rows[] = {
        {kInfoHubAdult, 0, 5, kExhibitHubAdult},     {kInfoHubAdult, 5, 8, kEditorHubAdult},
        {kEditorHubAdult, 7, 5, kExhibitHubAdult},   {kEditorHubAdult, 8, 5, kExhibitHubAdult},
        {kEditorHubAdult, 6, 9, kTerravueHubAdult},  {kTerravueHubAdult, 2, 8, kEditorHubAdult},
        {kTerravueHubAdult, 0, 8, kEditorHubAdult},  {kInfoBrowse, 0, 6, kGalleryBrowse},
        {kEditorBrowse, 7, 6, kGalleryBrowse},       {kEditorBrowse, 8, 6, kGalleryBrowse},
        {kGalleryBrowse, 21, 8, kEditorFamilyHub},   {kEditorFamilyHub, 7, 4, kGalleryBrowse},
        {kEditorFamilyHub, 8, 4, kGalleryBrowse},    {kEditorFamilyHub, 6, 9, kTerravueFamilyHub},
        {kTerravueFamilyHub, 0, 8, kEditorFamilyHub}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from * 100 + row.input);
        machine->SetState(row.from);
        EXPECT_EQ(machine->Go(row.input), row.result);
        EXPECT_EQ(machine->GetCurrentStateId(), row.state);
    }
    // The player's walk: about, back; edit, templates, out of them, done.
    machine->SetState(kExhibitHubAdult);
    const struct {
        int32_t input, result, state;
    } walk[] = {{19, 7, kInfoHubAdult},    {0, 5, kExhibitHubAdult}, {5, 8, kEditorHubAdult},
                {6, 9, kTerravueHubAdult}, {0, 8, kEditorHubAdult},  {7, 5, kExhibitHubAdult}};
    for (const auto& step : walk) {
        SCOPED_TRACE(step.input);
        EXPECT_EQ(machine->Go(step.input), step.result);
        EXPECT_EQ(machine->GetCurrentStateId(), step.state);
    }
    // Like the exhibit hub, none of them is the gallery's browse context; other inputs lead
    // nowhere.
    for (const int32_t state : {kInfoHubAdult, kEditorHubAdult, kTerravueHubAdult}) {
        machine->SetState(state);
        EXPECT_EQ(machine->GetCurrentStateValue(), 0) << state;
        // Input 19 opens the info from the exhibit hub, yet has no transition in the three states
        // it leads on to; the state must be unchanged after the refusal.
        EXPECT_EQ(machine->Go(19), 0) << state;
        EXPECT_EQ(machine->GetCurrentStateId(), state);
    }
}

// Adding a state under an id that already exists replaces its value and its transitions but adds
// no entry, so the count stays at 21. The machine is in that state at the time and has to use the
// new definition at once.
TEST(UIStateMachine, ReplacingTheCurrentStateKeepsItCurrent) {
    KRMessageManager bus;
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    machine->AddState(ui_state::kMainMenu, 5);
    // Takes the input, the result and the target, and belongs to the state opened by AddState
    // until EndState closes it.
    machine->AddTransition(9, 4, ui_state::kZooHubFirst);
    machine->EndState();
    EXPECT_EQ(machine->GetStateCount(), 21u);
    EXPECT_EQ(machine->GetCurrentStateValue(), 5);
    // Input 2 worked in the main menu's old definition and is refused now, which shows that the
    // old transitions were dropped and not merged with the new one.
    EXPECT_EQ(machine->Go(2), 0);
    EXPECT_EQ(machine->Go(9), 4);
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kZooHubFirst);
}

} // namespace

// Starts in the main menu without SetState. Input 4 enters the first visit's hub with result 3,
// the same result and target that input 2 gives from there.
TEST(UIStateMachine, ZooHubAndGalleryInputsFollowTheTable) {
    KRMessageManager bus;
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    TransitionWatcher watcher(&bus, machine.get());
    EXPECT_EQ(machine->Go(4), 3);
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kZooHubFirst);
    EXPECT_EQ(watcher.seen.back().previous, ui_state::kMainMenu);
    EXPECT_EQ(watcher.seen.back().next, ui_state::kZooHubFirst);
    // Awards, photos, statistics and the tutorial have no transition in the first visit.
    for (int32_t input : {11, 12, 13, 20}) {
        EXPECT_EQ(machine->Go(input), 0) << input;
    }
    // Still only the message from entering the hub: the four refused inputs sent none.
    EXPECT_EQ(watcher.seen.size(), 1u);
    // A transition to the same state is a real one. It returns 14 and sends a message whose
    // previous and next ids are equal, unlike a refused input.
    EXPECT_EQ(machine->Go(2), 14);
    EXPECT_EQ(watcher.seen.back().previous, ui_state::kZooHubFirst);
    EXPECT_EQ(watcher.seen.back().next, ui_state::kZooHubFirst);
    const struct {
        int32_t input, result, state;
    } gallery[] = {{19, 7, ui_state::kInfoBrowse},
                   {2, 8, ui_state::kEditorBrowse},
                   {4, 8, ui_state::kEditorBrowse}};
    for (const auto& row : gallery) {
        // Reset for every row, because the accepted input of the previous row has left the
        // gallery.
        machine->SetState(ui_state::kGalleryBrowse);
        EXPECT_EQ(machine->GetCurrentStateValue(), 6);
        EXPECT_EQ(machine->Go(row.input), row.result) << row.input;
        EXPECT_EQ(machine->GetCurrentStateId(), row.state) << row.input;
    }
    const struct {
        int32_t state, context;
    } contexts[] = {{ui_state::kMainMenu, 0},      {ui_state::kZooHubFirst, 2},
                    {ui_state::kGalleryBrowse, 6}, {ui_state::kInfoBrowse, 6},
                    {ui_state::kEditorBrowse, 0},  {ui_state::kTerravueBrowse, 0}};
    for (const auto& row : contexts) {
        machine->SetState(row.state);
        EXPECT_EQ(machine->GetCurrentStateValue(), row.context) << row.state;
    }
}
