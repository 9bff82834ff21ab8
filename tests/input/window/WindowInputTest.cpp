// The game window's and the pad's events, injected through SDL, as player 0's device sees them.
#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "VirtualPad.h"

#include "app/GameWindow.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/PlatformHandle.h"
#include "core/platform/WALWindowWin32.h"
#include "input/PlayerInputDevice.h"
#include "input/PlayerInputSink.h"
#include "input/PlayerPointer.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/os/Events.h"
#include "platform/os/Window.h"
#include "render/ral/RALTypes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Notes the types in the order they are delivered, which the focus case below compares as well as
// the types themselves.
class HeardTypes final : public KRUListener {
public:
    explicit HeardTypes(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::InputLostFocus, this);
        manager->Subscribe(MsgType::LostAppFocus, this);
    }
    void OnMessage(KRMessage* message) override { types.push_back(message->GetTypeId()); }
    std::vector<int32_t> types;
};

// The members are public because the injected cases are lambdas held in std::function, not members
// of a fixture subclass, and they call the Push helpers from outside.
class WindowInputTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_window.Create(640, 360, false, u"WindowInputTest"))
            << amv::os::GetLastError();
        m_id = m_window.GetPlatformWindow()->GetOsWindow().GetId();
        // Twice the window's 640 x 360 in both directions, so a cursor position that skipped the
        // scaling, or was scaled twice, shows up as a wrong number.
        m_render.backBufferWidth = 1280;
        m_render.backBufferHeight = 720;
        amv::os::ClearEvents();
        SetWindowEventSink(&m_sink);
    }
    void TearDown() override {
        // The sink is a member of this fixture while the registration is global. It must be
        // withdrawn before the members are destroyed, or later events would go to a dead object.
        ResetWindowEventSink();
        amv::os::ClearEvents();
    }

    // Taken by value because SDL wants a non-const pointer; SDL copies the event into its queue. A
    // failed assertion leaves this helper but not the test that called it.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    void PushButton(uint32_t type, uint8_t clicks, int32_t x = 10, int32_t y = 10) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = m_id;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        // SDL works out the click count for real input, but an injected event carries whatever is
        // written here: 2 marks the second click of a double click.
        event.button.clicks = clicks;
        event.button.x = x;
        event.button.y = y;
        Push(event);
    }
    void PushMotion(int32_t x, int32_t y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = m_id;
        event.motion.x = x;
        event.motion.y = y;
        Push(event);
    }
    void PushWindowEvent(uint8_t which) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = m_id;
        event.window.event = which;
        Push(event);
    }
    void PushKey(uint32_t type, SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = m_id;
        // The event's repeat field stays 0 from the zeroed struct, so a held key is shown here as
        // several downs without an up, not by SDL's repeat flag.
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        Push(event);
    }
    void PushText(const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = m_id;
        // Copying at most one byte less than the array, into a zeroed event, keeps the text
        // terminated; a longer text is cut.
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        Push(event);
    }
    void Pump() { m_platform.PumpMessages(); }
    std::pair<int32_t, int32_t> Cursor() const {
        int32_t x = 0;
        int32_t y = 0;
        m_device.GetCursorPosition(x, y);
        return {x, y};
    }

    // The order of the members matters from here on: each is built before those that take its
    // address, and the sink, which refers to the device, the pointer and the manager, is destroyed
    // first.
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    PrivateRuntimeFolder m_runtime;
    KRPlatform m_platform;
    GameWindow m_window;
    uint32_t m_id = 0;
    RALDeviceSettings m_render;
    KRMessageManager m_manager;
    HeardTypes m_heard{&m_manager};
    PlayerInputDevice m_device;
    GameWindowPointerWindow m_pointerWindow{&m_window};
    // Takes the address of m_render while its sizes are not yet filled in; SetUp writes them
    // before any event is pumped.
    PlayerPointer m_pointer{&m_pointerWindow, &m_device, &m_render};
    PlayerInputSink m_sink{&m_device, &m_pointer, &m_manager};
};

// One row of the table: inject queues the events, the test pumps them in one go, and check looks
// at the device and at the message types heard.
struct InjectedCase {
    const char* name;
    std::function<void(WindowInputTest&)> inject;
    std::function<void(const PlayerInputDevice&, const std::vector<int32_t>& heard)> check;
};

