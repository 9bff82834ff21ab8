/*
 * Tests a store that keeps models, values and material override records by GUID. Reference counts
 * show who holds an object at each step: a count of one means only the test's own pointer is left.
 * MappedModel counts calls to MapMaterials, which shows whether Apply reached the model.
 */
#include "camera/InstanceAppearanceStore.h"
#include "CameraTestDoubles.h"
#include "render/morph/RenderModel.h"
#include "world/setting/MaterialOverrideTable.h"

#include <gtest/gtest.h>

using namespace camera_test;

namespace {

// Adds nothing to its base; it gives the tests an object whose reference count they can read.
class Counted final : public KRURefCounted {};

// A model that tells whether its materials were mapped.
class MappedModel final : public RenderModel {
public:
    MappedModel() : RenderModel(UnicodeStringToken(u"m")) {}
    // Leaves the mapper alone and only counts, so no real materials are needed.
    void MapMaterials(MaterialMapper& /*mapper*/) override { ++mapped; }
    int mapped = 0;
};

Desc WithGuid(uint32_t guid) {
    Desc desc;
    KRPropertyMap::SetUnsignedIntValue(*desc, StringToken("GUID"), guid);
    return desc;
}

} // namespace

TEST(InstanceAppearanceStoreTest, ModelsAreKeptPerGuidWithOneReferenceEach) {
    InstanceAppearanceStore store;
    KRIntrusivePointer<Counted> first(new Counted());
    KRIntrusivePointer<Counted> second(new Counted());
    KRIntrusivePointer<Counted> state(new Counted());

    EXPECT_EQ(store.GetModel(*Desc()), nullptr) << "no GUID";
    EXPECT_EQ(first->GetRefCount(), 1);

    // The pointer passed in is a temporary that is gone after the call, so a count of 2 is the
    // test's reference plus the store's.
    store.Set(5, KRIntrusivePointer<KRURefCounted>(first.Get()), nullptr);
    EXPECT_EQ(first->GetRefCount(), 2);
    store.Set(5, KRIntrusivePointer<KRURefCounted>(second.Get()),
              KRIntrusivePointer<KRURefCounted>(state.Get()));
    EXPECT_EQ(store.GetModelCount(), 1u);
    EXPECT_EQ(first->GetRefCount(), 1) << "the replaced model lost the store's reference";
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(store.GetValue(5), state.Get());
    EXPECT_EQ(store.GetValue(6), nullptr);
    {
        // The block ends the returned pointer's life before Clear, taking the count from 3 back to
        // 2.
        KRIntrusivePointer<KRURefCounted> got = store.GetModel(*WithGuid(5));
        EXPECT_EQ(got.Get(), second.Get());
        EXPECT_EQ(second->GetRefCount(), 3) << "the caller's own";
    }
    EXPECT_EQ(store.GetModel(*WithGuid(6)), nullptr);

    // Clearing drops the value along with the model, so both counts fall back to one.
    store.Clear();
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(state->GetRefCount(), 1);
}

TEST(InstanceAppearanceStoreTest, RecordsAreMadeOnlyWhenAskedAndOnlyOnce) {
    InstanceAppearanceStore store;
    // With false this is only a lookup: it returns null and must leave no record behind.
    EXPECT_EQ(store.FindOrCreate(9, false), nullptr);
    EXPECT_EQ(store.GetRecordCount(), 0u);
    MaterialOverrideTable* made = store.FindOrCreate(9, true);
    ASSERT_NE(made, nullptr);
    // Once the record exists, the flag makes no difference and the same pointer comes back.
    EXPECT_EQ(store.FindOrCreate(9, true), made);
    EXPECT_EQ(store.FindOrCreate(9, false), made);
    EXPECT_EQ(store.GetRecordCount(), 1u);
}

TEST(InstanceAppearanceStoreTest, ApplyBindsOnlyGeneratedTexturesAndAlwaysLetsTheTargetGo) {
    InstanceAppearanceStore store;
    KRIntrusivePointer<MappedModel> model(new MappedModel());
    // Makes a record without an override, to tell that case apart from having no record at all.
    store.FindOrCreate(3, true);
    store.Apply(*WithGuid(3), KRIntrusivePointer<RenderModel>(model.Get()));
    EXPECT_EQ(model->mapped, 0) << "an empty record leaves the target alone";
    EXPECT_EQ(model->GetRefCount(), 1);

    // Now the record has an object to bind, so the next Apply maps the materials once.
    store.FindOrCreate(3, true)->SetOverride(KRIntrusivePointer<KRURefCounted>(new Counted()), {});
    store.Apply(*WithGuid(3), KRIntrusivePointer<RenderModel>(model.Get()));
    EXPECT_EQ(model->mapped, 1);
    // GUID 4 has no record, so the model is left alone and the count stays at 1.
    store.Apply(*WithGuid(4), KRIntrusivePointer<RenderModel>(model.Get()));
    EXPECT_EQ(model->mapped, 1);
    EXPECT_EQ(model->GetRefCount(), 1);
}
