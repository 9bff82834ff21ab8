#include "MovieInput.h"
#include "SampleGameTest.h"

#include "boot/progression/PhotoBoot.h"
#include "camera/GameCamera.h"
#include "camera/controllers/StageViewCameraController.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/TargetEntityLatch.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieView.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/ActiveCameraHolder.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The tool well in the sample park, as the park's story opens it.
namespace {

class Heard final : public KRUListener {
public:
    // With the releases, the well's "ToolWellItemReleased" too, with its player.
    explicit Heard(KRMessageManager* bus, bool releases = false) : KRUListener(bus) {
        for (const int32_t type : {MsgType::ToolWellCursorClicked, MsgType::Pause, MsgType::UnPause,
                                   MsgType::PhotoFreezeEnded}) {
            bus->Subscribe(type, this);
        }
        if (releases) {
            bus->Subscribe(MsgType::ToolWellItemReleased, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::ToolWellItemReleased) {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            int32_t player = -1;
            KRPropertyMap::GetInt(*payload, StringToken("PlayerID"), player);
            lines.push_back("ToolWellItemReleased " + std::to_string(player) + " @" +
                            std::to_string(frame));
            return;
        }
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

// A new park left alone earns nothing; the animals' care earns the hearts that raise the rank
// to its top, which the well says instead of counting towards no next rank, and the award of
// twenty hearts releases the ball it promises into the well.
TEST_F(ToolWellGame, NothingIsEarnedWithoutThePlayerAndTheTopRankSaysSo) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    const amv::flash::ViewNode* rank = view->FindNode("_root.rank");
    const amv::flash::ViewNode* tokens = view->FindNode("_root.tokens");
    const amv::flash::ViewNode* goldenBall = view->FindNode("_root.toy1");
    const amv::flash::ViewNode* goldenBallName = view->FindNode("_root.toy1.up.label");
    ASSERT_TRUE(rank != nullptr && tokens != nullptr && goldenBall != nullptr &&
                goldenBallName != nullptr);
    EXPECT_EQ(goldenBallName->text, u"{id:SAMPLE_GOLDEN_BALL}");
    EXPECT_FLOAT_EQ(goldenBall->alpha, 0.4f);

    RunGameSeconds(15.0f, [] { return false; });
    TokenEconomy* economy = Game()->GetTokenEconomy();
    ASSERT_NE(economy, nullptr);
    EXPECT_EQ(economy->GetTokenBalance(), 0u);
    EXPECT_EQ(rank->text, u"0/15");
    EXPECT_EQ(tokens->text, u"0");
    EXPECT_FLOAT_EQ(goldenBall->alpha, 0.4f);

    // Twenty hearts, as petting and feeding give them: fifteen take the meadow's first rank,
    // the second is its last.
    for (const int32_t hearts : {10, 10}) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("IntValue"), hearts);
        KRIntrusivePointer<KRMessage> earned(
            new KRPropertyMapMessage(MsgType::EarnedHearts, payload.Get()));
        Game()->GetMessageManager()->Send(earned.Get());
    }
    RunGameSeconds(0.3f, [] { return false; });
    EXPECT_EQ(rank->text, u"{id:UI_RANK_TOP}");
    EXPECT_EQ(tokens->text, u"2");
    EXPECT_TRUE(economy->GetUnlockRegistry().IsUnlocked(StringToken("SampleGoldenBall")));
    EXPECT_FLOAT_EQ(goldenBall->alpha, 1.0f);
}

TEST_F(ToolWellGame, ListsTheParksItemsAndItsBallButtonPicksATool) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    EXPECT_TRUE(well->IsOpen());
    ASSERT_NE(well->GetView(), nullptr);
    const amv::flash::Value listed = well->GetView()->GetVariable("listed");
    ASSERT_EQ(listed.GetType(), amv::flash::Value::Type::String);
    // The second ball is the twenty-hearts award's; the scanner comes last.
    EXPECT_EQ(listed.GetString(),
              "food Apple;toy Ball;toy Ball;tool Hand;tool Brush;tool Hose;tool Bubbles;tool "
              "Camera;tool Shovel;tool Medical_Scanner");