TEST_F(WindowInputTest, InjectedEventsReachTheDevice) {
    using Pair = std::pair<int32_t, int32_t>;
    const std::vector<InjectedCase> cases = {
        {"left down and up in one frame",
         [](WindowInputTest& t) {
             t.PushButton(SDL_MOUSEBUTTONDOWN, 1);
             t.PushButton(SDL_MOUSEBUTTONUP, 1);
         },
         [](const PlayerInputDevice& device, const std::vector<int32_t>&) {
             // Press and release are remembered for the frame apart from the current state, so a
             // click shorter than a frame is not lost.
             EXPECT_TRUE(device.WasPressed(256));
             EXPECT_TRUE(device.WasReleased(256));
             EXPECT_FALSE(device.IsKeyDown(256));
         }},
        {"double click",
         [](WindowInputTest& t) {
             t.PushButton(SDL_MOUSEBUTTONDOWN, 1);
             t.PushButton(SDL_MOUSEBUTTONUP, 1);
             t.PushButton(SDL_MOUSEBUTTONDOWN, 2);
             t.PushButton(SDL_MOUSEBUTTONUP, 2);
         },
         [](const PlayerInputDevice& device, const std::vector<int32_t>&) {
             // The double click is listed once, for the second press, while the lists below keep
             // both presses and both releases, duplicates included.
             EXPECT_EQ(device.GetDoubleClickedKeys(), std::vector<uint32_t>{256});
             EXPECT_EQ(device.GetAllPressedKeys(), (std::vector<uint32_t>{256, 256}));
             EXPECT_EQ(device.GetAllReleasedKeys(), (std::vector<uint32_t>{256, 256}));
         }},
        {"key A with its character",
         [](WindowInputTest& t) {
             t.PushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
             t.PushText("a");
         },
         [](const PlayerInputDevice& device, const std::vector<int32_t>&) {
             // The key and the character come from separate events: 65 from the scancode, 'a' (97)
             // from the text.
             EXPECT_TRUE(device.WasPressed(65));
             EXPECT_TRUE(device.IsKeyDown(65));
             EXPECT_EQ(device.GetPressValues(), std::vector<uint32_t>{'a'});
         }},
        {"a held backspace and composed text: every character typed, once each",
         [](WindowInputTest& t) {
             t.PushKey(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
             t.PushKey(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
             // UTF-8 for U+00E9 and U+1F43E. The second lies beyond 16 bits and is expected as a
             // surrogate pair: 0x1F43E - 0x10000 = 0xF43E, whose top bits 0x3D give 0xD83D and
             // whose low ten bits 0x3E give 0xDC3E.
             t.PushText("\xC3\xA9\xF0\x9F\x90\xBE");
         },
         [](const PlayerInputDevice& device, const std::vector<int32_t>&) {
             // Two downs without an up count as one press, yet each of them types a backspace,
             // hence the two 8s in the next list.
             EXPECT_EQ(device.GetAllPressedKeys(), std::vector<uint32_t>{8});
             EXPECT_EQ(device.GetTypedCharacters(),
                       (std::vector<uint32_t>{8, 8, 0xE9, 0xD83D, 0xDC3E}));
         }},
        {"a move scales to the back buffer", [](WindowInputTest& t) { t.PushMotion(320, 180); },
         [](const PlayerInputDevice& device, const std::vector<int32_t>&) {
             int32_t x = 0;
             int32_t y = 0;
             device.GetCursorPosition(x, y);
             // 320 * 1280 / 640 = 640 and 180 * 720 / 360 = 360.
             EXPECT_EQ(Pair(x, y), Pair(640, 360));
             EXPECT_TRUE(device.GetFlag0());
         }},
        {"focus lost with the left button held",
         [](WindowInputTest& t) {
             t.PushButton(SDL_MOUSEBUTTONDOWN, 1);
             t.PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
         },
         [](const PlayerInputDevice& device, const std::vector<int32_t>& heard) {
             // No button up was injected: losing the focus has to release the key by itself, or it
             // would stay down for good.
             EXPECT_FALSE(device.IsKeyDown(256));
             EXPECT_FALSE(device.HasFocus());
             EXPECT_EQ(heard,
                       (std::vector<int32_t>{MsgType::LostAppFocus, MsgType::InputLostFocus}));
         }},
        {"a move while minimised",
         [](WindowInputTest& t) {
             t.PushMotion(320, 180);
             t.PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
             t.PushMotion(100, 100);
         },
         [](const PlayerInputDevice& device, const std::vector<int32_t>&) {
             int32_t x = 0;
             int32_t y = 0;
             device.GetCursorPosition(x, y);
             // Still the first move's position. Had the second one counted, the cursor would be at
             // (200, 200).
             EXPECT_EQ(Pair(x, y), Pair(640, 360));
         }},
    };
    for (const InjectedCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Starts a new frame, so presses left from the case before do not count; the cursor and
        // the heard list are reset for the same reason.
        m_device.Update(1.0f);
        m_device.SetCursorPosition(0, 0);
        m_heard.types.clear();
        test.inject(*this);
        Pump();
        test.check(m_device, m_heard.types);
        // The next case starts with the window back and every key up.
        PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
        Pump();
        // Some cases leave a key down, such as A, and Reset lifts it. It follows the pump so that
        // whatever the restore event caused is wiped too.
        m_device.Reset();
    }
    // Restored, the window scales moves again.
    PushMotion(64, 36);
    Pump();
    // 64 * 2 = 128 and 36 * 2 = 72, so the minimised case has not left the scaling switched off.
    EXPECT_EQ(Cursor(), Pair(128, 72));
}

TEST_F(WindowInputTest, ACaptureHoldsTheSystemCursorInTheWindowUntilItsRelease) {
    amv::os::Window& window = m_window.GetPlatformWindow()->GetOsWindow();
    m_pointer.SetActive(true, false, 0, 0);
    EXPECT_TRUE(m_window.IsCursorCaptured());
    EXPECT_TRUE(window.HasMouseCapture());
    EXPECT_TRUE(window.IsCursorConfined());
    // The confinement is in the window's own pixels, 640, not the back buffer's 1280.
    EXPECT_EQ(window.GetCursorConfinement().width, 640);
    // Held, moves outside the client area still count. Each move's re-centring comes back as
    // a move of its own, which the window drops.
    PushMotion(320, 180);
    // Pumped after each move, not once for both, so that the first move's re-centring is dealt
    // with before the second move arrives.
    Pump();
    PushMotion(1000, 180);
    Pump();
    m_pointer.Update();
    int32_t dx = 0;
    int32_t dy = 0;
    m_device.GetMotion(dx, dy);
    // The first move ends at the centre of the client area, (320, 180), and the second at 1000, so
    // the distance is 1000 - 320 = 680. It is in window pixels; scaled to the back buffer it would
    // be 1360.
    EXPECT_EQ(dx, 680);
    m_pointer.SetActive(false, false, 0, 0);
    EXPECT_FALSE(m_window.IsCursorCaptured());
    EXPECT_FALSE(window.HasMouseCapture());
}

TEST_F(WindowInputTest, ThePadReachesTheDeviceThroughThePlatformsController) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    if (SDL_NumJoysticks() != 0) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        GTEST_SKIP() << "a real joystick is attached; this test needs the virtual one first";
    }
    {
        VirtualPad pad;
        ASSERT_TRUE(pad.IsReady()) << SDL_GetError();
        const PlatformHandle handle = m_window.GetPlatformWindow()->GetHandle();
        // The controller gets the addresses of the fixture's device and sink, so it must be
        // deleted while both still exist, as happens at the end of this scope.
        m_platform.CreateGameController(&handle, {&m_device}, {&m_sink});
        EXPECT_TRUE(m_device.HasFocus());
        m_device.Update(1.0f);
        pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
        // 32767 is the far end of SDL's axis range, which the device should report as close to 1.
        pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
        m_platform.PollGameController();
        EXPECT_TRUE(m_device.WasPressed(267));
        EXPECT_GT(m_device.GetStickX(0), 0.9f);
        // A new frame with the button still held: the press must disappear while the key stays
        // down, and the second poll must not report another press.
        m_device.Update(2.0f);
        m_platform.PollGameController();
        EXPECT_FALSE(m_device.WasPressed(267));
        EXPECT_TRUE(m_device.IsKeyDown(267));
        // The controller goes first, then the virtual pad at the end of the scope, then the
        // subsystem they both depend on.
        m_platform.DeleteGameController();
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}

} // namespace
