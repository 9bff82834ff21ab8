/*
 * Checks how model instances are built for entities and how amounts of mesh modification reach the
 * modifiers inside them. InstanceTest drives an EntityViewService whose builder takes a model from
 * FixtureResources or a hook, binds dirt and material overrides, and registers the instance's
 * modifiers with a MeshModificationManager. MeshModificationTest drives such a manager alone, by
 * messages and direct calls, and reads back what its targets were handed. In both fixtures the
 * message manager and the clock are declared before the manager that points at them, so they
 * outlive it.
 */
#include "tests/render/entity/ViewFixtures.h"

#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "render/entity/EntityView.h"
#include "render/entity/MeshModificationManager.h"

#include <gtest/gtest.h>

namespace {

using view_test::FakeMaterial;
using view_test::FakeTexture;
using view_test::FixtureEntity;
using view_test::FixtureResources;
using view_test::RecordingModel;
using view_test::RecordingModifier;

// The slots are taken by value and moved on, so a caller can pass a braced list. An empty list
// gives a material without texture slots, which is enough where only its identity is compared.
KRIntrusivePointer<IRenderMaterial> Material(const char16_t* name, std::vector<std::string> slots) {
    return KRIntrusivePointer<IRenderMaterial>(new FakeMaterial(name, std::move(slots)));
}

// The cast is unchecked and holds because the materials in these tests are FakeMaterials, clones
// included, since FakeMaterial::Clone makes another one. The pointer must not be null.
FakeMaterial& AsFake(IRenderMaterial* material) {
    return *static_cast<FakeMaterial*>(material);
}

// --- Instances and the dirt binding

// The service's builder over a model of a dirt-blended coat and a plain eye, shared by the
// entities built from it.
class InstanceTest : public ::testing::Test {
protected:
    // The service gets the fixture's own meshes manager, so a test can count the targets that a
    // build has registered.
    InstanceTest()
        : clock(), meshes(&messages, &clock), service(&messages, &resources, nullptr, &meshes),
          coat(Material(u"coat.krmat", {"DiffuseMap", "BlendAlphaMap"})),
          eye(Material(u"eye.krmat", {"DiffuseMap"})) {
        // The coat stands at 0 and 2 so that a test can tell one clone shared by both places from
        // a clone for each place. The map entry below holds the reference that keeps the model
        // alive.
        model = new RecordingModel({coat, eye, coat}, 1);
        resources.models["Animal"] = KRIntrusivePointer<RenderModel>(model);
    }

    KRIntrusivePointer<FixtureEntity> MakeEntity(uint32_t guid) {
        KRIntrusivePointer<FixtureEntity> entity(new FixtureEntity(guid));
        entity->SetModel(u"Animal");
        return entity;
    }
    // Writes the property map and nothing else. A test of a live view follows it with an
    // EntityViewPropertiesChanged message, which makes the view act on the new value.
    static void GiveDirt(FixtureEntity& entity, ITextureResource* dirt) {
        entity.map->Set(StringToken("DirtyTexture"), MakeTextureRefValue(dirt));
    }
    // Gives null when the builder yields nothing, so callers assert before they read. The static
    // cast relies on the resources and hooks handing out RecordingModels, whose Clone makes the
    // same type.
    RecordingModel* Build(FixtureEntity& entity) {
        KRIntrusivePointer<RenderModel> instance = service.GetBuilder().Build(entity, resources);
        if (instance == nullptr) {
            return nullptr;
        }
        // The caller gets a bare pointer, so a reference is parked here until the fixture goes.
        // Without it the instance could die on return and take its modifiers with it.
        kept.push_back(instance);
        return static_cast<RecordingModel*>(instance.Get());
    }

