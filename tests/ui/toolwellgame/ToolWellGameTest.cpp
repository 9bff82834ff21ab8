#include "SampleGameTest.h"

#include "camera/GameCamera.h"
#include "camera/controllers/StageViewCameraController.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieView.h"
#include "render/scene/ActiveCameraHolder.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// The tool well in the sample park, as the park's story opens it.
namespace {

class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* bus) : KRUListener(bus) {
        for (const int32_t type : {MsgType::ToolWellCursorClicked, MsgType::Pause, MsgType::UnPause,
                                   MsgType::PhotoFreezeEnded}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        std::string line = screen_name(message->GetTypeId());
        if (message->IsPropertyMapMessage()) {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            const StringToken none;
            line += std::string(" ") +
                    payload->GetValueOrDefault<StringToken>(StringToken("ToolID"), &none)->CStr();
        }
        lines.push_back(line + " @" + std::to_string(frame));
    }
    static std::string screen_name(int32_t type) {
        return type == MsgType::ToolWellCursorClicked ? "ToolWellCursorClicked"
               : type == MsgType::Pause               ? "Pause"
               : type == MsgType::UnPause             ? "UnPause"
                                                      : "PhotoFreezeEnded";
    }
    std::vector<std::string> lines;
    int32_t frame = 0;
};

class ToolWellGame : public SampleGameSuite {
protected:
    GUIMovie* OpenToolWell() {
        KRIntrusivePointer<KRMessage> activate(
            new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
        Game()->GetMessageManager()->Send(activate.Get());
        Game()->RunOneFrame();
        return dynamic_cast<GUIMovie*>(
            Game()->GetGuiManager()->FindMovie(StringToken("ToolWellPanel")));
    }
};

TEST_F(ToolWellGame, ListsTheParksItemsAndItsBallButtonPicksATool) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    EXPECT_TRUE(well->IsOpen());
    ASSERT_NE(well->GetView(), nullptr);
    const amv::flash::Value listed = well->GetView()->GetVariable("listed");
    ASSERT_EQ(listed.GetType(), amv::flash::Value::Type::String);
    EXPECT_EQ(
        listed.GetString(),
        "food Apple;toy Ball;tool Hand;tool Brush;tool Hose;tool Bubbles;tool Camera;tool Shovel");

    Heard heard(Game()->GetMessageManager());
    // The ball's button, as its click runs it.
    const amv::flash::Value args[] = {amv::flash::Value::String("toy"),
                                      amv::flash::Value::Number(0)};
    well->GetView()->Invoke("clickItem", args, 2);
    Game()->RunOneFrame();
    EXPECT_EQ(heard.lines, std::vector<std::string>{"ToolWellCursorClicked Hand @0"});
}

// A movie's script that fails tells the game's log where and why.
TEST_F(ToolWellGame, AScriptErrorInAMovieReachesTheGamesLog) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    ASSERT_NE(well->GetView(), nullptr);
    // A click on a column the well does not have: the script indexes nothing.
    const amv::flash::Value args[] = {amv::flash::Value::String("nocolumn"),
                                      amv::flash::Value::Number(0)};
    const size_t before = GameLog().lines.size();
    well->GetView()->Invoke("clickItem", args, 2);
    std::vector<std::string> said(GameLog().lines.begin() + static_cast<std::ptrdiff_t>(before),
                                  GameLog().lines.end());
    const auto error = std::find_if(said.begin(), said.end(), [](const std::string& line) {
        return line.find("script: clickItem: ") != std::string::npos &&
               line.find("ToolWellPanelMovie.lua") != std::string::npos &&
               line.find("attempt to index a nil value") != std::string::npos;
    });
    EXPECT_NE(error, said.end()) << ::testing::PrintToString(said);
}

