/*
 * Tests helpers that turn scene data into things the physics and drawing code can use, with small
 * stubs in place of meshes, entity lookup and drawing. On the water path, the collector claims
 * marked scene nodes, a volume set copies its entries, looks up the entity that shows each mesh
 * and hands the placed mesh to a submitter. The same set answers point queries and reports bodies
 * and probes while the world steps. Section bounds, anti-gravity and the skinned mesh queue are
 * tested apart from it, the last through global state that its test has to reset.
 */
#include "PhysicsTestWorld.h"
#include "SceneRecords.h"

#include "core/math/Plane.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsPoolSet.h"
#include "physics/scene/AntiGravityAction.h"
#include "physics/scene/SceneBounds.h"
#include "physics/scene/SkinnedMeshQueue.h"
#include "physics/scene/SurfaceNodeCollector.h"
#include "physics/water/WaterVolume.h"
#include "physics/water/WaterVolumeSet.h"
#include "render/scene/SceneObjects.h"
#include "render/util/Frustum.h"

#include <gtest/gtest.h>

#include <map>

using amv::asset::AssetFile;
using amv::asset::Object;
using amv::asset::Record;
using scene_records::AddGroup;
using scene_records::Attribute;
using scene_records::Node;
using scene_records::Translation;

namespace {

// Has no vertices and an empty name: the tests use a mesh only for its address and its reference
// count.
class StubMesh final : public ModelMesh {
public:
    const StringToken& GetMeshName() const override { return m_name; }
    int32_t GetVertexCount() const override { return 0; }
    bool GetVertexPosition(int32_t, uint32_t, Vector3&) override { return false; }

private:
    StringToken m_name;
};

// Counts every question, found or not, so a test can tell whether the set asked again or used an
// owner it already knew.
class MapOwners final : public ISurfaceOwnerLookup {
public:
    Entity* FindEntityForMesh(ModelMesh& mesh) override {
        ++asked;
        auto found = owners.find(&mesh);
        return found != owners.end() ? found->second : nullptr;
    }
    std::map<ModelMesh*, Entity*> owners;
    int asked = 0;
};

class RecordingSubmitter final : public ISurfaceMeshSubmitter {
public:
    void SubmitMesh(ModelMesh& mesh, StageList&, const RenderCamera*,
                    const Matrix44& placed) override {
        // Keeps the bare pointer without taking a reference, so the test must hold the mesh, while
        // the matrix is copied as it was at the call.
        submitted.push_back({&mesh, placed});
    }
    std::vector<std::pair<ModelMesh*, Matrix44>> submitted;
};

// Nodes: a root moved 1 along x, and three children marked with surface types 4, 3 and none.
std::vector<Record> SurfaceScene() {
    // The second argument is the parent's index, with -1 for the root. The water node's place in
    // the scene is therefore (1, 0, 0) + (0, 2, 0) = (1, 2, 0).
    std::vector<Record> nodes = {Node("root", -1, Translation(1, 0, 0)),
                                 Node("water", 0, Translation(0, 2, 0)), Node("lava", 0),
                                 Node("plain", 0)};
    AddGroup(nodes[1], "surface", {Attribute("hkSurfaceType", SceneAttributeKind::Int, {4})});
    AddGroup(nodes[2], "surface", {Attribute("hkSurfaceType", SceneAttributeKind::Int, {3})});
    // Has the right name and the water node's number but the wrong kind, so a reader that skips
    // the kind check would take this node for water.
    AddGroup(nodes[3], "surface", {Attribute("hkSurfaceType", SceneAttributeKind::Float, {4})});
    return nodes;
}

// A mesh (object 0) and, when named, its channel (object 1) holding the attributes in a group.
AssetFile BoundsFile(std::vector<Record> attributes,
                     const std::string& channel = "KRBoundingVolumes",
                     const std::string& group = "KRBoundingVolumes") {
    const amv::asset::KindRegistry& kinds = amv::asset::KindRegistry::Shared();
    AssetFile file;
    file.objects.push_back(amv::asset::MakeObject(kinds, amv::asset::kMeshKind));
    Object holder = amv::asset::MakeObject(kinds, amv::asset::kMeshChannelKind);
    // A channel names its mesh by number, which is why the mesh has to go into the file first, as
    // object 0.
    holder.payload.Set("mesh", uint32_t{0});
    holder.payload.Set("name", channel);
    AddGroup(holder.payload, group, std::move(attributes));
    file.objects.push_back(std::move(holder));
    return file;
}

Record FloatAttribute(const std::string& name, std::vector<float> numbers) {
    return Attribute(name, SceneAttributeKind::Float, std::move(numbers));
}

class WaterVolumeSetTest : public ::testing::Test {
protected:
    // A body whose box is [lower, upper] where it stands.
    void AddBox(const Vec3& lower, const Vec3& upper, uint32_t filter, uintptr_t owner) {
        // Corners (-5, 0, -5) and (5, 4, 5) give half extents (5, 2, 5) round a centre of (0, 2,
        // 0). The body never joins the world, and the local reference ends with this method, so
        // the set must keep whatever it needs of it.
        PhysRef<Body> body = MakeBody(Shape::MakeBox((upper - lower) * 0.5f),
                                      (lower + upper) * 0.5f, MotionType::Fixed);
        set.AddOwnedVolume(*body, filter, Matrix44(), owner);
    }

