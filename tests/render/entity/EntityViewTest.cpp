/*
 * Drives an entity view and its hidden mesh type registry and checks what reaches the models. Most
 * tests add entities over a message bus, submit them to a list of stages, and compare the log that
 * the recording model shares with its clones. Others call the renderable, view or registry
 * directly, or talk to the registry through its listener on the same bus. Results are read right
 * after each send, so the tests depend on messages being handled before the send returns. An
 * entity has to be added before its renderable can be looked up.
 */
#include "tests/render/entity/ViewFixtures.h"

#include "messages/AddEntityToViewMessage.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "render/entity/EntityView.h"
#include "render/entity/HiddenMeshTypes.h"
#include "render/entity/MeshModificationManager.h"
#include "render/scene/QueueStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using view_test::FixtureEntity;
using view_test::FixtureResources;
using view_test::RecordingModel;
using view_test::Submission;

// The offset lands in row 3, which is why the group test reads x back with At(3, 0).
Matrix44 Translated(float x, float y, float z) {
    Matrix44 m;
    m.Translation(x, y, z);
    return m;
}

// The tolerance is absolute, 1e-5 per element. EXPECT rather than ASSERT lets one run report each
// element that differs.
void ExpectMatrix(const Matrix44& actual, const Matrix44& expected) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << "element " << i;
    }
}

// Five stages without queues: the recording model looks only at which are there and open.
struct Stages {
    // The list receives raw pointers while the vector keeps ownership. Each stage is a separate
    // heap object, so its address stays good when the vector grows.
    Stages() {
        for (int i = 0; i < StageList::kCount; ++i) {
            stages.push_back(std::make_unique<QueueStage>(nullptr, nullptr));
            list.Set(i, stages.back().get());
        }
    }
    std::vector<std::unique_ptr<QueueStage>> stages;
    StageList list;
};

// A view over the bus with one model, "Fixture", and entities to add to it.
class ViewTest : public ::testing::Test {
protected:
    // The service takes the addresses of the bus and the resources, so both are declared before it
    // and outlive it.
    ViewTest()
        : service(&messages, &resources, nullptr, nullptr), model(new RecordingModel({}, 0)) {
        // The model needs at least one material: one without any yields no renderable, as the
        // "Empty" case below relies on.
        model->materials.push_back(
            KRIntrusivePointer<IRenderMaterial>(new view_test::FakeMaterial(u"plain.krmat", {})));
        // Ownership passes to the resource table here. The raw model pointer stays usable only
        // while this entry, or another reference, holds the object.
        resources.models["Fixture"] = KRIntrusivePointer<RenderModel>(model);
        // The view gets the counter's address, so a submission carries the value of the frame
        // field, 41 unless a test changes it.
        service.GetView().SetFrameCounter(&frame);
    }

    // The returned reference survives later calls, because the vector stores pointers and the
    // entities do not move. The GUID is also the address that targeted messages use. The entity is
    // in no view until Add is called.
    FixtureEntity& MakeEntity(uint32_t guid) {
        entities.emplace_back(new FixtureEntity(guid));
        entities.back()->SetModel(u"Fixture");
        return *entities.back();
    }
    void Send(int32_t type, FixtureEntity& entity) {
        KRIntrusivePointer<ObjectPointerMessage> message(new ObjectPointerMessage(type, &entity));
        messages.Send(message.Get());
    }
    // The default group is the empty name, the same one SubmitAll draws. An entity added under
    // another name has to be submitted by that name or by handle.
    void Add(FixtureEntity& entity, const char* group = "") {
        KRIntrusivePointer<AddEntityToViewMessage> message(
            new AddEntityToViewMessage(MsgType::AddEntityToView, &entity, StringToken(group)));
        messages.Send(message.Get());
    }
    EntityView& View() { return service.GetView(); }
    // A clone writes to the log of the model it came from, so this shows what the entities'
    // instances submitted. A RecordingModel built separately has its own log.
    std::vector<Submission>& Drawn() { return model->log->submissions; }
    void SubmitAll() { View().SubmitGroups({StringToken("")}, {}, stages.list); }

