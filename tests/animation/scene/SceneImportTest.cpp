/*
 * Checks what HkxSceneImporter makes of asset files put together in memory: which sections become
 * meshes, and with what name, material, shown state and skinning. ModelFile collects objects that
 * refer to one another by index and loads them back as a container; Importing holds an importer,
 * its collaborators and the model to fill. A test sets up both, with the bounds, claims and
 * materials in place before it calls Import, and then reads the model. Two tests first take a
 * strip written by GltfStrip through ImportGltf, one reads the sample animal from the data folder,
 * and the last goes through SceneModelLoader.
 */
#include "animation/scene/FastMeshGeometry.h"
#include "animation/scene/HkxSceneImporter.h"
#include "animation/scene/MeshRenderModel.h"
#include "animation/scene/SceneModelLoader.h"
#include "core/math/Ray.h"
#include "physics/scene/SceneBounds.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Pose.h"
#include "properties/rules/IPropertyOperatorFactory.h"
#include "properties/xml/IErrorSink.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/RenderMaterial.h"
#include "render/util/VertexStreamLayout.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KitAssetLoaders.h"
#include "tools/assetc/GltfImport.h"

#include "../../resources/database/DatabaseTestSupport.h"
#include "ByteVectorStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace asset = amv::asset;

const asset::FieldSpec& SceneNodeSpec() {
    for (const asset::FieldSpec& fieldSpec : asset::KindRegistry::Shared().Find("scene")->fields) {
        if (fieldSpec.name == "nodes") {
            return fieldSpec;
        }
    }
    // The function returns a reference, so the empty fallback has to be static to outlive the
    // call.
    static const asset::FieldSpec none;
    return none;
}

// A node owning `object`, with number attributes in one group.
asset::Record ImportNode(const std::string& name, uint32_t object,
                         const std::map<std::string, float>& numbers = {}) {
    const asset::FieldSpec& nodes = SceneNodeSpec();
    asset::Record node = asset::MakeRecord(nodes.fields);
    node.Set("name", name);
    node.Set("parent", int32_t{-1});
    node.Set("object", object);
    // Picked by position: the fifth node field has to be the one behind "attributes", and its
    // second nested field the one behind "values". Reordering the fields of the scene kind breaks
    // this helper.
    asset::Record group = asset::MakeRecord(nodes.fields[4].fields);
    group.Set("group", std::string("user"));
    std::vector<asset::Record> values;
    // The map yields its entries sorted by name. Each number becomes a list of one float, so even
    // whole-number ids such as 5 travel as floats. Without numbers the group is still added, with
    // no values in it.
    for (const auto& [key, number] : numbers) {
        asset::Record value = asset::MakeRecord(nodes.fields[4].fields[1].fields);
        value.Set("name", key);
        value.Set("numbers", std::vector<float>{number});
        values.push_back(value);
    }
    group.Set("values", values);
    node.Set("attributes", std::vector<asset::Record>{group});
    return node;
}

// A packed block of `count` vertices (positions only) along x.
std::vector<uint8_t> ImportBlock(int32_t count) {
    VertexStreamLayout layout;
    // The struct goes into the block as raw bytes, so whatever is not set below has to be zero.
    std::memset(&layout, 0, sizeof(layout));
    layout.vertexCount = count;
    layout.vertexCapacity = count;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.Arrange(VertexArrangement::Interleaved, count);
    layout.dataWord = kPackedDataWord;
    // Twelve bytes a vertex, three floats. The cast makes the product a size_t, so it is not
    // worked out in 32-bit integers.
    std::vector<uint8_t> block(kPackedBlockHeader + static_cast<size_t>(count) * 12, 0);
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    for (int32_t v = 0; v < count; ++v) {
        // x swings between 0 and 1 while y goes up by one every second vertex: three vertices give
        // the triangle (0, 0), (1, 0), (0, 1), and a fourth adds (1, 1).
        const float position[3] = {float(v % 2), float(v / 2), 0.0f};
        std::memcpy(block.data() + kPackedBlockHeader + v * 12, position, sizeof(position));
    }
    return block;
}

// Builds a file object by object; each adder answers the new object's index.
struct ModelFile {
    asset::AssetFile file;

    // Objects are appended and not removed, so an answered index stays valid. What an object
    // refers to is added first; in Mesh({Section(), Section()}) the braces are evaluated from left
    // to right, so the sections are numbered in the order written.
    uint32_t Add(asset::Object object) {
        file.objects.push_back(std::move(object));
        return static_cast<uint32_t>(file.objects.size() - 1);
    }
    uint32_t Material(const std::string& name, const std::string& texture = {}) {
        asset::Object material = asset::MakeObject(asset::KindRegistry::Shared(), "material");
        material.payload.Set("name", name);
        material.payload.Set("texture", texture);
        return Add(std::move(material));
    }
    // The default indices make one triangle, which any block of three or more vertices can hold.
    // Tests pass their own indices to point past the block's end.
    uint32_t Section(int32_t vertices, uint32_t material = asset::kNoRef,
                     std::vector<uint16_t> indices = {0, 1, 2}) {
        asset::Object section = asset::MakeObject(asset::KindRegistry::Shared(), "section");
        section.payload.Set("vertices", ImportBlock(vertices));
        section.payload.Set("indices", std::move(indices));
        section.payload.Set("material", material);
        return Add(std::move(section));
    }
    uint32_t Mesh(std::vector<uint32_t> sections) {
        asset::Object mesh = asset::MakeObject(asset::KindRegistry::Shared(), "mesh");
        mesh.payload.Set("sections", std::move(sections));
        return Add(std::move(mesh));
    }
    // Called last, once the objects its nodes own have their indices; nothing refers to the scene,
    // so no index is answered.
    void Scene(std::vector<asset::Record> nodes) {
        asset::Object scene = asset::MakeObject(asset::KindRegistry::Shared(), "scene");
        scene.payload.Set("nodes", std::move(nodes));
        Add(std::move(scene));
    }

