/*
 * Checks when handlers are activated, updated and deactivated, by comparing the log they write
 * with an exact list of calls. A PlayerInputHandlerSet maps a mode of a layer to handlers and
 * passes them to an ActiveHandlerList. Leaving handlers are deactivated inside the switching call,
 * while joining ones wait as pending. The list's Update first updates the active handlers and then
 * commits the pending ones, so a handler gets its first update one frame after its activation.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "input/ActiveHandlerList.h"
#include "properties/input/InputHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Writes every call it gets into a shared log, as "<name> <call>".
class LoggedHandler final : public InputHandler {
public:
    LoggedHandler(const char* name, std::vector<std::string>& log, float value = 0.0f)
        : m_name(name), m_log(log), m_value(value) {}
    void Activate() override {
        // The line is logged before the hook runs, so calls the hook causes appear after the call
        // that caused them.
        m_log.push_back(m_name + " activate");
        if (onActivate) {
            onActivate();
        }
    }
    void Deactivate() override {
        m_log.push_back(m_name + " deactivate");
        if (onDeactivate) {
            onDeactivate();
        }
    }
    void Update() override {
        m_log.push_back(m_name + " update");
        if (onUpdate) {
            onUpdate();
        }
    }
    float GetValue() const override { return m_value; }
    std::function<void()> onUpdate;
    std::function<void()> onActivate;
    std::function<void()> onDeactivate;

private:
    std::string m_name;
    // Refers to the fixture's log, which has to outlive the handler.
    std::vector<std::string>& m_log;
    float m_value;
};

using Log = std::vector<std::string>;

class HandlerSetTest : public ::testing::Test {
protected:
    // The fixture keeps a reference in m_handlers, so the raw pointer handed back stays valid for
    // the whole test, even after a list has dropped the handler. The cast holds because nothing
    // but LoggedHandler objects goes into that vector.
    LoggedHandler* Make(const char* name, float value = 0.0f) {
        m_handlers.emplace_back(new LoggedHandler(name, log, value));
        return static_cast<LoggedHandler*>(m_handlers.back().Get());
    }
    // Runs a frame and answers what it logged.
    Log Frame() {
        // Drops what was logged since the last frame, such as the deactivations of a SetMode. A
        // test that cares about those must look at the log before it calls Frame.
        log.clear();
        active.Update();
        Log frame;
        frame.swap(log);
        return frame;
    }

    // Declared first and so destroyed last, after the lists and handlers that may still write to
    // it.
    Log log;
    ActiveHandlerList active;
    PlayerInputHandlerSet set{&active};
    std::vector<KRIntrusivePointer<InputHandler>> m_handlers;
};

TEST_F(HandlerSetTest, SwitchingKeepsSharedHandlersAndActivatesAtTheCommit) {
    LoggedHandler* shared = Make("shared");
    LoggedHandler* general = Make("general");
    LoggedHandler* lockOn = Make("lockon");
    LoggedHandler* groom = Make("groom");
    set.Add(2, shared, 0);
    set.Add(4, shared, 0);
    set.Add(2, general, 0);
    set.Add(4, lockOn, 0);
    set.Add(5, groom, 0);
    // Layer 7 was never given a handler. Asking for its mode answers -1 and does not create the
    // layer, as the null from FindLayer then shows.
    EXPECT_EQ(set.GetMode(7), -1);
    EXPECT_EQ(set.FindLayer(7), nullptr);

    set.SetMode(2, 0);
    EXPECT_TRUE(log.empty());
    // There is no update line here: the update pass ran before the commit, when nothing was active
    // yet.
    EXPECT_EQ(Frame(), (Log{"shared activate", "general activate"}));
    EXPECT_EQ(Frame(), (Log{"shared update", "general update"}));

    // 2 to 4: the shared handler runs on without a call; the other goes at once.
    set.SetMode(4, 0);
    EXPECT_EQ(log, (Log{"general deactivate"}));
    EXPECT_EQ(Frame(), (Log{"shared update", "lockon activate"}));
    EXPECT_EQ(Frame(), (Log{"shared update", "lockon update"}));

    // The same mode again changes nothing.
    log.clear();
    set.SetMode(4, 0);
    EXPECT_TRUE(log.empty());

    // 4 to 5: the groom mode shares nothing.
    set.SetMode(5, 0);
    // The log is read before a frame runs, which proves that the deactivations happen inside
    // SetMode.
    EXPECT_EQ(log, (Log{"shared deactivate", "lockon deactivate"}));
    EXPECT_EQ(Frame(), (Log{"groom activate"}));

    // No mode: everything of the layer stops; a mode without handlers leaves nothing running.
    log.clear();
    set.SetMode(-1, 0);
    EXPECT_EQ(log, (Log{"groom deactivate"}));
    EXPECT_TRUE(Frame().empty());
    EXPECT_TRUE(active.GetActive().empty());
    EXPECT_EQ(set.GetMode(0), -1);
}

TEST_F(HandlerSetTest, LowerValuesUpdateFirstAndEqualsKeepTheirOrder) {
    LoggedHandler* late = Make("zero");
    LoggedHandler* second = Make("zero2");
    LoggedHandler* early = Make("minus99", -99.0f);
    LoggedHandler* last = Make("plus", 5.0f);
    for (InputHandler* handler :
         {static_cast<InputHandler*>(late), static_cast<InputHandler*>(last),
          static_cast<InputHandler*>(second), static_cast<InputHandler*>(early)}) {
        active.Add(handler);
    }
    // This frame only activates the four handlers; the order under test is that of the updates in
    // the next one.
    Frame();
    // The values are 0, 5, 0 and -99 in the order of adding. Sorting gives -99, 0, 0, 5, and the
    // two zeros stay as they were added.
    EXPECT_EQ(Frame(), (Log{"minus99 update", "zero update", "zero2 update", "plus update"}));
}

TEST_F(HandlerSetTest, AHandlerRemovingItselfStopsAtOnceAndItsSlotGoesAtTheCommit) {
    LoggedHandler* quitter = Make("quitter");
    LoggedHandler* stayer = Make("stayer", 1.0f);
    LoggedHandler* added = Make("added", 2.0f);
    active.Add(quitter);
    active.Add(stayer);
    Frame();
    // Changes the list while its Update is walking it. The walk must still reach the stayer after
    // the quitter's removal, and must not run the added handler early.
    quitter->onUpdate = [this, quitter, added] {
        active.Remove(quitter);
        // Joins at this frame's commit and updates from the next.
        active.Add(added);
    };
    EXPECT_EQ(Frame(),
              (Log{"quitter update", "quitter deactivate", "stayer update", "added activate"}));
    // The stayer and the added handler; the quitter's slot is gone once the commit is over.
    EXPECT_EQ(active.GetActive().size(), 2u);
    EXPECT_EQ(Frame(), (Log{"stayer update", "added update"}));

    // Removing what is neither pending nor active does nothing; removing a pending handler
    // keeps it from ever activating.
    active.Remove(quitter);
    active.Add(quitter);
    // Takes back the pending entry before a commit, so neither an activate nor a deactivate line
    // may appear.
    active.Remove(quitter);
    EXPECT_EQ(Frame(), (Log{"stayer update", "added update"}));

    log.clear();
    active.Clear();
    EXPECT_EQ(log, (Log{"stayer deactivate", "added deactivate"}));
    EXPECT_TRUE(active.GetActive().empty());
}

TEST_F(HandlerSetTest, AHandlerAddedToTheCurrentModeWaitsForTheCommit) {
    LoggedHandler* first = Make("first");
    set.SetMode(3, 0);
    set.Add(3, first, 0);
    set.Add(3, nullptr, 0);
    // Only the real handler is pending: the null one was dropped without an entry.
    EXPECT_EQ(active.GetPending().size(), 1u);
    EXPECT_EQ(Frame(), (Log{"first activate"}));
}

} // namespace

TEST_F(HandlerSetTest, AnActivationThatRemovesOthersLeavesTheRestInOrder) {
    LoggedHandler* late = Make("late", 2.0f);
    LoggedHandler* early = Make("early", -1.0f);
    LoggedHandler* cursor = Make("cursor", 1.0f);
    LoggedHandler* grab = Make("grab", 0.0f);
    active.Add(late);
    active.Add(cursor);
    Frame();
    // Two joining at one commit: the first takes an active one out, the second itself.
    early->onActivate = [&] { active.Remove(cursor); };
    grab->onActivate = [&] { active.Remove(grab); };
    active.Add(early);
    active.Add(grab);
    EXPECT_EQ(Frame(), (Log{"cursor update", "late update", "early activate", "cursor deactivate",
                            "grab activate", "grab deactivate"}));
    // Both early and late survive, sorted by -1 and 2, though early joined last and two others
    // left around it.
    EXPECT_EQ(Frame(), (Log{"early update", "late update"}));
}

TEST_F(HandlerSetTest, ASwitchMadeWhileLeavingAModeHasTheLastWord) {
    LoggedHandler* leaving = Make("leaving");
    LoggedHandler* other = Make("other");
    LoggedHandler* aimed = Make("aimed");
    LoggedHandler* modal = Make("modal");
    set.Add(1, leaving, 0);
    set.Add(1, other, 0);
    set.Add(2, aimed, 0);
    set.Add(3, modal, 0);
    set.SetMode(1, 0);
    Frame();
    // The hook runs inside the SetMode(2) below, so a second switch starts before the first has
    // finished.
    leaving->onDeactivate = [&] { set.SetMode(3, 0); };
    set.SetMode(2, 0);
    EXPECT_EQ(set.GetMode(0), 3);
    // No line for "aimed": the outer switch must not queue its mode's handlers once the inner one
    // has moved on to 3.
    EXPECT_EQ(Frame(), (Log{"modal activate"}));
    EXPECT_EQ(Frame(), (Log{"modal update"}));
    // Again, switching back to the mode the first switch aimed at: it is activated once.
    leaving->onDeactivate = nullptr;
    set.SetMode(1, 0);
    Frame();
    leaving->onDeactivate = [&] { set.SetMode(2, 0); };
    // Both the outer and the inner switch ask for 2 now, so a handler queued by each of them would
    // show up as a second activation.
    set.SetMode(2, 0);
    EXPECT_EQ(set.GetMode(0), 2);
    EXPECT_EQ(Frame(), (Log{"aimed activate"}));
    set.SetMode(-1, 0);
    // Frame discards the deactivation that SetMode just logged, so an empty result means nothing
    // was left to update or activate.
    EXPECT_EQ(Frame(), Log{});
    EXPECT_TRUE(active.GetActive().empty());
}
