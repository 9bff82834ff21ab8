#include "animation/scene/MeshRenderModel.h"
#include "animation/scene/SceneModelImporter.h"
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

#include "../../resources/database/DatabaseTestSupport.h"
#include "ByteVectorStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asset = amv::asset;

const asset::FieldSpec& SceneNodeSpec() {
    for (const asset::FieldSpec& fieldSpec : asset::KindRegistry::Shared().Find("scene")->fields) {
        if (fieldSpec.name == "nodes") {
            return fieldSpec;
        }
    }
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
    asset::Record group = asset::MakeRecord(nodes.fields[4].fields);
    group.Set("group", std::string("user"));
    std::vector<asset::Record> values;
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
    std::memset(&layout, 0, sizeof(layout));
    layout.vertexCount = count;
    layout.vertexCapacity = count;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.Arrange(VertexArrangement::Interleaved, count);
    layout.dataWord = kPackedDataWord;
    std::vector<uint8_t> block(kPackedBlockHeader + static_cast<size_t>(count) * 12, 0);
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    for (int32_t v = 0; v < count; ++v) {
        const float position[3] = {float(v % 2), float(v / 2), 0.0f};
        std::memcpy(block.data() + kPackedBlockHeader + v * 12, position, sizeof(position));
    }
    return block;
}

// Builds a file object by object; each adder answers the new object's index.
struct ModelFile {
    asset::AssetFile file;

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
    void Scene(std::vector<asset::Record> nodes) {
        asset::Object scene = asset::MakeObject(asset::KindRegistry::Shared(), "scene");
        scene.payload.Set("nodes", std::move(nodes));
        Add(std::move(scene));
    }

    KRIntrusivePointer<AssetContainerResource> Load() const {
        ByteVectorStream stream(asset::WriteAsset(asset::KindRegistry::Shared(), file));
        KRIntrusivePointer<AssetContainerResource> container(
            new AssetContainerResource(UnicodeStringToken(u"A/B/model")));
        EXPECT_TRUE(container->Load(stream));
        return container;
    }
};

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
    uint32_t claimed = ~0u;
};

class NoRollovers final : public IPropertyOperatorFactory {
public:
    TransformModifier* Create(int32_t /*type*/, const float* /*speed*/) override { return nullptr; }
};