    KRIntrusivePointer<HkxContainerResource> Load() const {
        // The file itself is left unchanged, so one ModelFile can be loaded several times. The
        // container's name is fixed, while the folder for materials comes from the name handed to
        // Import.
        ByteVectorStream stream(asset::WriteAsset(asset::KindRegistry::Shared(), file));
        KRIntrusivePointer<HkxContainerResource> container(
            new HkxContainerResource(UnicodeStringToken(u"A/B/model")));
        EXPECT_TRUE(container->Load(stream));
        return container;
    }
};

// Only the extent varies here: nothing counts as outside, every point is accepted, and a clone
// keeps the extent.
class ExtentBounds final : public BoundingVolumeSet {
public:
    explicit ExtentBounds(float extent) : m_extent(extent) {}
    bool IsOutside(const Frustum& /*f*/, const Matrix44& /*w*/) const override { return false; }
    float GetMaxExtent() const override { return m_extent; }
    Vector3 GetReferencePoint() const override { return {m_extent, 0.0f, 0.0f}; }
    void Draw(DebugDraw& /*d*/, const Matrix44& /*w*/) const override {}
    bool VisitTransformed(BoundsVisitor& /*v*/, const Matrix44& /*w*/) const override {
        return true;
    }
    std::unique_ptr<BoundingVolumeSet> Clone() const override {
        return std::make_unique<ExtentBounds>(m_extent);
    }
    bool Accepts(const Vector3& /*p*/, float /*r*/) const override { return true; }

private:
    float m_extent;
};

// Bounds of a given extent for chosen (mesh, section) pairs; none elsewhere.
class ChosenBounds final : public SectionBoundsProvider {
public:
    std::unique_ptr<BoundingVolumeSet> GetSectionBounds(const asset::AssetFile& /*file*/,
                                                        uint32_t mesh, int32_t section) override {
        // The key is the mesh's object index in the file and the section's place in that mesh's
        // list. find leaves the map as it was, and a pair that is not in it has no bounds.
        auto it = extents.find({mesh, section});
        return it == extents.end() ? nullptr : std::make_unique<ExtentBounds>(it->second);
    }
    std::map<std::pair<uint32_t, int32_t>, float> extents;
};

class NamedClaims final : public SceneNodeHandler {
public:
    bool Claim(const std::vector<asset::Record>& /*nodes*/, uint32_t /*root*/, uint32_t node,
               ModelMesh& /*instance*/) override {
        return node == claimed;
    }
    // A node's index in the scene's list, not a mesh's object index. The default is the largest
    // 32-bit value, which matches no node in these tests.
    uint32_t claimed = ~0u;
};

class NoRollovers final : public IPropertyOperatorFactory {
public:
    TransformModifier* Create(int32_t /*type*/, const float* /*speed*/) override { return nullptr; }
};

class FolderMaterials final : public IMaterialSource {
public:
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char* name) override {
        // Noted before the lookup, so the list holds the names that were not found as well, in the
        // order asked.
        requests.emplace_back(name);
        auto it = materials.find(name);
        return KRIntrusivePointer<IRenderMaterial>(it != materials.end() ? it->second.Get()
                                                                         : nullptr);
    }
    std::vector<std::string> requests;
    std::map<std::string, KRIntrusivePointer<RenderMaterial>> materials;
};

class MadeDefaults final : public ModelMaterialDefaults {
public:
    KRIntrusivePointer<IRenderMaterial> MakeDefault() override {
        ++made;
        return KRIntrusivePointer<IRenderMaterial>(
            new RenderMaterial(UnicodeStringToken(u"default"), nullptr, nullptr));
    }
    ITextureResource* MissingTexture() override { return nullptr; }
    int made = 0;
};

// The collaborators are declared before the importer because it is built from them. Tests fill
// them in afterwards, but before they call Import.
struct Importing {
    ChosenBounds bounds;
    NoRollovers rollovers;
    NamedClaims claims;
    FolderMaterials materials;
    MadeDefaults defaults;
    HkxSceneImporter importer{bounds, rollovers, claims, materials, defaults, nullptr};
    KRIntrusivePointer<MeshRenderModel> model{new MeshRenderModel(UnicodeStringToken(u"m"))};

    // Null if the mesh is of another class. The index has to be below MeshCount, which is why
    // tests assert the count first.
    MeshInstance* Mesh(size_t i) const {
        return dynamic_cast<MeshInstance*>(model->GetMesh(i).Get());
    }
};

