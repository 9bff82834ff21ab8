// In the running sample game: the bubble gun held down blows sample balls from the cursor.
#include "SampleInputSuite.h"
#include "SampleMouse.h"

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

#include <cstdint>
#include <set>
#include <string>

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

// The sample balls standing in the park, by GUID.
class BallCount final : public EntityVisitor {
public:
    bool Visit(Entity* entity) override {
        const std::u16string name(entity->GetDescriptionName().CStr());
        if (name.find(u"SampleBall") != std::u16string::npos) {
            guids.insert(entity->GetGUID());
        }
        return true;
    }
    // How many of these balls the earlier count did not hold.
    int32_t NewSince(const BallCount& earlier) const {
        int32_t fresh = 0;
        for (const uint32_t guid : guids) {
            fresh += earlier.guids.count(guid) == 0 ? 1 : 0;
        }
        return fresh;
    }
    std::set<uint32_t> guids;
};

class SampleBubbleGun : public SampleInputSuite {};

TEST_F(SampleBubbleGun, HeldDownItBlowsBallsFromTheCursorUpToItsCap) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    SampleMouse mouse(*input);
    KRMessageManager* bus = Game()->GetMessageManager();
    Blown blown(bus);
    BallCount before;
    Entities()->ForEachEntity(before);

    input->SetInputMode(0, 9);
    BoolMessage shown(MsgType::Show2DCursor, true);
    bus->Send(&shown);
    mouse.Enter();
    const RALDeviceSettings* size = input->GetServices().renderSize;
    ASSERT_NE(size, nullptr);
    mouse.MoveTo(size->backBufferWidth / 2.0f, size->backBufferHeight / 2.0f);
    Game()->RunOneFrame();
    mouse.Press();
    RunGameSeconds(5.0f, [&] { return blown.count >= 5; });
    mouse.Release();
    EXPECT_EQ(blown.count, 5) << "the sample gun's cap";
    BallCount after;
    Entities()->ForEachEntity(after);
    // Each blown ball stands in the park. An animal's droppings are sample balls too: one may
    // fall meanwhile and an old one may be gone, so the new balls are counted, at least the
    // gun's own cap above.
    EXPECT_GE(after.NewSince(before), 5);
    RunGameSeconds(1.0f, [] { return false; });
    EXPECT_EQ(blown.count, 5) << "nothing while the button is up";
    input->SetInputMode(0, 2);
    Game()->RunOneFrame();
}

} // namespace
