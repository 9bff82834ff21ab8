// The animal editor in the booted sample game: the voice responder and the editor's services
// are the real ones, the sample family's animal goes into the viewing pen and shows colour and
// coat changes in its generated texture and part changes in the shape of its drawn body, and the
// sample exhibit's slots list its animals.

#include "SampleGameTest.h"

#include "animation/scene/MeshInstance.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/ProgressionData.h"
#include "progression/editor/AnimalEditorModel.h"
#include "progression/editor/EditorData.h"
#include "properties/KRPropertyVector.h"
#include "render/morph/RenderModel.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/system/ResourceSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/InstanceRecordWriter.h"
#include "world/setting/InstanceDataStore.h"
#include "world/setting/MaterialOverrideTable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SampleAnimalEditor : public SampleGameSuite {};

class RemovedLog final : public KRUListener {
public:
    explicit RemovedLog(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::RemoveSpawnedEntity, this);
    }
    void OnMessage(KRMessage* message) override {
        if (const auto* guid = dynamic_cast<const GuidMessage*>(message)) {
            guids.push_back(static_cast<uint32_t>(guid->GetGUID()));
        }
    }
    std::vector<uint32_t> guids;
};

// A texel of the painted coat, as its four bytes (blue, green, red, alpha): the centre of the
// coat's first patch, or its corner (outside every patch).
std::vector<uint8_t> CoatTexel(const MaterialOverrideTable& table, bool corner = false) {
    KRIntrusivePointer<KRURefCounted> found =
        table.FindOverride(UnicodeStringToken(u"SampleAnimalCoat"));
    auto* coat = dynamic_cast<ProceduralTexture*>(found.Get());
    if (coat == nullptr) {
        return {};
    }
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(coat->Lock(0, &pitch));
    if (bits == nullptr) {
        return {};
    }
    const RALTextureDesc& desc = coat->GetDesc();
    const uint8_t* at = corner ? bits
                               : bits + static_cast<size_t>(pitch) * (desc.height / 16) +
                                     static_cast<size_t>(desc.width / 8) * 4;
    std::vector<uint8_t> texel(at, at + 4);
    coat->Unlock();
    return texel;
}

// The booted game's editor services for an editor model of the tests' own.
AnimalEditorModel::Services EditorServices(GameBootstrap& game) {
    EditorModelBoot& editor = *game.GetAnimalEditor();
    AnimalEditorModel::Services services;
    services.messages = game.GetMessageManager();
    services.resources = game.GetResourceSystem();
    services.world = &editor.world;
    services.instances = game.GetInstanceStore();
    services.preview = &editor.preview;
    services.session = &editor.session;
    services.catalog = game.GetFamilyCatalog();
    return services;
}

TEST_F(SampleAnimalEditor, TheVoiceResponderAndTheEditorServicesAreTheGamesOwn) {
    EXPECT_TRUE(Logged("create 117 EditorVoiceResponder"));
    EXPECT_TRUE(Logged("wire 147 EditorVoiceResponder"));
    // The setting loader prepares stored animals with the editor's own services and builds
    // their models with their mesh attachments: none of its services is a stand-in.
    EXPECT_EQ(GameLog().With("setting loader:"), std::vector<std::string>{});
    ASSERT_NE(Game()->GetAnimalEditor(), nullptr);
    EXPECT_NE(Game()->GetAnimalEditor()->textures, nullptr);
}