    amv::physics::World world;
    KRMessageManager messages;
    MapOwners owners;
    RecordingSubmitter submitter;
    // Holds the addresses of the members above, so it has to stay last: members are destroyed in
    // reverse order, and the set must go before the world and the messages it points to.
    WaterVolumeSet set{&world, &messages, {}, true, &owners, &submitter};
};

} // namespace

TEST(SurfaceNodeCollectorTest, ClaimsOnlyWaterSurfaceNodesWithTheirPlaceInTheScene) {
    const std::vector<Record> nodes = SurfaceScene();
    SurfaceNodeCollector collector;
    KRIntrusivePointer<StubMesh> mesh(new StubMesh());
    // The refused claims come first, so that the single entry counted after the good one also
    // proves that they left nothing behind.
    EXPECT_FALSE(collector.Claim(nodes, 0, 2, *mesh)) << "surface type 3";
    EXPECT_FALSE(collector.Claim(nodes, 0, 3, *mesh)) << "a float 4 is no surface type";
    EXPECT_FALSE(collector.Claim(nodes, 0, 0, *mesh)) << "no attribute";
    EXPECT_FALSE(collector.Claim(nodes, 0, 9, *mesh)) << "no such node";
    ASSERT_TRUE(collector.Claim(nodes, 0, 1, *mesh));
    ASSERT_EQ(collector.GetEntries().size(), 1u);
    const SurfaceNodeEntry& entry = collector.GetEntries()[0];
    EXPECT_EQ(entry.mesh.Get(), mesh.Get());
    // One reference is the test's own pointer and the other belongs to the entry.
    EXPECT_EQ(mesh->GetRefCount(), 2) << "the entry holds a reference";
    EXPECT_EQ(entry.nodeTransform.At(3, 0), 1.0f);
    EXPECT_EQ(entry.nodeTransform.At(3, 1), 2.0f);
    EXPECT_FALSE(entry.owner.IsValid());

    {
        // The set lives in its own scope so that its destructor has run before the last checks on
        // the collector and the reference count.
        WaterVolumeSet set(nullptr, nullptr, collector.GetEntries(), true, nullptr, nullptr);
        set.FollowCollector(&collector);
        ASSERT_TRUE(collector.Claim(nodes, 0, 1, *mesh));
        EXPECT_EQ(set.GetSurfaceNodes().size(), 2u) << "a later claim reaches the set";
        collector.Clear();
        EXPECT_TRUE(collector.GetEntries().empty());
        EXPECT_EQ(set.GetSurfaceNodes().size(), 2u) << "the set keeps its copies";
        // The test's pointer and the set's two copies remain; clearing the collector gave up only
        // the collector's own two references.
        EXPECT_EQ(mesh->GetRefCount(), 3);
    }
    EXPECT_EQ(collector.GetReceiver(), nullptr) << "the set let go of the collector";
    EXPECT_EQ(mesh->GetRefCount(), 1);
}

