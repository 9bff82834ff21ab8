/*
 * Exercises jointed and ragdoll toys, the box overlap query and the footprint scan on small
 * physics scenes built from XML text. The fixture compiles a three-box model once, and Make turns
 * it into a live component: objects are created, registered on the entity, then added to the
 * world. Tests advance the scene and call SyncEntityFromPhysics themselves, since the count and
 * order of those calls decide when an entity moves or a toy breaks. Broken entities show up in the
 * scene registry's graveyard and their effects in the recorder's lists. The footprint test uses
 * its own scene and plain physics components instead of the fixture.
 */
#include "animation/model/ToyPhysics.h"
#include "../../physics/world/MultiBodyTestSupport.h"
#include "ModelAssetFixtures.h"
#include "animation/model/EntityModelAsset.h"
#include "animation/model/EntityModelAssetView.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "physics/PhysicsComponent.h"
#include "world/EntityComponents.h"
#include "world/WorldKeys.h"
#include "world/construction/ModelComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three boxes in a row, each joined to the next.
const char* const kThreeBodyToy =
    "<physicsSystem id=\"sys\" name=\"toy\"><bodies>"
    "<body name=\"Left\" shape=\"1\" size=\"0.4 0.4 0.4\" position=\"-0.5 0.2 0\" mass=\"1\" "
    "filterInfo=\"1\"/>"
    "<body name=\"Middle\" shape=\"1\" size=\"0.4 0.4 0.4\" position=\"0 0.2 0\" mass=\"1\" "
    "filterInfo=\"1\"/>"
    "<body name=\"Right\" shape=\"1\" size=\"0.4 0.4 0.4\" position=\"0.5 0.2 0\" mass=\"1\" "
    "filterInfo=\"1\"/>"
    "</bodies><constraints>"
    "<joint first=\"0\" second=\"1\" pivotFirst=\"0.25 0 0\" pivotSecond=\"-0.25 0 0\"/>"
    "<joint first=\"1\" second=\"2\" pivotFirst=\"0.25 0 0\" pivotSecond=\"-0.25 0 0\"/>"
    "</constraints></physicsSystem><physicsData name=\"toy\" systems=\"sys\"/>"
    "<scene name=\"toy\"><nodes><node name=\"toy\"/></nodes></scene>";

// Shares one template model, one terrain block and one message recorder between the toy tests. A
// failed model load leaves `model` null, so each test that uses it asserts on it first.
class ToyPhysicsTest : public ::testing::Test {
protected:
    ToyPhysicsTest() {
        KRIntrusivePointer<HkxContainerResource> container = LoadModelXml(kThreeBodyToy);
        if (container != nullptr) {
            model = BuildEntityModelAsset(*container);
        }
        // The ground: a terrain block whose top is at y = 0.
        ground = MakeBody(Shape::MakeBox(Vec3{20.0f, 1.0f, 20.0f}), Vec3{0.0f, -1.0f, 0.0f},
                          MotionType::Fixed, kLayerTerrain);
        // The ground goes in before a test places its toys, so it is there for both the falling
        // and the sinking cases.
        scene.physics.AddEntity(ground.Get());
        recorder.Hear(MsgType::ParticleTriggerAtTransformEvent);
    }
    // The destructor body runs before the members are destroyed, so the ground leaves the world
    // while `scene` and the body are both still alive.
    ~ToyPhysicsTest() override { scene.physics.RemoveEntity(ground.Get()); }

    // The toy of the fixture's model unless another is given.
    KRIntrusivePointer<ToyPhysicsComponent> Make(const EntityHandle& entity,
                                                 IPhysicsData* data = nullptr) {
        // The component is created first, then given its bodies, then published on the entity, and
        // only then added to the world. AddToWorld needs the objects that CreateObjects builds, so
        // the two can't be swapped.
        KRIntrusivePointer<ToyPhysicsComponent> component(
            new ToyPhysicsComponent(&scene.messages, nullptr, &scene.registry, &scene.registry));
        component->CreateObjects(&scene.messages, data != nullptr ? data : model.Get(), entity, 4,
                                 nullptr, nullptr, &scene.access);
        // Publishing the component in the property map ties it to the entity, which the box query
        // test relies on when it is handed only an entity.
        entity.Get()->GetPropertyMap()->Set(kKeyPhysicsComponent,
                                            PhysicsComponentValue::MakeHandle(component.Get()));
        component->AddToWorld(0);
        return component;
    }
    // Synchronisations until the toy breaks; 0 when it has not after `most`.
    int SyncsUntilBroken(ToyPhysicsComponent& component, int most) {
        // Counts calls, not simulation time: nothing here steps the scene, so the bodies stay at
        // the depth where they were placed. The graveyard must be empty on entry, because an
        // entity already in it would make this return 1 whatever the component does.
        for (int sync = 1; sync <= most; ++sync) {
            component.SyncEntityFromPhysics();
            if (!scene.registry.graveyard.empty()) {
                return sync;
            }
        }
        return 0;
    }

