// The editor's reach into the pen animal's drawn model: morph weights, attachment meshes and
// material tables go to the model the appearance registry keeps for the entity's GUID.

#include "InterleavedMesh.h"
#include "PropertyMapFiles.h"

#include "animation/scene/MeshInstance.h"
#include "animation/scene/MeshRenderModel.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "camera/InstanceAppearanceStore.h"
#include "progression/economy/ProgressionData.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "render/morph/MorphSpaceResource.h"
#include "render/morph/MorphWeightSet.h"
#include "world/Entity.h"
#include "world/setting/MaterialOverrideTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Builds a unit quad in the z = 0 plane from two triangles. Its name is what the morph space and
// the attachment lists match on. Vertex 3 sits at (1, 1, 0), so its unmorphed y of 1 is the
// baseline the weight test measures from.
KRIntrusivePointer<MeshInstance> RegistryQuad(const char* name) {
    auto* mesh = new InterleavedMesh(4, 3, {{VertexSlot::Position, 3}}, name, 0);
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Copying the corners as one block works because Position is the only slot: 4 vertices of 3
    // floats lie back to back. Another slot in the layout would break this.
    std::memcpy(mesh->data.data(), corners, sizeof corners);
    mesh->SetIndices({0, 1, 2, 2, 1, 3});
    return KRIntrusivePointer<MeshInstance>(new RigidMeshInstance(
        nullptr, KRIntrusivePointer<MeshGeometry>(mesh), nullptr, nullptr, nullptr));
}

// "Tall" lifts vertex 3 of the "Body" mesh by 2 in y.
KRIntrusivePointer<MorphSpaceResource> TallSpace() {
    KRIntrusivePointer<MorphSpaceResource> space(
        new MorphSpaceResource(UnicodeStringToken(u"kit.morph")));
    auto section = std::make_unique<MorphTarget>();
    EXPECT_TRUE(section->Allocate(4, 1));
    // The target's single entry points at vertex 3. Offsets run x, y, z, so element 1 is that
    // vertex's y.
    section->GetIndices()[0] = 3;
    section->GetOffsets()[1] = 2.0f;
    auto targets = std::make_unique<MorphTargetList>();
    targets->Append(std::move(section));
    // Both tokens must match other names here: "Body" the mesh from RegistryQuad, "Tall" the
    // target the test passes to Apply.
    space->Add(StringToken("Body"), StringToken("Tall"), std::move(targets));
    return space;
}

// A model that counts the times its materials were mapped.
class MappingCountModel final : public RenderModel {
public:
    MappingCountModel() : RenderModel(UnicodeStringToken(u"counted")) {}
    // Maps nothing, so the count shows only whether the registry made the call.
    void MapMaterials(MaterialMapper& /*mapper*/) override { ++mapped; }
    int mapped = 0;
};

// The pen animal (GUID 7) drawn with a body, a hat and a band, the hat and band making up the
// "Kit" attachment of its set; its morph weights live (the model step's state).
class EditorEntityRegistryTest : public ::testing::Test {
protected:
    // The loop adds Body first, which makes it mesh 0, the one CornerY reads, and fixes the order
    // in which Shown lists the names.
    EditorEntityRegistryTest() : registry(nullptr, &store, &files) {
        for (const char* name : {"Body", "Hat", "Band"}) {
            model->AddMesh(RegistryQuad(name));
        }
        // The model and the store's entry for GUID 7 are given the same selection, so a weight the
        // registry writes through the store is the weight the model morphs by.
        model->ApplyMorphData(TallSpace(), KRIntrusivePointer<KRURefCounted>(selection.Get()),
                              false);
        store.Set(7, KRIntrusivePointer<KRURefCounted>(model.Get()),
                  KRIntrusivePointer<KRURefCounted>(selection.Get()));

        // The set nests three deep: its "AttachmentGroups" list holds one map, whose "Name" is Kit
        // and whose "Attachments" list names the Hat and Band meshes.
        KRIntrusivePointer<IKRPropertyContainer> kit = NewDataMap();
        KRPropertyMap::SetStringToken(*kit, StringToken("Name"), StringToken("Kit"));
        KRIntrusivePointer<KRPropertyVector> meshes(new KRPropertyVector());
        for (const char* mesh : {"Hat", "Band"}) {
            meshes->AppendValue(KRPropertyType::StringToken, MakeTokenValue(StringToken(mesh)));
        }
        KRPropertyMap::SetObject(*kit, StringToken("Attachments"), meshes.Get());
        KRIntrusivePointer<KRPropertyVector> groups(new KRPropertyVector());
        AppendListMap(*groups, kit.Get());
        KRIntrusivePointer<IKRPropertyContainer> set = NewDataMap();
        KRPropertyMap::SetObject(*set, StringToken("AttachmentGroups"), groups.Get());
        // The key has to equal the "MeshAttachments" token that Animal writes, since that token is
        // how an entity leads to its set.
        files.maps["Sets/Kit.xml"] = set;
    }

