#include "MovieInput.h"
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "boot/progression/PhotoBoot.h"
#include "camera/GameCamera.h"
#include "camera/controllers/StageViewCameraController.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/util/RandomGenerator.h"
#include "input/ActiveHandlerList.h"
#include "input/IGUISystemFactory.h"
#include "input/InputConfiguration.h"
#include "input/TargetEntityLatch.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerHits.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ParticleEventMessages.h"
#include "messages/ValueMessages.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/KRPropertyMap.h"
#include "render/particles/BillboardRenderer.h"
#include "render/particles/ParticleAttribute.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/ral/RALTypes.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "render/system/RenderSystem.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityManager.h"
#include "world/FeedAdapters.h"
#include "world/IPhysicsComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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

// Every frame of the program on the held clock, from the first case on: a plain frame takes no
// game time, a stepped one what the case says. What a case meets then follows from the cases
// before it alone, not from how long their frames took on a busy machine.
class ToolWellGame : public SampleGameSuite {
protected:
    void SetUp() override {
        SampleGameSuite::SetUp();
        HoldClock();
    }

    GUIMovie* OpenToolWell() {
        KRIntrusivePointer<KRMessage> activate(
            new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
        Game()->GetMessageManager()->Send(activate.Get());
        Game()->RunOneFrame();
        return dynamic_cast<GUIMovie*>(
            Game()->GetGuiManager()->FindMovie(StringToken("ToolWellPanel")));
    }
};

// The pointer resting on a button of the well says what the item is for, and on a greyed item
// what unlocks it; pressing the greyed item takes nothing out and leaves the reason shown. The
// scanner's says it is held on the animal. It runs before the hearts that unlock the ball.
TEST_F(ToolWellGame, AButtonUnderThePointerSaysWhatItIsForOrWhatUnlocksIt) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    IGuiManager* gui = Game()->GetGuiManager();
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    SampleMouse mouse(*input);
    const auto restOn = [&](const char* control) {
        float x = 0.0f;
        float y = 0.0f;
        float px = 0.0f;
        float py = 0.0f;
        if (!movie_input::ControlPoint(gui, "ToolWellPanel", control, x, y)) {
            return false;
        }
        movie_input::StageToScreen(*view, x, y, px, py);
        mouse.Refocus();
        mouse.MoveTo(px, py);
        Game()->RunOneFrame();
        Game()->RunOneFrame();
        return true;
    };
    const auto hint = [&] {
        const amv::flash::ViewNode* shown = view->FindNode("_root.hint");
        const amv::flash::ViewNode* label = view->FindNode("_root.hint.label");
        return shown != nullptr && shown->visible && label != nullptr ? label->text
                                                                      : std::u16string();
    };

    ASSERT_TRUE(restOn("food0"));
    EXPECT_EQ(hint(), u"{id:ITEM_APPLE_TITLE}: {id:ITEM_APPLE_DESC}");
    ASSERT_TRUE(restOn("toy1"));
    const std::u16string locked =
        u"{id:SAMPLE_GOLDEN_BALL}: {id:UI_TOOLWELL_LOCKED} {id:ACH_20HEARTS_TITLE}";
    EXPECT_EQ(hint(), locked);

    Heard heard(Game()->GetMessageManager());
    mouse.Press();
    Game()->RunOneFrame();
    mouse.Release();
    Game()->RunOneFrame();
    Game()->RunOneFrame();
    EXPECT_EQ(hint(), locked) << "the try on the locked ball says why it does nothing";
    TargetEntityLatch* latch = input->GetTargetLatch(0);
    EXPECT_TRUE(latch == nullptr || latch->IsReleased() || latch->GetTarget().Get() == nullptr)
        << "nothing came out of the well";
    EXPECT_TRUE(heard.lines.empty()) << heard.lines.front();

    // Off the well, the hint goes.
    mouse.MoveTo(0.5f * static_cast<float>(input->GetServices().renderSize->backBufferWidth),
                 0.3f * static_cast<float>(input->GetServices().renderSize->backBufferHeight));
    Game()->RunOneFrame();
    Game()->RunOneFrame();
    EXPECT_EQ(hint(), u"");

    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 290.0f, 370.0f));
    ASSERT_TRUE(restOn("tool0"));
    EXPECT_EQ(hint(), u"{id:TOOL_SCANNER_TITLE}: {id:TOOL_SCANNER_DESC}");
    const amv::flash::ViewNode* label = view->FindNode("_root.hint.label");
    ASSERT_NE(label, nullptr);
    EXPECT_NE(amv::flash::WideToUtf8(label->shown).find("Hold the button on an animal"),
              std::string::npos)
        << amv::flash::WideToUtf8(label->shown);
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 290.0f, 370.0f));
}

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
    EXPECT_EQ(rank->text, u"{id:UI_NEXT_RANK} 0/15 {id:UI_HEARTS}");
    EXPECT_EQ(tokens->text, u"{id:UI_TOKENS} 0");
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
    EXPECT_EQ(tokens->text, u"{id:UI_TOKENS} 2");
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
    EXPECT_EQ(
        listed.GetString(),
        "food Objects/Sample/Data/SampleApple.dsc;toy Objects/Sample/Data/SampleBall.dsc;toy "
        "Objects/Sample/Data/SampleGoldenBall.dsc;tool Hand;tool Brush;tool Hose;tool Bubbles;tool "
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

    // The buttons of the well's tools marked as the tool in hand, first to last.
    const auto marked = [view] {
        std::string buttons;
        for (int32_t i = 0; i < 6; ++i) {
            const std::string button = "_root.tool" + std::to_string(i);
            const amv::flash::ViewNode* shown = view->FindNode(button);
            const amv::flash::ViewNode* mark = view->FindNode(button + ".up.mark");
            buttons +=
                shown != nullptr && shown->visible && mark != nullptr && mark->visible ? 'x' : '-';
        }
        return buttons;
    };
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 244.0f, 399.0f));
    Game()->RunOneFrame();
    EXPECT_EQ(marked(), "x-----") << "the hand";

    Heard heard(Game()->GetMessageManager());
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 290.0f, 370.0f));
    EXPECT_EQ(turn->text, u"2 / 2  >");
    EXPECT_EQ(first->text, u"{id:TOOL_SCANNER_TITLE}");
    EXPECT_EQ(marked(), "------") << "the hand is on the other page";
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 244.0f, 399.0f));
    Game()->RunOneFrame();
    EXPECT_EQ(heard.lines, std::vector<std::string>{"ToolWellCursorClicked Medical_Scanner @0"});
    EXPECT_EQ(handlers->GetMode(0), 19);
    EXPECT_EQ(marked(), "x-----") << "the scanner";

    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 290.0f, 370.0f));
    EXPECT_EQ(first->text, u"{id:TOOL_HAND_TITLE}");
    EXPECT_EQ(marked(), "------");
    // The camera, the fifth tool, then the hand.
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 340.0f, 429.0f));
    Game()->RunOneFrame();
    EXPECT_EQ(handlers->GetMode(0), 26);
    EXPECT_EQ(marked(), "----x-");
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 244.0f, 399.0f));
    Game()->RunOneFrame();
    EXPECT_EQ(handlers->GetMode(0), 2);
    EXPECT_EQ(marked(), "x-----");
}