    KRMessageManager messages;
    FixtureResources resources;
    StepClock clock;
    MeshModificationManager meshes;
    EntityViewService service;
    KRIntrusivePointer<IRenderMaterial> coat;
    KRIntrusivePointer<IRenderMaterial> eye;
    RecordingModel* model;
    // Declared last and so destroyed first: the instances and their modifiers go while meshes and
    // service still exist.
    std::vector<KRIntrusivePointer<RenderModel>> kept;
};

// Both entities are built from the one model. The dirty one must end up with clone, eye, clone,
// and the shared coat must keep its empty slot, or the dirt would show on other entities that use
// it.
TEST_F(InstanceTest, OnlyEntitiesWithDirtGetClonesOfTheMaterialsThatBlendIt) {
    KRIntrusivePointer<FakeTexture> dirt(new FakeTexture(u"dirt.tga"));
    KRIntrusivePointer<FixtureEntity> clean = MakeEntity(1);
    KRIntrusivePointer<FixtureEntity> dirty = MakeEntity(2);
    GiveDirt(*dirty, dirt.Get());

    RecordingModel* plain = Build(*clean);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->materials[0].Get(), coat.Get()) << "no dirt, the shared material";

    RecordingModel* bound = Build(*dirty);
    ASSERT_NE(bound, nullptr);
    IRenderMaterial* clone = bound->materials[0].Get();
    EXPECT_NE(clone, coat.Get());
    EXPECT_EQ(bound->materials[2].Get(), clone) << "one clone replaces every mention";
    EXPECT_EQ(bound->materials[1].Get(), eye.Get()) << "no BlendAlphaMap, not cloned";
    EXPECT_EQ(AsFake(clone).TextureNamed("BlendAlphaMap"), dirt.Get());
    EXPECT_EQ(AsFake(coat.Get()).TextureNamed("BlendAlphaMap"), nullptr);
}

// Two entities in one view get different dirt after they were added, so a texture bound to the
// shared coat would show on both. The clones are remembered by pointer to check that later
// messages change the same ones.
TEST_F(InstanceTest, DirtThatArrivesLateStaysWithItsEntityAndIsReboundInPlace) {
    KRMessageManager& bus = messages;
    KRIntrusivePointer<FakeTexture> mud(new FakeTexture(u"mud.tga"));
    KRIntrusivePointer<FakeTexture> dust(new FakeTexture(u"dust.tga"));
    KRIntrusivePointer<FixtureEntity> a = MakeEntity(1);
    KRIntrusivePointer<FixtureEntity> b = MakeEntity(2);
    EntityView& view = service.GetView();
    view.AddEntity(*a, StringToken());
    view.AddEntity(*b, StringToken());
    // The message carries the entity but no texture, so the dirt has to be in the entity's map
    // before this is called.
    auto changed = [&](FixtureEntity& entity) {
        KRIntrusivePointer<ObjectPointerMessage> message(
            new ObjectPointerMessage(MsgType::EntityViewPropertiesChanged, &entity));
        bus.Send(message.Get());
    };

    // Both instances hold the model's own coat until their dirt controllers start.
    GiveDirt(*a, mud.Get());
    changed(*a);
    GiveDirt(*b, dust.Get());
    changed(*b);
    // The materials are read only after the messages, because binding swaps them inside the
    // instances; earlier, index 0 would still be the shared coat.
    auto* instanceA = static_cast<RecordingModel*>(view.FindRenderable(*a)->GetInstance());
    auto* instanceB = static_cast<RecordingModel*>(view.FindRenderable(*b)->GetInstance());
    IRenderMaterial* coatA = instanceA->materials[0].Get();
    IRenderMaterial* coatB = instanceB->materials[0].Get();
    EXPECT_NE(coatA, coatB);
    EXPECT_EQ(AsFake(coatA).TextureNamed("BlendAlphaMap"), mud.Get());
    EXPECT_EQ(AsFake(coatB).TextureNamed("BlendAlphaMap"), dust.Get());
    EXPECT_EQ(AsFake(coat.Get()).TextureNamed("BlendAlphaMap"), nullptr);
    // One clone for each entity, although the coat appears twice in each instance; a clone for
    // each place would give 4.
    EXPECT_EQ(AsFake(coat.Get()).clones, 2);

    // A repeated message binds the entity's clone again and copies nothing.
    GiveDirt(*a, dust.Get());
    changed(*a);
    changed(*a);
    EXPECT_EQ(instanceA->materials[0].Get(), coatA);
    EXPECT_EQ(AsFake(coatA).TextureNamed("BlendAlphaMap"), dust.Get());
    // The counter belongs to the material that was copied, so a copy taken from coatA would not
    // show on coat. The sum of both must stay at 2 + 0.
    EXPECT_EQ(AsFake(coat.Get()).clones + AsFake(coatA).clones, 2);

    view.RemoveEntity(*a);
    view.RemoveEntity(*b);
    EXPECT_EQ(service.GetView().GetRenderableCount(), 0u);
}

