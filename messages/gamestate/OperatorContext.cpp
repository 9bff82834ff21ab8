/*
 * Keeps the keyed values that game-state operators share, and carries them through loading and
 * saving. The base-class readers go through ReadStateMap and return a fallback or null when there
 * is nothing to read; the writers go through WriteStateMap and then announce the key. The operator
 * set answers both with one map, so a write is visible to the next read. Its Load copies saved
 * entries into a new map, while its Save hands out the live one. The registry looks sets up by id
 * and exposes their maps as data sources.
 */
#include "messages/gamestate/OperatorContext.h"

#include "messages/gamestate/GameStateOperators.h"
#include "messages/gamestate/GameStateWatches.h"
#include "properties/KRPropertyValue.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyVisitors.h"

#include <new>

namespace {

const StringToken& TrackingDataKey() {
    static const StringToken token(kGameStateTrackingDataKey);
    return token;
}

// Copies saved entries into a fresh state. Lists are rebuilt element by element: the state
// appends to its lists in place, and the saved map must not change with it.
class TrackingDataCopier final : public IKRPropertyVisitor {
public:
    explicit TrackingDataCopier(KRPropertyMap& destination) : m_destination(destination) {}

    void Visit(const StringToken& key, int32_t, KRPropertyValueRef* holder) override {
        if (holder == nullptr || !holder->HasValue()) {
            return;
        }
        KRPropertyValueRef* copy = nullptr;
        if (const auto* list = dynamic_cast<const VectorPropertyValue*>(holder->GetValue());
            list != nullptr && list->Get() != nullptr) {
            KRIntrusivePointer<KRPropertyVector> vector(new (std::nothrow) KRPropertyVector());
            if (!vector) {
                return;
            }
            const KRPropertyVector& source = *list->Get();
            for (int32_t i = 0; i < source.Count(); ++i) {
                const KRPropertyVectorElement* element = source.ElementAt(i);
                vector->AppendValue(element->typeCode, KRPropertyValueRef::Clone(element->holder));
            }
            copy = KRPropertyValueRef::Make(new (std::nothrow) VectorPropertyValue(vector.Get()));
        } else {
            copy = KRPropertyValueRef::Clone(holder);
        }
        if (copy != nullptr) {
            m_destination.Set(key, copy);
        }
    }

private:
    KRPropertyMap& m_destination;
};

} // namespace

const KRPropertyValueRef* OperatorContext::GetValue(const StringToken& key,
                                                    const KRPropertyValueRef* fallback) {
    KRPropertyMapPointer map = ReadStateMap();
    if (!map) {
        return fallback;
    }
    const KRPropertyValueRef* holder = map->Get(key);
    // A holder without a value counts as missing; the fallback itself is returned unchecked and
    // may be null.
    return holder != nullptr && holder->HasValue() ? holder : fallback;
}

int32_t OperatorContext::GetInt(const StringToken& key, int32_t fallback) {
    KRPropertyMapPointer map = ReadStateMap();
    // The null default tells a missing value from a stored zero: with fallback 5, a stored 0 gives
    // 0 and an absent key gives 5.
    const int32_t* value = map ? map->GetValueOrDefault<int32_t>(key, nullptr) : nullptr;
    return value != nullptr ? *value : fallback;
}

float OperatorContext::GetFloat(const StringToken& key, float fallback) {
    KRPropertyMapPointer map = ReadStateMap();
    const float* value = map ? map->GetValueOrDefault<float>(key, nullptr) : nullptr;
    return value != nullptr ? *value : fallback;
}

// Hands out the list held in the state, not a copy, so a caller that appends to it changes the
// state and must call NotifyChanged itself. A value of another class reads as no list.
KRIntrusivePointer<KRPropertyVector> OperatorContext::GetList(const StringToken& key) {
    const KRPropertyValueRef* holder = GetValue(key);
    const auto* list =
        holder != nullptr ? dynamic_cast<const VectorPropertyValue*>(holder->GetValue()) : nullptr;
    return list != nullptr ? KRIntrusivePointer<KRPropertyVector>(list->Get()) : nullptr;
}