// The image the player's cursor shows; empty when it is hidden.
std::string ShownCursor(IGuiManager* gui) {
    amv::flash::MovieView* view = movie_input::ViewOf(gui, "PlayerCursor");
    const amv::flash::ViewNode* cursor =
        view != nullptr ? view->FindNode("_root.cursor1") : nullptr;
    const amv::flash::ViewNode* image =
        view != nullptr ? view->FindNode("_root.cursor1.image") : nullptr;
    return cursor != nullptr && cursor->visible && image != nullptr ? image->src : std::string();
}

// How far, in the cursor image's pixels, the shown cursor's acting pixel (the fingertip, the lens,
// the crosshair's centre) is drawn from the pointer; negative when no cursor with one is shown.
float HotspotMiss(IGuiManager* gui, float pointerX, float pointerY) {
    struct Spot {
        const char* image;
        float x, y;
    };
    static const Spot spots[] = {{"UI/Cursor/Hand.dds", 7.0f, 0.0f},
                                 {"UI/Cursor/Camera.dds", 16.0f, 16.0f},
                                 {"UI/Cursor/MedicalScannerOff.dds", 16.0f, 16.0f},
                                 {"UI/Cursor/MedicalScannerNotOverAnimal.dds", 16.0f, 16.0f},
                                 {"UI/Cursor/MedicalScannerAnimalNotSick.dds", 16.0f, 16.0f},
                                 {"UI/Cursor/MedicalScannerSicknessPointer.dds", 16.0f, 16.0f},
                                 {"UI/Cursor/MedicalScannerCuringSickness.dds", 16.0f, 16.0f}};
    amv::flash::MovieView* view = movie_input::ViewOf(gui, "PlayerCursor");
    const amv::flash::ViewNode* cursor =
        view != nullptr ? view->FindNode("_root.cursor1") : nullptr;
    const amv::flash::ViewNode* image =
        view != nullptr ? view->FindNode("_root.cursor1.image") : nullptr;
    if (cursor == nullptr || !cursor->visible || image == nullptr) {
        return -1.0f;
    }
    const Spot* spot = std::find_if(std::begin(spots), std::end(spots),
                                    [&](const Spot& s) { return image->src == s.image; });
    const amv::flash::Viewport& port = view->GetViewport();
    if (spot == std::end(spots) || port.width <= 0 || port.height <= 0) {
        return -1.0f;
    }
    // The sample's cursor images are 32 pixels square, stretched over the bitmap's box.
    const amv::flash::Matrix2D stage = view->Root()->Local() * cursor->Local() * image->Local();
    float stageX = 0.0f;
    float stageY = 0.0f;
    stage.Apply(spot->x * image->width / 32.0f, spot->y * image->height / 32.0f, stageX, stageY);
    // On the stage, whose units are the images' pixels whatever the size of the window.
    const float pointerOnStageX = (pointerX - static_cast<float>(port.left)) *
                                  view->GetDef().Width() / static_cast<float>(port.width);
    const float pointerOnStageY = (pointerY - static_cast<float>(port.top)) *
                                  view->GetDef().Height() / static_cast<float>(port.height);
    return std::hypot(stageX - pointerOnStageX, stageY - pointerOnStageY);
}

// How many opaque pixels of a cursor's image (uncompressed, 32 bits a pixel, as the sample's
// are) are dark and how many light: a cursor with enough of both shows on any ground.
std::pair<int32_t, int32_t> DarkAndLight(const std::string& image) {
    std::ifstream file(SampleRepositoryRoot() + "/data/data/Retail/" +
                           image.substr(0, image.rfind('/')) + "/Retail" +
                           image.substr(image.rfind('/')),
                       std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    int32_t dark = 0;
    int32_t light = 0;
    for (size_t at = 128; at + 3 < bytes.size(); at += 4) {
        const auto channel = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
        if (channel(3) <= 128) {
            continue;
        }
        const int32_t level = (channel(0) + channel(1) + channel(2)) / 3;
        dark += level < 70 ? 1 : 0;
        light += level > 180 ? 1 : 0;
    }
    return {dark, light};
}

// Each tool picked in the well shows its cursor over the park: the camera its own, the
// scanner whether it is off, held over nothing or held over an animal; each shows on dark
// grass and on the bright sky alike, drawn with both dark and light edges.
TEST_F(ToolWellGame, EveryToolShowsItsCursorOverThePark) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    IGuiManager* gui = Game()->GetGuiManager();
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    input->SetInputMode(0, 2);
    BoolMessage shown(MsgType::Show2DCursor, true);
    Game()->GetMessageManager()->Send(&shown);
    SampleMovieInput player(*Game());
    const RALDeviceSettings* size = input->GetServices().renderSize;
    ASSERT_NE(size, nullptr);
    const float middleX = 0.5f * static_cast<float>(size->backBufferWidth);
    const float middleY = 0.3f * static_cast<float>(size->backBufferHeight);
    SampleMouse mouse(*input);
    const auto overThePark = [&] {
        mouse.Refocus();
        mouse.MoveTo(middleX, middleY);
        for (int32_t frame = 0; frame < 3; ++frame) {
            RunSteppedFrame(33);
        }
    };

    std::vector<std::string> seen;
    const auto shownNow = [&] {
        const std::string cursor = ShownCursor(gui);
        if (!cursor.empty() && std::find(seen.begin(), seen.end(), cursor) == seen.end()) {
            seen.push_back(cursor);
        }
        return cursor;
    };
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool0"));
    // The pixel the tool acts from is drawn on the pointer, not the image's corner.
    const auto onThePointer = [&](float x, float y) {
        const float miss = HotspotMiss(gui, x, y);
        EXPECT_GE(miss, 0.0f) << ShownCursor(gui);
        EXPECT_LT(miss, 1.0f) << ShownCursor(gui);
    };
    overThePark();
    EXPECT_EQ(shownNow(), "UI/Cursor/Hand.dds");
    onThePointer(middleX, middleY);
    // The camera, the fifth tool.
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool4"));
    ASSERT_EQ(input->GetHandlerSet(0)->GetMode(0), 26);
    overThePark();
    EXPECT_EQ(shownNow(), "UI/Cursor/Camera.dds");
    onThePointer(middleX, middleY);
    // Build, the sixth.
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool5"));
    ASSERT_EQ(input->GetHandlerSet(0)->GetMode(0), 12);
    overThePark();
    EXPECT_NE(shownNow(), "") << "no pointer in build mode";
    // The scanner, first on the tools' second page: off until the button is held.
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "toolPage"));
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool0"));
    ASSERT_EQ(input->GetHandlerSet(0)->GetMode(0), 19);
    overThePark();
    EXPECT_EQ(shownNow(), "UI/Cursor/MedicalScannerOff.dds");
    onThePointer(middleX, middleY);
    // Held over the sky, it finds no animal.
    mouse.Press();
    for (int32_t frame = 0; frame < 3; ++frame) {
        RunSteppedFrame(33);
    }
    EXPECT_EQ(shownNow(), "UI/Cursor/MedicalScannerNotOverAnimal.dds");
    onThePointer(middleX, middleY);
    // Held on the animal's back, it says what it finds there: healthy, or where it is sick.
    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    // The skinned body is met where the last drawn frame put it.
    DrawFrames(*Game(), true);
    const auto onAnimal = [](const std::string& cursor) {
        return cursor == "UI/Cursor/MedicalScannerAnimalNotSick.dds" ||
               cursor == "UI/Cursor/MedicalScannerSicknessPointer.dds" ||
               cursor == "UI/Cursor/MedicalScannerCuringSickness.dds";
    };
    std::string found;
    for (int32_t frame = 0; frame < 60 && !onAnimal(found); ++frame) {
        Vector3 back;
        animal->GetPosition(back.x, back.y, back.z);
        back.y += 0.3f;
        float x = 0.0f;
        float y = 0.0f;
        ASSERT_TRUE(
            SampleMouse::ScreenPoint(Game()->GetCameraHolder()->GetCurrentCamera(), back, x, y))
            << "the animal is not in view";
        mouse.Refocus();
        mouse.MoveTo(x, y);
        if (!mouse.IsHeld()) {
            mouse.Press();
        }
        RunSteppedFrame(33);
        found = shownNow();
    }
    DrawFrames(*Game(), false);
    EXPECT_TRUE(onAnimal(found)) << found;
    mouse.Release();
    overThePark();
    EXPECT_EQ(ShownCursor(gui), "UI/Cursor/MedicalScannerOff.dds");
    // The hand again, on the first page.
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "toolPage"));
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool0"));
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 2);
    EXPECT_GE(seen.size(), 5u);
    for (const std::string& cursor : seen) {
        const auto [dark, light] = DarkAndLight(cursor);
        EXPECT_GE(dark, 60) << cursor << " has no dark edge to show on the sky";
        EXPECT_GE(light, 60) << cursor << " has no light edge to show on dark grass";
    }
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
    // The park's animals show their own wishes: the game clears them first.
    view->Invoke("hideAllThoughtBubbles", nullptr, 0);
    EXPECT_FALSE(bubble->visible);
    using amv::flash::Value;
    const Value show[] = {Value::Number(1001),   Value::String("icon_sleep.gfx"),
                          Value::String(""),     Value::Number(0.25),
                          Value::Number(0.5),    Value::Number(0.01),
                          Value::String("sleep")};
    view->Invoke("showThoughtBubble", show, 7);
    EXPECT_TRUE(bubble->visible);
    // In the player's words.
    EXPECT_EQ(icon->text, u"{id:UI_WANTS_SLEEP}");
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

