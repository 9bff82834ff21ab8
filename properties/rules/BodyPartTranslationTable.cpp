/*
 * Maps inclusive index ranges to a body part and region. AddBodyPartRows takes the maps out of a
 * property vector and stores each through AddRow, so when two elements give the same range the
 * later one wins; Find then scans the rows in key order.
 */
#include "properties/rules/BodyPartTranslationTable.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"

#include <typeinfo>

BodyPartTranslationTable::~BodyPartTranslationTable() = default;

void BodyPartTranslationTable::AddRow(int32_t minIndex, int32_t maxIndex,
                                      const StringToken& bodyPart, int32_t bodyRegion) {
    Row& row = m_rows[std::make_pair(minIndex, maxIndex)];
    row.bodyPart = bodyPart;
    row.bodyRegion = bodyRegion;
}

const BodyPartTranslationTable::Row& BodyPartTranslationTable::Find(int32_t zone) const {
    // Static, because a miss returns a reference that has to outlive the call.
    static const Row kNoRow;
    // Rows are few; the map's order makes the smaller (min, max) key win among overlaps.
    for (const auto& [range, row] : m_rows) {
        // With rows (0, 5) and (0, 10), zone 3 answers from the first and zone 8 from the second.
        // A row whose minimum is above its maximum holds no zone.
        if (range.first <= zone && zone <= range.second) {
            return row;
        }
    }
    return kNoRow;
}

void AddBodyPartRows(BodyPartTranslationTable& table, const KRPropertyVector& rows) {
    static const StringToken kMinIndex("MinIndex");
    static const StringToken kMaxIndex("MaxIndex");
    static const StringToken kBodyPart("BodyPart");
    static const StringToken kBodyRegion("BodyRegion");
    // The lookups below take these fallbacks by address and their results are dereferenced at
    // once, so a missing key needs a real object behind it, not null.
    const int32_t zero = 0;
    const StringToken none;
    for (const KRPropertyVectorElement* element = rows.Begin(); element != rows.End(); ++element) {
        const KRPropertyValueRef* holder = element->holder;
        const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
        // The exact type is compared, which is what makes the static_cast below valid; a class
        // derived from MapPropertyValue would be skipped as well.
        if (value == nullptr || typeid(*value) != typeid(MapPropertyValue)) {
            continue;
        }
        const IKRPropertyContainer* map = static_cast<const MapPropertyValue*>(value)->Get();
        if (map == nullptr) {
            continue;
        }
        // A map with neither index still adds a row, for the range (0, 0), which answers for zone
        // 0 alone.
        table.AddRow(*map->GetValueOrDefault<int32_t>(kMinIndex, &zero),
                     *map->GetValueOrDefault<int32_t>(kMaxIndex, &zero),
                     *map->GetValueOrDefault<StringToken>(kBodyPart, &none),
                     *map->GetValueOrDefault<int32_t>(kBodyRegion, &zero));
    }
}