    KRMessageManager messages;
    FixtureResources resources;
    EntityViewService service;
    RecordingModel* model;
    std::vector<KRIntrusivePointer<FixtureEntity>> entities;
    Stages stages;
    uint32_t frame = 41;
};

TEST_F(ViewTest, AnAddedEntityIsDrawnWithItsLiveMatrixFrameAndPose) {
    FixtureEntity& entity = MakeEntity(7);
    Add(entity);
    ASSERT_EQ(View().GetRenderableCount(), 1u);
    EXPECT_EQ(model->clones, 1) << "the entity draws its own instance, not the model";

    // Set after the add on purpose: the submission below can match only if the matrix is read when
    // drawing, not when adding.
    entity.world = Translated(1, 2, 3);
    // The pointer is only compared, so any distinct address will do. It does not point at a real
    // pose and must not be dereferenced.
    auto* pose = reinterpret_cast<amv::anim::Pose*>(&entity);
    entity.pose = pose;
    SubmitAll();
    ASSERT_EQ(Drawn().size(), 1u);
    ExpectMatrix(Drawn()[0].world, Translated(1, 2, 3));
    EXPECT_EQ(Drawn()[0].frame, 41u);
    EXPECT_EQ(Drawn()[0].pose, pose);

    // A second add is ignored; removal takes the renderable out of its group.
    Add(entity);
    EXPECT_EQ(View().GetRenderableCount(), 1u);
    EXPECT_EQ(View().GetGroup(StringToken(""))->size(), 1u);
    Send(MsgType::RemoveEntityFromView, entity);
    EXPECT_EQ(View().GetRenderableCount(), 0u);
    // The group outlives its last member: the lookup still returns a list, now empty, and the test
    // dereferences it.
    EXPECT_TRUE(View().GetGroup(StringToken(""))->empty());
    EXPECT_EQ(View().FindRenderable(entity), nullptr);
}

TEST_F(ViewTest, EntitiesWithoutADrawableInstanceGetNoRenderable) {
    // Each of the four entities fails at a different step: no model name, a name the resources
    // lack, a model without materials, and a model whose clone fails.
    FixtureEntity& noName = MakeEntity(1);
    noName.map->Remove(StringToken("ModelName"));
    FixtureEntity& unknown = MakeEntity(2);
    unknown.SetModel(u"Missing");
    resources.models["Empty"] = KRIntrusivePointer<RenderModel>(new RecordingModel({}, 0));
    FixtureEntity& empty = MakeEntity(3);
    empty.SetModel(u"Empty");
    // It borrows the fixture's materials, so the failing clone is the only thing that sets it
    // apart from a drawable model.
    auto* broken = new RecordingModel(model->materials, 0);
    broken->failClone = true;
    resources.models["Broken"] = KRIntrusivePointer<RenderModel>(broken);
    FixtureEntity& uncopyable = MakeEntity(4);
    uncopyable.SetModel(u"Broken");
    for (FixtureEntity* entity : {&noName, &unknown, &empty, &uncopyable}) {
        Add(*entity);
        // Messages about entities the view does not draw are ignored.
        Send(MsgType::HideEntity, *entity);
        Send(MsgType::EntityViewPropertiesChanged, *entity);
        Send(MsgType::RemoveEntityFromView, *entity);
    }
    EXPECT_EQ(View().GetRenderableCount(), 0u);
}