// An animal at the right edge of the view, or standing behind the well, has its bubble in the
// park's view: the box is as wide as its words, inside the screen at the side nearest the
// animal, and the well and its counters are drawn over it.
TEST_F(ToolWellGame, AnAnimalsThoughtBubbleKeepsToTheParksViewBeneathTheWell) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    const amv::flash::ViewNode* root = view->FindNode("_root");
    const amv::flash::ViewNode* bubble = view->FindNode("_root.bubble");
    const amv::flash::ViewNode* cloud = view->FindNode("_root.bubble.cloud");
    const amv::flash::ViewNode* wish = view->FindNode("_root.bubble.icon");
    const amv::flash::ViewNode* wellBack = view->FindNode("_root.well");
    ASSERT_TRUE(root != nullptr && bubble != nullptr && cloud != nullptr && wish != nullptr &&
                wellBack != nullptr);
    const auto drawnAt = [&](const char* name) {
        const auto found = std::find_if(root->children.begin(), root->children.end(),
                                        [&](const auto& child) { return child->name == name; });
        return std::distance(root->children.begin(), found);
    };
    for (const char* over : {"well", "food0", "tool0", "toolPage", "animalName", "pause", "info"}) {
        EXPECT_LT(drawnAt("bubble"), drawnAt(over)) << "the bubble is drawn over " << over;
    }

    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    KRIntrusivePointer<IKRPropertyContainer> table;
    animal->GetMapOr(table, StringToken("VariableTable"), nullptr);
    ASSERT_NE(table, nullptr);
    Vector3 eye;
    Vector3 ahead;
    ASSERT_TRUE(Game()->GetCameraHolder()->GetCameraPose(eye, ahead));
    ScreenProjector projector(RenderSystem::GetInstance());
    const std::string animalKey = "thoughtBubbles." + std::to_string(animal->GetGUID());
    const float stageWidth = 640.0f;
    const float stageHeight = 480.0f;
    const float wellTop = wellBack->y;

    // Where on the ground a point a head's height above it shows nearest the screen point, in
    // front of the eye.
    const auto groundUnder = [&](float su, float sv, float& gx, float& gz) {
        float best = 1e30f;
        for (float x = -24.0f; x <= 24.0f; x += 0.25f) {
            for (float z = -24.0f; z <= 24.0f; z += 0.25f) {
                const Vector3 head(x, 1.7f, z);
                if (Vector3::Dot(head - eye, ahead) < 1.0f) {
                    continue;
                }
                float at[2] = {0.0f, 0.0f};
                projector.ProjectToScreenUV(head, at);
                const float d = std::hypot(at[0] - su, at[1] - sv);
                if (d < best) {
                    best = d;
                    gx = x;
                    gz = z;
                }
            }
        }
    };
    struct Place {
        const char* where;
        float u, v;
    };
    // The head is not where the ground point's height puts it: the aim is corrected by where
    // the bubble said it was, until the head shows where the box would run out of the view.
    const auto wanted = [&](const Place& place, float u, float v) {
        return place.u > 0.5f ? u > 0.96f && u <= 1.0f : v > 0.82f && v <= 1.0f;
    };
    for (const Place& place :
         {Place{"at the right edge", 0.98f, 0.45f}, Place{"behind the well", 0.45f, 0.9f}}) {
        SCOPED_TRACE(place.where);
        float aimU = place.u;
        float aimV = place.v;
        float u = -1.0f;
        float v = -1.0f;
        for (int32_t attempt = 0; attempt < 6 && !wanted(place, u, v); ++attempt) {
            float gx = 0.0f;
            float gz = 0.0f;
            groundUnder(aimU, aimV, gx, gz);
            Matrix44 there = animal->GetWorldMatrix();
            there.At(3, 0) = gx;
            there.At(3, 2) = gz;
            animal->SetWorldMatrix(there, true);
            RunGameSeconds(0.2f, [] { return false; });
            // What it needs most is rest: it asks for sleep, as its rules ask every few seconds.
            view->Invoke("hideAllThoughtBubbles", nullptr, 0);
            KRPropertyMap::SetInt(*table, StringToken("TopNeed"), 3);
            KRMessage show(MsgType::ShowThoughtBubble);
            Game()->GetMessageManager()->SendToTarget(static_cast<int32_t>(animal->GetGUID()),
                                                      &show);
            if (!bubble->visible) {
                // Off the screen: a little further in.
                aimU = place.u > 0.5f ? aimU - 0.02f : aimU;
                aimV = place.u > 0.5f ? aimV : aimV - 0.04f;
                continue;
            }
            u = static_cast<float>(view->GetVariable((animalKey + ".u").c_str()).GetNumber());
            v = static_cast<float>(view->GetVariable((animalKey + ".v").c_str()).GetNumber());
            aimU += place.u > 0.5f ? place.u - u : 0.0f;
            aimV += place.u > 0.5f ? 0.0f : place.v - v;
        }
        ASSERT_TRUE(wanted(place, u, v)) << "the head showed at " << u << " " << v;
        ASSERT_TRUE(bubble->visible);
        EXPECT_EQ(wish->text, u"{id:UI_WANTS_SLEEP}");
        ASSERT_NE(cloud->shape, nullptr);
        const float boxWidth = cloud->shape->width * cloud->scaleX;
        const float boxHeight = cloud->shape->height * cloud->scaleY;
        // As wide as its words and their margins, no wider.
        float words = 0.0f;
        for (const amv::flash::GlyphBatch& batch : wish->glyphs) {
            for (const amv::flash::BitmapDesc& glyph : batch.quads) {
                words = std::max(words, glyph.coords.right);
            }
        }
        EXPECT_GT(words, 10.0f) << amv::flash::WideToUtf8(wish->text);
        EXPECT_GE(boxWidth, wish->x + words) << amv::flash::WideToUtf8(wish->text);
        EXPECT_LE(boxWidth, 2.0f * wish->x + words + 2.0f) << amv::flash::WideToUtf8(wish->text);
        // Inside the screen and above the well, at the side nearest the animal.
        EXPECT_GE(bubble->x, 0.0f);
        EXPECT_LE(bubble->x + boxWidth, stageWidth + 0.01f) << "u " << u;
        EXPECT_GE(bubble->y, 0.0f);
        EXPECT_LE(bubble->y + boxHeight, wellTop + 0.01f) << "v " << v;
        if (place.u > 0.5f) {
            ASSERT_GT(u * stageWidth + boxWidth, stageWidth) << "the head showed at " << u;
            EXPECT_FLOAT_EQ(bubble->x + boxWidth, stageWidth);
            EXPECT_NEAR(bubble->y, v * stageHeight, 0.01f);
        } else {
            ASSERT_GT(v * stageHeight + boxHeight, wellTop) << "the head showed at " << v;
            EXPECT_FLOAT_EQ(bubble->y + boxHeight, wellTop);
            EXPECT_NEAR(bubble->x, u * stageWidth, 0.01f);
        }
    }
    view->Invoke("hideAllThoughtBubbles", nullptr, 0);
}

