#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>
#include <span>
#include <vector>

class KRString;

// One row of an enum's name table. The name is a literal of the program: never copied, owned
// or freed.
struct EnumNameRow {
    int32_t value;
    const char* name;
};

// Values and names of one enum, in the order the rows were added. Both lookups answer the
// first match in that order, and the first row for anything they do not find, so row 0 is
// the enum's default for unknown text. Built once by the enum's getter and then read only;
// main thread only.
class EnumNameTable {
public:
    // An empty table named after the enum's type (the empty token for an empty name).
    explicit EnumNameTable(const KRString& typeName);
    EnumNameTable(const EnumNameTable& other) = default;
    EnumNameTable(EnumNameTable&& other) noexcept = default;
    EnumNameTable& operator=(const EnumNameTable& other) = default;
    EnumNameTable& operator=(EnumNameTable&& other) noexcept = default;
    virtual ~EnumNameTable();

    // Appends a copy of the row; duplicates are not checked (the first one wins lookups).
    void AddRow(const EnumNameRow& row);
    // Makes room for count rows, so that a getter allocates the row array once.
    void Reserve(int32_t count);

    int32_t GetCount() const { return static_cast<int32_t>(m_rows.size()); }
    // Index from 0 to GetCount() - 1. Anything else is a caller's bug: it asserts in debug
    // builds and answers the default row otherwise.
    const EnumNameRow& GetRow(int32_t index) const;

    // The first row with this value, or the first row of the table.
    const EnumNameRow& FindByValue(int32_t value) const;
    // The first row whose name equals the text exactly (case-sensitive, whole string), or the
    // first row of the table. A null text matches nothing.
    const EnumNameRow& FindByName(const char* name) const;

    const StringToken& GetName() const { return m_name; }

private:
    // Row 0, or a row of value 0 and empty name for a table without rows (never built so,
    // but a lookup on one must not read past the array).
    const EnumNameRow& DefaultRow() const;

    std::vector<EnumNameRow> m_rows;
    StringToken m_name;
};

// The body of an enum getter: a table of the given type name holding the rows in order.
EnumNameTable MakeEnumNameTable(const char* typeName, std::span<const EnumNameRow> rows);
