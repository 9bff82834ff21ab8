#include "tests/ai/controller/SensesFixture.h"

#include "animation/character/BehaviorCharacter.h"
#include "animation/component/AnimalBehaviorComponent.h"
#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/TwoEntityMessage.h"
#include "resources/database/KitAssetLoaders.h"
#include "tests/animation/SampleDataAssets.h"
#include "world/EntityManager.h"

#include <algorithm>
#include <cmath>

namespace {

// Records refreshed in the last frame, by list index.
std::vector<size_t> RefreshedBy(const std::vector<uint32_t>& before,
                                const std::vector<uint32_t>& after) {
    std::vector<size_t> out;
    for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
        if (after[i] != before[i]) {
            out.push_back(i);
        }
    }
    return out;
}

class SensesPerception : public SensesTest {
protected:
    // Only the test's own records: no proxies, the animal not perceived by itself.
    void BuildBare() {
        services.controller.entities = nullptr;
        KRPropertyMap::SetBool(*animal, StringToken("Perceivable"), false);
        Build();
    }
    std::vector<size_t> Step() {
        const std::vector<uint32_t> before = Senses().GetRefreshCounts();
        Frame();
        return RefreshedBy(before, Senses().GetRefreshCounts());
    }
};

// The animal perceives what was there before it and what comes after, itself in slot 28,
// other animals in its movement list; what is not perceivable is never perceived.
TEST_F(SensesPerception, EntitiesBeforeAndAfterArePerceived) {
    Entity* rock = Add("Rock", 20, {6});
    Entity* hidden = Add("Hidden", 21, {6}, false);
    KRPropertyMap::SetBool(*hidden, StringToken("Perceivable"), false);
    Build();
    Entity* other = Add("Elder", 22, {10});
    KRIntrusivePointer<Entity> none = MakeEntity("Plain", 23);
    KRPropertyMap::SetBool(*none, StringToken("Perceivable"), true);
    world.Add(none);

    EXPECT_NE(Senses().FindPerceptionInfo(rock->GetGUID()), nullptr);
    EXPECT_EQ(Senses().FindPerceptionInfo(hidden->GetGUID()), nullptr);
    ASSERT_NE(Senses().FindPerceptionInfo(23), nullptr);
    EXPECT_EQ(Senses().FindPerceptionInfo(23)->type, 31);
    EXPECT_EQ(Senses().FindPerceptionInfo(0), nullptr);
    ASSERT_NE(Slots()->Find(28), nullptr);
    EXPECT_EQ(Slots()->Find(28)->entity.Get(), animal);
    MovementInfo* movement = FindMovementInfo(animal);
    ASSERT_NE(movement, nullptr);
    ASSERT_EQ(movement->GetAnimals().size(), 1u);
    EXPECT_EQ(movement->GetAnimals()[0]->entity.Get(), other);
    // The proxies: point of interest, locomotion start, active camera.
    EXPECT_EQ(world.spawned,
              (std::vector<std::string>{"Objects/LocationProxy/Data/PointOfInterestProxy.dsc",
                                        "Objects/LocationProxy/Data/LocomotionStartPointProxy.dsc",
                                        "Objects/LocationProxy/Data/ActiveCameraProxy.dsc"}));

    // "EntityAddedToWorld" for a known entity changes nothing; leaving drops every record.
    const size_t count = Senses().GetPerceptionList().size();
    EntityHandleMessage again(MsgType::EntityAddedToWorld, EntityHandle(rock, nullptr));
    SendAll(again);
    EXPECT_EQ(Senses().GetPerceptionList().size(), count);
    Slots()->Set(10, Senses().FindPerceptionInfo(other->GetGUID()));
    EntityHandleMessage gone(MsgType::EntityRemovedFromWorld, EntityHandle(other, nullptr));
    SendAll(gone);
    EXPECT_EQ(Senses().GetPerceptionList().size(), count - 1);
    EXPECT_EQ(Slots()->Find(10), nullptr);
    EXPECT_TRUE(movement->GetAnimals().empty());

    // "SettingActivated" writes the summary.
    KRMessage activated(MsgType::SettingActivated);
    SendAll(activated);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(),
              "perception Otter: " + std::to_string(count - 1) + " records, 0 animals");
}

