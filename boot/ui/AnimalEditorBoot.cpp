/*
 * Connects the animal editor screen to the game's systems through a set of small adapters. Connect
 * hands them their borrowed pointers, and MakeServices gathers them into the table the screen
 * works with. Catalogue and editor data are flattened from property maps into plain structs, edits
 * go into the model's description of the edited animal, and saved animals go to the instance store
 * under their GUID. The picture and saved-animal adapters reach the edited animal through the
 * model adapter. Null services are tolerated: a call then gives an empty result or does nothing.
 */
#include "boot/ui/AnimalEditorBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "core/math/Vector3.h"
#include "core/util/IIdSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "progression/economy/AnimalFactSheet.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/ProgressionData.h"
#include "progression/editor/AnimalEditorModel.h"
#include "progression/editor/AnimalPreview.h"
#include "progression/editor/EditorData.h"
#include "progression/editor/EditorSnapshots.h"
#include "progression/editor/EditorVoiceResponder.h"
#include "progression/exhibit/ExhibitAnimalSlots.h"
#include "progression/userfiles/AnimalFiles.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/AnimalScaleRanges.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALTextureDesc.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/images/PhotoEncoding.h"
#include "ui/GuiProperties.h"
#include "ui/InventoryItemLister.h"
#include "ui/ToolWellServices.h"
#include "ui/UIItemInfoProvider.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/InstanceRecordWriter.h"
#include "world/SurfaceTypeTable.h"
#include "world/setting/EntityGroupReader.h"
#include "world/setting/InstanceDataStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

void CatalogEditorFamilyData::GetInstanceTemplates(const StringToken& family,
                                                   std::vector<EditorTemplate>& out) {
    // Emptied before the checks, so a missing catalogue or an empty family leaves no entries from
    // an earlier call. The other list getters here do the same.
    out.clear();
    if (catalog == nullptr || family.IsEmpty()) {
        return;
    }
    for (const std::unique_ptr<AnimalFactSheet>& sheet : catalog->GetInstanceTemplates(family)) {
        if (sheet == nullptr) {
            continue;
        }
        EditorTemplate entry;
        entry.description = sheet->GetData();
        entry.guid = sheet->GetGuid();
        entry.unlockableId = sheet->GetUnlockableID();
        entry.useRandom = sheet->UsesRandom();
        out.push_back(entry);
    }
}

KRIntrusivePointer<IKRPropertyContainer>
CatalogEditorFamilyData::FindTemplateDataByGuid(uint32_t guid) {
    return catalog != nullptr ? catalog->FindTemplateDataByGuid(guid)
                              : KRIntrusivePointer<IKRPropertyContainer>();
}

void CatalogEditorFamilyData::ReleaseTemplates() {
    if (catalog != nullptr) {
        catalog->ClearInstanceTemplates();
    }
}

// Flattens the family's pattern sets into name, unlock id and pairs of body part and texture
// package. A set without a name or pairs is still listed, with those fields left empty.
void CatalogEditorFamilyData::GetPatternSets(const StringToken& family,
                                             std::vector<EditorPatternSet>& out) {
    out.clear();
    if (catalog == nullptr || family.IsEmpty()) {
        return;
    }
    const KRIntrusivePointer<IKRPropertyContainer> patterns =
        catalog->GetEditorGlobalPatternData(family);
    if (patterns.Get() == nullptr) {
        return;
    }
    const KRIntrusivePointer<KRPropertyVector> list =
        AnimalFamilyCatalog::GetGlobalPatternsList(*patterns);
    // The null test sits in the loop condition, so a missing list simply makes no passes. An
    // element that is no map is skipped, so positions can shift: if the second of three is no map,
    // the third set lands at index 1 of out.
    for (int32_t i = 0; list.Get() != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* set = gui_props::MapOf(list->HolderAt(i));
        if (set == nullptr) {
            continue;
        }
        EditorPatternSet entry;
        std::string text;
        // The name's id is stored as narrow text here, so it is read as text and made into a
        // token, unlike the unlock id below.
        if (gui_props::GetNarrow(*set, "AnimalGlobalPatternNameLocID", text)) {
            entry.nameLocId = StringToken(text.c_str());
        }
        entry.unlockableId = gui_props::GetToken(*set, "UnlockableID");
        const KRIntrusivePointer<KRPropertyVector> pairs =
            gui_props::GetVector(*set, "AnimalPartSelectionList");
        for (int32_t j = 0; pairs.Get() != nullptr && j < pairs->Count(); ++j) {
            const IKRPropertyContainer* pair = gui_props::MapOf(pairs->HolderAt(j));
            if (pair != nullptr) {
                entry.selections.emplace_back(
                    gui_props::GetToken(*pair, "AnimalPartSelectionBodyPart"),
                    gui_props::GetToken(*pair, "AnimalPartSelectionTexturePackage"));
            }
        }
        out.push_back(entry);
    }
}

// Unlike the list getters, this does not clear out first: with no catalogue the caller's text
// stays as it was.
void CatalogEditorFamilyData::GetDisplayNameText(const StringToken& family, KRUnicodeString& out) {
    if (catalog != nullptr) {
        catalog->GetDisplayNameText(family, out);
    }
}

namespace {

// An entity group's record gives its adult and its baby exclusion, in that order.
class GroupExclusionFlags final : public IEntityGroupFlags {
public:
    explicit GroupExclusionFlags(const EntityGroupIDMapper& mapper) : m_mapper(mapper) {}
    void GetGroupFlags(const StringToken& group, bool& adultDisable,
                       bool& babyDisable) const override {
        // A cast of null gives null, so an unknown group and a record of another type end the same
        // way: both flags false, which excludes nothing.
        const auto* record = dynamic_cast<const EntityGroupRecord*>(m_mapper.Find(group));
        adultDisable = record != nullptr && record->adultDisable;
        babyDisable = record != nullptr && record->babyDisable;
    }

private:
    const EntityGroupIDMapper& m_mapper;
};

} // namespace

