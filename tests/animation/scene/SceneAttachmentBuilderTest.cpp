/*
 * Builds small asset containers and attachment property maps in memory and checks which meshes
 * SceneAttachmentBuilder leaves shown in the model it makes. A test pairs one AttachImport, which
 * holds the importer and the builder, with a container from AttachScene, a set from AttachSet and
 * a wearer from AttachWearer, passes the three to Build and reads the result back through
 * AttachShown as a string of mesh names. The final test reaches the same builder through
 * InstanceModelStep, to see when a copy of the plain model is registered in place of a built one.
 */
#include "animation/scene/SceneAttachmentBuilder.h"

#include "animation/scene/FastMeshGeometry.h"
#include "animation/scene/HkxSceneImporter.h"
#include "animation/scene/MeshRenderModel.h"
#include "app/flow/SettingServices.h"
#include "physics/scene/SceneBounds.h"
#include "platform/asset/AssetFile.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IPropertyOperatorFactory.h"
#include "properties/xml/IErrorSink.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/RenderMaterial.h"
#include "render/util/VertexStreamLayout.h"
#include "resources/database/KitAssetLoaders.h"
#include "world/setting/MaterialOverrideTable.h"

#include "ByteVectorStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace asset = amv::asset;

// A square of four vertices, packed as the importer reads sections.
std::vector<uint8_t> AttachSquareBlock() {
    constexpr int32_t kCount = 4;
    VertexStreamLayout layout;
    // The whole struct is copied into the block byte for byte, so it is cleared first and the
    // slots not set here stay zero.
    std::memset(&layout, 0, sizeof(layout));
    layout.vertexCount = kCount;
    layout.vertexCapacity = kCount;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.Arrange(VertexArrangement::Interleaved, kCount);
    layout.dataWord = kPackedDataWord;
    // Four vertices of three floats take 4 * 12 = 48 bytes after the header. The layout is copied
    // in at offset 4, so kPackedBlockHeader has to cover those four bytes and the layout, or the
    // positions would overwrite it.
    std::vector<uint8_t> block(kPackedBlockHeader + kCount * 12, 0);
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    for (int32_t v = 0; v < kCount; ++v) {
        // Integer remainder and division put vertices 0 to 3 at (0, 0), (1, 0), (0, 1) and (1, 1).
        const float position[3] = {float(v % 2), float(v / 2), 0.0f};
        std::memcpy(block.data() + kPackedBlockHeader + v * 12, position, sizeof(position));
    }
    return block;
}

// A container whose scene has one root node per name, each owning a mesh of one square.
KRIntrusivePointer<HkxContainerResource> AttachScene(std::initializer_list<const char*> names) {
    asset::AssetFile file;
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    const asset::FieldSpec* nodeSpec = nullptr;
    // Node records are made from the nested fields of the scene's "nodes" field, which is found by
    // name so that its place among the fields does not matter.
    for (const asset::FieldSpec& field : kinds.Find("scene")->fields) {
        if (field.name == "nodes") {
            nodeSpec = &field;
        }
    }
    std::vector<asset::Record> nodes;
    for (const char* name : names) {
        // Objects point at one another by index in file.objects, so a section goes in before its
        // mesh, and the mesh before the node that owns it. Name i gets section 2i and mesh 2i + 1:
        // "Hat", second in the kit, has section 2 and mesh 3.
        asset::Object section = asset::MakeObject(kinds, "section");
        section.payload.Set("vertices", AttachSquareBlock());
        section.payload.Set("indices", std::vector<uint16_t>{0, 1, 2});
        section.payload.Set("material", asset::kNoRef);
        file.objects.push_back(std::move(section));
        asset::Object mesh = asset::MakeObject(kinds, "mesh");
        mesh.payload.Set("sections",
                         std::vector<uint32_t>{static_cast<uint32_t>(file.objects.size() - 1)});
        file.objects.push_back(std::move(mesh));
        asset::Record node = asset::MakeRecord(nodeSpec->fields);
        node.Set("name", std::string(name));
        node.Set("parent", int32_t{-1});
        // The last object at this point is the mesh, so that is what the node owns, not the
        // section.
        node.Set("object", static_cast<uint32_t>(file.objects.size() - 1));
        nodes.push_back(std::move(node));
    }
    asset::Object scene = asset::MakeObject(kinds, "scene");
    scene.payload.Set("nodes", std::move(nodes));
    file.objects.push_back(std::move(scene));
    // The file is written to bytes and read back by the container, so the tests run on a loaded
    // asset rather than on the objects built above.
    ByteVectorStream stream(asset::WriteAsset(kinds, file));
    KRIntrusivePointer<HkxContainerResource> container(
        new HkxContainerResource(UnicodeStringToken(u"Actors/Kit/Model/Kit.hkx")));
    // ASSERT_TRUE would return without a value, which this function cannot do. A failed load
    // therefore marks the test as failed and the container is still handed back.
    EXPECT_TRUE(container->Load(stream));
    return container;
}

