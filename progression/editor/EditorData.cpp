/*
 * Looks up what the editor layout offers and reads or changes what an animal's description has
 * chosen. EditorData finds categories, parts and texture groups by name through an index made on
 * demand, and filters its lists by the animal's age, sex and star flags. The AnimalDescription
 * functions keep no state of their own and edit the given map in place. The two meet in names: a
 * part selection stores the name of a layout part or texture group, and a group's operation and
 * descriptor pairs decide which texture operations ActivateTextureOps turns on. Raw pointers
 * returned here do not own their entry, so the layout or description behind them must stay alive
 * while they are used.
 */
#include "progression/editor/EditorData.h"

#include "core/strings/KRUnicodeString.h"
#include "progression/economy/ProgressionData.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/PropertyVisitors.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace editor_keys {
// Makes a new token on each call, unlike the accessors below, which make theirs once.
StringToken Key(const char* text) {
    return StringToken(text);
}
} // namespace editor_keys

namespace {

using editor_keys::Key;

// Each of these accessors builds its token on first use and returns the same one afterwards,
// independent of the order in which globals are set up.
const StringToken& KeyCategoryList() {
    static const StringToken key("EditorCategoryList");
    return key;
}
const StringToken& KeyCategoryName() {
    static const StringToken key("EditorCategoryName");
    return key;
}
const StringToken& KeyPartList() {
    static const StringToken key("EditorPartList");
    return key;
}
const StringToken& KeyTextureGroupList() {
    static const StringToken key("EditorTextureGroupList");
    return key;
}
const StringToken& KeyPartName() {
    static const StringToken key("EditorPartName");
    return key;
}
const StringToken& KeyTextureName() {
    static const StringToken key("EditorTextureName");
    return key;
}
const StringToken& KeyBaseMorph() {
    static const StringToken key("EditorBaseMorph");
    return key;
}
const StringToken& KeySelectionList() {
    static const StringToken key("AnimalPartSelectionList");
    return key;
}
const StringToken& KeyBodyPart() {
    static const StringToken key("AnimalPartSelectionBodyPart");
    return key;
}
const StringToken& KeyMorphPackage() {
    static const StringToken key("AnimalPartSelectionMorphPackage");
    return key;
}
const StringToken& KeyTexturePackage() {
    static const StringToken key("AnimalPartSelectionTexturePackage");
    return key;
}
const StringToken& KeyColorList() {
    static const StringToken key("TextureColorIDList");
    return key;
}
const StringToken& KeyName() {
    static const StringToken key("Name");
    return key;
}

// The fallback is loaded before the read, so it is the answer when the key yields no float.
float ReadFloatOr(const IKRPropertyContainer& map, const StringToken& key, float fallback) {
    float value = fallback;
    KRPropertyMap::GetFloat(map, key, value);
    return value;
}

// The first map of list whose key holds the token; null when none (or the token is empty).
IKRPropertyContainer* FindByToken(const KRPropertyVector* list, const StringToken& key,
                                  const StringToken& value) {
    // An empty value is turned away before the search, because an entry without the key would
    // otherwise compare equal to it.
    if (list == nullptr || value.IsEmpty()) {
        return nullptr;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        IKRPropertyContainer* entry = ListMapAt(*list, i);
        if (entry != nullptr && ReadToken(*entry, key) == value) {
            return entry;
        }
    }
    return nullptr;
}

// Null means there is no category or no such list; an empty vector means the list exists but
// nothing in it suits this animal. The result is a new vector, so the layout's own list keeps all
// its entries, and positions in the result count only the available ones.
KRIntrusivePointer<KRPropertyVector> FilteredList(const IKRPropertyContainer* category,
                                                  const StringToken& listKey,
                                                  const IKRPropertyContainer& description) {
    if (category == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> source = ReadList(*category, listKey);
    if (source == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> out(new KRPropertyVector());
    for (int32_t i = 0; i < source->Count(); ++i) {
        IKRPropertyContainer* entry = ListMapAt(*source, i);
        if (entry != nullptr && IsEditorEntryAvailable(*entry, description)) {
            AppendListMap(*out, entry);
        }
    }
    return out;
}

// The maps of list by the token under key, the first of each name kept (as FindByToken finds
// it); entries without the name are left out, as FindByToken never finds them.
class FirstByToken {
public:
    FirstByToken() = default;
    FirstByToken(const KRPropertyVector* list, const StringToken& key) {
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
            IKRPropertyContainer* entry = ListMapAt(*list, i);
            if (entry == nullptr) {
                continue;
            }
            const StringToken name = ReadToken(*entry, key);
            // Counted before the name is tested, so Read also includes entries that have no name
            // and never reach the map.
            ++m_read;
            if (!name.IsEmpty()) {
                // emplace leaves an existing key alone, which is what makes the first entry of a
                // name win over later duplicates.
                m_entries.emplace(name, entry);
            }
        }
    }
    IKRPropertyContainer* Find(const StringToken& name) const {
        if (name.IsEmpty()) {
            return nullptr;
        }
        const auto found = m_entries.find(name);
        return found != m_entries.end() ? found->second : nullptr;
    }
    uint64_t Read() const { return m_read; }

private:
    // The map holds plain pointers. Whoever builds one must keep the source list referenced for as
    // long as Find is used.
    std::unordered_map<StringToken, IKRPropertyContainer*> m_entries;
    uint64_t m_read = 0;
};

// Gives the position in the list as passed in, with slots that hold no map counted too. A null
// list and a missing value both give -1.
int32_t IndexByToken(const KRPropertyVector* list, const StringToken& key,
                     const StringToken& value) {
    if (list == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        IKRPropertyContainer* entry = ListMapAt(*list, i);
        if (entry != nullptr && ReadToken(*entry, key) == value) {
            return i;
        }
    }
    return -1;
}

// Returns a pointer to the colour inside the list, so writing through it changes the list. Indices
// come from data, hence the check at both ends; a slot holding something other than a colour gives
// null.
Vector3* ColorAt(const KRPropertyVector& list, int32_t index) {
    if (index < 0 || index >= list.Count()) {
        return nullptr;
    }
    const KRPropertyValueRef* holder = list.HolderAt(index);
    return holder != nullptr ? PayloadAs<Vector3PropertyValue>(holder->GetValue()) : nullptr;
}

float Clamp01(float value) {
    // Written as a negated comparison so that NaN, which fails every comparison, ends up as 0 as
    // well.
    if (!(value > 0.0f)) {
        return 0.0f;
    }
    return value < 1.0f ? value : 1.0f;
}

// Copies one key between selections of the same body part. Body parts that only one side has are
// left alone, and no selection is added to the target.
void CopySelectionKey(const IKRPropertyContainer& from, IKRPropertyContainer& to,
                      const StringToken& key) {
    KRIntrusivePointer<KRPropertyVector> source = AnimalDescription::GetPartSelectionList(from);
    if (source == nullptr) {
        return;
    }
    // Only the copied key changes in the targets, never their body parts.
    KRIntrusivePointer<KRPropertyVector> targets = AnimalDescription::GetPartSelectionList(to);
    const FirstByToken byBodyPart(targets.Get(), KeyBodyPart());
    for (int32_t i = 0; i < source->Count(); ++i) {
        IKRPropertyContainer* selection = ListMapAt(*source, i);
        if (selection == nullptr) {
            continue;
        }
        IKRPropertyContainer* target = byBodyPart.Find(ReadToken(*selection, KeyBodyPart()));
        // The two descriptions may share a selection map, and copying that onto itself is skipped.
        if (target != nullptr && target != selection) {
            // The value is written even when it is empty, so a choice cleared in the source is
            // cleared in the target too.
            KRPropertyMap::SetStringToken(*target, key, ReadToken(*selection, key));
        }
    }
}

// Copies every entry of from into to, replacing entries of the same key.
class EntryCopier final : public IKRPropertyVisitor {
public:
    explicit EntryCopier(IKRPropertyContainer& to) : m_to(to) {}
    void Visit(const StringToken& key, int32_t, KRPropertyValueRef* holder) override {
        // The target gets a clone, so the two maps do not share one holder. When no clone can be
        // made, the target's old entry stays.
        KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder);
        if (copy != nullptr) {
            m_to.Set(key, copy);
        }
    }

private:
    IKRPropertyContainer& m_to;
};

} // namespace

