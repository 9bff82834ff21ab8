/*
 * Checks mesh instances that show a shared mesh with weighted morph targets added to its vertex
 * positions. The fixture loads one morph space from property text, and Make chains a weight list,
 * a MorphInstance and a ten-vertex mesh into a live instance. Asking that instance for
 * GetStreamLayout is what fills its own vertex copy, so the tests make that call first and then
 * read positions through the returned view. Expected values come from a simple formula for the
 * shared mesh plus the listed moves. The later tests cover the weight set on its own and the
 * mapper that makes live or baked instances.
 */
#include "MorphTestSupport.h"

#include "render/morph/MorphInstance.h"
#include "render/morph/MorphWeightSet.h"
#include "render/morph/MorphedGeometryMapper.h"
#include "render/morph/MorphedMeshInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace morph_test;

// Must match the section size of 10 that Faces writes. Index 10 in the Stray target counts on
// being the first one past the mesh.
constexpr int32_t kVertices = 10;

struct Position {
    float x, y, z;
};

// Steps by the stride of slot 0 from the position address and copies three floats out of the raw
// bytes. With the 24-byte vertices used here, vertex 7 starts at byte 168. There is no range
// check, so the vertex must lie inside the mesh and the view must have a position address.
Position At(const MeshStreamView& view, int32_t vertex) {
    Position p{};
    std::memcpy(&p,
                view.addresses->slots[VertexSlot::Position] +
                    static_cast<size_t>(vertex) * view.layout->slots[0].stride,
                sizeof p);
    return p;
}

// The position the shared mesh is expected to hold, different for each vertex so that a move
// landing on the wrong one shows up. Vertex 7 lies at (7, 14, 21).
Position Source(int32_t vertex) {
    const auto v = static_cast<float>(vertex);
    return {v, 2.0f * v, 3.0f * v};
}

// The Head group of a ten-vertex mesh, section 0 (section 1 only for Nose).
std::string Faces() {
    // A section's number is its place in the joined text, so the second SectionOf of Nose is
    // section 1. Stray has one index inside the mesh, 3, and gives the indices outside it an
    // offset of 9 that would be easy to see. Cheek and CheekBase list the same two vertices in
    // opposite order, so pairing offsets by list position would give wrong results.
    return Space(Group(
        "Head", Target("Nose", SectionOf(10, 1, "7", "1 0 0") + SectionOf(10, 1, "1", "0 0 5")) +
                    Target("NoseBase", SectionOf(10, 1, "7", "0.4 0 0")) +
                    Target("Chin", SectionOf(10, 3, "2 5 7", "0 1 0 0 1 0 0 1 0")) +
                    Target("ChinBase", SectionOf(10, 1, "5", "0 0.5 0")) +
                    Target("Stray", SectionOf(10, 4, "3 10 -1 4000", "0 0 1 9 9 9 9 9 9 9 9 9")) +
                    Target("Empty", SectionOf(10, 0, "", "")) +
                    Target("Cheek", SectionOf(10, 2, "5 2", "1 0 0 0 0 1")) +
                    Target("CheekBase", SectionOf(10, 2, "2 5", "0 0 0.5 0.5 0 0"))));
}

class MeshInstanceTest : public ::testing::Test {
protected:
    // The morph space is loaded anew for each test. A fatal failure here keeps the test body from
    // running with a null space.
    void SetUp() override {
        m_space = m_files.Load(Faces());
        ASSERT_NE(m_space, nullptr);
    }
    // A live instance over a fresh ten-vertex mesh with these weights.
    KRIntrusivePointer<MorphedMeshInstance> Make(std::vector<ListWeightSet::Entry> weights,
                                                 int32_t section = 0) {
        // The MorphInstance built below takes ownership of this set. The raw pointer is kept so
        // that a test can change weights behind a live instance. Another call replaces the
        // weights, mesh and morphs held by the fixture, so the members describe the newest
        // instance.
        m_weights = new ListWeightSet();
        m_weights->entries = std::move(weights);
        m_mesh = KRIntrusivePointer<InterleavedMesh>(MakeSharedMesh(kVertices, "Head", section));
        m_morphs = KRIntrusivePointer<MorphInstance>(new MorphInstance(m_space.Get(), m_weights));
        return KRIntrusivePointer<MorphedMeshInstance>(
            new MorphedMeshInstance(m_mesh.Get(), m_morphs.Get()));
    }

