/*
 * Carries the edits made in an animal's description over to its live entity in the pen.
 * SetDescription comes first: it takes the description, makes a generated texture for each
 * descriptor the generator accepts and looks the entity up by GUID. The setters for scale, morph
 * weight, operations and attachment list change only the description, so a morph weight needs a
 * later Refresh and an operation a later Update before the entity follows. Update feeds the
 * operations into the texture layers, repaints, and registers the textures in the shared override
 * table or, while frozen, in the local one. A missing service or an entity that has gone turns the
 * step that needs it into nothing.
 */
#include "progression/editor/AnimalPreview.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "progression/economy/ProgressionData.h"
#include "progression/editor/EditorData.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "world/Entity.h"
#include "world/setting/MaterialOverrideTable.h"

namespace {

// The keys are function statics, built on the first call, so they do not depend on the order in
// which other source files set up their globals.
const StringToken& KeyGuid() {
    static const StringToken key("GUID");
    return key;
}

const StringToken& KeyWeight() {
    static const StringToken key("MorphWeight");
    return key;
}

const StringToken& KeyScale() {
    static const StringToken key("EntityScale");
    return key;
}

// A material name as the data writes it: a token or a text of either width.
bool NameAt(const KRPropertyVector& list, int32_t index, UnicodeStringToken& out) {
    const KRPropertyValueRef* holder = list.HolderAt(index);
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (value == nullptr) {
        return false;
    }
    // Narrow forms are widened into text and turned into a token at the end; a value that already
    // is a wide token is handed out directly.
    KRUnicodeString text;
    if (const auto* token = PayloadAs<StringTokenValue>(value)) {
        text.AssignNarrow(token->CStr());
    } else if (const auto* name = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        out = *name;
        return true;
    } else if (const auto* wide = PayloadAs<UnicodeStringValue>(value)) {
        text = *wide;
    } else if (const auto* narrow = PayloadAs<StringPropertyValue>(value)) {
        text.AssignNarrow(narrow->CStr());
    } else {
        // A value of another type counts as no name, and out keeps what it held.
        return false;
    }
    out = UnicodeStringToken(text);
    return true;
}

} // namespace

// The local table exists from the start and is only ever replaced by a new one, which is what lets
// GetLocalTable dereference it without a test.
AnimalPreview::AnimalPreview(const Services& services)
    : m_services(services), m_localTable(std::make_unique<MaterialOverrideTable>()) {}

// Defined here because the header only forward-declares MaterialOverrideTable, and destroying the
// unique_ptr needs the whole type.
AnimalPreview::~AnimalPreview() = default;

Entity* AnimalPreview::GetEntity() const {
    return m_entity.Get();
}

// Gives 0 without a description. The GUID is read again on each call, so the table lookups follow
// the description's present value, while m_entity stays the animal that SetDescription found.
uint32_t AnimalPreview::Guid() const {
    uint32_t guid = 0;
    if (m_description != nullptr) {
        KRPropertyMap::GetGuid(*m_description, KeyGuid(), guid);
    }
    return guid;
}

void AnimalPreview::SetDescription(IKRPropertyContainer* description) {
    // Suspension is not reset here: a suspended preview is still suspended when the next
    // description arrives.
    if (description == nullptr) {
        m_textures.clear();
        m_hasSet = false;
        m_descriptorCount = 0;
        m_description = nullptr;
        m_entity.Clear();
        m_localTable = std::make_unique<MaterialOverrideTable>();
        m_frozen = false;
        return;
    }
    // The description must be stored before the next two steps, since RebuildTextureSet and Guid
    // both read it from the member. Passing the same description again also rebuilds the set.
    m_description = KRIntrusivePointer<IKRPropertyContainer>(description);
    RebuildTextureSet();
    m_entity =
        m_services.entities != nullptr ? m_services.entities->FindEntity(Guid()) : EntityHandle();
    // The tables still name the old set's textures, which nothing repaints any more: both take
    // the new set at the next update, as they would have had it first.
    m_localTable = std::make_unique<MaterialOverrideTable>();
    if (MaterialOverrideTable* shared = m_services.entities != nullptr
                                            ? m_services.entities->FindSharedTable(Guid())
                                            : nullptr) {
        shared->Clear();
    }
}

