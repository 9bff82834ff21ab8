/*
 * Checks how a morph space is read from property text into groups, named targets and numbered
 * sections. Each test writes a small space, loads it through MorphSpaceFiles and looks targets up
 * by group and name with Find. Malformed sections keep their place but lose their vertices, so
 * that section numbers still line up with those of the mesh. Further tests cover missing and
 * repeated names, lists added by hand, and the loader with its size and reference counts.
 */
#include "MorphTestSupport.h"

#include "render/morph/MorphTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace morph_test;

// Offsets for two vertices, three floats each. With the indices 1 and 4, vertex 1 moves by (0.5,
// 0, 0) and vertex 4 by (0, 0, -1).
const char* const kGood = "0.5 0 0 0 0 -1";

struct SectionCase {
    const char* what;
    std::string section;
    // The section size as reported after reading. It survives even when the vertex lists are
    // refused.
    int32_t size;
    // How many vertices are kept, which can be lower than the count stated in the text.
    int32_t count;
    // Empty: the arrays hold zeros (or there are none).
    std::vector<uint32_t> indices;
    std::vector<float> offsets;
};

TEST(MorphSpaceRead, EverySectionEntryKeepsItsIndexAndOnlyMatchingListsMakeVertices) {
    // A count of 2 needs exactly 2 indices and 6 offsets. A mismatch either way drops all the
    // vertices instead of keeping the part that fits. The count 65537 is one more than the limit,
    // and 2147483647 vertices at 12 bytes of offsets each would not fit in 32 bits, so neither may
    // lead to an allocation from the stated number.
    const std::vector<SectionCase> cases = {
        {"matching lists", SectionOf(10, 2, "1 4", kGood), 10, 2, {1, 4}, {0.5f, 0, 0, 0, 0, -1}},
        {"one offset short", SectionOf(10, 2, "1 4", "0.5 0 0 0 0"), 10, 0, {}, {}},
        {"one index too many", SectionOf(10, 2, "1 4 5", kGood), 10, 0, {}, {}},
        {"no lists", Section("<Property name='NumVerts' type='int' val='2'/>"), 0, 0, {}, {}},
        {"a large count without lists",
         Section("<Property name='NumVerts' type='int' val='65536'/>"),
         0,
         0,
         {},
         {}},
        {"no vertices", SectionOf(10, 0, "", ""), 10, 0, {}, {}},
        {"a negative count", SectionOf(10, -3, "1 4", kGood), 10, 0, {}, {}},
        {"more vertices than a section can have",
         SectionOf(10, 65537, "1", "1 1 1"),
         10,
         0,
         {},
         {}},
        {"a count whose bytes overflow", SectionOf(10, 2147483647, "1", "1 1 1"), 10, 0, {}, {}},
        {"an entry that is no map", "<Property type='int' val='7'/>", 0, 0, {}, {}},
    };
    MorphSpaceFiles files;
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A good section follows the one under test. It must come out as section 1 whatever
        // happened to the first, since a skipped entry would shift it to 0.
        const auto space = files.Load(
            Space(Group("Body", Target("Tall", c.section + SectionOf(5, 1, "3", "0 2 0")))));
        ASSERT_NE(space, nullptr);
        const MorphTargetList* tall = space->Find("Body", "Tall");
        ASSERT_NE(tall, nullptr);
        ASSERT_EQ(tall->Count(), 2);
        const MorphTarget* section = tall->TargetAt(0);
        EXPECT_EQ(section->GetSectionSize(), c.size);
        // Has to hold before the pointer ranges below are built, as they trust this count.
        ASSERT_EQ(section->GetVertexCount(), c.count);
        const auto n = static_cast<size_t>(c.count);
        const std::vector<uint32_t> indices(section->GetIndices(), section->GetIndices() + n);
        const std::vector<float> offsets(section->GetOffsets(), section->GetOffsets() + 3 * n);
        // The expected lists are empty only where the count is 0, so the zero-filled vector has no
        // elements in these cases.
        EXPECT_EQ(indices, c.indices.empty() ? std::vector<uint32_t>(n, 0) : c.indices);
        EXPECT_EQ(offsets, c.offsets.empty() ? std::vector<float>(3 * n, 0.0f) : c.offsets);

        const MorphTarget* next = tall->TargetAt(1);
        ASSERT_EQ(next->GetVertexCount(), 1);
        EXPECT_EQ(next->GetIndices()[0], 3u);
        EXPECT_EQ(next->GetOffsets()[1], 2.0f);
        // One past the last section and a negative number both give null instead of reading
        // outside the list.
        EXPECT_EQ(tall->TargetAt(2), nullptr);
        EXPECT_EQ(tall->TargetAt(-1), nullptr);
    }
}

