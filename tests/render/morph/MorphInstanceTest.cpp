/*
 * Checks how a MorphInstance turns weights into the list of targets to apply, and how the data
 * around it is read. CollectActive is given a group name and a section number. It walks the weight
 * set, drops what is too light or absent from the morph space, and pairs each remaining target
 * with its base. Ownership is checked through reference counts and a weight set that reports its
 * destruction. The remaining tests read descriptors from property maps and check that a render
 * model keeps no reference to morph data.
 */
#include "MorphTestSupport.h"

#include "render/morph/AttachmentDescriptor.h"
#include "render/morph/MorphInstance.h"
#include "render/morph/MorphInstanceDescReader.h"
#include "render/morph/RenderModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace morph_test;

// Head: Big has sections 0 and 1, Small only 0, Base 0 and 1. Tail: Big, section 0.
std::string HeadAndTail() {
    // Each section has the same content, so only its address tells one from another. Joining the
    // text twice gives a target sections 0 and 1.
    const std::string one = SectionOf(4, 1, "2", "1 0 0");
    return Space(
        Group("Head", Target("Big", one + one) + Target("Small", one) + Target("Base", one + one)) +
        Group("Tail", Target("Big", one)));
}

// One collected entry by name. The test looks the names up in the morph space to get the pointers
// it compares.
struct Expected {
    const char* target;
    float weight;
    const char* reference; // null: none
    float referenceWeight;
};

struct CollectCase {
    const char* what;
    std::vector<ListWeightSet::Entry> weights;
    int32_t section;
    // In the order of the weight entries, which the result must keep.
    std::vector<Expected> collected;
};

TEST(MorphInstance, CollectsTheTargetsAboveTheEpsilonWithTheirBases) {
    MorphSpaceFiles files;
    const auto space = files.Load(HeadAndTail());
    ASSERT_NE(space, nullptr);
    // The threshold is 0.0055 and a weight must be greater than it. A base's target and its weight
    // are looked up separately: Huge is not in the group, so the reference is null, yet its
    // entry's weight of 2 is still reported. A base with enough weight, like Base at 0.8, is also
    // collected as a target of its own.
    const std::vector<CollectCase> cases = {
        {"exactly the epsilon is not collected", {{"Big", 0.0055f, {}}}, 0, {}},
        {"just above it is", {{"Big", 0.0056f, {}}}, 0, {{"Big", 0.0056f, nullptr, 0.0f}}},
        {"negative weights are not", {{"Big", -0.5f, {}}}, 0, {}},
        {"targets missing from the group are skipped",
         {{"Huge", 1.0f, {}}, {"Small", 0.5f, {}}},
         0,
         {{"Small", 0.5f, nullptr, 0.0f}}},
        {"a target without that section is skipped",
         {{"Small", 1.0f, {}}, {"Big", 0.25f, {}}},
         1,
         {{"Big", 0.25f, nullptr, 0.0f}}},
        {"a base brings its section and its weight",
         {{"Big", 0.5f, "Base"}, {"Base", 0.8f, {}}},
         1,
         {{"Big", 0.5f, "Base", 0.8f}, {"Base", 0.8f, nullptr, 0.0f}}},
        {"a base without an entry weighs 0",
         {{"Big", 0.5f, "Base"}},
         0,
         {{"Big", 0.5f, "Base", 0.0f}}},
        {"a base missing from the group gives none",
         {{"Big", 0.5f, "Huge"}, {"Huge", 2.0f, {}}},
         0,
         {{"Big", 0.5f, nullptr, 2.0f}}},
    };
    for (const CollectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Ownership passes to the MorphInstance on the next lines, so the test does not delete it.
        auto* weights = new ListWeightSet();
        weights->entries = c.weights;
        const KRIntrusivePointer<MorphInstance> instance(new MorphInstance(space.Get(), weights));
        // Starts with three blank entries to show that CollectActive replaces the contents instead
        // of adding to them.
        std::vector<MorphEntry> out(3);
        instance->CollectActive(out, "Head", c.section);
        // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
        ASSERT_EQ(out.size(), c.collected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const Expected& e = c.collected[i];
            // Entries point at the morph space's own targets, not at copies, so the space must
            // outlive them.
            EXPECT_EQ(out[i].target, space->Find("Head", e.target)->TargetAt(c.section));
            EXPECT_EQ(out[i].weight, e.weight);
            EXPECT_EQ(out[i].reference, e.reference != nullptr
                                            ? space->Find("Head", e.reference)->TargetAt(c.section)
                                            : nullptr);
            EXPECT_EQ(out[i].referenceWeight, e.referenceWeight);
        }
    }
}

// Counts its own destruction.
class WatchedWeights final : public IMorphWeightSet {
public:
    // The counter belongs to the test and is written from the destructor, so it must outlive this
    // object.
    explicit WatchedWeights(int* destroyed) : m_destroyed(destroyed) {}
    ~WatchedWeights() override { ++*m_destroyed; }
    // Reports no entries, so collecting from this set gives an empty result.
    int32_t Count() const override { return 0; }
    void GetEntry(int32_t, StringToken&, float&, StringToken&) const override {}
    bool FindWeight(const StringToken&, float&) const override { return false; }
    void SetWeight(const StringToken&, float, const StringToken&) override {}

private:
    int* m_destroyed;
};