    // Declared first and so destroyed last: the recorder's initialiser takes `scene.messages`, and
    // the members below must go before the world and registry do.
    ToyScene scene;
    KRIntrusivePointer<EntityModelAsset> model;
    PhysRef<Body> ground;
    std::vector<Matrix44> effects;
    std::vector<std::string> effectNames;
    // Declared after the two lists it fills, so it is destroyed before them and its callback can't
    // write to a dead vector.
    MessageRecorder recorder{&scene.messages, [this](KRMessage& message) {
                                 // The cast is unchecked and holds because the constructor
                                 // subscribes the recorder to this one message type.
                                 auto& effect =
                                     static_cast<ParticleTriggerAtTransformEventMessage&>(message);
                                 effects.push_back(effect.GetTransform());
                                 std::string name;
                                 for (const char16_t* c = effect.GetParticleSystem().CStr();
                                      c != nullptr && *c != 0; ++c) {
                                     // Narrowing each UTF-16 unit to a char keeps ASCII paths
                                     // intact, which is enough for the asset name compared below.
                                     // A null string gives an empty name.
                                     name.push_back(static_cast<char>(*c));
                                 }
                                 effectNames.push_back(name);
                             }};
};

} // namespace

// Each entity simulates a clone; the bodies name the entity, whatever the template carried;
// the entity follows the last body at its own scale.
TEST_F(ToyPhysicsTest, PlacesClonesOwnedByTheEntityThatFollowsTheLastBody) {
    ASSERT_NE(model, nullptr);
    // A foreign owner on the template shows that the clones get guid 7 from their entity rather
    // than inheriting 99.
    model->GetBody(0)->SetPropertyInt(BodyKey::kOwnerGuid, 99);
    const EntityHandle entity = scene.Spawn(7, Vec3{0.0f, 2.0f, 0.0f});
    Matrix44 scaled = entity.Get()->GetWorldMatrix();
    // Doubles only the x axis, so the scale can be recognised later as the length of row 0.
    scaled.At(0, 0) = 2.0f;
    entity.Get()->SetWorldMatrix(scaled, false);
    KRIntrusivePointer<ToyPhysicsComponent> toy = Make(entity);
    ASSERT_EQ(toy->GetBodies().size(), 3u);
    ASSERT_EQ(toy->GetSystem()->GetConstraints().size(), 2u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(toy->GetBodies()[i].Get(), model->GetBody(static_cast<int32_t>(i)));
        EXPECT_EQ(GetBodyOwnerGuid(*toy->GetBodies()[i]), 7u);
    }
    // The template body itself never enters a world; only the clones are simulated.
    EXPECT_EQ(model->GetBody(0)->GetWorld(), nullptr);

    scene.Step(20);
    // Two calls are needed because the first after placement is skipped; the second moves the
    // entity to the body.
    toy->SyncEntityFromPhysics();
    toy->SyncEntityFromPhysics();
    const Vec3 last = toy->GetBodies().back()->GetPosition();
    const Matrix44& world = entity.Get()->GetWorldMatrix();
    // The entity takes the body's own position, without subtracting the 0.5 by which the last box
    // is offset in the model.
    EXPECT_FLOAT_EQ(world.At(3, 0), last.x);
    EXPECT_FLOAT_EQ(world.At(3, 1), last.y);
    EXPECT_LT(world.At(3, 1), 1.0f);
    // Row 0 is the scaled x axis, and its length doesn't change with rotation. It stays 2 even if
    // the toy tipped over while falling.
    const float rowLength =
        std::sqrt(world.At(0, 0) * world.At(0, 0) + world.At(0, 1) * world.At(0, 1) +
                  world.At(0, 2) * world.At(0, 2));
    EXPECT_NEAR(rowLength, 2.0f, 1e-4f);
}