// The first hook offers a model with two modifiers, the second a model with none. The entity names
// the model Animal, yet none may be requested, while the material override, the hooks' Apply and
// the registration of targets must still happen.
TEST_F(InstanceTest, AProvidedInstanceSkipsTheModelButGetsEverythingElse) {
    // Offers one prepared instance and notes the calls: asked counts the requests for an instance,
    // and applied keeps the isNew flag of each Apply in order.
    class ProvidingHook final : public InstanceHook {
    public:
        explicit ProvidingHook(KRIntrusivePointer<RenderModel> instance)
            : m_instance(std::move(instance)) {}
        void Apply(IRenderEntity& /*entity*/, RenderModel& /*instance*/, bool isNew) override {
            applied.push_back(isNew);
        }
        KRIntrusivePointer<RenderModel> Provide(IRenderEntity& /*entity*/) override {
            ++asked;
            return m_instance;
        }
        std::vector<bool> applied;
        int asked = 0;

    private:
        KRIntrusivePointer<RenderModel> m_instance;
    };
    KRIntrusivePointer<RenderModel> prepared(new RecordingModel({coat, eye}, 2));
    ProvidingHook first(prepared);
    ProvidingHook second(KRIntrusivePointer<RenderModel>(new RecordingModel({eye}, 0)));
    // Hooks are asked for an instance in the order they were added, so first has to go in before
    // second.
    service.GetBuilder().AddHook(&first);
    service.GetBuilder().AddHook(&second);
    KRIntrusivePointer<IRenderMaterial> gold = Material(u"gold.krmat", {});
    resources.materials["Gold"] = gold;
    KRIntrusivePointer<FixtureEntity> entity = MakeEntity(5);
    entity->map->Set(StringToken("MaterialOverride"),
                     MakeSharedObjectValue(UnicodeStringToken(u"Gold")));

    RecordingModel* built = Build(*entity);
    // The provided instance itself comes back, not a clone of it.
    EXPECT_EQ(built, prepared.Get());
    EXPECT_EQ(resources.modelRequests, 0);
    EXPECT_EQ(second.asked, 0) << "the first instance provided wins";
    EXPECT_EQ(built->materials[0].Get(), gold.Get());
    EXPECT_EQ(built->materials[1].Get(), gold.Get());
    // A hook whose instance was not needed is still applied. Each hook is called once, and a
    // provided instance counts as new.
    EXPECT_EQ(first.applied, std::vector<bool>{true});
    EXPECT_EQ(second.applied, std::vector<bool>{true});
    // These are the two modifiers of prepared, registered under the entity's GUID.
    EXPECT_EQ(meshes.GetTargetCount(5), 2u);

    // A material that does not load changes nothing.
    entity->map->Set(StringToken("MaterialOverride"),
                     MakeSharedObjectValue(UnicodeStringToken(u"Missing")));
    KRIntrusivePointer<RenderModel> other(new RecordingModel({eye}, 0));
    ProvidingHook third(other);
    // This builder has no mesh manager and knows only the third hook, so the earlier hooks cannot
    // supply the instance and the build has to manage without registering targets.
    ModelInstanceBuilder plainBuilder(nullptr);
    plainBuilder.AddHook(&third);
    KRIntrusivePointer<RenderModel> same = plainBuilder.Build(*entity, resources);
    EXPECT_EQ(static_cast<RecordingModel*>(same.Get())->materials[0].Get(), eye.Get());
}

// --- Mesh modification

class MeshModificationTest : public ::testing::Test {
protected:
    // A fixed step makes fading depend on the number of Update calls and not on real time.
    MeshModificationTest() : manager(&messages, &clock) { clock.SetStep(0.1f); }