// Each node tries a different rule. The count of four comes from two sections of the rock, one of
// "broken" and one of "fence"; the names HIDDEN_x and hkNavSphere01 keep their meshes out.
TEST(SceneImportTest, NamesMarkersSizesAndNodesDecideWhatIsImported) {
    ModelFile f;
    const uint32_t fur = f.Material("Fur");
    const uint32_t lost = f.Material("Lost", "inside.png");
    // Section 1 has three vertices and no bounds, so it is left out; section 2 is as small but is
    // given bounds below, which lets it in.
    const uint32_t rock = f.Mesh({f.Section(4, fur), f.Section(3), f.Section(3, lost)});
    const uint32_t hidden = f.Mesh({f.Section(4)});
    const uint32_t nav = f.Mesh({f.Section(4)});
    // No node refers to this mesh, so it adds nothing to the count below.
    const uint32_t orphan = f.Mesh({f.Section(4)});
    // Index 7 points past four vertices, whose last index is 3. That refuses the first section
    // alone; the second is still imported.
    const uint32_t broken = f.Mesh({f.Section(4, asset::kNoRef, {0, 1, 7}), f.Section(4)});
    const uint32_t claimed = f.Mesh({f.Section(4)});
    f.Scene({ImportNode("BW_rock", rock, {{"hkHideId", 5.0f}}), ImportNode("HIDDEN_x", hidden),
             ImportNode("hkNavSphere01", nav), ImportNode("broken", broken),
             ImportNode("fence", claimed)});
    (void)orphan;

    Importing im;
    im.bounds.extents[{rock, 2}] = 0.1f;
    // Counted from zero in the list given to Scene, node 4 is "fence".
    im.claims.claimed = 4;
    // The key is what the importer is to ask for: the folder of "A/B/model" followed by "Fur" in
    // lower case. "Lost" gets no entry, so its mesh ends up with the default material.
    im.materials.materials["A/B/fur"] = KRIntrusivePointer<RenderMaterial>(
        new RenderMaterial(UnicodeStringToken(u"fur"), nullptr, nullptr));
    im.importer.Import(*im.model, u"A/B/model", *f.Load());

    // rock: sections 0 and 2 (3 vertices, but bounds of 0.1); broken: its sound section;
    // fence: claimed, so kept but hidden.
    ASSERT_EQ(im.model->MeshCount(), 4u);
    // 5 is 4 + 1, so bits 0 and 2 are set and give the ids 0 and 2, after a leading -1.
    EXPECT_EQ(im.Mesh(0)->GetHideIds(), (std::vector<int32_t>{-1, 0, 2}));
    EXPECT_EQ(im.Mesh(0)->GetMaterial(), im.materials.materials["A/B/fur"].Get());
    EXPECT_EQ(im.Mesh(1)->GetMaterial()->GetName(), UnicodeStringToken(u"default"));
    // This mesh came from section 2 and still answers 1, so the index is not the section's place
    // in the mesh.
    EXPECT_EQ(im.Mesh(1)->GetSubMaterialIndex(), 1);
    EXPECT_EQ(im.Mesh(2)->GetMeshName(), StringToken("broken"));
    EXPECT_EQ(im.Mesh(3)->GetMeshName(), StringToken("fence"));
    EXPECT_TRUE(im.model->IsShown(*im.Mesh(2)));
    EXPECT_FALSE(im.model->IsShown(*im.Mesh(3)));
    EXPECT_EQ(im.materials.requests, (std::vector<std::string>{"A/B/fur", "A/B/lost"}))
        << "lower-cased, in the model's folder; sections without a material ask for none";
    ASSERT_EQ(im.importer.GetRefusals().size(), 1u);
    EXPECT_NE(im.importer.GetRefusals()[0].find("broken section 0"), std::string::npos)
        << im.importer.GetRefusals()[0];
    EXPECT_TRUE(im.Mesh(2)->GetHideIds().empty()) << "hide ids do not leak to the next mesh";

    // A folder beyond ASCII is the material's folder as it is; only ASCII letters go lower case.
    Importing accented;
    accented.importer.Import(*accented.model, u"Objects/Ch\u00E2teau/model", *f.Load());
    // The one UTF-16 unit 00E2 arrives as the two UTF-8 bytes C3 A2. The folder keeps its
    // capitals; the material names after it are lowered.
    EXPECT_EQ(
        accented.materials.requests,
        (std::vector<std::string>{"Objects/Ch\xC3\xA2teau/fur", "Objects/Ch\xC3\xA2teau/lost"}));

    // A hide id no integer holds sets no bits.
    ModelFile huge;
    const uint32_t big = huge.Mesh({huge.Section(4)});
    // 1e10 is above the largest 32-bit integer, 2147483647, and -3e9 is below the smallest.
    // Converting such a float to an integer is undefined in C++, so the range has to be checked
    // before the conversion.
    huge.Scene({ImportNode("big", big, {{"hkHideId", 1e10f}, {"hkRolloverFunction", -3e9f}})});
    Importing held;
    held.importer.Import(*held.model, u"A/model", *huge.Load());
    ASSERT_EQ(held.model->MeshCount(), 1u);
    EXPECT_TRUE(held.Mesh(0)->GetHideIds().empty());

    // A name filter keeps only the named meshes.
    Importing filtered;
    // Loaded from the same file, but rock and "broken" are dropped by name, which leaves the
    // single section of "fence".
    filtered.importer.ImportFiltered(*filtered.model, u"model", *f.Load(), true, {"fence"});
    ASSERT_EQ(filtered.model->MeshCount(), 1u);
    EXPECT_EQ(filtered.materials.requests, std::vector<std::string>{}) << "no folder";
}