TEST_F(ViewTest, APassTheEntityLeavesOutIsClosedForItAloneAndTheFlagsComeBack) {
    FixtureEntity& entity = MakeEntity(7);
    KRIntrusivePointer<KRPropertyVector> passes(new KRPropertyVector());
    passes->AppendValue(0, MakeStringTokenValue(StringToken("shadow")));
    passes->AppendValue(0, MakeStringTokenValue(StringToken("reflection")));
    entity.map->Set(StringToken("DisabledPasses"), MakeRefCountedValue(passes.Get()));
    Add(entity);
    // Pass 3 is now closed by the caller's list, whatever the entity says, while pass 1 stays open
    // there.
    stages.list.SetEnabled(3, false);

    SubmitAll();
    ASSERT_EQ(Drawn().size(), 1u);
    // A pass is open only if both sides allow it. The caller's flags are open, open, open, closed,
    // open; the entity takes out pass 1, which leaves 0, 2 and 4.
    EXPECT_EQ(Drawn()[0].open, (std::array<bool, 5>{true, false, true, false, true}));
    // The caller's list is shared by the entities drawn with it, so a flag left changed would
    // close a pass for the next one too. Only stage 3, closed by the test itself, may still be
    // off.
    for (int i = 0; i < StageList::kCount; ++i) {
        EXPECT_EQ(stages.list.IsEnabled(i), i != 3) << "stage " << i << " restored";
    }

    EntityRenderable* renderable = View().FindRenderable(entity);
    // A pass closed through the property can be reopened on the renderable. Pass 3 stays closed
    // below, because the caller's list still closes it.
    renderable->SetPassEnabled(1, true);
    SubmitAll();
    EXPECT_EQ(Drawn()[1].open, (std::array<bool, 5>{true, true, true, false, true}));
    renderable->SetPassEnabled(0, false);
    SubmitAll();
    EXPECT_EQ(Drawn()[2].open, (std::array<bool, 5>{false, true, true, false, true}));
}

TEST_F(ViewTest, AHiddenEntityIsDrawnInNoPassUntilShown) {
    FixtureEntity& entity = MakeEntity(7);
    Add(entity);
    EntityRenderable* renderable = View().FindRenderable(entity);
    QueueStage stage(nullptr, nullptr);

    // There are three ways to draw an entity: by group, by handle and by single pass. Hiding has
    // to stop each of them, so all three are tried before the log is checked.
    Send(MsgType::HideEntity, entity);
    SubmitAll();
    View().SubmitEntities({entity.Handle()}, stages.list);
    for (int pass = 0; pass < StageList::kCount; ++pass) {
        renderable->SubmitPass(&stage, pass);
    }
    EXPECT_TRUE(Drawn().empty());

    Send(MsgType::ShowEntity, entity);
    SubmitAll();
    View().SubmitEntities({entity.Handle()}, stages.list);
    renderable->SubmitPass(&stage, 2);
    // One submission from each of the three calls above; the single pass is the last, at index 2.
    ASSERT_EQ(Drawn().size(), 3u);
    // One pass alone, through the renderable's own list, which is closed again afterwards.
    EXPECT_EQ(Drawn()[2].open, (std::array<bool, 5>{false, false, true, false, false}));
    // None of these calls may draw: no stage, an index one past the last pass (valid ones are 0 to
    // 4), and a pass the entity has closed. The count therefore stays at 3.
    renderable->SubmitPass(nullptr, 2);
    renderable->SubmitPass(&stage, 5);
    renderable->SetPassEnabled(2, false);
    renderable->SubmitPass(&stage, 2);
    EXPECT_EQ(Drawn().size(), 3u);
}