    // A null maxTime leaves MeshModificationParams off the map, which differs from a pointer to 0:
    // the first means the default time and no Load call, the second an amount that lasts one
    // frame.
    KRIntrusivePointer<FixtureEntity> Entity(uint32_t guid, const float* maxTime) {
        KRIntrusivePointer<FixtureEntity> entity(new FixtureEntity(guid));
        if (maxTime != nullptr) {
            KRIntrusivePointer<KRPropertyMap> params = view_test::NewMap();
            KRPropertyMap::SetFloat(*params, StringToken("MaxTimeModified"), *maxTime);
            entity->map->Set(StringToken("MeshModificationParams"),
                             MakeRefObjectValue(params.Get()));
        }
        return entity;
    }
    // Goes through the message manager instead of calling Apply, so the manager's subscription and
    // its reading of the payload are tested too.
    void Modify(uint32_t guid, float amount) {
        KRIntrusivePointer<KRPropertyMap> payload = view_test::NewMap();
        KRPropertyMap::SetUnsignedIntValue(*payload, StringToken("GUID"), guid);
        KRPropertyMap::SetFloat(*payload, StringToken("MeshModificationAmount"), amount);
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::ApplyMeshTransformModification, payload.Get()));
        messages.Send(message.Get());
    }

    KRMessageManager messages;
    StepClock clock;
    MeshModificationManager manager;
};

// With a maximum time of 0, an amount of 0.8 reaches the targets at the first Update and is gone
// at the second. The modifiers are locals and leave the manager when they are destroyed, so
// nothing removes them by hand.
TEST_F(MeshModificationTest, WithNoMaxTimeAnAmountReachesEveryTargetForOneFrame) {
    const float zero = 0.0f;
    const float long_ = 5.0f;
    KRIntrusivePointer<FixtureEntity> entity = Entity(3, &zero);
    RecordingModifier a;
    RecordingModifier b;
    RecordingModifier later;
    manager.Register(*entity, {&a, &b});
    EXPECT_EQ(a.loads, 1) << "tuned with the entity's parameters";
    // A second instance of the entity joins the entry, which keeps its first maximum time.
    KRIntrusivePointer<FixtureEntity> retuned = Entity(3, &long_);
    // This entity has the same GUID but a maximum time of 5. If that replaced the first time, the
    // amounts below could not be expected to drop to 0 after one frame.
    manager.Register(*retuned, {&later});

    Modify(3, 0.8f);
    manager.Update();
    manager.Update();
    EXPECT_EQ(a.amounts, (std::vector<float>{0.8f, 0.0f}));
    EXPECT_EQ(b.amounts, (std::vector<float>{0.8f, 0.0f}));
    EXPECT_EQ(later.amounts, (std::vector<float>{0.8f, 0.0f}));

    // Without parameters targets stay untuned and the amount fades over the default time.
    KRIntrusivePointer<FixtureEntity> plain = Entity(4, nullptr);
    RecordingModifier untuned;
    manager.Register(*plain, {&untuned});
    EXPECT_EQ(untuned.loads, 0);
    manager.ApplyToEntity(*plain, 1.0f, Vector3(0, 1, 0));
    for (int i = 0; i < 6; ++i) {
        manager.Update();
    }
    // An ASSERT, because the lines below index the vector.
    ASSERT_EQ(untuned.amounts.size(), 6u);
    EXPECT_EQ(untuned.amounts[0], 0.0f) << "targets see the amount before it moves on";
    EXPECT_GT(untuned.amounts[1], 0.0f);
    // One step may raise the amount by kMaxGrowth at most; the small tolerance absorbs float
    // rounding.
    EXPECT_LE(untuned.amounts[1], MeshModificationEntry::kMaxGrowth + 1e-6f);
}

// An entry lives only as long as it has a target. Amounts for an entity without an entry must be
// ignored and must not create one, which the final count of 0 checks.
TEST_F(MeshModificationTest, EntriesGoWithTheirLastTargetAndUnknownEntitiesAreIgnored) {
    KRIntrusivePointer<FixtureEntity> entity = Entity(9, nullptr);
    manager.Register(*entity, {});
    EXPECT_FALSE(manager.HasEntry(9)) << "an empty list makes no entry";
    manager.ApplyToEntity(*entity, 1.0f, Vector3());

    auto first = std::make_unique<RecordingModifier>();
    auto second = std::make_unique<RecordingModifier>();
    manager.Register(*entity, {first.get(), second.get()});
    // Destroying the modifier is what takes it out of the manager; no call is made for it here.
    first.reset();
    EXPECT_EQ(manager.GetTargetCount(9), 1u);
    second.reset();
    EXPECT_FALSE(manager.HasEntry(9));
    manager.Apply(9, 1.0f, Vector3());
    EXPECT_EQ(manager.GetEntryCount(), 0u);
}

