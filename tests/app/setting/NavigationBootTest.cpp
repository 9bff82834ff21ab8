/*
 * Checks how navigation is tied to the active setting. Activation messages travel through a
 * message manager to a NavigationStep, whose binder asks a callback for the current content and
 * then exposes that content's zone, entity registry and water through the step's service. The
 * world factory here supplies an entity manager and, when a test provides one, a water service; it
 * returns null for the rest. The content source therefore has to be in place before the activation
 * message is sent.
 */
#include "boot/physics/NavigationBoot.h"
#include "app/flow/SettingContent.h"
#include "core/refs/WeakRef.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/water/WaterVolumeSet.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

namespace {

// A setting's entity manager that is also the registry its entities resolve through.
class ResolvingEntities final : public IEntityManager, public IEntityResolver {
public:
    Entity* CreateEntity(IKRPropertyContainer&) override { return nullptr; }
    void VisitEntities(IEntityVisitor&) override {}
    bool ProcessDeletions(bool) override { return true; }
    void SaveEntities() override {}
    IEntityIdentity* FindEntity(const EntityHandle&) override { return nullptr; }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

private:
    // With two interface bases, the address of the IEntityResolver part may differ from that of
    // the whole object, so the cast fixes which pointer the anchor is built from.
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

// Of a setting's world only its entity manager.
class EntitiesOnlyWorld final : public ISettingWorldFactory {
public:
    std::unique_ptr<IEntityDeletionService>
    CreateEntityDeletion(const SettingWorldContext&) override {
        return nullptr;
    }
    std::unique_ptr<IPhysicsWaterService> CreatePhysicsWater(const SettingWorldContext&) override {
        // Moves the water out, so the first content made from this world gets it and a later one
        // gets null.
        return std::move(water);
    }
    std::unique_ptr<IEntityBuilder> CreateEntityBuilder(const SettingWorldContext&) override {
        return nullptr;
    }
    std::unique_ptr<IEntityManager> CreateEntityManager(const SettingWorldContext&) override {
        auto made = std::make_unique<ResolvingEntities>();
        // The plain pointer is taken before ownership goes to the caller. It is good just as long
        // as the content keeps its entity manager.
        entities = made.get();
        return made;
    }
    std::unique_ptr<ISettingEnvironment> CreateEnvironment(const SettingWorldContext&) override {
        return nullptr;
    }
    std::unique_ptr<IInstanceCapPool> CreateInstanceCapPool(const SettingWorldContext&) override {
        return nullptr;
    }
    std::unique_ptr<ISpawner> CreateSpawner(const SettingWorldContext&) override { return nullptr; }
    std::unique_ptr<IWaterOcclusionSettings>
    CreateWaterOcclusion(const SettingWorldContext&) override {
        return nullptr;
    }
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind,
                                                 const SettingWorldContext&) override {
        return nullptr;
    }
    ResolvingEntities* entities = nullptr;
    std::unique_ptr<IPhysicsWaterService> water;
};

class NavigationBootTest : public ::testing::Test {
protected:
    NavigationBootTest() : step(&messages) {
        // The world has to be set before the content is made, because the content builds its
        // services from it.
        services.world = &world;
        content = std::make_unique<SettingContent>(services, SettingWorldContext(), nullptr);
        map = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        KRPropertyMap::SetBool(*map, StringToken("AdultsProhibitedFromExhibit"), true);
        content->SetSettingMap(map.Get());
        // The callback reads current each time it runs, so a test changes the active content by
        // assigning the pointer, without setting the source again.
        step.binder.SetContentSource([this] { return current; }, nullptr);
    }
    void Send(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        // Tests check the outcome straight after this call, so they rely on listeners running
        // inside Send rather than from the queue.
        messages.Send(message.Get());
    }

    KRMessageManager messages;
    EntitiesOnlyWorld world;
    SettingContent::Services services;
    std::unique_ptr<SettingContent> content;
    KRIntrusivePointer<KRPropertyMap> map;
    SettingContent* current = nullptr;
    // Declared last and so destroyed first, while the message manager and the content it works
    // with still exist.
    NavigationStep step;
};

} // namespace