TEST_F(ViewTest, GroupsAreDrawnByNameLeavingOutTheExcludedEntities) {
    FixtureEntity& a = MakeEntity(1);
    FixtureEntity& b = MakeEntity(2);
    FixtureEntity& c = MakeEntity(3);
    Add(a, "Park");
    Add(b, "Park");
    Add(c, "Sky");
    // The x offset serves as each entity's label, so a list of drawn x values shows both which
    // entities were drawn and in what order.
    a.world = Translated(1, 0, 0);
    b.world = Translated(2, 0, 0);
    c.world = Translated(3, 0, 0);

    struct Case {
        const char* name;
        std::vector<StringToken> groups;
        std::vector<EntityHandle> leaveOut;
        std::vector<float> drawnX;
    };
    // Groups come out in the order asked for, and entities inside a group in the order they were
    // added. Sky then Park therefore gives 3, then 1 and 2.
    const Case cases[] = {
        {"no groups", {}, {}, {}},
        {"a group never used", {StringToken("Nowhere")}, {}, {}},
        {"groups in the order named", {StringToken("Sky"), StringToken("Park")}, {}, {3, 1, 2}},
        {"an entity left out", {StringToken("Park")}, {a.Handle()}, {2}},
        {"a dead handle leaves nothing out", {StringToken("Park")}, {EntityHandle()}, {1, 2}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The log keeps growing across submissions, so it is emptied to keep one case's entities
        // out of the next.
        Drawn().clear();
        View().SubmitGroups(test.groups, test.leaveOut, stages.list);
        std::vector<float> drawnX;
        for (const Submission& s : Drawn()) {
            drawnX.push_back(s.world.At(3, 0));
        }
        EXPECT_EQ(drawnX, test.drawnX);
    }

    Drawn().clear();
    // Handles are drawn in the order given and a dead one is skipped, so three handles give two
    // submissions: c, then a.
    View().SubmitEntities({c.Handle(), EntityHandle(), a.Handle()}, stages.list);
    ASSERT_EQ(Drawn().size(), 2u);
    EXPECT_EQ(Drawn()[0].world.At(3, 0), 3.0f);
    EXPECT_EQ(View().GetRenderObject(b.Handle()), View().FindRenderable(b));
    EXPECT_EQ(View().GetRenderObject(EntityHandle()), nullptr);
}

TEST_F(ViewTest, RenderTransformsNestAndOutliveTheirSendersPayload) {
    FixtureEntity& entity = MakeEntity(7);
    entity.world = Translated(0, 0, 5);
    Add(entity);
    EntityRenderable* renderable = View().FindRenderable(entity);
    // A null transform sends a payload that lacks the RenderTransform entry, which is a different
    // case from a message without any payload.
    auto apply = [&](const Matrix44* transform) {
        KRIntrusivePointer<KRPropertyMap> payload = view_test::NewMap();
        if (transform != nullptr) {
            KRPropertyMap::SetTransform(*payload, StringToken("RenderTransform"), *transform);
        }
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::ApplyRenderTransform, payload.Get()));
        messages.SendToTarget(7, message.Get());
        // The sender lets both go at once.
    };
    auto disable = [&] {
        KRIntrusivePointer<KRMessage> message(new KRMessage(MsgType::DisableRenderTransform));
        messages.SendToTarget(7, message.Get());
    };
    Matrix44 scale;
    scale.Scaling(2, 2, 2);
    const Matrix44 lift = Translated(0, 1, 0);

    // Each apply raises the count by one, but only the newest transform is kept. After both calls
    // the result is the lift alone, not scale and lift combined.
    apply(&scale);
    apply(&lift);
    ExpectMatrix(renderable->EffectiveWorld(), lift * entity.world);
    // The count drops from 2 to 1. The earlier scale does not come back: the lift stays in force
    // until the count reaches 0.
    disable();
    EXPECT_EQ(renderable->GetRenderTransformCount(), 1);
    ExpectMatrix(renderable->EffectiveWorld(), lift * entity.world);
    disable();
    ExpectMatrix(renderable->EffectiveWorld(), entity.world);
    disable();
    EXPECT_EQ(renderable->GetRenderTransformCount(), 0) << "an extra disable does not go below 0";

    // Render transform first, then the live world matrix.
    apply(&scale);
    entity.world = Translated(1, 0, 0);
    SubmitAll();
    // This is the check that fixes the order. Scaling first leaves the offset at x = 1, while the
    // reverse product would give 2. The lift checks above cannot tell, since two translations give
    // the same product either way round.
    ExpectMatrix(Drawn().back().world, scale * Translated(1, 0, 0));
    // A payload without a transform still counts, and clears the transform.
    apply(nullptr);
    // One count comes from the scale and one from the empty payload.
    EXPECT_EQ(renderable->GetRenderTransformCount(), 2);
    ExpectMatrix(renderable->EffectiveWorld(), entity.world);

    // Messages to another GUID are not this entity's.
    KRIntrusivePointer<KRMessage> other(new KRMessage(MsgType::DisableRenderTransform));
    messages.SendToTarget(8, other.Get());
    EXPECT_EQ(renderable->GetRenderTransformCount(), 2);
}