// The layout may be null after either constructor; the lookups test for it and answer with null or
// an empty token.
EditorData::EditorData(IResourceRequester* resources, const UnicodeStringToken& layoutName)
    : m_layout(RequestDataFile(resources, layoutName)) {}

EditorData::EditorData(KRIntrusivePointer<IKRPropertyContainer> layout)
    : m_layout(std::move(layout)) {}

EditorData::~EditorData() = default;

// Holds the lookup maps made from the layout. Categories are found by name, but their part and
// group maps are keyed by the address of the category entry, which is fixed while categoryList is
// held.
struct EditorData::NameIndex {
    struct Category {
        FirstByToken parts;
        FirstByToken groups;
    };
    // The lists stay referenced while their entries are in the maps.
    KRIntrusivePointer<KRPropertyVector> categoryList;
    FirstByToken categories;
    std::unordered_map<const IKRPropertyContainer*, Category> byCategory;
    std::vector<KRIntrusivePointer<KRPropertyVector>> lists;
    uint64_t namesRead = 0;
};

// Made by the first lookup and kept from then on, so names changed in the layout later are not
// seen. Only the categories are read here; their parts and groups wait for FindInCategory.
EditorData::NameIndex& EditorData::Index() const {
    if (m_index == nullptr) {
        m_index = std::make_unique<NameIndex>();
        m_index->categoryList = GetCategoryList();
        m_index->categories = FirstByToken(m_index->categoryList.Get(), KeyCategoryName());
        m_index->namesRead = m_index->categories.Read();
    }
    return *m_index;
}

