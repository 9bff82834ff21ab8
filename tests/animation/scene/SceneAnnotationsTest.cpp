/*
 * Checks what the camera, edge vector and skeleton sets read out of asset objects built in memory.
 * Node and Scene make records from the field specs of the shared kind registry, so they have the
 * layout the sets look for. Objects refer to one another by their index in the file's object list,
 * and nodes name their parent by its place in the node list, so the order in which a test adds
 * them is part of its input. The camera tests compare addresses inside that list, which is why it
 * is complete before a set is built on it.
 */
#include "animation/scene/EdgeVectorSet.h"
#include "animation/scene/SceneCameraSet.h"
#include "animation/scene/SkeletonPoseSet.h"
#include "platform/asset/AssetFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace asset = amv::asset;

// A short form for nested braces in the tests: a node has groups, a group has named attributes, an
// attribute has numbers. Node turns them into records.
struct Attribute {
    std::string name;
    std::vector<float> numbers;
};
struct Group {
    std::string name;
    std::vector<Attribute> attributes;
};

const asset::KindRegistry& Kinds() {
    return asset::KindRegistry::Shared();
}

// The kind must be registered, as the result of Find is used unchecked. An unknown field gives an
// empty spec; it is static so that the returned reference stays valid.
const asset::FieldSpec& FieldOf(std::string_view kind, std::string_view field) {
    for (const asset::FieldSpec& fieldSpec : Kinds().Find(kind)->fields) {
        if (fieldSpec.name == field) {
            return fieldSpec;
        }
    }
    static const asset::FieldSpec none;
    return none;
}

// A parent of -1 marks a root.
asset::Record Node(const std::string& name, int32_t parent, const std::vector<Group>& groups = {}) {
    const asset::FieldSpec& nodes = FieldOf("scene", "nodes");
    asset::Record node = asset::MakeRecord(nodes.fields);
    node.Set("name", name);
    node.Set("parent", parent);
    std::vector<asset::Record> records;
    for (const Group& group : groups) {
        // Nested specs are reached by position: field 4 of a node is its list of attribute groups,
        // and field 1 of a group its list of values. Reordering these fields in the registry would
        // break this function.
        asset::Record groupRecord = asset::MakeRecord(nodes.fields[4].fields);
        groupRecord.Set("group", group.name);
        std::vector<asset::Record> values;
        for (const Attribute& attribute : group.attributes) {
            asset::Record value = asset::MakeRecord(nodes.fields[4].fields[1].fields);
            value.Set("name", attribute.name);
            value.Set("numbers", attribute.numbers);
            values.push_back(value);
        }
        groupRecord.Set("values", values);
        records.push_back(groupRecord);
    }
    node.Set("attributes", records);
    return node;
}

asset::Object Scene(std::vector<asset::Record> nodes) {
    asset::Object scene = asset::MakeObject(Kinds(), "scene");
    scene.payload.Set("nodes", std::move(nodes));
    return scene;
}

// Cameras "eyes" (cut-offs and all four pans), "rear" (three pans), "lost" (no node) and a
// second "eyes"; a mesh attachment among them.
struct CameraModel {
    asset::AssetFile file;

    CameraModel() {
        auto camera = [](float fov) {
            asset::Object object = asset::MakeObject(Kinds(), "camera");
            object.payload.Set("fov", fov);
            object.payload.Set("near", 0.1f);
            object.payload.Set("far", 500.0f);
            return object;
        };
        auto attach = [](const std::string& name, uint32_t object) {
            asset::Object attachment = asset::MakeObject(Kinds(), "attachment");
            attachment.payload.Set("name", name);
            attachment.payload.Set("object", object);
            return attachment;
        };
        // The fields of view differ, so a camera can be told by its number as well as by its
        // address.
        file.objects = {camera(0.8f), camera(1.2f), camera(0.5f), camera(2.0f),
                        asset::MakeObject(Kinds(), "mesh")}; // 0-4
        file.objects.push_back(attach("hat", 4));            // 5
        file.objects.push_back(attach("eyes", 0));           // 6
        file.objects.push_back(attach("rear", 1));           // 7
        file.objects.push_back(attach("lost", 2));           // 8
        file.objects.push_back(attach("eyes", 3));           // 9
        asset::Object animation = asset::MakeObject(Kinds(), "animation");
        // This order sets the camera indices: the hat is passed over, then "eyes" is 0, "rear" 1,
        // "lost" 2 and the second "eyes" 3.
        animation.payload.Set("attachments", std::vector<uint32_t>{5, 6, 7, 8, 9});
        file.objects.push_back(animation); // 10
        // Object 11. The limits of "eyes" are split over two groups, and "rear" lacks downPan and
        // both cut-offs.
        file.objects.push_back(Scene(
            {Node("root", -1), Node("head", 0),
             Node("eyes", 1,
                  {{"cam", {{"topCutOff", {0.3f}}, {"leftPan", {-1}}, {"rightPan", {1}}}},
                   {"more", {{"bottomCutOff", {0.2f}}, {"upPan", {2}}, {"downPan", {-2}}}}}),
             Node("rear", 0, {{"cam", {{"leftPan", {-1}}, {"rightPan", {1}}, {"upPan", {2}}}}})}));
    }
};