// Sunk 0.15 into the terrain the toy breaks at the tenth counted synchronisation (the first
// after placement is skipped), with its effect 0.2 above the body; 0.05 is not enough.
TEST_F(ToyPhysicsTest, BreaksWhenSunkIntoTheTerrainOnTheTenthSync) {
    ASSERT_NE(model, nullptr);
    // The boxes are centred 0.2 above the entity with half height 0.2, so their undersides lie at
    // the entity's y. Here that is 0.05 below the terrain top at 0.
    const EntityHandle shallow = scene.Spawn(1, Vec3{-5.0f, -0.05f, 0.0f});
    KRIntrusivePointer<ToyPhysicsComponent> kept = Make(shallow);
    // A result of 0 also means the graveyard is still empty, as the next count requires.
    EXPECT_EQ(SyncsUntilBroken(*kept, 30), 0);

    const EntityHandle deep = scene.Spawn(2, Vec3{5.0f, -0.15f, 0.0f});
    KRIntrusivePointer<ToyPhysicsComponent> broken = Make(deep);
    // One skipped call plus ten counted ones gives 11.
    EXPECT_EQ(SyncsUntilBroken(*broken, 30), 11);
    ASSERT_EQ(scene.registry.graveyard.size(), 1u);
    EXPECT_EQ(scene.registry.graveyard[0], deep.Get());
    // One effect in total, so the shallow toy sent none during its 30 calls.
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effectNames[0], "particles/AnimalInteraction_Toy_Break_Generic.psys");
    // The effect belongs to the first body, not the last one that the entity follows. With the
    // entity at y = -0.15 that body is at 0.05, so the effect is expected at 0.25.
    const Vec3 body = broken->GetBodies()[0]->GetPosition();
    EXPECT_FLOAT_EQ(effects[0].At(3, 0), body.x);
    EXPECT_NEAR(effects[0].At(3, 1), body.y + 0.2f, 1e-5f);
}

TEST_F(ToyPhysicsTest, UnderTheCursorOrWithoutThePenetrationKillNothingBreaks) {
    ASSERT_NE(model, nullptr);
    // The same depth breaks a toy in the test above, so only the cursor property can account for
    // this one surviving.
    const EntityHandle held = scene.Spawn(3, Vec3{0.0f, -0.15f, 0.0f});
    KRPropertyMap::SetBool(*held.Get()->GetPropertyMap(), StringToken("OnCursor"), true);
    KRIntrusivePointer<ToyPhysicsComponent> toy = Make(held);
    EXPECT_EQ(SyncsUntilBroken(*toy, 30), 0);

    const bool off = false;
    // The flag is passed by address, so `off` has to stay alive while it is set. The reset to null
    // below must be reached before the function returns; a fatal assertion between the two would
    // skip it and carry the setting into later tests.
    SetPenetrationKillFlag(&off);
    const EntityHandle loose = scene.Spawn(4, Vec3{5.0f, -0.15f, 0.0f});
    KRIntrusivePointer<ToyPhysicsComponent> other = Make(loose);
    EXPECT_EQ(SyncsUntilBroken(*other, 30), 0);
    // Asks the check directly as well, so the result doesn't rest on the synchronisation count
    // alone.
    EXPECT_FALSE(other->CheckTerrainBreak());
    SetPenetrationKillFlag(nullptr);
    EXPECT_TRUE(effects.empty());
}