TEST_F(ViewTest, TheEntitysOwnRenderTransformIsReadLiveAndAPlainApplyTurnsItOn) {
    FixtureEntity& entity = MakeEntity(7);
    KRPropertyMap::SetTransform(*entity.map, StringToken("RenderTransform"), Translated(0, 3, 0));
    Add(entity);
    EntityRenderable* renderable = View().FindRenderable(entity);
    // The entity's own transform is in force from the moment it is added, without an apply
    // message.
    ExpectMatrix(renderable->EffectiveWorld(), Translated(0, 3, 0));
    // The controller that owns the value moves it; the renderable keeps no copy.
    KRPropertyMap::SetTransform(*entity.map, StringToken("RenderTransform"), Translated(0, 4, 0));
    ExpectMatrix(renderable->EffectiveWorld(), Translated(0, 4, 0));

    KRIntrusivePointer<KRMessage> disable(new KRMessage(MsgType::DisableRenderTransform));
    KRIntrusivePointer<KRMessage> apply(new KRMessage(MsgType::ApplyRenderTransform));
    // An apply followed by a disable switches the transform off although the property is still
    // set. The world matrix was never changed, so the result is the default matrix.
    messages.SendToTarget(7, apply.Get());
    messages.SendToTarget(7, disable.Get());
    ExpectMatrix(renderable->EffectiveWorld(), Matrix44());
    // This message has no payload, so the transform comes from the entity's property again, at its
    // current value of 4.
    messages.SendToTarget(7, apply.Get());
    ExpectMatrix(renderable->EffectiveWorld(), Translated(0, 4, 0));
    // With the property gone there is nothing to apply, and the result falls back to the world
    // matrix even though the transform is still switched on.
    entity.map->Remove(StringToken("RenderTransform"));
    ExpectMatrix(renderable->EffectiveWorld(), Matrix44());
}