TEST(SectionBoundsProviderTest, ReadsTheSectionsSpheresAndBoxes) {
    SectionBoundsProvider provider;
    // An attribute's name is a section number and a shape, parted by a comma. The first two are
    // good for section 2. The others each break one rule: too many numbers, a third name part, no
    // proper section number, the Int kind, an unknown shape, or simply another section.
    const AssetFile file = BoundsFile({
        FloatAttribute("2,Sphere", {1, 2, 3, 0.5f}),
        FloatAttribute("02,AABox", {0, 0, 0, 2, 4, 6}),
        FloatAttribute("2,Sphere", {1, 2, 3, 4, 5}),
        FloatAttribute("2,Sphere,x", {1, 2, 3, 4}),
        FloatAttribute("x,Sphere", {1, 2, 3, 4}),
        FloatAttribute(",Sphere", {1, 2, 3, 4}),
        FloatAttribute("-0,Sphere", {1, 2, 3, 4}),
        Attribute("2,Sphere", SceneAttributeKind::Int, {1, 2, 3, 4}),
        FloatAttribute("2,Cone", {1, 2, 3, 4}),
        FloatAttribute("3,AABox", {0, 0, 0, 1, 1, 1}),
    });
    std::unique_ptr<BoundingVolumeSet> two = provider.GetSectionBounds(file, 0, 2);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->GetSpheres().size(), 1u);
    EXPECT_EQ(two->GetSpheres()[0].GetCentre(), Vector3(1, 2, 3));
    EXPECT_EQ(two->GetSpheres()[0].GetRadius(), 0.5f);
    ASSERT_EQ(two->GetBoxes().size(), 1u) << "a leading zero still names section 2";
    // The six numbers are two corners, (0, 0, 0) and (2, 4, 6). Half their sum is the centre and
    // half their difference the half extents, both (1, 2, 3).
    EXPECT_EQ(two->GetBoxes()[0].GetCentre(), Vector3(1, 2, 3));
    EXPECT_EQ(two->GetBoxes()[0].GetHalfExtents(), Vector3(1, 2, 3));

    // The sections written as "x", nothing and "-0" would all read as 0 with atoi, so asking for
    // section 0 shows whether any of them slipped through.
    EXPECT_EQ(provider.GetSectionBounds(file, 0, 0), nullptr) << "no section 0, whatever atoi says";
    EXPECT_EQ(provider.GetSectionBounds(file, 0, 5), nullptr) << "only another section: null";
    EXPECT_EQ(provider.GetSectionBounds(file, 0, 3)->GetBoxes().size(), 1u);
    EXPECT_EQ(provider.GetSectionBounds(file, 1, 2), nullptr) << "another mesh";

    // The same good attribute is put under a wrong channel name and then under a wrong group name;
    // both names have to match.
    const std::vector<Record> one = {FloatAttribute("2,Sphere", {1, 2, 3, 0.5f})};
    EXPECT_EQ(provider.GetSectionBounds(BoundsFile(one, "Other"), 0, 2), nullptr);
    EXPECT_EQ(provider.GetSectionBounds(BoundsFile(one, "KRBoundingVolumes", "Other"), 0, 2),
              nullptr);
}

// A box named by its two corners is the same box whichever corner comes first: with the
// larger first, the half extents came out negative and the section's box was culled while in view.
TEST(SectionBoundsProviderTest, ABoxsCornersMayComeInEitherOrder) {
    SectionBoundsProvider provider;
    // The first box has all three axes reversed and the second only x and z. Swapping whole
    // corners would mend just the first, so the order has to be settled axis by axis.
    const AssetFile file = BoundsFile({
        FloatAttribute("1,AABox", {2, 4, 6, 0, 0, 0}),
        FloatAttribute("1,AABox", {2, 0, 6, 0, 4, 0}),
    });
    const std::unique_ptr<BoundingVolumeSet> bounds = provider.GetSectionBounds(file, 0, 1);
    ASSERT_NE(bounds, nullptr);
    ASSERT_EQ(bounds->GetBoxes().size(), 2u);
    for (const AABox& box : bounds->GetBoxes()) {
        EXPECT_EQ(box.GetCentre(), Vector3(1, 2, 3));
        EXPECT_EQ(box.GetHalfExtents(), Vector3(1, 2, 3));
    }
    // Placed round the clip volume's origin, the section is in view.
    Matrix44 placed;
    // Moves the box's centre from (1, 2, 3) to the origin, which lies inside the clip volume of an
    // identity matrix.
    placed.Translation(-1.0f, -2.0f, -3.0f);
    EXPECT_FALSE(bounds->IsOutside(Frustum(Matrix44()), placed));
}

