// The input modes of the running sample game: the park's exhibit type tunes the input files,
// and a tool chosen in the tool well switches the player's mode.
#include "SampleGameTest.h"

#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/InputModeTables.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/input/HotkeyTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which input modes and files player 0 of the running game ends up with, and what a tool
// choice does to them. The fixture notes the mode at index 0 before each case and sets it back
// afterwards. Two cases only read what the game has already loaded; the third sends a tool choice
// over the message manager and listens for its echoes. A mode change shows in two stages: its
// number during the send, its handlers with the next frame.
class SampleInputModes : public SampleGameSuite {
protected:
    void SetUp() override {
        SampleGameSuite::SetUp();
        m_input = Game()->GetInputConfiguration();
        ASSERT_NE(m_input, nullptr);
        m_before = m_input->GetHandlerSet(0)->GetMode(0);
    }
    // Each case leaves player 0 in the mode it found.
    void TearDown() override {
        // A fatal assertion in SetUp skips the case but not TearDown, so the pointer can still be
        // null here.
        if (m_input != nullptr) {
            m_input->GetHandlerSet(0)->SetMode(m_before, 0);
            // The restored mode's handlers arrive only with an input step, so a frame has to
            // follow before the next case starts.
            Game()->RunOneFrame();
        }
    }

    InputConfiguration* m_input = nullptr;
    int32_t m_before = -1;
};

// What the tool well's choice sets off.
class ToolChoiceEchoes final : public KRUListener {
public:
    explicit ToolChoiceEchoes(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::BuildModeEntered, this);
        manager->Subscribe(MsgType::PlayUISound, this);
    }
    void OnMessage(KRMessage* message) override {
        if (const auto* sound = dynamic_cast<const StringTokenMessage*>(message)) {
            // This branch relies on the two subscriptions above: a third message type without a
            // string token would also be recorded as BuildModeEntered.
            heard.push_back(std::string("PlayUISound ") + sound->GetValue().CStr());
        } else {
            heard.push_back("BuildModeEntered");
        }
    }
    std::vector<std::string> heard;
};

TEST_F(SampleInputModes, EveryModeIsBuiltAndThePadRumbleServiceIsReal) {
    EXPECT_FALSE(Game()->IsStandIn(96));
    EXPECT_STREQ(Game()->GetStepName(96), "RumbleService");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the text after the count is free.
    EXPECT_EQ(m_input->DescribeModes().rfind("input modes: 31 modes, ", 0), 0u);
    EXPECT_EQ(m_input->GetHotkeyTables().size(), 5u);
    // The global file binds F11 to the full screen.
    EXPECT_EQ(m_input->GetHotkeyTables().front()->GetCount(122), 1u);
    // Starts at 1 because the front table is the global one, checked just above.
    for (size_t i = 1; i < m_input->GetHotkeyTables().size(); ++i) {
        EXPECT_FALSE(m_input->GetHotkeyTables()[i]->IsEmpty()) << i;
    }
}

TEST_F(SampleInputModes, TheMeadowParkShowsItsOwnHandCursorAndClicksStayClicks) {
    const IKRPropertyContainer* general =
        m_input->GetInputFile(static_cast<int32_t>(InputFile::GeneralMode));
    ASSERT_NE(general, nullptr);
    const StringToken* cursor =
        general->GetValueOrDefault<StringToken>(StringToken("IdleCursor"), nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(*cursor, StringToken("MeadowHand"));
    float timeout = 0.0f;
    EXPECT_TRUE(KRPropertyMap::GetFloat(
        *m_input->GetInputFile(static_cast<int32_t>(InputFile::TouchTheWorld)),
        StringToken("ClickTimeoutToRollover"), timeout));
    EXPECT_FLOAT_EQ(timeout, 0.5f);
}

TEST_F(SampleInputModes, TheShovelFromTheToolWellEntersBuildMode) {
    KRMessageManager* bus = Game()->GetMessageManager();
    ToolChoiceEchoes echoes(bus);
    KRIntrusivePointer<KRPropertyMap> choice(new KRPropertyMap());
    KRPropertyMap::SetInt(*choice, StringToken("PlayerID"), 0);
    KRPropertyMap::SetStringToken(*choice, StringToken("ToolID"), StringToken("Shovel"));
    KRIntrusivePointer<KRMessage> clicked(
        new KRPropertyMapMessage(MsgType::ToolWellCursorClicked, choice.Get()));
    bus->Send(clicked.Get());
    // Read before any frame runs, so the mode has to change while the message is being sent.
    EXPECT_EQ(m_input->GetHandlerSet(0)->GetMode(0), 12);
    // The mode's handlers come with the next input step.
    Game()->RunOneFrame();
    // The whole list is compared: the sound must come first, and any further sound up to here
    // would fail the case.
    EXPECT_EQ(echoes.heard, (std::vector<std::string>{"PlayUISound Play_Tool_UI_SelectBuildTool",
                                                      "BuildModeEntered"}));
    EXPECT_EQ(m_input->GetInteractionMode(0), StringToken("build"));
}

} // namespace