// Nodes 1 and 2 both own the mesh. Node 2 is a child of node 0, so walking depth first visits 0,
// 2, 1 and meets node 2 first, although node 1 comes earlier in the file.
TEST(SceneImportTest, AMeshTakesItsFirstOwnerDepthFirstNotInFileOrder) {
    ModelFile f;
    const uint32_t post = f.Mesh({f.Section(4)});
    asset::Record child = ImportNode("under the first root", post);
    // Replaces the -1 from ImportNode, which makes this node a child of the first root.
    child.Set("parent", int32_t{0});
    f.Scene({ImportNode("first root", asset::kNoRef), ImportNode("second root", post), child});

    Importing im;
    im.claims.claimed = 2;
    im.importer.Import(*im.model, u"A/B/model", *f.Load());
    ASSERT_EQ(im.model->MeshCount(), 1u);
    EXPECT_EQ(im.Mesh(0)->GetMeshName(), StringToken("under the first root"));
    EXPECT_FALSE(im.model->IsShown(*im.Mesh(0))) << "the handler is asked about that node";
}

// Once a skin is there, the plain mesh is left out even though a node and an attachment both name
// it, so the count is one and not two.
TEST(SceneImportTest, SkinnedScenesImportOnlySkinnedMeshes) {
    ModelFile f;
    const uint32_t body = f.Mesh({f.Section(4)});
    const uint32_t hat = f.Mesh({f.Section(4)});
    asset::Object skeleton = asset::MakeObject(asset::KindRegistry::Shared(), "skeleton");
    // Field 1 of the skeleton kind has to be its "bones" list, since the record made from it is
    // stored there.
    asset::Record bone =
        asset::MakeRecord(asset::KindRegistry::Shared().Find("skeleton")->fields[1].fields);
    bone.Set("name", std::string("root"));
    bone.Set("parent", int32_t{-1});
    skeleton.payload.Set("bones", std::vector<asset::Record>{bone});
    const uint32_t skeletonRef = f.Add(std::move(skeleton));
    asset::Object skin = asset::MakeObject(asset::KindRegistry::Shared(), "skin");
    skin.payload.Set("mesh", body);
    skin.payload.Set("skeleton", skeletonRef);
    skin.payload.Set("boneMap", std::vector<uint16_t>{0});
    // One 4 x 4 matrix for the one bone in the map. Entries 0, 5, 10 and 15 are its diagonal.
    std::vector<float> identity(16, 0.0f);
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    skin.payload.Set("inverseBinds", identity);
    const uint32_t skinRef = f.Add(std::move(skin));
    asset::Object attachment = asset::MakeObject(asset::KindRegistry::Shared(), "attachment");
    attachment.payload.Set("name", std::string("hat"));
    attachment.payload.Set("object", hat);
    const uint32_t attachmentRef = f.Add(std::move(attachment));
    asset::Object animation = asset::MakeObject(asset::KindRegistry::Shared(), "animation");
    animation.payload.Set("skeletons", std::vector<uint32_t>{skeletonRef});
    animation.payload.Set("skins", std::vector<uint32_t>{skinRef});
    animation.payload.Set("attachments", std::vector<uint32_t>{attachmentRef});
    f.Add(std::move(animation));
    // The body's node holds the skin, not the mesh.
    f.Scene({ImportNode("body", skinRef), ImportNode("hat", hat)});

    Importing im;
    im.importer.Import(*im.model, u"Actors/model", *f.Load());
    ASSERT_EQ(im.model->MeshCount(), 1u);
    // The blocks hold positions alone, so the class follows from the skin object and not from
    // weights in the vertices.
    EXPECT_NE(dynamic_cast<SkinnedMeshInstance*>(im.Mesh(0)), nullptr);
    EXPECT_EQ(im.Mesh(0)->GetMeshName(), StringToken("body"));
}

// The two passes differ just in the number of bones. The attachment names the mesh in both, but it
// ties the mesh to bone 0 only when the skeleton has two bones.
TEST(SceneImportTest, AnIdentityAttachmentOnAOneBoneSkeletonIsNoAttachment) {
    for (const bool oneBone : {true, false}) {
        ModelFile f;
        const uint32_t lamp = f.Mesh({f.Section(4)});
        asset::Object skeleton = asset::MakeObject(asset::KindRegistry::Shared(), "skeleton");
        const auto& boneSpec = asset::KindRegistry::Shared().Find("skeleton")->fields[1].fields;
        std::vector<asset::Record> bones;
        for (int b = 0; b < (oneBone ? 1 : 2); ++b) {
            asset::Record bone = asset::MakeRecord(boneSpec);
            // Bone 0 gets parent -1, a root, and bone 1 gets parent 0.
            bone.Set("parent", int32_t{b - 1});
            bone.Set("translation", std::vector<float>{0.0f, 0.0f, 0.0f});
            bones.push_back(bone);
        }
        skeleton.payload.Set("bones", bones);
        const uint32_t skeletonRef = f.Add(std::move(skeleton));
        asset::Object attachment = asset::MakeObject(asset::KindRegistry::Shared(), "attachment");
        attachment.payload.Set("name", std::string("lamp"));
        attachment.payload.Set("bone", int32_t{0});
        attachment.payload.Set("object", lamp);
        const uint32_t attachmentRef = f.Add(std::move(attachment));
        asset::Object animation = asset::MakeObject(asset::KindRegistry::Shared(), "animation");
        animation.payload.Set("skeletons", std::vector<uint32_t>{skeletonRef});
        animation.payload.Set("attachments", std::vector<uint32_t>{attachmentRef});
        f.Add(std::move(animation));
        f.Scene({ImportNode("lamp node", lamp)});

        Importing im;
        im.importer.Import(*im.model, u"m", *f.Load());
        ASSERT_EQ(im.model->MeshCount(), 1u);
        EXPECT_EQ(im.Mesh(0)->GetMeshName(), StringToken("lamp")) << "the attachment's name";

        // A pose that lifts bone 0: only an attached mesh follows it.
        auto shared = std::make_shared<amv::anim::Skeleton>();
        // One bone is enough for both passes, because the attachment refers to bone 0. The
        // reference pose needs an entry for each bone.
        shared->bones = {{"root", -1}};
        shared->referencePose.resize(1);
        shared->referencePose[0].translation = {0.0f, 0.0f, 2.0f};
        amv::anim::Pose pose(shared);
        Matrix44 world;
        im.Mesh(0)->GetWorldMatrix(Matrix44::Identity(), &pose, world);
        // Row 3 holds the translation, so this is z. The attached mesh rises by the bone's 2, the
        // other stays at 0 whatever the pose says.
        EXPECT_EQ(world.At(3, 2), oneBone ? 0.0f : 2.0f) << "one bone: " << oneBone;
    }
}

