#include "app/boot/PhysicsBootParts.h"
#include "app/flow/NullSettingServices.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessageManager.h"
#include "physics/PhysicsWorld.h"
#include "physics/scene/AntiGravityAction.h"
#include "physics/water/WaterVolumeSet.h"
#include "render/particles/ParticleEmitter.h"

#include <gtest/gtest.h>

namespace {

class StillTime final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return 0; }
};

} // namespace

// The setting's water is the physics side's volume set while a world is published; the wakes
// follow it until it goes.
TEST(PhysicsBootPartsTest, TheSettingsWaterAndAntiGravityComeFromPhysics) {
    KRMessageManager messages;
    NullSettingWorldFactory rest;
    PhysicsSettingWorldFactory factory(&messages, rest);
    SettingWorldContext context;
    EXPECT_EQ(dynamic_cast<WaterVolumeSet*>(factory.CreatePhysicsWater(context).get()), nullptr)
        << "no world published";

    StillTime time;
    FrameClock clock(&time, 0);
    PhysicsWorld world(&clock, &messages);
    SetPhysicsWorld(&world);
    SurfaceNodeCollector collector;
    EXPECT_EQ(factory.GetSurfaceNodes(), nullptr);
    factory.SetSurfaceNodes(&collector);
    std::unique_ptr<IPhysicsWaterService> water = factory.CreatePhysicsWater(context);
    auto* set = dynamic_cast<WaterVolumeSet*>(water.get());
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsWaterOcclusionEnabled());
    EXPECT_EQ(collector.GetReceiver(), set) << "later claims reach the setting's water";
    EXPECT_NE(dynamic_cast<IWaterObject*>(water.get()), nullptr) << "the scene's water pass";
    EXPECT_NE(dynamic_cast<IPhysicsVolumeService*>(water.get()), nullptr);
    EXPECT_NE(dynamic_cast<AntiGravityActionFactory*>(
                  factory.CreateMember(SettingMemberKind::AntiGravity, context).get()),
              nullptr);

    ParticleWaterWakes wakes;
    WaterSurface* flat = WaterWakeEmitter::CurrentWater();
    wakes.SetPhysicsWater(water.get());
    EXPECT_EQ(WaterWakeEmitter::CurrentWater(), static_cast<WaterSurface*>(set));
    wakes.SetPhysicsWater(nullptr);
    EXPECT_EQ(WaterWakeEmitter::CurrentWater(), flat);
    water.reset();
    EXPECT_EQ(collector.GetReceiver(), nullptr);
    SetPhysicsWorld(nullptr);
}
