// The sample game started with "-automate": no player hears the window, and the window's
// events after the teardown began reach nothing that is gone.
#include "RecordingLog.h"
#include "SampleGameTest.h"

#include "app/CommandLine.h"
#include "app/GameWindow.h"
#include "app/StartupConfig.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/WALWindowWin32.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/PlayerInputSink.h"
#include "platform/os/Events.h"
#include "platform/os/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

class SampleAutomate : public SampleGameTest {};

void PushClick(uint32_t window) {
    for (const uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = window;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = 1;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
}

TEST_F(SampleAutomate, NullSinksHearNothingAndLateEventsAreHarmless) {
    CommandLine commandLine;
    commandLine.Parse({KRString("-automate"), KRString("sample")});
    ASSERT_TRUE(commandLine.automate);
    WwiseSoundSystem::UseLoopbackOutput(true);
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    config.width = 160;
    config.height = 120;
    RecordingLog log;
    uint32_t window = 0;
    IWindowEventSink* sink = nullptr;
    {
        GameBootstrap game(commandLine, config, &log);
        ASSERT_TRUE(game.IsBuilt());
        InputConfiguration* input = game.GetInputConfiguration();
        ASSERT_NE(input, nullptr);
        sink = input->GetSink(0);
        EXPECT_NE(dynamic_cast<NullInputSink*>(sink), nullptr);
        EXPECT_EQ(GetWindowEventSink(), sink);
        window = input->GetWindow()->GetPlatformWindow()->GetOsWindow().GetId();
        ASSERT_TRUE(game.CreateApplication());
        PushClick(window);
        GetPlatform()->PumpMessages();
        EXPECT_TRUE(input->GetDevice(0)->GetAllPressedKeys().empty());
        game.RunOneFrame();
    }
    EXPECT_EQ(log.With("create 120 "), std::vector<std::string>{"InputConfiguration"});
    EXPECT_EQ(log.With("input: "),
              (std::vector<std::string>{"1 player, null sinks, pad none", "CursorShowAction"}));
    // The sample game's boot makes every object it keeps: none of these steps stands in.
    for (const char* line :
         {"create 17 PhysicsAssetLoaderContext", "create 35 ValueClassTable",
          "create 38 RuleVisitor", "create 39 AIPair", "create 60 RuleSceneService",
          "create 80 EmptyListMember", "create 92 CameraSideService", "create 107 EffectService",
          "wire 152", "create 122 UserFileTask", "create 123 SecondUserFileTask",
          "create 133 SettingListener", "create 138 SoundTableObject"}) {
        EXPECT_TRUE(log.With(line).empty()) << line;
    }
    const std::vector<std::string> modes = log.With("input modes: ");
    ASSERT_EQ(modes.size(), 1u);
    // Every handler of the mode tables is built: none waits for its own kind.
    EXPECT_EQ(modes[0], "31 modes, 125 handlers");
    EXPECT_NE(GetWindowEventSink(), sink);
    // The window and SDL's video are gone; the window's own stream still takes events.
    for (const amv::os::EventType type :
         {amv::os::EventType::MouseDown, amv::os::EventType::MouseUp,
          amv::os::EventType::FocusLost}) {
        amv::os::Event event;
        event.type = type;
        event.window = window;
        amv::os::PushEvent(event);
    }
    GetPlatform()->PumpMessages();
}

} // namespace