void CatalogEditorFamilyData::GetFavoriteCandidates(const StringToken& family, bool baby,
                                                    std::vector<StringToken>& out) {
    out.clear();
    if (catalog == nullptr || family.IsEmpty()) {
        return;
    }
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> inventory;
    catalog->LoadEconomyInventory(family, inventory);
    // The flags object lives only until this method returns. Without a group mapper the collector
    // is given null in its place.
    std::unique_ptr<GroupExclusionFlags> flags =
        groups != nullptr ? std::make_unique<GroupExclusionFlags>(*groups) : nullptr;
    // The set removes duplicates: a group named by several inventory items reaches out once, and
    // out follows the tokens' sort order, not the inventory's.
    std::set<StringToken> found;
    // Only the exclusion for the animal's own age leaves a group out.
    InventoryItemLister::CollectGroupIds(flags.get(), inventory, found, !baby, baby, false);
    out.assign(found.begin(), found.end());
}

namespace {

KRUnicodeString WideText(const std::u16string& text) {
    return KRUnicodeString(text.c_str(), static_cast<uint32_t>(text.size()));
}

// A token written as a token or as narrow text; empty when absent.
StringToken TokenOrText(const IKRPropertyContainer& map, const char* key) {
    // The token form is tried first, and text is read only when that gives nothing. Empty text is
    // ignored, so the answer is then still the empty token.
    StringToken token = gui_props::GetToken(map, key);
    std::string text;
    if (token.IsEmpty() && gui_props::GetNarrow(map, key, text) && !text.empty()) {
        token = StringToken(text.c_str());
    }
    return token;
}

// The part or texture entries of a filtered list, as the grid takes them.
void ReadGridEntries(const KRPropertyVector* list, const char* nameKey, bool parts,
                     std::vector<EditorGridEntry>& out) {
    out.clear();
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*list, i);
        if (entry == nullptr) {
            continue;
        }
        EditorGridEntry grid;
        grid.name = gui_props::GetToken(*entry, nameKey);
        if (parts) {
            // The nested map decides where the name comes from. If EditorBaseMorph is there, its
            // EditorMorphName is used even when empty; the entry's own name counts only when there
            // is no nested map.
            KRIntrusivePointer<IKRPropertyContainer> morph =
                gui_props::GetMap(*entry, "EditorBaseMorph");
            grid.morphName = morph != nullptr ? gui_props::GetToken(*morph, "EditorMorphName")
                                              : gui_props::GetToken(*entry, "EditorMorphName");
        }
        const KRIntrusivePointer<KRPropertyVector> unlocks =
            gui_props::GetVector(*entry, "UnlockableIDList");
        // Tells a missing list from an empty one: an empty UnlockableIDList gives true with no
        // ids, a missing one false with no ids. Empty ids in the list are dropped and do not
        // change this flag.
        grid.hasUnlockList = unlocks != nullptr;
        for (int32_t j = 0; unlocks != nullptr && j < unlocks->Count(); ++j) {
            const StringToken id = ListTokenAt(*unlocks, j);
            if (!id.IsEmpty()) {
                grid.unlockIds.push_back(id);
            }
        }
        // An entry that says nothing about UseRandom takes part in random choices.
        grid.useRandom = gui_props::GetBool(*entry, "UseRandom", true);
        out.push_back(grid);
    }
}

// Turns a colour channel from 0..1 into 0..255. The finite test must come first, because clamp
// lets NaN through and rounding it to an integer has no defined result. Infinity therefore gives
// 0, not 255. In range, 0.5 becomes 127.5 and rounds up to 128, while 1.7 is clamped to 1 and
// gives 255.
int32_t PaletteChannel(float value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<int32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Copies the four fields of a part selection out of its map, so the result stays valid when the
// map changes. A missing weight reads as 0.
EditorPartSelection SelectionOf(const IKRPropertyContainer& entry) {
    EditorPartSelection selection;
    selection.bodyPart = gui_props::GetToken(entry, "AnimalPartSelectionBodyPart");
    selection.morphPackage = gui_props::GetToken(entry, "AnimalPartSelectionMorphPackage");
    selection.texturePackage = gui_props::GetToken(entry, "AnimalPartSelectionTexturePackage");
    selection.morphWeight = gui_props::GetFloat(entry, "MorphWeight", 0.0f);
    return selection;
}

} // namespace

// --- The edited animal ---

void EditorModelAdapter::Connect(EditorModelBoot* editor, KRMessageManager* messages,
                                 AnimalFamilyCatalog* catalog) {
    // The model is a member of the editor object, so m_editor and m_model are set together or null
    // together. The editor must outlive this adapter or be disconnected by another call with null.
    m_editor = editor;
    m_messages = messages;
    m_catalog = catalog;
    m_model = editor != nullptr ? &editor->model : nullptr;
}

// A non-null answer also proves that m_model is set. Many methods below test only this and then
// use m_model directly, so an animal from any other source would break them.
IKRPropertyContainer* EditorModelAdapter::GetAnimal() {
    return m_model != nullptr ? m_model->GetDescription() : nullptr;
}

// The key is the GUID's 32 bits taken as a signed number, so a valid key can be negative:
// 0x80000001 becomes -2147483647. Zero means there is nothing to address, and callers must test
// against zero rather than for a positive value.
int32_t EditorModelAdapter::GetAnimalTargetKey() const {
    const IKRPropertyContainer* animal = m_model != nullptr ? m_model->GetDescription() : nullptr;
    uint32_t guid = 0;
    if (animal != nullptr) {
        KRPropertyMap::GetGuid(*animal, StringToken("GUID"), guid);
    }
    return static_cast<int32_t>(guid);
}

// Answers only for an animal that exists now. GetCurrentFamily is the one that falls back on the
// session and the catalogue.
StringToken EditorModelAdapter::GetFamily() const {
    return m_model != nullptr && m_model->GetDescription() != nullptr ? m_model->GetFamily()
                                                                      : StringToken();
}

