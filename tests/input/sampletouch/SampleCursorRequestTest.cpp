// In the running sample game: every tool with a cursor of its own shows it through its cursor
// request, which reads the tool's file as it is when the tool is taken up, so the meadow park's
// hand shows the meadow's own cursor.
#include "SampleGameTest.h"

#include "input/CursorRequest.h"
#include "input/InputConfiguration.h"
#include "input/InputModeTables.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/CursorHandlers.h"
#include "messages/KRPropertyMapMessage.h"
#include "ui/GUICursorListener.h"
#include "ui/GUICursorManager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Player 0's pushed cursors by name, and "pop" for each pop.
class PushedCursors final : public KRUListener {
public:
    explicit PushedCursors(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::PushCursor, this);
        bus->Subscribe(MsgType::PopCursor, this);
    }
    ~PushedCursors() override {
        GetManager()->Unsubscribe(MsgType::PushCursor, this);
        GetManager()->Unsubscribe(MsgType::PopCursor, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        int32_t player = -1;
        if (map == nullptr || !KRPropertyMap::GetInt(*map, StringToken("PlayerID"), player) ||
            player != 0) {
            return;
        }
        if (message->GetTypeId() == MsgType::PopCursor) {
            lines.push_back("pop");
            return;
        }
        StringToken name;
        KRPropertyMap::GetStringToken(*map, StringToken("CursorName"), name);
        lines.push_back(name.CStr());
    }
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
};

class SampleCursorRequests : public SampleGameSuite {
protected:
    void TearDown() override { Game()->GetInputConfiguration()->SetInputMode(0, 2); }
};

TEST_F(SampleCursorRequests, EachToolsCursorIsPushedThroughItsRequestAndTheMeadowHandIsTheParks) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    // Every idle cursor of the mode tables pushes through a request the input configuration
    // keeps, one for each tool file and player.
    std::set<const CursorRequest*> used;
    for (const auto& handler : input->GetOwnedHandlers()) {
        if (const auto* idle = dynamic_cast<const IdleCursorHandler*>(handler.Get())) {
            ASSERT_NE(idle->GetRequest(), nullptr);
            used.insert(idle->GetRequest());
        }
    }
    EXPECT_FALSE(used.empty());
    EXPECT_EQ(used.size(), input->GetCursorRequests().size());
    std::set<std::pair<const IKRPropertyContainer*, int32_t>> tools;
    for (const auto& request : input->GetCursorRequests()) {
        EXPECT_TRUE(tools.insert({request->GetSource(), request->GetPlayer()}).second);
    }
    const auto requestFor = [input](InputFile file) -> const CursorRequest* {
        for (const auto& request : input->GetCursorRequests()) {
            if (request->GetSource() == input->GetInputFile(static_cast<int32_t>(file)) &&
                request->GetPlayer() == 0) {
                return request.get();
            }
        }
        return nullptr;
    };
    ASSERT_NE(requestFor(InputFile::BuildMode), nullptr);
    EXPECT_EQ(requestFor(InputFile::BuildMode)->GetOpacity(), 40);
    ASSERT_NE(requestFor(InputFile::Brush), nullptr);
    EXPECT_EQ(requestFor(InputFile::Brush)->GetOpacity(), 100);

    // From the bubble gun back to the hand: the meadow's own hand, which the player's cursor
    // shows as a hand, not the menus' arrow.
    PushedCursors pushed(Game()->GetMessageManager());
    input->SetInputMode(0, 9);
    Game()->RunOneFrame();
    const std::vector<std::string> gun = pushed.Take();
    ASSERT_FALSE(gun.empty());
    EXPECT_EQ(gun.back(), "BubbleGun");
    input->SetInputMode(0, 2);
    Game()->RunOneFrame();
    // The bubble gun's cursor goes, and the hand's comes.
    EXPECT_EQ(pushed.Take(), (std::vector<std::string>{"pop", "MeadowHand"}));
    auto* cursors = dynamic_cast<GUICursorListener*>(input->GetCursorListener());
    ASSERT_TRUE(cursors != nullptr && cursors->GetCursor(0) != nullptr);
    ASSERT_FALSE(cursors->GetCursor(0)->GetStack().empty());
    EXPECT_EQ(std::u16string(cursors->GetCursor(0)->GetStack().back().image.CStr()),
              u"UI/Cursor/Hand.dds");
}

} // namespace