// A kept instance built again for its entity, or for a second entity of the same GUID, brings
// the same targets: each is held once, and none is reached after it has gone.
TEST_F(MeshModificationTest, ATargetRegisteredAgainIsHeldOnce) {
    KRIntrusivePointer<FixtureEntity> entity = Entity(6, nullptr);
    KRIntrusivePointer<FixtureEntity> twin = Entity(6, nullptr);
    auto target = std::make_unique<RecordingModifier>();
    RecordingModifier other;
    manager.Register(*entity, {target.get()});
    // The list mixes a known target with a new one, so the call has to skip the first and still
    // add the second: the entry holds 2 targets, not 3.
    manager.Register(*entity, {target.get(), &other});
    manager.Register(*twin, {target.get()});
    EXPECT_EQ(manager.GetTargetCount(6), 2u);
    manager.Apply(6, 0.5f, Vector3());
    manager.Update();
    EXPECT_EQ(target->amounts.size(), 1u) << "one update a frame";
    // If target were still held a second time, the next Update would reach it after its
    // destruction.
    target.reset();
    EXPECT_EQ(manager.GetTargetCount(6), 1u);
    manager.Update();
    EXPECT_EQ(other.amounts.size(), 2u);
}

// GUID 9 is registered before GUID 2 but must be updated after it, so the order comes from the
// GUIDs. Targets passed to RegisterOwned belong to the manager, which deletes them when a message
// says that their entity has left the world.
TEST_F(MeshModificationTest, EntriesUpdateInGuidOrderAndOwnedTargetsDieOnceWithTheirEntity) {
    std::vector<uint32_t> order;
    // Writes its GUID to a shared list on each Update and counts its destruction, so the test sees
    // both the order of calls and the number of deletions.
    class OrderModifier final : public TransformModifier {
    public:
        OrderModifier(std::vector<uint32_t>* order, uint32_t guid, int* deaths)
            : m_order(order), m_guid(guid), m_deaths(deaths) {}
        ~OrderModifier() override { ++*m_deaths; }
        void Update(float /*strength*/, const Vector3& /*direction*/) override {
            m_order->push_back(m_guid);
        }
        void Load(const IKRPropertyContainer& /*tuning*/) override {}
        TransformModifier* Clone() const override { return nullptr; }

    private:
        std::vector<uint32_t>* m_order;
        uint32_t m_guid;
        int* m_deaths;
    };
    int deaths = 0;
    KRIntrusivePointer<FixtureEntity> nine = Entity(9, nullptr);
    KRIntrusivePointer<FixtureEntity> two = Entity(2, nullptr);
    manager.RegisterOwned(
        *nine, {new OrderModifier(&order, 9, &deaths), new OrderModifier(&order, 9, &deaths)});
    manager.RegisterOwned(*two, {new OrderModifier(&order, 2, &deaths)});
    manager.Update();
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 9, 9}));

    KRIntrusivePointer<EntityHandleMessage> removed(
        new EntityHandleMessage(MsgType::EntityRemovedFromWorld, nine->Handle()));
    messages.Send(removed.Get());
    // The repeated message finds no entry for GUID 9, so deaths must stay at 2, one for each of
    // its targets.
    messages.Send(removed.Get());
    EXPECT_EQ(deaths, 2);
    EXPECT_FALSE(manager.HasEntry(9));
    EXPECT_TRUE(manager.HasEntry(2));
    order.clear();
    manager.Update();
    EXPECT_EQ(order, std::vector<uint32_t>{2});
}

// Here the manager goes before its target. It has to detach from the target when it is destroyed,
// or the reset of survivor would call into a manager that no longer exists.
TEST_F(MeshModificationTest, InstancesThatOutliveTheManagerLeaveItAlone) {
    KRIntrusivePointer<FixtureEntity> entity = Entity(1, nullptr);
    auto survivor = std::make_unique<RecordingModifier>();
    {
        MeshModificationManager shortLived(&messages, &clock);
        shortLived.Register(*entity, {survivor.get()});
    }
    survivor.reset();
}

} // namespace