// Claims no node. A claimed node's mesh is kept but hidden by the importer, so with no claims a
// hidden mesh in these tests comes from the attachment groups.
class AttachNoClaims final : public SceneNodeHandler {
public:
    bool Claim(const std::vector<asset::Record>&, uint32_t, uint32_t, ModelMesh&) override {
        return false;
    }
};

class AttachNoRollovers final : public IPropertyOperatorFactory {
public:
    TransformModifier* Create(int32_t, const float*) override { return nullptr; }
};

// Finds no material under any name; the sections made by AttachScene refer to none either.
class AttachNoMaterials final : public IMaterialSource {
public:
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char*) override { return {}; }
};

// Makes a new material on each call, so no two callers share one.
class AttachPlainDefaults final : public ModelMaterialDefaults {
public:
    KRIntrusivePointer<IRenderMaterial> MakeDefault() override {
        return KRIntrusivePointer<IRenderMaterial>(
            new RenderMaterial(UnicodeStringToken(u"default"), nullptr, nullptr));
    }
    ITextureResource* MissingTexture() override { return nullptr; }
};

// Keeps a copy of each reported text, so an empty list at the end of a test means that nothing was
// refused.
class AttachRefusals final : public IErrorSink {
public:
    void Report(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Members are initialised in the order declared, so the collaborators have to stand before the
// importer that is built from them, and the importer and the refusals before the builder.
struct AttachImport {
    SectionBoundsProvider bounds;
    AttachNoRollovers rollovers;
    AttachNoClaims claims;
    AttachNoMaterials materials;
    AttachPlainDefaults defaults;
    HkxSceneImporter importer{bounds, rollovers, claims, materials, defaults, nullptr};
    AttachRefusals refusals;
    SceneAttachmentBuilder builder{importer, &refusals};
};

KRIntrusivePointer<KRPropertyVector> AttachTokens(std::initializer_list<const char*> names) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* name : names) {
        list->AppendValue(KRPropertyType::StringToken, MakeStringTokenValue(StringToken(name)));
    }
    return list;
}

// The mesh list does not own its names, so a group is meant to be used within the call that spells
// it out. A null name makes an unnamed group.
struct AttachGroup {
    const char* name;
    std::initializer_list<const char*> meshes;
    bool optional = true;
};

// A family attachment set ("AttachmentGroups"), the groups in the order given.
KRIntrusivePointer<KRPropertyMap> AttachSet(std::initializer_list<AttachGroup> groups) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const AttachGroup& group : groups) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (group.name != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(group.name));
        }
        // "Optional" is written just for required groups, so the other groups also check that a
        // missing property counts as optional.
        if (!group.optional) {
            KRPropertyMap::SetBool(*map, StringToken("Optional"), false);
        }
        KRPropertyMap::SetObject(*map, StringToken("Attachments"),
                                 AttachTokens(group.meshes).Get());
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    KRIntrusivePointer<KRPropertyMap> set(new KRPropertyMap());
    KRPropertyMap::SetObject(*set, StringToken("AttachmentGroups"), list.Get());
    return set;
}

// An animal instance wearing the named groups; without a list, no "MeshInstanceAttachmentsDesc".
KRIntrusivePointer<KRPropertyMap> AttachWearer(const std::vector<const char*>* worn) {
    KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
    // An empty list is not the same as a null one: it still gives the instance a description, with
    // an empty "MeshInstanceAttachments" in it.
    if (worn != nullptr) {
        KRIntrusivePointer<KRPropertyMap> desc(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const char* name : *worn) {
            list->AppendValue(KRPropertyType::StringToken, MakeStringTokenValue(StringToken(name)));
        }
        KRPropertyMap::SetObject(*desc, StringToken("MeshInstanceAttachments"), list.Get());
        KRPropertyMap::SetMapValue(*instance, StringToken("MeshInstanceAttachmentsDesc"),
                                   desc.Get());
    }
    return instance;
}

