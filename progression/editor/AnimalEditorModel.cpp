/*
 * Carries editor choices into the edited animal's property map and into the preview that draws it.
 * RefreshPreview finds or creates the pen's entity and adopts its property map as the description;
 * the preview is handed that same map, so both work on one object. Single choices go through
 * ChangePart, ChangeTexture and SetEntityScale, while ApplyDescription puts a whole other animal's
 * look onto the description. Names of morphs, attachments and texture operations come from
 * EditorData, built from the layout the description names. The session supplies family, instance
 * name and GUID, which RefreshPreview and ApplyDescription rely on.
 */
#include "progression/editor/AnimalEditorModel.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/ProgressionData.h"
#include "progression/editor/AnimalEditorSession.h"
#include "progression/editor/AnimalPreview.h"
#include "progression/editor/EditorData.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/AnimalScaleRanges.h"
#include "ui/ScreenCompanions.h"
#include "world/Entity.h"
#include "world/setting/EntityInstancePreparerFactory.h"
#include "world/setting/InstanceDataStore.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// A value's own copy: lists and plain maps are rebuilt, nested as deep as any description
// goes; anything else is cloned. A map of another kind stays shared.
KRPropertyValueRef* OwnCopy(const KRPropertyValueRef* holder, int32_t depth) {
    // Bounds the recursion. A list or map at depth 16 is no longer rebuilt but goes to the plain
    // Clone below, so a value that contains itself cannot recurse without end.
    constexpr int32_t kMaxDepth = 16;
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (depth < kMaxDepth) {
        if (const auto* list = PayloadAs<VectorPropertyValue>(value);
            list != nullptr && list->Get() != nullptr) {
            auto* copy = new KRPropertyVector();
            for (const KRPropertyVectorElement* element = (*list)->Begin();
                 element != (*list)->End(); ++element) {
                // The type code travels with each element, so the copy keeps the order and the
                // declared types of the original list.
                copy->AppendValue(element->typeCode, OwnCopy(element->holder, depth + 1));
            }
            return KRPropertyValueRef::Make(new VectorPropertyValue(copy));
        }
        if (const auto* map = PayloadAs<MapPropertyValue>(value); map != nullptr) {
            // Rebuilding needs the entry array of KRPropertyMap. Another container kind fails this
            // cast and falls through to the clone.
            if (const auto* plain = dynamic_cast<const KRPropertyMap*>(map->Get())) {
                auto* copy = new KRPropertyMap();
                for (int32_t i = 0; i < plain->Count(); ++i) {
                    copy->Set(plain->Entries()[i].key,
                              OwnCopy(plain->Entries()[i].holder, depth + 1));
                }
                return KRPropertyValueRef::Make(new MapPropertyValue(copy));
            }
        }
    }
    return KRPropertyValueRef::Clone(holder);
}

// The lists a template or a saved animal hands the edited animal are the animal's own: editing
// them must leave the family's template and the saved animal as they are.
void OwnCopiedLists(const IKRPropertyContainer& source, IKRPropertyContainer& target) {
    for (const char* name : {"AnimalPartSelectionList", "TextureColorIDList", "FavoritesList"}) {
        const StringToken key(name);
        const KRPropertyValueRef* given = source.Get(key);
        const KRPropertyValueRef* taken = target.Get(key);
        const auto* givenList =
            given != nullptr ? PayloadAs<VectorPropertyValue>(given->GetValue()) : nullptr;
        const auto* takenList =
            taken != nullptr ? PayloadAs<VectorPropertyValue>(taken->GetValue()) : nullptr;
        // Compares the list objects, not their contents. The same pointer on both sides means the
        // copy shared the list, and only then is it rebuilt; a target that already has a list of
        // its own, or none, is left alone.
        if (givenList != nullptr && takenList != nullptr && givenList->Get() == takenList->Get()) {
            target.Set(key, OwnCopy(taken, 0));
        }
    }
}

} // namespace