void EditorModelAdapter::GetCategoryList(std::vector<EditorCategory>& out) {
    out.clear();
    if (GetAnimal() == nullptr) {
        return;
    }
    const KRIntrusivePointer<KRPropertyVector> list = m_model->GetEditorData()->GetCategoryList();
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*list, i);
        if (entry == nullptr) {
            continue;
        }
        EditorCategory category;
        category.name = gui_props::GetToken(*entry, "EditorCategoryName");
        category.icon = TokenOrText(*entry, "EditorIcon");
        std::u16string display;
        if (gui_props::GetWide(*entry, "EditorCategoryDisplayName", display)) {
            category.displayName = WideText(display);
        }
        category.cameraView = TokenOrText(*entry, "CameraViewName");
        // A category that gives no chance of its own gets 50 for parts and 50 for textures.
        category.randomChanceParts = gui_props::GetInt(*entry, "RandomChanceParts", 50);
        category.randomChanceTextures = gui_props::GetInt(*entry, "RandomChanceTextures", 50);
        out.push_back(category);
    }
}

// False means there is no animal or the category is unknown. A known category with nothing to
// offer gives true and an empty list, so callers can tell the two apart.
bool EditorModelAdapter::GetPartList(const StringToken& category,
                                     std::vector<EditorGridEntry>& out) {
    out.clear();
    IKRPropertyContainer* animal = GetAnimal();
    if (animal == nullptr || m_model->GetEditorData()->FindCategory(category) == nullptr) {
        return false;
    }
    // The animal is passed along because the list is filtered for it: the same category can give
    // other entries after an edit, so the result should not be kept across edits.
    const KRIntrusivePointer<KRPropertyVector> list =
        m_model->GetEditorData()->GetPartList(category, *animal);
    ReadGridEntries(list.Get(), "EditorPartName", true, out);
    return true;
}

// Follows GetPartList, with the same meaning of the answer. The entries are read as textures, so
// their morph names stay empty.
bool EditorModelAdapter::GetTextureGroupList(const StringToken& category,
                                             std::vector<EditorGridEntry>& out) {
    out.clear();
    IKRPropertyContainer* animal = GetAnimal();
    if (animal == nullptr || m_model->GetEditorData()->FindCategory(category) == nullptr) {
        return false;
    }
    const KRIntrusivePointer<KRPropertyVector> list =
        m_model->GetEditorData()->GetTextureGroupList(category, *animal);
    ReadGridEntries(list.Get(), "EditorTextureName", false, out);
    return true;
}

void EditorModelAdapter::GetColorPalette(std::vector<std::array<int32_t, 3>>& out) {
    out.clear();
    if (GetAnimal() == nullptr) {
        return;
    }
    const IKRPropertyContainer* palette = m_model->GetEditorData()->GetColorPalette();
    const KRIntrusivePointer<KRPropertyVector> colours =
        palette != nullptr ? gui_props::GetVector(*palette, "EditorColorList") : nullptr;
    for (int32_t i = 0; colours != nullptr && i < colours->Count(); ++i) {
        const KRPropertyValueRef* holder = colours->HolderAt(i);
        // An element without a value, or whose value is not a vector, gives null here and is left
        // out of the palette. A colour of (1, 0.5, 0) comes out as 255, 128, 0.
        const Vector3* colour =
            holder != nullptr ? PayloadAs<Vector3PropertyValue>(holder->GetValue()) : nullptr;
        if (colour != nullptr) {
            out.push_back(
                {PaletteChannel(colour->x), PaletteChannel(colour->y), PaletteChannel(colour->z)});
        }
    }
}

StringToken EditorModelAdapter::GetPartMorphName(const StringToken& category,
                                                 const StringToken& part) {
    return GetAnimal() != nullptr ? m_model->GetEditorData()->GetPartMorphName(category, part)
                                  : StringToken();
}

// Without an animal the level is 0, the same value an unweighted part would have, so it cannot
// serve as a test for an animal.
float EditorModelAdapter::GetPartMorphLevel(const StringToken& category, const StringToken& part) {
    return GetAnimal() != nullptr ? m_model->GetEditorData()->GetPartMorphLevel(category, part)
                                  : 0.0f;
}

StringToken EditorModelAdapter::GetVoiceSoundSwitch() {
    return GetAnimal() != nullptr ? m_model->GetEditorData()->GetVoiceSoundSwitch() : StringToken();
}

void EditorModelAdapter::GetVoicePerformances(int32_t option,
                                              std::vector<EditorVoicePerformance>& out) {
    out.clear();
    if (GetAnimal() == nullptr) {
        return;
    }
    const KRIntrusivePointer<KRPropertyVector> list =
        m_model->GetEditorData()->GetVoicePerformances(option);
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*list, i);
        if (entry == nullptr) {
            continue;
        }
        EditorVoicePerformance performance;
        performance.behaviourName = gui_props::GetToken(*entry, "EditorVoiceResponseBehaviorName");
        performance.uiSoundName = gui_props::GetToken(*entry, "EditorVoiceUISoundName");
        // A performance without a written delay waits 1.0, not 0.
        performance.delayAfterSound =
            gui_props::GetFloat(*entry, "EditorVoiceDelayAfterSound", 1.0f);
        out.push_back(performance);
    }
}

// The animal is tested first, so the model is not called without one, and false covers both that
// case and a change the model turned down.
bool EditorModelAdapter::ChangePart(const StringToken& category, const StringToken& oldPart,
                                    const StringToken& newPart) {
    return GetAnimal() != nullptr && m_model->ChangePart(category, oldPart, newPart);
}

bool EditorModelAdapter::ChangeTexture(const StringToken& category, const StringToken& oldGroup,
                                       const StringToken& newGroup) {
    return GetAnimal() != nullptr && m_model->ChangeTexture(category, oldGroup, newGroup);
}

void EditorModelAdapter::RebuildCategories() {
    if (m_model != nullptr) {
        m_model->RebuildCategories();
    }
}

// Both ends start at 1, so without an animal the range is the single value 1 instead of whatever
// the caller passed in.
void EditorModelAdapter::GetScaleRange(float& minimum, float& maximum) {
    minimum = 1.0f;
    maximum = 1.0f;
    if (IKRPropertyContainer* animal = GetAnimal()) {
        GetAnimalScaleRange(*animal, minimum, maximum);
    }
}