    Heard heard(Game()->GetMessageManager());
    // The ball's button, as its click runs it.
    const amv::flash::Value args[] = {amv::flash::Value::String("toy"),
                                      amv::flash::Value::Number(0)};
    well->GetView()->Invoke("clickItem", args, 2);
    Game()->RunOneFrame();
    EXPECT_EQ(heard.lines, std::vector<std::string>{"ToolWellCursorClicked Hand @0"});
}

// The medical scanner is the well's last tool, on the second page of its tools: the page's
// turn and its button give the player the scanner, the first page's hand gives the hand back.
TEST_F(ToolWellGame, TheScannerIsOnTheToolsSecondPage) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    IGuiManager* gui = Game()->GetGuiManager();
    const amv::flash::ViewNode* turn = view->FindNode("_root.toolPage.up.label");
    const amv::flash::ViewNode* first = view->FindNode("_root.tool0.up.label");
    ASSERT_TRUE(turn != nullptr && first != nullptr);
    EXPECT_EQ(turn->text, u"1 / 2  >");
    PlayerInputHandlerSet* handlers = Game()->GetInputConfiguration()->GetHandlerSet(0);
    ASSERT_NE(handlers, nullptr);

    Heard heard(Game()->GetMessageManager());
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 290.0f, 370.0f));
    EXPECT_EQ(turn->text, u"2 / 2  >");
    EXPECT_EQ(first->text, u"{id:TOOL_SCANNER_TITLE}");
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 244.0f, 399.0f));
    Game()->RunOneFrame();
    EXPECT_EQ(heard.lines, std::vector<std::string>{"ToolWellCursorClicked Medical_Scanner @0"});
    EXPECT_EQ(handlers->GetMode(0), 19);

    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 290.0f, 370.0f));
    EXPECT_EQ(first->text, u"{id:TOOL_HAND_TITLE}");
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 244.0f, 399.0f));
    Game()->RunOneFrame();
    EXPECT_EQ(handlers->GetMode(0), 2);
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