void OperatorContext::SetInt(const StringToken& key, int32_t value) {
    if (KRPropertyMapPointer map = WriteStateMap()) {
        KRPropertyMap::SetInt(*map, key, value);
    }
    // Outside the if, so the key is announced even when there is no map to store into.
    NotifyChanged(key);
}

void OperatorContext::SetFloat(const StringToken& key, float value) {
    if (KRPropertyMapPointer map = WriteStateMap()) {
        KRPropertyMap::SetFloat(*map, key, value);
    }
    NotifyChanged(key);
}

void OperatorContext::SetUnsignedInt(const StringToken& key, uint32_t value) {
    if (KRPropertyMapPointer map = WriteStateMap()) {
        KRPropertyMap::SetUnsignedIntValue(*map, key, value);
    }
    NotifyChanged(key);
}

void OperatorContext::SetList(const StringToken& key, KRPropertyVector* list) {
    if (KRPropertyMapPointer map = WriteStateMap()) {
        KRPropertyMap::SetObject(*map, key, list);
    }
    NotifyChanged(key);
}

GameStateOperatorSet::GameStateOperatorSet(KRPropertyMap* stateMap, IGameStateTracker* tracker,
                                           int32_t setId)
    : m_stateMap(stateMap != nullptr ? stateMap : new KRPropertyMap()), m_tracker(tracker),
      m_setId(setId) {}

GameStateOperatorSet::~GameStateOperatorSet() {
    // Operators first: they may still be delivering into the state.
    m_operators.clear();
}

void GameStateOperatorSet::Load(IKRPropertyContainer& map, int32_t version) {
    // Installs a new map instead of emptying the old one, which an earlier Save or ReadStateMap
    // may have shared. This comes before the version test, so a version 2 save leaves an empty
    // state.
    m_stateMap.AssignFrom(new KRPropertyMap());
    if (!m_stateMap || version < kFirstTrackingDataVersion) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> saved;
    if (!map.GetMapOr(saved, TrackingDataKey(), nullptr) || !saved) {
        return;
    }
    if (auto* visitable = dynamic_cast<IKRPropertyVisitable*>(saved.Get())) {
        TrackingDataCopier copier(*m_stateMap);
        visitable->VisitEntries(copier);
    }
}

void GameStateOperatorSet::Save(IKRPropertyContainer& map) {
    KRPropertyMap::SetMapValue(map, TrackingDataKey(), m_stateMap.Get());
}

void GameStateOperatorSet::AddOperator(std::unique_ptr<GameStateOperator> op) {
    if (op == nullptr) {
        return;
    }
    // The operator gets this set's address, so the set must stay where it is while it owns
    // operators.
    op->SetContext(this);
    m_operators.push_back(std::move(op));
}

void GameStateOperatorSet::SetValue(const StringToken& key, const KRPropertyValue& value) {
    if (m_stateMap) {
        // The clone leaves the caller's value independent of the state. If it cannot be made, the
        // old value stays, though the key is still announced.
        KRPropertyValueRef* holder = KRPropertyValueRef::Make(value.Clone());
        if (holder != nullptr) {
            m_stateMap->InsertOrAssign(key, holder);
        }
    }
    NotifyChanged(key);
}

void GameStateOperatorSet::NotifyChanged(const StringToken& key) {
    // The set id and key identify the change, so the id has to match the data source id that
    // watches are created with.
    PropertyWatch watch(m_setId, key, m_tracker);
    watch.Changed();
}

KRPropertyMapPointer DataSourceRegistry::GetStateMap(int32_t id) const {
    GameStateOperatorSet* set = m_sets.Find(id);
    return set != nullptr ? set->ReadStateMap() : nullptr;
}

KRIntrusivePointer<IKRPropertyContainer> DataSourceRegistry::GetDataSource(int32_t source) {
    KRPropertyMapPointer map = GetStateMap(source);
    // Takes its own reference before the local pointer lets go; an unknown id gives a null
    // container.
    return KRIntrusivePointer<IKRPropertyContainer>(map.Get());
}