TEST(SceneCameraSetTest, CamerasAreFoundByNameWithTheirNodesLimits) {
    CameraModel model;
    SceneCameraSet cameras(model.file, &model.file.objects[10], &model.file.objects[11]);
    ASSERT_EQ(cameras.Count(), 4u) << "the mesh attachment is no camera";

    // Starts at a value no lookup returns, so an index left unwritten would show. The 9s given to
    // top and bottom below serve the same end.
    int32_t index = -7;
    EXPECT_EQ(cameras.GetCamera("eyes", index), &model.file.objects[0]) << "the first of two";
    EXPECT_EQ(index, 0);
    float nearDistance = 0, farDistance = 0, fov = 0, top = 9, bottom = 9;
    ASSERT_TRUE(cameras.GetClipAndCutOff(index, nearDistance, farDistance, fov, top, bottom));
    EXPECT_EQ(nearDistance, 0.1f);
    EXPECT_EQ(farDistance, 500.0f);
    EXPECT_EQ(fov, 0.8f);
    EXPECT_EQ(top, 0.3f);
    EXPECT_EQ(bottom, 0.2f) << "attributes of any group";
    float left = 0, right = 0, up = 0, down = 0;
    EXPECT_TRUE(cameras.GetPanLimits(index, left, right, up, down));
    EXPECT_EQ(std::vector<float>({left, right, up, down}), std::vector<float>({-1, 1, 2, -2}));

    // Pan limits need all four values, so three count as none, while a missing cut-off reads as 0
    // and does not fail the call.
    const int32_t rear = cameras.IndexOf("rear");
    EXPECT_FALSE(cameras.GetPanLimits(rear, left, right, up, down)) << "no downPan";
    ASSERT_TRUE(cameras.GetClipAndCutOff(rear, nearDistance, farDistance, fov, top, bottom));
    EXPECT_EQ(top, 0.0f);
    EXPECT_EQ(bottom, 0.0f);

    const asset::Object* lostCamera = cameras.GetCamera("lost", index);
    EXPECT_EQ(lostCamera, &model.file.objects[2]) << "counts without a node";
    // Set away from 0 again, to show that a camera without a node has its cut-offs written as 0.
    top = bottom = 5;
    ASSERT_TRUE(cameras.GetClipAndCutOff(index, nearDistance, farDistance, fov, top, bottom));
    EXPECT_EQ(top + bottom, 0.0f);
    EXPECT_FALSE(cameras.GetPanLimits(index, left, right, up, down));

    // A failed lookup also resets the index, which still held that of "lost".
    EXPECT_EQ(cameras.GetCamera("hat", index), nullptr);
    EXPECT_EQ(index, -1);
    // One step outside the valid range of 0 to 3 on either side.
    EXPECT_FALSE(cameras.GetClipAndCutOff(-1, nearDistance, farDistance, fov, top, bottom));
    EXPECT_FALSE(cameras.GetClipAndCutOff(4, nearDistance, farDistance, fov, top, bottom));
    EXPECT_EQ(SceneCameraSet(model.file, nullptr, nullptr).Count(), 0u);
}