// Each entity of a ragdoll toy simulates its own clone, and its own pose takes the clone's
// bones in the entity's frame: two toys of one model pose apart.
TEST_F(ToyPhysicsTest, ARagdollToyPosesItsOwnEntityFromItsOwnClone) {
    KRIntrusivePointer<ToyModel> doll(new ToyModel());
    PhysRef<PhysicsSystem> rig = MakeTwoBallRig();
    // As with the box toy, a foreign owner on the template must not reach the clones.
    rig->GetBodies()[0]->SetPropertyInt(BodyKey::kOwnerGuid, 99);
    doll->ragdoll = KRIntrusivePointer<IPhysicsRagdoll>(new ToyRagdoll(rig));

    // What the entities draw: a skeleton of two bones, one pose per entity.
    KRIntrusivePointer<HkxContainerResource> container = LoadModelXml(
        "<skeleton id=\"k\" name=\"k\"><bones><bone name=\"Root\" translation=\"0 1 0\"/>"
        "<bone name=\"Tip\" parent=\"0\" translation=\"0 -0.5 0\"/></bones></skeleton>"
        "<animation skeletons=\"k\"/><scene name=\"k\"><nodes><node name=\"k\"/></nodes></scene>");
    ASSERT_NE(container, nullptr);
    KRIntrusivePointer<EntityModelAsset> looks = BuildEntityModelAsset(*container);
    ASSERT_NE(looks, nullptr);
    EntityModelAssetViews views;
    // Both entities draw the same asset, but each opens its own view and so has its own pose. The
    // model component is stored on the entity, where FindModelComponent picks it up later.
    const auto spawn = [&](uint32_t guid, const Vec3& at) {
        const EntityHandle entity = scene.Spawn(guid, at);
        KRIntrusivePointer<IModelComponent> drawn(
            new ModelComponent(nullptr, views.Open(looks.Get()), nullptr));
        entity.Get()->Set(kWorldKeyModelComponent, ModelComponentValue::MakeHandle(drawn.Get()));
        return entity;
    };
    // The two places differ on all three axes, so a pose taken from the other toy's clone would
    // miss on each coordinate.
    const EntityHandle first = spawn(21, Vec3{-3.0f, 2.0f, 0.0f});
    const EntityHandle second = spawn(22, Vec3{3.0f, 4.0f, 1.0f});
    KRIntrusivePointer<ToyPhysicsComponent> toys[] = {Make(first, doll.Get()),
                                                      Make(second, doll.Get())};
    const EntityHandle* entities[] = {&first, &second};
    // Uses up the skipped first synchronisation before the scene moves, so the single call after
    // stepping takes effect.
    for (auto& toy : toys) {
        ASSERT_EQ(toy->GetBodies().size(), 2u);
        toy->SyncEntityFromPhysics();
    }
    scene.Step(10);
    for (int t = 0; t < 2; ++t) {
        toys[t]->SyncEntityFromPhysics();
        Entity& entity = *entities[t]->Get();
        auto* drawn = dynamic_cast<ModelComponent*>(FindModelComponent(entity));
        ASSERT_NE(drawn, nullptr);
        ISkeletonPose* pose = drawn->GetAsset()->GetMainPose();
        ASSERT_NE(pose, nullptr);
        for (int32_t bone = 0; bone < 2; ++bone) {
            const PhysicsBody& body = *toys[t]->GetBodies()[static_cast<size_t>(bone)];
            // Bone and body share an index, and the body must be a clone, not the rig's own.
            EXPECT_NE(&body, rig->GetBodies()[static_cast<size_t>(bone)].Get());
            EXPECT_EQ(GetBodyOwnerGuid(body), entities[t]->GetId());
            const Matrix44& local = pose->GetModelTransform(bone);
            Vector3 placed;
            // The pose is relative to the entity, so carrying a bone through the entity's world
            // matrix must land on its body's world position.
            entity.GetWorldMatrix().TransformPoint(
                placed, Vector3(local.At(3, 0), local.At(3, 1), local.At(3, 2)));
            const Vec3 at = body.GetPosition();
            EXPECT_NEAR(placed.x, at.x, 1e-4f) << t << " " << bone;
            EXPECT_NEAR(placed.y, at.y, 1e-4f) << t << " " << bone;
            EXPECT_NEAR(placed.z, at.z, 1e-4f) << t << " " << bone;
        }
        // The entity stands on the root body, so the root bone sits at its origin.
        EXPECT_NEAR(pose->GetModelTransform(0).At(3, 1), 0.0f, 1e-4f);
    }
}

