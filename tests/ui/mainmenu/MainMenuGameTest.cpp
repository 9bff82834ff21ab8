#include "../PlayerStartSupport.h"

#include "messages/KRMessageTypeRegistry.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieView.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::SettingFullyLoaded, this);
        bus->Subscribe(MsgType::ActivateZooHubScreen, this);
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::SettingFullyLoaded) {
            loaded = true;
        } else {
            hub = true;
        }
    }
    bool loaded = false;
    bool hub = false;
};

class MainMenuGame : public SampleGameTest {};

// The player's start, then the sample park's button as the movie posts it.
TEST_F(MainMenuGame, OpensAtBootAndTheSampleParkLoadsFromIt) {
    player_start::Game start;
    ASSERT_TRUE(start.Start());
    GameBootstrap& game = *start.bootstrap;
    KRMessageManager* bus = game.GetMessageManager();
    Heard heard(bus);
    GuiManager* gui = game.GetGuiManager();
    ASSERT_NE(gui, nullptr);
    GUILayout* menu = gui->FindMovie(StringToken("MainMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsOpen());
    // The movie's script was filled: first time, one empty slot, slot 0 current.
    auto* movie = dynamic_cast<GUIMovie*>(menu);
    ASSERT_NE(movie, nullptr);
    ASSERT_NE(movie->GetView(), nullptr);
    const amv::flash::Value firstTime = movie->GetView()->GetVariable("firstTime");
    EXPECT_EQ(firstTime.GetType(), amv::flash::Value::Type::Boolean);
    EXPECT_TRUE(firstTime.GetBool());
    const amv::flash::Value current = movie->GetView()->GetVariable("current");
    EXPECT_EQ(current.GetType(), amv::flash::Value::Type::Number);
    // Every button loaded with the face and label it draws (a button holds only states).
    for (const char* button : {"slot0", "delete", "web", "quit"}) {
        EXPECT_NE(movie->GetView()->FindNode(std::string(button) + ".up.face"), nullptr) << button;
        EXPECT_NE(movie->GetView()->FindNode(std::string(button) + ".up.label"), nullptr) << button;
    }
    // The buttons shown stand in one column under the park's, top to bottom, none over
    // another and no gap where a hidden one (delete, with no saved park) would be.
    float centre = 0.0f;
    float below = 0.0f;
    for (const char* button : {"slot0", "delete", "web", "credits", "quit"}) {
        const amv::flash::ViewNode* node = movie->GetView()->FindNode(button);
        const amv::flash::ViewNode* face =
            movie->GetView()->FindNode(std::string(button) + ".up.face");
        ASSERT_TRUE(node != nullptr && face != nullptr && face->shape != nullptr) << button;
        if (!node->visible) {
            continue;
        }
        const float middle = node->x + face->x + face->shape->width * 0.5f;
        const float top = node->y + face->y;
        if (std::string(button) == "slot0") {
            centre = middle;
        } else {
            EXPECT_GE(top, below) << button;
            EXPECT_LT(top, below + 30.0f) << button;
        }
        EXPECT_FLOAT_EQ(middle, centre) << button;
        below = top + face->shape->height;
    }
    EXPECT_FALSE(movie->GetView()->FindNode("delete")->visible);
    // The game has no web page to open, so the menu offers no button for one.
    EXPECT_FALSE(movie->GetView()->FindNode("web")->visible);

    ASSERT_TRUE(start.ChooseFirstPark());
    start.RunUntil([&] { return heard.loaded; });
    EXPECT_TRUE(heard.hub);
    EXPECT_TRUE(heard.loaded);
    game.RunOneFrame();
    EXPECT_FALSE(menu->IsOpen());
}

} // namespace
