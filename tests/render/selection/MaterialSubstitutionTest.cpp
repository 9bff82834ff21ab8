/*
 * Exercises the pieces that swap materials: a spec that copies named parameters and textures from
 * one material to another, a queue that draws items with prepared clones of an override, a sorted
 * vector of material pairs, a registry that ties clones to their sources and a cache of tinted
 * clones. A source material goes in, a clone comes out, and the copy spec or the tint decides what
 * the clone takes over. Parameter tests read real materials built by ValueMaterial, while texture
 * and queue tests use recording doubles that count clones and expose their slots.
 */
#include "SelectionDoubles.h"

#include "render/entity/TintModifier.h"
#include "render/ral/IRALEffect.h"
#include "render/selection/MaterialSubstitution.h"

#include <gtest/gtest.h>

namespace {

using scene_test::RecordingMaterial;
using scene_test::RecordingTexture;
using selection_test::ValueMaterial;
using selection_test::ValueOf;

using Values = std::vector<float>;

TEST(MaterialCopySpecTest, CopiesOnlyWhatBothMaterialsHaveAlike) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Values>> source;
        std::vector<std::pair<std::string, Values>> target;
        Values expected;
    };
    // In the third row the source holds 8 bytes and the target 4. The target must keep its 1 and
    // not take the first float, 7.
    const Case cases[] = {
        {"same size: copied", {{"AlphaRef", {7}}}, {{"AlphaRef", {1}}}, {7}},
        {"source lacks it: kept", {{"Other", {7}}}, {{"AlphaRef", {1}}}, {1}},
        {"sizes differ: kept", {{"AlphaRef", {7, 8}}}, {{"AlphaRef", {1}}}, {1}},
    };
    MaterialCopySpec copies;
    // The spec is given the name in lower case while both materials declare "AlphaRef", so the
    // first row passes only if names match regardless of case.
    copies.AddValueParameter(MakeParamName("alpharef"));
    for (const Case& c : cases) {
        auto source = ValueMaterial(c.source);
        auto target = ValueMaterial(c.target);
        copies.Copy(source.Get(), target.Get());
        // ValueOf answers -99 for a parameter it can't find, so a target without AlphaRef could
        // not pass for one that kept its 1.
        EXPECT_EQ(ValueOf(*target, "AlphaRef", 1), c.expected) << c.what;
    }
}

TEST(MaterialCopySpecTest, TexturesNeedBothSlotsAndASourceTexture) {
    scene_test::Log log;
    RecordingTexture own;
    RecordingTexture given;
    MaterialCopySpec copies;
    copies.AddTextureParameter(StringToken("DiffuseMap"));

    RecordingMaterial source(&log, "source");
    source.slotNames = {"DiffuseMap"};
    source.textures = {&given};
    RecordingMaterial withSlot(&log, "target");
    // The map sits in slot 0 of the source and slot 1 here, so a copy that reused the source's
    // index would write to "Other" instead.
    withSlot.slotNames = {"Other", "DiffuseMap"};
    withSlot.textures = {nullptr, &own};
    copies.Copy(&source, &withSlot);
    EXPECT_EQ(withSlot.textures[1], &given) << "both slots and a texture: copied";

    RecordingMaterial withoutSlot(&log, "bare");
    withoutSlot.slotNames = {"Other"};
    withoutSlot.textures = {&own};
    copies.Copy(&source, &withoutSlot);
    EXPECT_EQ(withoutSlot.textures[0], &own) << "the target lacks the slot: skipped";

    RecordingMaterial empty(&log, "empty");
    empty.slotNames = {"DiffuseMap"};
    empty.textures = {nullptr};
    // The first copy left the given texture in slot 1. Putting the target's own back lets the last
    // check tell "kept" from "overwritten with null".
    withSlot.textures = {nullptr, &own};
    copies.Copy(&empty, &withSlot);
    EXPECT_EQ(withSlot.textures[1], &own) << "an empty source slot leaves the target's texture";
}

class OverrideQueueTest : public ::testing::Test {
protected:
    // Items differ in nothing but their material, so any difference in the queue's substitutes
    // comes from the material alone.
    void Add(RenderQueue& queue, IRenderMaterial* material) {
        queue.Add(&renderable, material, &world, nullptr, {}, nullptr, 0);
    }