TEST(EdgeVectorSetTest, AnnotatedNodesInDepthFirstOrder) {
    // The nodes are listed as root, ledge, rock, crack, plain, but crack has parent 1, the ledge.
    // A walk in depth takes it before the rock, and the indices count annotated nodes alone.
    const asset::Object scene = Scene({
        Node("root", -1),
        Node("ledge", 0, {{"EdgeVectorInfo2", {{"p", {9, 9, 9, 0}}}}}),
        Node("rock", 0,
             {{"EdgeVectorInfo2", {{"p", {7, 7, 7, 0}}}},
              {"EdgeVectorInfo", {{"p", {1, 2, 3, 0, 4, 5, 6, 0, 8}}}},
              {"FeelerDistance", {{"d", {}}, {"e", {2.5f}}}}}),
        Node("crack", 1, {{"EdgeVectorInfo", {{"p", {1, 1}}}}, {"FeelerDistance", {}}}),
        Node("plain", 0),
    });
    EdgeVectorSet edges(&scene);
    ASSERT_EQ(edges.Count(), 3u);
    EXPECT_EQ(edges.IndexOf("ledge"), 0);
    EXPECT_EQ(edges.IndexOf("crack"), 1) << "below ledge, so before rock";
    EXPECT_EQ(edges.IndexOf("rock"), 2);
    EXPECT_EQ(edges.IndexOf("plain"), -1);

    // Starts with one point, to show that the call adds to the list. The rock's nine floats are
    // taken in fours with the fourth dropped, giving (1, 2, 3) and (4, 5, 6), so the size becomes
    // 3. They come from EdgeVectorInfo, although the group with the 7s is listed first.
    std::vector<amv::anim::Vec3> points{{0, 0, 0}};
    ASSERT_TRUE(edges.GetEdgePoints("rock", points));
    ASSERT_EQ(points.size(), 3u) << "appended; the ninth float makes no vector";
    EXPECT_EQ(points[1].x, 1.0f);
    EXPECT_EQ(points[2].z, 6.0f);
    EXPECT_EQ(EdgeVectorKind(edges, 2), 1) << "both groups: the first kind";
    EXPECT_EQ(EdgeVectorKind(edges, 0), 2);
    // Index 5 is past the three nodes and gives 0, the answer for no kind.
    EXPECT_EQ(EdgeVectorKind(edges, 5), 0);
    EXPECT_FALSE(edges.GetEdgePoints(1, points)) << "too few floats for one vector";

    // The failed calls must leave this value alone. The rock does hold 2.5, but in its second
    // attribute, and that one is not consulted.
    float distance = -1.0f;
    EXPECT_FALSE(edges.GetFeelerDistance("rock", distance)) << "its first attribute is empty";
    EXPECT_FALSE(edges.GetFeelerDistance("crack", distance)) << "a group without attributes";
    EXPECT_FALSE(edges.GetFeelerDistance("ledge", distance));
    EXPECT_EQ(distance, -1.0f);

    EXPECT_TRUE(HasEdgeVectors(&scene));
    const asset::Object bare = Scene({Node("root", -1), Node("plain", 0)});
    EXPECT_FALSE(HasEdgeVectors(&bare));
    EXPECT_FALSE(HasEdgeVectors(nullptr));
}

// Keeps the y of both ends and the colour. That is enough here, since the bones of Chain are
// offset along y alone.
class LineLog final : public ISkeletonLineDrawer {
public:
    void DrawLine(const amv::anim::Vec3& from, const amv::anim::Vec3& to,
                  uint32_t colour) override {
        lines.push_back({from.y, to.y, static_cast<float>(colour)});
    }
    std::vector<std::vector<float>> lines;
};

// Each bone hangs from the one before it, bone 0 getting parent -1, and sits 1 further along y, so
// bone i stands at y = i + 1 in model space. The float slot has a reference of 0.5, which lets a
// test tell a reset to the reference from a reset to zero.
std::shared_ptr<amv::anim::Skeleton> Chain(size_t bones) {
    auto skeleton = std::make_shared<amv::anim::Skeleton>();
    for (size_t i = 0; i < bones; ++i) {
        skeleton->bones.push_back({"bone" + std::to_string(i), static_cast<int32_t>(i) - 1});
        amv::anim::QsTransform local;
        local.translation.y = 1.0f;
        skeleton->referencePose.push_back(local);
    }
    skeleton->floatSlots = {"ears"};
    skeleton->referenceFloats = {0.5f};
    return skeleton;
}