    MorphSpaceFiles m_files;
    KRIntrusivePointer<MorphSpaceResource> m_space;
    // Not owned here: valid as long as some holder keeps the MorphInstance alive, which m_morphs
    // does until the next Make.
    ListWeightSet* m_weights = nullptr;
    KRIntrusivePointer<InterleavedMesh> m_mesh;
    KRIntrusivePointer<MorphInstance> m_morphs;
};

// An offset relative to Source, not a final position.
struct Move {
    int32_t vertex;
    Position by;
};

struct ApplyCase {
    const char* what;
    std::vector<ListWeightSet::Entry> weights;
    // The section the shared mesh is made with. Targets lacking a section of that number add
    // nothing, as Chin does in the last case below.
    int32_t section;
    std::vector<Move> moves; // every other vertex stays where the shared mesh has it
};

TEST_F(MeshInstanceTest, PositionsAreTheSourcesPlusTheWeightedTargets) {
    // A target's offset is lessened by its reference's offset times the reference's weight, and
    // the rest is scaled by the target's own weight. For Chin at vertex 5 that is 1 - 0.5 x 0.004
    // = 0.998, while vertices 2 and 7, absent from ChinBase, move the full 1. Weights above one
    // are not clamped: Chin at 2 moves its vertices by 2.
    const std::vector<ApplyCase> cases = {
        {"a weight of 0.005 moves nothing", {{"Nose", 0.005f, {}}}, 0, {}},
        {"a negative weight moves nothing", {{"Nose", -0.5f, {}}}, 0, {}},
        {"half a target", {{"Nose", 0.5f, {}}}, 0, {{7, {0.5f, 0, 0}}}},
        // (1 - 0.4 x 1) x 0.5 = 0.3 from Nose; NoseBase also counts on its own: + 0.4.
        {"a reference target is taken off first",
         {{"Nose", 0.5f, "NoseBase"}, {"NoseBase", 1.0f, {}}},
         0,
         {{7, {0.7f, 0, 0}}}},
        // ChinBase weighs too little to count on its own, but still scales the reference.
        {"a reference moves only the vertices it lists and ends early",
         {{"Chin", 1.0f, "ChinBase"}, {"ChinBase", 0.004f, {}}},
         0,
         {{2, {0, 1, 0}}, {5, {0, 1.0f - 0.5f * 0.004f, 0}}, {7, {0, 1, 0}}}},
        {"vertices past the mesh are skipped", {{"Stray", 1.0f, {}}}, 0, {{3, {0, 0, 1}}}},
        // The file lists the target's vertices downwards; each still meets its reference.
        {"a reference meets vertices listed in any order",
         {{"Cheek", 1.0f, "CheekBase"}, {"CheekBase", 0.004f, {}}},
         0,
         {{2, {0, 0, 1.0f - 0.5f * 0.004f}}, {5, {1.0f - 0.5f * 0.004f, 0, 0}}}},
        {"targets add up",
         {{"Nose", 1.0f, {}}, {"Chin", 2.0f, {}}, {"Empty", 1.0f, {}}},
         0,
         {{2, {0, 2, 0}}, {5, {0, 2, 0}}, {7, {1, 2, 0}}}},
        {"the mesh's own section", {{"Nose", 1.0f, {}}, {"Chin", 1.0f, {}}}, 1, {{1, {0, 0, 5}}}},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto instance = Make(c.weights, c.section);
        // The view points at data held by the instance, so the instance has to outlive every read
        // through it.
        const MeshStreamView view = instance->GetStreamLayout();
        for (int32_t v = 0; v < kVertices; ++v) {
            // Every vertex is compared, not just the moved ones, so an offset that strays to a
            // neighbour fails the case too.
            Position expected = Source(v);
            for (const Move& move : c.moves) {
                if (move.vertex == v) {
                    expected = {expected.x + move.by.x, expected.y + move.by.y,
                                expected.z + move.by.z};
                }
            }
            const Position got = At(view, v);
            // Weighted sums round, so a few units in the last place are allowed here. Tests with
            // weights such as 0.25 can compare exactly.
            EXPECT_FLOAT_EQ(got.x, expected.x) << "vertex " << v;
            EXPECT_FLOAT_EQ(got.y, expected.y) << "vertex " << v;
            EXPECT_FLOAT_EQ(got.z, expected.z) << "vertex " << v;
        }
        // Vertex 7 is the one most cases move, so writing through to the shared mesh would show
        // here.
        EXPECT_EQ(At(MeshStreamView{&m_mesh->layout, &m_mesh->addresses}, 7).x, 7.0f)
            << "the shared mesh is untouched";
    }
}

