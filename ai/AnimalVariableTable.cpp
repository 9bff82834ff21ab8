/*
 * Builds an animal's variable table and answers reads and writes on it. The factory gives the
 * entity its own copy of its variables, puts the other maps behind it as parents in search order,
 * and wraps the layered map in a table. The table forwards its container calls to that map, except
 * Get, which searches a cached list of plain layers when it can. The cache is filled on the first
 * Get and again whenever the number of parents changes.
 */
#include "ai/AnimalVariableTable.h"

#include "core/refs/EntityHandle.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"

#include <new>

namespace {

const StringToken kTableKeyEntityVariables("EntityVariables");
const StringToken kTableKeySettingPersonalityVariables("SettingPersonalityVariables");
const StringToken kTableKeySettingVariables("SettingVariables");
const StringToken kTableKeyPersonalityVariables("PersonalityVariables");
const StringToken kTableKeyFamilyVariables("FamilyVariables");
const StringToken kTableKeyAnimalVariables("AnimalVariables");
const StringToken kTableKeyPersonality("Personality");
// The personality of an animal that names none.
const StringToken kTableDefaultPersonality("zero");

// Clones every entry it is shown into the target map.
class EntryCopier final : public IKRPropertyVisitor {
public:
    explicit EntryCopier(KRPropertyMap& target) : m_target(target) {}
    void Visit(const StringToken& key, int32_t, KRPropertyValueRef* holder) override {
        // A value that cannot be copied leaves its key out rather than the whole map.
        if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
            m_target.Insert(key, copy);
        }
    }

private:
    KRPropertyMap& m_target;
};

// A fresh copy of the entity's "EntityVariables" (empty without one), put in its own layer:
// the map found may be its description's, or an instance map's that outlives the entity.
KRIntrusivePointer<KRPropertyMap> OwnEntityVariables(Entity& entity) {
    KRIntrusivePointer<KRPropertyMap> copy(new KRPropertyMap());
    if (copy == nullptr) {
        return copy;
    }
    KRIntrusivePointer<IKRPropertyContainer> shared;
    entity.GetMapOr(shared, kTableKeyEntityVariables, nullptr);
    // A missing map, or one that cannot be visited, gives null here and leaves the copy empty.
    if (auto* visitable = dynamic_cast<IKRPropertyVisitable*>(shared.Get())) {
        EntryCopier copier(*copy);
        visitable->VisitEntries(copier);
    }
    // Runs even when nothing was found, so an entity without variables still ends up with a map of
    // its own. The entries are copied before this call because it replaces the map they came from.
    KRPropertyMap::SetMapValue(entity, kTableKeyEntityVariables, copy.Get());
    return copy;
}

// Answers null when the key holds no map, which callers use as the test for a missing layer. The
// result is a counted reference, so the map stays alive while the caller works with it.
KRIntrusivePointer<IKRPropertyContainer> MapOf(const IKRPropertyContainer& map,
                                               const StringToken& key) {
    KRIntrusivePointer<IKRPropertyContainer> found;
    map.GetMapOr(found, key, nullptr);
    return found;
}

} // namespace

AnimalVariableTable::AnimalVariableTable(LayeredPropertyMap* layers)
    : m_layers(layers), m_name(u"SATVarTable") {}

AnimalVariableTable::~AnimalVariableTable() = default;

// The table deletes itself when the last reference goes, so it must live on the heap. The count
// starts at 0 and the first holder brings it to 1. The remaining count is kept in a local, as no
// member may be touched after the delete.
int32_t AnimalVariableTable::Release() {
    const int32_t left = --m_refCount;
    if (left <= 0) {
        delete this;
        return 0;
    }
    return left;
}

void AnimalVariableTable::GatherPlainLayers() const {
    // Recorded before the layers are examined, so that giving up below also counts as gathered.
    // Otherwise each Get on a table with a layered parent would gather again.
    m_gatheredParents = m_layers->GetParentCount();
    m_plainLayers.clear();
    if (const KRPropertyMap* own = m_layers->GetOwnMap()) {
        m_plainLayers.push_back(own);
    }
    for (int32_t i = 0; i < m_gatheredParents; ++i) {
        // Any parent that is not a plain map, a null one included, empties the whole list. A
        // partial list would hide the values of the layers left out, while an empty one sends Get
        // to the layered map.
        const auto* map = dynamic_cast<const KRPropertyMap*>(m_layers->GetParent(i));
        if (map == nullptr) {
            // A layered parent has layers of its own: the layered map walks them.
            m_plainLayers.clear();
            return;
        }
        m_plainLayers.push_back(map);
    }
}