// A bubble stands where the animal's head was on screen when it was shown: it goes after a few
// seconds rather than staying there once the animal walked off or the view moved on (after a
// follow, the stage view's bubble stood over nothing).
TEST_F(ToolWellGame, AThoughtBubbleGoesAfterAFewSeconds) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    using amv::flash::Value;
    const Value show[] = {Value::Number(1001),   Value::String("icon_sleep.gfx"),
                          Value::String(""),     Value::Number(0.25),
                          Value::Number(0.5),    Value::Number(3.0),
                          Value::String("sleep")};
    view->Invoke("showThoughtBubble", show, 7);
    ASSERT_FALSE(view->GetVariable("thoughtBubbles.1001.icon").IsUndefined());
    // Frames as short as a player's: the movie catches up at most a few of its own frames at a
    // time.
    const auto runSeconds = [](int32_t seconds) {
        for (int32_t frame = 0; frame < seconds * 30; ++frame) {
            RunSteppedFrame(33);
        }
    };
    runSeconds(2);
    EXPECT_FALSE(view->GetVariable("thoughtBubbles.1001.icon").IsUndefined())
        << "gone before the player could read it";
    runSeconds(2);
    EXPECT_TRUE(view->GetVariable("thoughtBubbles.1001.icon").IsUndefined())
        << "still shown four seconds on";

    // A follow that starts or ends moves the view at once: the bubbles placed for the old view
    // go with it.
    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    KRIntrusivePointer<KRPropertyMap> followed(new KRPropertyMap());
    KRPropertyMap::SetEntityValue(*followed, StringToken("Entity"), animal);
    for (const int32_t type : {MsgType::AutoTrackingStarted, MsgType::AutoTrackingEnded}) {
        view->Invoke("showThoughtBubble", show, 7);
        ASSERT_FALSE(view->GetVariable("thoughtBubbles.1001.icon").IsUndefined());
        KRIntrusivePointer<KRMessage> tracking(type == MsgType::AutoTrackingStarted
                                                   ? new KRPropertyMapMessage(type, followed.Get())
                                                   : new KRPropertyMapMessage(type));
        bus->Send(tracking.Get());
        Game()->RunOneFrame();
        EXPECT_TRUE(view->GetVariable("thoughtBubbles.1001.icon").IsUndefined())
            << (type == MsgType::AutoTrackingStarted ? "started" : "ended");
    }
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
    // Slid in, they frame the view: thin, the bottom one resting on the tool well's top edge
    // rather than under the well, which is drawn over it.
    RunGameSeconds(1.0f, [] { return false; });
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    auto* barsMovie = dynamic_cast<GUIMovie*>(bars);
    ASSERT_NE(barsMovie, nullptr);
    const amv::flash::ViewNode* top = barsMovie->GetView()->FindNode("_root.top");
    const amv::flash::ViewNode* bottom = barsMovie->GetView()->FindNode("_root.bottom");
    const amv::flash::ViewNode* wellFace = well->GetView()->FindNode("_root.well");
    ASSERT_TRUE(top != nullptr && bottom != nullptr && wellFace != nullptr);
    ASSERT_TRUE(top->shape != nullptr && bottom->shape != nullptr && wellFace->shape != nullptr);
    const float wellTop = wellFace->y + wellFace->shape->y;
    EXPECT_FLOAT_EQ(top->y + top->shape->y, 0.0f);
    EXPECT_LE(top->shape->height, 48.0f);
    EXPECT_FLOAT_EQ(bottom->y + bottom->shape->y + bottom->shape->height, wellTop);
    EXPECT_LE(bottom->shape->height, 48.0f);
    KRIntrusivePointer<KRMessage> ended(new KRMessage(MsgType::AutoTrackingEnded));
    bus->Send(ended.Get());
    RunGameSeconds(2.0f, [&] { return !bars->IsOpen(); });
    EXPECT_FALSE(bars->IsOpen());
}