// The names of the model's shown meshes, in mesh order.
std::string AttachShown(const KRIntrusivePointer<KRURefCounted>& built) {
    // The cast of a null pointer is null as well, so a build that made nothing shows up as a
    // failed comparison and not as a crash.
    auto* model = dynamic_cast<MeshRenderModel*>(built.Get());
    if (model == nullptr) {
        return "(no model)";
    }
    std::string shown;
    for (size_t i = 0; i < model->MeshCount(); ++i) {
        auto* mesh = dynamic_cast<MeshInstance*>(model->GetMesh(i).Get());
        if (mesh != nullptr && model->IsShown(*mesh)) {
            // The order is that of the model's meshes, not of the worn list, and a space goes in
            // front of all names but the first.
            shown += std::string(shown.empty() ? "" : " ") + mesh->GetMeshName().CStr();
        }
    }
    return shown;
}

// The order matters, since the expected strings below list the shown meshes in this order.
const std::initializer_list<const char*> kKitMeshes = {"Body", "Hat", "BowLeft", "BowRight",
                                                       "Collar"};

// One group of a single mesh, one of two meshes under one name, one required group and one without
// a name, so that each way of being shown has its own meshes.
KRIntrusivePointer<KRPropertyMap> KitAttachments() {
    return AttachSet({{"Hat", {"Hat"}},
                      {"Bow", {"BowLeft", "BowRight"}},
                      {"Collar", {"Collar"}, false},
                      {nullptr, {"Body"}}});
}

// A mesh is expected to be shown when its group is listed by the wearer, is required or has no
// name; the others are hidden but stay in the model.
TEST(SceneAttachmentBuilderTest, ShowsTheWornGroupsAndTheRequiredOnesOnly) {
    AttachImport im;
    const KRIntrusivePointer<HkxContainerResource> scene = AttachScene(kKitMeshes);
    const KRIntrusivePointer<KRPropertyMap> set = KitAttachments();
    const std::vector<const char*> none;
    const std::vector<const char*> hat = {"Hat"};
    // "Hat" twice must act as once, and "Unknown" matches no group. "Bow" comes before "Hat" here,
    // yet the expected string has Hat first because it follows mesh order.
    const std::vector<const char*> all = {"Bow", "Hat", "Hat", "Unknown"};
    struct Row {
        const char* what;
        const std::vector<const char*>* worn;
        const char* shown;
    };
    // The unnamed group hides nothing; a non-optional group is worn without being listed.
    for (const Row& row :
         {Row{"no description", nullptr, "Body Collar"}, Row{"empty list", &none, "Body Collar"},
          Row{"one group", &hat, "Body Hat Collar"},
          Row{"twice, unknown", &all, "Body Hat BowLeft BowRight Collar"}}) {
        // The same builder and scene serve all rows, so a mesh hidden by an early row, such as
        // Hat, has to come back when a later row wears it.
        const KRIntrusivePointer<KRURefCounted> built =
            im.builder.Build(*scene, *set, *AttachWearer(row.worn));
        EXPECT_EQ(AttachShown(built), row.shown) << row.what;
        auto* model = dynamic_cast<MeshRenderModel*>(built.Get());
        // AttachShown copes with a missing model, but the calls below dereference it, so the row
        // stops here if the cast failed.
        ASSERT_NE(model, nullptr) << row.what;
        EXPECT_EQ(model->MeshCount(), kKitMeshes.size()) << "hidden meshes stay in the model";
        EXPECT_EQ(model->GetName(), scene->GetName());
    }

    // Each build is a model of its own: another animal's choice does not reach it.
    const KRIntrusivePointer<KRURefCounted> first =
        im.builder.Build(*scene, *set, *AttachWearer(&hat));
    const KRIntrusivePointer<KRURefCounted> second =
        im.builder.Build(*scene, *set, *AttachWearer(&none));
    EXPECT_NE(first.Get(), second.Get());
    // Read after the second build on purpose: if the two models shared their shown state, the
    // empty list would have turned this into "Body Collar".
    EXPECT_EQ(AttachShown(first), "Body Hat Collar");

    // A set without groups, or with a list of the wrong type, hides nothing.
    KRIntrusivePointer<KRPropertyMap> wrong(new KRPropertyMap());
    // The key holds a token where the list of groups belongs. With no group to read, Hat and both
    // bows stay shown although the wearer lists nothing.
    KRPropertyMap::SetStringToken(*wrong, StringToken("AttachmentGroups"), StringToken("Hat"));
    EXPECT_EQ(AttachShown(im.builder.Build(*scene, *wrong, *AttachWearer(&none))),
              "Body Hat BowLeft BowRight Collar");
    // One sink serves all the builds of this test, so this check covers them together.
    EXPECT_TRUE(im.refusals.lines.empty());
}

