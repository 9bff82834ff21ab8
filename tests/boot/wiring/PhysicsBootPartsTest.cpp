/*
 * Checks the physics-backed parts of a setting: its water, anti-gravity, body step and attachment
 * cleanup, the trigger volumes that query the water, and the wrapper through which the rules reach
 * physics. The factory tests publish a local world with SetPhysicsWorld before creating these
 * parts, and clear that global pointer again before the world goes out of scope. Several parts are
 * linked only while they live: the surface collector knows the water and the factory knows the
 * step's bodies until their owners are reset. The trigger volumes and the rules' wrapper start out
 * unconnected and have to answer with a miss until they are given something to ask.
 */
#include "boot/physics/PhysicsBootParts.h"
#include "app/flow/NullSettingServices.h"
#include "boot/world/SettingWorldFactory.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsWorld.h"
#include "physics/TrackedBodySet.h"
#include "physics/scene/AntiGravityAction.h"
#include "physics/water/WaterVolumeSet.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"
#include "render/particles/ParticleEmitter.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

namespace {

// Stands still at zero, so the results in these tests cannot depend on how long they run.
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
    // The cast gives null both for no service at all and for a service of another kind, so this
    // check accepts either.
    EXPECT_EQ(dynamic_cast<WaterVolumeSet*>(factory.CreatePhysicsWater(context).get()), nullptr)
        << "no world published";

    StillTime time;
    FrameClock clock(&time, 0);
    PhysicsWorld world(&clock, &messages);
    SetPhysicsWorld(&world);
    SurfaceNodeCollector collector;
    EXPECT_EQ(factory.GetSurfaceNodes(), nullptr);
    // The collector is handed over before the water is made, and the water created next is
    // expected to be its receiver.
    factory.SetSurfaceNodes(&collector);
    std::unique_ptr<IPhysicsWaterService> water = factory.CreatePhysicsWater(context);
    // Only a view of the object that `water` owns: it dangles once `water` is reset below.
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
    // Remembered before the switch, so that the last check can show that detaching brings back
    // this very surface.
    WaterSurface* flat = WaterWakeEmitter::CurrentWater();
    wakes.SetPhysicsWater(water.get());
    // Compares the WaterSurface part of the set, which need not lie at the set's own address when
    // a class has several bases.
    EXPECT_EQ(WaterWakeEmitter::CurrentWater(), static_cast<WaterSurface*>(set));
    wakes.SetPhysicsWater(nullptr);
    EXPECT_EQ(WaterWakeEmitter::CurrentWater(), flat);
    // Destroying the water has to clear the collector's receiver too, or later claims would go to
    // a deleted set. The wakes were already detached above.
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
    // The sizes are half extents: with its centre at y = -0.5 the box reaches from -1 to 0 in
    // height, and from -2 to 2 in x and z.
    desc.shape = phys::Shape::MakeBox(phys::Vec3{2, 0.5f, 2});
    desc.motion = phys::MotionType::Fixed;
    desc.transform = phys::TranslationOf(phys::Vec3{0, -0.5f, 0});
    phys::PhysRef<phys::Body> pond = phys::Body::Create(desc);
    water.AddOwnedVolume(*pond, WaterVolumeSet::kWaterFilterInfo, Matrix44(), 7);

    WaterTriggerVolumes volumes;
    Vector3 surface;
    // Starts away from zero, so the check below proves that even a miss writes the depth.
    float depth = 1.0f;
    EXPECT_FALSE(volumes.FindWaterSurface({0, -0.25f, 0}, surface, depth)) << "no water yet";
    EXPECT_EQ(depth, 0.0f);

    volumes.SetWater(&water);
    ASSERT_TRUE(volumes.FindWaterSurface({1, -0.25f, 0}, surface, depth));
    EXPECT_NEAR(surface.y, 0.0f, 1e-5f);
    // Depth is measured from the surface down to the point: 0 - (-0.25) = 0.25.
    EXPECT_NEAR(depth, 0.25f, 1e-5f);
    // x = 5 lies outside the pond's edge at x = 2, while the height is the same as in the query
    // that hit.
    EXPECT_FALSE(volumes.FindWaterSurface({5, -0.25f, 0}, surface, depth)) << "beside the pond";

    volumes.RemoveVolumesOf(8);
    EXPECT_EQ(water.GetVolumeCount(), 1) << "another entity's";
    // 7 is the owner id given to AddOwnedVolume, and it alone selects what is removed.
    volumes.RemoveVolumesOf(7);
    EXPECT_EQ(water.GetVolumeCount(), 0);
}

namespace {

// The setting's entities, as the members see the entity manager.
class BootEntities final : public IEntityManager, public IEntityResolver {
public:
    Entity* CreateEntity(IKRPropertyContainer&) override { return nullptr; }
    void VisitEntities(IEntityVisitor&) override {}
    bool ProcessDeletions(bool) override { return true; }
    void SaveEntities() override {}
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        // Only ids 5 and 6 resolve, to the ball's owner and the slide's; other ids give null.
        return handle.GetId() == 5 ? entity.Get() : handle.GetId() == 6 ? slide.Get() : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }
    KRIntrusivePointer<KRPropertyMap> map{new KRPropertyMap()};
    // Members are initialised in the order they are declared, so each map has to stand before the
    // entity built on it.
    KRIntrusivePointer<Entity> entity{new Entity(map.Get())};
    KRIntrusivePointer<KRPropertyMap> slideMap{new KRPropertyMap()};
    KRIntrusivePointer<Entity> slide{new Entity(slideMap.Get())};

private:
    // The class has two interface bases; the cast makes the anchor point at the resolver one.
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

} // namespace