// An entity's list makes one record per accepted type, each initialised from the entity; a
// type out of range becomes 31, and the animal's size may refuse an entry.
TEST_F(SensesPerception, EveryRecordOfAListIsInitialised) {
    BuildBare();
    KRIntrusivePointer<Entity> stage = Perceivable("Stage", 30, {13, 6, 13, 40});
    stage->SetPosition(3, 0, 4);
    KRIntrusivePointer<KRPropertyMap> small(new KRPropertyMap());
    KRPropertyMap::SetBool(*small, StringToken("Medium"), false);
    KRIntrusivePointer<KRPropertyMap> refused(new KRPropertyMap());
    KRPropertyMap::SetInt(*refused, StringToken("PerceptionInfoType"), 3);
    KRPropertyMap::SetMapValue(*refused, StringToken("ObjectParameters"), small.Get());
    KRIntrusivePointer<KRPropertyVector> list;
    ASSERT_TRUE(stage->GetVectorOr(list, StringToken("PerceptionInfoTypeList"), nullptr));
    list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(refused.Get())));
    PerceptionReports reports;
    world.Add(stage);

    std::vector<int32_t> types;
    for (PerceptionInfo* record : Senses().GetPerceptionList()) {
        if (record->entity.Get() == stage.Get()) {
            types.push_back(record->type);
            EXPECT_FLOAT_EQ(record->Transform.At(3, 0), 3.0f);
            EXPECT_FLOAT_EQ(record->PreviousTransform.At(3, 2), 4.0f);
        }
    }
    EXPECT_EQ(types, (std::vector<int32_t>{13, 6, 31}));
    EXPECT_EQ(reports.lines.size(), 1u);
}

// With fewer than five records the fifth slice holds them all: four idle toys are refreshed
// together, once every five frames.
TEST_F(SensesPerception, FourIdleToysAreRefreshedTogetherEveryFifthFrame) {
    BuildBare();
    for (uint32_t i = 0; i < 4; ++i) {
        Add("Toy", 60 + i, {6});
    }
    EXPECT_EQ(Step().size(), 4u) << "new records are busy on their first frame";
    std::vector<std::vector<size_t>> frames;
    for (int i = 0; i < 10; ++i) {
        frames.push_back(Step());
    }
    const std::vector<size_t> all = {0, 1, 2, 3};
    EXPECT_EQ(frames[3], all);
    EXPECT_EQ(frames[8], all);
    for (int i : {0, 1, 2, 4, 5, 6, 7, 9}) {
        EXPECT_TRUE(frames[static_cast<size_t>(i)].empty()) << i;
    }
}

// Twelve records in five slices of 2, 2, 2, 2 and 4; records of other types wait until busy,
// consecutive records of one entity are refreshed once, and a navigation change marks all.
TEST_F(SensesPerception, TwelveRecordsInFiveSlices) {
    BuildBare();
    for (uint32_t i = 0; i < 12; ++i) {
        Add("Toy", 60 + i, {6});
    }
    Step();
    std::vector<std::vector<size_t>> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(Step());
    }
    EXPECT_EQ(frames,
              (std::vector<std::vector<size_t>>{{2, 3}, {4, 5}, {6, 7}, {8, 9, 10, 11}, {0, 1}}));

    senses.reset();
    world.entities.resize(1);
    BuildBare();
    Entity* point = Add("Point", 80, {13});
    Entity* pair = Add("Pair", 81, {6, 3});
    for (int i = 0; i < 6; ++i) {
        Step();
    }
    const std::vector<uint32_t>& counts = Senses().GetRefreshCounts();
    EXPECT_EQ(counts[0], 1u) << "a hide point is refreshed only while busy";
    EXPECT_EQ(counts[1], 2u);
    // The second record of one entity is refreshed only in frames where the first is not:
    // its own first frame came one later.
    EXPECT_EQ(counts[2], 1u);
    EXPECT_EQ(Senses().FindPerceptionInfo(pair->GetGUID()), Senses().GetPerceptionList()[1]);
    PerceptionInfo* hide = Senses().FindPerceptionInfo(point->GetGUID());
    hide->IsAttentionTarget = true;
    EXPECT_EQ(Step(), (std::vector<size_t>{0}));
    hide->IsAttentionTarget = false;

    for (PerceptionInfo* record : Senses().GetPerceptionList()) {
        record->PositionChanged = false;
    }
    KRMessage changed(MsgType::NavRepChanged);
    SendAll(changed);
    Frame();
    EXPECT_TRUE(Senses().GetPerceptionList()[0]->PositionChanged);
    for (PerceptionInfo* record : Senses().GetPerceptionList()) {
        record->PositionChanged = false;
    }
    Frame();
    EXPECT_FALSE(Senses().GetPerceptionList()[0]->PositionChanged);
}