TEST(MorphInstance, HoldsItsMorphSpaceAndOwnsItsWeights) {
    MorphSpaceFiles files;
    const auto space = files.Load(HeadAndTail());
    ASSERT_NE(space, nullptr);
    // Taken before the instance exists, so the count includes the loader's and the test's own
    // references and only the difference matters.
    const int32_t before = space->GetRefCount();
    int destroyed = 0;
    {
        const KRIntrusivePointer<MorphInstance> instance(
            new MorphInstance(space.Get(), new WatchedWeights(&destroyed)));
        EXPECT_EQ(space->GetRefCount(), before + 1);
        std::vector<MorphEntry> out(1);
        instance->CollectActive(out, "Tail", 0);
        EXPECT_TRUE(out.empty());
    }
    // Exactly one: zero would be a leak, and two a double delete.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(space->GetRefCount(), before);

    // Without a morph space or weights nothing is collected.
    MorphInstance bare(nullptr, nullptr);
    // The leftover entry must be cleared even when there is nothing to collect from.
    std::vector<MorphEntry> out(1);
    bare.CollectActive(out, "Head", 0);
    EXPECT_TRUE(out.empty());
}

TEST(MorphInstanceDescReader, AddsEveryEntryWithItsDefaults) {
    MorphSpaceFiles files;
    // The vector holds three maps and one int. The int is passed over and does not count, while
    // the empty map still adds an entry, with an empty target.
    const auto map = files.LoadMap(
        "<Property type='propertymap'><Property name='MorphInstanceDesc' type='propertyvector'>"
        "<Property type='propertymap'>"
        "<Property name='MorphTargetName' type='stringtoken' val='Big'/>"
        "<Property name='MorphWeight' type='float' val='0.75'/>"
        "<Property name='MorphBaseName' type='stringtoken' val='Base'/></Property>"
        "<Property type='int' val='3'/>"
        "<Property type='propertymap'>"
        "<Property name='MorphTargetName' type='stringtoken' val='Small'/></Property>"
        "<Property type='propertymap'/>"
        "</Property></Property>");
    ASSERT_NE(map, nullptr);
    // Read borrows the set by reference, so it can live on the stack here, unlike one handed to a
    // MorphInstance.
    ListWeightSet weights;
    EXPECT_EQ(MorphInstanceDescReader().Read(*map, weights), 3);
    ASSERT_EQ(weights.entries.size(), 3u);
    EXPECT_EQ(weights.entries[0].target, StringToken("Big"));
    EXPECT_EQ(weights.entries[0].weight, 0.75f);
    EXPECT_EQ(weights.entries[0].base, StringToken("Base"));
    EXPECT_EQ(weights.entries[1].target, StringToken("Small"));
    // A missing weight reads as 0, so such a target is listed but stays below the collecting
    // threshold.
    EXPECT_EQ(weights.entries[1].weight, 0.0f);
    EXPECT_TRUE(weights.entries[1].base.IsEmpty());
    EXPECT_TRUE(weights.entries[2].target.IsEmpty());

    const auto none = files.LoadMap("<Property type='propertymap'/>");
    ASSERT_NE(none, nullptr);
    // A map with no descriptor list is not an error. It just adds nothing.
    EXPECT_EQ(MorphInstanceDescReader().Read(*none, weights), 0);
}

TEST(AttachmentDescriptor, ReadsItsNamesAndIsOptionalUnlessToldOtherwise) {
    MorphSpaceFiles files;
    const auto full = files.LoadMap(
        "<Property type='propertymap'><Property name='Name' type='stringtoken' val='Hat'/>"
        "<Property name='RigidBoneName' type='stringtoken' val='HeadBone'/>"
        "<Property name='Optional' type='bool' val='0'/>"
        "<Property name='Attachments' type='propertyvector'>"
        "<Property type='stringtoken' val='Brim'/><Property type='int' val='1'/>"
        "<Property type='string' val='Band'/></Property></Property>");
    ASSERT_NE(full, nullptr);
    AttachmentDescriptor descriptor;
    descriptor.Read(*full);
    EXPECT_EQ(descriptor.name, StringToken("Hat"));
    EXPECT_EQ(descriptor.rigidBoneName, StringToken("HeadBone"));
    EXPECT_FALSE(descriptor.optional);
    // Names may be typed as tokens or as plain strings. The int between them is skipped, and the
    // order of the rest is kept.
    EXPECT_EQ(descriptor.attachments, (std::vector<StringToken>{"Brim", "Band"}));

    const auto bare = files.LoadMap("<Property type='propertymap'/>");
    ASSERT_NE(bare, nullptr);
    // Reads into the same descriptor on purpose. Values from the first map must be reset to their
    // defaults, so optional goes from false back to true and the attachment list empties.
    descriptor.Read(*bare);
    EXPECT_TRUE(descriptor.optional);
    EXPECT_TRUE(descriptor.name.IsEmpty());
    EXPECT_TRUE(descriptor.attachments.empty());
}

TEST(RenderModel, IsAModelResourceWhoseMorphDataIsOnlyLetGo) {
    MorphSpaceFiles files;
    const auto space = files.Load(HeadAndTail());
    ASSERT_NE(space, nullptr);
    const KRIntrusivePointer<RenderModel> model(new RenderModel(UnicodeStringToken(u"lion.hkx")));
    EXPECT_EQ(model->GetType(), 12);
    const KRIntrusivePointer<KRURefCounted> selection(new KRURefCounted());
    // Counted before the call, while the model already exists, so any reference the model kept
    // would show up as a higher count afterwards.
    const int32_t spaceRefs = space->GetRefCount();
    model->ApplyMorphData(space, selection, false);
    EXPECT_EQ(space->GetRefCount(), spaceRefs);
    // The one reference left is the test's own.
    EXPECT_EQ(selection->GetRefCount(), 1);
}

} // namespace