    // The log comes first because the context and the renderable are built with its address.
    scene_test::Log log;
    scene_test::RecordingDrawContext context{&log};
    scene_test::RecordingRenderable renderable{&log, "r"};
    Matrix44 world;
};

TEST_F(OverrideQueueTest, OneSubstitutePerDistinctMaterialPreparedFromIt) {
    RecordingTexture texture;
    RecordingMaterial highlight(&log, "highlight");
    highlight.slotNames = {"DiffuseMap"};
    highlight.textures = {nullptr};
    MaterialCopySpec copies;
    copies.AddTextureParameter(StringToken("DiffuseMap"));
    RecordingMaterial a(&log, "a");
    a.slotNames = {"DiffuseMap"};
    a.textures = {&texture};
    RecordingMaterial b(&log, "b");
    OverrideMaterialQueue queue(&context, nullptr, nullptr, &highlight, &copies);
    // Three items over two distinct materials: the second Add of a must reuse the clone made by
    // the first, which gives 3 items but 2 clones.
    Add(queue, &a);
    Add(queue, &a);
    Add(queue, &b);

    ASSERT_EQ(queue.GetItems().size(), 3u);
    EXPECT_EQ(highlight.cloneCount, 2);
    EXPECT_EQ(queue.GetSubstituteCount(), 2u);
    IRenderMaterial* forA = queue.GetItems()[0].material;
    EXPECT_EQ(queue.GetItems()[1].material, forA) << "the same material, the same substitute";
    EXPECT_NE(queue.GetItems()[2].material, forA);
    EXPECT_NE(forA, &highlight);
    EXPECT_EQ(forA->GetTexture(0), &texture) << "the substitute shows the mesh's texture";
    EXPECT_EQ(highlight.textures[0], nullptr) << "the override itself is untouched";
    // Asking again after the items are in answers the clone already queued, not a fresh one.
    EXPECT_EQ(queue.SubstituteFor(&a), forA);
}

// The copy spec is null here as well, so the queue must turn the item away before it needs either.
TEST_F(OverrideQueueTest, WithoutAnOverrideMaterialNothingIsQueued) {
    RecordingMaterial a(&log, "a");
    OverrideMaterialQueue queue(&context, nullptr, nullptr, nullptr, nullptr);
    Add(queue, &a);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetSubstituteCount(), 0u);
}

TEST(MaterialPairVectorTest, KeepsKeysSortedAndFindsThem) {
    scene_test::Log log;
    std::vector<std::unique_ptr<RecordingMaterial>> keys;
    for (int i = 0; i < 6; ++i) {
        keys.push_back(std::make_unique<RecordingMaterial>(&log, "k" + std::to_string(i)));
    }
    MaterialPairVector pairs;
    // Key i is stored with material (i + 1) % 6 as its value, so key 5 wraps round to material 0.
    // Keys 2 and 4 are left out.
    for (int i : {3, 0, 5, 1}) {
        pairs.FindOrInsert(keys[static_cast<size_t>(i)].get()) =
            KRIntrusivePointer<IRenderMaterial>(keys[static_cast<size_t>((i + 1) % 6)].get());
    }
    EXPECT_EQ(pairs.GetCount(), 4u);
    // The order is that of the pointers, which the heap decides, so neighbours are compared
    // instead of expecting a fixed sequence of names.
    for (size_t i = 1; i < pairs.GetPairs().size(); ++i) {
        EXPECT_LT(pairs.GetPairs()[i - 1].first.Get(), pairs.GetPairs()[i].first.Get());
    }
    EXPECT_EQ(pairs.Find(keys[5].get()), keys[0].get());
    // Material 2 is in the vector as the value of key 1. Finding nothing shows that the search
    // looks at keys alone.
    EXPECT_EQ(pairs.Find(keys[2].get()), nullptr);
    pairs.FindOrInsert(keys[5].get());
    EXPECT_EQ(pairs.GetCount(), 4u) << "a known key is not added again";
}