TEST_F(NavigationBootTest, ActiveSettingIsTheZoneUntilItsUnloadBegins) {
    current = content.get();
    Send(MsgType::SettingActivated);
    INavZone* zone = step.service.GetZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetPropertyMap(), map.Get());
    // This world made no water service, and without one no point is in water.
    EXPECT_FALSE(zone->IsPointInWater({0, 0, 0}));
    // Adults are kept out of this setting: routes reserve nothing.
    EXPECT_FALSE(step.service.GetQuery()->GetReserve());
    ASSERT_NE(world.entities, nullptr);
    // The cast compares the same base-class part that the anchor was built from.
    EXPECT_EQ(step.service.GetEntityRegistry(), static_cast<IEntityResolver*>(world.entities));
    // Without a physics world the zone's casts miss.
    RayHitRecord hit;
    ASSERT_NE(zone->GetRayCastService(), nullptr);
    EXPECT_FALSE(zone->GetRayCastService()->CastClosestRecord(31, {0, 1, 0}, {0, -1, 0}, hit));

    // Stopping the simulation drops the zone and the registry. GetReserve goes back to true,
    // because the rule about adults belonged to the setting that has gone.
    Send(MsgType::StopGameSimulation);
    EXPECT_EQ(step.service.GetZone(), nullptr);
    EXPECT_EQ(step.service.GetEntityRegistry(), nullptr);
    EXPECT_TRUE(step.service.GetQuery()->GetReserve());

    // An activation without content binds nothing.
    current = nullptr;
    Send(MsgType::SettingActivated);
    EXPECT_EQ(step.service.GetZone(), nullptr);
}

TEST_F(NavigationBootTest, TheSettingFrameRebuildsTheEditedGraph) {
    NavigationFrameMember member(&step.service);
    // A new service starts out dirty, so one frame is enough to trigger the first rebuild without
    // any edit made here.
    EXPECT_TRUE(step.service.IsDirty());
    member.Update();
    EXPECT_FALSE(step.service.IsDirty());
    // The rebuild leaves its two messages in the queue; they are not sent on the spot.
    EXPECT_EQ(messages.GetQueuedCount(), 2u);
}

// Stands apart from the fixture because the water must be in the world before the content is made,
// and the fixture makes its content in the constructor.
TEST(NavigationWaterTest, TheZoneAsksTheActiveSettingsWater) {
    namespace phys = amv::physics;
    phys::World physicsWorld;
    KRMessageManager messages;
    auto water = std::make_unique<WaterVolumeSet>(
        &physicsWorld, &messages, std::vector<SurfaceNodeEntry>{}, false, nullptr, nullptr);
    // A pond two units deep around the origin.
    phys::BodyDesc desc;
    // The box takes half sizes: 1 up and down from a centre at y = -1 spans y from -2 to 0, and x
    // runs from -2 to 2.
    desc.shape = phys::Shape::MakeBox(phys::Vec3{2, 1, 2});
    desc.motion = phys::MotionType::Fixed;
    desc.transform = phys::TranslationOf(phys::Vec3{0, -1, 0});
    phys::PhysRef<phys::Body> pond = phys::Body::Create(desc);
    water->AddOwnedVolume(*pond, WaterVolumeSet::kWaterFilterInfo, Matrix44(), 1);

    EntitiesOnlyWorld world;
    // Must come before the content is constructed, since that is when the water service is asked
    // for.
    world.water = std::move(water);
    SettingContent::Services services;
    services.world = &world;
    SettingContent content(services, SettingWorldContext(), nullptr);
    NavigationStep step(&messages);
    step.binder.SetContentSource([&content] { return &content; }, nullptr);
    KRIntrusivePointer<KRMessage> activated(new KRMessage(MsgType::SettingActivated));
    messages.Send(activated.Get());

    INavZone* zone = step.service.GetZone();
    ASSERT_NE(zone, nullptr);
    // The first point is the pond's centre. The second lies 1 above the surface at y = 0, and the
    // third has the right depth but lies past the edge at x = 2.
    EXPECT_TRUE(zone->IsPointInWater({0, -1, 0}));
    EXPECT_FALSE(zone->IsPointInWater({0, 1, 0}));
    EXPECT_FALSE(zone->IsPointInWater({5, -1, 0}));
    // Unbinds while the content and its water are still alive; the locals are destroyed after
    // this, in reverse order.
    step.binder.Unbind();
}