// Works in place on the top level and leaves the recursion to OwnCopy. A container that is not a
// KRPropertyMap is left as it is, because its entries cannot be walked here.
void OwnNestedValues(IKRPropertyContainer& copy) {
    auto* map = dynamic_cast<KRPropertyMap*>(&copy);
    if (map == nullptr) {
        return;
    }
    // The keys first: setting a key may move the entries.
    std::vector<StringToken> keys;
    for (int32_t i = 0; i < map->Count(); ++i) {
        keys.push_back(map->Entries()[i].key);
    }
    for (const StringToken& key : keys) {
        const KRPropertyValueRef* value = map->Get(key);
        const KRPropertyValue* held = value != nullptr ? value->GetValue() : nullptr;
        // Numbers, tokens and other simple values are skipped; lists and maps are the ones that
        // OwnCopy rebuilds.
        if (PayloadAs<VectorPropertyValue>(held) != nullptr ||
            PayloadAs<MapPropertyValue>(held) != nullptr) {
            map->Set(key, OwnCopy(value, 0));
        }
    }
}

namespace {

// Built on first call, so the token does not depend on the order in which static objects are
// initialised.
const StringToken& KeyLayout() {
    static const StringToken key("EditorLayoutData");
    return key;
}

// A description without "EntityScale" counts as size 1.0.
float ScaleOf(const IKRPropertyContainer& description) {
    float scale = 1.0f;
    KRPropertyMap::GetFloat(description, StringToken("EntityScale"), scale);
    return scale;
}

} // namespace

AnimalEditorModel::AnimalEditorModel(const Services& services)
    : m_services(services),
      m_cameraScale(new KRPropertyMapMessage(MsgType::AdjustCameraScaleFactor)) {
    // The model's own reference, given back in the destructor. It keeps the message alive between
    // sends, since SetEntityScale refills and sends this one object each time.
    m_cameraScale->AddRef();
    if (m_services.session != nullptr) {
        m_services.session->RegisterModel(this);
    }
}

// Leaves the session first, because the session holds a bare pointer and calls SetSpawned, SetGUID
// and Reset on whatever is still registered.
AnimalEditorModel::~AnimalEditorModel() {
    if (m_services.session != nullptr) {
        m_services.session->UnregisterModel(this);
    }
    m_cameraScale->Release();
}

// Cached after the first call, even when there was no description yet and the layout name was
// empty. SetDescription does not rebuild it, so a description with another layout needs
// DropEditorData, or Reset, before the next call.
EditorData* AnimalEditorModel::GetEditorData() {
    if (m_editorData == nullptr) {
        const UnicodeStringToken layout = m_description != nullptr
                                              ? ReadResourceName(*m_description, KeyLayout())
                                              : UnicodeStringToken();
        m_editorData = std::make_unique<EditorData>(m_services.resources, layout);
    }
    return m_editorData.get();
}

void AnimalEditorModel::DropEditorData() {
    m_editorData.reset();
}

// Model and preview receive the same pointer, which keeps edits made through either on one map.
// Null detaches both.
void AnimalEditorModel::SetDescription(IKRPropertyContainer* description) {
    m_description = KRIntrusivePointer<IKRPropertyContainer>(description);
    if (m_services.preview != nullptr) {
        m_services.preview->SetDescription(description);
    }
}

// Needs the name from SetSpawned and, for the fallback, the GUID from SetGUID. When neither lookup
// yields an entity, the present description stays in place.
void AnimalEditorModel::RefreshPreview() {
    if (m_services.world == nullptr) {
        return;
    }
    // Looks for a living entity first, so a repeated refresh reuses the animal already in the pen.
    // Creating one from the stored instance is the fallback, which is how a freshly spawned animal
    // gets its entity.
    EntityHandle handle = m_services.world->FindEntityByName(m_instanceName);
    if (handle.Get() == nullptr && m_services.instances != nullptr) {
        KRIntrusivePointer<IKRPropertyContainer> stored = m_services.instances->FindEntityInstance(
            InstanceDataStore::GetViewingPenName(), m_guid);
        if (stored != nullptr) {
            handle = m_services.world->CreateEntity(stored);
        }
    }
    Entity* entity = handle.Get();
    if (entity != nullptr) {
        SetDescription(entity->GetPropertyMap());
    }
}