IKRPropertyContainer* EditorData::FindInCategory(const StringToken& category,
                                                 const StringToken& name, bool textureGroup) const {
    if (name.IsEmpty()) {
        return nullptr;
    }
    IKRPropertyContainer* entry = FindCategory(category);
    if (entry == nullptr) {
        return nullptr;
    }
    NameIndex& index = Index();
    auto found = index.byCategory.find(entry);
    // The first lookup in a category reads both its parts and its groups, whichever was asked for.
    // With 3 categories, one having 4 parts and 2 groups, namesRead is 3 after Index and 9 after
    // this block; another lookup in that category adds nothing.
    if (found == index.byCategory.end()) {
        KRIntrusivePointer<KRPropertyVector> parts = ReadList(*entry, KeyPartList());
        KRIntrusivePointer<KRPropertyVector> groups = ReadList(*entry, KeyTextureGroupList());
        NameIndex::Category maps{FirstByToken(parts.Get(), KeyPartName()),
                                 FirstByToken(groups.Get(), KeyTextureName())};
        index.namesRead += maps.parts.Read() + maps.groups.Read();
        // The maps point into these two lists, so the index keeps a reference to each. A category
        // without one of them stores a null here and has an empty map.
        index.lists.push_back(parts);
        index.lists.push_back(groups);
        found = index.byCategory.emplace(entry, std::move(maps)).first;
    }
    return textureGroup ? found->second.groups.Find(name) : found->second.parts.Find(name);
}

// Asking for the count does not build the index, so it is 0 until the first lookup by name.
uint64_t EditorData::GetNamesIndexed() const {
    return m_index != nullptr ? m_index->namesRead : 0;
}

KRIntrusivePointer<KRPropertyVector> EditorData::GetCategoryList() const {
    return m_layout != nullptr ? ReadList(*m_layout, KeyCategoryList()) : nullptr;
}

IKRPropertyContainer* EditorData::FindCategory(const StringToken& name) const {
    return m_layout != nullptr ? Index().categories.Find(name) : nullptr;
}

