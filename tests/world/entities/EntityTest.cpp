/*
 * Checks how an Entity works as a live view over a property map and how it answers for placement,
 * physics, bones, ray casts and pose. The tests fill a map with values and component doubles, wrap
 * an entity round it, and read the outcome through either side, since both share one storage. When
 * a value is read matters: name and GUID are taken at construction, model and animation components
 * at the first ask, and physics at each use. The last test joins an entity to a view service and
 * follows its animation pose into drawing, ray tests and bounds.
 */
#include "world/Entity.h"
#include "core/math/Ray.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/behavior/anim/Pose.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/PerceptionInfo.h"
#include "render/entity/EntityView.h"
#include "render/entity/IRenderEntity.h"
#include "render/scene/QueueStage.h"
#include "tests/render/entity/ViewFixtures.h"
#include "tests/world/entities/WorldDoubles.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"
#include "world/construction/ModelComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const StringToken kNameKey("Name");
const StringToken kGUIDKey("GUID");
const StringToken kPosition("Position");
const StringToken kCollisionLayer("CollisionLayer");
const StringToken kPhysicsComponent("PhysicsComponent");
const StringToken kBehaviorComponent("BehaviorComponent");

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// The returned pointer holds the one counted reference, so the entity is destroyed when the
// pointer goes.
KRIntrusivePointer<Entity> NewEntity(KRPropertyMap* map) {
    return KRIntrusivePointer<Entity>(new Entity(map));
}

// Translation sits in the fourth row of the matrix. The tolerance absorbs the rounding left by
// turns and scales.
void ExpectTranslation(const Matrix44& m, float x, float y, float z) {
    EXPECT_NEAR(m.At(3, 0), x, 1e-5f);
    EXPECT_NEAR(m.At(3, 1), y, 1e-5f);
    EXPECT_NEAR(m.At(3, 2), z, 1e-5f);
}

// The map's handle value holds a counted reference to the component; the entity reads it from
// there and adds none of its own.
void SetPhysics(IKRPropertyContainer& map, IPhysicsComponent* physics) {
    map.Set(kPhysicsComponent, PhysicsComponentValue::MakeHandle(physics));
}