// Columns longer than their buttons turn a page a click, every animal shown has its trust bars
// and every camera its icon.
TEST_F(ToolWellGame, LongColumnsPageAndEveryAnimalAndCameraIsShown) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    using amv::flash::Value;
    IGuiManager* gui = Game()->GetGuiManager();
    view->Invoke("activateDebugMode", nullptr, 0);
    for (int32_t i = 0; i < 5; ++i) {
        const std::string name = "Food" + std::to_string(i);
        const Value food[] = {Value::String(""),     Value::String(name),
                              Value::String(name),   Value::String(""),
                              Value::Boolean(false), Value::String(""),
                              Value::Number(3),      Value::String("Feed" + std::to_string(i)),
                              Value::Boolean(false), Value::String("")};
        view->Invoke("addFood", food, 10);
    }
    for (int32_t i = 0; i < 8; ++i) {
        const std::string name = "Tool" + std::to_string(i);
        const Value tool[] = {Value::String(""),     Value::String(name),   Value::String(""),
                              Value::Boolean(false), Value::String(""),     Value::Number(1),
                              Value::String(name),   Value::Boolean(false), Value::String("")};
        view->Invoke("addTool", tool, 9);
    }
    view->Invoke("updateUI", nullptr, 0);
    const amv::flash::ViewNode* foodPage = view->FindNode("_root.foodPage");
    const amv::flash::ViewNode* foodTurn = view->FindNode("_root.foodPage.up.label");
    const amv::flash::ViewNode* toyPage = view->FindNode("_root.toyPage");
    const amv::flash::ViewNode* firstFood = view->FindNode("_root.food0.up.label");
    const amv::flash::ViewNode* lastFood = view->FindNode("_root.food2");
    const amv::flash::ViewNode* firstTool = view->FindNode("_root.tool0.up.label");
    const amv::flash::ViewNode* lastTool = view->FindNode("_root.tool5");
    ASSERT_TRUE(foodPage != nullptr && foodTurn != nullptr && toyPage != nullptr &&
                firstFood != nullptr && lastFood != nullptr && firstTool != nullptr &&
                lastTool != nullptr);
    EXPECT_TRUE(foodPage->visible);
    EXPECT_FALSE(toyPage->visible);
    EXPECT_EQ(foodTurn->text, u"1 / 2  >");
    EXPECT_EQ(firstFood->text, u"Food0");

    // The second page of food holds the last two; its second button picks the last item's tool.
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 52.0f, 370.0f));
    EXPECT_EQ(foodTurn->text, u"2 / 2  >");
    EXPECT_EQ(firstFood->text, u"Food3");
    EXPECT_FALSE(lastFood->visible);
    // What the player carried out of the well goes back as a button of the well is let go.
    Heard heard(Game()->GetMessageManager(), true);
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 52.0f, 429.0f));
    Game()->RunOneFrame();
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"ToolWellItemReleased 0 @0",
                                                     "ToolWellCursorClicked Feed4 @0"}));
    // After the last page the first comes again.
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 52.0f, 370.0f));
    EXPECT_EQ(firstFood->text, u"Food0");
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 290.0f, 370.0f));
    EXPECT_EQ(firstTool->text, u"Tool6");
    EXPECT_FALSE(lastTool->visible);

    // Five animals, five pairs of bars, each above its own animal.
    for (int32_t id = 1; id <= 5; ++id) {
        const Value level[] = {Value::Number(id),   Value::Number(0.4),      Value::Number(0.5),
                               Value::Number(0.25), Value::Number(0.1 * id), Value::Number(0.5),
                               Value::Number(0),    Value::Number(0),        Value::Number(0),
                               Value::Number(0)};
        view->Invoke("showTrustLevel", level, 10);
    }
    std::vector<const amv::flash::ViewNode*> bars;
    for (int32_t id = 1; id <= 5; ++id) {
        const std::string key = "trustSlots." + std::to_string(id);
        const Value slot = view->GetVariable(key.c_str());
        ASSERT_EQ(slot.GetType(), Value::Type::Number) << id;
        const amv::flash::ViewNode* bar =
            view->FindNode("_root.trust" + std::to_string(static_cast<int32_t>(slot.GetNumber())));
        ASSERT_NE(bar, nullptr) << id;
        EXPECT_TRUE(bar->visible) << id;
        EXPECT_NEAR(bar->x, 64.0f * static_cast<float>(id) - 30.0f, 0.01f) << id;
        bars.push_back(bar);
    }

    // Six cameras, six icons; the sixth chooses its camera.
    view->Invoke("flushCameraData", nullptr, 0);
    for (int32_t index = 0; index < 6; ++index) {
        const Value camera[] = {Value::Number(index), Value::String("icon"),
                                Value::String("View " + std::to_string(index)),
                                Value::Number(0.1 + 0.15 * index), Value::Number(0.3)};
        view->Invoke("addCamera", camera, 5);
    }
    const amv::flash::ViewNode* sixth = view->FindNode("_root.cameraPanel.cam5");
    const amv::flash::ViewNode* sixthName = view->FindNode("_root.cameraPanel.cam5.up.label");
    ASSERT_TRUE(sixth != nullptr && sixthName != nullptr);
    EXPECT_TRUE(sixth->visible);
    EXPECT_EQ(sixthName->text, u"View 5");
    EXPECT_NEAR(sixth->x, 0.85f * 640.0f - 36.0f, 0.01f);
    view->Invoke("flushCameraData", nullptr, 0);
    EXPECT_FALSE(sixth->visible);
    // A new fill of the well drops the bars of the animals shown before.
    view->Invoke("activateDebugMode", nullptr, 0);
    for (const amv::flash::ViewNode* bar : bars) {
        EXPECT_FALSE(bar->visible);
    }
    // The park's own list again for the cases after this one.
    OpenToolWell();
}

