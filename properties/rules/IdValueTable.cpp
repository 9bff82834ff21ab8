/*
 * Finds or makes a rule object's counter in a table that the map itself carries, so each map has
 * its own state.
 */
#include "properties/rules/IdValueTable.h"

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"

#include <algorithm>
#include <new>

int32_t* IdValueTable::GetCounter(uint32_t id, int32_t initial) {
    auto place = std::lower_bound(
        m_entries.begin(), m_entries.end(), id,
        [](const std::pair<uint32_t, int32_t>& entry, uint32_t key) { return entry.first < key; });
    // With ids 3 and 7 held, a request for 5 stops at 7 and inserts before it, keeping the order
    // the search needs. For a held id, initial is ignored.
    if (place == m_entries.end() || place->first != id) {
        place = m_entries.insert(place, {id, initial});
    }
    return &place->second;
}

IdValueTable* IdValueTable::GetOrCreate(IKRPropertyContainer& map) {
    static const StringToken key("GUIDMap");
    if (auto* held = PayloadAs<IdValueTableValue>(map.Get(key)->GetValue())) {
        if (held->Get() != nullptr) {
            return held->Get();
        }
    }
    auto* table = new (std::nothrow) IdValueTable();
    if (table == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<IdValueTable> keep(table);
    map.Set(key, KRPropertyValueRef::Make(new (std::nothrow) IdValueTableValue(table)));
    // Read back so the caller gets the table the map really holds; if none was stored, the answer
    // is null.
    auto* stored = PayloadAs<IdValueTableValue>(map.Get(key)->GetValue());
    return stored != nullptr ? stored->Get() : nullptr;
}