TEST_F(MeshInstanceTest, TheLayoutIsACopyWhosePositionsLieInItsOwnAlignedData) {
    const auto instance = Make({{"Nose", 1.0f, {}}});
    EXPECT_EQ(instance->GetVertexData(), nullptr) << "nothing until the layout is asked for";
    const MeshStreamView view = instance->GetStreamLayout();
    ASSERT_NE(instance->GetVertexData(), nullptr);
    // The copy starts on a 32-byte boundary, which a plain float array would not promise.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(instance->GetVertexData()) % 32, 0u);
    EXPECT_EQ(view.addresses->slots[VertexSlot::Position], instance->GetVertexData());
    EXPECT_EQ(view.addresses->slots[VertexSlot::Normal],
              m_mesh->addresses.slots[VertexSlot::Normal])
        << "only slot 0 moves to the copy";
    // Compares the layout byte for byte, padding included, so the instance must hold a full copy
    // rather than selected fields.
    EXPECT_EQ(std::memcmp(view.layout, &m_mesh->layout, sizeof(VertexStreamLayout)), 0);
    EXPECT_EQ(instance->GetVertexCount(), kVertices);
    EXPECT_EQ(instance->GetIndexCount(), 3);
    EXPECT_EQ(instance->GetIndexData(), m_mesh->GetIndexData());
    EXPECT_EQ(instance->GetMorphKey(), StringToken("Head"));
    EXPECT_FALSE(instance->IsBaked());

    // The copy holds the whole interleaved vertex: normals come along.
    float normal[3];
    // Vertex 7 begins at 7 x 24 = 168, and its normal follows the 12 bytes of position, at byte
    // 180. The target moves positions alone, so the normal's y is still 1.
    std::memcpy(normal, instance->GetVertexData() + 7 * 24 + 12, sizeof normal);
    EXPECT_EQ(normal[1], 1.0f);
}

// Takes what read position gives.
class PointBuffer final : public IVertexReadBuffer {
public:
    // Hands out the same three floats at each call and refuses anything over 12 bytes, so a reader
    // that asked for a whole vertex would get null.
    void* Reserve(uint32_t bytes) override { return bytes <= sizeof point ? point : nullptr; }
    void Commit() override { ++commits; }
    float point[3] = {};
    int commits = 0;
};

