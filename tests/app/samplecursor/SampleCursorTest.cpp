// The sample game's movies on screen: the renderer starts with the game, the General cursor
// follows the player's mouse over the park, and a movie opened by name shows over both.
#include "GoldenImage.h"
#include "SampleGameTest.h"

#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "messages/KRGUIMessage.h"
#include "platform/flash/MovieView.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "ui/gfx/ScaleformHost.h"

#include <cmath>

namespace {

class SampleCursor : public SampleGameSuite {
protected:
    GUIMovie* Movie(const char* name) const {
        GuiManager* gui = Game()->GetGuiManager();
        return gui != nullptr ? dynamic_cast<GUIMovie*>(gui->FindMovie(StringToken(name)))
                              : nullptr;
    }
    // The presented frame, bytes blue, green, red, alpha.
    static std::vector<uint8_t> Frame() {
        auto* device = dynamic_cast<RALDeviceD3D*>(RenderSystem::GetInstance()->GetDevice());
        return device->GetNativeDevice()->GetPresentedFrame();
    }
};

TEST_F(SampleCursor, TheGeneralCursorAndAMenuShowOverThePark) {
    GuiManager* gui = Game()->GetGuiManager();
    ASSERT_NE(gui, nullptr);
    const auto* host = dynamic_cast<const ScaleformHost*>(gui->GetHost(StringToken("flash")));
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->IsRendererReady());

    GUIMovie* cursor = Movie("PlayerCursor");
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(cursor->GetView(), nullptr);
    const amv::flash::ViewNode* first = cursor->GetView()->FindNode("_root.cursor1");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->visible) << "the application pushed the General cursor";

    // The player's mouse on the device, in display pixels; the input step copies it into the
    // GUI's record.
    ASSERT_NE(gui->GetInputs(), nullptr);
    ASSERT_FALSE(gui->GetInputs()->empty());
    ASSERT_NE(Game()->GetInputConfiguration(), nullptr);
    PlayerInputDevice* device = Game()->GetInputConfiguration()->GetDevice(0);
    ASSERT_NE(device, nullptr);
    device->SetCursorPosition(100, 40);
    KRIntrusivePointer<KRMessage> open(
        new KRGUIMessage(MsgType::OpenGUI, StringToken("SampleMenu")));
    Game()->GetMessageManager()->Send(open.Get());
    // The cursor moves with the movie's frames, which run on the real clock.
    for (int frames = 0; frames < 100 && std::fabs(first->x - 400.0f) > 0.5f; ++frames) {
        Game()->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NEAR(first->x, 100.0f * 640.0f / 160.0f, 0.5f) << "on the mouse, in stage units";
    ASSERT_TRUE(ShowLoadedPark(*Game()));
    DrawFrames(*Game(), false);
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t{160} * 120 * 4);
    auto at = [&](int x, int y) { return frame.data() + (static_cast<size_t>(y) * 160 + x) * 4; };
    // The cursor's white body just below its tip (32 stage units make 8 pixels here).
    const uint8_t* body = at(101, 42);
    EXPECT_GT(body[0], 200);
    EXPECT_GT(body[1], 200);
    EXPECT_GT(body[2], 200);
    // The upper half: the cursor, the menu's title and text over still terrain (the pond and
    // the animal below move with the park's own clock).
    const std::vector<uint8_t> upper(frame.begin(), frame.begin() + size_t{160} * 60 * 4);
    amv_test::ExpectNearGolden(upper, 160, 60,
                               std::string(AMV_TEST_FIXTURES) + "/goldens/sample_cursor_menu.png");

    KRIntrusivePointer<KRMessage> close(
        new KRGUIMessage(MsgType::CloseGUI, StringToken("SampleMenu")));
    Game()->GetMessageManager()->Send(close.Get());
    Game()->RunOneFrame();
    device->SetCursorPosition(0, 0);
}

} // namespace