TEST(SectionBoundsProviderTest, AFileIndexedForAnImportAnswersAsAScanDoes) {
    const amv::asset::KindRegistry& kinds = amv::asset::KindRegistry::Shared();
    AssetFile file = BoundsFile({FloatAttribute("1,Sphere", {1, 2, 3, 0.5f})});
    const auto addChannel = [&](uint32_t mesh, std::vector<Record> attributes) {
        Object holder = amv::asset::MakeObject(kinds, amv::asset::kMeshChannelKind);
        holder.payload.Set("mesh", mesh);
        holder.payload.Set("name", std::string("KRBoundingVolumes"));
        AddGroup(holder.payload, "KRBoundingVolumes", std::move(attributes));
        file.objects.push_back(std::move(holder));
    };
    addChannel(1, {FloatAttribute("1,AABox", {0, 0, 0, 2, 2, 2})});
    // A second channel for mesh 0, with a box where the first has a sphere. Merging the two, or
    // letting the later one win in an index, would give the section a box.
    addChannel(0, {FloatAttribute("1,AABox", {0, 0, 0, 2, 2, 2})});
    const AssetFile other = BoundsFile({FloatAttribute("1,AABox", {0, 0, 0, 2, 2, 2})});

    SectionBoundsProvider provider;
    // The same questions are asked without and then with an index, so both ways of reading must
    // give the same answers. The provider is shared, and the index begun in the second pass stays
    // until EndFile.
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "scanned");
        if (indexed) {
            provider.BeginFile(file);
        }
        const std::unique_ptr<BoundingVolumeSet> first = provider.GetSectionBounds(file, 0, 1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetSpheres().size(), 1u);
        EXPECT_TRUE(first->GetBoxes().empty()) << "the mesh's first channel in file order";
        const std::unique_ptr<BoundingVolumeSet> second = provider.GetSectionBounds(file, 1, 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->GetBoxes().size(), 1u);
        EXPECT_EQ(provider.GetSectionBounds(file, 2, 1), nullptr) << "a mesh without a channel";
        // Mesh and section numbers are the same as in the indexed file, so an index used without
        // checking which file it belongs to would return the sphere instead of this box.
        const std::unique_ptr<BoundingVolumeSet> elsewhere = provider.GetSectionBounds(other, 0, 1);
        ASSERT_NE(elsewhere, nullptr) << "another file is read, not the index";
        EXPECT_EQ(elsewhere->GetBoxes().size(), 1u);
    }
    provider.EndFile();
    // Once the index is dropped, the provider must go back to reading the file itself.
    EXPECT_EQ(provider.GetSectionBounds(file, 0, 1)->GetSpheres().size(), 1u);
}

