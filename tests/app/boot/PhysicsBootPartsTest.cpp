/*
 * Checks how physics supplies the setting's water, first through the factory and then through a
 * volume set built by hand. The factory makes a volume set only while a physics world is
 * published, and ties it to the surface collector set beforehand. The wakes and trigger volumes
 * take that water by raw pointer. The second test places a box of known size and asks for the
 * surface and depth at chosen points.
 */
#include "app/boot/PhysicsBootParts.h"
#include "app/boot/SettingWorldFactory.h"
#include "app/flow/NullSettingServices.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessageManager.h"
#include "physics/PhysicsWorld.h"
#include "physics/scene/AntiGravityAction.h"
#include "physics/water/WaterVolumeSet.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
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
    // The cast gives null both for no service at all and for one of another class, so either
    // answer passes.
    EXPECT_EQ(dynamic_cast<WaterVolumeSet*>(factory.CreatePhysicsWater(context).get()), nullptr)
        << "no world published";

    StillTime time;
    FrameClock clock(&time, 0);
    PhysicsWorld world(&clock, &messages);
    // Publishes a pointer to a local, which has to be withdrawn at the end of the test before the
    // world is destroyed.
    SetPhysicsWorld(&world);
    SurfaceNodeCollector collector;
    EXPECT_EQ(factory.GetSurfaceNodes(), nullptr);
    // Set before the water is created, so that the new water can become the collector's receiver.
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
    // Remembers whatever water was current beforehand, so the test can check that detaching
    // restores it.
    WaterSurface* flat = WaterWakeEmitter::CurrentWater();
    wakes.SetPhysicsWater(water.get());
    EXPECT_EQ(WaterWakeEmitter::CurrentWater(), static_cast<WaterSurface*>(set));
    // Detached before the water is destroyed, so the current surface is not left pointing at a
    // deleted object.
    wakes.SetPhysicsWater(nullptr);
    EXPECT_EQ(WaterWakeEmitter::CurrentWater(), flat);
    water.reset();
    EXPECT_EQ(collector.GetReceiver(), nullptr);
    SetPhysicsWorld(nullptr);
}

// The entity manager's trigger volumes and the proxies' water are the setting's water volumes.
TEST(PhysicsBootPartsTest, TheSettingsWaterAnswersDepthsAndLetsItsOwnersGo) {
    namespace phys = amv::physics;
    phys::World world;
    KRMessageManager messages;
    WaterVolumeSet water(&world, &messages, {}, false, nullptr, nullptr);
    // A pond one unit deep whose top lies at y = 0, owned by entity 7.
    phys::BodyDesc desc;
    // These are half extents: with the centre at y = -0.5 the box spans y from -1 to 0, and x and
    // z from -2 to 2.
    desc.shape = phys::Shape::MakeBox(phys::Vec3{2, 0.5f, 2});
    desc.motion = phys::MotionType::Fixed;
    desc.transform = phys::TranslationOf(phys::Vec3{0, -0.5f, 0});
    phys::PhysRef<phys::Body> pond = phys::Body::Create(desc);
    water.AddOwnedVolume(*pond, WaterVolumeSet::kWaterFilterInfo, Matrix44(), 7);

    WaterTriggerVolumes volumes;
    Vector3 surface;
    // Starts at a value other than zero, so the check below proves that a miss writes the depth
    // too.
    float depth = 1.0f;
    EXPECT_FALSE(volumes.FindWaterSurface({0, -0.25f, 0}, surface, depth)) << "no water yet";
    EXPECT_EQ(depth, 0.0f);

    volumes.SetWater(&water);
    // The point lies 0.25 below the top at y = 0, which is the depth expected.
    ASSERT_TRUE(volumes.FindWaterSurface({1, -0.25f, 0}, surface, depth));
    EXPECT_NEAR(surface.y, 0.0f, 1e-5f);
    EXPECT_NEAR(depth, 0.25f, 1e-5f);
    // x = 5 is past the pond's edge at x = 2, though the height is the same as before.
    EXPECT_FALSE(volumes.FindWaterSurface({5, -0.25f, 0}, surface, depth)) << "beside the pond";

    // Removal goes by the owner number given to AddOwnedVolume, so 8 must leave the pond alone and
    // 7 must take it.
    volumes.RemoveVolumesOf(8);
    EXPECT_EQ(water.GetVolumeCount(), 1) << "another entity's";
    volumes.RemoveVolumesOf(7);
    EXPECT_EQ(water.GetVolumeCount(), 0);
}
