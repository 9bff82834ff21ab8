// In the running sample game: the bubble gun held down blows sample balls from the cursor.
#include "SampleGameTest.h"

#include "app/GameWindow.h"
#include "boot/GameBootstrap.h"
#include "core/platform/WALWindowWin32.h"
#include "input/InputConfiguration.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "platform/os/Window.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

class Blown final : public KRUListener {
public:
    explicit Blown(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::BubbleBlown, this);
    }
    ~Blown() override { GetManager()->Unsubscribe(MsgType::BubbleBlown, this); }
    void OnMessage(KRMessage*) override { ++count; }
    int32_t count = 0;
};

class BallCount final : public EntityVisitor {
public:
    bool Visit(Entity* entity) override {
        const std::u16string name(entity->GetDescriptionName().CStr());
        count += name.find(u"SampleBall") != std::u16string::npos ? 1 : 0;
        return true;
    }
    int32_t count = 0;
};

class SampleBubbleGun : public SampleGameSuite {
protected:
    static void Push(SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        GetPlatform()->PumpMessages();
    }
};

TEST_F(SampleBubbleGun, HeldDownItBlowsBallsFromTheCursorUpToItsCap) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    const uint32_t window = input->GetWindow()->GetPlatformWindow()->GetOsWindow().GetId();
    KRMessageManager* bus = Game()->GetMessageManager();
    Blown blown(bus);
    BallCount before;
    Entities()->ForEachEntity(before);

    input->SetInputMode(0, 9);
    BoolMessage shown(MsgType::Show2DCursor, true);
    bus->Send(&shown);
    SDL_Event enter{};
    enter.type = SDL_WINDOWEVENT;
    enter.window.windowID = window;
    enter.window.event = SDL_WINDOWEVENT_ENTER;
    Push(enter);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(window), &width, &height);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = window;
    move.motion.x = width / 2;
    move.motion.y = height / 2;
    Push(move);
    Game()->RunOneFrame();
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = window;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.clicks = 1;
    Push(press);
    RunGameSeconds(5.0f, [&] { return blown.count >= 5; });
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    Push(release);
    EXPECT_EQ(blown.count, 5) << "the sample gun's cap";
    BallCount after;
    Entities()->ForEachEntity(after);
    EXPECT_EQ(after.count - before.count, 5);
    RunGameSeconds(1.0f, [] { return false; });
    EXPECT_EQ(blown.count, 5) << "nothing while the button is up";
    input->SetInputMode(0, 2);
    Game()->RunOneFrame();
}

} // namespace