TEST_F(WaterVolumeSetTest, SurfaceQueriesCountEveryVolumeButAnswerOnlyWater) {
    // Volume 0 is air from y = 0 to 4 and volume 1 is water from 0 to 2 inside it, so the heights
    // below tell the two apart. Indices count both kinds.
    AddBox({-5, 0, -5}, {5, 4, 5}, kLayerAir, 1);
    AddBox({-5, 0, -5}, {5, 2, 5}, 22, 2);
    EXPECT_FALSE(set.IsPointInWater({0, 3, 0})) << "only the air holds it";
    // A point exactly on the top still counts as in the water.
    EXPECT_TRUE(set.IsPointInWater({0, 2, 0}));
    int32_t index = -9;
    EXPECT_TRUE(set.FindSurfaceVolume({0, 2, 0}, 1.0f, index));
    EXPECT_EQ(index, 1) << "the air volume counts";
    EXPECT_TRUE(set.IsPointAtWaterSurface({0, 2.4f, 0}));
    EXPECT_FALSE(set.IsPointAtWaterSurface({0, 2.6f, 0}));
    EXPECT_FALSE(set.FindSurfaceVolume({0, 4, 0}, 1.0f, index)) << "the air's top is no surface";
    // A failed search overwrites the index with -1 rather than leaving the 1 from the earlier
    // call. The water's top is 2 below this point.
    EXPECT_EQ(index, -1);

    Vector3 out;
    EXPECT_TRUE(set.ProjectToWaterTop({1, -40, 1}, out));
    // Only y changes: the point is lifted from -40 to the water's top at 2 and keeps its x and z.
    EXPECT_EQ(out, Vector3(1, 2, 1));
    EXPECT_FALSE(set.ProjectToVolumeTop({1, 1, 1}, out, 0)) << "air";
    EXPECT_TRUE(set.ProjectToVolumeTop({1, 1, 1}, out, 1));
    Plane plane;
    set.SurfacePlane(plane, 1);
    EXPECT_EQ(plane.normal, Vector3(0, 1, 0));
    EXPECT_EQ(plane.Distance({0, 2, 0}), 0.0f);

    // The extra float makes the stride 16 bytes instead of 12, so a query that ignored the given
    // stride would read the wrong numbers as positions.
    struct Particle {
        float position[3];
        float other;
    };
    const Particle particles[] = {{{0, 9, 0}, 0}, {{0, 2.3f, 0}, 0}, {{9, 2, 0}, 0}};
    std::vector<int32_t> found(3, 7);
    // Start 1 and count 2 apply to particles and results alike. Slot 0 keeps its 7, particle 1 at
    // y = 2.3 finds volume 1, and particle 2 is at the right height but x = 9 lies outside the
    // box, which gives -1.
    set.FindSurfaceVolumes(found, 1, 2, reinterpret_cast<const uint8_t*>(particles),
                           sizeof(Particle));
    EXPECT_EQ(found, (std::vector<int32_t>{7, 1, -1}));
}

TEST_F(WaterVolumeSetTest, BadIndicesAreReportedNeverFollowed) {
    AddBox({-5, 0, -5}, {5, 2, 5}, 22, 2);
    ErrorLog errors;
    std::vector<int32_t> found(2, 7);
    const float point[3] = {0, 2, 0};
    // Start 1 and count 3 would run past the two slots, so only slot 1 is filled. The stride of 0
    // makes every read use the one point there is.
    set.FindSurfaceVolumes(found, 1, 3, reinterpret_cast<const uint8_t*>(point), 0);
    EXPECT_EQ(found, (std::vector<int32_t>{7, 0})) << "only what fits is written";
    Matrix44 matrix;
    // Starts away from the identity, so the zero checked after the call shows that a bad index
    // resets the matrix instead of leaving it alone.
    matrix.Translation(3, 3, 3);
    set.GetVolumeMatrix(matrix, 4);
    EXPECT_EQ(matrix.At(3, 0), 0.0f) << "the identity";
    Vector3 out(5, 5, 5);
    EXPECT_FALSE(set.ProjectToVolumeTop({0, 1, 0}, out, -1));
    EXPECT_EQ(out, Vector3(5, 5, 5));
    // One report each for the range that did not fit, matrix index 4 and projection index -1.
    EXPECT_EQ(errors.texts.size(), 3u);
    set.GetVolumeMatrix(matrix, 0);
    EXPECT_EQ(matrix.At(3, 1), 1.0f) << "the box's centre";

    PhysRef<Body> body = MakeBody(Shape::MakeBox({1, 1, 1}), {0, 0, 0}, MotionType::Fixed);
    Matrix44 flatten;
    // A y scale of 0 squashes the box flat. Such a volume is reported and left out, so the count
    // stays at 1.
    flatten.Scaling(1, 0, 1);
    set.AddOwnedVolume(*body, 22, flatten, 3);
    EXPECT_EQ(set.GetVolumeCount(), 1) << "no height, no volume";
    EXPECT_EQ(errors.texts.size(), 4u);
}

