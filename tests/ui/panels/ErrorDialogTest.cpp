/*
 * Checks how ErrorMessageDialog queues requests, which one it shows, and how it answers button
 * presses. The fixture's helpers send the activate, withdraw and button messages over the bus; the
 * dialog reacts with movie calls, GUI messages and responses, which all end up in one journal in
 * the order they happen. Tests empty that journal with Take between steps, so a forgotten Take
 * would mix the lines of two steps.
 */
#include "PanelTestSupport.h"

#include "ui/screens/ErrorMessageDialog.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using screen_test::Journal;

// Writes the responses it hears as "response <button> <slot>".
class Responses final : public KRUListener {
public:
    // Writes into the same journal as the movie, so a test can see whether an answer comes before
    // or after the dialog redraws.
    Responses(KRMessageManager* bus, Journal* journal) : KRUListener(bus), m_journal(journal) {
        bus->Subscribe(MsgType::ErrorMessageResponse, this);
    }
    void OnMessage(KRMessage* message) override {
        // The cast relies on the constructor subscribing to ErrorMessageResponse alone, a message
        // that carries a property map.
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        // A key absent from the response shows up as -1 in the journal line.
        const int32_t none = -1;
        m_journal->lines.push_back(
            "response " +
            std::to_string(*payload->GetValueOrDefault<int32_t>(StringToken("IntValue"), &none)) +
            " " +
            std::to_string(*payload->GetValueOrDefault<int32_t>(StringToken("SlotIndex"), &none)));
    }

private:
    Journal* m_journal;
};

// The listener and the dialog both use the bus and journal of the ScreenWorld base, which is
// constructed before them and destroyed after them.
class ErrorDialogTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    ErrorDialogTest()
        : ScreenWorld("ErrorMessage", {MsgType::OpenGUI, MsgType::CloseGUI}),
          responses(&bus, &journal) {
        dialog = std::make_unique<ErrorMessageDialog>(&bus, &directory);
    }
    // A request with key, slot and close flag; labels as given.
    void Activate(int32_t key, const char* text, std::vector<const char*> labels = {},
                  bool close = true, bool complete = true, bool saving = false) {
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::ErrorMessageActivate));
        KRPropertyMap& map = *message->GetPayload();
        KRPropertyMap::SetInt(map, StringToken("IntValue"), key);
        // The slot is derived from the key so that a response can be traced to its request: key 1
        // answers with slot 11, key 2 with slot 12.
        KRPropertyMap::SetInt(map, StringToken("SlotIndex"), key + 10);
        // Leaving the close flag out altogether, not setting it to false, is what makes a request
        // incomplete.
        if (complete) {
            KRPropertyMap::SetBool(map, StringToken("BoolValue"), close);
        }
        // Widens the text one char at a time, which is right for the plain ASCII texts used here.
        const std::string narrow(text);
        KRPropertyMap::SetUnicodeString(
            map, StringToken("ErrorText"),
            KRUnicodeString(std::u16string(narrow.begin(), narrow.end()).c_str()));
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const char* label : labels) {
            list->AppendValue(KRPropertyType::StringToken,
                              StringTokenValue::Create(StringToken(label)));
        }
        KRPropertyMap::SetObject(map, StringToken("GUIActionToForceParameters"), list.Get());
        if (saving) {
            KRPropertyMap::SetBool(map, StringToken("ShowSavingIcon"), true);
        }
        bus.Send(message.Get());
    }
    // Takes back the request with this key, wherever it stands in the queue.
    void Withdraw(int32_t key) {
        KRIntrusivePointer<IntMessage> message(
            new IntMessage(MsgType::ErrorMessageDeactivate, key));
        bus.Send(message.Get());
    }
    // Plays the movie's part when a button is clicked. It names no request, so the dialog has to
    // answer for the one it is showing.
    void Press(int32_t button) {
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::ErrorMessageGUIAction));
        KRPropertyMap::SetStringToken(*message->GetPayload(), StringToken("UIAction"),
                                      StringToken("ButtonSelected"));
        KRPropertyMap::SetInt(*message->GetPayload(), StringToken("IntValue"), button);
        bus.Send(message.Get());
    }
    // Hands over the lines so far and leaves the journal empty through the swap.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(journal.lines);
        return lines;
    }

    Responses responses;
    std::unique_ptr<ErrorMessageDialog> dialog;
};

