// In the running sample game: a build tool's rollover resting on the plinth, and the modal
// screens' lock on the player's input.
#include "SampleInputSuite.h"
#include "StepClock.h"

#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/handlers/RolloverResponses.h"
#include "render/particles/ParticleSystemDef.h"
#include "resources/system/ResourceSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

namespace {

// The cursor resting on one entity.
class RestingPicker final : public IEntityPicker {
public:
    // Every test must pass on the one held entity; the first that fails ends the pick and leaves
    // the hit record unwritten. With no tests, the result depends only on whether the handle still
    // resolves to an entity.
    bool Pick(const EntityTestList& tests, HitRecord& out) override {
        for (EntityTest* test : tests) {
            if (!test->Evaluate(entity)) {
                return false;
            }
        }
        out.entity = entity;
        out.point = {0.0f, 1.0f, 0.0f};
        return entity.Get() != nullptr;
    }
    EntityHandle entity;
};

class BuildRequests final : public KRUListener {
public:
    explicit BuildRequests(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::BuildNextMatchingItem, this);
    }
    void OnMessage(KRMessage*) override { ++count; }
    int count = 0;
};

class SampleRolloverAndLock : public SampleInputSuite {};

// Assembled as the build tools' rollover group assembles it.
TEST_F(SampleRolloverAndLock, RestingOnThePlinthSparklesAndAfterTheDwellAsksToBuild) {
    RestingPicker picker;
    picker.entity = Entities()->FindEntityByName(StringToken("SamplePlinth"));
    ASSERT_NE(picker.entity.Get(), nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    BuildRequests requests(bus);
    ParticleSystemCache cache(&Game()->GetResourceSystem()->GetDatabase());
    KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*settings, StringToken("MatchingTag"), StringToken("SampleHut"));
    // The tool's own settings name no particles: the slot's do.
    const StringToken* sparkle =
        picker.entity.Get()->GetValueOrDefault<StringToken>(StringToken("BuildParticles"), nullptr);
    ASSERT_NE(sparkle, nullptr);
    KRPropertyMap::SetStringToken(*settings, StringToken("BuildParticles"), *sparkle);
    // A device and a clock of the case's own, so the real pointer and the machine's speed don't
    // decide how long the rest lasts.
    PlayerInputDevice device;
    device.SetFlag0(true);
    StepClock clock;
    clock.SetStep(1.0f / 30.0f);
    KRIntrusivePointer<RolloverResponseHandler> handler(
        new RolloverResponseHandler(&picker, &device, &clock, settings.Get(), true));
    handler->AddTest(new BoolPropertyTest(StringToken("IsBuildSlot"), true));
    // The plain pointer is kept because the effect and its registration are checked after the
    // handler has been given the operator.
    auto* particles = new BuildParticlesResponseOperator(bus, &cache, settings.Get());
    handler->AddOperator(particles, false);
    handler->AddOperator(new BuildNextMatchingResponseOperator(bus, settings.Get(), 0), true);

    ASSERT_NE(particles->GetEffect(), nullptr) << "the sample sparkle loads";
    handler->Activate();
    EXPECT_TRUE(particles->IsRegistered());
    // At 1/30 s a step, updates 0 to 150 must keep the plinth as target and update 151, about 5.07
    // s in, must drop it. A different step or dwell time moves that frame, so the bound and the
    // 151 below change together.
    for (int frame = 0; frame < 152; ++frame) {
        handler->Update();
        EXPECT_EQ(handler->GetTarget().Get(), frame == 151 ? nullptr : picker.entity.Get())
            << frame;
    }
    // One request for the whole rest: asking again on each update would fail here.
    EXPECT_EQ(requests.count, 1);
    Game()->RunOneFrame();
    handler->Deactivate();
    EXPECT_FALSE(particles->IsRegistered());
}

TEST_F(SampleRolloverAndLock, ModalScreensLockThePlayerUntilTheLastCloses) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    PlayerInputHandlerSet* player = input->GetHandlerSet(0);
    // Mode 2 is what the last close has to give back.
    player->SetMode(2, 0);
    KRMessageManager* bus = Game()->GetMessageManager();
    // The message lives on the stack, and the modes are read right after some sends, so the bus
    // has to deliver before Send returns.
    const auto send = [bus](int32_t type) {
        KRMessage message(type);
        bus->Send(&message);
    };
    // A close with no screen open must not count. If it took a counter to -1, the two opens would
    // reach only 1, and the next close would unlock the player while one screen is still open.
    send(MsgType::DeactivateModalUI);
    send(MsgType::ActivateModalUI);
    send(MsgType::ActivateModalUI);
    EXPECT_EQ(player->GetMode(0), 0);
    send(MsgType::DeactivateModalUI);
    // The lock must also outlast a whole game frame, not just the message.
    Game()->RunOneFrame();
    EXPECT_EQ(player->GetMode(0), 0);
    send(MsgType::DeactivateModalUI);
    EXPECT_EQ(player->GetMode(0), 2);
}

} // namespace
