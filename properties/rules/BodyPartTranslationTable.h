#pragma once

#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <map>
#include <utility>

// An animal's table from ranges of bone indexes to the body part and region they belong to.
// Shared by counted reference; main thread only.
class BodyPartTranslationTable : public KRURefCounted {
public:
    struct Row {
        StringToken bodyPart;
        int32_t bodyRegion = 0;
    };
    // Keyed by (minimum index, maximum index), in that order.
    using RowMap = std::map<std::pair<int32_t, int32_t>, Row>;

    BodyPartTranslationTable() = default;
    ~BodyPartTranslationTable() override;

    BodyPartTranslationTable(const BodyPartTranslationTable&) = delete;
    BodyPartTranslationTable& operator=(const BodyPartTranslationTable&) = delete;

    // Sets the row of (minIndex, maxIndex); a row with the same pair is replaced.
    void AddRow(int32_t minIndex, int32_t maxIndex, const StringToken& bodyPart,
                int32_t bodyRegion);

    // The first row in key order whose range holds the zone (both ends included); a row with
    // the empty body part and region 0 when none does.
    const Row& Find(int32_t zone) const;
    int32_t GetRegion(int32_t zone) const { return Find(zone).bodyRegion; }

    const RowMap& GetRows() const { return m_rows; }
    int32_t GetRowCount() const { return static_cast<int32_t>(m_rows.size()); }

private:
    RowMap m_rows;
};

class KRPropertyVector;

// Adds one row per element of the vector that holds a map, in element order, from the map's
// "MinIndex", "MaxIndex", "BodyPart" and "BodyRegion" (0 or the empty token when absent).
// Elements holding anything else are skipped.
void AddBodyPartRows(BodyPartTranslationTable& table, const KRPropertyVector& rows);