// SetAttachmentShown needs just a built model and its set, not the instance. Its answer says
// whether the group was found, not whether a mesh changed.
TEST(SceneAttachmentBuilderTest, TheEditorSwitchesAGroupOfABuiltModel) {
    AttachImport im;
    const KRIntrusivePointer<HkxContainerResource> scene = AttachScene(kKitMeshes);
    const KRIntrusivePointer<KRPropertyMap> set = KitAttachments();
    const std::vector<const char*> hat = {"Hat"};
    const KRIntrusivePointer<KRURefCounted> built =
        im.builder.Build(*scene, *set, *AttachWearer(&hat));
    auto* model = dynamic_cast<RenderModel*>(built.Get());
    ASSERT_NE(model, nullptr);

    // One call switches both of the group's meshes, BowLeft and BowRight, and leaves Hat as the
    // build set it.
    EXPECT_TRUE(SceneAttachmentBuilder::SetAttachmentShown(*model, *set, StringToken("Bow"), true));
    EXPECT_EQ(AttachShown(built), "Body Hat BowLeft BowRight Collar");
    EXPECT_TRUE(
        SceneAttachmentBuilder::SetAttachmentShown(*model, *set, StringToken("Hat"), false));
    // Hat is already hidden by now; hiding it again still answers true and changes nothing.
    EXPECT_TRUE(
        SceneAttachmentBuilder::SetAttachmentShown(*model, *set, StringToken("Hat"), false));
    EXPECT_EQ(AttachShown(built), "Body BowLeft BowRight Collar");
    // The set has no group of this name, so the answer is false and the shown meshes stay as they
    // were.
    EXPECT_FALSE(
        SceneAttachmentBuilder::SetAttachmentShown(*model, *set, StringToken("Cape"), true));
    EXPECT_EQ(AttachShown(built), "Body BowLeft BowRight Collar");
}

TEST(SceneAttachmentBuilderTest, BuildsNothingWithoutASceneToImport) {
    AttachImport im;
    const KRIntrusivePointer<KRPropertyMap> set = KitAttachments();
    const KRIntrusivePointer<KRPropertyMap> instance = AttachWearer(nullptr);

    // A loaded render model is no container; an unloaded container has no scene; a scene of
    // no meshes makes no model.
    KRIntrusivePointer<MeshRenderModel> plain(new MeshRenderModel(UnicodeStringToken(u"plain")));
    EXPECT_EQ(im.builder.Build(*plain, *set, *instance), nullptr);
    KRIntrusivePointer<HkxContainerResource> unloaded(
        new HkxContainerResource(UnicodeStringToken(u"unloaded")));
    EXPECT_EQ(im.builder.Build(*unloaded, *set, *instance), nullptr);
    // This container holds a scene object with no nodes and does load, so the null comes from the
    // empty import and not from a failed read.
    EXPECT_EQ(im.builder.Build(*AttachScene({}), *set, *instance), nullptr);
}

