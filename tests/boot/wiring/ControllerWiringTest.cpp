/*
 * Checks that services handed to the setting's world factory reach the parts that use them: the
 * animal list, the ray caster, the ground probe and the entity-group roster. Entities join the
 * animal list through an added-to-world message, so the message manager links the test's entities
 * to the setting's member. The factory takes its services in stages, and the tests set them before
 * creating or asking for what depends on them. The ground probe is tested on its own against a
 * real physics world with one fixed box.
 */
#include "app/flow/NullSettingServices.h"
#include "boot/animation/BehaviorControllerBoot.h"
#include "boot/world/EffectControllerBoot.h"
#include "boot/world/SettingWorldFactory.h"
#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsWorld.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "world/Entity.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/setting/EntityGroupReader.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps the frame clock at zero, so the physics test does not depend on real time.
class NoTime final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return 0; }
};

// Answers every cast with a hit halfway.
class HalfwayCaster final : public IPhysicsCaster {
public:
    // The arguments are ignored. The wiring test recognises this caster by its address in the
    // services that the controller factories hold.
    bool Cast(int32_t, const Vector3&, const Vector3&, float& fraction) override {
        fraction = 0.5f;
        return true;
    }
};

// The flag is written for animals alone, so a plain entity lacks the key entirely and does not
// carry a false value. The returned pointer holds the reference that keeps the entity alive during
// the test.
KRIntrusivePointer<Entity> MakeWiredEntity(uint32_t guid, bool animal) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    if (animal) {
        KRPropertyMap::SetBool(*map, StringToken("AnimalFlag"), true);
    }
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// Announces the entity as the world would. The animal list learns of it through this message, so
// the list member has to exist before the call.
void EnterWorld(KRMessageManager& messages, Entity& entity) {
    EntityHandleMessage added(MsgType::EntityAddedToWorld, EntityHandle(&entity, nullptr));
    messages.Send(&added);
}

} // namespace

// The setting's animal list is the controllers' animal list while the setting holds it, and
// the controller factories get the ray casts with it.
TEST(ControllerWiringTest, TheSettingsAnimalListAndRayCastsReachTheControllerFactories) {
    KRMessageManager messages;
    NullSettingWorldFactory rest;
    SettingWorldFactory::Services services;
    services.messages = &messages;
    SettingWorldFactory factory(rest, services);
    ControllerRegistry registry;
    factory.SetLateServices(&registry, nullptr, nullptr, nullptr);
    HalfwayCaster caster;
    SettingWorldFactory::ConstructionServices construction;
    construction.caster = &caster;
    // The caster is handed over before the ControllerFactories member is created, because that
    // member's services are read right after its creation.
    factory.SetConstructionServices(construction);
    SettingWorldContext context;

    // This object belongs to the factory and can be asked before a list exists. It then reports
    // zero animals, and it stays valid after the list is gone.
    SettingAnimalList& animals = factory.GetAnimalList();
    EXPECT_EQ(animals.Count(), 0);
    std::unique_ptr<ISettingMember> list =
        factory.CreateMember(SettingMemberKind::AnimalFlagOperators, context);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(animals.Get(), nullptr);
    const auto animal = MakeWiredEntity(1004, true);
    const auto rock = MakeWiredEntity(1002, false);
    // The rock enters first, so finding the animal at index 0 shows that the rock was filtered out
    // and not merely placed behind it.
    EnterWorld(messages, *rock);
    EnterWorld(messages, *animal);
    ASSERT_EQ(animals.Count(), 1);
    EXPECT_EQ(animals.At(0), animal.Get());
    // Indices on both sides of the valid range give null, here 1 with a count of 1, and -1.
    EXPECT_EQ(animals.At(1), nullptr);
    EXPECT_EQ(animals.At(-1), nullptr);

    std::unique_ptr<ISettingMember> controllers =
        factory.CreateMember(SettingMemberKind::ControllerFactories, context);
    auto* factories = dynamic_cast<ControllerFactoryRegistry*>(controllers.get());
    ASSERT_NE(factories, nullptr);
    const ControllerServices& made = factories->GetServices();
    // The controllers get the address of the factory's holder and not of the list inside it. That
    // is why they see an empty list once the member below is destroyed.
    EXPECT_EQ(made.animals, &animals);
    ASSERT_NE(made.setting, nullptr);
    EXPECT_EQ(made.setting->caster, &caster);
    // The registry's own proximity finders and magic-moment sub-factories.
    EXPECT_NE(made.setting->proximity, nullptr);
    EXPECT_NE(made.setting->magicMomentTasks, nullptr);
    EXPECT_NE(made.setting->magicMomentTracking, nullptr);

    // The setting goes: the controllers find no animals rather than a freed list.
    list.reset();
    EXPECT_EQ(animals.Get(), nullptr);
    EXPECT_EQ(animals.Count(), 0);
    EXPECT_EQ(animals.At(0), nullptr);
}