class FolderMaterials final : public IMaterialSource {
public:
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char* name) override {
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

struct Importing {
    ChosenBounds bounds;
    NoRollovers rollovers;
    NamedClaims claims;
    FolderMaterials materials;
    MadeDefaults defaults;
    SceneModelImporter importer{bounds, rollovers, claims, materials, defaults, nullptr};
    KRIntrusivePointer<MeshRenderModel> model{new MeshRenderModel(UnicodeStringToken(u"m"))};

    MeshInstance* Mesh(size_t i) const {
        return dynamic_cast<MeshInstance*>(model->GetMesh(i).Get());
    }
};

TEST(SceneImportTest, NamesMarkersSizesAndNodesDecideWhatIsImported) {
    ModelFile f;
    const uint32_t fur = f.Material("Fur");
    const uint32_t lost = f.Material("Lost", "inside.png");
    const uint32_t rock = f.Mesh({f.Section(4, fur), f.Section(3), f.Section(3, lost)});
    const uint32_t hidden = f.Mesh({f.Section(4)});
    const uint32_t nav = f.Mesh({f.Section(4)});
    const uint32_t orphan = f.Mesh({f.Section(4)});
    const uint32_t broken = f.Mesh({f.Section(4, asset::kNoRef, {0, 1, 7}), f.Section(4)});
    const uint32_t claimed = f.Mesh({f.Section(4)});
    f.Scene({ImportNode("BW_rock", rock, {{"hkHideId", 5.0f}}), ImportNode("HIDDEN_x", hidden),
             ImportNode("hkNavSphere01", nav), ImportNode("broken", broken),
             ImportNode("fence", claimed)});
    (void)orphan;

    Importing im;
    im.bounds.extents[{rock, 2}] = 0.1f;
    im.claims.claimed = 4;
    im.materials.materials["A/B/fur"] = KRIntrusivePointer<RenderMaterial>(
        new RenderMaterial(UnicodeStringToken(u"fur"), nullptr, nullptr));
    im.importer.Import(*im.model, u"A/B/model", *f.Load());

    // rock: sections 0 and 2 (3 vertices, but bounds of 0.1); broken: its sound section;
    // fence: claimed, so kept but hidden.
    ASSERT_EQ(im.model->MeshCount(), 4u);
    EXPECT_EQ(im.Mesh(0)->GetHideIds(), (std::vector<int32_t>{-1, 0, 2}));
    EXPECT_EQ(im.Mesh(0)->GetMaterial(), im.materials.materials["A/B/fur"].Get());
    EXPECT_EQ(im.Mesh(1)->GetMaterial()->GetName(), UnicodeStringToken(u"default"));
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

    // A name filter keeps only the named meshes.
    Importing filtered;
    filtered.importer.ImportFiltered(*filtered.model, u"model", *f.Load(), true, {"fence"});
    ASSERT_EQ(filtered.model->MeshCount(), 1u);
    EXPECT_EQ(filtered.materials.requests, std::vector<std::string>{}) << "no folder";
}

TEST(SceneImportTest, SkinnedScenesImportOnlySkinnedMeshes) {
    ModelFile f;
    const uint32_t body = f.Mesh({f.Section(4)});
    const uint32_t hat = f.Mesh({f.Section(4)});
    asset::Object skeleton = asset::MakeObject(asset::KindRegistry::Shared(), "skeleton");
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
    EXPECT_NE(dynamic_cast<SkinnedMeshInstance*>(im.Mesh(0)), nullptr);
    EXPECT_EQ(im.Mesh(0)->GetMeshName(), StringToken("body"));
}

TEST(SceneImportTest, AnIdentityAttachmentOnAOneBoneSkeletonIsNoAttachment) {
    for (const bool oneBone : {true, false}) {
        ModelFile f;
        const uint32_t lamp = f.Mesh({f.Section(4)});
        asset::Object skeleton = asset::MakeObject(asset::KindRegistry::Shared(), "skeleton");
        const auto& boneSpec = asset::KindRegistry::Shared().Find("skeleton")->fields[1].fields;
        std::vector<asset::Record> bones;
        for (int b = 0; b < (oneBone ? 1 : 2); ++b) {
            asset::Record bone = asset::MakeRecord(boneSpec);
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
        shared->bones = {{"root", -1}};
        shared->referencePose.resize(1);
        shared->referencePose[0].translation = {0.0f, 0.0f, 2.0f};
        amv::anim::Pose pose(shared);
        Matrix44 world;
        im.Mesh(0)->GetWorldMatrix(Matrix44::Identity(), &pose, world);
        EXPECT_EQ(world.At(3, 2), oneBone ? 0.0f : 2.0f) << "one bone: " << oneBone;
    }
}

class ReportsToList final : public IErrorSink {
public:
    void Report(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

TEST(SceneImportTest, TheLoaderMakesModelsAndReportsRefusedSections) {
    ModelFile f;
    const uint32_t crate = f.Mesh({f.Section(4), f.Section(4, asset::kNoRef, {0, 4, 1})});
    f.Scene({ImportNode("crate", crate)});
    Importing im;
    ReportsToList sink;
    SceneModelLoader loader(im.importer, &sink);
    KRUTemplatedResourceFactory<MeshRenderModel> factory;
    amv_test::DatabaseFixture database;

    ByteVectorStream stream(asset::WriteAsset(asset::KindRegistry::Shared(), f.file));
    ResourceHandle out;
    loader.CreateFromStream(out, UnicodeStringToken(u"Objects/Crate/crate"), stream, factory,
                            *database.database, 0);
    auto* model = dynamic_cast<MeshRenderModel*>(out.AsResource());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->MeshCount(), 1u);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("crate section 1"), std::string::npos) << sink.texts[0];

    std::vector<uint8_t> junk = {1, 2, 3};
    ByteVectorStream bad(junk);
    ResourceHandle none;
    loader.CreateFromStream(none, UnicodeStringToken(u"x"), bad, factory, *database.database, 0);
    EXPECT_EQ(none.AsResource(), nullptr);
}

} // namespace