TEST_F(ToyPhysicsTest, TheBoxQuerySkipsFlatBoxesAndFindsWhatTouches) {
    ASSERT_NE(model, nullptr);
    const EntityHandle toy = scene.Spawn(5, Vec3{0.0f, 0.0f, 0.0f});
    KRIntrusivePointer<ToyPhysicsComponent> bodies = Make(toy);
    // At x = 0.7 the neighbour's left box is centred on 0.2 and spans 0 to 0.4, which overlaps the
    // queried box reaching from -0.2 to 0.2.
    const EntityHandle neighbour = scene.Spawn(6, Vec3{0.7f, 0.0f, 0.0f});
    KRIntrusivePointer<ToyPhysicsComponent> next = Make(neighbour);
    EntityBoxOverlapQuery query(scene.access, &scene.registry);
    std::vector<Entity*> found;
    // The model's box: half extents 0.2 at the entity's place, so both toys' bodies touch it.
    query.Run(toy, found, 1);
    EXPECT_NE(std::find(found.begin(), found.end(), neighbour.Get()), found.end());
    // Results are appended, so the list is emptied before the next query.
    found.clear();
    // The ground ends at 20 on x and z, so a box starting at 29.5 touches nothing at all.
    query.QueryBox(Vector3(30.0f, 5.0f, 30.0f), Vector3(0.5f, 0.5f, 0.5f), found, 1);
    EXPECT_TRUE(found.empty());

    // An entity without physics appends nothing.
    const EntityHandle bare = scene.Spawn(8);
    query.Run(bare, found, 1);
    EXPECT_TRUE(found.empty());

    // A probe standing in the toy: a box within 0.0055 of nothing on every axis asks nothing;
    // one a little larger, or flat on one axis only, finds the toy.
    const struct {
        const char* size;
        // Sizes are full extents. 0.01 gives a half extent of 0.005, under the limit, while 0.012
        // gives 0.006, over it. The last probe is thin on x and z, but its 0.2 on y is enough to
        // make it ask.
        bool asks;
    } probes[] = {{"0.01 0.01 0.01", false}, {"0.012 0.012 0.012", true}, {"0.01 0.4 0.01", true}};
    uint32_t guid = 30;
    for (const auto& probe : probes) {
        KRIntrusivePointer<HkxContainerResource> container = LoadModelXml(
            std::string("<physicsSystem id=\"sys\" name=\"p\"><bodies><body name=\"b\" "
                        "shape=\"1\" size=\"") +
            probe.size +
            "\" motion=\"2\"/></bodies></physicsSystem><physicsData name=\"p\" systems=\"sys\"/>"
            "<scene name=\"p\"><nodes><node name=\"p\"/></nodes></scene>");
        ASSERT_NE(container, nullptr);
        KRIntrusivePointer<EntityModelAsset> shape = BuildEntityModelAsset(*container);
        ASSERT_NE(shape, nullptr);
        // The probe's centre coincides with the toy's middle box, so whether the toy is found
        // depends only on whether the query runs.
        const EntityHandle at = scene.Spawn(guid++, Vec3{0.0f, 0.2f, 0.0f});
        KRIntrusivePointer<PhysicsComponent> physics(new PhysicsComponent(nullptr));
        // The probe is never added to the world; the query needs its component and model for the
        // box, not a simulated body.
        physics->CreateObjects(nullptr, shape.Get(), at, 0, nullptr, nullptr, nullptr);
        at.Get()->GetPropertyMap()->Set(kKeyPhysicsComponent,
                                        PhysicsComponentValue::MakeHandle(physics.Get()));
        found.clear();
        query.Run(at, found, 1);
        // Looks for the toy alone, because the neighbour's left box starts at x = 0 and may be
        // found too.
        EXPECT_EQ(std::find(found.begin(), found.end(), toy.Get()) != found.end(), probe.asks)
            << probe.size;
    }
}

