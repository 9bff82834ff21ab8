// The input configuration over a real (headless) window and the platform's pad.
#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "VirtualPad.h"

#include "app/CommandLine.h"
#include "app/GameWindow.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/WALWindowWin32.h"
#include "input/ActiveHandlerList.h"
#include "input/IGUISystemFactory.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/PlayerInputSink.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/os/Events.h"
#include "platform/os/Window.h"
#include "properties/KRPropertyMap.h"
#include "properties/input/InputHandler.h"
#include "render/ral/RALTypes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Polls the pad one last time whenever it is told to stop, as a platform may: whatever the
// controller reports to must still be there.
class LastPollPlatform final : public KRPlatform {
public:
    void DeleteGameController() override {
        // The poll has to come before the base call, which takes the controller away; in the other
        // order there would be nothing left to poll and the lifetime of the devices would go
        // untested.
        PollGameController();
        KRPlatform::DeleteGameController();
    }
};

// A GUI system that logs its updates and what player 0's device held at the time.
class LoggingGUIFactory final : public IGUISystemFactory {
public:
    class System final : public IGUISystem {
    public:
        explicit System(LoggingGUIFactory& owner) : m_owner(owner) {}
        void Update() override { m_owner.log.push_back(m_owner.Describe("gui")); }

    private:
        // A reference to the factory, which must outlive every system it makes. In the tests the
        // configuration is a local, so it goes before the fixture's factory does.
        LoggingGUIFactory& m_owner;
    };
    class Cursors final : public IGUICursorListener {};

    std::unique_ptr<IGUISystem> CreateGUISystem(const GUISystemServices& services) override {
        // Kept so that the test can compare the pointers the GUI was given with the
        // configuration's own objects.
        made = services;
        log.push_back("made gui");
        return std::make_unique<System>(*this);
    }
    std::unique_ptr<IGUICursorListener> CreateCursorListener(const GUISystemServices&,
                                                             IGUISystem&) override {
        log.push_back("made cursors");
        return std::make_unique<Cursors>();
    }
    std::string Describe(const char* who) const {
        // Until a test sets device the answer is "sees no press". 256 is the key the left mouse
        // button arrives as in these tests.
        const bool pressed = device != nullptr && device->WasPressed(256);
        return std::string(who) + (pressed ? " sees the press" : " sees no press");
    }

    GUISystemServices made;
    const PlayerInputDevice* device = nullptr;
    std::vector<std::string> log;
};

class LoggingInputHandler final : public InputHandler {
public:
    explicit LoggingInputHandler(LoggingGUIFactory& factory) : m_factory(factory) {}
    // Writes to the same log as the GUI system, so one comparison covers both who ran first and
    // what each could see.
    void Update() override { m_factory.log.push_back(m_factory.Describe("handler")); }
    void Refresh() override { m_factory.log.push_back("refresh"); }

private:
    LoggingGUIFactory& m_factory;
};

class Announcements final : public KRUListener {
public:
    // The announcement is expected from the configuration's constructor, so this listener must be
    // built before the configuration.
    explicit Announcements(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::SetInputConfiguration, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
        ASSERT_NE(map, nullptr);
        // True needs a payload that exists and is empty; a message without a payload is recorded
        // as false.
        emptyPayloads.push_back(map->GetPayload() != nullptr && map->GetPayload()->IsEmpty());
    }
    std::vector<bool> emptyPayloads;
};

class InputConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_window.Create(640, 360, false, u"InputConfigurationTest"));
        // The back buffer has the size of the window, so cursor positions are not scaled here.
        m_render.backBufferWidth = 640;
        m_render.backBufferHeight = 360;
        // Creating the window can leave events in SDL's process-wide queue; they are dropped so
        // that a test sees just what it pushes.
        amv::os::ClearEvents();
        services.messages = &m_manager;
        services.window = &m_window;
        services.renderSize = &m_render;
        services.commandLine = &commandLine;
        services.gui = &gui;
        services.platform = &m_platform;
    }
    void TearDown() override { amv::os::ClearEvents(); }

    // Both events are queued before the single pump, so press and release fall into the same
    // frame. WasPressed still has to be true afterwards although the button is already up again.
    void Click() {
        for (const uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event event{};
            event.type = type;
            event.button.windowID = m_window.GetPlatformWindow()->GetOsWindow().GetId();
            event.button.button = SDL_BUTTON_LEFT;
            event.button.clicks = 1;
            // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
            // negative number on failure.
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        }
        m_platform.PumpMessages();
    }

    // First of the members, so the headless video driver is selected before the platform and the
    // window are built.
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    PrivateRuntimeFolder m_runtime;
    LastPollPlatform m_platform;
    GameWindow m_window;
    RALDeviceSettings m_render;
    KRMessageManager m_manager;

public:
    CommandLine commandLine;
    LoggingGUIFactory gui;
    // Holds plain addresses of the other members, filled in by SetUp; a test may still change what
    // they point at before it builds its configuration.
    InputConfigurationServices services;
};

