// Player input in the running sample game: the window's events reach player 0's device, the
// focus pauses the game and Alt+Return switches the screen mode.
#include "SampleGameTest.h"

#include "app/GameApplication.h"
#include "app/GameWindow.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/WALWindowWin32.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/PlayerInputSink.h"
#include "platform/os/Window.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "resources/system/ResourceSystem.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// Puts made-up SDL events into SDL's own queue and follows them through the platform's message
// pump to player 0's device, the application's pause state and the window. Each case that feeds
// input pushes, pumps and then checks. The order matters: presses and releases are listed only
// until the next frame's input step, so they are checked between the pump and the frame, while a
// held key stays down across frames. The focus and the screen mode are switched back before their
// cases end.
class SampleInput : public SampleGameSuite {
protected:
    void SetUp() override {
        SampleGameSuite::SetUp();
        m_input = Game()->GetInputConfiguration();
        ASSERT_NE(m_input, nullptr);
        m_device = m_input->GetDevice(0);
        ASSERT_NE(m_device, nullptr);
        m_window = &m_input->GetWindow()->GetPlatformWindow()->GetOsWindow();
    }

    // SDL copies the event, so the callers' locals may go out of scope; it returns 1 only when the
    // event was queued, so one dropped by a filter fails too. A failure here leaves only this
    // helper, and the calling case runs on.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    void PushButton(uint32_t type) {
        // Zeroed first, so fields not set below have known values; the click, for instance, lies
        // at 0, 0 in the window.
        SDL_Event event{};
        event.type = type;
        event.button.windowID = m_window->GetId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = 1;
        Push(event);
    }
    void PushKey(uint32_t type, SDL_Scancode scancode, uint16_t modifiers = 0) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = m_window->GetId();
        // The keysym's key code stays 0, so only the scancode and the modifiers tell which key
        // this is.
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = modifiers;
        Push(event);
    }
    void PushWindowEvent(uint8_t which) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = m_window->GetId();
        event.window.event = which;
        Push(event);
    }
    // Delivers the queued events without running a frame, which lets a case look at the device
    // before the input step clears its lists.
    static void Pump() { GetPlatform()->PumpMessages(); }

    InputConfiguration* m_input = nullptr;
    PlayerInputDevice* m_device = nullptr;
    amv::os::Window* m_window = nullptr;
};

TEST_F(SampleInput, PlayerZerosSinkIsTheWindowsAndItsStepIsReal) {
    EXPECT_FALSE(Game()->IsStandIn(120));
    EXPECT_STREQ(Game()->GetStepName(120), "InputConfiguration");
    EXPECT_EQ(GetWindowEventSink(), m_input->GetSink(0));
    EXPECT_NE(dynamic_cast<PlayerInputSink*>(m_input->GetSink(0)), nullptr);
    // The file the configuration announced at start-up.
    KRIntrusivePointer<IKRPropertyContainer> file = Game()->GetResourceSystem()->RequestPropertyMap(
        UnicodeStringToken(InputConfiguration::kConfigurationFile), kResourceLoadSynchronous);
    ASSERT_NE(file.Get(), nullptr);
    int32_t players = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(*file, StringToken("PlayerCount"), players));
    EXPECT_EQ(players, 1);
}

TEST_F(SampleInput, AClickAndAKeyReachPlayerZerosDeviceForOneFrame) {
    // Begins with the input step behind it, so presses left over from earlier cannot satisfy the
    // checks below.
    Game()->RunOneFrame();
    PushButton(SDL_MOUSEBUTTONDOWN);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
    Pump();
    EXPECT_TRUE(m_device->WasPressed(256));
    // The device has its own key numbers: SDL's scancode for A is 4, yet the key is asked for as
    // 65.
    EXPECT_TRUE(m_device->WasPressed(65));
    EXPECT_TRUE(
        m_input->GetActionButtons().WasPressed(InputConfiguration::kActionButton, *m_device));
    // The input step ends the frame's lists; the keys stay down until they come up.
    Game()->RunOneFrame();
    EXPECT_FALSE(m_device->WasPressed(256));
    EXPECT_TRUE(m_device->IsKeyDown(256));
    PushButton(SDL_MOUSEBUTTONUP);
    PushKey(SDL_KEYUP, SDL_SCANCODE_A);
    Pump();
    EXPECT_TRUE(m_device->WasReleased(256));
    EXPECT_FALSE(m_device->IsKeyDown(65));
    Game()->RunOneFrame();
}

TEST_F(SampleInput, LosingTheFocusPausesTheGameUntilItComesBack) {
    GameApplication* application = Game()->GetApplication();
    ASSERT_NE(application, nullptr);
    ASSERT_FALSE(application->IsRenderOnly());
    // Held down first so that losing the focus has something to drop. No button-up is pushed, so
    // the key can only come up through the focus loss.
    PushButton(SDL_MOUSEBUTTONDOWN);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Pump();
    EXPECT_TRUE(application->IsRenderOnly());
    EXPECT_FALSE(m_device->IsKeyDown(256));
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    EXPECT_FALSE(application->IsRenderOnly());
    EXPECT_TRUE(m_device->HasFocus());
    Game()->RunOneFrame();
}

TEST_F(SampleInput, AltReturnSwitchesToFullScreenAndBack) {
    ASSERT_FALSE(m_window->IsFullscreen());
    // Alt travels as a modifier of the Return event, with no key event of its own. No key-up comes
    // between the two presses, but their repeat field is 0, so neither is marked as an
    // auto-repeat.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);
    Pump();
    EXPECT_TRUE(m_window->IsFullscreen());
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);
    Pump();
    EXPECT_FALSE(m_window->IsFullscreen());
    // Alt+Return is the game's, not a key of the player's.
    EXPECT_FALSE(m_device->IsKeyDown(13));
    Game()->RunOneFrame();
}

} // namespace