TEST(PortableFootprintTest, CollectsPortablesOnTheFootprintEdgesIncluded) {
    ToyScene scene;
    // Each model: one box of the given size at the given place relative to its entity.
    const auto makeModel = [](const std::string& size, const std::string& position) {
        KRIntrusivePointer<HkxContainerResource> container = LoadModelXml(
            "<physicsSystem id=\"sys\" name=\"m\"><bodies><body name=\"b\" shape=\"1\" size=\"" +
            size + "\" position=\"" + position +
            "\" motion=\"2\"/></bodies></physicsSystem><physicsData name=\"m\" systems=\"sys\"/>"
            "<scene name=\"m\"><nodes><node name=\"m\"/></nodes></scene>");
        return BuildEntityModelAsset(*container);
    };
    // The footprint lies wholly on one side of its entity's origin: its bounds still reach it.
    auto footprint = makeModel("2 1 2", "3 0.5 3");
    // Spans 0.5 to each side of its entity on x and z, the margin used by the edge rows below.
    auto crate = makeModel("1 1 1", "0 0.5 0");
    // Holds a reference to every component until the test ends.
    std::vector<KRIntrusivePointer<PhysicsComponent>> components;
    // Places an entity with a plain physics component that isn't added to any world, so the scan
    // has to work from the components' bodies.
    const auto place = [&](uint32_t guid, const Vec3& at, EntityModelAsset* asset, bool portable) {
        const EntityHandle entity = scene.Spawn(guid, at);
        KRIntrusivePointer<PhysicsComponent> component(new PhysicsComponent(nullptr));
        component->CreateObjects(nullptr, asset, entity, 0, nullptr, nullptr, nullptr);
        entity.Get()->GetPropertyMap()->Set(kKeyPhysicsComponent,
                                            PhysicsComponentValue::MakeHandle(component.Get()));
        if (portable) {
            // The value is 0 and the crates still count as portable, so it is the property's
            // presence that matters.
            KRPropertyMap::SetInt(*entity.Get()->GetPropertyMap(),
                                  StringToken("PortableForNewConstruction"), 0);
        }
        components.push_back(component);
        return entity.Get();
    };
    // The footprint's bounds: x and z from 0 to 4.
    Entity* site = place(1, Vec3{}, footprint.Get(), false);
    // A crate at x = -0.5 reaches exactly 0 and counts as touching; at -0.51 it ends at -0.01 and
    // doesn't. The last row's crate spans -0.3 to 0.7, well short of the footprint's body, which
    // covers 2 to 4, but inside bounds stretched to the origin.
    const struct {
        const char* what;
        Vec3 at;
        bool portable;
        bool collected;
    } rows[] = {
        {"inside", {1.0f, 0.0f, 1.0f}, true, true},
        {"touching the edge", {-0.5f, 0.0f, 2.0f}, true, true},
        {"just off the edge", {-0.51f, 0.0f, 2.0f}, true, false},
        {"not portable", {1.0f, 0.0f, 1.0f}, false, false},
        {"by the origin the bodies leave out", {0.2f, 0.0f, 0.2f}, true, true},
    };
    uint32_t guid = 10;
    for (const auto& row : rows) {
        Entity* candidate = place(guid++, row.at, crate.Get(), row.portable);
        // A fresh collection for each row keeps the count at 0 or 1, whatever earlier rows placed.
        EntityCollection out(&scene.messages);
        PortableFootprintOperator footprintScan(out, site, 0);
        // Visit returns true for rejected candidates as well, so the return value says nothing
        // about collection; only the count does.
        EXPECT_TRUE(footprintScan.Visit(candidate));
        EXPECT_EQ(out.Count(), row.collected ? 1u : 0u) << row.what;
    }
    // Turned half round, the footprint lies at x and z from -4 to 0: what stands there is on it.
    Entity* turned = place(40, Vec3{}, footprint.Get(), false);
    Matrix44 halfTurn = turned->GetWorldMatrix();
    // Negating the x and z axes is a half turn about y, which takes the body from 2 to 4 over to
    // -4 to -2.
    halfTurn.At(0, 0) = -1.0f;
    halfTurn.At(2, 2) = -1.0f;
    turned->SetWorldMatrix(halfTurn, false);
    Entity* behind = place(41, Vec3{-2.0f, 0.0f, -2.0f}, crate.Get(), true);
    EntityCollection onTurned(&scene.messages);
    PortableFootprintOperator turnedScan(onTurned, turned, 0);
    // This spot was inside the unturned footprint, so leaving it out shows that the bounds follow
    // the entity's rotation.
    turnedScan.Visit(place(42, Vec3{1.0f, 0.0f, 1.0f}, crate.Get(), true));
    turnedScan.Visit(behind);
    ASSERT_EQ(onTurned.Count(), 1u);
    EXPECT_EQ(onTurned.First(), behind);
    EntityCollection none(&scene.messages);
    // Entity 99 is spawned without a physics component, so there are no bodies to take bounds
    // from.
    PortableFootprintOperator withoutBounds(none, scene.registry.Spawn(99), 0);
    withoutBounds.Visit(site);
    EXPECT_EQ(none.Count(), 0u);
}