TEST_F(WaterVolumeSetTest, RemovingAnOwnerTakesAllItsVolumesAndKeepsTheOrder) {
    AddBox({0, 0, 0}, {1, 1, 1}, 22, 10);
    AddBox({2, 0, 0}, {3, 1, 1}, 22, 20);
    AddBox({4, 0, 0}, {5, 1, 1}, 22, 10);
    AddBox({6, 0, 0}, {7, 1, 1}, 25, 30);
    set.RemoveVolumesOf(10);
    ASSERT_EQ(set.GetVolumeCount(), 2);
    // Removing volumes 0 and 2 moves the others up without changing their order. Indices held from
    // before a removal no longer name the same volume.
    EXPECT_EQ(set.GetHolder(0)->GetOwner(), 20u);
    EXPECT_EQ(set.GetHolder(1)->GetOwner(), 30u);
    EXPECT_FALSE(set.IsPointInWater({0.5f, 0.5f, 0.5f}));
    // An owner without volumes is no error; the call leaves the set as it was.
    set.RemoveVolumesOf(99);
    EXPECT_EQ(set.GetVolumeCount(), 2);
}

TEST_F(WaterVolumeSetTest, AnOwnerRemovedByTheWatersOwnMessageGoesSafely) {
    // Both volumes hold the body; the first report removes the first volume's owner while the
    // world still walks its listeners.
    AddBox({-5, -5, -5}, {5, 0, 5}, 22, 2);
    AddBox({-5, -5, -5}, {5, 0, 5}, 22, 3);
    PhysRef<Body> body =
        MakeBody(Shape::MakeBox({1, 1, 1}), {0, -0.5f, 0}, MotionType::Dynamic, 0, 8);
    world.AddBody(*body);
    int heard = 0;
    // This handler runs inside the world's step, so the set is changed in the middle of its own
    // report. Calling it again with the same owner finds nothing more to remove.
    MessageRecorder remover(&messages, [&](KRMessage&) {
        ++heard;
        set.RemoveVolumesOf(2);
    });
    remover.Hear(MsgType::EntityCollidesWithWaterVolume);
    ASSERT_TRUE(world.Step(1.0f / 30.0f));
    EXPECT_EQ(heard, 2) << "the second volume still reports";
    ASSERT_EQ(set.GetVolumeCount(), 1);
    EXPECT_EQ(set.GetHolder(0)->GetOwner(), 3u);
    // Only owner 3's volume may report now, which takes the count from 2 to 3. The removed one is
    // still parked but has to stay silent.
    ASSERT_TRUE(world.Step(1.0f / 30.0f));
    EXPECT_EQ(heard, 3);
    StageList stages;
    set.SubmitSurfaces(stages); // between steps: the parked volume goes
    // One more report, from 3 to 4, shows that letting the parked volume go did not disturb the
    // one that remains.
    ASSERT_TRUE(world.Step(1.0f / 30.0f));
    EXPECT_EQ(heard, 4);
}

TEST_F(WaterVolumeSetTest, ProbesJoinEveryVolumeNowAndLater) {
    class Probe final : public IWaterProbe {
    public:
        void GetWorldBox(Vec3& lower, Vec3& upper) const override {
            // The box reaches from y = -1 to 1 and the water's top is at 0, so half its height is
            // under water and 0.5 is the expected submerged share.
            lower = {0, -1, 0};
            upper = {1, 1, 1};
        }
        // Claims to carry the in-water property while the getters answer 0 whatever was set.
        // Writes go to the maps, where the test reads them.
        bool HasProperty(int32_t key) const override { return key == WaterKey::kInWater; }
        int32_t GetPropertyInt(int32_t) const override { return 0; }
        float GetPropertyFloat(int32_t) const override { return 0; }
        void SetPropertyInt(int32_t key, int32_t value) override { ints[key] = value; }
        void SetPropertyFloat(int32_t key, float value) override { floats[key] = value; }
        std::map<int32_t, int32_t> ints;
        std::map<int32_t, float> floats;
    } probe;
    // Added before there is any volume, so the volume made next has to pick the probe up by
    // itself.
    set.AddProbe(&probe);
    AddBox({-5, -5, -5}, {5, 0, 5}, 22, 1);
    ASSERT_TRUE(world.Step(1.0f / 30.0f));
    EXPECT_EQ(probe.ints[WaterKey::kInWater], 1);
    EXPECT_FLOAT_EQ(probe.floats[WaterKey::kSubmerged], 0.5f);
    // No step follows, so the removal itself has to write the 0; otherwise the probe would go on
    // believing that it is in water.
    set.RemoveVolumesOf(1);
    EXPECT_EQ(probe.ints[WaterKey::kInWater], 0) << "the volume went";
}