// Only the first palette of the list is used; an empty list gives null, as does a first slot that
// holds no map.
IKRPropertyContainer* EditorData::GetColorPalette() const {
    if (m_layout == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(*m_layout, Key("EditorColorPaletteList"));
    return list != nullptr && list->Count() > 0 ? ListMapAt(*list, 0) : nullptr;
}

StringToken EditorData::GetVoiceSoundSwitch() const {
    if (m_layout == nullptr) {
        return StringToken();
    }
    KRIntrusivePointer<IKRPropertyContainer> voice;
    m_layout->GetMapOr(voice, Key("EditorVocalPerformanceData"), nullptr);
    return voice != nullptr ? ReadToken(*voice, Key("EditorUIVoiceSoundSwitch")) : StringToken();
}

KRIntrusivePointer<KRPropertyVector> EditorData::GetVoicePerformances(int32_t optionType) const {
    if (m_layout == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> voice;
    m_layout->GetMapOr(voice, Key("EditorVocalPerformanceData"), nullptr);
    if (voice == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> options =
        ReadList(*voice, Key("EditorVocalPerformanceSoundList"));
    if (options == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; i < options->Count(); ++i) {
        IKRPropertyContainer* option = ListMapAt(*options, i);
        int32_t type = 0;
        // The type must actually be read. Without that test, an option lacking the key would keep
        // the initial 0 and match a request for option type 0.
        if (option != nullptr && ReadInteger(*option, Key("EditorVoiceOptionType"), type) &&
            type == optionType) {
            // The first option of the type decides, even if it has no performance list; the result
            // is then null and later options are not tried.
            return ReadList(*option, Key("EditorVoiceOptionPerformanceList"));
        }
    }
    return nullptr;
}

IKRPropertyContainer* EditorData::FindPart(const StringToken& category,
                                           const StringToken& partName) const {
    return FindInCategory(category, partName, false);
}

IKRPropertyContainer* EditorData::GetPartBaseMorph(const StringToken& category,
                                                   const StringToken& partName) const {
    IKRPropertyContainer* part = FindPart(category, partName);
    if (part == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> morph;
    part->GetMapOr(morph, KeyBaseMorph(), nullptr);
    // The part keeps the map alive.
    return morph.Get();
}

// An empty token covers an unknown part as well as a part without a base morph, such as one that
// only has an attachment.
StringToken EditorData::GetPartMorphName(const StringToken& category,
                                         const StringToken& partName) const {
    const IKRPropertyContainer* morph = GetPartBaseMorph(category, partName);
    return morph != nullptr ? ReadToken(*morph, Key("EditorMorphName")) : StringToken();
}

// A level of 0 can mean a stored zero, a missing level or no base morph at all; GetPartMorphName
// helps to tell these apart.
float EditorData::GetPartMorphLevel(const StringToken& category,
                                    const StringToken& partName) const {
    const IKRPropertyContainer* morph = GetPartBaseMorph(category, partName);
    return morph != nullptr ? ReadFloatOr(*morph, Key("EditorMorphEffectLevel"), 0.0f) : 0.0f;
}

StringToken EditorData::GetPartAttachmentName(const StringToken& category,
                                              const StringToken& partName) const {
    const IKRPropertyContainer* part = FindPart(category, partName);
    return part != nullptr ? ReadToken(*part, Key("EditorAttachmentName")) : StringToken();
}

IKRPropertyContainer* EditorData::FindTextureGroup(const StringToken& category,
                                                   const StringToken& groupName) const {
    return FindInCategory(category, groupName, true);
}

KRIntrusivePointer<KRPropertyVector>
EditorData::GetPartList(const StringToken& category,
                        const IKRPropertyContainer& description) const {
    return FilteredList(FindCategory(category), KeyPartList(), description);
}

KRIntrusivePointer<KRPropertyVector>
EditorData::GetTextureGroupList(const StringToken& category,
                                const IKRPropertyContainer& description) const {
    return FilteredList(FindCategory(category), KeyTextureGroupList(), description);
}

// The index belongs to the filtered list that GetPartList gives for the same animal. If the layout
// has parts A, B and C and B is disabled for it, a selected C gives 1, not 2. A selected B gives
// -1.
int32_t EditorData::IndexOfSelectedPart(const IKRPropertyContainer& description,
                                        const StringToken& category,
                                        const StringToken& bodyPart) const {
    KRIntrusivePointer<KRPropertyVector> list = GetPartList(category, description);
    return IndexByToken(list.Get(), KeyPartName(),
                        AnimalDescription::GetPartMorphPackage(description, bodyPart));
}

// Works like IndexOfSelectedPart, but matches the texture package against the group names, so the
// index fits GetTextureGroupList for the same description.
int32_t EditorData::IndexOfSelectedTexture(const IKRPropertyContainer& description,
                                           const StringToken& category,
                                           const StringToken& bodyPart) const {
    KRIntrusivePointer<KRPropertyVector> list = GetTextureGroupList(category, description);
    return IndexByToken(list.Get(), KeyTextureName(),
                        AnimalDescription::GetPartTexturePackage(description, bodyPart));
}

// Each pair is the operation's name first and the descriptor's second, the order in which
// ActivateTextureOps compares them. Entries that are not readable pairs are left out, and a null
// group gives no pairs.
TextureOpPairs TextureGroupPairs(const IKRPropertyContainer* group) {
    TextureOpPairs pairs;
    KRIntrusivePointer<KRPropertyVector> list =
        group != nullptr ? ReadList(*group, StringToken("EditorTextureList")) : nullptr;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        StringToken op;
        StringToken desc;
        if (ListPairAt(*list, i, op, desc)) {
            pairs.emplace_back(op, desc);
        }
    }
    return pairs;
}

// Sets every operation of every descriptor, so whatever an earlier choice turned on goes off
// unless it is chosen again or always active. Pass all wanted pairs in one call, because a second
// call replaces the first.
void AnimalDescription::ActivateTextureOps(const KRPropertyVector& descs,
                                           const TextureOpPairs& chosen,
                                           const KRPropertyVector* colors) {
    for (int32_t i = 0; i < descs.Count(); ++i) {
        const IKRPropertyContainer* desc = ListMapAt(descs, i);
        if (desc == nullptr) {
            continue;
        }
        const StringToken descName = ReadToken(*desc, StringToken("Name"));
        KRIntrusivePointer<KRPropertyVector> ops = ReadList(*desc, StringToken("TextureGenOps"));
        for (int32_t j = 0; ops != nullptr && j < ops->Count(); ++j) {
            IKRPropertyContainer* op = ListMapAt(*ops, j);
            if (op == nullptr) {
                continue;
            }
            const StringToken opName = ReadToken(*op, StringToken("Name"));
            // Both names must match. With (Stripes, Body) chosen, Stripes in descriptor Body goes
            // on, while an operation called Stripes in descriptor Head goes off, unless it has
            // AlwaysActive.
            const bool on = ReadBool(*op, StringToken("AlwaysActive"), false) ||
                            std::find(chosen.begin(), chosen.end(),
                                      std::make_pair(opName, descName)) != chosen.end();
            KRPropertyMap::SetBool(*op, StringToken("Active"), on);
            // Null colors changes only the Active flags. Otherwise inactive operations are
            // coloured too, so they already have the right colour when turned on later.
            if (colors != nullptr) {
                ApplyColorToOp(*colors, *op);
            }
        }
    }
}

bool ListPairAt(const KRPropertyVector& list, int32_t index, StringToken& first,
                StringToken& second) {
    const KRPropertyValueRef* holder = list.HolderAt(index);
    const auto* pair =
        holder != nullptr ? PayloadAs<PairPropertyValue>(holder->GetValue()) : nullptr;
    if (pair == nullptr || pair->Get() == nullptr) {
        return false;
    }
    // Either half may be stored as a string token or as an identifier; both are handed out as a
    // StringToken.
    auto tokenOf = [](const KRPropertyValueRef* part, StringToken& out) {
        const KRPropertyValue* value = part != nullptr ? part->GetValue() : nullptr;
        if (const auto* token = PayloadAs<StringTokenValue>(value)) {
            out = *token;
            return true;
        }
        if (const auto* id = PayloadAs<IdentifierPropertyValue>(value)) {
            out = *id;
            return true;
        }
        return false;
    };
    // The second half is read only after the first succeeded, so on false first may already have
    // been overwritten. Use neither output then.
    return tokenOf(pair->Get()->First(), first) && tokenOf(pair->Get()->Second(), second);
}

// Each flag on the entry rules out one kind of animal, and a missing flag rules out none. For an
// adult female, AdultDisable or FemaleDisable hides the entry, while BabyDisable and MaleDisable
// have no effect.
bool IsEditorEntryAvailable(const IKRPropertyContainer& entry,
                            const IKRPropertyContainer& description) {
    const bool baby = ReadBool(description, Key("IsBabyAnimal"), false);
    const bool female = ReadBool(description, Key("IsFemaleAnimal"), false);
    const bool star = ReadBool(description, Key("IsStarAnimal"), false);
    if (baby && ReadBool(entry, Key("BabyDisable"), false)) {
        return false;
    }
    if (!baby && ReadBool(entry, Key("AdultDisable"), false)) {
        return false;
    }
    if (female && ReadBool(entry, Key("FemaleDisable"), false)) {
        return false;
    }
    if (!female && ReadBool(entry, Key("MaleDisable"), false)) {
        return false;
    }
    // IsStarAnimal is read from both maps. On the entry it means that only star animals may have
    // it; a star animal still gets the ordinary entries as well.
    return star || !ReadBool(entry, Key("IsStarAnimal"), false);
}

bool AnimalDescription::IsBaby(const IKRPropertyContainer& d) {
    return ReadBool(d, Key("IsBabyAnimal"), false);
}

bool AnimalDescription::IsFemale(const IKRPropertyContainer& d) {
    return ReadBool(d, Key("IsFemaleAnimal"), false);
}

KRIntrusivePointer<KRPropertyVector>
AnimalDescription::GetPartSelectionList(const IKRPropertyContainer& d) {
    return ReadList(d, KeySelectionList());
}

KRIntrusivePointer<KRPropertyVector>
AnimalDescription::GetTextureGenDescs(const IKRPropertyContainer& d) {
    return ReadList(d, Key("TextureGenDescs"));
}

KRIntrusivePointer<KRPropertyVector>
AnimalDescription::GetTextureColorIDList(const IKRPropertyContainer& d) {
    return ReadList(d, KeyColorList());
}

KRIntrusivePointer<KRPropertyVector>
AnimalDescription::GetMorphInstances(const IKRPropertyContainer& d) {
    return ReadList(d, Key("MorphInstanceDesc"));
}

// The local list reference ends on return, so the selection is kept alive by the description and
// not by the caller. With duplicate body parts the first one is found.
IKRPropertyContainer* AnimalDescription::FindPartSelection(const IKRPropertyContainer& d,
                                                           const StringToken& bodyPart) {
    KRIntrusivePointer<KRPropertyVector> list = GetPartSelectionList(d);
    return FindByToken(list.Get(), KeyBodyPart(), bodyPart);
}

StringToken AnimalDescription::GetPartMorphPackage(const IKRPropertyContainer& d,
                                                   const StringToken& bodyPart) {
    const IKRPropertyContainer* selection = FindPartSelection(d, bodyPart);
    return selection != nullptr ? ReadToken(*selection, KeyMorphPackage()) : StringToken();
}

StringToken AnimalDescription::GetPartTexturePackage(const IKRPropertyContainer& d,
                                                     const StringToken& bodyPart) {
    const IKRPropertyContainer* selection = FindPartSelection(d, bodyPart);
    return selection != nullptr ? ReadToken(*selection, KeyTexturePackage()) : StringToken();
}

// Searches the list on every call, so a morph added to or removed from the description is noticed
// at once, unlike the layout's names.
IKRPropertyContainer* AnimalDescription::FindMorphInstance(const IKRPropertyContainer& d,
                                                           const StringToken& targetName) {
    KRIntrusivePointer<KRPropertyVector> list = GetMorphInstances(d);
    return FindByToken(list.Get(), Key("MorphTargetName"), targetName);
}

float AnimalDescription::GetMorphWeight(const IKRPropertyContainer& d,
                                        const StringToken& targetName) {
    const IKRPropertyContainer* morph = FindMorphInstance(d, targetName);
    return morph != nullptr ? ReadFloatOr(*morph, Key("MorphWeight"), 0.0f) : 0.0f;
}

KRIntrusivePointer<KRPropertyVector>
AnimalDescription::FindTextureGenOps(const IKRPropertyContainer& d, const StringToken& descName) {
    KRIntrusivePointer<KRPropertyVector> descs = GetTextureGenDescs(d);
    const IKRPropertyContainer* desc = FindByToken(descs.Get(), KeyName(), descName);
    return desc != nullptr ? ReadList(*desc, Key("TextureGenOps")) : nullptr;
}

// The descriptor is found first and the operation only within it, so the same operation name can
// appear under several descriptors.
IKRPropertyContainer* AnimalDescription::FindTextureGenOp(const IKRPropertyContainer& d,
                                                          const StringToken& descName,
                                                          const StringToken& opName) {
    KRIntrusivePointer<KRPropertyVector> ops = FindTextureGenOps(d, descName);
    return FindByToken(ops.Get(), KeyName(), opName);
}

// Overwrites the colour inside the existing list. An index outside it, or a slot that holds no
// colour, is ignored; the list never grows.
void AnimalDescription::SetColor(IKRPropertyContainer& d, int32_t index, const Vector3& rgb) {
    KRIntrusivePointer<KRPropertyVector> list = GetTextureColorIDList(d);
    Vector3* color = list != nullptr ? ColorAt(*list, index) : nullptr;
    if (color != nullptr) {
        *color = rgb;
    }
}

bool AnimalDescription::GetColor(const IKRPropertyContainer& d, int32_t index, Vector3& out) {
    KRIntrusivePointer<KRPropertyVector> list = GetTextureColorIDList(d);
    const Vector3* color = list != nullptr ? ColorAt(*list, index) : nullptr;
    // On false, out keeps its old value, so a caller can load a default beforehand.
    if (color == nullptr) {
        return false;
    }
    out = *color;
    return true;
}

// Copies slot by slot and never lengthens the target. From 5 colours into a list of 3, slots 0 to
// 2 are taken and the other two are dropped. The operations keep their blended colours until
// ApplyColorsToOps runs.
void AnimalDescription::CopyTextureColors(const IKRPropertyContainer& from,
                                          IKRPropertyContainer& to) {
    KRIntrusivePointer<KRPropertyVector> source = GetTextureColorIDList(from);
    if (source == nullptr) {
        return;
    }
    for (int32_t i = 0; i < source->Count(); ++i) {
        const Vector3* color = ColorAt(*source, i);
        if (color != nullptr) {
            SetColor(to, i, *color);
        }
    }
}

void AnimalDescription::CopyPartMorphPackages(const IKRPropertyContainer& from,
                                              IKRPropertyContainer& to) {
    CopySelectionKey(from, to, KeyMorphPackage());
}

void AnimalDescription::CopyPartTexturePackages(const IKRPropertyContainer& from,
                                                IKRPropertyContainer& to) {
    CopySelectionKey(from, to, KeyTexturePackage());
}

// Copies whole selections, not just one package as the two functions above do. Keys found only in
// the target stay, and so do target selections whose body part the source lacks.
void AnimalDescription::CopyPartSelections(const IKRPropertyContainer& from,
                                           IKRPropertyContainer& to) {
    KRIntrusivePointer<KRPropertyVector> source = GetPartSelectionList(from);
    if (source == nullptr) {
        return;
    }
    // A copy brings the selection's own body part, the one its target was found by, so the
    // map stays true through the loop.
    KRIntrusivePointer<KRPropertyVector> targets = GetPartSelectionList(to);
    const FirstByToken byBodyPart(targets.Get(), KeyBodyPart());
    for (int32_t i = 0; i < source->Count(); ++i) {
        IKRPropertyContainer* selection = ListMapAt(*source, i);
        if (selection == nullptr) {
            continue;
        }
        IKRPropertyContainer* target = byBodyPart.Find(ReadToken(*selection, KeyBodyPart()));
        if (target != nullptr && target != selection) {
            EntryCopier copier(*target);
            // The entries can only be walked through the visitable interface; a selection that
            // does not offer it is passed over and its target stays unchanged.
            if (auto* map = dynamic_cast<IKRPropertyVisitable*>(selection)) {
                map->VisitEntries(copier);
            }
        }
    }
}

// Sets LayerBlenderColor from the palette colour plus the operation's own modifier. The palette
// and the modifier are only read, so repeating the call gives the same result and does not add the
// modifier twice.
void AnimalDescription::ApplyColorToOp(const KRPropertyVector& colors, IKRPropertyContainer& op) {
    int32_t id = 0;
    ReadInteger(op, Key("TextureColorID"), id);
    const Vector3* color = ColorAt(colors, id);
    // An id outside the list leaves the operation's present blend colour in place.
    if (color == nullptr) {
        return;
    }
    static const Vector3 kNoChange;
    const Vector3* modifier =
        op.GetValueOrDefault<Vector3>(Key("TextureColorModifier"), &kNoChange);
    // Each channel is clamped on its own. A colour channel of 0.8 with a modifier of 0.3 would be
    // 1.1 and becomes 1, while 0.2 with -0.5 becomes 0.
    const Vector3 blended(Clamp01(color->x + modifier->x), Clamp01(color->y + modifier->y),
                          Clamp01(color->z + modifier->z));
    KRPropertyMap::SetVector3(op, Key("LayerBlenderColor"), blended);
}

// Recolours every operation but leaves the Active flags as they are. Call it after the colour list
// has changed, since the operations hold a blended result and not a link to the list.
void AnimalDescription::ApplyColorsToOps(IKRPropertyContainer& d) {
    KRIntrusivePointer<KRPropertyVector> colors = GetTextureColorIDList(d);
    KRIntrusivePointer<KRPropertyVector> descs = GetTextureGenDescs(d);
    if (colors == nullptr || descs == nullptr) {
        return;
    }
    for (int32_t i = 0; i < descs->Count(); ++i) {
        IKRPropertyContainer* desc = ListMapAt(*descs, i);
        KRIntrusivePointer<KRPropertyVector> ops =
            desc != nullptr ? ReadList(*desc, Key("TextureGenOps")) : nullptr;
        for (int32_t j = 0; ops != nullptr && j < ops->Count(); ++j) {
            IKRPropertyContainer* op = ListMapAt(*ops, j);
            if (op != nullptr) {
                ApplyColorToOp(*colors, *op);
            }
        }
    }
}

// Fills in whichever level is missing, the descriptor map or the list inside it, so even a call
// that adds no attachment can change the description.
KRIntrusivePointer<KRPropertyVector>
AnimalDescription::GetOrCreateAttachmentList(IKRPropertyContainer& d) {
    static const StringToken kDesc("MeshInstanceAttachmentsDesc");
    static const StringToken kList("MeshInstanceAttachments");
    KRIntrusivePointer<IKRPropertyContainer> desc;
    d.GetMapOr(desc, kDesc, nullptr);
    if (desc == nullptr) {
        desc = NewDataMap();
        KRPropertyMap::SetObject(*desc, kList, new KRPropertyVector());
        KRPropertyMap::SetMapValue(d, kDesc, desc.Get());
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(*desc, kList);
    // Reached with null when a descriptor map was already there but had no list. The list is read
    // back after being stored, so the caller gets the one the map holds.
    if (list == nullptr) {
        KRPropertyMap::SetObject(*desc, kList, new KRPropertyVector());
        list = ReadList(*desc, kList);
    }
    return list;
}

// Clears the name, backstory, hearts, dirt, unlock and slot values and sets the three flags to
// false. Part selections, colours, morphs and texture operations are not touched, so the flags may
// no longer suit the parts chosen under the old ones.
void AnimalDescription::ResetForNewAnimal(IKRPropertyContainer& d) {
    KRPropertyMap::SetUnicodeString(d, Key("AnimalDisplayBackstory"), KRUnicodeString());
    KRPropertyMap::SetUnicodeString(d, Key("AnimalDisplayName"), KRUnicodeString());
    KRPropertyMap::SetUnsignedIntValue(d, Key("HeartsTotal"), 0);
    KRPropertyMap::SetBool(d, Key("IsBabyAnimal"), false);
    KRPropertyMap::SetBool(d, Key("IsFemaleAnimal"), false);
    KRPropertyMap::SetBool(d, Key("IsStarAnimal"), false);
    KRPropertyMap::SetFloat(d, Key("PctDirty"), 0.0f);
    KRPropertyMap::SetStringToken(d, Key("UnlockableID"), StringToken());
    KRPropertyMap::SetUnsignedIntValue(d, Key("SlotIndex"), 0);
}