TEST(SkeletonPoseSetTest, MeshesComeFromSkinsOfTheSkeletonElseFromAttachments) {
    asset::AssetFile file;
    file.objects = {asset::MakeObject(Kinds(), "skeleton"), asset::MakeObject(Kinds(), "skeleton"),
                    asset::MakeObject(Kinds(), "section"), asset::MakeObject(Kinds(), "mesh"),
                    asset::MakeObject(Kinds(), "mesh")};
    // The same section twice, to show that the list is handed on as it is, duplicates included.
    file.objects[3].payload.Set("sections", std::vector<uint32_t>{2, 2});
    auto skin = [](uint32_t mesh, uint32_t skeleton) {
        asset::Object object = asset::MakeObject(Kinds(), "skin");
        object.payload.Set("mesh", mesh);
        object.payload.Set("skeleton", skeleton);
        return object;
    };
    file.objects.push_back(skin(3, 0)); // 5
    file.objects.push_back(skin(4, 1)); // 6
    file.objects.push_back(skin(4, 0)); // 7
    asset::Object attachment = asset::MakeObject(Kinds(), "attachment");
    attachment.payload.Set("object", uint32_t{4});
    file.objects.push_back(attachment); // 8
    asset::Object skinned = asset::MakeObject(Kinds(), "animation");
    // Skins 5 and 7 belong to skeleton 0, skin 6 to skeleton 1. Mesh 4 appears in both 6 and 7 and
    // in the attachment, so the binding shows which way it was found.
    skinned.payload.Set("skins", std::vector<uint32_t>{5, 6, 7});
    skinned.payload.Set("attachments", std::vector<uint32_t>{8});
    asset::Object attachedOnly = asset::MakeObject(Kinds(), "animation");
    attachedOnly.payload.Set("attachments", std::vector<uint32_t>{8});

    // The 0 is the skeleton's index in the file, which the skins are matched against. As matching
    // skins exist, attachment 8 adds nothing.
    SkeletonPoseSet set(file, &skinned, 0, Chain(3));
    ASSERT_EQ(set.GetMeshes().size(), 2u);
    EXPECT_EQ(set.GetMeshes()[0].mesh, 3u);
    EXPECT_EQ(set.GetMeshes()[0].sections, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(set.GetMeshes()[1].binding, 7u) << "the other skeleton's skin is left out";
    EXPECT_EQ(set.GetMeshes()[1].kind, MeshBindingRecord::Kind::Skin);

    // Without skins the attachment is used, and the binding is then the attachment's own index.
    SkeletonPoseSet attached(file, &attachedOnly, 0, Chain(3));
    ASSERT_EQ(attached.GetMeshes().size(), 1u);
    EXPECT_EQ(attached.GetMeshes()[0].kind, MeshBindingRecord::Kind::Attached);
    EXPECT_EQ(attached.GetMeshes()[0].binding, 8u);
}

TEST(SkeletonPoseSetTest, BonesMatricesResetsAndLines) {
    asset::AssetFile file;
    SkeletonPoseSet set(file, nullptr, 0, Chain(3));
    int32_t bone = 0;
    EXPECT_TRUE(set.FindBone("bone2", bone));
    EXPECT_EQ(bone, 2);
    // A miss overwrites the earlier 2 with -1.
    EXPECT_FALSE(set.FindBone("tail", bone));
    EXPECT_EQ(bone, -1);

    amv::anim::QsTransform bent;
    bent.translation.y = 5.0f;
    // Moves the middle bone, so that bone 2 must take it up through its parent: 1 + 5 + 1 = 7.
    // Element 13 is the y of the translation, which lies in the last four floats of the matrix.
    set.GetPose().SetLocal(1, bent);
    set.GetPose().Floats()[0] = 3.0f;
    float m[16];
    ASSERT_TRUE(set.GetBoneModelMatrix(2, m));
    EXPECT_EQ(m[13], 7.0f);
    // The middle bone is back at 1, so the same element reads 1 + 1 + 1 = 3, without a new set
    // being made.
    set.ResetToReferencePose();
    ASSERT_TRUE(set.GetBoneModelMatrix(2, m));
    EXPECT_EQ(m[13], 3.0f);
    EXPECT_EQ(set.GetPose().Floats()[0], 0.0f) << "float slots are zeroed, not the reference";
    // Both ends of the range are tried: with three bones, -1 and 3 are the first indices outside
    // it.
    EXPECT_FALSE(set.GetBoneModelMatrix(-1, m));
    EXPECT_FALSE(set.GetBoneModelMatrix(3, m));

    PoseHolderList holders;
    PoseHolder& holder = holders.Add(Chain(2));
    ASSERT_TRUE(GetBoneModelMatrix(holder, 1, m));
    EXPECT_EQ(m[13], 2.0f);
    // A holder that was given no skeleton must answer false.
    PoseHolder empty;
    EXPECT_FALSE(GetBoneModelMatrix(empty, 0, m));

    LineLog log;
    DrawSkeletonLines(log, set.GetPose(), 0xff);
    EXPECT_EQ(log.lines, (std::vector<std::vector<float>>{{1, 2, 255}, {2, 3, 255}}));
    LineLog none;
    amv::anim::Pose single(Chain(1));
    DrawSkeletonLines(none, single, 1);
    EXPECT_TRUE(none.lines.empty()) << "one bone draws nothing";
}

} // namespace