KRPropertyValueRef* AnimalVariableTable::Get(const StringToken& key) const {
    // The recorded count starts at -1, which forces the first gathering. Later only a change in
    // number is noticed: 2 gathered against 3 present gathers again, but a parent swapped for
    // another would leave the old pointer in use.
    if (m_gatheredParents != m_layers->GetParentCount()) {
        GatherPlainLayers();
    }
    if (m_plainLayers.empty()) {
        return m_layers->Get(key);
    }
    for (const KRPropertyMap* layer : m_plainLayers) {
        // The qualified name calls the plain map's Get directly, without virtual dispatch. The
        // loop relies on that Get answering a holder without a value, not a null pointer, for an
        // absent key.
        KRPropertyValueRef* held = layer->KRPropertyMap::Get(key);
        // A key held without a value does not hide a value in a layer further back.
        if (held->HasValue()) {
            return held;
        }
    }
    return KRPropertyMap::NullValue();
}

// Does not use the cached layers: this and the calls below go to the layered map, whose own rules
// decide the search order and which layer takes a write.
KRPropertyValueRef* AnimalVariableTable::Find(const StringToken& key) const {
    return m_layers->Find(key);
}

void AnimalVariableTable::Set(const StringToken& key, KRPropertyValueRef* holder) {
    m_layers->Set(key, holder);
}

void AnimalVariableTable::Remove(const StringToken& key) {
    m_layers->Remove(key);
}

bool AnimalVariableTable::IsEmpty() const {
    return m_layers->IsEmpty();
}

void AnimalVariableTable::Reserve(int32_t count) {
    m_layers->Reserve(count);
}

int32_t AnimalVariableTable::Count() const {
    return m_layers->Count();
}

void AnimalVariableTable::CollectIfPresent(const StringToken& key,
                                           std::vector<KRPropertyValueRef*>& holders) const {
    m_layers->CollectIfPresent(key, holders);
}

void AnimalVariableTable::VisitEntries(IKRPropertyVisitor& visitor) {
    m_layers->VisitEntries(visitor);
}

void AnimalVariableTable::Set(const StringToken& key, int32_t typeCode,
                              KRPropertyValueRef*& holder) {
    m_layers->Set(key, typeCode, holder);
}

// The order of the AddParent calls is the search order, so moving one changes which value wins: a
// variable present in both the setting's and the animal's map is read from the setting's.
KRIntrusivePointer<IKRPropertyContainer>
AnimalVariableTableFactory::Create(const EntityHandle& handle) {
    Entity* entity = handle.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    const KRIntrusivePointer<KRPropertyMap> own = OwnEntityVariables(*entity);
    KRIntrusivePointer<LayeredPropertyMap> layers(
        new (std::nothrow) LayeredPropertyMap(UnicodeStringToken(u"VariableTable"), own.Get()));
    if (layers == nullptr) {
        return nullptr;
    }
    // Room for the five possible parents: setting personality, setting, personality, family and
    // animal. The own map is not a parent and is not counted.
    layers->ReserveParents(5);
    const char* name = entity->GetName().CStr();
    const StringToken* named = entity->GetValueOrDefault<StringToken, kPropertyKeyPayloadPair>(
        kTableKeyPersonality, nullptr);
    const StringToken personality = named != nullptr ? *named : kTableDefaultPersonality;

    // An entity with no such map at all is passed over silently; only a map that lacks this
    // personality is reported. Unlike the family and animal reports below, this one is repeated
    // for each entity.
    if (const auto byPersonality = MapOf(*entity, kTableKeySettingPersonalityVariables)) {
        if (const auto chosen = MapOf(*byPersonality, personality)) {
            layers->AddParent(chosen.Get());
        } else {
            ReportPropertyError("An entity [%s] is missing setting personality info", name);
        }
    }
    layers->AddParent(MapOf(*entity, kTableKeySettingVariables).Get());
    if (const auto byPersonality = MapOf(*entity, kTableKeyPersonalityVariables)) {
        if (const auto chosen = MapOf(*byPersonality, personality)) {
            layers->AddParent(chosen.Get());
        } else {
            ReportPropertyError("An entity [%s] is missing personality info", name);
        }
    }
    bool missing = false;
    for (const StringToken* key : {&kTableKeyFamilyVariables, &kTableKeyAnimalVariables}) {
        const auto map = MapOf(*entity, *key);
        if (map != nullptr) {
            // The insert succeeds only the first time a description lacks a map, and the flag lets
            // the second key of the same call report too. The first entity lacking both maps
            // inserts its description at the family map and reports, then reports the animal map
            // through the flag. The next entity of that description reports neither. The insert
            // runs only for a missing map, so complete descriptions are not recorded.
            layers->AddParent(map.Get());
        } else if (m_reported.insert(entity->GetDescriptionName().CStr()).second || missing) {
            // Once per description, naming each map it lacks.
            missing = true;
            ReportPropertyError("An entity [%s] is missing %s", name, key->CStr());
        }
    }
    // The table holds its own reference to the layered map, which therefore outlives the local
    // pointers. If this allocation fails, the caller gets null.
    KRIntrusivePointer<IKRPropertyContainer> table(new (std::nothrow)
                                                       AnimalVariableTable(layers.Get()));
    return table;
}