// Moves the preview from one part to another. The result says whether the part differs, so it is
// true even without a preview to change. The choice is recorded in the description's part
// selections separately, by SetPartMorphPackage.
bool AnimalEditorModel::ChangePart(const StringToken& category, const StringToken& oldPart,
                                   const StringToken& newPart) {
    if (oldPart == newPart) {
        return false;
    }
    AnimalPreview* preview = m_services.preview;
    EditorData* data = GetEditorData();
    if (preview == nullptr) {
        return true;
    }
    // The old part is switched off completely before the new one is switched on. When both use the
    // same attachment or morph, the later call wins: hidden then shown ends shown, and weight 0
    // then the new level ends at the new level. The reverse order would blank the new part.
    preview->SetMorphWeight(data->GetPartMorphName(category, oldPart), 0.0f);
    const StringToken oldAttachment = data->GetPartAttachmentName(category, oldPart);
    if (!oldAttachment.IsEmpty()) {
        preview->SetAttachmentShown(oldAttachment, false);
        preview->SetAttachmentListed(oldAttachment, false);
    }
    const StringToken newAttachment = data->GetPartAttachmentName(category, newPart);
    if (!newAttachment.IsEmpty()) {
        preview->SetAttachmentShown(newAttachment, true);
        preview->SetAttachmentListed(newAttachment, true);
    }
    preview->SetMorphWeight(data->GetPartMorphName(category, newPart),
                            data->GetPartMorphLevel(category, newPart));
    return true;
}

// Follows the pattern of ChangePart with texture operations in place of morphs and attachments.
bool AnimalEditorModel::ChangeTexture(const StringToken& category, const StringToken& oldGroup,
                                      const StringToken& newGroup) {
    if (oldGroup == newGroup) {
        return false;
    }
    AnimalPreview* preview = m_services.preview;
    EditorData* data = GetEditorData();
    if (preview == nullptr) {
        return true;
    }
    // Old operations go off before new ones come on, so an operation that belongs to both groups
    // ends active. The pairs hold the operation first, while the preview call takes the
    // description first.
    for (const auto& [op, desc] : TextureGroupPairs(data->FindTextureGroup(category, oldGroup))) {
        preview->SetTextureGenOpActive(desc, op, false);
    }
    for (const auto& [op, desc] : TextureGroupPairs(data->FindTextureGroup(category, newGroup))) {
        preview->SetTextureGenOpActive(desc, op, true);
    }
    return true;
}

// Changes an existing selection entry; a body part without one is ignored and no entry is added.
void AnimalEditorModel::SetPartMorphPackage(const StringToken& bodyPart,
                                            const StringToken& partName, float weight) {
    IKRPropertyContainer* selection =
        m_description != nullptr ? AnimalDescription::FindPartSelection(*m_description, bodyPart)
                                 : nullptr;
    if (selection != nullptr) {
        KRPropertyMap::SetStringToken(*selection, StringToken("AnimalPartSelectionMorphPackage"),
                                      partName);
        // ApplyDescription reads this weight back from the selection when the animal is shown
        // again, and takes 1.0 if it is absent.
        KRPropertyMap::SetFloat(*selection, StringToken("MorphWeight"), weight);
    }
}

// The texture counterpart of SetPartMorphPackage, with the same rule for a body part that has no
// entry. ApplyDescription later looks up the group by this name to find the operations to
// activate.
void AnimalEditorModel::SetPartTexturePackage(const StringToken& bodyPart,
                                              const StringToken& groupName) {
    IKRPropertyContainer* selection =
        m_description != nullptr ? AnimalDescription::FindPartSelection(*m_description, bodyPart)
                                 : nullptr;
    if (selection != nullptr) {
        KRPropertyMap::SetStringToken(*selection, StringToken("AnimalPartSelectionTexturePackage"),
                                      groupName);
    }
}

