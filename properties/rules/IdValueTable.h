#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "properties/TypedPropertyValue.h"

#include <cstdint>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class KRPropertyValueRef;

// Per-map counters of rule objects that keep their state in the map they operate on (a
// countdown predicate, a state cycler): (id, int) pairs sorted by id, held under "GUIDMap".
class IdValueTable : public KRURefCounted {
public:
    // The counter of the id, created with initial when missing. The address stays valid
    // only until the next counter is created.
    int32_t* GetCounter(uint32_t id, int32_t initial);
    size_t Count() const { return m_entries.size(); }

    // The table under the map's "GUIDMap", made and stored when missing (or of another type).
    static IdValueTable* GetOrCreate(IKRPropertyContainer& map);

private:
    std::vector<std::pair<uint32_t, int32_t>> m_entries;
};

class IdValueTableValue final
    : public TypedPropertyValue<IdValueTableValue, KRIntrusivePointer<IdValueTable>,
                                KRValueFamily::Distinct, true> {
public:
    explicit IdValueTableValue(IdValueTable* table = nullptr)
        : TypedPropertyValue(PayloadType(table)) {}
    IdValueTable* Get() const { return m_payload.Get(); }
};
