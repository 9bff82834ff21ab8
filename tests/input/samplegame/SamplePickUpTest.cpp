// In the running sample game: a left click held on the sample toy lifts it onto the cursor,
// where it rides above the ground until it is taken off again.
#include "SampleInputSuite.h"
#include "SampleMouse.h"

#include "app/GameWindow.h"
#include "boot/GameBootstrap.h"
#include "core/platform/WALWindowWin32.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/TargetEntityLatch.h"
#include "input/handlers/ModeSwitchHandlers.h"
#include "input/handlers/ToolHandlerMaker.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerHits.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "input/tools/StrokeOperators.h"
#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "platform/os/Window.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "render/util/BoundingVolume.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/IPhysicsComponent.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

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

class CarryNews final : public KRUListener {
public:
    explicit CarryNews(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::ObjectPickedUp, this);
        bus->Subscribe(MsgType::ObjectPutDown, this);
    }
    ~CarryNews() override {
        GetManager()->Unsubscribe(MsgType::ObjectPickedUp, this);
        GetManager()->Unsubscribe(MsgType::ObjectPutDown, this);
    }
    void OnMessage(KRMessage* message) override {
        const auto* handle = static_cast<EntityHandleMessage*>(message);
        (message->GetTypeId() == MsgType::ObjectPickedUp ? picked : putDown)
            .push_back(static_cast<uint32_t>(handle->GetEntityHandle().GetId()));
    }
    std::vector<uint32_t> picked;
    std::vector<uint32_t> putDown;
};

class SamplePickUp : public SampleInputSuite {};