// This and the plain forwards after it test the model but not the animal, so the model gets these
// calls even while it has no description.
void EditorModelAdapter::SetEntityScale(float scale) {
    if (m_model != nullptr) {
        m_model->SetEntityScale(scale);
    }
}

void EditorModelAdapter::ApplyEntityScale() {
    if (m_model != nullptr) {
        m_model->ApplyEntityScale();
    }
}

void EditorModelAdapter::RefreshPreview() {
    if (m_model != nullptr) {
        m_model->RefreshPreview();
    }
}

void EditorModelAdapter::ApplyDescription(const IKRPropertyContainer& source, bool refresh) {
    if (m_model != nullptr) {
        m_model->ApplyDescription(source, refresh);
    }
}

void EditorModelAdapter::ApplyDescriptionAndParts(const IKRPropertyContainer& source,
                                                  bool refresh) {
    if (m_model != nullptr) {
        m_model->ApplyDescriptionAndParts(source, refresh);
    }
}

void EditorModelAdapter::DropEditorData() {
    if (m_model != nullptr) {
        m_model->DropEditorData();
    }
}

// Reading does not add anything: a body part the animal has no entry for gives a default
// selection. EnsurePartSelection is the one that creates entries.
EditorPartSelection EditorModelAdapter::GetPartSelection(const StringToken& bodyPart) {
    IKRPropertyContainer* animal = GetAnimal();
    const IKRPropertyContainer* entry =
        animal != nullptr ? AnimalDescription::FindPartSelection(*animal, bodyPart) : nullptr;
    return entry != nullptr ? SelectionOf(*entry) : EditorPartSelection();
}

// Works on the description passed in, not on the edited animal, so it also reads captured or
// stored descriptions. Elements that are no maps are left out.
void EditorModelAdapter::GetPartSelectionList(const IKRPropertyContainer& description,
                                              std::vector<EditorPartSelection>& out) {
    out.clear();
    const KRIntrusivePointer<KRPropertyVector> list =
        AnimalDescription::GetPartSelectionList(description);
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        if (const IKRPropertyContainer* entry = ListMapAt(*list, i)) {
            out.push_back(SelectionOf(*entry));
        }
    }
}

// Finds the animal's entry for a body part, or appends one that holds only the part's name. The
// setters below go through it, so a part the description has not mentioned yet can still be
// changed. It answers null without an animal, for an empty part name, or when the list cannot be
// made.
IKRPropertyContainer* EditorModelAdapter::EnsurePartSelection(const StringToken& bodyPart) {
    IKRPropertyContainer* animal = GetAnimal();
    if (animal == nullptr || bodyPart.IsEmpty()) {
        return nullptr;
    }
    if (IKRPropertyContainer* found = AnimalDescription::FindPartSelection(*animal, bodyPart)) {
        return found;
    }
    static const StringToken listKey("AnimalPartSelectionList");
    KRIntrusivePointer<KRPropertyVector> list = ReadList(*animal, listKey);
    if (list == nullptr) {
        // The new list is read back from the animal instead of being used directly, so what
        // follows works on the list the animal really holds, and null shows that it holds none.
        KRPropertyMap::SetObject(*animal, listKey, new KRPropertyVector());
        list = ReadList(*animal, listKey);
    }
    if (list == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
    KRPropertyMap::SetStringToken(*entry, StringToken("AnimalPartSelectionBodyPart"), bodyPart);
    AppendListMap(*list, entry.Get());
    // Searched again so that the answer points into the animal's own list; the local reference to
    // the new entry ends with this method.
    return AnimalDescription::FindPartSelection(*animal, bodyPart);
}

// The entry must exist before the model is called, so it is made here first and its pointer used
// only as a test. A non-null entry also means there is an animal, and therefore a model.
void EditorModelAdapter::SetPartMorphPackage(const StringToken& bodyPart, const StringToken& part,
                                             float weight) {
    if (EnsurePartSelection(bodyPart) != nullptr) {
        m_model->SetPartMorphPackage(bodyPart, part, weight);
    }
}

// The weight is written straight into the entry without going through the model, so the part's
// packages stay as they are. A new entry made here has a weight but no packages yet.
void EditorModelAdapter::SetPartMorphWeight(const StringToken& bodyPart, float weight) {
    if (IKRPropertyContainer* entry = EnsurePartSelection(bodyPart)) {
        KRPropertyMap::SetFloat(*entry, StringToken("MorphWeight"), weight);
    }
}

void EditorModelAdapter::SetPartTexturePackage(const StringToken& bodyPart,
                                               const StringToken& group) {
    if (EnsurePartSelection(bodyPart) != nullptr) {
        m_model->SetPartTexturePackage(bodyPart, group);
    }
}

void EditorModelAdapter::CopyPartMorphPackages(const IKRPropertyContainer& from,
                                               IKRPropertyContainer& to) {
    AnimalDescription::CopyPartMorphPackages(from, to);
}

void EditorModelAdapter::CopyPartTexturePackages(const IKRPropertyContainer& from,
                                                 IKRPropertyContainer& to) {
    AnimalDescription::CopyPartTexturePackages(from, to);
}

void EditorModelAdapter::GetTextureColorIDList(std::vector<EditorColor>& out) {
    out.clear();
    IKRPropertyContainer* animal = GetAnimal();
    // The list is null when there is no animal, so the loop body, which dereferences the animal,
    // runs only with one.
    const KRIntrusivePointer<KRPropertyVector> list =
        animal != nullptr ? AnimalDescription::GetTextureColorIDList(*animal) : nullptr;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        Vector3 colour;
        // The list gives just the count; each colour is fetched by its index, and one that cannot
        // be read is left out.
        if (AnimalDescription::GetColor(*animal, i, colour)) {
            out.push_back({colour.x, colour.y, colour.z});
        }
    }
}

// Channels are passed on as they are, in the same scale that GetTextureColorIDList gives them. The
// 0..255 numbers of the palette would have to be converted before they come here.
void EditorModelAdapter::SetColor(int32_t index, const EditorColor& color) {
    if (IKRPropertyContainer* animal = GetAnimal()) {
        Vector3 colour;
        colour.x = color.red;
        colour.y = color.green;
        colour.z = color.blue;
        AnimalDescription::SetColor(*animal, index, colour);
    }
}

