/*
 * Turns an animal's stored property lists into texture operations, material overrides and morph
 * weights. The texture path has three steps: AdjustTextureDescs changes a descriptor list in
 * place, GenerateTextures makes textures from such a list, and FillOverrides puts their materials
 * into an override table. The set that passes between the last two is a private type behind
 * IGeneratedTextureSet, so FillOverrides casts it back and ignores a set of another kind. The
 * morph path is separate but built alike: CreateMorphSelection makes the object that
 * LoadMorphPackages casts back and fills.
 */
#include "boot/progression/SettingEditorServices.h"

#include "core/strings/KRUnicodeString.h"
#include "progression/economy/ProgressionData.h"
#include "progression/editor/EditorData.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "world/setting/MaterialOverrideTable.h"

#include <utility>
#include <vector>

namespace {

struct GeneratedTexture {
    std::unique_ptr<IGeneratedAnimalTexture> texture;
    std::vector<UnicodeStringToken> destinations;
};

class GeneratedTextureSet final : public IGeneratedTextureSet {
public:
    // Holds only textures that were really made, so a place here is not a descriptor's index: if
    // the second of three descriptors gives nothing, the third one's texture sits at place 1.
    // FillOverrides counts by these places.
    std::vector<GeneratedTexture> textures;
};

// A resource name held by a value: a unicode token, a token or a text.
UnicodeStringToken NameOf(const KRPropertyValue* value) {
    // The unicode token is returned as it stands; the other two kinds are first brought into a
    // KRUnicodeString.
    if (const auto* name = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        return *name;
    }
    KRUnicodeString text;
    if (const auto* token = PayloadAs<StringTokenValue>(value)) {
        text.AssignNarrow(token->CStr());
    } else if (const auto* wide = PayloadAs<UnicodeStringValue>(value)) {
        text = *wide;
    } else {
        // A value of another kind gives the empty token, which GenerateTextures leaves out of its
        // destinations.
        return UnicodeStringToken();
    }
    return UnicodeStringToken(text);
}

// Null for a value that holds no list. The caller gets a plain pointer without a reference of its
// own, so the value has to stay alive while the list is read.
KRPropertyVector* ListOf(const KRPropertyValue* value) {
    const auto* list = PayloadAs<VectorPropertyValue>(value);
    return list != nullptr ? list->Get() : nullptr;
}

} // namespace

// The texture generator is given a plain pointer to the maker, so m_maker must stay declared
// before m_textures: it is then built first and destroyed last. Without a device both stay null.
SettingEditorServices::SettingEditorServices(IResourceRequester* resources,
                                             ResourceDatabase* database, IRALDevice* device,
                                             KRMessageManager* messages)
    : m_resources(resources),
      m_maker(device != nullptr ? std::make_unique<DeviceProceduralTextureMaker>(device, messages)
                                : nullptr),
      m_textures(m_maker != nullptr
                     ? std::make_unique<TexGenAnimalTextures>(database, m_maker.get())
                     : nullptr) {}

void SettingEditorServices::AdjustTextureDescs(KRPropertyVector& textureDescs,
                                               const KRPropertyValueRef& layout,
                                               const KRPropertyValueRef& partSelection) {
    const KRPropertyVector* selections = ListOf(partSelection.GetValue());
    // Without a selection list or loaded editor data the descriptors stay as they are. An empty
    // list is a different case: it still reaches ActivateTextureOps, with no chosen pairs.
    if (selections == nullptr) {
        return;
    }
    const EditorData data(m_resources, NameOf(layout.GetValue()));
    if (!data.IsLoaded()) {
        return;
    }
    // The (operation, descriptor) pairs of the patterns the animal's regions chose.
    TextureOpPairs chosen;
    for (int32_t i = 0; i < selections->Count(); ++i) {
        const IKRPropertyContainer* selection = ListMapAt(*selections, i);
        if (selection == nullptr) {
            continue;
        }
        // Body part and texture package together pick the group. The pairs of all selections are
        // joined in list order, and duplicates are kept.
        const TextureOpPairs pairs = TextureGroupPairs(data.FindTextureGroup(
            ReadToken(*selection, StringToken("AnimalPartSelectionBodyPart")),
            ReadToken(*selection, StringToken("AnimalPartSelectionTexturePackage"))));
        chosen.insert(chosen.end(), pairs.begin(), pairs.end());
    }
    AnimalDescription::ActivateTextureOps(textureDescs, chosen, nullptr);
}