TEST_F(SamplePickUp, AHeldClickLiftsTheToyOntoTheCursorUntilItIsTakenOff) {
    ToyFinder toys;
    Entities()->ForEachEntity(toys);
    Entity* toy = toys.found;
    ASSERT_NE(toy, nullptr);
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->GetPointerHandlers(), nullptr);
    SampleMouse mouse(*input);
    KRMessageManager* bus = Game()->GetMessageManager();
    CarryNews news(bus);

    // As the play story's first state does: the hand in general, and the 2D cursor shown.
    input->SetInputMode(0, 2);
    BoolMessage shown(MsgType::Show2DCursor, true);
    bus->Send(&shown);
    KRIntrusivePointer<KRPropertyMap> general(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*general, StringToken("InteractionMode"), StringToken("general"));
    KRPropertyMap::SetInt(*general, StringToken("PlayerID"), 0);
    KRPropertyMapMessage interaction(MsgType::SetInteractionMode, general.Get());
    bus->Send(&interaction);
    // The animals are sent to the far corners of the park: one playing with the toy, or come
    // after the cursor on it, would stand between the eye and the toy or take it first. From
    // there they need longer than the case takes to come back.
    const float corners[][2] = {{-11.0f, 11.0f}, {11.0f, 11.0f}};
    for (size_t i = 0; i < std::size(corners); ++i) {
        const char* name = i == 0 ? "SampleAnimal" : "SampleAnimalElder";
        if (Entity* animal = Entities()->FindEntityByName(StringToken(name)).Get()) {
            Matrix44 place = animal->GetWorldMatrix();
            place.At(3, 0) = corners[i][0];
            place.At(3, 2) = corners[i][1];
            animal->SetWorldMatrix(place, true);
        }
    }
    // The toy settles where it fell.
    RunGameSeconds(2.0f, [] { return false; });
    mouse.Enter();

    // The cursor on the middle of the toy's bodies, frame after frame. The window gets the focus
    // and the mouse again each time: a busy machine's dummy display may take the focus away
    // meanwhile, which leaves the pointer off until they come back.
    const auto aim = [&] {
        mouse.Refocus();
        AABox box;
        IPhysicsComponent* physics = toy->GetPhysicsComponent();
        RenderCamera* camera = Game()->GetCameraHolder()->GetCurrentCamera();
        float x = 0.0f;
        float y = 0.0f;
        if (physics == nullptr || !physics->GetBoundingBox(box) || camera == nullptr ||
            !camera->ProjectToScreen((box.Min() + box.Max()) * 0.5f, x, y)) {
            return false;
        }
        mouse.MoveTo(x, y);
        PlayerInputDevice* device = input->GetDevice(0);
        device->SetFocus(true);
        device->SetFlag0(true);
        device->SetCursorPosition(static_cast<int32_t>(x), static_cast<int32_t>(y));
        return true;
    };
    ASSERT_TRUE(aim()) << "the toy is not in view";
    Game()->RunOneFrame();
    // An animal walking past, or playing by the toy, may stand between the eye and the toy for a
    // while.
    for (int32_t frame = 0;
         frame < 200 && input->GetPointerHandlers()->GetTarget(0)->GetTargetId() != toy->GetGUID();
         ++frame) {
        ASSERT_TRUE(aim());
        Game()->RunOneFrame();
    }
    const auto blocker = [&] {
        const EntityHandle target = input->GetPointerHandlers()->GetTarget(0)->GetTarget();
        Entity* entity = target.Get();
        if (entity == nullptr) {
            return std::string("nothing");
        }
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        entity->GetPosition(x, y, z);
        const std::u16string name(entity->GetDescriptionName().CStr());
        return std::string(name.begin(), name.end()) + " at " + std::to_string(x) + " " +
               std::to_string(y) + " " + std::to_string(z);
    };
    ASSERT_EQ(input->GetPointerHandlers()->GetTarget(0)->GetTargetId(), toy->GetGUID())
        << "the pointer is on " << blocker();
    // The toy keeps the long press for itself: the press never starts the way to the rollover
    // mode.
    std::vector<const RolloverTimeoutHandler*> rollovers;
    for (InputHandler* handler : input->GetActiveHandlers().GetActive()) {
        if (const auto* rollover = dynamic_cast<const RolloverTimeoutHandler*>(handler)) {
            rollovers.push_back(rollover);
        }
    }
    ASSERT_FALSE(rollovers.empty());
    bool armed = false;
    // What rumbles when the held toy reacts.
    KRPropertyMap::SetStringToken(*toy, StringToken("OnCursorActionRumbleEventID"),
                                  StringToken("ToyReactionRumble"));
    mouse.Press();
    // Held on the toy, which a passing animal may nudge, until it rides; a lost focus lets go
    // of the button, so it is pressed again.
    RunGameSeconds(3.0f, [&] {
        for (const RolloverTimeoutHandler* rollover : rollovers) {
            armed = armed || rollover->IsArmed();
        }
        if (!news.picked.empty()) {
            return true;
        }
        aim();
        if (!mouse.IsHeld()) {
            mouse.Press();
        }
        return false;
    });
    ASSERT_EQ(news.picked, std::vector<uint32_t>{toy->GetGUID()});
    EXPECT_FALSE(armed) << "the long press on the toy would switch to the rollover mode";
    ASSERT_NE(input->GetToolHandlers(), nullptr);
    const HeldObjectRumbleListener* rumble = input->GetToolHandlers()->GetHeldRumble(0);
    ASSERT_NE(rumble, nullptr);
    EXPECT_EQ(rumble->GetHeldId(), toy->GetGUID());
    EXPECT_EQ(rumble->GetRumble(), StringToken("ToyReactionRumble"));
    EXPECT_EQ(input->GetTargetLatch(0)->GetTarget().Get(), toy);
    const bool* onCursor = toy->GetValueOrDefault<bool>(StringToken("OnCursor"), nullptr);
    ASSERT_NE(onCursor, nullptr);
    EXPECT_TRUE(*onCursor);

    // It rides at the cursor's point, never below the carry height: a second of the game's own
    // frames, however busy the machine is.
    HoldClock();
    for (int32_t frame = 0; frame < 30; ++frame) {
        RunSteppedFrame(33);
    }
    ReleaseClock();
    KRIntrusivePointer<InputHandler> source =
        input->GetPointerHandlers()->Make("CursorWorldPointSource", 0, nullptr);
    auto* points = dynamic_cast<CursorWorldPointSource*>(source.Get());
    ASSERT_NE(points, nullptr);
    Vector3 cursor = points->GetPoint();
    cursor.y = std::max(cursor.y, 0.2f);
    AABox box;
    ASSERT_TRUE(toy->GetPhysicsComponent()->GetBoundingBox(box));
    EXPECT_GE(box.Max().y, 0.2f);
    EXPECT_LT(Vector3Length((box.Min() + box.Max()) * 0.5f - cursor), 1.0f);
    mouse.Release();

    KRIntrusivePointer<KRPropertyMap> off(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*off, StringToken("EntityHandle"), EntityHandle(toy, nullptr));
    KRPropertyMapMessage takeOff(MsgType::TakeEntityOffCursor, off.Get());
    bus->Send(&takeOff);
    EXPECT_EQ(news.putDown, std::vector<uint32_t>{toy->GetGUID()});
    EXPECT_EQ(rumble->GetHeldId(), 0u);
    toy->Remove(StringToken("OnCursorActionRumbleEventID"));
    EXPECT_FALSE(*toy->GetValueOrDefault<bool>(StringToken("OnCursor"), nullptr));
    input->SetInputMode(0, 2);
    RunGameSeconds(0.5f, [] { return false; });
}

} // namespace