// The well counts the visit's photographs against the places the visit has: the photograph
// past them is refused with the dialog, which its button closes. A visit that finds the album
// full has no places at all.
TEST_F(ToolWellGame, TheVisitsPhotographsAndPlacesAreShownAndTheOnePastThemIsRefused) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    IGuiManager* gui = Game()->GetGuiManager();
    PhotoAlbumStep& album = Game()->GetParkPictures()->album;
    PhotoImageStore& store = album.store;
    ASSERT_EQ(store.Count(), 0);
    // Ten photographs taken in this visit.
    std::vector<int32_t> added;
    for (int32_t id = 1000; store.Count() < 10; ++id) {
        ASSERT_TRUE(store.Add(new PhotoImageSource(id, nullptr, nullptr)));
        added.push_back(id);
    }
    // The camera from the well's tools: photo mode shows the visit's places.
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 340.0f, 429.0f));
    RunGameSeconds(0.5f, [] { return false; });
    const amv::flash::ViewNode* places = view->FindNode("_root.photoSlots");
    const amv::flash::ViewNode* dialog = view->FindNode("_root.photosFull");
    ASSERT_TRUE(places != nullptr && dialog != nullptr);
    EXPECT_TRUE(places->visible);
    EXPECT_EQ(places->text, u"10 / 10");
    EXPECT_FALSE(dialog->visible);

    KRIntrusivePointer<KRMessage> take(new IntMessage(MsgType::TakePhoto, 0));
    Game()->GetMessageManager()->Post(take.Get());
    RunGameSeconds(0.5f, [&] { return dialog->visible; });
    EXPECT_TRUE(dialog->visible);
    EXPECT_EQ(store.Count(), 10);
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 320.0f, 152.0f));
    EXPECT_FALSE(dialog->visible);

    // The album full as the next visit begins: no places, and the photograph is refused.
    for (int32_t id = 1010; store.Count() < 44; ++id) {
        ASSERT_TRUE(store.Add(new PhotoImageSource(id, nullptr, nullptr)));
        added.push_back(id);
    }
    album.exhibit.Begin();
    // Photo mode left and taken up again by the hand's and the camera's buttons.
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 244.0f, 399.0f));
    RunGameSeconds(0.3f, [] { return false; });
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 340.0f, 429.0f));
    RunGameSeconds(0.3f, [] { return false; });
    EXPECT_EQ(places->text, u"0 / 0");
    Game()->GetMessageManager()->Post(take.Get());
    RunGameSeconds(0.5f, [&] { return dialog->visible; });
    EXPECT_TRUE(dialog->visible);
    EXPECT_EQ(store.Count(), 44);
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 320.0f, 152.0f));

    for (const int32_t id : added) {
        store.Remove(id);
    }
    // The hand again: photo mode ends.
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 52.0f + 192.0f, 399.0f));
    RunGameSeconds(0.5f, [] { return false; });
    EXPECT_FALSE(places->visible);
}

class ToyFinder final : public EntityVisitor {
public:
    bool Visit(Entity* entity) override {
        const std::u16string name(entity->GetDescriptionName().CStr());
        if (found == nullptr && name.find(u"SampleToy") != std::u16string::npos) {
            found = entity;
        }
        return true;
    }
    Entity* found = nullptr;
};

// What the player carries out of the well goes back to it as a button of the well is let go:
// the pick-up puts it down and the park's entities lose it. It runs last: the toy is gone after.
TEST_F(ToolWellGame, AnItemCarriedOutOfTheWellGoesBackAsAWellButtonIsLetGo) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    ToyFinder toys;
    Entities()->ForEachEntity(toys);
    ASSERT_NE(toys.found, nullptr);
    const uint32_t guid = toys.found->GetGUID();
    // The sample's toy stands in for an item taken from the well, which carries the mark.
    KRPropertyMap::SetBool(*toys.found->GetPropertyMap(), StringToken("ToolWellSource"), true);
    KRIntrusivePointer<KRPropertyMap> onCursor(new KRPropertyMap());
    KRPropertyMap::SetInt(*onCursor, StringToken("PlayerID"), 0);
    KRPropertyMap::SetEntityHandle(*onCursor, StringToken("Entity"),
                                   EntityHandle(toys.found, nullptr));
    KRIntrusivePointer<KRMessage> carry(
        new KRPropertyMapMessage(MsgType::PutEntityOnCursor, onCursor.Get()));
    Game()->GetMessageManager()->Send(carry.Get());
    TargetEntityLatch* latch = Game()->GetInputConfiguration()->GetTargetLatch(0);
    ASSERT_EQ(latch->GetTarget().Get(), toys.found);

    // The hand's button.
    ASSERT_TRUE(movie_input::Click(Game()->GetGuiManager(), "ToolWellPanel", 244.0f, 399.0f));
    RunGameSeconds(0.3f, [] { return false; });
    EXPECT_TRUE(latch->IsReleased() || latch->GetTarget().Get() == nullptr);
    ToyFinder after;
    Entities()->ForEachEntity(after);
    EXPECT_EQ(after.found, nullptr) << "the toy " << guid << " is still in the park";
}

} // namespace