// Build picked in the well while the view follows an animal ends the follow, so that the stage
// view shows the build slots; the other tools keep following.
TEST_F(ToolWellGame, BuildPickedWhileFollowingAnAnimalEndsTheFollow) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    auto* camera = dynamic_cast<GameCamera*>(Game()->GetCameraHolder()->GetActiveCamera());
    ASSERT_NE(camera, nullptr);
    auto* stage = dynamic_cast<StageViewCameraController*>(camera->GetController());
    ASSERT_NE(stage, nullptr);
    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    SampleMovieInput player(*Game());
    const auto follow = [&] {
        KRIntrusivePointer<KRPropertyMap> lockOn(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*lockOn, StringToken("Entity"),
                                       EntityHandle(animal, nullptr));
        KRPropertyMap::SetInt(*lockOn, StringToken("CycleDirection"), 0);
        KRIntrusivePointer<KRMessage> start(
            new KRPropertyMapMessage(MsgType::StartAutoTracking, lockOn.Get()));
        Game()->GetMessageManager()->Send(start.Get());
        RunGameSeconds(3.0f,
                       [&] { return stage->GetState() == StageViewCameraController::kTracking; });
        return stage->GetState() == StageViewCameraController::kTracking;
    };

    ASSERT_TRUE(follow());
    // The brush, the second tool: the follow goes on.
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool1"));
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 5);
    EXPECT_EQ(stage->GetState(), StageViewCameraController::kTracking);
    // Build, the sixth.
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool5"));
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 12);
    EXPECT_NE(stage->GetState(), StageViewCameraController::kTracking);
    RunGameSeconds(2.0f, [] { return false; });
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 12);
    EXPECT_NE(stage->GetState(), StageViewCameraController::kTracking);
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool0"));
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 2);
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
    // A click on the item takes it out onto the cursor, which keeps it: nothing goes back and
    // no tool is picked. Carried off the button and back, it goes back as the button is let go,
    // and the item's tool is picked.
    Heard heard(Game()->GetMessageManager(), true);
    ASSERT_TRUE(movie_input::Click(gui, "ToolWellPanel", 52.0f, 429.0f));
    Game()->RunOneFrame();
    EXPECT_TRUE(heard.lines.empty()) << heard.lines.front();
    amv::flash::MovieView* wellView = movie_input::ViewOf(gui, "ToolWellPanel");
    ASSERT_NE(wellView, nullptr);
    float bx = 0.0f;
    float by = 0.0f;
    movie_input::StageToScreen(*wellView, 52.0f, 429.0f, bx, by);
    float ox = 0.0f;
    float oy = 0.0f;
    movie_input::StageToScreen(*wellView, 320.0f, 150.0f, ox, oy);
    wellView->HandleMouseMove(0, bx, by);
    ASSERT_TRUE(wellView->HandleMouseDown(0, bx, by));
    wellView->HandleMouseMove(0, ox, oy);
    wellView->HandleMouseMove(0, bx, by);
    ASSERT_TRUE(wellView->HandleMouseUp(0, bx, by));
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
    EXPECT_EQ(places->text, u"{id:UI_PHOTO_COUNT} 10 / 10");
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
    EXPECT_EQ(places->text, u"{id:UI_PHOTO_COUNT} 0 / 0");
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
// the pick-up puts it down and the park's entities lose it. The toy is gone after it.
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

// The hearts the animals earn, by animal.
class HeartsHeard final : public KRUListener {
public:
    explicit HeartsHeard(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::EarnedHearts, this);
    }
    ~HeartsHeard() override { GetManager()->Unsubscribe(MsgType::EarnedHearts, this); }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        int32_t hearts = 0;
        KRPropertyMap::GetInt(*payload, StringToken("IntValue"), hearts);
        const EntityHandle* handle =
            payload->GetValueOrDefault<EntityHandle>(StringToken("EntityHandle"), nullptr);
        earned.emplace_back(
            handle != nullptr && handle->Get() != nullptr ? handle->Get()->GetGUID() : 0u, hearts);
    }
    int32_t For(uint32_t guid) const {
        int32_t sum = 0;
        for (const auto& [who, hearts] : earned) {
            sum += who == guid ? hearts : 0;
        }
        return sum;
    }
    std::vector<std::pair<uint32_t, int32_t>> earned;
};

// What the player carries on the cursor.
Entity* Carried(InputConfiguration& input) {
    TargetEntityLatch* latch = input.GetTargetLatch(0);
    return latch != nullptr && !latch->IsReleased() ? latch->GetTarget().Get() : nullptr;
}

bool DescribedAs(const Entity* entity, const char16_t* name) {
    return entity != nullptr &&
           std::u16string(entity->GetDescriptionName().CStr()).find(name) != std::u16string::npos;
}

