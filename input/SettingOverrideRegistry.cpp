/*
 * Switches registered property maps between their loaded values and named sets of overrides, which
 * each map carries under its own "SettingOverrides" entry. RegisterMap indexes the maps by the
 * names of their sets. ApplyForCurrentSetting reads the setting's "ExhibitTypes" and passes them
 * to ApplyForExhibitTypes, which undoes the sets applied last and then applies the new ones.
 * Before a map gets its first override, its loaded values are copied into a set named "Default",
 * and undoing writes that set back. ConfigMapLoader registers maps as it loads them.
 */
#include "input/SettingOverrideRegistry.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/PropertyVisitors.h"

#include <algorithm>

namespace {

// Collects a map's entries (keys and holders, borrowed) for a walk that may change other maps.
class OverrideEntryCollector final : public IKRPropertyVisitor {
public:
    void Visit(const StringToken& key, int32_t /*typeCode*/, KRPropertyValueRef* holder) override {
        entries.emplace_back(key, holder);
    }
    std::vector<std::pair<StringToken, KRPropertyValueRef*>> entries;
};

// Values of the same class are assigned in place, so that readers holding a value's address
// (the physics world holds one) follow the change.
void StoreValue(IKRPropertyContainer& map, const StringToken& key, KRPropertyValueRef* holder) {
    // Only containers with this interface get the assignment in place; the others have the entry
    // set anew.
    if (auto* settable = dynamic_cast<IKRPropertySettable*>(&map)) {
        settable->Set(key, 0, holder);
        return;
    }
    map.Set(key, holder);
}

bool CollectEntries(IKRPropertyContainer& map, OverrideEntryCollector& collector) {
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&map);
    // False means the container cannot be walked, and callers then change nothing. An empty
    // container gives true and no entries.
    if (visitable == nullptr) {
        return false;
    }
    visitable->VisitEntries(collector);
    return true;
}

} // namespace

SettingOverrideRegistry::SettingOverrideRegistry(ICurrentSettingMapSource* setting)
    : m_setting(setting), m_default("Default"), m_overrides("SettingOverrides") {}

SettingOverrideRegistry::~SettingOverrideRegistry() = default;

void SettingOverrideRegistry::RegisterMap(IKRPropertyContainer* map) {
    if (map == nullptr) {
        return;
    }
    // Kept before the overrides are looked at, so maps without any are held as well.
    m_kept.emplace_back(map);
    IKRPropertyContainer* overrides = story_data::MapAt(*map, m_overrides);
    OverrideEntryCollector collector;
    if (overrides == nullptr || !CollectEntries(*overrides, collector)) {
        return;
    }
    for (const auto& [name, holder] : collector.entries) {
        // The list is shared with m_applied, so a map registered later under an applied name also
        // shows up there.
        std::shared_ptr<MapList>& list = m_names[name];
        if (list == nullptr) {
            list = std::make_shared<MapList>();
        }
        if (std::find(list->begin(), list->end(), map) == list->end()) {
            list->emplace_back(map);
        }
    }
}

const SettingOverrideRegistry::MapList*
SettingOverrideRegistry::FindList(const StringToken& name) const {
    const auto found = m_names.find(name);
    return found != m_names.end() ? found->second.get() : nullptr;
}

void SettingOverrideRegistry::CaptureDefaults(IKRPropertyContainer& map) {
    IKRPropertyContainer* overrides = story_data::MapAt(map, m_overrides);
    if (overrides == nullptr) {
        return;
    }
    // Captured once per map, ahead of its first override. When two types touch the same map, a
    // second capture would take keys the first type added for loaded ones, and the restore would
    // then keep them.
    if (std::find(m_captured.begin(), m_captured.end(), &map) != m_captured.end()) {
        return;
    }
    m_captured.push_back(&map);
    // A file may write its own defaults, for some keys only: the rest are taken as loaded, or
    // the restore would take out a loaded value an override replaced.
    IKRPropertyContainer* defaults = story_data::MapAt(*overrides, m_default);
    KRIntrusivePointer<KRPropertyMap> made;
    if (defaults == nullptr) {
        const KRPropertyValueRef* held = overrides->Get(m_default);
        // A "Default" entry that holds something other than a map is left as it is, and nothing is
        // captured.
        if (held != nullptr && held->HasValue()) {
            return;
        }
        made = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        defaults = made.Get();
    }
    OverrideEntryCollector collector;
    if (defaults == &map || !CollectEntries(map, collector)) {
        return;
    }
    for (const auto& [key, holder] : collector.entries) {
        const KRPropertyValueRef* own = defaults->Get(key);
        // Defaults written in the file win over loaded values. The overrides entry is skipped
        // because the defaults live inside it and would otherwise contain a copy of it.
        if (key == m_overrides || holder == nullptr || !holder->HasValue() ||
            (own != nullptr && own->HasValue())) {
            continue;
        }
        // A copy is needed, as overrides are assigned in place and would change a shared default
        // along with the live value.
        if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
            defaults->Set(key, copy);
        }
    }
    // A newly made set is attached only once filled; from then on ApplyOverride finds it under
    // "Default" like any other set.
    if (made != nullptr) {
        overrides->Set(m_default, MakeRefObjectValue(made.Get()));
    }
}