    // Each call makes a fresh entity. The model is found by GUID, so two entities with GUID 7
    // reach the same one. Passing false leaves out the set's name but keeps the GUID.
    KRIntrusivePointer<Entity> Animal(uint32_t guid, bool withSet = true) {
        KRIntrusivePointer<IKRPropertyContainer> map = NewDataMap();
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        if (withSet) {
            KRPropertyMap::SetStringToken(*map, StringToken("MeshAttachments"),
                                          StringToken("Sets/Kit.xml"));
        }
        return KRIntrusivePointer<Entity>(new Entity(map.Get()));
    }
    // Reads vertex 3 of the Body mesh from the model itself, so it sees the result of the morph
    // and not the weight that was asked for.
    float CornerY() {
        Vector3 corner;
        EXPECT_TRUE(model->GetMesh(0)->GetVertexPosition(3, VertexSlot::Position, corner));
        return corner.y;
    }
    // Joins the names of the shown meshes with spaces, in model order. The cast result is used
    // unchecked because the meshes all come from RegistryQuad, which makes MeshInstance objects.
    std::string Shown() {
        std::string shown;
        for (size_t i = 0; i < model->MeshCount(); ++i) {
            auto* mesh = dynamic_cast<MeshInstance*>(model->GetMesh(i).Get());
            if (model->IsShown(*mesh)) {
                shown += std::string(shown.empty() ? "" : " ") + mesh->GetMeshName().CStr();
            }
        }
        return shown;
    }

    // The registry is built with the addresses of the store and the files, so both are declared
    // before it and are destroyed after it.
    InstanceAppearanceStore store;
    PropertyMapFiles files;
    EditorEntityRegistry registry;
    KRIntrusivePointer<MeshRenderModel> model{
        new MeshRenderModel(UnicodeStringToken(u"kit"), nullptr)};
    KRIntrusivePointer<MorphSelection> selection{new MorphSelection()};
};

TEST_F(EditorEntityRegistryTest, AWeightReshapesTheDrawnModelAtOnceAndBack) {
    KRIntrusivePointer<Entity> animal = Animal(7);
    EXPECT_FLOAT_EQ(CornerY(), 1.0f);
    // Half of the 2 unit lift on a base of 1 gives 1 + 0.5 * 2 = 2.
    registry.Apply(*animal, StringToken("Tall"), 0.5f, StringToken());
    EXPECT_FLOAT_EQ(CornerY(), 2.0f);
    // A weight of 0 brings back exactly 1, so offsets are applied to the base shape and do not
    // pile up from one call to the next.
    registry.Apply(*animal, StringToken("Tall"), 0.0f, StringToken());
    EXPECT_FLOAT_EQ(CornerY(), 1.0f);
    // Another animal's weights, or a nameless target, reach nothing.
    registry.Apply(*Animal(8), StringToken("Tall"), 1.0f, StringToken());
    registry.Apply(*animal, StringToken(), 1.0f, StringToken());
    EXPECT_FLOAT_EQ(CornerY(), 1.0f);
    // One entry is left: the second weight for "Tall" replaced the first, and neither of the
    // ignored calls added its own.
    EXPECT_EQ(selection->weights.Count(), 1);
}

TEST_F(EditorEntityRegistryTest, AnAttachmentSwitchShowsAndHidesItsMeshesOnly) {
    KRIntrusivePointer<Entity> animal = Animal(7);
    registry.SetAttachmentShown(*animal, StringToken("Kit"), false);
    EXPECT_EQ(Shown(), "Body");
    registry.SetAttachmentShown(*animal, StringToken("Kit"), true);
    EXPECT_EQ(Shown(), "Body Hat Band");
    // Unknown groups, animals without a set and animals without a model change nothing.
    registry.SetAttachmentShown(*animal, StringToken("Cape"), false);
    // Each call lacks one thing: GUID 7 has a model but here names no set, while GUID 9 names the
    // set but has no model in the store.
    registry.SetAttachmentShown(*Animal(7, false), StringToken("Kit"), false);
    registry.SetAttachmentShown(*Animal(9), StringToken("Kit"), false);
    EXPECT_EQ(Shown(), "Body Hat Band");
}

TEST_F(EditorEntityRegistryTest, AMaterialTableIsBoundOnlyWhenItHoldsTextures) {
    KRIntrusivePointer<MappingCountModel> counted(new MappingCountModel());
    // The entry has a model but no morph selection, and the material path has to work without one.
    store.Set(11, KRIntrusivePointer<KRURefCounted>(counted.Get()), nullptr);
    KRIntrusivePointer<Entity> animal = Animal(11);
    MaterialOverrideTable table;
    registry.ApplyMaterialTable(*animal, table);
    EXPECT_EQ(counted->mapped, 0);
    // A bare KRURefCounted is enough as the override, because the model counts the call and never
    // looks at the table's contents.
    table.SetOverride(KRIntrusivePointer<KRURefCounted>(new KRURefCounted()),
                      {UnicodeStringToken(u"Coat")});
    registry.ApplyMaterialTable(*animal, table);
    EXPECT_EQ(counted->mapped, 1);
    // The table now holds an override, so only the missing store entry for GUID 12 keeps the count
    // at 1.
    registry.ApplyMaterialTable(*Animal(12), table);
    EXPECT_EQ(counted->mapped, 1);
}

} // namespace
