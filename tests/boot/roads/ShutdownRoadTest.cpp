// The end of a run with the park loaded: "ExitApp" ends the main loop with exit code 0, the
// application asks for the player's cursor movie to be closed, and the teardown deletes every
// object the boot made, once, the last made first. The sanitizers' leak check at the program's
// end sees whatever the teardown left.
#include "SampleGameTest.h"

#include "app/GameApplication.h"
#include "messages/KRGUIMessage.h"
#include "ui/GuiManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The movies the interface is asked to close.
class CloseRequests final : public KRUListener {
public:
    explicit CloseRequests(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::CloseGUI, this);
    }
    void OnMessage(KRMessage* message) override {
        if (const auto* gui = dynamic_cast<const KRGUIMessage*>(message)) {
            names.push_back(gui->GetGUIName());
        }
    }
    std::vector<StringToken> names;
};

class ShutdownRoad : public SampleGameSuite {};

TEST_F(ShutdownRoad, ExitAppEndsTheLoopClosesTheCursorAndTearsEverythingDown) {
    std::unique_ptr<SampleGameRun> run = TakeGame();
    GameBootstrap* game = run->Game();
    ASSERT_NE(game, nullptr);
    ASSERT_NE(game->GetGuiManager(), nullptr);
    EXPECT_NE(game->GetGuiManager()->FindMovie(StringToken("PlayerCursor")), nullptr);
    {
        CloseRequests closes(game->GetMessageManager());
        KRIntrusivePointer<KRMessage> exit(new KRMessage(MsgType::ExitApp));
        game->GetMessageManager()->Post(exit.Get());
        EXPECT_EQ(game->Run(), 0);
        EXPECT_TRUE(game->GetApplication()->IsQuitRequested());
        EXPECT_NE(std::find(closes.names.begin(), closes.names.end(), StringToken("PlayerCursor")),
                  closes.names.end());
    }

    run->EndGame();
    const std::vector<int> created = run->Log().Steps("create ");
    const std::vector<int> deleted = run->Log().Steps("delete ");
    for (const int step : created) {
        // The light-rig factory (53) goes with the resource database; the start-up loaders
        // (102) keep nothing.
        const int times = step == 53 || step == 102 ? 0 : 1;
        EXPECT_EQ(std::count(deleted.begin(), deleted.end(), step), times) << "step " << step;
    }
    EXPECT_EQ(deleted.size(), created.size() - 2);
    ASSERT_FALSE(deleted.empty());
    EXPECT_EQ(deleted.front(), created.back());
    EXPECT_EQ(KRMessageManager::GetInstance(), nullptr);
}

} // namespace