// Request two goes ahead of one without a second OpenGUI, since the dialog is already up.
// Withdrawing two brings one back, an unknown key changes nothing, and withdrawing the last
// request closes the dialog.
TEST_F(ErrorDialogTest, NewestOfEqualPriorityShowsAndWithdrawalsWalkBack) {
    Activate(1, "one", {"OK"});
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"OpenGUI ErrorMessage", "call setMessageText one",
                                        "call setButton 0,{id:OK},YesIcon.gfx", "call updateUI"}));
    Activate(2, "two", {}, true, true, true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"call setMessageText two",
                                                "call showSavingIcon true", "call updateUI"}));
    Withdraw(2);
    EXPECT_EQ(Take().at(0), "call setMessageText one");
    Withdraw(7);
    EXPECT_TRUE(Take().empty());
    Withdraw(1);
    EXPECT_EQ(Take(), std::vector<std::string>{"CloseGUI ErrorMessage"});
}

// The queue grows as 3, then 0 3, then 0 4 3: key 4 passes 3 as the newer of equal priority but
// stays behind the urgent key 0. The second 0 and the request without a close flag add nothing, so
// three remain.
TEST_F(ErrorDialogTest, KeyZeroStaysAheadAndRepeatsAndIncompleteRequestsAreIgnored) {
    Activate(3, "three");
    Activate(0, "urgent");
    Activate(4, "four");
    Activate(0, "again");
    Activate(5, "no close flag", {}, true, false);
    ASSERT_EQ(dialog->GetQueue().size(), 3u);
    EXPECT_EQ(dialog->GetQueue().front().key, 0);
    EXPECT_EQ(dialog->GetQueue().front().priority, ErrorMessageDialog::kUrgentPriority);
    EXPECT_EQ(std::next(dialog->GetQueue().begin())->key, 4);
    const std::vector<std::string> lines = Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OpenGUI ErrorMessage"), 1);
    EXPECT_EQ(lines.back(), "call updateUI");
    // With no buttons and no saving icon, the text is the call right before updateUI; it must
    // still be the first text sent under key 0, not "again".
    EXPECT_EQ(lines[lines.size() - 2], "call setMessageText urgent");
}

TEST_F(ErrorDialogTest, ButtonsAnswerAndCloseOnlyWhenAsked) {
    // With an empty queue there is no request to answer, so a press gives no response.
    Press(0);
    EXPECT_TRUE(Take().empty());
    Activate(1, "keep", {"YES", "NO", "MAYBE"}, false);
    const std::vector<std::string> shown = Take();
    // Three labels are sent but only two buttons may be set. The rfind with position 0 tests
    // whether the line starts with the call's name.
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const std::string& l) { return l.rfind("call setButton", 0) == 0; }),
              2);
    // This request was sent with close false: the press is answered, nothing is redrawn, and the
    // request stays queued.
    Press(1);
    EXPECT_EQ(Take(), std::vector<std::string>{"response 1 11"});
    EXPECT_EQ(dialog->GetQueue().size(), 1u);
    Activate(2, "go", {"OK"}, true);
    Take();
    // The button index from the movie is only passed back.
    Press(57);
    // The answer is sent first, and then request two leaves the queue and the text of request one,
    // still waiting, is shown again.
    const std::vector<std::string> after = Take();
    EXPECT_EQ(after.at(0), "response 57 12");
    EXPECT_EQ(after.at(1), "call setMessageText keep");
}

} // namespace