TEST_F(InputConfigurationTest, BuildsPlayerZeroAndRunsTheInputStepInOrder) {
    Announcements announcements(&m_manager);
    InputConfiguration input(services);
    ASSERT_EQ(input.GetPlayerCount(), 1);
    PlayerInputDevice* device = input.GetDevice(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(input.GetDevice(1), nullptr);
    EXPECT_EQ(input.GetHandlerSet(-1), nullptr);
    // Set after construction, because the device belongs to the configuration and does not exist
    // earlier.
    gui.device = device;
    EXPECT_EQ(GetWindowEventSink(), input.GetSink(0));
    EXPECT_NE(dynamic_cast<PlayerInputSink*>(input.GetSink(0)), nullptr);
    // The pad's start told the device it has the focus; the cursor is not known yet.
    EXPECT_TRUE(device->HasFocus());
    EXPECT_FALSE(device->GetFlag0());
    // The GUI system comes first because the cursor listener's factory call takes it as an
    // argument.
    EXPECT_EQ(gui.log, (std::vector<std::string>{"made gui", "made cursors"}));
    EXPECT_EQ(gui.made.input, &input);
    EXPECT_EQ(gui.made.activeHandlers, &input.GetActiveHandlers());
    // Without the file an empty map is announced.
    EXPECT_EQ(announcements.emptyPayloads, std::vector<bool>{true});
    // Searching backwards from position 0 can match at the very start or not at all, so this is a
    // "starts with" check that leaves the pad's part of the line open.
    EXPECT_EQ(input.GetStartLine().rfind("input: 1 player, sink installed, pad ", 0), 0u)
        << input.GetStartLine();

    // The action buttons: the left button and the pad's "Wii_A"; then the secondary ones.
    Click();
    EXPECT_TRUE(input.GetActionButtons().WasPressed(InputConfiguration::kActionButton, *device));
    device->SetKeyDown(278, true, 0);
    EXPECT_TRUE(input.GetActionButtons().WasPressed(InputConfiguration::kSecondaryButton, *device));

    // Handlers see the frame's input; the devices then start a new frame before the GUI runs.
    KRIntrusivePointer<InputHandler> handler(new LoggingInputHandler(gui));
    input.AddOwnedHandler(handler.Get());
    // The repeated add must have no effect: the log further down expects a single "refresh".
    input.AddOwnedHandler(handler.Get());
    input.GetHandlerSet(0)->Add(2, handler.Get(), 0);
    input.SetInputMode(0, 2);
    EXPECT_EQ(input.GetHandlerSet(0)->GetMode(0), 2);
    gui.log.clear();
    input.Update();
    Click();
    input.Update();
    // The first entry is the first Update: the handler does not run in it, although GetMode
    // already answers 2. The other two come from the second Update, where the handler sees the
    // click and the GUI, running after the devices have moved on, does not.
    EXPECT_EQ(gui.log, (std::vector<std::string>{"gui sees no press", "handler sees the press",
                                                 "gui sees no press"}));

    gui.log.clear();
    KRMessage activated(MsgType::SettingActivated);
    m_manager.Send(&activated);
    // The log is read straight after Send, so the handler must be refreshed during the call
    // itself.
    EXPECT_EQ(gui.log, std::vector<std::string>{"refresh"});
    input.SetInputMode(0, IInputConfiguration::kInputModeNone);
    // There is no player 5, so this call must return without touching anything.
    input.SetInputMode(5, 2);
}

TEST_F(InputConfigurationTest, TeardownTakesTheSinkAndThePadBackFirst) {
    // SDL otherwise drops joystick events while the program has no keyboard focus, which a
    // headless window cannot be relied on to have.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    if (SDL_NumJoysticks() != 0) {
        // Initialising and quitting a subsystem are counted by SDL, so the early exit has to
        // balance the call above.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        GTEST_SKIP() << "a real joystick is attached; this test needs the virtual one first";
    }
    {
        // The inner scope destroys the virtual pad while the controller subsystem is still
        // running.
        VirtualPad pad;
        ASSERT_TRUE(pad.IsReady());
        auto input = std::make_unique<InputConfiguration>(services);
        EXPECT_EQ(input->GetStartLine().find("pad none"), std::string::npos)
            << input->GetStartLine();
        pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
        m_platform.PollGameController();
        // 267 is the key the pad's A button arrives as.
        EXPECT_TRUE(input->GetDevice(0)->WasPressed(267));
        // The platform's last poll, when told to stop, must find the devices alive.
        input.reset();
        EXPECT_EQ(m_platform.GetGameController(), nullptr);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    // A late click reaches only the default sink.
    Click();
}

TEST_F(InputConfigurationTest, AnAutomatedRunHearsNoInput) {
    // Has to be set before the configuration is built, since the choice of sink is checked right
    // after construction.
    commandLine.automate = true;
    InputConfiguration input(services);
    EXPECT_NE(dynamic_cast<NullInputSink*>(input.GetSink(0)), nullptr);
    EXPECT_EQ(GetWindowEventSink(), input.GetSink(0));
    EXPECT_EQ(input.GetStartLine().rfind("input: 1 player, null sinks, pad ", 0), 0u);
    Click();
    // The window did receive the click; it is the null sink that keeps it from the device.
    EXPECT_TRUE(input.GetDevice(0)->GetAllPressedKeys().empty());
}

} // namespace