TEST(EntityTest, StandardPropertiesTakeDefaultsOnlyForAbsentKeys) {
    // Each row gives the values to expect. They are also written to the map when present is set;
    // otherwise they state the defaults, such as motion 1, layer 1 and the name "UnNamed".
    struct Case {
        const char* label;
        bool present;
        int32_t motion;
        int32_t layer;
        bool attached;
        bool disabled;
        float sinceEdge;
        const char* name;
    };
    const Case cases[] = {
        {"none given", false, 1, 1, false, false, 0.0f, "UnNamed"},
        {"all given", true, 2, 5, true, true, 0.5f, "Rock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto map = NewMap();
        if (c.present) {
            KRPropertyMap::SetInt(*map, kWorldKeyMotionType, c.motion);
            KRPropertyMap::SetInt(*map, kCollisionLayer, c.layer);
            KRPropertyMap::SetBool(*map, kWorldKeyAttached, c.attached);
            KRPropertyMap::SetBool(*map, kWorldKeyPhysicsDisabled, c.disabled);
            KRPropertyMap::SetFloat(*map, kWorldKeyTimeSinceLastAnimEdge, c.sinceEdge);
            KRPropertyMap::SetStringToken(*map, kNameKey, StringToken(c.name));
            KRPropertyMap::SetUnsignedIntValue(*map, kGUIDKey, 77u);
            KRPropertyMap::SetUnicodeString(*map, kWorldKeyDescriptionName,
                                            KRUnicodeString(u"Objects/Rock"));
        }
        auto entity = NewEntity(map.Get());
        // Starts at -1, which no row expects, so a read that leaves the value alone cannot pass.
        int32_t motion = -1;
        int32_t layer = -1;
        EXPECT_TRUE(KRPropertyMap::GetInt(*entity, kWorldKeyMotionType, motion));
        EXPECT_TRUE(KRPropertyMap::GetInt(*entity, kCollisionLayer, layer));
        EXPECT_EQ(motion, c.motion);
        EXPECT_EQ(layer, c.layer);
        EXPECT_EQ(*KRPropertyMap::FindValue<bool>(*entity, kWorldKeyAttached), c.attached);
        EXPECT_EQ(*KRPropertyMap::FindValue<bool>(*entity, kWorldKeyPhysicsDisabled), c.disabled);
        EXPECT_EQ(*KRPropertyMap::FindValue<float>(*entity, kWorldKeyTimeSinceLastAnimEdge),
                  c.sinceEdge);
        EXPECT_STREQ(entity->GetName().CStr(), c.name);
        // An absent GUID reads as 0.
        EXPECT_EQ(entity->GetGUID(), c.present ? 77u : 0u);
        EXPECT_EQ(entity->GetDescriptionName().IsEmpty(), !c.present);
        // The standard "Entity" names the entity weakly.
        const EntityHandle* self =
            KRPropertyMap::FindValue<EntityHandle>(*entity, StringToken("Entity"));
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(self->Get(), entity.Get());
        // A counted self reference would make a ring of entity, map and handle, and the entity
        // could not be destroyed by dropping its last outside pointer.
        EXPECT_EQ(entity->GetRefCount(), 1);
    }
}

// Writes through the entity must show in the map and writes to the map must show through the
// entity, with the same number of entries on both sides.
TEST(EntityTest, IsItsMapAsAContainerAndAnswersAsAnEntityResource) {
    auto map = NewMap();
    auto entity = NewEntity(map.Get());
    KRPropertyMap::SetFloat(*entity, kWorldKeyEntityScale, 2.5f);
    EXPECT_EQ(*KRPropertyMap::FindValue<float>(*map, kWorldKeyEntityScale), 2.5f);
    KRPropertyMap::SetInt(*map, kWorldKeyMotionType, 3);
    int32_t motion = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(*entity, kWorldKeyMotionType, motion));
    EXPECT_EQ(motion, 3);
    EXPECT_EQ(entity->Count(), map->Count());
    entity->Remove(kWorldKeyEntityScale);
    // Getting a missing key still returns an object, so absence shows in HasValue and not in a
    // null pointer.
    EXPECT_FALSE(map->Get(kWorldKeyEntityScale)->HasValue());

    const IKRPropertyContainer& asContainer = *entity;
    // As a resource the entity answers with a fixed name instead of its own "Name" property, with
    // the type of a property map and a size of 0.
    EXPECT_EQ(asContainer.GetName(), kWorldNameEntityResource);
    EXPECT_EQ(asContainer.GetResourceType(), kPropertyMapResourceType);
    EXPECT_EQ(asContainer.GetSize(), 0u);

    // One count whichever interface holds it.
    KRIntrusivePointer<IKRPropertyContainer> held(entity.Get());
    EXPECT_EQ(entity->GetRefCount(), 2);
}

TEST(EntityTest, NameGuidAndDescriptionAreReadOnce) {
    auto map = NewMap();
    KRPropertyMap::SetStringToken(*map, kNameKey, StringToken("Crate"));
    KRPropertyMap::SetUnsignedIntValue(*map, kGUIDKey, 5u);
    auto entity = NewEntity(map.Get());
    // Both overwrites come before the first getter call, so the values the getters return must
    // have been taken at construction.
    KRPropertyMap::SetStringToken(*entity, kNameKey, StringToken("Other"));
    KRPropertyMap::SetUnsignedIntValue(*entity, kGUIDKey, 9u);
    EXPECT_STREQ(entity->GetName().CStr(), "Crate");
    EXPECT_EQ(entity->GetGUID(), 5u);
    // The entity id is the same number as the GUID.
    EXPECT_EQ(entity->GetEntityId(), 5u);
}

