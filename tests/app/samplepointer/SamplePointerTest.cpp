// The player's pointer in the running sample game: the mouse over the animal makes it the
// target, a click reaches its response, which shows the touch where the click landed, and a
// fast sweep across it sprays its sparkles.
#include "SampleGameTest.h"

#include "app/GameWindow.h"
#include "boot/GameBootstrap.h"
#include "core/math/Matrix44.h"
#include "core/platform/WALWindowWin32.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/CursorHandlers.h"
#include "input/pointer/PointerEffects.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ParticleEventMessages.h"
#include "messages/ValueMessages.h"
#include "platform/os/Window.h"
#include "properties/KRPropertyValueRef.h"
#include "render/particles/ParticleEffectSet.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "world/Entity.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// The particle effects started at a transform, with where.
class ParticleLog final : public KRUListener {
public:
    explicit ParticleLog(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    // The response's message is the data's own: a map with "ParticleSystem" and "Transform".
    void OnMessage(KRMessage* message) override {
        ++count;
        auto* effect = dynamic_cast<KRPropertyMapMessage*>(message);
        const KRPropertyMap* payload = effect != nullptr ? effect->GetPayload() : nullptr;
        if (payload == nullptr) {
            return;
        }
        StringToken name;
        KRPropertyMap::GetStringToken(*payload, StringToken("ParticleSystem"), name);
        names.push_back(name);
        const Matrix44* at =
            payload->GetValueOrDefault<Matrix44>(StringToken("Transform"), &Matrix44::Identity());
        points.emplace_back(at->At(3, 0), at->At(3, 1), at->At(3, 2));
    }
    int count = 0;
    std::vector<StringToken> names;
    std::vector<Vector3> points;
};

class SamplePointer : public SampleGameSuite {
protected:
    void SetUp() override {
        SampleGameSuite::SetUp();
        m_input = Game()->GetInputConfiguration();
        ASSERT_NE(m_input, nullptr);
        ASSERT_NE(m_input->GetPointerHandlers(), nullptr);
        m_device = m_input->GetDevice(0);
        m_window = &m_input->GetWindow()->GetPlatformWindow()->GetOsWindow();
        m_animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
        ASSERT_NE(m_animal, nullptr);
    }

    // The window's events reach the devices as the frame's pump hands them on.
    static void Push(SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        GetPlatform()->PumpMessages();
    }
    // The mouse to a back-buffer pixel, as the window reports it.
    void MoveTo(float x, float y) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(SDL_GetWindowFromID(m_window->GetId()), &width, &height);
        const RALDeviceSettings* size = m_input->GetServices().renderSize;
        ASSERT_NE(size, nullptr);
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = m_window->GetId();
        event.motion.x = static_cast<int32_t>(std::lround(x * width / size->backBufferWidth));
        event.motion.y = static_cast<int32_t>(std::lround(y * height / size->backBufferHeight));
        Push(event);
    }
    void Button(uint32_t type) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = m_window->GetId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = 1;
        Push(event);
    }
    // Where the animal's middle shows, in back-buffer pixels.
    bool AnimalOnScreen(float& x, float& y) const {
        Vector3 at;
        m_animal->GetPosition(at.x, at.y, at.z);
        RenderCamera* camera = Game()->GetCameraHolder()->GetCurrentCamera();
        return camera != nullptr && camera->ProjectToScreen(at + Vector3(0.0f, 0.3f, 0.0f), x, y);
    }

    InputConfiguration* m_input = nullptr;
    PlayerInputDevice* m_device = nullptr;
    amv::os::Window* m_window = nullptr;
    Entity* m_animal = nullptr;
};

TEST_F(SamplePointer, AClickOnTheAnimalReachesItsResponseWhereItLanded) {
    // As the play story's first state does: the hand in general, and the 2D cursor shown.
    m_input->SetInputMode(0, 2);
    BoolMessage shown(MsgType::Show2DCursor, true);
    Game()->GetMessageManager()->Send(&shown);
    KRIntrusivePointer<KRPropertyMap> general(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*general, StringToken("InteractionMode"), StringToken("general"));
    KRPropertyMap::SetInt(*general, StringToken("PlayerID"), 0);
    KRPropertyMapMessage interaction(MsgType::SetInteractionMode, general.Get());
    Game()->GetMessageManager()->Send(&interaction);
    RunGameSeconds(1.0f, [] { return false; });
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(AnimalOnScreen(x, y));
    SDL_Event enter{};
    enter.type = SDL_WINDOWEVENT;
    enter.window.windowID = m_window->GetId();
    enter.window.event = SDL_WINDOWEVENT_ENTER;
    Push(enter);
    MoveTo(x, y);
    Game()->RunOneFrame();
    Game()->RunOneFrame();
    PointerHandlerMaker& pointer = *m_input->GetPointerHandlers();
    ASSERT_TRUE(pointer.GetCursor(0)->IsCursorShown()) << "the story shows the 2D cursor";
    ASSERT_TRUE(m_device->GetFlag0()) << "the mouse is over the window";
    int32_t cx = 0;
    int32_t cy = 0;
    m_device->GetCursorPosition(cx, cy);
    EXPECT_NEAR(cx, x, 1.5f);
    EXPECT_NEAR(cy, y, 1.5f);
    EXPECT_FALSE(pointer.GetScanner(0)->GetHits().empty()) << "the pick ray hits the park";
    PointerInteractionTarget* target = pointer.GetTarget(0);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->GetTargetId(), m_animal->GetGUID()) << "the animal was activated";

    ParticleLog particles(Game()->GetMessageManager());
    Button(SDL_MOUSEBUTTONDOWN);
    Game()->RunOneFrame();
    Button(SDL_MOUSEBUTTONUP);
    Game()->RunOneFrame();
    const KRPropertyValueRef* ran = m_animal->Get(StringToken("InteractionAdditionalProperties"));
    EXPECT_TRUE(ran != nullptr && ran->HasValue()) << "the click's response ran";
    EXPECT_EQ(particles.count, 1);
    ASSERT_EQ(particles.names.size(), 1u);
    EXPECT_EQ(particles.names[0], StringToken("particles/Impact_Touch.psys"));
    // Where the click landed: on the animal, near where the pointer met it.
    const Matrix44* click =
        target->GetClickMap().GetValueOrDefault<Matrix44>(StringToken("ClickTransform"), nullptr);
    ASSERT_NE(click, nullptr);
    const Vector3 landed(click->At(3, 0), click->At(3, 1), click->At(3, 2));
    EXPECT_LT(Vector3Length(particles.points[0] - landed), 0.5f);
    Vector3 animal;
    m_animal->GetPosition(animal.x, animal.y, animal.z);
    EXPECT_LT(Vector3Length(landed - animal), 2.0f);

    // A fast sweep across the animal sprays its sparkles.
    HitEffectHandler* sparkles = m_input->GetPointerHandlers()->GetRolloverEffect(0);
    ASSERT_NE(sparkles, nullptr);
    MoveTo(x - 30.0f, y);
    Game()->RunOneFrame();
    // A frame long enough to measure a speed in.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    MoveTo(x, y);
    Game()->RunOneFrame();
    ParticleEffectControl* active = sparkles->GetEffects().GetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetName(), StringToken("particles/Sparkle.psys"));
}

} // namespace