void EditorModelAdapter::CopyTextureColors(const IKRPropertyContainer& from,
                                           IKRPropertyContainer& to) {
    AnimalDescription::CopyTextureColors(from, to);
}

void EditorModelAdapter::ApplyColorsToOps() {
    if (IKRPropertyContainer* animal = GetAnimal()) {
        AnimalDescription::ApplyColorsToOps(*animal);
    }
}

// Builds a new map with just the animal's colours and part selections. A list the animal lacks
// stays absent in the result, while an empty one is kept as an empty list, so the two cases remain
// distinct for whoever applies it later.
KRIntrusivePointer<IKRPropertyContainer> EditorModelAdapter::CaptureAppearance() {
    IKRPropertyContainer* animal = GetAnimal();
    if (animal == nullptr) {
        return nullptr;
    }
    // Copies, so that later edits of the animal leave the captured appearance as it was.
    KRIntrusivePointer<IKRPropertyContainer> appearance = NewDataMap();
    const KRIntrusivePointer<KRPropertyVector> colours =
        AnimalDescription::GetTextureColorIDList(*animal);
    if (colours != nullptr) {
        // The vector is put into the map first and filled afterwards through the raw pointer. That
        // pointer is good only as long as appearance holds the vector, so nothing may replace the
        // key in between.
        auto* copy = new KRPropertyVector();
        KRPropertyMap::SetObject(*appearance, StringToken("TextureColorIDList"), copy);
        for (const KRPropertyVectorElement* element = colours->Begin(); element != colours->End();
             ++element) {
            // Each value is cloned, since sharing the holder would let a later SetColor reach the
            // captured list. A holder that gives no clone is left out.
            KRPropertyValueRef* holder = KRPropertyValueRef::Clone(element->holder);
            if (holder != nullptr) {
                copy->AppendValue(element->typeCode, holder);
            }
        }
    }
    std::vector<EditorPartSelection> selections;
    GetPartSelectionList(*animal, selections);
    if (AnimalDescription::GetPartSelectionList(*animal) != nullptr) {
        auto* copy = new KRPropertyVector();
        KRPropertyMap::SetObject(*appearance, StringToken("AnimalPartSelectionList"), copy);
        // The entries are rebuilt from the four fields that SelectionOf reads. Other keys of an
        // entry are not carried over, and a missing weight becomes a written 0.
        for (const EditorPartSelection& selection : selections) {
            KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
            KRPropertyMap::SetStringToken(*entry, StringToken("AnimalPartSelectionBodyPart"),
                                          selection.bodyPart);
            KRPropertyMap::SetStringToken(*entry, StringToken("AnimalPartSelectionMorphPackage"),
                                          selection.morphPackage);
            KRPropertyMap::SetStringToken(*entry, StringToken("AnimalPartSelectionTexturePackage"),
                                          selection.texturePackage);
            KRPropertyMap::SetFloat(*entry, StringToken("MorphWeight"), selection.morphWeight);
            AppendListMap(*copy, entry.Get());
        }
    }
    return appearance;
}