TEST(EntityTest, TransformPropertiesPlaceTheEntity) {
    // Its x of 9 differs from the 1 in the position rows, so the result shows which source was
    // used.
    Matrix44 turned;
    turned.RotationYawPitchRoll(0.7f, 0.0f, 0.0f);
    turned.At(3, 0) = 9.0f;
    struct Case {
        const char* label;
        bool transform;
        bool position;
        float yaw;
        Matrix44 expected;
    };
    Matrix44 translated;
    translated.Translation(1.0f, 2.0f, 3.0f);
    Matrix44 yawed;
    // This yaw is a quarter turn. The position is written in after the rotation, so 1, 2, 3 must
    // come out unturned.
    yawed.RotationYawPitchRoll(1.5707964f, 0.0f, 0.0f);
    yawed.At(3, 0) = 1.0f;
    yawed.At(3, 1) = 2.0f;
    yawed.At(3, 2) = 3.0f;
    const Case cases[] = {
        {"transform wins over position", true, true, 0.0f, turned},
        {"position with yaw 0 is a pure translation", false, true, 0.0f, translated},
        {"position turned by yaw", false, true, 1.5707964f, yawed},
        {"neither leaves the identity", false, false, 0.0f, Matrix44()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto map = NewMap();
        if (c.transform) {
            KRPropertyMap::SetTransform(*map, kWorldKeyTransform, turned);
        }
        if (c.position) {
            KRPropertyMap::SetVector3(*map, kPosition, Vector3(1.0f, 2.0f, 3.0f));
            KRPropertyMap::SetFloat(*map, kWorldKeyYaw, c.yaw);
        }
        auto entity = NewEntity(map.Get());
        // Added after the entity is built and before the transform is applied, which is early
        // enough because physics is looked up at use.
        RecordingPhysicsComponent* physics = new RecordingPhysicsComponent();
        SetPhysics(*map, physics);
        entity->ApplyTransformProperties();
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(entity->GetWorldMatrix().m[i], c.expected.m[i], 1e-5f) << i;
        }
        // Physics is synced once even when both sources are given, so the losing position is not
        // applied first and then overwritten. With neither source it is left alone.
        EXPECT_EQ(physics->syncsFromEntity, c.transform || c.position ? 1 : 0);
        // The placement is also the map's "Transform".
        const Matrix44* stored = KRPropertyMap::FindValue<Matrix44>(*map, kWorldKeyTransform);
        // An entity left at the identity gets no "Transform" property at all.
        EXPECT_EQ(stored != nullptr, c.transform || c.position);
    }
}