TEST_F(SampleAnimalEditor, ThePenAnimalShowsColourAndCoatChangesAndLeavesByItsGuid) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    InstanceDataStore* store = Game()->GetInstanceStore();
    ASSERT_NE(store, nullptr);
    const StringToken pen = InstanceDataStore::GetViewingPenName();
    ASSERT_NE(store->GetInstanceData(pen), nullptr);
    const StringToken family("SampleFamily");

    editor.session.SetCurrentFamily(family);
    AnimalEditorModel model(EditorServices(*Game()));
    editor.session.SpawnEditedAnimal();
    EXPECT_EQ(std::string(editor.session.GetSpawnedName().CStr()), "EditorSampleFamily1");
    EXPECT_EQ(ReadResourceName(*store->GetInstanceData(pen), StringToken("Setting")),
              UnicodeStringToken(u"Settings/Sample/SamplePen.xml"));
    ASSERT_NE(model.GetGUID(), 0u);

    // The loaded setting makes the animal's entity from the pen's stored instance.
    model.RefreshPreview();
    ASSERT_NE(editor.preview.GetEntity(), nullptr);
    IKRPropertyContainer& d = *model.GetDescription();
    ASSERT_NE(model.GetEditorData(), nullptr);
    EXPECT_TRUE(model.GetEditorData()->IsLoaded());

    // The pen animal's model was built before anything was painted; the first update gives
    // its table the painted coat and binds the model to it.
    editor.preview.Update();
    const MaterialOverrideTable* shared = editor.entities.FindSharedTable(model.GetGUID());
    ASSERT_NE(shared, nullptr);
    const KRIntrusivePointer<KRURefCounted> painted = editor.preview.GetPainted(0);
    EXPECT_EQ(shared->FindOverride(UnicodeStringToken(u"SampleAnimalCoat")).Get(), painted.Get());
    {
        KRIntrusivePointer<RenderModel> drawn =
            editor.entities.DrawnModel(*editor.preview.GetEntity());
        ASSERT_NE(drawn, nullptr);
        std::vector<IRenderMaterial*> materials;
        drawn->CollectMaterials(materials);
        ASSERT_FALSE(materials.empty());
        for (IRenderMaterial* material : materials) {
            const int32_t slot = material->FindTextureSlot(StringToken("DiffuseMap"));
            ASSERT_GE(slot, 0);
            EXPECT_EQ(static_cast<KRURefCounted*>(material->GetTexture(slot)), painted.Get());
        }
    }
    // A clean orange coat, in the family's first colour, whose patches are not painted.
    EXPECT_EQ(CoatTexel(*shared), (std::vector<uint8_t>{26, 128, 204, 255}));

    editor.preview.SetFrozen(true);
    editor.preview.Update();
    const std::vector<uint8_t> plain = CoatTexel(editor.preview.GetLocalTable());
    ASSERT_EQ(plain.size(), 4u);

    AnimalDescription::SetColor(d, 0, Vector3(0.1f, 0.9f, 0.1f));
    AnimalDescription::ApplyColorsToOps(d);
    editor.preview.Update();
    const std::vector<uint8_t> recoloured = CoatTexel(editor.preview.GetLocalTable());
    EXPECT_NE(recoloured, plain);

    EXPECT_TRUE(model.ChangeTexture(StringToken("Body"), StringToken("CoatPlain"),
                                    StringToken("CoatPatched")));
    editor.preview.Update();
    const std::vector<uint8_t> patched = CoatTexel(editor.preview.GetLocalTable());
    EXPECT_NE(patched, recoloured);

    RemovedLog removed(Game()->GetMessageManager());
    const uint32_t guid = model.GetGUID();
    editor.session.DespawnEditedAnimal();
    EXPECT_EQ(removed.guids, std::vector<uint32_t>{guid});
    EXPECT_EQ(store->GetEntityInstances(pen)->Count(), 0);
    EXPECT_EQ(editor.preview.GetDescription(), nullptr);
    Game()->RunOneFrame();
    // The edits were the pen animal's own: the family's data keeps its colours and pattern.
    KRIntrusivePointer<IKRPropertyContainer> data =
        Game()->GetFamilyCatalog()->GetFamilyData(family);
    ASSERT_NE(data, nullptr);
    Vector3 first;
    ASSERT_TRUE(AnimalDescription::GetColor(*data, 0, first));
    EXPECT_FLOAT_EQ(first.y, 0.5f);
    EXPECT_TRUE(ReadBool(
        *AnimalDescription::FindTextureGenOp(*data, StringToken("Coat"), StringToken("Base")),
        StringToken("Active"), false));
}

// The body's vertices as the device gets them: skinned in the reference pose, a new frame
// number each time.
std::vector<Vector3> DrawnBody(SkinnedMeshInstance& body) {
    static uint32_t frame = 1u << 30;
    body.Deform(++frame, nullptr);
    std::vector<Vector3> out;
    const std::vector<float>& deformed = body.GetDeformed();
    for (size_t i = 0; i + SkinnedMeshInstance::kDeformedFloats <= deformed.size();
         i += SkinnedMeshInstance::kDeformedFloats) {
        out.emplace_back(deformed[i], deformed[i + 1], deformed[i + 2]);
    }
    return out;
}

TEST_F(SampleAnimalEditor, ThePenAnimalsBodyTakesTheChosenPartsMorphAtOnce) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    editor.session.SetCurrentFamily(StringToken("SampleFamily"));
    AnimalEditorModel model(EditorServices(*Game()));
    editor.session.SpawnEditedAnimal();
    model.RefreshPreview();
    editor.preview.Refresh();
    Entity* animal = editor.preview.GetEntity();
    ASSERT_NE(animal, nullptr);
    KRIntrusivePointer<RenderModel> drawn = editor.entities.DrawnModel(*animal);
    ASSERT_NE(drawn, nullptr);
    auto* body = dynamic_cast<SkinnedMeshInstance*>(
        drawn->FindMeshByName(StringToken("SampleAnimal")).Get());
    ASSERT_NE(body, nullptr);
    const std::vector<Vector3> sleek = DrawnBody(*body);
    ASSERT_FALSE(sleek.empty());

    // The tufted part raises a crest along the back and crown; nothing else moves.
    const StringToken category("Body");
    ASSERT_TRUE(model.ChangePart(category, StringToken("BodySleek"), StringToken("BodyTufted")));
    editor.preview.Refresh();
    const std::vector<Vector3> tufted = DrawnBody(*body);
    ASSERT_EQ(tufted.size(), sleek.size());
    float highest = 0.0f;
    size_t raised = 0;
    for (size_t i = 0; i < sleek.size(); ++i) {
        const float rise = tufted[i].y - sleek[i].y;
        EXPECT_GE(rise, -1e-4f) << i;
        EXPECT_NEAR(tufted[i].x, sleek[i].x, 1e-4f) << i;
        EXPECT_NEAR(tufted[i].z, sleek[i].z, 1e-4f) << i;
        raised += rise > 1e-3f ? 1 : 0;
        highest = std::max(highest, rise);
    }
    EXPECT_NEAR(highest, 0.16f, 1e-3f);
    EXPECT_GT(raised, 100u);
    EXPECT_LT(raised, sleek.size() / 2);

    ASSERT_TRUE(model.ChangePart(category, StringToken("BodyTufted"), StringToken("BodySleek")));
    editor.preview.Refresh();
    const std::vector<Vector3> back = DrawnBody(*body);
    for (size_t i = 0; i < sleek.size(); ++i) {
        EXPECT_NEAR(back[i].y, sleek[i].y, 1e-4f) << i;
    }
    editor.session.DespawnEditedAnimal();
    EXPECT_EQ(editor.preview.GetEntity(), nullptr);
}