TEST(MorphSpaceRead, GroupsAndTargetsNeedTheirNames) {
    MorphSpaceFiles files;
    const std::string section = SectionOf(4, 1, "2", "1 0 0");
    const std::string nameless = "<Property type='propertymap'><Property name='MorphMeshSections' "
                                 "type='propertyvector'>" +
                                 section + "</Property></Property>";
    const std::string noTargets =
        "<Property type='propertymap'><Property name='Name' type='stringtoken' val='Tail'/>"
        "</Property>";
    const std::string textName =
        "<Property type='propertymap'><Property name='Name' type='string' val='Ears'/>"
        "<Property name='MorphTargets' type='propertyvector'>" +
        Target("Long", section) + "</Property></Property>";
    // Four groups go in and three come out: Tail has no target list and makes no group. A name
    // typed as a string works like a token, and a name that is present but empty still counts as a
    // name.
    const auto space = files.Load(Space(Group("Head", nameless + Target("Wide", section)) +
                                        noTargets + textName + Group("", Target("Odd", section))));
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->GroupCount(), 3) << "Head, Ears and the group named empty";
    // The target without a name is dropped, and the one after it is still read.
    EXPECT_EQ(space->TargetCount("Head"), 1);
    EXPECT_NE(space->Find("Head", "Wide"), nullptr);
    EXPECT_EQ(space->TargetCount("Tail"), 0);
    EXPECT_NE(space->Find("Ears", "Long"), nullptr);
    // Wide exists only in Head. Find does not fall back to other groups.
    EXPECT_EQ(space->Find("Ears", "Wide"), nullptr);
    EXPECT_EQ(space->Find("Paws", "Wide"), nullptr);
    const MorphTargetList* wide = space->Find("Head", "Wide");
    ASSERT_EQ(wide->Count(), 1);
    EXPECT_EQ(wide->TargetAt(0)->GetSectionSize(), 4);
}

TEST(MorphSpaceRead, ALaterTargetOfANameReplacesTheEarlier) {
    MorphSpaceFiles files;
    const auto space =
        files.Load(Space(Group("Head", Target("Wide", SectionOf(4, 1, "2", "1 0 0")) +
                                           Target("Wide", SectionOf(8, 1, "3", "0 1 0") +
                                                              SectionOf(8, 1, "1", "0 0 1"))) +
                         Group("Tail", Target("Wide", SectionOf(6, 1, "0", "0 0 0")))));
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->TargetCount("Head"), 1);
    const MorphTargetList* wide = space->Find("Head", "Wide");
    // Two sections, not three: the later target replaces the whole list and is not appended to the
    // earlier one.
    ASSERT_EQ(wide->Count(), 2);
    EXPECT_EQ(wide->TargetAt(0)->GetSectionSize(), 8);
    EXPECT_EQ(space->Find("Tail", "Wide")->TargetAt(0)->GetSectionSize(), 6)
        << "targets of a name in other groups stay apart";

    // Adding by hand replaces the same way; the earlier list goes (the leak checker sees it).
    auto replacement = std::make_unique<MorphTargetList>();
    // A null target still takes up a section. TargetAt returns an object without vertices for it,
    // so callers can tell it from a number out of range.
    replacement->Append(nullptr);
    // The morph space takes over the new list and frees the old one, so the pointer in wide must
    // not be used from here on.
    space->Add("Head", "Wide", std::move(replacement));
    ASSERT_EQ(space->Find("Head", "Wide")->Count(), 1);
    EXPECT_FALSE(space->Find("Head", "Wide")->TargetAt(0)->HasVertices());
    // A null list is stored as an empty one. The group is created, making Head, Tail and Legs, and
    // Find gives a list with count 0.
    space->Add("Legs", "Short", nullptr);
    EXPECT_EQ(space->GroupCount(), 3);
    EXPECT_EQ(space->Find("Legs", "Short")->Count(), 0);
}

TEST(MorphSpaceLoader, LoadsEitherFileAsAMorphSpaceAndRefusesWhatIsNoMap) {
    MorphSpaceFiles files;
    // Looked up by resource type. The loader lists no extensions, so a file name could not lead to
    // it.
    const LoaderEntry* entry = files.FindLoader(MorphSpaceResource::kResourceType);
    ASSERT_NE(entry, nullptr);
    const auto* loader = dynamic_cast<const MorphSpaceLoader*>(entry->loader.get());
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetAllocationLabel(), 34);
    EXPECT_TRUE(loader->GetExtensions().empty());
    EXPECT_EQ(loader->GetOpenKind(), 1);

    const auto space =
        files.Load(Space(Group("Head", Target("Wide", SectionOf(4, 2, "2 3", "1 0 0 0 1 0")))));
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->GetType(), 10);
    // Each vertex takes three 4-byte offsets and a 4-byte index, 16 bytes, so two vertices make
    // 32.
    EXPECT_EQ(space->GetSize(), 2u * 16u) << "three offsets and an index a vertex";
    EXPECT_EQ(space->GetRefCount(), 2) << "the cache's and ours";

    // A map without groups is a valid, empty morph space. Text that does not parse as a property
    // map gives null instead, so callers can tell the two apart.
    const auto empty = files.Load("<Property type='propertymap'/>");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GroupCount(), 0);
    EXPECT_EQ(files.Load("not a property map <<<"), nullptr);
}

} // namespace