// The setting's resources as the model step asks them: the kit's container (type 19), its
// plain model (type 12) and its attachment set, each by its name.
class AttachKitResources final : public ISettingResources {
public:
    bool RunLoadStep() override { return true; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        return KRIntrusivePointer<IKRPropertyContainer>(
            name == UnicodeStringToken(u"Sets/Kit.xml") ? set.Get() : nullptr);
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& name,
                                                      int32_t type) override {
        // Noted before the name is looked at, so requests for unknown names are counted too.
        requests.emplace_back(type);
        if (name != UnicodeStringToken(u"Actors/Kit/Model/Kit.hkx")) {
            return nullptr;
        }
        // The container and the plain model share one name, so the type decides; any type other
        // than kModelContainerType gets the plain model.
        return type == InstanceModelStep::kModelContainerType
                   ? KRIntrusivePointer<KRURefCounted>(container.Get())
                   : KRIntrusivePointer<KRURefCounted>(plain.Get());
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override {}

    KRIntrusivePointer<KRPropertyMap> set = KitAttachments();
    KRIntrusivePointer<HkxContainerResource> container = AttachScene(kKitMeshes);
    // Each instance makes its own set, container and plain model, so a row that clears the
    // container does not affect the next row.
    KRIntrusivePointer<MeshRenderModel> plain{
        new MeshRenderModel(UnicodeStringToken(u"Actors/Kit/Model/Kit.hkx"))};
    std::vector<int32_t> requests;
};

// Keeps the last model set for each GUID and drops the third argument of Set. The test reads the
// map directly.
class AttachModelRegistry final : public IAppearanceRegistry {
public:
    MaterialOverrideTable* FindOrCreate(uint32_t, bool) override { return nullptr; }
    void Set(uint32_t guid, KRIntrusivePointer<KRURefCounted> model,
             KRIntrusivePointer<KRURefCounted>) override {
        models[guid] = std::move(model);
    }
    // Uses find rather than the index operator, which would add an entry and is not allowed on a
    // const map.
    KRIntrusivePointer<KRURefCounted> FindModel(uint32_t guid) const override {
        auto found = models.find(guid);
        return found != models.end() ? found->second : nullptr;
    }
    KRIntrusivePointer<KRURefCounted> FindMorphState(uint32_t) const override { return nullptr; }
    void Clear() override { models.clear(); }
    std::map<uint32_t, KRIntrusivePointer<KRURefCounted>> models;
};

TEST(SceneAttachmentBuilderTest, TheModelStepRegistersTheBuiltModelOrFallsBackToThePlainOne) {
    const std::vector<const char*> hat = {"Hat"};
    struct Row {
        const char* what;
        const char16_t* set;
        bool containerLoads;
        const char* shown;
    };
    for (const Row& row : {Row{"built", u"Sets/Kit.xml", true, "Body Hat Collar"},
                           Row{"no set", u"Sets/Missing.xml", true, "(plain)"},
                           Row{"no container", u"Sets/Kit.xml", false, "(plain)"}}) {
        SCOPED_TRACE(row.what);
        AttachImport im;
        AttachKitResources resources;
        // From here a request for the container type answers null, while the plain model under the
        // same name can still be had.
        if (!row.containerLoads) {
            resources.container = nullptr;
        }
        AttachModelRegistry registry;
        NullAnimalEditorServices editor;
        // The step is given the addresses of these locals, so they are declared first and outlive
        // it.
        InstanceModelStep step(&resources, &editor, &im.builder, &registry);
        KRIntrusivePointer<KRPropertyMap> instance = AttachWearer(&hat);
        KRPropertyMap::SetUnsignedIntValue(*instance, StringToken("GUID"), 7);
        KRPropertyMap::SetUnicodeString(*instance, StringToken("ModelName"),
                                        KRUnicodeString(u"Actors/Kit/Model/Kit.hkx"));
        KRPropertyMap::SetUnicodeString(*instance, StringToken("MeshAttachments"),
                                        KRUnicodeString(row.set));
        step.Visit(*instance);

        // A null model would also make an entry, so the count shows that the step registered
        // something under GUID 7, and the checks below show what it was.
        ASSERT_EQ(registry.models.count(7), 1u);
        const KRIntrusivePointer<KRURefCounted>& model = registry.models[7];
        if (std::string(row.shown) == "(plain)") {
            // The plain model is the animal's own copy of the shared one.
            auto* copy = dynamic_cast<MeshRenderModel*>(model.Get());
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->GetSource(), resources.plain.Get());
        } else {
            EXPECT_EQ(AttachShown(model), row.shown);
            // When the build succeeds the container is the single request: the plain model is not
            // asked for at all.
            EXPECT_EQ(resources.requests,
                      std::vector<int32_t>{InstanceModelStep::kModelContainerType});
        }
    }
}

} // namespace