// The physics step is the setting's tracked bodies, the attachment cleanup its attachment
// tracker; the entity manager the tracker is given resolves the tracked bodies' owners too.
TEST(PhysicsBootPartsTest, TheStepTracksBodiesAndTheCleanupTracksAttachments) {
    KRMessageManager messages;
    NullSettingWorldFactory rest;
    PhysicsSettingWorldFactory factory(&messages, rest);
    StillTime time;
    FrameClock clock(&time, 0);
    PhysicsWorld world(&clock, &messages);
    SetPhysicsWorld(&world);
    SettingWorldContext context;
    std::unique_ptr<ISettingMember> step =
        factory.CreateMember(SettingMemberKind::PhysicsStep, context);
    // The bodies are reached through the factory, which answers null again once the step is
    // destroyed, so `bodies` must not outlive `step`.
    TrackedBodySet* bodies = factory.GetCurrentBodies();
    ASSERT_NE(bodies, nullptr);
    std::unique_ptr<ISettingMember> cleanup =
        factory.CreateMember(SettingMemberKind::AttachmentCleanup, context);
    ASSERT_NE(cleanup, nullptr);

    // A slide of entity 6 at the origin with a ball of entity 5 in it reports the ball's owner.
    BootEntities entities;
    cleanup->SetEntityManager(&entities);
    amv::physics::BodyDesc desc;
    desc.shape = amv::physics::Shape::MakeSphere(0.5f);
    // Both bodies come from one description, so the two spheres of radius 0.5 coincide and are
    // sure to overlap.
    amv::physics::PhysRef<amv::physics::Body> slide = amv::physics::Body::Create(desc);
    amv::physics::PhysRef<amv::physics::Body> ball = amv::physics::Body::Create(desc);
    // The body carries its owner merely as a number; it becomes an entity only through the
    // resolver given to the cleanup above.
    ball->SetPropertyInt(BodyKey::kOwnerGuid, 5);
    // The ball is put into the world by hand and so has to be taken out by hand at the end, while
    // the world still exists.
    world.GetHavokWorld()->AddBody(*ball);
    EntityHandle slideEntity;
    slideEntity.Assign(6, &entities);
    bodies->AddBodyOrPhantom(*slide, slideEntity, true);
    struct Heard final : public KRUListener {
        using KRUListener::KRUListener;
        void OnMessage(KRMessage* message) override {
            // The handle is resolved while the message is being delivered, so nothing is read from
            // the message afterwards.
            owner = static_cast<EntityHandleMessage*>(message)->GetEntityHandle().Get();
            ++count;
        }
        Entity* owner = nullptr;
        int count = 0;
    } heard(&messages);
    // The subscription is for entity 6, the slide's: the message goes to the slide, while the
    // handle inside it names entity 5.
    messages.SubscribeTarget(6, MsgType::IncomingObject, &heard);
    step->Update();
    cleanup->Update();
    // One update of each part has to yield exactly one report, not one from each.
    EXPECT_EQ(heard.count, 1);
    EXPECT_EQ(heard.owner, entities.entity.Get());

    step.reset();
    EXPECT_EQ(factory.GetCurrentBodies(), nullptr);
    world.GetHavokWorld()->RemoveBody(*ball);
    SetPhysicsWorld(nullptr);
}

// The rules are made before the world: their physics reaches the caster once its place is
// filled, and misses (rather than failing) before.
TEST(PhysicsBootPartsTest, TheRulesPhysicsGoesThroughItsPlace) {
    // Notes what arrives and answers with a fixed hit at 0.25, so a forwarded call can be told
    // from the wrapper's own miss.
    class CountingPhysics final : public IRulePhysics {
    public:
        IContactQuery* OpenContactQuery(SettingContent*) override {
            ++opened;
            return nullptr;
        }
        void CloseContactQuery(IContactQuery*) override { ++closed; }
        bool CastRay(int32_t layer, const Vector3&, const Vector3&, RayHit& hit) override {
            lastLayer = layer;
            hit.fraction = 0.25f;
            return true;
        }
        int opened = 0;
        int closed = 0;
        int32_t lastLayer = -1;
    } caster;
    IRulePhysics* place = nullptr;
    // Takes the address of the pointer and not its value, so filling `place` later takes effect
    // without building the wrapper again.
    RulePhysicsPlace physics(&place);
    RayHit hit;
    EXPECT_FALSE(physics.CastRay(6, Vector3(), Vector3(0, 0, 1), hit));
    EXPECT_EQ(physics.OpenContactQuery(nullptr), nullptr);
    physics.CloseContactQuery(nullptr);

    place = &caster;
    ASSERT_TRUE(physics.CastRay(6, Vector3(), Vector3(0, 0, 1), hit));
    EXPECT_EQ(caster.lastLayer, 6);
    EXPECT_FLOAT_EQ(hit.fraction, 0.25f);
    physics.OpenContactQuery(nullptr);
    // A null query is passed on as well once the place is filled, since `closed` is expected to
    // count it.
    physics.CloseContactQuery(nullptr);
    // A count of one shows that the calls made while the place was empty were dropped and not kept
    // for later.
    EXPECT_EQ(caster.opened, 1);
    EXPECT_EQ(caster.closed, 1);
}
