#pragma once

#include "core/strings/StringToken.h"

#include <cstddef>
#include <cstdint>
#include <map>

// Map from name token to enum value, filled by a derived class's constructor. Names that are
// not in the map and values that no name has are answered by the two virtual defaults, which
// derived converters override (the input-key converter reads a key from the name's first
// character). Entries are ordered by token identity, not by text. Main thread only.
class StringToEnumConverter {
public:
    using EntryMap = std::map<StringToken, int32_t>;

    StringToEnumConverter();
    StringToEnumConverter(const StringToEnumConverter& other);
    StringToEnumConverter& operator=(const StringToEnumConverter& other);
    virtual ~StringToEnumConverter();

    // The answer for a name that is not in the map; 0 here.
    virtual int32_t GetDefaultValue(const StringToken& name) const;
    // The answer for a value that no entry has; the empty token here.
    virtual StringToken GetDefaultName(int32_t value) const;

    // Sets the value of the text's token; a second call with the same text overwrites it.
    void AddName(const char* text, int32_t value);

    int32_t GetValue(const StringToken& name) const;
    // The key of the first entry in map order with this value.
    StringToken GetName(int32_t value) const;

    size_t GetCount() const { return m_entries.size(); }
    const EntryMap& GetEntries() const { return m_entries; }

private:
    EntryMap m_entries;
};