// Makes a separate map from the keys that the animal lists under SaveToInstanceData. Keys outside
// that list are not in the copy, which is why StoreAnimal fills gaps from the older record.
KRIntrusivePointer<IKRPropertyContainer> EditorModelAdapter::CopyInstanceData() {
    IKRPropertyContainer* animal = GetAnimal();
    if (animal == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> copy = NewDataMap();
    CopyListedKeys(*animal, StringToken("SaveToInstanceData"), *animal, *copy);
    // Has to follow the copying, because it works on the nested values already in the map; without
    // it they could still be shared with the edited animal.
    OwnNestedValues(*copy);
    return copy;
}

// Replaces the favourites as a whole. An empty vector leaves an empty list in place, and repeated
// objects are kept as repeated entries in the order given.
void EditorModelAdapter::SetFavorites(const std::vector<StringToken>& objects) {
    IKRPropertyContainer* animal = GetAnimal();
    if (animal == nullptr) {
        return;
    }
    static const StringToken listKey("FavoritesList");
    // The old list is taken out and a new one filled, so entries from an earlier call cannot
    // survive, and anyone still holding the old list does not see it change.
    animal->Remove(listKey);
    auto* list = new KRPropertyVector();
    KRPropertyMap::SetObject(*animal, listKey, list);
    for (const StringToken& object : objects) {
        KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
        KRPropertyMap::SetStringToken(*entry, StringToken("FavoriteObject"), object);
        AppendListMap(*list, entry.Get());
    }
}

// Changes the preview and leaves the description alone. A weight that should be captured or saved
// has to go through SetPartMorphWeight as well.
void EditorModelAdapter::SetMorphWeight(const StringToken& morph, float weight) {
    if (m_editor != nullptr) {
        m_editor->preview.SetMorphWeight(morph, weight);
    }
}

// Refreshes the preview directly, where RefreshPreview goes through the model.
void EditorModelAdapter::ApplyMorphWeights() {
    if (m_editor != nullptr) {
        m_editor->preview.Refresh();
    }
}

void EditorModelAdapter::RegenerateTextures() {
    if (m_editor != nullptr) {
        m_editor->preview.Update();
    }
}

void EditorModelAdapter::SetSnapshotMode(bool on) {
    if (m_editor != nullptr) {
        m_editor->preview.SetFrozen(on);
    }
}

void EditorModelAdapter::SetTexturesSuspended(bool suspended) {
    if (m_editor != nullptr) {
        m_editor->preview.SetSuspended(suspended);
    }
}

void EditorModelAdapter::SpawnEditedAnimal() {
    if (m_editor != nullptr) {
        m_editor->session.SpawnEditedAnimal();
    }
}

void EditorModelAdapter::DespawnEditedAnimal() {
    if (m_editor != nullptr) {
        m_editor->session.DespawnEditedAnimal();
    }
}

void EditorModelAdapter::PostAnimalSoundsMute(bool unmute) {
    if (m_editor != nullptr) {
        m_editor->session.PostAnimalSoundsMute(unmute);
    }
}

// The session's family wins. The catalogue's current family is used only when there is no editor
// or the session has none, and with no catalogue either the answer is empty.
StringToken EditorModelAdapter::GetCurrentFamily() {
    if (m_editor != nullptr && !m_editor->session.GetFamily().IsEmpty()) {
        return m_editor->session.GetFamily();
    }
    return m_catalog != nullptr ? m_catalog->GetCurrentFamily() : StringToken();
}

void EditorModelAdapter::PrepareSession() {
    // The pen is empty after a start until something makes its animal: a screen that shows a
    // stored animal there before the editor has been opened would show the bare pen.
    SpawnEditedAnimal();
    // The animal is asked for after the spawn, because there may be none before it. The call below
    // is made for its effect alone: from here on the description has an attachment list.
    if (IKRPropertyContainer* animal = GetAnimal()) {
        AnimalDescription::GetOrCreateAttachmentList(*animal);
    }
    PostAnimalSoundsMute(false);
}

// This three-argument form only chooses between the two model calls; refresh goes to either
// unchanged. Its inner call with two arguments reaches the other overload, so it does not call
// itself.
void EditorModelAdapter::ApplyDescription(const IKRPropertyContainer& description, bool refresh,
                                          bool resetParts) {
    if (resetParts) {
        ApplyDescriptionAndParts(description, refresh);
    } else {
        ApplyDescription(description, refresh);
    }
}

void EditorModelAdapter::RebuildCategoryLists() {
    RebuildCategories();
}

// The target is worked out at the time of sending, so the message goes to whichever animal is
// being edited then. Without a messenger or a target it is dropped silently. The test is for
// non-zero because keys can be negative.
void EditorModelAdapter::SendToEditedAnimal(KRMessage& message) {
    const int32_t target = GetAnimalTargetKey();
    if (m_messages != nullptr && target != 0) {
        m_messages->SendToTarget(target, &message);
    }
}

// --- Pictures ---

EditorSnapshotAdapter::EditorSnapshotAdapter() = default;
EditorSnapshotAdapter::~EditorSnapshotAdapter() = default;

void EditorSnapshotAdapter::Connect(SnapshotRenderer* renderer, KRMessageManager* messages,
                                    const EditorModelAdapter* model) {
    // Connecting again replaces the earlier mode. Without a renderer there is no mode, and
    // Snapshot then answers null.
    m_mode =
        renderer != nullptr ? std::make_unique<EditorSnapshotMode>(renderer, messages) : nullptr;
    m_model = model;
}

// The animal is looked up through the adapter on each call instead of being kept, so a picture
// shows the present description even after the model adapter has been connected anew.
KRIntrusivePointer<KRURefCounted> EditorSnapshotAdapter::Snapshot(bool large) {
    const AnimalEditorModel* model = m_model != nullptr ? m_model->GetModel() : nullptr;
    const IKRPropertyContainer* animal = model != nullptr ? model->GetDescription() : nullptr;
    if (m_mode == nullptr || animal == nullptr) {
        return nullptr;
    }
    return m_mode->Snapshot(*animal, large ? 1 : 0);
}

// --- Voice ---

void EditorVoiceAdapter::SetAnimal(bool present) {
    if (m_responder == nullptr) {
        return;
    }
    // The handle stays as constructed unless an animal is wanted and the session has a spawned
    // name, and it is passed to the responder either way. Calling with false therefore replaces
    // the earlier animal instead of leaving it in place.
    EntityHandle animal;
    if (present && m_editor != nullptr && !m_editor->session.GetSpawnedName().IsEmpty()) {
        // Looked up by name on each call, so after a despawn and a new spawn this must be called
        // again to give the responder the new entity.
        animal = m_editor->world.FindEntityByName(m_editor->session.GetSpawnedName());
    }
    m_responder->SetAnimal(animal);
}

void EditorVoiceAdapter::QueueResponse(const StringToken& uiSound, const StringToken& soundSwitch,
                                       const StringToken& behaviour, float delay) {
    if (m_responder != nullptr) {
        m_responder->QueueResponse(uiSound, soundSwitch, behaviour, delay);
    }
}

void EditorVoiceAdapter::QueueBehaviour(const StringToken& behaviour) {
    if (m_responder != nullptr) {
        m_responder->QueueBehaviour(behaviour);
    }
}

// --- Exported animals ---

ExportedAnimalsAdapter::ExportedAnimalsAdapter() = default;
ExportedAnimalsAdapter::~ExportedAnimalsAdapter() = default;

bool ExportedAnimalsAdapter::IsExportAvailable() {
    return m_exporter != nullptr && m_exporter->IsAvailable();
}

bool ExportedAnimalsAdapter::Exists(const IKRPropertyContainer& copy) {
    return m_exporter != nullptr && m_exporter->Exists(&copy);
}

// Accepts a picture in two forms: one that offers its pixels itself, or a rendered texture that is
// read back first. A null image, another kind of image or a failed read-back gives false, and
// nothing is exported.
bool ExportedAnimalsAdapter::Write(const IKRPropertyContainer& copy, KRURefCounted* image) {
    if (m_exporter == nullptr || image == nullptr) {
        return false;
    }
    const ISnapshotImage* pixels = dynamic_cast<const ISnapshotImage*>(image);
    // Declared outside the branch because pixels only borrows from it: the image read back has to
    // stay alive until Export returns.
    KRIntrusivePointer<ISnapshotImage> readBack;
    if (pixels == nullptr) {
        // The editor's picture is a rendered texture: its pixels are read back for the file.
        auto* texture = dynamic_cast<ProceduralTexture*>(image);
        if (texture == nullptr) {
            return false;
        }
        readBack = ReadBackPicture(texture->GetTexture(), texture->GetDesc().width,
                                   texture->GetDesc().height);
        if (readBack == nullptr) {
            return false;
        }
        pixels = readBack.Get();
    }
    // The exporter only reads the map, though its signature takes it writable.
    return m_exporter->Export(const_cast<IKRPropertyContainer*>(&copy), pixels);
}

bool ExportedAnimalsAdapter::OpenExportFolder(std::string& folder) {
    // Cleared first, so without an exporter the caller does not see a path from an earlier call.
    folder.clear();
    return m_exporter != nullptr && m_exporter->OpenInShell(folder);
}

// Lists the family's exported animals for the screen and keeps the exporter's items behind them in
// m_listed. Each fill should be paired with ReleaseItems: m_listed is not cleared here, so a
// second fill adds to it.
void ExportedAnimalsAdapter::FillItems(const StringToken& family,
                                       std::vector<AnimalImportItem>& out) {
    out.clear();
    if (m_exporter == nullptr) {
        return;
    }
    std::vector<std::unique_ptr<ImportItem>> listed;
    m_exporter->ListImports(family, listed);
    for (std::unique_ptr<ImportItem>& item : listed) {
        AnimalImportItem entry;
        // The name is the file's, in UTF-8 as the export wrote it.
        entry.displayName.AssignNarrow(item->GetDisplayName().c_str());
        entry.thumbnailId = item->GetImageId();
        // The list read each file once, its picture shared with the store's.
        entry.data = item->TakeAnimal();
        out.push_back(entry);
        // The item is empty after this move, so what the entry needs from it has to be read
        // before.
        m_listed.push_back(std::move(item));
    }
}

// The screen's entries go first, then the exporter frees the items, and m_listed is cleared last
// because FreeImportList needs it intact. Without an exporter, clearing the list destroys the
// items by itself.
void ExportedAnimalsAdapter::ReleaseItems(std::vector<AnimalImportItem>& items) {
    items.clear();
    if (m_exporter != nullptr) {
        m_exporter->FreeImportList(m_listed);
    }
    m_listed.clear();
}

// --- Exhibit slots ---

void ExhibitSlotsAdapter::Rebuild(const StringToken& setting) {
    if (m_slots != nullptr) {
        m_slots->Load(setting);
        // The slots keep an earlier exhibit's places for a setting that is unknown or keeps no
        // animals (no family); its cards must not show them.
        m_shown = !setting.IsEmpty() && m_slots->GetSettingInstance() == setting &&
                  !m_slots->GetFamily().IsEmpty();
    }
}

// Answers 0 while the slots are not to be shown, even if m_slots still counts some. GetSlot
// applies the same test, so the two agree.
int32_t ExhibitSlotsAdapter::GetSlotCount() const {
    return m_slots != nullptr && m_shown ? m_slots->GetCount() : 0;
}

// Fills the view of one slot. On false, for an index without a slot or when nothing is shown, out
// is left untouched, so callers must check the answer before they read it.
bool ExhibitSlotsAdapter::GetSlot(int32_t index, ExhibitSlotView& out) const {
    AnimalSlotItem* slot = m_slots != nullptr && m_shown ? m_slots->GetAt(index) : nullptr;
    if (slot == nullptr) {
        return false;
    }
    // Reset first, so a view used again for another slot keeps no field from the one before.
    out = ExhibitSlotView();
    out.animal = slot->IsEmpty() ? nullptr : slot->GetInstance();
    // In the loaded park the animal earns its hearts on its entity; the store's copy is
    // written back only when the park is left, so the entity is the one to show.
    if (IKRPropertyContainer* live = LiveAnimal(index, slot->IsEmpty() ? 0u : slot->GetGUID())) {
        out.animal = KRIntrusivePointer<IKRPropertyContainer>(live);
    }
    UIItemInfo info;
    slot->GetItemInfo(info);
    out.checker = info.isNew;
    // Either source is enough to lock the slot: its own state or the item information.
    out.locked = slot->IsLocked() || info.locked;
    out.infoText = info.text;
    out.slotId = slot->GetUnlockableID();
    out.unlockId = slot->GetUnlockableID();
    return true;
}

// Finds the slot's animal among the entities of the loaded setting and gives its property map,
// which belongs to the entity. A GUID of 0, as for an empty slot, makes the search go by slot
// index, so a slot that is empty in the store can still show a live animal.
IKRPropertyContainer* ExhibitSlotsAdapter::LiveAnimal(int32_t index, uint32_t guid) const {
    // m_settings points to the pointer, which is read on each call, so a manager created or
    // replaced after Connect is still found.
    SettingManager* manager = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
    if (content == nullptr || m_slots == nullptr || m_slots->GetSettingInstance().IsEmpty()) {
        return nullptr;
    }
    // The loaded setting's name as the screens give it: its instance's, else its own.
    const StringToken loaded =
        content->GetInstanceName().IsEmpty() ? content->GetSettingID() : content->GetInstanceName();
    // Slot indexes repeat between exhibits. Without this test, slot 2 of the exhibit on show could
    // pick up an entity with SlotIndex 2 from another loaded setting.
    if (loaded != m_slots->GetSettingInstance()) {
        return nullptr;
    }
    auto* entities = dynamic_cast<EntityManager*>(content->GetEntityManager());
    if (entities == nullptr) {
        return nullptr;
    }
    // Matches by GUID when there is one and by SlotIndex otherwise. With GUID 77 and slot 2, an
    // entity with GUID 77 matches even if its SlotIndex is 5, while another with SlotIndex 2 does
    // not.
    class InSlot final : public EntityVisitor {
    public:
        InSlot(int32_t slot, uint32_t guid) : m_slot(slot), m_guid(guid) {}
        bool Visit(Entity* entity) override {
            IKRPropertyContainer* map = entity != nullptr ? entity->GetPropertyMap() : nullptr;
            int32_t slot = -1;
            // A stored animal is its own entity, whatever slot index the entity carries.
            const bool match =
                m_guid != 0 ? entity != nullptr && entity->GetGUID() == m_guid
                            : map != nullptr && ReadInteger(*map, StringToken("SlotIndex"), slot) &&
                                  slot == m_slot;
            // The first match is kept and later ones do not replace it. A matching entity without
            // a property map is passed over.
            if (found == nullptr && map != nullptr && match) {
                found = map;
            }
            return true;
        }
        IKRPropertyContainer* found = nullptr;

    private:
        int32_t m_slot;
        uint32_t m_guid;
    } visitor(index, guid);
    entities->ForEachEntity(visitor);
    return visitor.found;
}

// --- Saved animals ---

namespace {

// Zero stands for a description without a GUID, which StoreAnimal refuses to store.
uint32_t SavedGuidOf(const IKRPropertyContainer& map) {
    uint32_t guid = 0;
    KRPropertyMap::GetGuid(map, StringToken("GUID"), guid);
    return guid;
}

// Every key of source that target lacks, as a copy.
void CopyAbsentKeys(const IKRPropertyContainer& source, IKRPropertyContainer& target) {
    // Only a KRPropertyMap gives its entries for walking; from another kind of container nothing
    // is copied. The source and the target must be different maps, because the entries are held
    // while the target is written.
    const auto* map = dynamic_cast<const KRPropertyMap*>(&source);
    if (map == nullptr) {
        return;
    }
    const KRPropertyMapEntry* entries = map->Entries();
    for (int32_t i = 0; i < map->Count(); ++i) {
        const KRPropertyValueRef* value = entries[i].holder;
        const KRPropertyValueRef* present = target.Get(entries[i].key);
        // A key that is present without a value counts as lacking, so it is filled too. A value
        // the target already has wins over the source's.
        if (value != nullptr && value->HasValue() && (present == nullptr || !present->HasValue())) {
            target.Set(entries[i].key, KRPropertyValueRef::Clone(value));
        }
    }
}

} // namespace

// An empty key also covers a missing store, since FindKey tests for it, so m_store needs no check
// here. RemoveAnimal relies on the same.
KRIntrusivePointer<IKRPropertyContainer> StoreSavedAnimals::LoadAnimal(uint32_t guid) {
    const StringToken key = FindKey(guid);
    return key.IsEmpty() ? nullptr : m_store->FindEntityInstance(key, guid);
}

StringToken StoreSavedAnimals::GetNewKey() {
    return InstanceDataStore::GetGalleryRepositoryName();
}

StringToken StoreSavedAnimals::FindKey(uint32_t guid) {
    if (m_store == nullptr || guid == 0) {
        return StringToken();
    }
    const StringToken key = m_store->FindInstanceOfEntity(guid);
    // An animal held in the viewing pen does not count as saved: the pen's name is turned into the
    // empty key, so LoadAnimal and RemoveAnimal leave it alone.
    return key == InstanceDataStore::GetViewingPenName() ? StringToken() : key;
}

// Stores the copy under the key, after filling what it lacks. Nothing happens without a store, a
// GUID or a key, or when the key is the viewing pen's.
void StoreSavedAnimals::StoreAnimal(const StringToken& key, IKRPropertyContainer& copy) {
    const uint32_t guid = SavedGuidOf(copy);
    if (m_store == nullptr || guid == 0 || key.IsEmpty() ||
        key == InstanceDataStore::GetViewingPenName()) {
        return;
    }
    // Storing replaces the older record, so its remaining keys are carried over first. If the
    // record has A=1 and B=2 and the copy has A=5, the result has A=5 and B=2.
    if (KRIntrusivePointer<IKRPropertyContainer> older = m_store->FindEntityInstance(key, guid)) {
        CopyAbsentKeys(*older, copy);
    } else if (IKRPropertyContainer* animal = m_model != nullptr ? m_model->GetAnimal() : nullptr) {
        // The family's gallery finds its animals by family, and shows their names.
        for (const char* name : {"AnimalFamily", "AnimalDisplayName"}) {
            const StringToken wanted(name);
            const KRPropertyValueRef* value = animal->Get(wanted);
            const KRPropertyValueRef* present = copy.Get(wanted);
            // Only gaps are filled: a family or a name that the copy already has is kept, and one
            // that the edited animal lacks is not written at all.
            if (value != nullptr && value->HasValue() &&
                (present == nullptr || !present->HasValue())) {
                copy.Set(wanted, KRPropertyValueRef::Clone(value));
            }
        }
    }
    // The caller's own map goes to the store, not a clone, so the keys added above show up in it
    // too. A counted pointer is made from the reference, so copy must be a reference-counted
    // object on the heap, never a local one.
    m_store->AddEntityInstanceWithGUID(key, KRIntrusivePointer<IKRPropertyContainer>(&copy), false);
}

void StoreSavedAnimals::RemoveAnimal(uint32_t guid) {
    const StringToken key = FindKey(guid);
    if (!key.IsEmpty()) {
        m_store->RemoveInstance(key, guid);
    }
}

// Zero means no id could be given. FindKey and StoreAnimal both refuse it, so an animal with this
// id would not be saved.
uint32_t GuidAnimalIds::NextAnimalId() {
    return m_guids != nullptr ? m_guids->NextId() : 0u;
}

// --- The screen's services ---

void AnimalEditorBoot::Connect(const Connections& connections) {
    // Hands the connections to the adapters, which keep plain pointers to them. Two adapters also
    // get the address of the model member, so this object must not be moved or copied once it is
    // connected.
    families.catalog = connections.catalog;
    families.groups = connections.groups;
    model.Connect(connections.editor, connections.messages, connections.catalog);
    snapshots.Connect(connections.snapshots, connections.messages, &model);
    voice.Connect(connections.voice, connections.editor);
    exported.Connect(connections.exports);
    // The slots are a member of the editor, so the editor is tested before their address is taken,
    // and the adapter gets a true null when there is no editor.
    slots.Connect(connections.editor != nullptr ? &connections.editor->slots : nullptr,
                  connections.settings);
    saved.Connect(connections.instances, &model);
    ids.Connect(connections.guids);
}

// The table points at this object's own members, so the object must stay in place and outlive the
// screen that uses it. The member addresses do not depend on Connect, but the adapters have
// nothing to work with until it has run.
AnimalEditorScreen::Services AnimalEditorBoot::MakeServices(IEditorThumbnails* thumbnails) {
    AnimalEditorScreen::Services services;
    services.families = &families;
    services.session = &model;
    services.snapshots = &snapshots;
    services.random = &random;
    services.voice = &voice;
    services.thumbnails = thumbnails;
    services.saved = &saved;
    services.exported = &exported;
    services.ids = &ids;
    return services;
}
