// The composite handlers: groups of two lists, and switches between lists by a button.
#include "input/handlers/HandlerGroup.h"
#include "input/ControllerButtonMap.h"
#include "input/PlayerInputDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes each call as a sign and the handler's name into a log that several handlers share, so one
// list of lines shows the order of calls across a whole group.
class LoggingHandler final : public InputHandler {
public:
    LoggingHandler(const char* name, std::vector<std::string>* log) : m_name(name), m_log(log) {}
    void Activate() override { m_log->push_back("+" + m_name); }
    void Deactivate() override { m_log->push_back("-" + m_name); }
    void Update() override { m_log->push_back("u" + m_name); }
    void Refresh() override { m_log->push_back("r" + m_name); }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

using Lines = std::vector<std::string>;

class HandlerGroupTest : public ::testing::Test {
protected:
    HandlerGroupTest() {
        // Button 0 gets two keys. Hold moves only 277, so one of a button's keys is enough to hold
        // it.
        buttons.AddKey(0, 256);
        buttons.AddKey(0, 277);
    }
    InputHandler* Logged(const char* name) { return new LoggingHandler(name, &log); }
    // Swapping leaves the log empty, so each expectation sees only the calls made since the last
    // Take.
    Lines Take() {
        Lines taken;
        taken.swap(log);
        return taken;
    }
    void Hold(bool down) { device.SetKeyDown(277, down, 0); }

    PlayerInputDevice device;
    ControllerButtonMap buttons;
    Lines log;
};

TEST_F(HandlerGroupTest, AGroupActivatesBThenAEachBackwardsAndRunsTheRestAThenBForwards) {
    HandlerGroup group;
    group.Add(Logged("a1"), true);
    group.Add(Logged("b1"), false);
    group.Add(Logged("a2"), true);
    group.Add(Logged("b2"), false);
    // This group was built without a switch, so the handler has nowhere to go: "lost" appears in
    // none of the lines below.
    group.AddToSwitch(Logged("lost"));
    group.Activate();
    // Handlers were added as a1, b1, a2, b2. Activation walks the B list from its back, then the A
    // list from its back, so a1, the first one added, is activated last.
    EXPECT_EQ(Take(), (Lines{"+b2", "+b1", "+a2", "+a1"}));
    group.Update();
    EXPECT_EQ(Take(), (Lines{"ua1", "ua2", "ub1", "ub2"}));
    group.Refresh();
    EXPECT_EQ(Take(), (Lines{"ra1", "ra2", "rb1", "rb2"}));
    group.Deactivate();
    EXPECT_EQ(Take(), (Lines{"-a1", "-a2", "-b1", "-b2"}));
}

TEST_F(HandlerGroupTest, ASwitchHeldWhenItsModeBeginsBringsItsPressedListAtTheFirstUpdate) {
    // The raw pointer is kept because the group's own interface is used only for the pressed list;
    // the released list is filled through the switch itself.
    auto* buttonSwitch = new ButtonSwitchGroup(&device, &buttons, 0, 1);
    HandlerGroup group(buttonSwitch);
    group.AddToSwitch(Logged("pressed"));
    buttonSwitch->AddReleased(Logged("released"));
    group.Add(Logged("b"), false);
    Hold(true);
    group.Activate();
    // The switch logs nothing on activation, even with the button down. It looks at the button in
    // Update.
    EXPECT_EQ(Take(), (Lines{"+b"}));
    group.Update();
    // The new list is activated before the old one is deactivated, and it is updated in the same
    // frame. "-released" comes although that list was never activated, so a handler in a switch
    // must bear a Deactivate without an earlier Activate.
    EXPECT_EQ(Take(), (Lines{"+pressed", "-released", "upressed", "ub"}));
    group.Update();
    EXPECT_EQ(Take(), (Lines{"upressed", "ub"}));
    Hold(false);
    group.Update();
    EXPECT_EQ(Take(), (Lines{"+released", "-pressed", "ureleased", "ub"}));
    group.Refresh();
    // Refresh reaches both lists, the pressed one first, though only the released one is running
    // now.
    EXPECT_EQ(Take(), (Lines{"rpressed", "rreleased", "rb"}));
}

TEST_F(HandlerGroupTest, DeactivatedWhileHeldTheSwitchLetsGoOfItsPressedListAndStartsReleased) {
    ButtonSwitchGroup buttonSwitch(&device, &buttons, 0);
    buttonSwitch.AddPressed(Logged("pressed"));
    buttonSwitch.Activate();
    // Until the button has gone down once, the released list runs without an activation.
    buttonSwitch.Update();
    EXPECT_EQ(Take(), Lines{});
    Hold(true);
    buttonSwitch.Update();
    EXPECT_TRUE(buttonSwitch.IsHeld());
    // Drops the lines of the press, so the next expectation holds only what Deactivate does.
    Take();
    buttonSwitch.Deactivate();
    EXPECT_EQ(Take(), (Lines{"-pressed"}));
    // The key is still down here: the held state belongs to the switch and is cleared with the
    // mode.
    EXPECT_FALSE(buttonSwitch.IsHeld());
    // Still held at the next activation: pressed again at its first update.
    buttonSwitch.Activate();
    buttonSwitch.Update();
    EXPECT_EQ(Take(), (Lines{"+pressed", "upressed"}));
}

} // namespace