// Where a toy lies from the sample animal's chest and from the head bone it names, placed by
// the game's own behaviour component: a toy on the ground 3 m ahead of an animal lies within
// 3 m of its chest, the distance at which it starts to interest.
struct PlacedAnimal {
    const char* name;
    float x, y, z;
    float yawDegrees;
    float scale;
    const char* headBone; // null: the default head
};

class SensesReferenceBones : public SensesPerception,
                             public ::testing::WithParamInterface<PlacedAnimal> {
protected:
    KRIntrusivePointer<BehaviorComponent> SampleAnimal() {
        const ResourceHandle project = assets.Request(
            u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
        character = KRIntrusivePointer<BehaviorCharacter>(new BehaviorCharacter(project));
        const EntityHandle handle(animal, nullptr);
        character->Load(assets, u"Actors\\SampleAnimal\\", u"SampleAnimal_",
                        StringToken("SampleAnimalGraph"), handle);
        BehaviorComponentSetup setup;
        setup.messages = &messages;
        setup.character = character.Get();
        setup.componentType = 3;
        setup.entity = handle;
        return MakeBehaviorComponent(setup);
    }

    SampleDataAssets assets;
    KRIntrusivePointer<BehaviorCharacter> character;
};

Vector3 At(const Matrix44& m) {
    return Vector3(m.At(3, 0), m.At(3, 1), m.At(3, 2));
}

float DistanceSq(const Vector3& a, const Vector3& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

TEST_P(SensesReferenceBones, DistancesAreMeasuredFromTheChestAndTheNamedHead) {
    const PlacedAnimal& c = GetParam();
    KRPropertyMap::SetFloat(*animal, StringToken("EntityScale"), c.scale);
    if (c.headBone != nullptr) {
        KRPropertyMap::SetStringToken(*animal, StringToken("BoneForHeadPosition"),
                                      StringToken(c.headBone));
    }
    KRIntrusivePointer<BehaviorComponent> component = SampleAnimal();
    ASSERT_NE(component->GetGraph(), nullptr);
    animal->Set(StringToken("BehaviorComponent"),
                BehaviorComponentValue::MakeHandle(component.Get()));
    Matrix44 placed;
    placed.RotationYawPitchRoll(c.yawDegrees * 3.14159265f / 180.0f, 0.0f, 0.0f);
    placed.At(3, 0) = c.x;
    placed.At(3, 1) = c.y;
    placed.At(3, 2) = c.z;
    component->UpdatePose(1.0f / 30.0f, placed);
    animal->SetWorldMatrix(placed, false);
    BuildBare();

    // The toy on the ground, 3 m along the animal's facing.
    Vector3 toyAt;
    placed.TransformPoint(toyAt, Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 feet = At(placed);
    Vector3 ahead(toyAt.x - feet.x, 0.0f, toyAt.z - feet.z);
    const float length = std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z);
    ASSERT_GT(length, 0.0f);
    toyAt = Vector3(feet.x + 3.0f * ahead.x / length, feet.y, feet.z + 3.0f * ahead.z / length);
    Entity* toy = Add("Toy", 60, {6});
    toy->SetPosition(toyAt.x, toyAt.y, toyAt.z);
    Frame();

    Matrix44 chest;
    ASSERT_TRUE(component->GetBoneWorldTransformByName(StringToken("Chest"), chest));
    Matrix44 head;
    ASSERT_TRUE(component->GetBoneWorldTransformByName(
        StringToken(c.headBone != nullptr ? c.headBone : "Head"), head));
    ASSERT_GT(DistanceSq(At(chest), feet), 0.25f) << "the chest stands apart from the feet";
    const PerceptionInfo* record = Senses().FindPerceptionInfo(toy->GetGUID());
    ASSERT_NE(record, nullptr);
    EXPECT_NEAR(record->distance, DistanceSq(toyAt, At(chest)), 1e-3f);
    EXPECT_LT(record->distance, 9.0f);
    EXPECT_NEAR(record->headDistance, DistanceSq(toyAt, At(head)), 1e-3f);
    EXPECT_NEAR(record->verticalHeadDistance, toyAt.y - At(head).y, 1e-4f);
    // The ground is under the animal's feet: the toy lies on it.
    EXPECT_NEAR(record->verticalDistance, 0.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, SensesReferenceBones,
    ::testing::Values(PlacedAnimal{"AtTheOrigin", 0, 0, 0, 0, 1.0f, nullptr},
                      PlacedAnimal{"YawedAndMoved", 4.0f, 1.5f, -2.0f, 148.0f, 1.0f, nullptr},
                      PlacedAnimal{"YawedScaledAndMoved", -3.0f, 0.5f, 6.0f, 148.0f, 1.4f, nullptr},
                      PlacedAnimal{"ANamedHeadBone", 1.0f, 0, 1.0f, -35.0f, 1.0f, "Neck2"}),
    [](const ::testing::TestParamInfo<PlacedAnimal>& info) { return info.param.name; });

// A "Ribcage" comes before a "Chest"; a skeleton without the bones measures from the entity.
TEST_F(SensesPerception, ARibcageGoesBeforeTheChestAndAMissingBoneIsTheEntitys) {
    Matrix44 ribcage;
    ribcage.Translation(0.0f, 1.0f, 0.5f);
    Matrix44 chest;
    chest.Translation(0.0f, 1.0f, 2.0f);
    KRPropertyMap::SetStringToken(*animal, StringToken("BoneForHeadPosition"),
                                  StringToken("Snout"));
    behavior->bones["Ribcage"] = ribcage;
    behavior->bones["Chest"] = chest;
    behavior->bones["Head"] = chest; // not the head this animal names
    BuildBare();
    Entity* toy = Add("Toy", 60, {6});
    toy->SetPosition(0.0f, 0.0f, 3.0f);
    Frame();
    const PerceptionInfo* record = Senses().FindPerceptionInfo(toy->GetGUID());
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(record->distance, 1.0f + 2.5f * 2.5f);
    EXPECT_FLOAT_EQ(record->headDistance, 9.0f); // from the animal's own place

    behavior->bones.clear();
    toy->SetPosition(0.0f, 0.0f, 2.0f);
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_FLOAT_EQ(record->distance, 4.0f);
    EXPECT_FLOAT_EQ(record->headDistance, 4.0f);
}

// What the animal grabs from the player's hand is taken off the cursor, with a rumble for the
// cursor's player.
TEST_F(SensesPerception, AGrabbedHeldObjectLeavesTheCursor) {
    Entity* cursor = Add("Cursor", 40, {9});
    KRPropertyMap::SetInt(*cursor, StringToken("PlayerID"), 1);
    Entity* toy = Add("Toy", 41, {6}, false);
    KRPropertyMap::SetBool(*toy, StringToken("Attachable"), true);
    Build();
    SensesHeard off(&messages, MsgType::TakeEntityOffCursor);
    SensesHeard rumble(&messages, MsgType::SendForceFeedbackEvent);
    EntityHandleMessage up(MsgType::ObjectPickedUp, EntityHandle(toy, nullptr));
    SendAll(up);
    Slots()->Set(9, Senses().FindPerceptionInfo(cursor->GetGUID()));
    Frame();
    EXPECT_EQ(off.count, 0) << "not grabbed yet";
    attachments.holders[toy] = animal;
    Slots()->Set(9, Senses().FindPerceptionInfo(cursor->GetGUID()));
    Frame();
    Slots()->Set(9, Senses().FindPerceptionInfo(cursor->GetGUID()));
    Frame();
    EXPECT_GE(off.count, 1);
    EXPECT_EQ(off.count, rumble.count);
    EXPECT_EQ(Slots()->Find(30), Senses().FindPerceptionInfo(toy->GetGUID()));
}

// The hand that lets go of what the animal grabbed may take it out of the world at once: the
// refresh that sent it away must not go on with the record it dropped.
TEST_F(SensesPerception, AGrabbedObjectRemovedAsItLeavesTheCursorIsDroppedWhole) {
    class RemoveOnRelease final : public KRUListener {
    public:
        RemoveOnRelease(KRMessageManager* messages, SensesWorld& world, Entity* toy)
            : KRUListener(messages), m_world(world), m_toy(toy) {
            messages->Subscribe(MsgType::TakeEntityOffCursor, this);
        }
        void OnMessage(KRMessage*) override {
            if (removed) {
                return;
            }
            removed = true;
            EntityHandleMessage gone(MsgType::EntityRemovedFromWorld, EntityHandle(m_toy, nullptr));
            GetManager()->Send(&gone);
            m_world.Drop(m_toy);
        }
        bool removed = false;

    private:
        SensesWorld& m_world;
        Entity* m_toy;
    };
    Entity* cursor = Add("Cursor", 40, {9});
    KRPropertyMap::SetInt(*cursor, StringToken("PlayerID"), 1);
    const KRIntrusivePointer<Entity> toy(Add("Toy", 41, {6}, false));
    KRPropertyMap::SetBool(*toy, StringToken("Attachable"), true);
    Build();
    EntityHandleMessage up(MsgType::ObjectPickedUp, EntityHandle(toy.Get(), nullptr));
    SendAll(up);
    attachments.holders[toy.Get()] = animal;
    RemoveOnRelease release(&messages, world, toy.Get());
    for (int i = 0; i < 2; ++i) {
        Slots()->Set(9, Senses().FindPerceptionInfo(cursor->GetGUID()));
        Frame();
    }
    EXPECT_TRUE(release.removed);
    EXPECT_EQ(Senses().FindPerceptionInfo(toy->GetGUID()), nullptr);
    EXPECT_EQ(Slots()->Find(30), nullptr);
}

TwoEntityMessage Contact(Entity* a, Entity* b, uint32_t bump = 0) {
    TwoEntityMessage contact(MsgType::CollisionDetected);
    contact.GetFirstBody().entity = EntityHandle(a, nullptr);
    contact.GetSecondBody().entity = EntityHandle(b, nullptr);
    contact.SetExtraWord(2, bump);
    return contact;
}

// A toy bouncing on the animal every second raises 7 once, and again only after two quiet
// seconds; a big toy raises 8, food 9; contacts between others raise nothing.
TEST_F(SensesPerception, KnocksAreRaisedOncePerTwoSeconds) {
    clock.Set(0.0f, 0.0f);
    Entity* ball = Add("Ball", 50, {6}, false);
    KRIntrusivePointer<Entity> crate = MakeEntity("Crate", 51);
    KRPropertyMap::SetBool(*crate, StringToken("Perceivable"), true);
    KRPropertyMap::SetInt(*crate, StringToken("PerceptionInfoType"), 6);
    world.Add(crate);
    Entity* food = Add("Food", 52, {3}, false);
    Build();
    Senses().FindPerceptionInfo(51)->BigObject = true;

    for (int second = 0; second < 4; ++second) {
        TwoEntityMessage knock = Contact(ball, animal);
        SendAnimal(knock);
        clock.Advance(1.0f);
    }
    EXPECT_EQ(attention.events, (std::vector<int32_t>{7}));
    clock.Advance(1.5f);
    TwoEntityMessage knock = Contact(animal, ball);
    SendAll(knock);
    EXPECT_EQ(attention.events, (std::vector<int32_t>{7, 7}));

    TwoEntityMessage crateKnock = Contact(crate.Get(), animal);
    SendAnimal(crateKnock);
    TwoEntityMessage meal = Contact(food, animal);
    SendAnimal(meal);
    TwoEntityMessage elsewhere = Contact(food, ball);
    SendAll(elsewhere);
    EXPECT_EQ(attention.events, (std::vector<int32_t>{7, 7, 8, 9}));

    // Dead contacts go at the first cleanup after more than 5 s, not before.
    EXPECT_EQ(Senses().GetRecentContactCount(), 3u);
    world.Drop(food);
    clock.Set(9.9f, 0.0f);
    Senses().Update();
    EXPECT_EQ(Senses().GetRecentContactCount(), 3u);
    clock.Set(10.1f, 0.0f);
    Senses().Update();
    EXPECT_EQ(Senses().GetRecentContactCount(), 2u);
}

// Of two equal animals only the one with the lower id is pushed; a larger animal pushed by a
// smaller one raises nothing, the smaller one does, with its bump direction set first.
TEST_F(SensesPerception, PushesFollowScaleAndTheLowerId) {
    struct Case {
        uint32_t otherGuid;
        float mine;
        float theirs;
        bool pushed;
    };
    Build();
    const Case cases[] = {
        {9, 1.0f, 1.0f, true},  {3, 1.0f, 1.004f, false}, {11, 2.0f, 1.0f, false},
        {12, 1.0f, 2.0f, true}, {13, 1.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        Entity* other = Add("Other", c.otherGuid, {10}, false);
        KRPropertyMap::SetFloat(*animal, StringToken("EntityScale"), c.mine);
        KRPropertyMap::SetFloat(*other, StringToken("EntityScale"), c.theirs);
        attention.events.clear();
        behavior->said.clear();
        TwoEntityMessage push = Contact(other, animal, 3);
        SendAnimal(push);
        EXPECT_EQ(attention.events.size(), c.pushed ? 1u : 0u) << c.otherGuid;
        if (c.pushed) {
            EXPECT_EQ(attention.events[0], 45);
            EXPECT_EQ(behavior->said, (std::vector<std::string>{"BumpDirection 3"}));
        }
    }
}

// The entity manager hands a new listener every entity there is, then each new one; a
// destroyed controller is no longer told.
TEST(SensesEntityManager, ListenersHearExistingEntitiesAndAreRemovedOnDestruction) {
    KRMessageManager messages;
    EntityManagerServices services;
    services.messages = &messages;
    EntityManager manager(services);
    class Names final : public IEntityAddedListener {
    public:
        void OnEntityAdded(Entity& entity) override { names.emplace_back(entity.GetName().CStr()); }
        std::vector<std::string> names;
    } names;
    KRIntrusivePointer<Entity> rock = Perceivable("Rock", 20, {6});
    KRIntrusivePointer<Entity> toy = Perceivable("Toy", 21, {6});
    manager.AddEntityToWorld(*rock);
    manager.AddEntityToWorld(*toy);
    manager.AddEntityAddedListener(&names);
    manager.AddEntityAddedListener(&names);
    EXPECT_EQ(names.names, (std::vector<std::string>{"Rock", "Toy"}));
    KRIntrusivePointer<Entity> ball = Perceivable("Ball", 22, {6});
    manager.AddEntityToWorld(*ball);
    EXPECT_EQ(names.names.back(), "Ball");
    EXPECT_EQ(names.names.size(), 3u);
    manager.RemoveEntityAddedListener(&names);
    manager.RemoveEntityFromWorld(*ball);
    manager.RemoveEntityFromWorld(*toy);
    manager.RemoveEntityFromWorld(*rock);
}

// The same over the senses: destroyed, then an entity added (sanitizers watch).
TEST_F(SensesPerception, ADestroyedControllerHearsNoMore) {
    Build();
    EXPECT_EQ(world.listeners.size(), 1u);
    senses.reset();
    EXPECT_TRUE(world.listeners.empty());
    Add("Late", 90, {6});
    KRMessage activated(MsgType::SettingActivated);
    SendAll(activated);
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