std::unique_ptr<IGeneratedTextureSet>
SettingEditorServices::GenerateTextures(KRPropertyVector& textureDescs) {
    if (m_textures == nullptr) {
        return nullptr;
    }
    auto set = std::make_unique<GeneratedTextureSet>();
    for (int32_t i = 0; i < textureDescs.Count(); ++i) {
        const IKRPropertyContainer* desc = ListMapAt(textureDescs, i);
        std::unique_ptr<IGeneratedAnimalTexture> texture =
            desc != nullptr ? m_textures->Create(*desc) : nullptr;
        // A null descriptor gives a null texture too, so past this check desc can be dereferenced
        // without a test of its own.
        if (texture == nullptr) {
            continue;
        }
        GeneratedTexture entry;
        entry.texture = std::move(texture);
        KRIntrusivePointer<KRPropertyVector> names =
            ReadList(*desc, StringToken("DestinationMaterials"));
        for (int32_t j = 0; names != nullptr && j < names->Count(); ++j) {
            const KRPropertyValueRef* holder = names->HolderAt(j);
            const UnicodeStringToken name =
                NameOf(holder != nullptr ? holder->GetValue() : nullptr);
            if (!name.IsEmpty()) {
                entry.destinations.push_back(name);
            }
        }
        set->textures.push_back(std::move(entry));
    }
    // An empty set is never returned: the caller gets null both when there is no generator and
    // when no descriptor gave a texture.
    if (set->textures.empty()) {
        return nullptr;
    }
    return set;
}

void SettingEditorServices::FillOverrides(MaterialOverrideTable& table,
                                          IGeneratedTextureSet& textures) {
    auto* set = dynamic_cast<GeneratedTextureSet*>(&textures);
    if (set == nullptr) {
        return;
    }
    for (size_t i = 0; i < set->textures.size(); ++i) {
        // Places below the table's fallback count are passed over: while the count is 2, textures
        // 0 and 1 are skipped and 2 is set. The count is read again on each pass.
        if (table.GetFallbackCount() > i) {
            continue;
        }
        table.SetOverride(set->textures[i].texture->GetMaterial(), set->textures[i].destinations);
        // The index handed over is the texture's place in the set, skipped places included, not
        // the number of overrides set by this loop.
        if (set->textures[i].texture->GetName() == StringToken("Default")) {
            table.SetDefaultIndex(static_cast<int32_t>(i));
        }
    }
}

KRIntrusivePointer<KRURefCounted> SettingEditorServices::CreateMorphSelection() {
    return KRIntrusivePointer<KRURefCounted>(new MorphSelection());
}

// Fails, with the selection untouched, unless it is a MorphSelection and the instance has both a
// part list and a layout name. After that the result is true even if no entry named a morph, so
// true does not mean that a weight was set.
bool SettingEditorServices::LoadMorphPackages(const IKRPropertyContainer& instance,
                                              KRURefCounted& selection) {
    auto* morphs = dynamic_cast<MorphSelection*>(&selection);
    KRIntrusivePointer<KRPropertyVector> selections =
        AnimalDescription::GetPartSelectionList(instance);
    const UnicodeStringToken layout = ReadResourceName(instance, StringToken("EditorLayoutData"));
    if (morphs == nullptr || selections == nullptr || layout.IsEmpty()) {
        return false;
    }
    const EditorData data(m_resources, layout);
    for (int32_t i = 0; i < selections->Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*selections, i);
        if (entry == nullptr) {
            continue;
        }
        const StringToken morph = data.GetPartMorphName(
            ReadToken(*entry, StringToken("AnimalPartSelectionBodyPart")),
            ReadToken(*entry, StringToken("AnimalPartSelectionMorphPackage")));
        if (morph.IsEmpty()) {
            continue;
        }
        // The weight starts at 1, which stands for an entry whose MorphWeight is not read; a
        // stored 0.25 is passed on as 0.25.
        float weight = 1.0f;
        KRPropertyMap::GetFloat(*entry, StringToken("MorphWeight"), weight);
        morphs->weights.SetWeight(morph, weight, StringToken());
    }
    return true;
}
