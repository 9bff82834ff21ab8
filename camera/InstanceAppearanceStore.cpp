/*
 * Keeps two vectors sorted by GUID, one of models with their morph states and one of material
 * override tables, and searches both by halving. Set and FindOrCreate fill them independently, so
 * a GUID may be in one and not in the other. On the entity's side the GUID comes from its property
 * map: Provide hands out the stored model, and Apply maps the override table onto an instance's
 * materials.
 */
#include "camera/InstanceAppearanceStore.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/rules/RuleDescription.h"
#include "render/entity/IRenderEntity.h"
#include "render/morph/RenderModel.h"
#include "world/setting/MaterialOverrideTable.h"

#include <algorithm>

namespace {

// A map without the value reads as 0, which GetModel and Apply take as no GUID and do not look up.
uint32_t GuidOf(const IKRPropertyContainer& map) {
    static const StringToken kGuid("GUID");
    return rule_description::ReadUnsigned(map, kGuid, 0);
}

} // namespace

InstanceAppearanceStore::~InstanceAppearanceStore() {
    Clear();
}

void InstanceAppearanceStore::Set(uint32_t guid, KRIntrusivePointer<KRURefCounted> model,
                                  KRIntrusivePointer<KRURefCounted> morphState) {
    // The search gives the first entry not below the GUID, which is either the match or the place
    // to insert. With 10 and 30 held, 20 stops at 30 and goes in before it, so the order the
    // searches rely on is kept.
    auto it =
        std::lower_bound(m_models.begin(), m_models.end(), guid,
                         [](const ModelEntry& entry, uint32_t key) { return entry.guid < key; });
    if (it == m_models.end() || it->guid != guid) {
        it = m_models.insert(it, ModelEntry{guid, nullptr, nullptr});
    }
    it->model = std::move(model);
    it->morphState = std::move(morphState);
}

// The result points into the vector, so it must not be held across a Set that inserts or a Clear.
const InstanceAppearanceStore::ModelEntry* InstanceAppearanceStore::FindEntry(uint32_t guid) const {
    auto it =
        std::lower_bound(m_models.begin(), m_models.end(), guid,
                         [](const ModelEntry& entry, uint32_t key) { return entry.guid < key; });
    return it != m_models.end() && it->guid == guid ? &*it : nullptr;
}

MaterialOverrideTable* InstanceAppearanceStore::FindRecord(uint32_t guid) const {
    auto it =
        std::lower_bound(m_records.begin(), m_records.end(), guid,
                         [](const Record& record, uint32_t key) { return record.first < key; });
    return it != m_records.end() && it->first == guid ? it->second.get() : nullptr;
}

MaterialOverrideTable* InstanceAppearanceStore::FindOrCreate(uint32_t guid, bool create) {
    if (MaterialOverrideTable* found = FindRecord(guid)) {
        return found;
    }
    if (!create) {
        return nullptr;
    }
    // FindRecord tells only that the GUID is absent, so the place to insert is searched for here.
    // The table sits behind a unique_ptr: a later insertion may move the record, but pointers
    // already handed out stay good until Clear.
    auto it =
        std::lower_bound(m_records.begin(), m_records.end(), guid,
                         [](const Record& record, uint32_t key) { return record.first < key; });
    it = m_records.emplace(it, guid, std::make_unique<MaterialOverrideTable>());
    return it->second.get();
}

void InstanceAppearanceStore::Clear() {
    m_models.clear();
    m_records.clear();
}

KRIntrusivePointer<KRURefCounted>
InstanceAppearanceStore::GetModel(const IKRPropertyContainer& map) const {
    const uint32_t guid = GuidOf(map);
    const ModelEntry* entry = guid != 0 ? FindEntry(guid) : nullptr;
    return entry != nullptr ? entry->model : nullptr;
}

KRIntrusivePointer<KRURefCounted> InstanceAppearanceStore::FindModel(uint32_t guid) const {
    const ModelEntry* entry = FindEntry(guid);
    return entry != nullptr ? entry->model : nullptr;
}

KRIntrusivePointer<KRURefCounted> InstanceAppearanceStore::FindMorphState(uint32_t guid) const {
    const ModelEntry* entry = FindEntry(guid);
    return entry != nullptr ? entry->morphState : nullptr;
}

// Unlike FindMorphState, this lends a bare pointer that holds no reference for the caller.
KRURefCounted* InstanceAppearanceStore::GetValue(uint32_t guid) const {
    const ModelEntry* entry = FindEntry(guid);
    return entry != nullptr ? entry->morphState.Get() : nullptr;
}

void InstanceAppearanceStore::Apply(const IKRPropertyContainer& map,
                                    KRIntrusivePointer<RenderModel> target) {
    const uint32_t guid = GuidOf(map);
    const MaterialOverrideTable* table = guid != 0 ? FindRecord(guid) : nullptr;
    if (table != nullptr && table->HasFallbacks() && target != nullptr) {
        MaterialOverrideResolver resolver(table);
        target->MapMaterials(resolver);
    }
}

void InstanceAppearanceStore::Apply(IRenderEntity& entity, RenderModel& instance, bool /*isNew*/) {
    if (const IKRPropertyContainer* map = entity.GetPropertyMap()) {
        Apply(*map, KRIntrusivePointer<RenderModel>(&instance));
    }
}

KRIntrusivePointer<RenderModel> InstanceAppearanceStore::Provide(IRenderEntity& entity) {
    const IKRPropertyContainer* map = entity.GetPropertyMap();
    if (map == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRURefCounted> model = GetModel(*map);
    // Models are stored under their base type, so one that is not a RenderModel answers null, just
    // as a missing entry does.
    return KRIntrusivePointer<RenderModel>(dynamic_cast<RenderModel*>(model.Get()));
}