void SettingOverrideRegistry::ApplyOverride(IKRPropertyContainer& map,
                                            const StringToken& name) const {
    IKRPropertyContainer* overrides = story_data::MapAt(map, m_overrides);
    IKRPropertyContainer* values =
        overrides != nullptr ? story_data::MapAt(*overrides, name) : nullptr;
    OverrideEntryCollector collector;
    if (values == nullptr || values == &map || !CollectEntries(*values, collector)) {
        return;
    }
    // Held while the map's own entry may be replaced below.
    const KRIntrusivePointer<IKRPropertyContainer> keep(overrides);
    for (const auto& [key, holder] : collector.entries) {
        // The overrides themselves are never replaced.
        if (key == m_overrides || holder == nullptr || !holder->HasValue()) {
            continue;
        }
        // The set keeps its own value and the map gets a copy, so later changes to the map do not
        // reach the set.
        if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
            StoreValue(map, key, copy);
        }
    }
}

void SettingOverrideRegistry::RemoveAddedKeys(IKRPropertyContainer& map,
                                              const StringToken& name) const {
    IKRPropertyContainer* overrides = story_data::MapAt(map, m_overrides);
    IKRPropertyContainer* values =
        overrides != nullptr ? story_data::MapAt(*overrides, name) : nullptr;
    IKRPropertyContainer* defaults =
        overrides != nullptr ? story_data::MapAt(*overrides, m_default) : nullptr;
    OverrideEntryCollector collector;
    // Without defaults there is no telling an added key from a loaded one, so nothing is removed.
    if (values == nullptr || defaults == nullptr || !CollectEntries(*values, collector)) {
        return;
    }
    for (const auto& [key, holder] : collector.entries) {
        // A key with no default was brought in by the override. If a map loads A=1 and the set
        // holds A=5 and B=2, B is removed here, and A returns to 1 when the defaults are applied.
        const KRPropertyValueRef* loaded = defaults->Get(key);
        if (key != m_overrides && (loaded == nullptr || !loaded->HasValue())) {
            map.Remove(key);
        }
    }
}

void SettingOverrideRegistry::ApplyToMaps(const MapList& list, const StringToken& name,
                                          bool capture) {
    for (const auto& map : list) {
        // Off while restoring, when the live values are still the overridden ones and must not be
        // taken for defaults.
        if (capture) {
            CaptureDefaults(*map);
        }
        ApplyOverride(*map, name);
    }
}

void SettingOverrideRegistry::RestoreDefaults() {
    // Writing the defaults back cannot delete anything, so the keys the overrides added are taken
    // out separately.
    for (const auto& [name, list] : m_applied) {
        for (const auto& map : *list) {
            RemoveAddedKeys(*map, name);
        }
    }
    for (const auto& [name, list] : m_applied) {
        ApplyToMaps(*list, m_default, false);
    }
    m_applied.clear();
}

void SettingOverrideRegistry::ApplyForExhibitTypes(const std::vector<StringToken>& types) {
    // Each call starts from the loaded values, so sets of earlier types do not pile up.
    RestoreDefaults();
    for (const StringToken& type : types) {
        const auto found = m_names.find(type);
        // "Default" is the restore set and not a type to apply. Types no registered map has a set
        // for are passed over.
        if (found == m_names.end() || type == m_default) {
            continue;
        }
        // Types are applied in the order given, so where two set the same key of a map, the later
        // one wins.
        ApplyToMaps(*found->second, type, true);
        const auto applied =
            std::find_if(m_applied.begin(), m_applied.end(),
                         [&](const auto& entry) { return entry.second == found->second; });
        // A type listed twice is applied twice but noted once, so the restore visits its maps once
        // for it.
        if (applied == m_applied.end()) {
            m_applied.emplace_back(type, found->second);
        }
    }
}

void SettingOverrideRegistry::ApplyForCurrentSetting() {
    std::vector<StringToken> types;
    IKRPropertyContainer* setting =
        m_setting != nullptr ? m_setting->GetCurrentSettingMap() : nullptr;
    KRPropertyVector* list =
        setting != nullptr ? story_data::VectorAt(*setting, StringToken("ExhibitTypes")) : nullptr;
    // Without a setting or a list the types stay empty, and the call below then only restores the
    // defaults.
    if (list != nullptr) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            StringToken type;
            // Entries that do not give a name are skipped.
            if (story_data::NameOf(list->HolderAt(i), type)) {
                types.push_back(type);
            }
        }
    }
    ApplyForExhibitTypes(types);
}

KRIntrusivePointer<IKRPropertyContainer> ConfigMapLoader::Load(const UnicodeStringToken& file) {
    KRIntrusivePointer<IKRPropertyContainer> map;
    if (m_resources != nullptr) {
        map = m_resources->RequestPropertyMap(file, kResourceLoadSynchronous);
    }
    // Registered before the caller gets the map, so its sets can be found by the next apply. The
    // result is null when there is no requester or the request gives no map.
    if (map != nullptr && m_registry != nullptr) {
        m_registry->RegisterMap(map.Get());
    }
    return map;
}