// Announces the size with its allowed range for the camera, then passes it to the preview. The
// range is information for the receiver: the scale is not clamped here, so a caller that needs a
// size within bounds must see to it first.
void AnimalEditorModel::SetEntityScale(float scale) {
    if (m_description == nullptr) {
        return;
    }
    float minimum = 1.0f;
    float maximum = 1.0f;
    GetAnimalScaleRange(*m_description, minimum, maximum);
    // The payload is reused from send to send, so all three sizes are written each time and no
    // value from an earlier animal remains.
    KRPropertyMap* map = m_cameraScale->GetPayload();
    KRPropertyMap::SetFloat(*map, StringToken("CurrentSize"), scale);
    KRPropertyMap::SetFloat(*map, StringToken("MinimumSize"), minimum);
    KRPropertyMap::SetFloat(*map, StringToken("MaximumSize"), maximum);
    if (m_services.messages != nullptr) {
        m_services.messages->Send(m_cameraScale);
    }
    if (m_services.preview != nullptr) {
        m_services.preview->SetEntityScale(scale);
    }
}

// Brings a size left over from the other age into the present age's range. With a baby range of
// 0.3 to 0.5 and an adult range of 0.8 to 1.2, a baby still at 1.0 is outside its range, is
// recognised as adult-sized and is converted; one at 0.4 is left untouched.
void AnimalEditorModel::ApplyEntityScale() {
    if (m_description == nullptr) {
        return;
    }
    const float scale = ScaleOf(*m_description);
    float minimum = 1.0f;
    float maximum = 1.0f;
    GetAnimalScaleRange(*m_description, minimum, maximum);
    if (!std::isfinite(scale) || (scale >= minimum && scale <= maximum)) {
        return;
    }
    // The conversion divides by the width of the range the size comes from: an empty one
    // leaves the size as it is.
    float adultMin = 1.0f;
    float adultMax = 1.0f;
    float babyMin = 1.0f;
    float babyMax = 1.0f;
    GetAdultAnimalScaleRange(*m_description, adultMin, adultMax);
    GetBabyAnimalScaleRange(*m_description, babyMin, babyMax);
    // Decides which range the old size belongs to, and so which width must not be zero. A size in
    // neither range is treated as a baby size.
    const bool fromAdult = scale >= adultMin && scale <= adultMax;
    if ((fromAdult && !(adultMax != adultMin)) || (!fromAdult && !(babyMax != babyMin))) {
        return;
    }
    const float converted = ConvertAnimalScaleBetweenAges(*m_description, scale);
    // Last guard against infinity or NaN reaching the camera message and the preview.
    if (std::isfinite(converted)) {
        SetEntityScale(converted);
    }
}

// Replaces choices that the description no longer offers. For each category, a selected part or
// texture group missing from the current list (index below 0) gives way to the first one listed.
// An empty or absent list leaves that choice alone. The category name doubles as the body part
// name in the lookups.
void AnimalEditorModel::RebuildCategories() {
    if (m_description == nullptr) {
        return;
    }
    EditorData* data = GetEditorData();
    KRIntrusivePointer<KRPropertyVector> categories = data->GetCategoryList();
    for (int32_t i = 0; categories != nullptr && i < categories->Count(); ++i) {
        const IKRPropertyContainer* category = ListMapAt(*categories, i);
        if (category == nullptr) {
            continue;
        }
        const StringToken name = ReadToken(*category, StringToken("EditorCategoryName"));
        KRIntrusivePointer<KRPropertyVector> parts = data->GetPartList(name, *m_description);
        if (parts != nullptr && parts->Count() > 0 &&
            data->IndexOfSelectedPart(*m_description, name, name) < 0) {
            const IKRPropertyContainer* first = ListMapAt(*parts, 0);
            // A first entry that is not a map gives an empty token as the new part, so the old one
            // is still taken off.
            ChangePart(name, AnimalDescription::GetPartMorphPackage(*m_description, name),
                       first != nullptr ? ReadToken(*first, StringToken("EditorPartName"))
                                        : StringToken());
        }
        KRIntrusivePointer<KRPropertyVector> groups =
            data->GetTextureGroupList(name, *m_description);
        if (groups != nullptr && groups->Count() > 0 &&
            data->IndexOfSelectedTexture(*m_description, name, name) < 0) {
            const IKRPropertyContainer* first = ListMapAt(*groups, 0);
            ChangeTexture(name, AnimalDescription::GetPartTexturePackage(*m_description, name),
                          first != nullptr ? ReadToken(*first, StringToken("EditorTextureName"))
                                           : StringToken());
        }
    }
}

