/*
 * Keeps an enum's rows in the order they were added and answers lookups by scanning from the
 * front. The lookups return references into the row array, and adding a row may move that array,
 * so a table has to be filled before anyone keeps a result. A result must not outlive its table
 * either.
 */
#include "properties/enums/EnumNameTable.h"

#include "core/strings/KRString.h"

#include <cassert>
#include <cstring>

namespace {

// Has static lifetime because lookups on a table without rows return a reference to it.
const EnumNameRow kEmptyRow{0, ""};

} // namespace

EnumNameTable::EnumNameTable(const KRString& typeName) : m_name(typeName) {}

EnumNameTable::~EnumNameTable() = default;

void EnumNameTable::AddRow(const EnumNameRow& row) {
    m_rows.push_back(row);
}

void EnumNameTable::Reserve(int32_t count) {
    // A negative count cast to size_t would turn into an enormous request, so it is dropped along
    // with zero.
    if (count > 0) {
        m_rows.reserve(static_cast<size_t>(count));
    }
}

const EnumNameRow& EnumNameTable::DefaultRow() const {
    return m_rows.empty() ? kEmptyRow : m_rows.front();
}

const EnumNameRow& EnumNameTable::GetRow(int32_t index) const {
    if (index < 0 || index >= GetCount()) {
        assert(!"EnumNameTable::GetRow: index out of range");
        return DefaultRow();
    }
    return m_rows[static_cast<size_t>(index)];
}

const EnumNameRow& EnumNameTable::FindByValue(int32_t value) const {
    for (const EnumNameRow& row : m_rows) {
        if (row.value == value) {
            return row;
        }
    }
    return DefaultRow();
}

const EnumNameRow& EnumNameTable::FindByName(const char* name) const {
    if (name != nullptr) {
        for (const EnumNameRow& row : m_rows) {
            // strcmp compares as unsigned char and stops at the first difference, the
            // terminator included, so a prefix never matches.
            if (row.name != nullptr && std::strcmp(row.name, name) == 0) {
                return row;
            }
        }
    }
    return DefaultRow();
}

EnumNameTable MakeEnumNameTable(const char* typeName, std::span<const EnumNameRow> rows) {
    EnumNameTable table{KRString(typeName)};
    table.Reserve(static_cast<int32_t>(rows.size()));
    for (const EnumNameRow& row : rows) {
        table.AddRow(row);
    }
    return table;
}