void AnimalPreview::RebuildTextureSet() {
    m_textures.clear();
    m_hasSet = false;
    m_descriptorCount = 0;
    KRIntrusivePointer<KRPropertyVector> descs =
        AnimalDescription::GetTextureGenDescs(*m_description);
    if (descs == nullptr) {
        return;
    }
    // A present but empty list still counts as a set, which HasTextureSet tells apart from a
    // description without the list.
    m_hasSet = true;
    m_descriptorCount = descs->Count();
    for (int32_t i = 0; i < descs->Count(); ++i) {
        const IKRPropertyContainer* desc = ListMapAt(*descs, i);
        std::unique_ptr<IGeneratedAnimalTexture> texture =
            desc != nullptr && m_services.textures != nullptr ? m_services.textures->Create(*desc)
                                                              : nullptr;
        // A refused descriptor leaves no gap in the set. Of three descriptors with the second
        // refused, the entries carry descriptor 0 and 2, while m_descriptorCount stays 3.
        if (texture == nullptr) {
            continue;
        }
        Texture entry;
        entry.texture = std::move(texture);
        entry.descriptor = i;
        KRIntrusivePointer<KRPropertyVector> names =
            ReadList(*desc, StringToken("DestinationMaterials"));
        for (int32_t j = 0; names != nullptr && j < names->Count(); ++j) {
            UnicodeStringToken name;
            // An unreadable name is dropped by itself; the texture stays in the set with the
            // destinations that could be read.
            if (NameAt(*names, j, name)) {
                entry.destinations.push_back(name);
            }
        }
        m_textures.push_back(std::move(entry));
    }
}