TEST_F(WaterVolumeSetTest, SurfaceMeshesAreDrawnAtTheirEntityOnceItIsKnown) {
    SurfaceNodeCollector collector;
    const std::vector<Record> nodes = SurfaceScene();
    KRIntrusivePointer<StubMesh> mesh(new StubMesh());
    ASSERT_TRUE(collector.Claim(nodes, 0, 1, *mesh));
    // The fixture's own set was built with no surface nodes, so this test makes one from the
    // collector's entries, with the same lookup and submitter.
    WaterVolumeSet drawn(&world, &messages, collector.GetEntries(), true, &owners, &submitter);
    StageList stages;

    drawn.SubmitSurfaces(stages);
    EXPECT_TRUE(submitter.submitted.empty()) << "no entity shows it yet";
    // The lookup was asked and found nothing. That miss must not be remembered, or the mesh would
    // never be drawn once its entity appears.
    EXPECT_EQ(owners.asked, 1);

    TestRegistry registry;
    Entity* pond = registry.Spawn(5);
    // Scaled, yawed a quarter turn and moved: the mesh is in its node's space, so its points
    // go through the node's (1, 2, 0) and then through the entity.
    Matrix44 place;
    place.FromTranslationRotationScale({10, 1, -3}, {0, 1.5707964f, 0}, {2, 2, 2});
    pond->SetWorldMatrix(place, false);
    // From here the first submit asks and finds the pond, and the second uses the stored owner, so
    // two draws cost one question.
    owners.owners[mesh.Get()] = pond;
    drawn.SubmitSurfaces(stages);
    drawn.SubmitSurfaces(stages);
    EXPECT_EQ(owners.asked, 2) << "asked again only while unknown";
    ASSERT_EQ(submitter.submitted.size(), 2u);
    EXPECT_EQ(submitter.submitted[0].first, mesh.Get());
    const Matrix44& placed = submitter.submitted[1].second;
    const Matrix44& node = drawn.GetSurfaceNodes()[0].nodeTransform;
    // The origin checks only where the mesh is placed; the other two points also catch a wrong
    // turn or scale. The expected place is worked out in two steps, node and then entity, and the
    // single matrix handed to the submitter must agree.
    for (const Vector3& point : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0.5f, 2)}) {
        Vector3 inModel;
        node.TransformPoint(inModel, point);
        Vector3 expected;
        place.TransformPoint(expected, inModel);
        Vector3 actual;
        placed.TransformPoint(actual, point);
        EXPECT_NEAR(actual.x, expected.x, 1e-4f) << point.x << " " << point.y << " " << point.z;
        EXPECT_NEAR(actual.y, expected.y, 1e-4f) << point.x << " " << point.y << " " << point.z;
        EXPECT_NEAR(actual.z, expected.z, 1e-4f) << point.x << " " << point.y << " " << point.z;
    }
    // The node's height is scaled with the pond: 2 x 2 above the entity's 1.
    EXPECT_NEAR(placed.At(3, 1), 5.0f, 1e-4f);

    // The lookup already knows the pond, so a missing submitter is what keeps the count of drawn
    // meshes at 2.
    WaterVolumeSet quiet(&world, &messages, collector.GetEntries(), false, &owners, nullptr);
    quiet.SubmitSurfaces(stages);
    EXPECT_EQ(submitter.submitted.size(), 2u) << "nothing draws without a submitter";
    EXPECT_FALSE(quiet.IsWaterOcclusionEnabled());
    quiet.SetWaterOcclusionEnabled(true);
    EXPECT_TRUE(quiet.IsWaterOcclusionEnabled());
}