// As a player feeds and plays: a food or toy pressed in the tool well comes out onto the
// cursor, is dragged into the park and let go beside the animal, which eats it or plays with
// it; the care pays hearts, the tool well counts what is left. It runs last: the park's own
// toys are gone after it.
TEST_F(ToolWellGame, AnAppleAndABallDraggedFromTheWellEarnHearts) {
    // The same draws every run: what the animal does with the gifts then comes out alike
    // whatever the cases before it drew.
    RandomGenerator::Seed(20261217);
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    IGuiManager* gui = Game()->GetGuiManager();
    // As the play story's first state does: the hand, and the 2D cursor shown.
    input->SetInputMode(0, 2);
    BoolMessage shown(MsgType::Show2DCursor, true);
    bus->Send(&shown);
    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    // The other animal is sent off before each gift, so that only the one beside the drop eats.
    Entity* elder = Entities()->FindEntityByName(StringToken("SampleAnimalElder")).Get();
    ASSERT_NE(elder, nullptr);
    // Half a minute of the park first: the award toasts of earlier cases go by (the toasts'
    // movie stays open, so the whole half minute runs), and the animals' needs grow with it.
    RunGameSeconds(30.0f, [&] { return !movie_input::IsOpen(gui, "AchievementPopups"); });
    // The park's own toys go: the animal plays with the toy nearest to it, which is to be the
    // player's.
    for (const char* name : {"SampleBall", "DroppedBall", "SampleToy"}) {
        while (Entity* other = Entities()->FindEntityByName(StringToken(name)).Get()) {
            Entities()->PutInGraveyard(other);
            RunSteppedFrame(33);
        }
    }
    SampleMouse mouse(*input);
    mouse.Enter();
    HeartsHeard hearts(bus);
    KRIntrusivePointer<InputHandler> source =
        input->GetPointerHandlers()->Make("CursorWorldPointSource", 0, nullptr);
    auto* points = dynamic_cast<CursorWorldPointSource*>(source.Get());
    ASSERT_NE(points, nullptr);

    // The item's button pressed, dragged to the middle of the view and let go there, with the
    // animal standing just below.
    std::string countWhileCarried;
    // An award earned while the button is held: its toast opens over the park mid-drag.
    const auto earnAward = [&] {
        KRIntrusivePointer<KRPropertyMap> task(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*task, StringToken("TaskID"),
                                      StringToken("SampleTwentyHearts"));
        KRPropertyMapMessage completed(MsgType::AchievementCompleted, task.Get());
        bus->Send(&completed);
    };
    const auto give = [&](const char* button, const char16_t* item,
                          bool awardOnTheWay) -> EntityHandle {
        float x = 0.0f;
        float y = 0.0f;
        if (!movie_input::ControlPoint(gui, "ToolWellPanel", button, x, y)) {
            ADD_FAILURE() << button << " is not shown";
            return EntityHandle();
        }
        float px = 0.0f;
        float py = 0.0f;
        movie_input::StageToScreen(*view, x, y, px, py);
        // Both away while the item is carried over the park: an animal eats from the hand too.
        for (Entity* each : {animal, elder}) {
            Matrix44 away = each->GetWorldMatrix();
            away.At(3, 0) = each == animal ? -11.0f : 11.0f;
            away.At(3, 2) = 11.0f;
            each->SetWorldMatrix(away, true);
        }
        mouse.Refocus();
        mouse.MoveTo(px, py);
        RunSteppedFrame(33);
        mouse.Press();
        // The movie's press reaches the game with the next frame's messages.
        for (int32_t frame = 0; frame < 3 && Carried(*input) == nullptr; ++frame) {
            RunSteppedFrame(33);
        }
        Entity* carried = Carried(*input);
        EXPECT_TRUE(DescribedAs(carried, item)) << button << " put nothing on the cursor";
        if (carried == nullptr) {
            mouse.Release();
            RunSteppedFrame(33);
            return EntityHandle();
        }
        const EntityHandle given(carried, nullptr);
        countWhileCarried =
            movie_input::Text(gui, "ToolWellPanel", (std::string(button) + ".up.count").c_str());
        const RALDeviceSettings* size = input->GetServices().renderSize;
        float tx = 0.5f * static_cast<float>(size->backBufferWidth);
        float ty = 0.55f * static_cast<float>(size->backBufferHeight);
        // Aimed at the ground where the animal stood in view, not at whatever the view's middle
        // shows from where the camera happens to be; but not under the well's buttons, which
        // cover much of the small window: let go over a button, the item stays on the cursor.
        const IGUISystem* screens = input->GetGUISystem();
        const auto overButton = [&](float x, float y) {
            return screens != nullptr &&
                   screens->TakesClickAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
        };
        const auto inOpen = [&](float x, float y) {
            return x >= 0.0f && y >= 0.0f && x < static_cast<float>(size->backBufferWidth) &&
                   y < static_cast<float>(size->backBufferHeight) && !overButton(x, y);
        };
        // Failing that, the ground nearest to it that is in the open.
        float nearest = 1e30f;
        for (float wx = -6.0f; wx <= 6.0f; wx += 0.5f) {
            for (float wz = -6.0f; wz <= 6.0f; wz += 0.5f) {
                float gx = 0.0f;
                float gy = 0.0f;
                if (wx * wx + wz * wz < nearest &&
                    SampleMouse::ScreenPoint(Game()->GetCameraHolder()->GetCurrentCamera(),
                                             Vector3(wx, 0.0f, wz), gx, gy) &&
                    inOpen(gx, gy)) {
                    nearest = wx * wx + wz * wz;
                    tx = gx;
                    ty = gy;
                }
            }
        }
        EXPECT_FALSE(overButton(tx, ty)) << "the drop point lies under a button";
        for (int32_t step = 1; step <= 10; ++step) {
            const float t = static_cast<float>(step) / 10.0f;
            mouse.Refocus();
            mouse.MoveTo(px + (tx - px) * t, py + (ty - py) * t);
            RunSteppedFrame(33);
            EXPECT_EQ(Carried(*input), carried) << "let go on the way, step " << step;
            if (awardOnTheWay && step == 5) {
                earnAward();
                RunSteppedFrame(33);
                const amv::flash::MovieView* toasts = movie_input::ViewOf(gui, "AchievementPopups");
                const amv::flash::ViewNode* toast =
                    toasts != nullptr ? toasts->FindNode("_root.toast1") : nullptr;
                EXPECT_TRUE(toast != nullptr && toast->visible) << "no award shown mid-drag";
            }
        }
        // Still over the drop point for a while: the drag's speed is spent.
        for (int32_t frame = 0; frame < 40; ++frame) {
            RunSteppedFrame(33);
        }
        points->Update();
        const Vector3 drop = points->GetPoint();
        // A few steps off, out of reach: it is to come for the item itself. It faces the
        // item: the way it faced after the cases before is theirs, and an animal facing away
        // spends a second of the walk turning round.
        Matrix44 near = animal->GetWorldMatrix();
        const float across = std::hypot(near.At(0, 0), near.At(0, 1), near.At(0, 2));
        const float up = std::hypot(near.At(1, 0), near.At(1, 1), near.At(1, 2));
        const float along = std::hypot(near.At(2, 0), near.At(2, 1), near.At(2, 2));
        for (int32_t column = 0; column < 3; ++column) {
            near.At(0, column) = column == 2 ? across : 0.0f;
            near.At(1, column) = column == 1 ? up : 0.0f;
            near.At(2, column) = column == 0 ? -along : 0.0f;
        }
        near.At(3, 0) = drop.x + 5.0f;
        near.At(3, 2) = drop.z;
        animal->SetWorldMatrix(near, true);
        mouse.Release();
        RunSteppedFrame(33);
        RunSteppedFrame(33);
        EXPECT_EQ(Carried(*input), nullptr) << "still carried after the release";
        return given;
    };

    // What the animal wants shows above it: the well's food or toy, or sleep.
    const amv::flash::ViewNode* bubble = view->FindNode("_root.bubble");
    const amv::flash::ViewNode* wish = view->FindNode("_root.bubble.icon");
    ASSERT_TRUE(bubble != nullptr && wish != nullptr);
    Matrix44 inView = animal->GetWorldMatrix();
    inView.At(3, 0) = 0.0f;
    inView.At(3, 2) = 0.0f;
    animal->SetWorldMatrix(inView, true);
    RunGameSeconds(8.0f, [&] { return bubble->visible; });
    EXPECT_TRUE(bubble->visible);
    // The item's title, as the well shows it, or sleep.
    EXPECT_TRUE(wish->text == u"{id:ITEM_APPLE_TITLE}" || wish->text == u"{id:ITEM_BALL_TITLE}" ||
                wish->text == u"{id:SAMPLE_GOLDEN_BALL}" || wish->text == u"{id:UI_WANTS_SLEEP}")
        << amv::flash::WideToUtf8(wish->text);
    const uint32_t noHearts = 0;
    const uint32_t heartsBefore =
        *animal->GetValueOrDefault<uint32_t>(StringToken("HeartsTotal"), &noHearts);
    const uint32_t animalId = animal->GetGUID();
    const EntityHandle apple = give("food0", u"SampleApple", true);
    ASSERT_NE(apple.GetId(), 0u);
    // One of three apples out of the well.
    EXPECT_EQ(countWhileCarried, "2");
    // Within five seconds it walks over and eats it.
    for (int32_t frame = 0; frame < 150 && hearts.For(animalId) == 0; ++frame) {
        RunSteppedFrame(33);
    }
    EXPECT_GT(hearts.For(animalId), 0) << "the apple was not eaten";
    RunSteppedFrame(33);
    EXPECT_EQ(apple.Get(), nullptr) << "the eaten apple is still in the park";
    const int32_t fed = hearts.For(animalId);
    // Eaten once: nothing more for the same apple.
    for (int32_t frame = 0; frame < 30; ++frame) {
        RunSteppedFrame(33);
    }
    EXPECT_EQ(hearts.For(animalId), fed);
    EXPECT_EQ(movie_input::Text(gui, "ToolWellPanel", "food0.up.count"), "3");

    const EntityHandle ball = give("toy0", u"SampleBall", false);
    ASSERT_NE(ball.GetId(), 0u);
    // Within five seconds it walks over and pounces on it.
    for (int32_t frame = 0; frame < 150 && hearts.For(animalId) == fed; ++frame) {
        RunSteppedFrame(33);
    }
    EXPECT_GT(hearts.For(animalId), fed) << "the ball was not played with";
    // The animal keeps the hearts it earned.
    EXPECT_EQ(*animal->GetValueOrDefault<uint32_t>(StringToken("HeartsTotal"), &noHearts),
              heartsBefore + static_cast<uint32_t>(hearts.For(animalId)));
}