// Pushes every morph instance of the description to the entity, changed or not, so one call after
// several SetMorphWeight calls is enough.
void AnimalPreview::Refresh() {
    Entity* entity = m_entity.Get();
    if (m_description == nullptr || entity == nullptr || m_services.morphs == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> morphs =
        AnimalDescription::GetMorphInstances(*m_description);
    for (int32_t i = 0; morphs != nullptr && i < morphs->Count(); ++i) {
        const IKRPropertyContainer* morph = ListMapAt(*morphs, i);
        if (morph == nullptr) {
            continue;
        }
        float weight = 0.0f;
        KRPropertyMap::GetFloat(*morph, KeyWeight(), weight);
        m_services.morphs->Apply(*entity, ReadToken(*morph, StringToken("MorphTargetName")), weight,
                                 ReadToken(*morph, StringToken("MorphBaseName")));
    }
}

void AnimalPreview::Update() {
    if (m_suspended || m_description == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> descs =
        AnimalDescription::GetTextureGenDescs(*m_description);
    if (descs == nullptr || !m_hasSet) {
        return;
    }
    // Each texture follows the descriptor it was made from, also where a refused one left the
    // set shorter than the list; a list that changed length since then no longer says which
    // descriptor is whose, so none is updated until the description is taken again.
    if (descs->Count() == m_descriptorCount) {
        for (const Texture& entry : m_textures) {
            const IKRPropertyContainer* desc = ListMapAt(*descs, entry.descriptor);
            KRIntrusivePointer<KRPropertyVector> ops =
                desc != nullptr ? ReadList(*desc, StringToken("TextureGenOps")) : nullptr;
            IGeneratedAnimalTexture& texture = *entry.texture;
            // Layer j takes operation j, so the counts must agree. A texture with 4 layers facing
            // 5 operations gets no layer updates, but is still read and registered below.
            if (ops == nullptr || static_cast<int32_t>(texture.GetLayerCount()) != ops->Count()) {
                continue;
            }
            for (int32_t j = 0; j < ops->Count(); ++j) {
                const IKRPropertyContainer* op = ListMapAt(*ops, j);
                if (op != nullptr) {
                    texture.UpdateLayer(static_cast<size_t>(j), *op);
                }
            }
        }
    }
    // A texture repaints only when read, and a model that bound it draws it whatever becomes
    // of the tables below: every texture is read here.
    for (const Texture& entry : m_textures) {
        entry.texture->GetMaterial();
    }
    // While frozen, the textures are registered in the local table and the shared one is left as
    // it is.
    MaterialOverrideTable* table = m_frozen ? m_localTable.get()
                                   : m_services.entities != nullptr
                                       ? m_services.entities->FindSharedTable(Guid())
                                       : nullptr;
    if (table == nullptr) {
        return;
    }
    bool added = false;
    for (size_t i = 0; i < m_textures.size(); ++i) {
        KRIntrusivePointer<KRURefCounted> material = m_textures[i].texture->GetMaterial();
        // The table's fallback count tells how much of the set it already holds, in set order.
        // With a count of 2 and three textures, indices 0 and 1 are skipped and only index 2 is
        // registered.
        if (table->GetFallbackCount() > i) {
            continue;
        }
        table->SetOverride(material, m_textures[i].destinations);
        added = true;
        if (m_textures[i].texture->GetName() == StringToken("Default")) {
            // The default index counts textures in the set, not descriptors, so it can be lower
            // than the descriptor's own place.
            table->SetDefaultIndex(static_cast<int32_t>(i));
        }
    }
    // The drawn model bound its materials when it was built, before the shared table held
    // anything; textures new to the table reach it only by binding again. Later repaints
    // change those same textures in place.
    if (m_frozen || added) {
        ApplyTable(*table);
    }
}

void AnimalPreview::ApplyTable(const MaterialOverrideTable& table) {
    Entity* entity = m_entity.Get();
    if (entity != nullptr && m_services.attachments != nullptr) {
        m_services.attachments->ApplyMaterialTable(*entity, table);
    }
}

// Freezing shows nothing by itself; the next Update fills and applies the local table. Unfreezing
// binds the shared table again at once, because an Update that adds nothing to it would not.
void AnimalPreview::SetFrozen(bool on) {
    if (on == m_frozen) {
        return;
    }
    m_frozen = on;
    if (!on && m_services.entities != nullptr) {
        const MaterialOverrideTable* shared = m_services.entities->FindSharedTable(Guid());
        if (shared != nullptr) {
            ApplyTable(*shared);
        }
    }
}

void AnimalPreview::SetEntityScale(float scale) {
    if (m_description != nullptr) {
        KRPropertyMap::SetFloat(*m_description, KeyScale(), scale);
    }
}

void AnimalPreview::CopyEntityScale(const IKRPropertyContainer& source) {
    float scale = 1.0f;
    // The scale is written only when source has one; otherwise the description keeps its own, and
    // the initial 1.0 is never stored.
    if (m_description != nullptr && KRPropertyMap::GetFloat(source, KeyScale(), scale)) {
        KRPropertyMap::SetFloat(*m_description, KeyScale(), scale);
    }
}

// Changes an existing morph instance only. An unknown target adds no entry.
void AnimalPreview::SetMorphWeight(const StringToken& targetName, float weight) {
    if (m_description == nullptr || targetName.IsEmpty()) {
        return;
    }
    IKRPropertyContainer* morph = AnimalDescription::FindMorphInstance(*m_description, targetName);
    if (morph != nullptr) {
        KRPropertyMap::SetFloat(*morph, KeyWeight(), weight);
    }
}

void AnimalPreview::SetTextureGenOpActive(const StringToken& descName, const StringToken& opName,
                                          bool active) {
    if (m_description == nullptr) {
        return;
    }
    IKRPropertyContainer* op =
        AnimalDescription::FindTextureGenOp(*m_description, descName, opName);
    if (op != nullptr) {
        KRPropertyMap::SetBool(*op, StringToken("Active"), active);
    }
}

// Acts on the entity alone and leaves the description's attachment list as it was;
// SetAttachmentListed does the reverse.
void AnimalPreview::SetAttachmentShown(const StringToken& name, bool on) {
    Entity* entity = m_entity.Get();
    if (entity != nullptr && m_services.attachments != nullptr) {
        m_services.attachments->SetAttachmentShown(*entity, name, on);
    }
}

void AnimalPreview::SetAttachmentListed(const StringToken& name, bool on) {
    if (m_description == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list =
        AnimalDescription::GetOrCreateAttachmentList(*m_description);
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        if (ListTokenAt(*list, i) == name) {
            // Returning straight after the removal means the loop never runs on over shifted
            // indices. When the name is already listed and on is true, nothing is added.
            if (!on) {
                list->RemoveAt(i);
            }
            return;
        }
    }
    if (on) {
        list->AppendValue(KRPropertyType::StringToken, MakeTokenValue(name));
    }
}

// Works on the containers passed in, so the preview sees the result only if edited is the
// description it holds.
void AnimalPreview::CopyTextureColors(const IKRPropertyContainer& source,
                                      IKRPropertyContainer& edited) {
    AnimalDescription::CopyTextureColors(source, edited);
}

void AnimalPreview::ApplyColorsToOps(IKRPropertyContainer& edited) {
    AnimalDescription::ApplyColorsToOps(edited);
}