TEST(AntiGravityTest, BodiesHoldTheirHeightAgainstGravityByTheirAmount) {
    amv::physics::World world;
    AntiGravityActionFactory factory(&world);
    class Own final : public IBodyStepCallback {
        void BeginStep(float) override {}
        void ApplyToBody(PhysicsBody&) override {}
    } own;
    // With a step callback of the caller's own, the factory makes no action and returns null, so
    // callers have to check the result. The cases below pass no callback.
    EXPECT_EQ(factory.Create(&own, nullptr), nullptr);

    KRIntrusivePointer<KRPropertyMap> lifting(new KRPropertyMap());
    KRPropertyMap::SetFloat(*lifting, StringToken("AntiGravityAmount"), 2.0f);
    KRIntrusivePointer<KRPropertyMap> plain(new KRPropertyMap());
    struct Case {
        const IKRPropertyContainer* description;
        float velocity; // after one step
    };
    const float dt = 1.0f / 30.0f;
    // Gravity takes 9.8 x dt from the velocity in one step. No description, or one without an
    // amount, cancels just that and leaves 0, as an amount of 1 would. An amount of 2 pushes up
    // twice as hard and leaves 9.8 / 30, about 0.327 upwards.
    const Case cases[] = {{nullptr, 0.0f}, {plain.Get(), 0.0f}, {lifting.Get(), 9.8f * dt}};
    for (const Case& c : cases) {
        std::unique_ptr<AntiGravityAction> action = factory.Create(nullptr, c.description);
        ASSERT_NE(action, nullptr);
        // The cast gives the address of the interface within the action, which need not equal the
        // address of the action itself.
        EXPECT_EQ(action->Get<IPhysicsAntiGravityAction>(),
                  static_cast<IPhysicsAntiGravityAction*>(action.get()));
        PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.5f), {0, 10, 0}, MotionType::Dynamic);
        world.AddBody(*body);
        action->AddBody(*body);
        ASSERT_TRUE(world.Step(dt));
        EXPECT_NEAR(body->GetLinearVelocity().y, c.velocity, 1e-4f);
        // The world is shared by the cases and the bodies start at the same spot, so one left
        // behind would collide with the next and spoil its velocity.
        world.RemoveBody(*body);
    }

    std::unique_ptr<AntiGravityAction> action = factory.Create(nullptr, nullptr);
    PhysRef<Body> a = MakeBody(Shape::MakeSphere(0.5f), {0, 10, 0}, MotionType::Dynamic);
    PhysRef<Body> b = MakeBody(Shape::MakeSphere(0.5f), {5, 10, 0}, MotionType::Dynamic);
    // These bodies never join the world: the action enters and leaves it by its own list of bodies
    // alone. With one of the two removed it must still be there.
    action->AddBody(*a);
    action->AddBody(*b);
    action->RemoveBody(*a);
    EXPECT_TRUE(world.HasAction(&action->GetStepAction()));
    action->RemoveBody(*b);
    EXPECT_FALSE(world.HasAction(&action->GetStepAction())) << "the last body out";
    action->AddBody(*a);
    EXPECT_TRUE(world.HasAction(&action->GetStepAction())) << "and back in";
}

TEST(SkinnedMeshQueueTest, ClearingMarksThePaletteStale) {
    SkinnedMeshQueue queue(nullptr);
    // Making the queue is enough to bring the shared pool set into being; nothing in this test
    // creates it directly.
    EXPECT_NE(PhysicsPoolSet::Get(), nullptr);
    // The flag is global and may hold a value from elsewhere. Setting it to false first means that
    // only Clear can account for the true found at the end.
    SetSkinPaletteStale(false);
    EXPECT_TRUE(queue.IsEmpty());
    // Just a handy address that is not null. There is no Renderable behind it, so adding and
    // clearing must store the pointer without following it.
    auto* object = reinterpret_cast<Renderable*>(&queue);
    queue.Add(object, nullptr, nullptr, nullptr, Vector3(), nullptr, 0);
    queue.Add(nullptr, nullptr, nullptr, nullptr, Vector3(), nullptr, 0);
    // The second Add had a null object and is dropped, so the list holds one entry.
    EXPECT_EQ(queue.GetObjects(), (std::vector<Renderable*>{object}));
    EXPECT_FALSE(IsSkinPaletteStale());
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(IsSkinPaletteStale());
    // The pool set is reached through a static getter, so without this it would carry over into
    // whatever test runs next.
    PhysicsPoolSet::Destroy();
}