// A strip along x from 0 to 2, two vertices a column, skinned in glTF to two joints listed
// child first: "Tip" (at x = 1) is joint 0, "Root" joint 1. The first column follows the root,
// the middle one a third the tip, the last one the tip alone (listed after an empty weight).
struct GltfStrip {
    bool byteWeights = false; // normalised bytes rather than floats
    // Writes the joint numbers as floats, which the import has to refuse. lastJoint has no effect
    // in this form, just as firstWeight has none with byteWeights.
    bool jointsAsFloats = false;
    bool weights = true;      // WEIGHTS_0 given at all
    uint8_t lastJoint = 0;    // the tip's joint number in the last column
    float firstWeight = 1.0f; // the first column's weight

    // Writes "strip.gltf" and its buffer into `folder`; answers the glTF file's path.
    std::string Write(const std::filesystem::path& folder) const {
        std::vector<uint8_t> bytes;
        // Fills up with zeros to a multiple of four, so the next view starts aligned for floats.
        // The view's byteLength is the size without this padding.
        const auto put = [&](const void* data, size_t size) {
            const auto* from = static_cast<const uint8_t*>(data);
            bytes.insert(bytes.end(), from, from + size);
            while (bytes.size() % 4 != 0) {
                bytes.push_back(0);
            }
            return size;
        };
        std::vector<float> positions;
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 2; ++row) {
                // Vertex 2 * column + row: 0 and 1 lie at x = 0, 2 and 3 at x = 1, 4 and 5 at x =
                // 2, with y at -0.5 for even numbers and 0.5 for odd ones.
                positions.insert(positions.end(), {float(column), float(row) - 0.5f, 0.0f});
            }
        }
        // Four triangles, two for each gap between neighbouring columns.
        const uint16_t indices[] = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
        // Four joint numbers a vertex, in step with the four weights below. The last column lists
        // joint 1 first with weight 0 and then lastJoint with weight 1, so a reader that keeps
        // empty weights is found out.
        const uint8_t joints[] = {1, 0, 0, 0, 1, 0,         0, 0, 0, 1,         0, 0,
                                  0, 1, 0, 0, 1, lastJoint, 0, 0, 1, lastJoint, 0, 0};
        const float jointFloats[] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,
                                     0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        const float weightFloats[] = {firstWeight, 0,        0, 0, firstWeight, 0,        0, 0,
                                      1.0f / 3,    2.0f / 3, 0, 0, 1.0f / 3,    2.0f / 3, 0, 0,
                                      0,           1,        0, 0, 0,           1,        0, 0};
        // The same shares in 255ths: 85 is a third and 170 two thirds, and both add up to 255, so
        // float and byte strips have to bend alike.
        const uint8_t weightBytes[] = {255, 0,   0, 0, 255, 0,   0, 0, 85, 170, 0, 0,
                                       85,  170, 0, 0, 0,   255, 0, 0, 0,  255, 0, 0};
        // In glTF's column-major order the translation sits in entries 12 to 14. The first matrix
        // belongs to "Tip", listed first in the skin, and its -1 takes back the tip's place at x =
        // 1; the root's is the identity.
        const float inverseBinds[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1,
                                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1};
        std::string views;
        std::string accessors;
        const auto add = [&](const void* data, size_t size, int component, const char* type,
                             int count, const char* extra) {
            const size_t offset = bytes.size();
            put(data, size);
            // Views and accessors grow together, one of each for a call, so a single test decides
            // both commas.
            if (!views.empty()) {
                views += ", ";
                accessors += ", ";
            }
            views += "{\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) +
                     ", \"byteLength\": " + std::to_string(size) + "}";
            // An entry in views has one opening brace, so the count less one is the index of the
            // view just added.
            const size_t view = std::count(views.begin(), views.end(), '{') - 1;
            accessors += "{\"bufferView\": " + std::to_string(view) +
                         ", \"componentType\": " + std::to_string(component) +
                         ", \"count\": " + std::to_string(count) + ", \"type\": \"" + type + "\"" +
                         extra + "}";
        };
        // The order of these calls fixes the accessor numbers that the JSON below uses: 0
        // positions, 1 indices, 2 joints, 3 weights, 4 inverse binds. glTF asks for min and max on
        // positions.
        add(positions.data(), positions.size() * 4, 5126, "VEC3", 6,
            ", \"min\": [0, -0.5, 0], \"max\": [2, 0.5, 0]");
        add(indices, sizeof(indices), 5123, "SCALAR", 12, "");
        if (jointsAsFloats) {
            add(jointFloats, sizeof(jointFloats), 5126, "VEC4", 6, "");
        } else {
            add(joints, sizeof(joints), 5121, "VEC4", 6, "");
        }
        if (byteWeights) {
            add(weightBytes, sizeof(weightBytes), 5121, "VEC4", 6, ", \"normalized\": true");
        } else {
            add(weightFloats, sizeof(weightFloats), 5126, "VEC4", 6, "");
        }
        add(inverseBinds, sizeof(inverseBinds), 5126, "MAT4", 2, "");
        std::string attributes = "\"POSITION\": 0, \"JOINTS_0\": 2";
        // The weights' accessor is written either way and just not named here, so the inverse
        // binds keep number 4.
        if (weights) {
            attributes += ", \"WEIGHTS_0\": 3";
        }
        const std::string text =
            R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0, 1]}],
 "nodes": [{"name": "Strip", "mesh": 0, "skin": 0}, {"name": "Root", "children": [2]},
           {"name": "Tip", "translation": [1, 0, 0]}],
 "skins": [{"joints": [2, 1], "inverseBindMatrices": 4}],
 "meshes": [{"name": "Strip", "primitives": [{"attributes": {)" +
            attributes + R"(}, "indices": 1}]}],
 "buffers": [{"byteLength": )" +
            std::to_string(bytes.size()) + R"(, "uri": "strip.bin"}],
 "bufferViews": [)" +
            views + R"(], "accessors": [)" + accessors + "]}";
        // The temporary stream is closed at the end of its statement, so the file is complete
        // before the path is returned. The buffer's name has to match the "uri" in the JSON.
        std::ofstream(folder / "strip.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::ofstream(folder / "strip.gltf", std::ios::binary) << text;
        return (folder / "strip.gltf").string();
    }
};

// The process id in the name keeps test programs running side by side out of each other's files.
// The folder goes with its contents when the object does, which also clears the way for the next
// test in the same process.
struct ScratchFolder {
    ScratchFolder()
        : path(std::filesystem::temp_directory_path() /
               ("import-strip-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

TEST(SceneImportTest, AStripSkinnedInGltfBendsWithItsTwoBones) {
    ScratchFolder folder;
    for (const bool byteWeights : {false, true}) {
        SCOPED_TRACE(byteWeights ? "byte weights" : "float weights");
        GltfStrip strip;
        strip.byteWeights = byteWeights;
        asset::AssetFile file;
        std::vector<ImportedMaterialFile> materials;
        std::string error;
        ASSERT_TRUE(ImportGltf(asset::KindRegistry::Shared(), strip.Write(folder.path), file,
                               materials, error))
            << error;
        ModelFile f;
        // A copy, because the skeleton is looked up in the imported file again further down.
        f.file = file;
        Importing im;
        im.importer.Import(*im.model, u"Actors/strip", *f.Load());
        ASSERT_EQ(im.model->MeshCount(), 1u);
        auto* mesh = dynamic_cast<SkinnedMeshInstance*>(im.Mesh(0));
        ASSERT_NE(mesh, nullptr);

        // The middle column's vertex keeps the tip's third and the root's two thirds in
        // 1/255, and the last column lists only the tip: its empty weight is left out.
        MeshStreamView streams = mesh->GetGeometry()->GetStreamLayout();
        // Answers four pairs of joint and weight for vertex v, read at the slot's own address and
        // stride. A joint number takes four bytes and a weight one.
        const auto weightsOf = [&](int32_t v) {
            std::vector<uint32_t> out;
            const uint8_t* w = streams.addresses->slots[SkinnedMeshInstance::kWeightSlot] +
                               v * streams.layout->slots[SkinnedMeshInstance::kWeightSlot].stride;
            const uint8_t* b = streams.addresses->slots[SkinnedMeshInstance::kIndexSlot] +
                               v * streams.layout->slots[SkinnedMeshInstance::kIndexSlot].stride;
            for (int k = 0; k < 4; ++k) {
                uint32_t bone = 0;
                // Copied rather than read through a cast pointer, since the address need not be
                // aligned for a 32-bit value.
                std::memcpy(&bone, b + 4 * k, 4);
                out.insert(out.end(), {bone, w[k]});
            }
            return out;
        };
        // The numbers are the skin's joints, so 0 is the tip with 85 of 255 and 1 the root with
        // 170. In the pose further down the tip is bone 1 of the skeleton instead. All bits set
        // marks an unused pair.
        EXPECT_EQ(weightsOf(2), (std::vector<uint32_t>{0, 85, 1, 170, ~0u, 0, ~0u, 0}));
        // The strip lists joint 1 with weight 0 ahead of the tip. That pair is gone and the tip
        // has moved up to the first place.
        EXPECT_EQ(weightsOf(4), (std::vector<uint32_t>{0, 255, ~0u, 0, ~0u, 0, ~0u, 0}));

        // The tip turns a quarter about z: the last column swings up about x = 1, the middle
        // one a third of the way, the first stays.
        const asset::Object* skeletonObject = file.FindFirst("skeleton");
        ASSERT_NE(skeletonObject, nullptr);
        auto skeleton = std::make_shared<amv::anim::Skeleton>();
        ASSERT_TRUE(amv::anim::ReadSkeleton(*skeletonObject, *skeleton));
        amv::anim::Pose pose(skeleton);
        amv::anim::QsTransform tip = pose.Local(1);
        // A quarter turn has a half angle of 45 degrees, so z and w are both 0.70710678, the sine
        // and cosine of it. The translation stays as the reference pose has it.
        tip.rotation = {0.0f, 0.0f, 0.70710678f, 0.70710678f};
        pose.SetLocal(1, tip);
        mesh->Deform(1, &pose);
        ASSERT_TRUE(mesh->WasDeformed());
        const std::vector<float>& deformed = mesh->GetDeformed();
        const auto at = [&](size_t v, size_t axis) {
            return deformed[v * SkinnedMeshInstance::kDeformedFloats + axis];
        };
        // The turn about (1, 0) sends an offset (x, y) to (-y, x). Vertex 4 at (2, -0.5) has
        // offset (1, -0.5), which becomes (0.5, 1) and so (1.5, 1). Vertex 2 at (1, -0.5) would go
        // to (1.5, 0); with 85 of 255 of that and the rest staying put, it lands at x = 1 + 0.5 *
        // 85 / 255 and y = -0.5 * 170 / 255.
        const struct {
            size_t vertex;
            float x, y;
        } expected[] = {{0, 0.0f, -0.5f},
                        {1, 0.0f, 0.5f},
                        {2, 1.0f + 0.5f * 85 / 255, -0.5f * 170 / 255},
                        {3, 1.0f - 0.5f * 85 / 255, 0.5f * 170 / 255},
                        {4, 1.5f, 1.0f},
                        {5, 0.5f, 1.0f}};
        for (const auto& e : expected) {
            EXPECT_NEAR(at(e.vertex, 0), e.x, 1e-5f) << "vertex " << e.vertex;
            EXPECT_NEAR(at(e.vertex, 1), e.y, 1e-5f) << "vertex " << e.vertex;
        }
        // Without a pose the strip lies as it was made.
        mesh->Deform(2, nullptr);
        // Vertex 4 is back at its modelled place after having been bent, so Deform starts from the
        // stored positions and not from its last result.
        EXPECT_NEAR(at(4, 0), 2.0f, 1e-5f);
        EXPECT_NEAR(at(4, 1), -0.5f, 1e-5f);
    }
}

// Each case changes one field of a strip that would otherwise import, so the error can come from
// that field alone.
TEST(SceneImportTest, GltfSkinWeightsThatCannotBeCarriedAreRefused) {
    ScratchFolder folder;
    const struct {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*edit)(GltfStrip&);
        const char* error;
    } cases[] = {
        {"joint past the skin", [](GltfStrip& s) { s.lastJoint = 2; },
         "a vertex joint past the skin's joints"},
        {"no weight at all", [](GltfStrip& s) { s.firstWeight = 0.0f; },
         "a skinned vertex without weight"},
        {"negative weight", [](GltfStrip& s) { s.firstWeight = -1.0f; }, "negative"},
        {"no weights given", [](GltfStrip& s) { s.weights = false; },
         "a skinned mesh without vertex weights"},
        {"joints as floats", [](GltfStrip& s) { s.jointsAsFloats = true; },
         "vertex joints of an unknown type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GltfStrip strip;
        c.edit(strip);
        asset::AssetFile file;
        std::vector<ImportedMaterialFile> materials;
        std::string error;
        EXPECT_FALSE(ImportGltf(asset::KindRegistry::Shared(), strip.Write(folder.path), file,
                                materials, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // A refused import must not leave some of its objects behind in the caller's file.
        EXPECT_TRUE(file.objects.empty());
    }
}

// The sample animal's body as committed: one skinned section over a four-legged skeleton of
// about twenty bones, each vertex's weights adding up to a whole, which rests where it was
// modelled when the skeleton stands in its reference pose (the inverse binds match the bones).
TEST(SceneImportTest, TheSampleAnimalIsOneSkinnedBodyRestingInItsReferencePose) {
    // The data folder is found relative to the fixtures. lexically_normal resolves the ".." parts
    // as text, which also keeps the path short in a failure message.
    const std::filesystem::path model =
        (std::filesystem::path(AMV_TEST_FIXTURES) /
         "../../../../data/data/Retail/Actors/SampleAnimal/Model/Retail/SampleAnimal.hkx")
            .lexically_normal();
    std::ifstream in(model, std::ios::binary);
    ModelFile f;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    ASSERT_TRUE(
        asset::ReadAsset(asset::KindRegistry::Shared(), bytes.data(), bytes.size(), f.file).ok)
        << model;
    const asset::Object* skeletonObject = f.file.FindFirst("skeleton");
    ASSERT_NE(skeletonObject, nullptr);
    auto skeleton = std::make_shared<amv::anim::Skeleton>();
    ASSERT_TRUE(amv::anim::ReadSkeleton(*skeletonObject, *skeleton));
    // Stops here if the skeleton is far from the expected size, before the loops below look at
    // single bones.
    ASSERT_GE(skeleton->bones.size(), 18u);
    ASSERT_LE(skeleton->bones.size(), 24u);
    std::vector<std::string> names;
    for (size_t b = 0; b < skeleton->bones.size(); ++b) {
        names.push_back(skeleton->bones[b].name);
        // A parent has to come before its children, so that one pass from front to back can place
        // all bones. A root's -1 passes as well.
        EXPECT_LT(skeleton->bones[b].parent, static_cast<int32_t>(b)) << "parents first";
    }
    for (const char* wanted : {"Pelvis", "Neck1", "Head", "Tail3", "FrontLeftFoot",
                               "FrontRightFoot", "HindLeftFoot", "HindRightFoot"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    }

    Importing im;
    im.importer.Import(*im.model, u"Actors/SampleAnimal/Model/SampleAnimal", *f.Load());
    EXPECT_TRUE(im.importer.GetRefusals().empty());
    // One request fits one section with one material: the folder of the name handed to Import,
    // then the material's name in lower case.
    EXPECT_EQ(im.materials.requests,
              std::vector<std::string>{"Actors/SampleAnimal/Model/sampleanimal"});
    ASSERT_EQ(im.model->MeshCount(), 1u);
    auto* body = dynamic_cast<SkinnedMeshInstance*>(im.Mesh(0));
    ASSERT_NE(body, nullptr);
    MeshStreamView streams = body->GetGeometry()->GetStreamLayout();
    const int32_t count = body->GetGeometry()->GetVertexCount();
    // Guards the loops below as well, which would pass without checking anything on an empty mesh.
    ASSERT_GT(count, 500);
    const uint8_t* weights = streams.addresses->slots[SkinnedMeshInstance::kWeightSlot];
    const uint32_t weightStride = streams.layout->slots[SkinnedMeshInstance::kWeightSlot].stride;
    const uint8_t* bones = streams.addresses->slots[SkinnedMeshInstance::kIndexSlot];
    const uint32_t boneStride = streams.layout->slots[SkinnedMeshInstance::kIndexSlot].stride;
    for (int32_t v = 0; v < count; ++v) {
        uint32_t total = 0;
        for (int k = 0; k < 4; ++k) {
            uint32_t bone = 0;
            std::memcpy(&bone, bones + v * boneStride + 4 * k, 4);
            // Used pairs come first, so the first unused one ends the vertex, as in the strip's
            // {0, 255, unused, ...}.
            if (bone == ~0u) {
                break;
            }
            ASSERT_LT(bone, skeleton->bones.size()) << "vertex " << v;
            total += weights[v * weightStride + k];
        }
        // A whole is exactly 255. Weights rounded one by one could add up to 254 or 256, which
        // would draw the vertex slightly towards the origin or away from it.
        ASSERT_EQ(total, 255u) << "vertex " << v;
    }

    body->Deform(1, nullptr);
    // Checked before GetDeformed is read, so the loop below does not index into an array that was
    // not filled.
    ASSERT_TRUE(body->WasDeformed());
    const uint8_t* positions = streams.addresses->slots[VertexSlot::Position];
    const uint32_t positionStride = streams.layout->slots[VertexSlot::Position].stride;
    // Starts above the expected 0. If no vertex lay below 1, it would stay at 1 and the last check
    // would fail, as it should.
    float lowest = 1.0f;
    for (int32_t v = 0; v < count; ++v) {
        float made[3];
        std::memcpy(made, positions + v * positionStride, sizeof(made));
        for (int axis = 0; axis < 3; ++axis) {
            ASSERT_NEAR(body->GetDeformed()[v * SkinnedMeshInstance::kDeformedFloats + axis],
                        made[axis], 1e-4f)
                << "vertex " << v << " axis " << axis;
        }
        // Taken from the modelled positions; component 1 is y, the axis that points up here.
        lowest = std::min(lowest, made[1]);
    }
    EXPECT_NEAR(lowest, 0.0f, 0.02f) << "the feet stand on the ground";
}

class ReportsToList final : public IErrorSink {
public:
    void Report(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

TEST(SceneImportTest, TheLoaderMakesModelsAndReportsRefusedSections) {
    ModelFile f;
    // Index 4 is one past the last of four vertices, the smallest index that is out of range.
    // Section 1 is refused for it and section 0 makes the model's one mesh.
    const uint32_t crate = f.Mesh({f.Section(4), f.Section(4, asset::kNoRef, {0, 4, 1})});
    f.Scene({ImportNode("crate", crate)});
    Importing im;
    ReportsToList sink;
    SceneModelLoader loader(im.importer, &sink);
    KRUTemplatedResourceFactory<MeshRenderModel> factory;
    amv_test::DatabaseFixture database;

    // The loader reads the stream itself, so it gets the file's bytes and not a container that is
    // already loaded.
    ByteVectorStream stream(asset::WriteAsset(asset::KindRegistry::Shared(), f.file));
    ResourceHandle out;
    loader.CreateFromStream(out, UnicodeStringToken(u"Objects/Crate/crate"), stream, factory,
                            *database.database, 0);
    auto* model = dynamic_cast<MeshRenderModel*>(out.AsResource());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->MeshCount(), 1u);
    // The importer's refusal has to reach the sink once, with the node's name and the section's
    // place in it, while the model is still made.
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("crate section 1"), std::string::npos) << sink.texts[0];

    // Three bytes are no asset, so the handle has to stay without a resource instead of holding an
    // empty model.
    std::vector<uint8_t> junk = {1, 2, 3};
    ByteVectorStream bad(junk);
    ResourceHandle none;
    loader.CreateFromStream(none, UnicodeStringToken(u"x"), bad, factory, *database.database, 0);
    EXPECT_EQ(none.AsResource(), nullptr);
}

} // namespace