TEST_F(ViewTest, HiddenTypesReachEveryInstanceAndTheEntitysOwnAreTruncated) {
    FixtureEntity& first = MakeEntity(1);
    Add(first);
    ASSERT_EQ(model->log->hideIds.size(), 1u) << "a new instance gets the view's list";
    EXPECT_TRUE(model->log->hideIds[0].empty());

    service.GetHiddenTypes().SetLayer({4, 2}, 1);
    EXPECT_EQ(View().GetHiddenTypes(), (std::vector<int32_t>{2, 4}));
    // The second entry shows that an existing instance is told of a change at once. The layer was
    // given as 4, 2 and arrives sorted.
    ASSERT_EQ(model->log->hideIds.size(), 2u);
    EXPECT_EQ(model->log->hideIds[1], (std::vector<int32_t>{2, 4}));

    FixtureEntity& second = MakeEntity(2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fractions are cut toward zero: 2.9 becomes 2 and -1.5 becomes -1. NaN and 3e10, which is
    // above the int32 limit of 2147483647, are dropped, because converting them to an integer is
    // undefined in C++.
    second.map->Set(StringToken("HideTypes"),
                    FloatListPropertyValue::Create({2.9f, -1.5f, nan, 3e10f, 7.0f}));
    Add(second);
    EXPECT_EQ(model->log->addedTypes, (std::vector<int32_t>{2, -1, 7}));
    // The entity's own types are logged apart from the view's list, which reaches the new instance
    // unchanged.
    EXPECT_EQ(model->log->hideIds.back(), (std::vector<int32_t>{2, 4}));
}

TEST_F(ViewTest, ViewPropertyChangesReachTheHooksAsNotNewAndBoundsAreDrawnForAll) {
    class RecordingHook final : public InstanceHook {
    public:
        void Apply(IRenderEntity& /*entity*/, RenderModel& instance, bool isNew) override {
            calls.emplace_back(&instance, isNew);
        }
        // Supplying no instance leaves the builder to clone the model, which is why the bounds
        // count below appears in the model's log.
        KRIntrusivePointer<RenderModel> Provide(IRenderEntity& /*entity*/) override { return {}; }
        std::vector<std::pair<RenderModel*, bool>> calls;
    };
    RecordingHook hook;
    service.GetBuilder().AddHook(&hook);
    FixtureEntity& a = MakeEntity(1);
    FixtureEntity& b = MakeEntity(2);
    Add(a);
    Add(b);
    Send(MsgType::EntityViewPropertiesChanged, a);
    // The calls are a as new, b as new, then a again for the property change. The last one must
    // carry the instance a already had.
    ASSERT_EQ(hook.calls.size(), 3u);
    EXPECT_TRUE(hook.calls[0].second);
    EXPECT_EQ(hook.calls[2].first, View().FindRenderable(a)->GetInstance());
    EXPECT_FALSE(hook.calls[2].second);

    // The message names no entity, so it applies to each renderable. Both clones share one log,
    // hence the count of 2.
    KRIntrusivePointer<ObjectPointerMessage> bounds(new ObjectPointerMessage(MsgType::DrawBounds));
    messages.Send(bounds.Get());
    EXPECT_EQ(model->log->boundsDrawn, 2);
}

TEST_F(ViewTest, AReplacedInstanceIsDrawnFromThenOnAndTheOldOneLetGo) {
    class Replacer final : public IInstanceReplacer {
    public:
        KRIntrusivePointer<RenderModel> Replace(RenderModel& instance) override {
            seen = &instance;
            return answer;
        }
        KRIntrusivePointer<RenderModel> answer;
        RenderModel* seen = nullptr;
    };
    FixtureEntity& entity = MakeEntity(7);
    Add(entity);
    EntityRenderable* renderable = View().FindRenderable(entity);
    // This extra reference keeps the old instance alive after the swap, so its reference count can
    // still be read.
    KRIntrusivePointer<RenderModel> old(renderable->GetInstance());
    Replacer replacer;
    EXPECT_TRUE(renderable->ReplaceInstance(replacer)) << "no answer keeps the instance";
    EXPECT_EQ(replacer.seen, old.Get());
    EXPECT_EQ(renderable->GetInstance(), old.Get());

    // The fresh model has its own log. A submission there and none in Drawn() shows that the old
    // instance is no longer used.
    auto* fresh = new RecordingModel(model->materials, 0);
    replacer.answer = KRIntrusivePointer<RenderModel>(fresh);
    EXPECT_TRUE(renderable->ReplaceInstance(replacer));
    EXPECT_EQ(renderable->GetInstance(), fresh);
    EXPECT_EQ(old->GetRefCount(), 1) << "only this test holds the old instance";
    SubmitAll();
    EXPECT_EQ(fresh->log->submissions.size(), 1u);
    EXPECT_TRUE(Drawn().empty());
}

// --- Hidden mesh type registry

class RecordingReceiver final : public IHiddenTypeReceiver {
public:
    // Each call is kept as a separate copy, so the number of lists is also the number of
    // notifications.
    void SetHiddenTypes(const std::vector<int32_t>& types) override { lists.push_back(types); }
    std::vector<std::vector<int32_t>> lists;
};

TEST(HiddenMeshTypeRegistryTest, ReceiversGetTheSortedUnionOfEveryLayer) {
    KRMessageManager messages;
    HiddenMeshTypeRegistry registry;
    // Declared after the registry and the bus it points to, so it is destroyed before either of
    // them.
    HiddenMeshTypeListener listener(&registry, &messages);
    RecordingReceiver early;
    // A value of 1 adds the receiver and 0 removes it.
    auto hideable = [&](IHiddenTypeReceiver* receiver, int32_t value) {
        KRIntrusivePointer<HideableMeshMessage> message(
            new HideableMeshMessage(MsgType::AddOrRemoveHideableMesh, receiver, value));
        messages.Send(message.Get());
    };
    // The list replaces the whole content of the layer, so an empty list clears it.
    auto toggle = [&](std::vector<int32_t> types, int32_t layer) {
        KRIntrusivePointer<KRPropertyMap> payload = view_test::NewMap();
        KRPropertyMap::SetInt(*payload, StringToken("IntValue"), layer);
        payload->Set(StringToken("IntListValue"), NewListPropertyValue(std::move(types)));
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::ToggleHiddenMeshes, payload.Get()));
        messages.Send(message.Get());
    };

    // Joining brings the current list at once, here empty. The two toggles then bring 1, 3 and 1,
    // 3, 5; type 1 is in both layers but is listed once.
    hideable(&early, 1);
    toggle({3, 1}, 0);
    toggle({1, 5}, 2);
    EXPECT_EQ(registry.GetLayerCount(), 3u) << "layer 1 exists, empty";
    ASSERT_EQ(early.lists.size(), 3u);
    EXPECT_TRUE(early.lists[0].empty());
    EXPECT_EQ(early.lists[2], (std::vector<int32_t>{1, 3, 5}));

    RecordingReceiver late;
    hideable(&late, 1);
    // A late receiver gets one list with the present union, not a replay of the earlier changes.
    EXPECT_EQ(late.lists, (std::vector<std::vector<int32_t>>{{1, 3, 5}}));

    toggle({}, 2);
    // Clearing layer 2 removes type 5, but type 1 stays because layer 0 still holds it.
    EXPECT_EQ(late.lists.back(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(registry.GetLayerCount(), 3u) << "a layer is emptied, never removed";
    // The limit itself is the first index refused; the highest usable one is a step below it.
    toggle({9}, HiddenMeshTypeListener::kMaxLayers);
    EXPECT_EQ(registry.GetLayerCount(), 3u) << "a layer index past the limit is refused";

    // It never joined, so its removal must not send it anything.
    RecordingReceiver stranger;
    hideable(&stranger, 0);
    EXPECT_TRUE(stranger.lists.empty());
    hideable(&late, 0);
    EXPECT_TRUE(late.lists.back().empty()) << "a leaving receiver sees everything again";
    toggle({8}, 1);
    // The three lists came from joining, from the clearing of layer 2 and from leaving. Neither
    // the refused layer nor the change after leaving added one.
    EXPECT_EQ(late.lists.size(), 3u);
    EXPECT_EQ(early.lists.back(), (std::vector<int32_t>{1, 3, 8}));
    EXPECT_EQ(registry.GetReceiverCount(), 1u);
}

TEST(HiddenMeshTypeRegistryTest, TheViewRegistersWhileItLivesAndLeavesWithAnEmptyList) {
    KRMessageManager messages;
    FixtureResources resources;
    HiddenMeshTypeRegistry registry;
    HiddenMeshTypeListener listener(&registry, &messages);
    // Filled before the view exists, so the view can have the list only by receiving it when it
    // registers.
    registry.SetLayer({6}, 0);
    {
        ModelInstanceBuilder builder(nullptr);
        // The view is given the bus but not the registry, so it can join only by message. The
        // listener has to exist by now to receive it.
        EntityView view(&messages, &resources, &builder);
        EXPECT_EQ(view.GetHiddenTypes(), (std::vector<int32_t>{6}));
        EXPECT_EQ(registry.GetReceiverCount(), 1u);
    }
    // The inner scope has ended the view's life while the bus, listener and registry still exist,
    // so its departure can be received and counted.
    EXPECT_EQ(registry.GetReceiverCount(), 0u);
}

} // namespace