TEST_F(MeshInstanceTest, ALiveInstanceRebuildsFromTheSourceAtEveryRequest) {
    const auto instance = Make({{"Nose", 1.0f, {}}});
    PointBuffer point;
    // ReadPosition does not build the copy by itself. It fails until a layout request has filled
    // it.
    EXPECT_FALSE(instance->ReadPosition(7, VertexSlot::Position, point))
        << "the layout starts empty";
    instance->GetStreamLayout();
    // Each request starts again from the shared mesh: 7 + 1 = 8. Adding onto the previous result
    // would give 9.
    EXPECT_EQ(At(instance->GetStreamLayout(), 7).x, 8.0f) << "asked twice, moved once";
    ASSERT_TRUE(instance->ReadPosition(7, VertexSlot::Position, point));
    EXPECT_EQ(point.point[0], 8.0f);
    // The vertex count itself is the first index out of range.
    EXPECT_FALSE(instance->ReadPosition(kVertices, VertexSlot::Position, point));
    ASSERT_EQ(instance->GetEntries().size(), 1u);

    // Changed without telling the instance. The next request reads the weights again, so x becomes
    // 7 + 0.25.
    m_weights->entries[0].weight = 0.25f;
    EXPECT_EQ(At(instance->GetStreamLayout(), 7).x, 7.25f);
    // With no target left to apply, the copy must still be put back to the source, or the last
    // shape would stay on screen.
    m_weights->entries[0].weight = 0.0f;
    EXPECT_EQ(At(instance->GetStreamLayout(), 7).x, 7.0f);
    EXPECT_TRUE(instance->GetEntries().empty());
}

TEST_F(MeshInstanceTest, BakingKeepsTheShapeAndLetsGoOfTheMorphs) {
    const auto instance = Make({{"Nose", 1.0f, {}}});
    // Counts the fixture's reference as well as the instance's, so baking should lower it by
    // exactly one.
    const int32_t held = m_morphs->GetRefCount();
    // No layout was asked for before this, so Bake has to apply the current weights itself before
    // it drops the morphs.
    instance->Bake();
    EXPECT_TRUE(instance->IsBaked());
    EXPECT_EQ(instance->GetMorphInstance(), nullptr);
    EXPECT_TRUE(instance->GetEntries().empty());
    EXPECT_EQ(m_morphs->GetRefCount(), held - 1);

    // The set is still alive because the fixture holds the MorphInstance. If the baked instance
    // still followed it, x would be 7 + 3 = 10 instead of 8.
    m_weights->entries[0].weight = 3.0f;
    instance->ApplyMorphs();
    EXPECT_EQ(At(instance->GetStreamLayout(), 7).x, 8.0f);
    EXPECT_EQ(At(instance->GetStreamLayout(), 6).x, 6.0f);
}

TEST_F(MeshInstanceTest, PositionsThatAreNoFloatsAreShownAsTheyAre) {
    const auto instance = Make({{"Nose", 1.0f, {}}});
    // Set after the instance was made but before its first layout request, which is when the
    // format is looked at. Two-byte components cannot take float offsets, so the view keeps the
    // shared address and no copy is made.
    m_mesh->layout.slots[VertexSlot::Position].bytesPerComponent = 2;
    const MeshStreamView view = instance->GetStreamLayout();
    EXPECT_EQ(view.addresses->slots[VertexSlot::Position],
              m_mesh->addresses.slots[VertexSlot::Position]);
    EXPECT_EQ(instance->GetVertexData(), nullptr);

    // Without a source the instance answers nothing.
    MorphedMeshInstance orphan(nullptr, nullptr);
    EXPECT_EQ(orphan.GetVertexCount(), 0);
    EXPECT_EQ(orphan.GetIndexData(), nullptr);
    // The layout pointer is valid even with no source, so callers can read a vertex count of 0
    // without a null check.
    EXPECT_EQ(orphan.GetStreamLayout().layout->vertexCount, 0);
}

