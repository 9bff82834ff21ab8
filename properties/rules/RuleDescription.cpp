/*
 * Reads typed values out of property maps, giving the caller's default or an empty result where a
 * value is missing. Plain values share one template, while nested maps, vectors and variable
 * tables are found by checking the payload class of the held value. Expanding a group builds on
 * these reads: the group's entity and variable table are copied into each usable child before the
 * callback gets it, so the child finds its owner in its own map. Apart from interned keys, the
 * state kept here is a per-thread stack of the groups being expanded.
 */
#include "properties/rules/RuleDescription.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyTextForms.h"

#include <algorithm>
#include <vector>

namespace rule_description {

namespace {

// Asking with a null default tells a missing value from a stored one that equals the fallback,
// such as a stored 0. The result is a copy, so no pointer into the map gets out.
template <class T>
T ReadPlain(const IKRPropertyContainer& map, const StringToken& key, T fallback) {
    const T* value = map.GetValueOrDefault<T>(key, nullptr);
    return value != nullptr ? *value : fallback;
}

} // namespace

bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback) {
    return ReadPlain<bool>(map, key, fallback);
}

int32_t ReadInt(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback) {
    return ReadPlain<int32_t>(map, key, fallback);
}

uint32_t ReadUnsigned(const IKRPropertyContainer& map, const StringToken& key, uint32_t fallback) {
    return ReadPlain<uint32_t>(map, key, fallback);
}

float ReadFloat(const IKRPropertyContainer& map, const StringToken& key, float fallback) {
    return ReadPlain<float>(map, key, fallback);
}

StringToken ReadToken(const IKRPropertyContainer& map, const StringToken& key,
                      const StringToken& fallback) {
    StringToken name;
    if (property_text::NameOf(map.Get(key), name)) {
        return name;
    }
    // Reports a value of another type, as the other reads do.
    return ReadPlain<StringToken>(map, key, fallback);
}

bool Has(const IKRPropertyContainer& map, const StringToken& key) {
    return map.Get(key)->HasValue();
}

// A holder without a value counts as missing too, since the test is on the value and not on the
// entry.
bool Require(const IKRPropertyContainer& map, const StringToken& key, const char* kind) {
    if (Has(map, key)) {
        return true;
    }
    ReportPropertyError("%s: required setting \"%s\" is missing", kind, key.CStr());
    return false;
}

EntityHandle ReadEntity(const IKRPropertyContainer& map) {
    static const StringToken key("TransientEntityHandle");
    const EntityHandle* handle = map.GetValueOrDefault<EntityHandle>(key, nullptr);
    return handle != nullptr ? *handle : EntityHandle();
}

IKRPropertyContainer* ReadVariableTable(const IKRPropertyContainer& map) {
    static const StringToken key("VariableTable");
    auto* table = PayloadAs<VariableTablePropertyValue>(map.Get(key)->GetValue());
    return table != nullptr ? *table : nullptr;
}

// The keys must match those of ReadEntity and ReadVariableTable. The write changes the description
// itself, so a map listed by two groups carries the owner written last.
void WriteOwner(IKRPropertyContainer& child, const EntityHandle& entity,
                IKRPropertyContainer* variableTable) {
    static const StringToken entityKey("TransientEntityHandle");
    static const StringToken tableKey("VariableTable");
    KRPropertyMap::SetEntityHandle(child, entityKey, entity);
    KRPropertyMap::SetVariableTable(child, tableKey, variableTable);
}

// The callback runs once per element in list order, nulls included, so a caller can match calls to
// positions. Without a list it never runs.
void ForEachChildDescription(const IKRPropertyContainer& group, const StringToken& listKey,
                             const std::function<void(IKRPropertyContainer*)>& make) {
    const EntityHandle entity = ReadEntity(group);
    IKRPropertyContainer* table = ReadVariableTable(group);
    KRIntrusivePointer<KRPropertyVector> list = ReadVector(group, listKey);
    if (!list) {
        return;
    }
    // The groups whose children are being made on this thread: a group listed inside itself,
    // directly or further down, would be made without end, so where it comes round again it
    // is a child that cannot be made.
    thread_local std::vector<const IKRPropertyContainer*> open;
    // Pushed before the loop so that nested calls made from the callback see this group. If A
    // lists B and B lists A, the stack is A, B when A comes up again, and that element becomes
    // null. A child merely listed twice is made twice, as its own entry is popped in between.
    open.push_back(&group);
    for (auto it = list->Begin(); it != list->End(); ++it) {
        auto* child =
            it->holder != nullptr ? PayloadAs<MapPropertyValue>(it->holder->GetValue()) : nullptr;
        if (child == nullptr || child->Get() == nullptr) {
            ReportPropertyError("An element of \"%s\" is not a description map", listKey.CStr());
            make(nullptr);
            continue;
        }
        if (std::find(open.begin(), open.end(), child->Get()) != open.end()) {
            ReportPropertyError("An element of \"%s\" holds a group it is part of", listKey.CStr());
            make(nullptr);
            continue;
        }
        // Comes after the ring check, so a group still being expanded keeps the owner it already
        // has.
        WriteOwner(*child->Get(), entity, table);
        make(child->Get());
    }
    open.pop_back();
}

KRIntrusivePointer<IKRPropertyContainer> ReadMap(const IKRPropertyContainer& map,
                                                 const StringToken& key) {
    KRIntrusivePointer<IKRPropertyContainer> out;
    auto* payload = PayloadAs<MapPropertyValue>(map.Get(key)->GetValue());
    if (payload != nullptr) {
        out = *payload;
    }
    return out;
}

// Null covers three cases: no holder, a value of another class, and a map value that points to
// nothing.
IKRPropertyContainer* HeldMap(const KRPropertyValueRef* holder) {
    const auto* held =
        PayloadAs<MapPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return held != nullptr ? held->Get() : nullptr;
}

KRIntrusivePointer<KRPropertyVector> ReadVector(const IKRPropertyContainer& map,
                                                const StringToken& key) {
    KRIntrusivePointer<KRPropertyVector> out;
    auto* payload = PayloadAs<VectorPropertyValue>(map.Get(key)->GetValue());
    if (payload != nullptr) {
        out = *payload;
    }
    return out;
}

float VariableFloat(const IKRPropertyContainer* table, const StringToken& key, float fallback) {
    float value = fallback;
    HasVariableFloat(table, key, value);
    return value;
}

// On failure out is left untouched. VariableFloat relies on this: it presets the fallback and
// ignores the result.
bool HasVariableFloat(const IKRPropertyContainer* table, const StringToken& key, float& out) {
    if (table == nullptr) {
        return false;
    }
    const float* value = table->GetValueOrDefault<float>(key, nullptr);
    if (value == nullptr) {
        return false;
    }
    out = *value;
    return true;
}

} // namespace rule_description