TEST_F(SampleAnimalEditor, TheSampleExhibitsSlotsListBothSampleAnimals) {
    ExhibitAnimalSlots& slots = Game()->GetAnimalEditor()->slots;
    // A new game's exhibit instance holds the two sample animals, with the slots it gives them;
    // the park spawned them from there.
    const StringToken exhibit("SampleMeadow_Exhibit");
    std::vector<uint32_t> spawned;
    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        Entity* animal = Entities()->FindEntityByName(StringToken(name)).Get();
        ASSERT_NE(animal, nullptr) << name;
        spawned.push_back(animal->GetGUID());
    }
    slots.Load(exhibit);
    ASSERT_EQ(slots.GetCount(), 3);
    EXPECT_EQ(slots.GetAt(0)->GetGUID(), spawned[0]);
    EXPECT_EQ(slots.GetAt(1)->GetGUID(), spawned[1]);
    EXPECT_TRUE(slots.GetAt(2)->IsEmpty());
    EXPECT_EQ(std::string(slots.GetAt(2)->GetUnlockableID().CStr()), "SampleMeadowSlot3");
}

// What the editor's Save keeps of the pen animal, placed in the park's exhibit: loading the park
// prepares the animal in its own coat, painted through the family's package before the animal
// is built (the package is mounted for the preparation and the coat recipe is kept with it).
TEST_F(SampleAnimalEditor, ASavedAnimalComesIntoTheParkInItsOwnCoat) {
    EditorModelBoot& editor = *Game()->GetAnimalEditor();
    InstanceDataStore* store = Game()->GetInstanceStore();
    ASSERT_NE(store, nullptr);
    const StringToken family("SampleFamily");
    editor.session.SetCurrentFamily(family);
    AnimalEditorModel model(EditorServices(*Game()));
    editor.session.SpawnEditedAnimal();
    model.RefreshPreview();
    ASSERT_NE(model.GetDescription(), nullptr);
    IKRPropertyContainer& d = *model.GetDescription();
    // A green coat with its patches, in the second colour (blue).
    AnimalDescription::SetColor(d, 0, Vector3(0.1f, 0.9f, 0.1f));
    AnimalDescription::ApplyColorsToOps(d);
    ASSERT_TRUE(model.ChangeTexture(StringToken("Body"), StringToken("CoatPlain"),
                                    StringToken("CoatPatched")));
    KRIntrusivePointer<IKRPropertyContainer> record(new KRPropertyMap());
    CopyListedKeys(d, StringToken("SaveToInstanceData"), d, *record);
    KRPropertyMap::SetStringToken(*record, StringToken("AnimalFamily"), family);
    record->Remove(StringToken("GUID"));
    editor.session.DespawnEditedAnimal();
    const StringToken exhibit(kSampleParkInstance);
    store->AddEntityInstanceWithGUID(exhibit, record, true);
    uint32_t guid = 0;
    KRPropertyMap::GetGuid(*record, StringToken("GUID"), guid);
    ASSERT_NE(guid, 0u);

    // Twice: the second time from what the park kept of the animal when it was left.
    for (int32_t visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        ASSERT_TRUE(LoadSampleSetting(*Game()));
        EntityHandle animal;
        animal.Assign(guid, editor.world.Entities());
        ASSERT_NE(animal.Get(), nullptr);
        const MaterialOverrideTable* table = editor.entities.FindSharedTable(guid);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(CoatTexel(*table, true), (std::vector<uint8_t>{26, 230, 26, 255}));
        EXPECT_EQ(CoatTexel(*table), (std::vector<uint8_t>{230, 153, 51, 255}));
    }

    // The exhibit holds its own two animals again for whatever comes after.
    store->RemoveInstance(exhibit, guid);
}

} // namespace