// A heart burst is what the player sees of the hearts an animal earns: from the stage camera's
// view across the park, a second and a half after the reward, a dozen hearts or more still rise
// from it, each drawn a fiftieth of the view's height across or more.
TEST_F(ToolWellGame, AHeartBurstIsSeenFromTheStageView) {
    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    ParticleManager* particles = RenderSystem::GetInstance()->GetParticles();
    ASSERT_NE(particles, nullptr);
    const RALDeviceSettings* size = Game()->GetInputConfiguration()->GetServices().renderSize;
    ASSERT_NE(size, nullptr);
    const float least = 0.02f * static_cast<float>(size->backBufferHeight);
    for (const char16_t* name :
         {u"particles/HeartFeedback_Low.psys", u"particles/HeartFeedback_Medium.psys",
          u"particles/HeartFeedback_High.psys"}) {
        const std::string label = amv::flash::WideToUtf8(name);
        // Where the stage view looks, as the needs place the burst: at the animal.
        Matrix44 inView = animal->GetWorldMatrix();
        inView.At(3, 0) = 0.0f;
        inView.At(3, 2) = 0.0f;
        animal->SetWorldMatrix(inView, true);
        RunSteppedFrame(33);
        ParticleTriggerAtTransformEventMessage burst(UnicodeStringToken(name),
                                                     animal->GetWorldMatrix(), false);
        Game()->GetMessageManager()->Send(&burst);
        RunGameSeconds(1.5f, [] { return false; });
        RenderCamera* camera = Game()->GetCameraHolder()->GetCurrentCamera();
        ASSERT_NE(camera, nullptr);
        // The service places it under its name in lower case.
        std::u16string lower(name);
        for (char16_t& c : lower) {
            c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
        }
        const UnicodeStringToken placed(lower.c_str());
        int32_t seen = 0;
        float widest = 0.0f;
        for (const auto& instance : particles->GetInstances()) {
            if (!instance || instance->GetName() != placed) {
                continue;
            }
            for (const ParticleLayer* layer : instance->GetLayers()) {
                const auto* quads = dynamic_cast<const BasicRenderer*>(layer->GetRenderer());
                ParticleAttribute* position =
                    layer->GetBuffer() != nullptr
                        ? layer->GetBuffer()->FindAttribute(StringToken("position"))
                        : nullptr;
                if (quads == nullptr || position == nullptr) {
                    continue;
                }
                for (uint32_t i = 0; i < layer->GetParticleCount(); ++i) {
                    const float* at = position->Floats(i);
                    const Vector3 p(at[0], at[1], at[2]);
                    Vector3 side;
                    Vector3 up;
                    quads->GetQuadHalfExtents(i, side, up);
                    float lx = 0.0f;
                    float ly = 0.0f;
                    float rx = 0.0f;
                    float ry = 0.0f;
                    if (!camera->ProjectToScreen(p - side, lx, ly) ||
                        !camera->ProjectToScreen(p + side, rx, ry)) {
                        continue;
                    }
                    const float across = std::hypot(rx - lx, ry - ly);
                    widest = std::max(widest, across);
                    const bool onScreen =
                        lx >= 0.0f && lx <= static_cast<float>(size->backBufferWidth) &&
                        ly >= 0.0f && ly <= static_cast<float>(size->backBufferHeight);
                    if (onScreen && across >= least) {
                        ++seen;
                    }
                }
            }
        }
        EXPECT_GE(seen, 12) << label << ": the widest heart is " << widest << " px, at least "
                            << least << " wanted";
        // The burst is over before the next.
        RunGameSeconds(3.0f, [] { return false; });
    }
}