// The list is cleared before anything can fail, so without a description or a readable attachment
// file it ends empty instead of keeping the previous family's names. Groups without a name are
// skipped.
void AnimalEditorModel::LoadFamilyAttachments() {
    m_familyAttachments.clear();
    if (m_description == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> set = RequestDataFile(
        m_services.resources, ReadResourceName(*m_description, StringToken("MeshAttachments")));
    KRIntrusivePointer<KRPropertyVector> groups =
        set != nullptr ? ReadList(*set, StringToken("AttachmentGroups")) : nullptr;
    for (int32_t i = 0; groups != nullptr && i < groups->Count(); ++i) {
        const IKRPropertyContainer* group = ListMapAt(*groups, i);
        const StringToken name =
            group != nullptr ? ReadToken(*group, StringToken("Name")) : StringToken();
        if (!name.IsEmpty()) {
            m_familyAttachments.push_back(name);
        }
    }
}

// Reads the look from source and writes it to the description and the preview. Attachments, morphs
// and texture operations are each rebuilt from the full set of selections, so nothing of the
// animal shown before has to be known. Does nothing without both a description and a preview.
void AnimalEditorModel::ApplyDescription(const IKRPropertyContainer& source, bool refresh) {
    AnimalPreview* preview = m_services.preview;
    if (m_description == nullptr || preview == nullptr) {
        return;
    }
    IKRPropertyContainer& description = *m_description;
    preview->CopyEntityScale(source);
    // The camera frames the animal by its size: another animal shown in the pen (the exhibit
    // hub's, a saved one) may be bigger than the one before.
    float shownScale = 1.0f;
    if (KRPropertyMap::GetFloat(source, StringToken("EntityScale"), shownScale)) {
        SetEntityScale(shownScale);
    }
    // Must precede the texture step further down, which takes its colours from the description and
    // not from source.
    AnimalDescription::CopyTextureColors(source, description);

    // Built for this call from the description's present layout, since the cached one of
    // GetEditorData may belong to an earlier description.
    const EditorData data(m_services.resources, ReadResourceName(description, KeyLayout()));
    KRIntrusivePointer<KRPropertyVector> selections =
        AnimalDescription::GetPartSelectionList(source);

    LoadFamilyAttachments();
    // Hides the whole family set first. The wanted names are shown afterwards, so whatever the
    // previous animal wore and this one lacks stays hidden.
    for (const StringToken& name : m_familyAttachments) {
        preview->SetAttachmentShown(name, false);
        preview->SetAttachmentListed(name, false);
    }
    // Gathers two sources: the attachments that the family's appearance data lists, then those
    // belonging to the selected parts. A name found in both is just shown twice, which changes
    // nothing.
    std::vector<StringToken> wanted;
    KRIntrusivePointer<IKRPropertyContainer> appearance =
        m_services.catalog != nullptr ? m_services.catalog->GetAppearanceData(m_family) : nullptr;
    KRIntrusivePointer<IKRPropertyContainer> appearanceDesc;
    if (appearance != nullptr) {
        appearance->GetMapOr(appearanceDesc, StringToken("MeshInstanceAttachmentsDesc"), nullptr);
    }
    KRIntrusivePointer<KRPropertyVector> familyList =
        appearanceDesc != nullptr
            ? ReadList(*appearanceDesc, StringToken("MeshInstanceAttachments"))
            : nullptr;
    for (int32_t i = 0; familyList != nullptr && i < familyList->Count(); ++i) {
        const StringToken name = ListTokenAt(*familyList, i);
        if (!name.IsEmpty()) {
            wanted.push_back(name);
        }
    }
    for (int32_t i = 0; selections != nullptr && i < selections->Count(); ++i) {
        const IKRPropertyContainer* selection = ListMapAt(*selections, i);
        if (selection == nullptr) {
            continue;
        }
        const StringToken name = data.GetPartAttachmentName(
            ReadToken(*selection, StringToken("AnimalPartSelectionBodyPart")),
            ReadToken(*selection, StringToken("AnimalPartSelectionMorphPackage")));
        if (!name.IsEmpty()) {
            wanted.push_back(name);
        }
    }
    for (const StringToken& name : wanted) {
        preview->SetAttachmentShown(name, true);
        preview->SetAttachmentListed(name, true);
    }

    // Each selection below sets just its own morph, so without this zeroing the shape of a part
    // chosen earlier would remain mixed into the new one.
    KRIntrusivePointer<KRPropertyVector> morphs = AnimalDescription::GetMorphInstances(description);
    for (int32_t i = 0; morphs != nullptr && i < morphs->Count(); ++i) {
        if (IKRPropertyContainer* morph = ListMapAt(*morphs, i)) {
            KRPropertyMap::SetFloat(*morph, StringToken("MorphWeight"), 0.0f);
        }
    }
    TextureOpPairs active;
    for (int32_t i = 0; selections != nullptr && i < selections->Count(); ++i) {
        const IKRPropertyContainer* selection = ListMapAt(*selections, i);
        if (selection == nullptr) {
            continue;
        }
        const StringToken bodyPart =
            ReadToken(*selection, StringToken("AnimalPartSelectionBodyPart"));
        const StringToken morphName = data.GetPartMorphName(
            bodyPart, ReadToken(*selection, StringToken("AnimalPartSelectionMorphPackage")));
        if (!morphName.IsEmpty()) {
            if (IKRPropertyContainer* morph =
                    AnimalDescription::FindMorphInstance(description, morphName)) {
                // A selection with a stored weight of 0.6 sets its morph to 0.6; one without a
                // weight applies the part in full, at 1.0.
                float weight = 1.0f;
                KRPropertyMap::GetFloat(*selection, StringToken("MorphWeight"), weight);
                KRPropertyMap::SetFloat(*morph, StringToken("MorphWeight"), weight);
            }
        }
        const TextureOpPairs pairs = TextureGroupPairs(data.FindTextureGroup(
            bodyPart, ReadToken(*selection, StringToken("AnimalPartSelectionTexturePackage"))));
        // Operations of all selections are collected first, so that ActivateTextureOps gets the
        // complete set in one call and not one body part at a time.
        active.insert(active.end(), pairs.begin(), pairs.end());
    }
    KRIntrusivePointer<KRPropertyVector> colors =
        AnimalDescription::GetTextureColorIDList(description);
    KRIntrusivePointer<KRPropertyVector> descs = AnimalDescription::GetTextureGenDescs(description);
    if (descs != nullptr) {
        AnimalDescription::ActivateTextureOps(*descs, active, colors.Get());
    }
    // The steps above read the parts from source, so the description's own selections can be
    // brought into line at the end.
    AnimalDescription::CopyPartSelections(source, description);
    if (refresh) {
        preview->Refresh();
        preview->Update();
    }
}

// The full change to another animal: clears the old one, copies the template data and then applies
// the look. Without a preview the data is still copied, but ApplyDescription returns at once.
void AnimalEditorModel::ApplyDescriptionAndParts(const IKRPropertyContainer& source, bool refresh) {
    if (m_description == nullptr) {
        return;
    }
    AnimalDescription::ResetForNewAnimal(*m_description);
    InstanceDataCopier::CopyFromTemplateData(source, *m_description);
    // Has to come before ApplyDescription, which writes colours and selections into the
    // description; with the lists still shared, those writes could reach source as well.
    OwnCopiedLists(source, *m_description);
    ApplyDescription(source, refresh);
}

// Lets go of the animal but leaves the model registered for the next one. The cached editor data
// goes too, because its layout came from the description being dropped.
void AnimalEditorModel::Reset() {
    m_editorData.reset();
    m_familyAttachments.clear();
    m_description = nullptr;
    if (m_services.preview != nullptr) {
        m_services.preview->SetDescription(nullptr);
    }
    m_family = StringToken();
    m_instanceName = StringToken();
}

// The name is what RefreshPreview searches for in the world, and the family is the key
// ApplyDescription uses for the default attachments.
void AnimalEditorModel::SetSpawned(const StringToken& family, const StringToken& name) {
    m_family = family;
    m_instanceName = name;
}