TEST(MorphWeightSet, KeepsOneEntryPerTargetInTokenOrder) {
    MorphWeightSet weights;
    const StringToken nose("Nose"), chin("Chin"), ears("Ears"), head("Head"), face("Face");
    weights.SetWeight(nose, 0.5f, head);
    weights.SetWeight(chin, 0.25f, head);
    weights.SetWeight(ears, 1.0f, StringToken());
    ASSERT_EQ(weights.Count(), 3);
    // Strictly ascending order also rules out duplicates, since two equal targets would fail the
    // comparison.
    for (int32_t i = 1; i < weights.Count(); ++i) {
        EXPECT_TRUE(weights.GetEntries()[i - 1].target < weights.GetEntries()[i].target);
    }

    // A known target keeps the count and takes the new weight and group.
    weights.SetWeight(chin, 0.75f, face);
    EXPECT_EQ(weights.Count(), 3);
    float weight = -1.0f;
    EXPECT_TRUE(weights.FindWeight(chin, weight));
    EXPECT_EQ(weight, 0.75f);
    // Token order need not be alphabetical, so chin's index is looked up rather than assumed.
    for (int32_t i = 0; i < weights.Count(); ++i) {
        StringToken target, group;
        weights.GetEntry(i, target, weight, group);
        if (target == chin) {
            EXPECT_EQ(group, face);
        }
    }

    // Misses and indices outside the entries write nothing.
    weight = -1.0f;
    EXPECT_FALSE(weights.FindWeight(StringToken("Tail"), weight));
    EXPECT_EQ(weight, -1.0f);
    // Covers below the range, the count itself and far beyond it. The preset values show that the
    // outputs are left alone.
    for (int32_t index : {-1, 3, 1000}) {
        StringToken target("Kept"), group("Kept");
        weights.GetEntry(index, target, weight, group);
        EXPECT_EQ(target, StringToken("Kept"));
        EXPECT_EQ(group, StringToken("Kept"));
        EXPECT_EQ(weight, -1.0f);
    }
}

TEST_F(MeshInstanceTest, TheMapperMorphsEachMeshOverOneInstanceAndBakesWhenAsked) {
    auto* weights = new MorphWeightSet();
    // The MorphInstance below owns this set. The pointer stays usable for the weight changes in
    // the loop because morphs outlives it.
    weights->SetWeight(StringToken("Nose"), 1.0f, StringToken());
    KRIntrusivePointer<MorphInstance> morphs(new MorphInstance(m_space.Get(), weights));
    auto mesh = KRIntrusivePointer<InterleavedMesh>(MakeSharedMesh(kVertices, "Head", 0));

    for (bool bake : {false, true}) {
        SCOPED_TRACE(bake);
        // Taken anew each round. The mapped mesh of the round before is gone by then, so its
        // reference does not count.
        const int32_t held = morphs->GetRefCount();
        KRIntrusivePointer<MeshGeometry> mapped;
        {
            // The mapper holds its own reference to the morphs. This scope ends it before the
            // counts below, which then show only what the mapped mesh holds.
            MorphedGeometryMapper mapper(morphs.Get(), bake);
            EXPECT_EQ(morphs->GetRefCount(), held + 1);
            mapped = mapper.Map(mesh.Get());
            EXPECT_EQ(mapper.Map(nullptr), nullptr);
        }
        auto* morphed = dynamic_cast<MorphedMeshInstance*>(mapped.Get());
        ASSERT_NE(morphed, nullptr);
        // One reference means the mapper kept none: the caller is the sole owner of what Map
        // returns.
        EXPECT_EQ(morphed->GetRefCount(), 1);
        EXPECT_EQ(morphed->GetSource(), mesh.Get());
        EXPECT_EQ(morphed->IsBaked(), bake);
        // A baked copy has let go of the morphs; a live one holds them.
        EXPECT_EQ(morphs->GetRefCount(), bake ? held : held + 1);
        EXPECT_EQ(At(morphed->GetStreamLayout(), 7).x, 8.0f);

        // A live copy follows later weights; a baked one keeps its shape.
        weights->SetWeight(StringToken("Nose"), 2.0f, StringToken());
        EXPECT_EQ(At(morphed->GetStreamLayout(), 7).x, bake ? 8.0f : 9.0f);
        // Restores the weight so that the baking round also starts from 7 + 1 = 8.
        weights->SetWeight(StringToken("Nose"), 1.0f, StringToken());
    }
}

} // namespace