TEST(CloneOriginRegistryTest, LookupAnswersTheMaterialAndResyncsOnlyClones) {
    auto source = ValueMaterial({{"tintColor", {1, 2, 3, 4}}});
    KRIntrusivePointer<RenderMaterial> clone(source->Clone());
    auto stranger = ValueMaterial({{"tintColor", {5, 5, 5, 5}}});
    CloneOriginRegistry registry;
    registry.AddSyncParameter(MakeParamName("tintColor"));
    registry.Set(clone.Get(), source.Get());

    const float changed[4] = {9, 9, 9, 9};
    // The 16 bytes are four floats. The cast is there because the value reference takes a mutable
    // pointer.
    clone->FindParam(StringToken("tintColor"))->Write({const_cast<float*>(changed), 16});
    stranger->FindParam(StringToken("tintColor"))->Write({const_cast<float*>(changed), 16});

    // The resync is a side effect of Lookup, so the clone's value has to be read after this call.
    // Read before it, the clone would still show the 9s.
    EXPECT_EQ(registry.Lookup(clone.Get()), clone.Get());
    EXPECT_EQ(ValueOf(*clone, "tintColor", 4), (Values{1, 2, 3, 4}));
    EXPECT_EQ(registry.Lookup(stranger.Get()), stranger.Get());
    EXPECT_EQ(ValueOf(*stranger, "tintColor", 4), (Values{9, 9, 9, 9})) << "not a clone";
}

TEST(CloneOriginRegistryTest, ACloneFiledAgainResyncsFromItsNewSourceOnly) {
    auto first = ValueMaterial({{"tintColor", {1, 2, 3, 4}}});
    KRIntrusivePointer<RenderMaterial> clone(first->Clone());
    auto second = ValueMaterial({{"tintColor", {7, 7, 7, 7}}});
    CloneOriginRegistry registry;
    registry.AddSyncParameter(MakeParamName("tintColor"));
    registry.Set(clone.Get(), first.Get());
    // Syncing once from the first source makes sure that a later filing replaces a link already in
    // use, not just a fresh one.
    registry.Lookup(clone.Get());

    // The first source goes with its last reference once the clone is filed under another.
    registry.Set(clone.Get(), second.Get());
    first.Reset();
    EXPECT_EQ(registry.Lookup(clone.Get()), clone.Get());
    // A registry still following the first source would bring back 1, 2, 3, 4.
    EXPECT_EQ(ValueOf(*clone, "tintColor", 4), (Values{7, 7, 7, 7}));
}

TEST(TintOverrideCacheTest, OneTintedCloneperMaterialFiledWithItsSource) {
    TintModifier modifier(0.5f, TintModifier::kMultiply);
    TintOverrideCache cache(&modifier);
    auto a = ValueMaterial({{"tintColor", {1, 1, 1, 1}}});
    auto b = ValueMaterial({{"tintColor", {2, 2, 2, 1}}});

    IRenderMaterial* forA = cache.Map(a.Get());
    EXPECT_EQ(cache.Map(a.Get()), forA);
    IRenderMaterial* forB = cache.Map(b.Get());
    EXPECT_NE(forA, forB);
    EXPECT_EQ(cache.GetCloneCount(), 2u);
    // The tint multiplies the three colour floats by 0.5 and leaves the fourth, the alpha, at 1.
    EXPECT_EQ(ValueOf(*static_cast<RenderMaterial*>(forA), "tintColor", 4),
              (Values{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(ValueOf(*a, "tintColor", 4), (Values{1, 1, 1, 1})) << "the source is untouched";

    // The registry knows the clone's source: a resync restores the untinted colour.
    cache.GetRegistry().AddSyncParameter(MakeParamName("tintColor"));
    // Halving took b's clone from 2 to 1 in each colour float, so reading 2 again proves that the
    // value came from b. The parameter is registered after the clones were made, and Lookup still
    // honours it.
    cache.GetRegistry().Lookup(forB);
    EXPECT_EQ(ValueOf(*static_cast<RenderMaterial*>(forB), "tintColor", 4), (Values{2, 2, 2, 1}));
    // A null material has nothing to clone, and null comes back in its place.
    EXPECT_EQ(cache.Map(nullptr), nullptr);
}

} // namespace