TEST(EntityTest, EveryMoveWritesTransformAndPhysicsFollowsWhenAsked) {
    auto map = NewMap();
    auto entity = NewEntity(map.Get());
    // Without a physics component the moves still happen.
    entity->SetPosition(4.0f, 5.0f, 6.0f);
    ExpectTranslation(*KRPropertyMap::FindValue<Matrix44>(*map, kWorldKeyTransform), 4, 5, 6);

    // Looked up at each use: a component added later is found.
    auto* physics = new RecordingPhysicsComponent();
    SetPhysics(*map, physics);
    // SetPosition tells physics without being asked to, unlike SetWorldMatrix, whose flag decides.
    entity->SetPosition(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(physics->syncsFromEntity, 1);
    Matrix44 moved;
    moved.Translation(7.0f, 8.0f, 9.0f);
    // With the flag off the matrix and the property still change, but the sync count stays at 1.
    entity->SetWorldMatrix(moved, false);
    EXPECT_EQ(physics->syncsFromEntity, 1);
    ExpectTranslation(*KRPropertyMap::FindValue<Matrix44>(*map, kWorldKeyTransform), 7, 8, 9);
    // The same matrix again still syncs, so it is the flag that counts and not a change of value.
    entity->SetWorldMatrix(moved, true);
    EXPECT_EQ(physics->syncsFromEntity, 2);
    float x = 0, y = 0, z = 0;
    entity->GetPosition(x, y, z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(7, 8, 9));

    // The cached matrix starts as the placement and moves only when told.
    ExpectTranslation(entity->GetCachedMatrix(), 0, 0, 0);
    // Until this call the cached matrix still holds the identity, although the entity has moved
    // three times.
    entity->RefreshCachedMatrix();
    ExpectTranslation(entity->GetCachedMatrix(), 7, 8, 9);

    KRIntrusivePointer<IKRPropertyContainer> stored;
    entity->SetWorldMatrix(Matrix44(), false);
    // The property is taken away after the last move, so only StoreTransform can have put it back.
    // The out parameter receives the entity's own map.
    map->Remove(kWorldKeyTransform);
    entity->StoreTransform(stored);
    EXPECT_EQ(stored.Get(), map.Get());
    EXPECT_NE(KRPropertyMap::FindValue<Matrix44>(*stored, kWorldKeyTransform), nullptr);
}

// A map with "RigidBodyName" goes to that one body, and a map without it goes to all bodies.
TEST(EntityTest, RigidBodyPropertiesGoToTheNamedBodyOrToAll) {
    auto map = NewMap();
    auto entity = NewEntity(map.Get());
    auto* physics = new RecordingPhysicsComponent();
    SetPhysics(*map, physics);
    auto named = NewMap();
    KRPropertyMap::SetStringToken(*named, StringToken("RigidBodyName"), StringToken("Lid"));
    auto all = NewMap();
    KRPropertyMap::SetInt(*all, kWorldKeyMotionType, 2);
    entity->ApplyRigidBodyProperties({KRIntrusivePointer<IKRPropertyContainer>(named.Get()),
                                      KRIntrusivePointer<IKRPropertyContainer>(all.Get())});
    // One entry in each list shows that neither map was sent both ways.
    ASSERT_EQ(physics->byName.size(), 1u);
    ASSERT_EQ(physics->toAll.size(), 1u);
    EXPECT_EQ(physics->byName[0].Get(), named.Get());
    EXPECT_EQ(physics->toAll[0].Get(), all.Get());
    int32_t motion = 0;
    // The motion type meant for all bodies also lands in the entity's own property, replacing the
    // default of 1.
    EXPECT_TRUE(KRPropertyMap::GetInt(*entity, kWorldKeyMotionType, motion));
    EXPECT_EQ(motion, 2);
}

TEST(EntityTest, ComponentsAreCachedAtTheFirstAskEvenWhenAbsent) {
    auto map = NewMap();
    auto entity = NewEntity(map.Get());
    // A null answer is kept too, so the components set below stay invisible to this entity.
    // Components must be in the map before the first ask.
    EXPECT_EQ(entity->GetModelComponent(), nullptr);
    EXPECT_EQ(entity->GetAnimationComponent(), nullptr);
    map->Set(kWorldKeyModelComponent, ModelComponentValue::MakeHandle(new TableModelComponent()));
    map->Set(kWorldKeyAnimationComponent,
             AnimationComponentValue::MakeHandle(new TableAnimationComponent({})));
    EXPECT_EQ(entity->GetModelComponent(), nullptr);
    EXPECT_EQ(entity->GetAnimationComponent(), nullptr);

    // A second entity over the same map has nothing cached yet and finds what the first one
    // missed.
    auto other = NewEntity(map.Get());
    IModelComponent* first = other->GetModelComponent();
    ASSERT_NE(first, nullptr);
    map->Set(kWorldKeyModelComponent, ModelComponentValue::MakeHandle(new TableModelComponent()));
    // The kept one outlives its property.
    EXPECT_EQ(other->GetModelComponent(), first);
    // The property has let go of the replaced component, so the one reference left is the entity's
    // own: the cache is counted.
    EXPECT_EQ(first->GetRefCount(), 1);
    IRenderEntity& asRender = *other;
    EXPECT_EQ(asRender.GetModelComponent(), first);
}

TEST(EntityTest, BonesAndNodesAnswerInWorldSpace) {
    auto map = NewMap();
    auto* model = new TableModelComponent();
    // The node table and the animation's bone table use the same offsets, so any difference
    // between the bone and node answers comes from how the entity treats them.
    model->AddNode("Root", Vector3(0, 0, 0));
    model->AddNode("Head", Vector3(1, 2, 0));
    map->Set(kWorldKeyModelComponent, ModelComponentValue::MakeHandle(model));
    map->Set(kWorldKeyAnimationComponent, AnimationComponentValue::MakeHandle(
                                              new TableAnimationComponent({{0, 0, 0}, {1, 2, 0}})));
    KRPropertyMap::SetFloat(*map, kWorldKeyEntityScale, 2.0f);
    auto entity = NewEntity(map.Get());
    Matrix44 placed;
    placed.Translation(10.0f, 0.0f, 0.0f);
    entity->SetWorldMatrix(placed, false);

    // The bone's offset doubles with the scale; its quarter turn stays a quarter turn.
    Matrix44 bone;
    ASSERT_TRUE(entity->GetBoneTransformByName(StringToken("Head"), bone));
    // The offset (1, 2, 0) doubles to (2, 4, 0), and the placement adds 10 to x.
    ExpectTranslation(bone, 12.0f, 4.0f, 0.0f);
    // Entries of 0 and 1 belong to an unscaled quarter turn; scaling the rotation as well would
    // give a 2 here. The absolute value leaves the direction of the turn open.
    EXPECT_NEAR(bone.At(0, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(bone.At(0, 2)), 1.0f, 1e-5f);

    // Nodes take no scale.
    Matrix44 node;
    ASSERT_TRUE(entity->GetNodeTransformByName(StringToken("Head"), node));
    // The plain offset (1, 2, 0) plus 10 in x, with the scale of 2 ignored.
    ExpectTranslation(node, 11.0f, 2.0f, 0.0f);
    Vector3 position;
    ASSERT_TRUE(entity->GetNodePosition(StringToken("Head"), position));
    EXPECT_EQ(position, Vector3(11.0f, 2.0f, 0.0f));

    Matrix44 untouched;
    // An unknown name or a reference beyond the tables is answered with false.
    EXPECT_FALSE(entity->GetBoneTransformByName(StringToken("Tail"), untouched));
    EXPECT_FALSE(entity->GetNodeTransform(NodeReference{7, 7}, untouched));
    EXPECT_FALSE(entity->GetBoneTransform(NodeReference{7, 7}, untouched));
    // A render helper finds the same point through the entity's attach points.
    Matrix44 attach;
    EXPECT_TRUE(FindAttachTransform(*entity, StringToken("Head"), attach));
    // The attach point agrees with the scaled bone at (12, 4, 0), not with the node at (11, 2, 0).
    ExpectTranslation(attach, 12.0f, 4.0f, 0.0f);

    // The same with the scale held only by the description the entity is built over.
    auto description = NewMap();
    KRPropertyMap::SetFloat(*description, kWorldKeyEntityScale, 2.0f);
    KRIntrusivePointer<LayeredPropertyMap> layers(new LayeredPropertyMap(UnicodeStringToken()));
    // The layered map has no scale of its own, so the lookup must fall through to this parent.
    // Reading only the top layer would miss the 2 and put the bone at (11, 2, 0).
    layers->AddParent(description.Get());
    auto* ownModel = new TableModelComponent();
    ownModel->AddNode("Root", Vector3(0, 0, 0));
    ownModel->AddNode("Head", Vector3(1, 2, 0));
    layers->Set(kWorldKeyModelComponent, ModelComponentValue::MakeHandle(ownModel));
    layers->Set(
        kWorldKeyAnimationComponent,
        AnimationComponentValue::MakeHandle(new TableAnimationComponent({{0, 0, 0}, {1, 2, 0}})));
    KRIntrusivePointer<Entity> described(new Entity(layers.Get()));
    described->SetWorldMatrix(placed, false);
    ASSERT_TRUE(described->GetBoneTransformByName(StringToken("Head"), bone));
    ExpectTranslation(bone, 12.0f, 4.0f, 0.0f);
}

TEST(EntityTest, BonesComeFromTheBehaviourComponentUnscaled) {
    auto map = NewMap();
    // Set so that any scaling by the entity would show: the x of 100 below would become 200.
    KRPropertyMap::SetFloat(*map, kWorldKeyEntityScale, 2.0f);
    auto* behavior = new BonesBehaviorComponent();
    map->Set(kBehaviorComponent, BehaviorComponentValue::MakeHandle(behavior));
    auto entity = NewEntity(map.Get());
    Matrix44 bone;
    ASSERT_TRUE(entity->GetBoneTransform(NodeReference{3, 4}, bone));
    // Of the pair {3, 4} it is the second number that reaches the behaviour as the bone.
    EXPECT_EQ(behavior->askedBone, 4);
    ExpectTranslation(bone, 100.0f, 0.0f, 0.0f);
    ASSERT_TRUE(entity->GetBoneTransformByName(StringToken("Neck"), bone));
    EXPECT_EQ(behavior->askedName, StringToken("Neck"));
    // The double answers 100 by index and 200 by name, so the result also tells which way it was
    // asked.
    ExpectTranslation(bone, 200.0f, 0.0f, 0.0f);
}

TEST(EntityTest, PhysicsCastMovesTheTargetToTheHit) {
    struct Case {
        const char* label;
        bool physics;
        // The hit as a fraction of the way from the entity to the target; a negative value stands
        // for a miss.
        float hitAt;
        float expectedX;
        bool hit;
    };
    const Case cases[] = {
        {"hit a quarter of the way", true, 0.25f, 4.0f, true},
        {"miss", true, -1.0f, 10.0f, false},
        {"no physics component", false, 0.25f, 10.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto map = NewMap();
        auto entity = NewEntity(map.Get());
        // In the last row the caster would report a hit, but without physics the cast must answer
        // false and leave the target alone.
        if (c.physics) {
            SetPhysics(*map, new RecordingPhysicsComponent());
        }
        entity->SetPosition(2.0f, 1.0f, 0.0f);
        FractionCaster caster(c.hitAt);
        Matrix44 target;
        // The way runs from x 2 to x 10, a length of 8. A hit at 0.25 lies 2 along it, which moves
        // the target to x 4.
        target.Translation(10.0f, 1.0f, 0.0f);
        EXPECT_EQ(entity->PhysicsCast(caster, target), c.hit);
        ExpectTranslation(target, c.expectedX, 1.0f, 0.0f);
        if (c.physics) {
            EXPECT_EQ(caster.layer, kCollisionLayerRayWorldOnly);
            EXPECT_EQ(caster.castFrom, Vector3(2.0f, 1.0f, 0.0f));
        }
    }
}

TEST(EntityTest, HandlesReadNullOnceTheEntityIsGoneAndItsPhysicsIsLetGo) {
    auto map = NewMap();
    KRPropertyMap::SetUnsignedIntValue(*map, kGUIDKey, 12u);
    auto* physics = new RecordingPhysicsComponent();
    // Keeps the component alive past the entity, so that its reference count can still be read at
    // the end.
    KRIntrusivePointer<IPhysicsComponent> watch(physics);
    SetPhysics(*map, physics);
    auto* entity = new Entity(map.Get());
    KRIntrusivePointer<Entity> holder(entity);
    EntityHandle handle(entity, nullptr);
    ASSERT_EQ(handle.Get(), entity);
    // One reference is the watch and the other the map's; the entity adds none.
    EXPECT_EQ(physics->GetRefCount(), 2);
    // Drops the only counted reference, which destroys the entity at this point.
    holder = nullptr;
    EXPECT_EQ(handle.Get(), nullptr);
    // The map outlives the entity, without its physics component.
    EXPECT_EQ(FindPhysicsComponent(*map), nullptr);
    // Only the watch is left, so the entity's end took the component out of the map.
    EXPECT_EQ(physics->GetRefCount(), 1);
    const EntityHandle* self = KRPropertyMap::FindValue<EntityHandle>(*map, StringToken("Entity"));
    // The map keeps its "Entity" property, and the handle in it now reads null instead of
    // dangling.
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Get(), nullptr);
}

// The skeleton of a two-bone animation: a root and a limb one unit above it.
std::shared_ptr<const amv::anim::Skeleton> TwoBones(const char* limb) {
    auto skeleton = std::make_shared<amv::anim::Skeleton>();
    // The second value is the parent's index: -1 for the root, 0 for a limb that hangs from it.
    skeleton->bones = {{"Root", -1}, {limb, 0}};
    // One reference transform per bone, in the order of the bones. The root keeps its default and
    // the limb is raised by one.
    skeleton->referencePose.resize(2);
    skeleton->referencePose[1].translation = {0.0f, 1.0f, 0.0f};
    return skeleton;
}

TEST(EntityTest, ItsRenderableDrawsRayTestsAndBoundsWithItsAnimationComponentsPose) {
    KRMessageManager messages;
    view_test::FixtureResources resources;
    auto* model = new view_test::RecordingModel({}, 0);
    model->materials.push_back(
        KRIntrusivePointer<IRenderMaterial>(new view_test::FakeMaterial(u"plain.krmat", {})));
    // Registered under the same name as the map's model name below, which is how the view gets
    // this recording model.
    resources.models["Fixture"] = KRIntrusivePointer<RenderModel>(model);
    // Declared after the bus and the resources, so it is destroyed before them.
    EntityViewService service(&messages, &resources, nullptr, nullptr);

    auto map = NewMap();
    KRPropertyMap::SetUnsignedIntValue(*map, kGUIDKey, 31u);
    map->Set(kWorldKeyModelName, MakeSharedObjectValue(UnicodeStringToken(u"Fixture")));
    auto* animation = new AnimationComponent();
    map->Set(kWorldKeyAnimationComponent, AnimationComponentValue::MakeHandle(animation));
    auto entity = NewEntity(map.Get());
    // The entity joins while its component has no pose yet, so the view cannot have picked one up
    // at this point.
    service.GetView().AddEntity(*entity, StringToken(""));
    EntityRenderable* renderable = service.GetView().FindRenderable(*entity);
    ASSERT_NE(renderable, nullptr);
    // The stage list is given bare pointers, so this vector keeps the stages alive for the length
    // of the test.
    std::vector<std::unique_ptr<QueueStage>> queues;
    StageList stages;
    for (int i = 0; i < StageList::kCount; ++i) {
        queues.push_back(std::make_unique<QueueStage>(nullptr, nullptr));
        stages.Set(i, queues.back().get());
    }
    // Uses the pose in three ways: a submission, a ray along z from five units in front of the
    // origin, and a bounds message sent over the bus. Each call adds one entry to each of the
    // model's three records.
    auto drawAndTest = [&] {
        renderable->Submit(stages);
        Ray ray;
        ray.Set(Vector3(0, 0, -5), Vector3(0, 0, 1));
        ModelRayHit hit;
        renderable->RayTest(ray, hit);
        KRIntrusivePointer<ObjectPointerMessage> bounds(
            new ObjectPointerMessage(MsgType::DrawBounds));
        messages.Send(bounds.Get());
    };

    // Until its animation hands a pose over, the skin stands at rest.
    drawAndTest();
    ASSERT_EQ(model->log->submissions.size(), 1u);
    EXPECT_EQ(model->log->submissions[0].pose, nullptr);

    // The pose made after the entity joined the view is the one drawn, hit and bounded.
    ASSERT_TRUE(animation->AdoptPose(std::make_unique<amv::anim::Pose>(TwoBones("Leg"))));
    // The component took ownership of the pose, so this address is borrowed from it.
    amv::anim::Pose* pose = animation->GetCurrentPose();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(entity->GetPose(), pose);
    drawAndTest();
    ASSERT_EQ(model->log->submissions.size(), 2u);
    EXPECT_EQ(model->log->submissions[1].pose, pose);
    // The first entry comes from the call before the pose was adopted, the second from the call
    // after.
    EXPECT_EQ(model->log->rayPoses, (std::vector<amv::anim::Pose*>{nullptr, pose}));
    EXPECT_EQ(model->log->boundsPoses, (std::vector<amv::anim::Pose*>{nullptr, pose}));

    // A pose over another skeleton takes the first one's place: whoever kept the address (a
    // selection's copy) draws the new one.
    auto other = TwoBones("Tail");
    // The contents change while the address stays: the earlier pointer remains valid and now
    // reports the new skeleton.
    ASSERT_TRUE(animation->AdoptPose(std::make_unique<amv::anim::Pose>(other)));
    EXPECT_EQ(animation->GetCurrentPose(), pose);
    EXPECT_EQ(&pose->GetSkeleton(), other.get());
    // A null pose is refused and the current one stays in place.
    EXPECT_FALSE(animation->AdoptPose(nullptr));
    EXPECT_EQ(animation->GetCurrentPose(), pose);

    // Components that keep no pose answer none, and so does an entity without a component.
    KRIntrusivePointer<IAnimationComponent> table(new TableAnimationComponent({}));
    EXPECT_FALSE(table->AdoptPose(std::make_unique<amv::anim::Pose>(TwoBones("Leg"))));
    EXPECT_EQ(table->GetCurrentPose(), nullptr);
    EXPECT_EQ(NewEntity(NewMap().Get())->GetPose(), nullptr);
    // Locals end in reverse order, so the entity goes before the service. Without this call the
    // view would still list an entity that has been destroyed.
    service.GetView().RemoveEntity(*entity);
}

} // namespace