// The toys' ground probe casts into the physics world; without a world it finds no ground.
TEST(ControllerWiringTest, TheToysGroundProbeCastsIntoThePhysicsWorld) {
    KRMessageManager messages;
    NoTime time;
    FrameClock clock(&time, 0);
    PhysicsWorld world(&clock, &messages);
    amv::physics::BodyDesc desc;
    // The box reaches 0.5 above and below its centre. With the centre at y = -0.5 its top lies at
    // y = 0, the height that the expected fractions rely on.
    desc.shape = amv::physics::Shape::MakeBox(amv::physics::Vec3{5.0f, 0.5f, 5.0f});
    desc.motion = amv::physics::MotionType::Fixed;
    desc.transform = amv::physics::TranslationOf(amv::physics::Vec3{0.0f, -0.5f, 0.0f});
    amv::physics::PhysRef<amv::physics::Body> ground = amv::physics::Body::Create(desc);
    ASSERT_TRUE(world.GetHavokWorld()->AddBody(*ground));

    PhysicsGroundRays rays(&world);
    PhysicsGroundRays none(nullptr);
    // The fraction is the share of the ray covered before the hit. From 1 to -1 the surface at 0
    // is halfway, 0.5. From 0.25 to -0.75 it is 0.25 of the way. From 2 to 1 the ray ends above
    // the box and misses.
    const struct {
        float fromY;
        float toY;
        bool hit;
        float fraction;
    } cases[] = {
        {1.0f, -1.0f, true, 0.5f},
        {0.25f, -0.75f, true, 0.25f},
        {2.0f, 1.0f, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromY);
        // Starts outside the range of a real fraction, so a hit that failed to write its result
        // would be noticed.
        float fraction = -1.0f;
        EXPECT_EQ(rays.GetCaster()->Cast(11, Vector3(1.0f, c.fromY, 1.0f),
                                         Vector3(1.0f, c.toY, 1.0f), fraction),
                  c.hit);
        if (c.hit) {
            EXPECT_NEAR(fraction, c.fraction, 1e-3f);
        }
        // The same rays through a probe without a world must report a miss, including the two that
        // hit in the real one.
        EXPECT_FALSE(none.GetCaster()->Cast(11, Vector3(1.0f, c.fromY, 1.0f),
                                            Vector3(1.0f, c.toY, 1.0f), fraction));
    }
    // The body is taken out while both it and the world still exist. Locals are destroyed in
    // reverse order, so the reference to the body would otherwise go first.
    world.GetHavokWorld()->RemoveBody(*ground);
}

// The setting's tracked groups ask the entity-group mapper which descriptions a group holds,
// by exact name; without a mapper every group is empty.
TEST(ControllerWiringTest, TheTrackedGroupsReadTheEntityGroupMapper) {
    KRMessageManager messages;
    NullSettingWorldFactory rest;
    SettingWorldFactory::Services services;
    services.messages = &messages;
    SettingWorldFactory factory(rest, services);
    const KRUnicodeString pond(u"Objects/Sample/Data/SamplePond.dsc");
    // Asked before a mapper is set, the roster answers false for the same pair that it accepts
    // further down.
    EXPECT_FALSE(factory.GetGroupRoster()->Contains(StringToken("SampleWater"), pond));

    EntityGroupIDMapper mapper(nullptr, std::make_unique<EntityGroupReader>());
    // The configuration is a list of maps, one for a group, and each names the group and lists its
    // descriptions. This one holds a single group with a single description.
    KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*entry, StringToken("EntityGroupID"), StringToken("SampleWater"));
    KRIntrusivePointer<KRPropertyVector> names(new KRPropertyVector());
    names->AppendValue(6, UnicodeStringValue::Create(pond));
    KRPropertyMap::SetObject(*entry, StringToken("EntityDescriptionNameList"), names.Get());
    KRIntrusivePointer<KRPropertyVector> groups(new KRPropertyVector());
    groups->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(entry.Get())));
    KRIntrusivePointer<KRPropertyMap> configuration(new KRPropertyMap());
    KRPropertyMap::SetObject(*configuration, StringToken("EntityGroupIDToDescMap"), groups.Get());
    mapper.Read(*configuration);
    ASSERT_EQ(mapper.Count(), 1);

    SettingWorldFactory::ConstructionServices construction;
    construction.groupMapper = &mapper;
    factory.SetConstructionServices(construction);
    IEntityGroupRoster* roster = factory.GetGroupRoster();
    EXPECT_TRUE(roster->Contains(StringToken("SampleWater"), pond));
    // A different file in the same folder is no member, so the folder alone does not make a match.
    // The next check asks for a group that the mapper does not hold.
    EXPECT_FALSE(roster->Contains(StringToken("SampleWater"),
                                  KRUnicodeString(u"Objects/Sample/Data/SampleRock.dsc")));
    EXPECT_FALSE(roster->Contains(StringToken("Foliage"), pond));
}