// An animal's thought bubble as its controller asks for it, and the stage camera's calls.
TEST_F(ToolWellGame, ShowsAThoughtBubbleAboveTheAnimalAndTakesTheCameraCalls) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    const amv::flash::ViewNode* bubble = view->FindNode("_root.bubble");
    const amv::flash::ViewNode* icon = view->FindNode("_root.bubble.icon");
    ASSERT_TRUE(bubble != nullptr && icon != nullptr);
    EXPECT_FALSE(bubble->visible);
    using amv::flash::Value;
    const Value show[] = {Value::Number(1001),   Value::String("icon_sleep.gfx"),
                          Value::String(""),     Value::Number(0.25),
                          Value::Number(0.5),    Value::Number(0.01),
                          Value::String("sleep")};
    view->Invoke("showThoughtBubble", show, 7);
    EXPECT_TRUE(bubble->visible);
    EXPECT_EQ(icon->text, u"icon_sleep.gfx");
    EXPECT_FLOAT_EQ(bubble->x, 160.0f);
    EXPECT_FLOAT_EQ(bubble->y, 240.0f);
    const Value hide[] = {Value::Number(1001)};
    view->Invoke("hideThoughtBubble", hide, 1);
    EXPECT_FALSE(bubble->visible);

    const Value turn[] = {Value::Number(0.5), Value::Number(-0.25)};
    view->Invoke("updateRotationIndicator", turn, 2);
    view->Invoke("AllowInventoryUsageAfterPreRoll", nullptr, 0);
    EXPECT_TRUE(view->GetVariable("preRollDone").GetBool());
    EXPECT_DOUBLE_EQ(view->GetVariable("rotation.x").GetNumber(), 0.5);
}

TEST_F(ToolWellGame, APhotographHoldsTheGameForASecond) {
    Heard heard(Game()->GetMessageManager());
    KRIntrusivePointer<KRMessage> photo(new KRMessage(MsgType::PhotoTaken));
    Game()->GetMessageManager()->Send(photo.Get());
    RunGameSeconds(2.0f, [&] {
        ++heard.frame;
        return false;
    });
    ASSERT_EQ(heard.lines.size(), 3u);
    EXPECT_EQ(heard.lines[0], "Pause @0");
    EXPECT_EQ(heard.lines[1].substr(0, 8), "UnPause ");
    const int32_t frames = std::stoi(heard.lines[1].substr(9));
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 12);
    EXPECT_EQ(heard.lines[2].substr(0, 17), "PhotoFreezeEnded ");
}

TEST_F(ToolWellGame, TheLetterboxBarsOpenWithFollowingAndCloseAfterSlidingOut) {
    GUILayout* bars = Game()->GetGuiManager()->FindMovie(StringToken("LetterboxOverlay"));
    ASSERT_NE(bars, nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    KRIntrusivePointer<KRMessage> started(new KRPropertyMapMessage(MsgType::AutoTrackingStarted));
    bus->Send(started.Get());
    Game()->RunOneFrame();
    EXPECT_TRUE(bars->IsOpen());
    KRIntrusivePointer<KRMessage> ended(new KRMessage(MsgType::AutoTrackingEnded));
    bus->Send(ended.Get());
    RunGameSeconds(2.0f, [&] { return !bars->IsOpen(); });
    EXPECT_FALSE(bars->IsOpen());
}

TEST_F(ToolWellGame, TheStageCamerasPanelListsTheParksOtherViews) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    auto* camera = dynamic_cast<GameCamera*>(Game()->GetCameraHolder()->GetActiveCamera());
    ASSERT_NE(camera, nullptr);
    auto* stage = dynamic_cast<StageViewCameraController*>(camera->GetController());
    ASSERT_NE(stage, nullptr);
    stage->ToggleAlternateCameras();
    Game()->RunOneFrame();
    const amv::flash::ViewNode* panel = view->FindNode("_root.cameraPanel");
    const amv::flash::ViewNode* meadow = view->FindNode("_root.cameraPanel.cam0");
    const amv::flash::ViewNode* hut = view->FindNode("_root.cameraPanel.cam1.up.label");
    const amv::flash::ViewNode* unused = view->FindNode("_root.cameraPanel.cam2");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(meadow, nullptr);
    ASSERT_NE(hut, nullptr);
    ASSERT_NE(unused, nullptr);
    EXPECT_TRUE(panel->visible);
    EXPECT_FLOAT_EQ(meadow->x, 0.2f * 640.0f - 36.0f);
    EXPECT_EQ(hut->text, u"By the hut");
    EXPECT_FALSE(unused->visible);
    // Back to the park's view: the panel closes once its opening flight is over.
    RunGameSeconds(1.0f, [&] { return !stage->GetAlternateCameras().IsInTransition(); });
    stage->ToggleAlternateCameras();
    RunGameSeconds(1.0f, [&] { return stage->GetAlternateCameras().IsIdle(); });
    EXPECT_FALSE(panel->visible);
}

} // namespace