// What the player drops: an item let go over the park lies where it was let go, whether the
// press on the well was dragged out quickly, released within a few frames of the press, or was
// a click on the well followed by a click on the park. The well counts it out either way.
TEST_F(ToolWellGame, AnItemLetGoQuicklyOrClickedIntoTheParkLiesWhereLetGo) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    amv::flash::MovieView* view = well->GetView();
    ASSERT_NE(view, nullptr);
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    IGuiManager* gui = Game()->GetGuiManager();
    input->SetInputMode(0, 2);
    BoolMessage shown(MsgType::Show2DCursor, true);
    bus->Send(&shown);
    RunGameSeconds(30.0f, [&] { return !movie_input::IsOpen(gui, "AchievementPopups"); });
    // The animals far off, so that nothing eats or plays with what is dropped.
    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        Entity* each = Entities()->FindEntityByName(StringToken(name)).Get();
        ASSERT_NE(each, nullptr);
        Matrix44 away = each->GetWorldMatrix();
        away.At(3, 0) = std::string(name) == "SampleAnimal" ? -14.0f : 14.0f;
        away.At(3, 2) = 14.0f;
        each->SetWorldMatrix(away, true);
    }
    // What earlier cases left in the park goes, so that the well counts only these.
    for (const char* name : {"SampleBall", "SampleApple"}) {
        struct Finder final : EntityVisitor {
            bool Visit(Entity* entity) override {
                if (DescribedAs(entity, item.c_str())) {
                    found.push_back(entity);
                }
                return true;
            }
            std::u16string item;
            std::vector<Entity*> found;
        } finder;
        finder.item = std::u16string(name, name + std::char_traits<char>::length(name));
        Entities()->ForEachEntity(finder);
        for (Entity* each : finder.found) {
            Entities()->PutInGraveyard(each);
        }
        Game()->RunOneFrame();
    }
    for (int32_t frame = 0; frame < 5; ++frame) {
        RunSteppedFrame(33);
    }
    SampleMouse mouse(*input);
    mouse.Enter();
    KRIntrusivePointer<InputHandler> source =
        input->GetPointerHandlers()->Make("CursorWorldPointSource", 0, nullptr);
    auto* points = dynamic_cast<CursorWorldPointSource*>(source.Get());
    ASSERT_NE(points, nullptr);
    const RALDeviceSettings* size = input->GetServices().renderSize;
    ASSERT_NE(size, nullptr);

    struct Dropped {
        Entity* found = nullptr;
        float distance = 1e9f;
    };
    // The nearest entity of the item's description to a point on the ground.
    const auto nearest = [&](const char16_t* item, const Vector3& at) {
        struct Finder final : EntityVisitor {
            bool Visit(Entity* entity) override {
                if (DescribedAs(entity, item)) {
                    float x = 0.0f;
                    float y = 0.0f;
                    float z = 0.0f;
                    entity->GetPosition(x, y, z);
                    const float d = std::sqrt((x - at.x) * (x - at.x) + (z - at.z) * (z - at.z));
                    if (d < best.distance) {
                        best.distance = d;
                        best.found = entity;
                    }
                }
                return true;
            }
            const char16_t* item = nullptr;
            Vector3 at;
            Dropped best;
        } finder;
        finder.item = item;
        finder.at = at;
        Entities()->ForEachEntity(finder);
        return finder.best;
    };
    const auto buttonPoint = [&](const char* button, float& px, float& py) {
        float x = 0.0f;
        float y = 0.0f;
        if (!movie_input::ControlPoint(gui, "ToolWellPanel", button, x, y)) {
            return false;
        }
        movie_input::StageToScreen(*view, x, y, px, py);
        return true;
    };
    // Where the cursor points in the park at a back-buffer pixel.
    const auto groundAt = [&](float x, float y) {
        mouse.Refocus();
        mouse.MoveTo(x, y);
        RunSteppedFrame(33);
        points->Update();
        return points->GetPoint();
    };
    const std::string applesBefore = movie_input::Text(gui, "ToolWellPanel", "food0.up.count");
    ASSERT_FALSE(applesBefore.empty());
    const float tx = 0.35f * static_cast<float>(size->backBufferWidth);
    const float ty = 0.6f * static_cast<float>(size->backBufferHeight);

    // Quick drags: pressed on the apple, over the park and let go within a few frames, in the
    // same frame as the press, in the next or the one after.
    float px = 0.0f;
    float py = 0.0f;
    ASSERT_TRUE(buttonPoint("food0", px, py));
    struct Timing {
        int32_t pressToMove;
        int32_t moveToRelease;
    };
    for (const Timing timing : {Timing{1, 0}, Timing{1, 1}, Timing{2, 1}, Timing{1, 3}}) {
        const Vector3 target = groundAt(tx, ty);
        mouse.Refocus();
        mouse.MoveTo(px, py);
        RunSteppedFrame(33);
        mouse.Press();
        for (int32_t frame = 0; frame < timing.pressToMove; ++frame) {
            RunSteppedFrame(33);
        }
        mouse.Refocus();
        mouse.MoveTo(tx, ty);
        for (int32_t frame = 0; frame < timing.moveToRelease; ++frame) {
            RunSteppedFrame(33);
        }
        mouse.Release();
        for (int32_t frame = 0; frame < 45; ++frame) {
            RunSteppedFrame(33);
        }
        const std::string when =
            std::to_string(timing.pressToMove) + "/" + std::to_string(timing.moveToRelease);
        EXPECT_EQ(Carried(*input), nullptr) << "the apple is still carried, " << when;
        const Dropped apple = nearest(u"SampleApple", target);
        EXPECT_LT(apple.distance, 1.5f) << "no apple where the quick drag let go, " << when;
        EXPECT_EQ(movie_input::Text(gui, "ToolWellPanel", "food0.up.count"),
                  std::to_string(std::stoi(applesBefore) - 1))
            << when;
        // The well full again for the next.
        if (apple.found != nullptr) {
            Entities()->PutInGraveyard(apple.found);
        }
        for (int32_t frame = 0; frame < 3; ++frame) {
            RunSteppedFrame(33);
        }
    }

    // A click on the ball, then a click on the park elsewhere: a quick click, and one held for
    // a few frames, as a player's is.
    const std::string ballsBefore = movie_input::Text(gui, "ToolWellPanel", "toy0.up.count");
    ASSERT_FALSE(ballsBefore.empty());
    const float cx = 0.6f * static_cast<float>(size->backBufferWidth);
    const float cy = 0.55f * static_cast<float>(size->backBufferHeight);
    const Vector3 clicked = groundAt(cx, cy);
    ASSERT_TRUE(buttonPoint("toy0", px, py));
    for (const int32_t held : {1, 6}) {
        mouse.Refocus();
        mouse.MoveTo(px, py);
        RunSteppedFrame(33);
        mouse.Press();
        for (int32_t frame = 0; frame < held; ++frame) {
            RunSteppedFrame(33);
        }
        mouse.Release();
        for (int32_t frame = 0; frame < 5; ++frame) {
            RunSteppedFrame(33);
        }
        for (int32_t step = 1; step <= 10; ++step) {
            const float t = static_cast<float>(step) / 10.0f;
            mouse.Refocus();
            mouse.MoveTo(px + (cx - px) * t, py + (cy - py) * t);
            RunSteppedFrame(33);
        }
        EXPECT_TRUE(DescribedAs(Carried(*input), u"SampleBall"))
            << "the clicked ball does not follow the cursor, held " << held;
        EXPECT_EQ(ShownCursor(gui), "UI/Cursor/Hand.dds") << "the pointer went with the carry";
        mouse.Press();
        RunSteppedFrame(33);
        mouse.Release();
        for (int32_t frame = 0; frame < 45; ++frame) {
            RunSteppedFrame(33);
        }
        EXPECT_EQ(Carried(*input), nullptr) << "the ball is still carried after the click";
        const Dropped ball = nearest(u"SampleBall", clicked);
        EXPECT_LT(ball.distance, 1.5f) << "no ball where the park was clicked, held " << held;
        EXPECT_EQ(movie_input::Text(gui, "ToolWellPanel", "toy0.up.count"),
                  std::to_string(std::stoi(ballsBefore) - 1));
        if (ball.found != nullptr) {
            Entities()->PutInGraveyard(ball.found);
        }
        for (int32_t frame = 0; frame < 3; ++frame) {
            RunSteppedFrame(33);
        }
    }
}

// A photograph taken with the camera flashes the camera's cursor, and the camera's pointer
// comes back after the flash. It runs last: the photograph stays in the visit's album.
TEST_F(ToolWellGame, ThePointerComesBackAfterTheCamerasFlash) {
    GUIMovie* well = OpenToolWell();
    ASSERT_NE(well, nullptr);
    IGuiManager* gui = Game()->GetGuiManager();
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    input->SetInputMode(0, 2);
    BoolMessage shown(MsgType::Show2DCursor, true);
    Game()->GetMessageManager()->Send(&shown);
    SampleMovieInput player(*Game());
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool4"));
    ASSERT_EQ(input->GetHandlerSet(0)->GetMode(0), 26);
    const RALDeviceSettings* size = input->GetServices().renderSize;
    ASSERT_NE(size, nullptr);
    SampleMouse mouse(*input);
    mouse.Refocus();
    mouse.MoveTo(0.5f * static_cast<float>(size->backBufferWidth),
                 0.3f * static_cast<float>(size->backBufferHeight));
    RunGameSeconds(0.2f, [] { return false; });
    ASSERT_EQ(ShownCursor(gui), "UI/Cursor/Camera.dds");

    std::vector<std::string> seen;
    DrawFrames(*Game(), true);
    mouse.Press();
    Game()->RunOneFrame();
    mouse.Release();
    RunGameSeconds(2.0f, [&] {
        const std::string now = ShownCursor(gui);
        if (seen.empty() || seen.back() != now) {
            seen.push_back(now);
        }
        return false;
    });
    DrawFrames(*Game(), false);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"UI/Cursor/CameraFlash.dds", "UI/Cursor/Camera.dds"}));
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool0"));
    EXPECT_EQ(ShownCursor(gui), "UI/Cursor/Hand.dds");
}

} // namespace
