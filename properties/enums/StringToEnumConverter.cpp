/*
 * Keeps one map from name tokens to values, searches it in both directions, and passes every miss
 * to a virtual default so that a derived converter can work out an answer.
 */
#include "properties/enums/StringToEnumConverter.h"

StringToEnumConverter::StringToEnumConverter() = default;

StringToEnumConverter::StringToEnumConverter(const StringToEnumConverter& other) = default;

StringToEnumConverter&
StringToEnumConverter::operator=(const StringToEnumConverter& other) = default;

StringToEnumConverter::~StringToEnumConverter() = default;

int32_t StringToEnumConverter::GetDefaultValue(const StringToken& /*name*/) const {
    return 0;
}

StringToken StringToEnumConverter::GetDefaultName(int32_t /*value*/) const {
    return {};
}

void StringToEnumConverter::AddName(const char* text, int32_t value) {
    m_entries.insert_or_assign(StringToken(text), value);
}

int32_t StringToEnumConverter::GetValue(const StringToken& name) const {
    const auto it = m_entries.find(name);
    return it != m_entries.end() ? it->second : GetDefaultValue(name);
}

StringToken StringToEnumConverter::GetName(int32_t value) const {
    // The map is ordered by token, so this direction is a linear scan; when two names share a
    // value, the token that sorts first wins, whichever was added first.
    for (const auto& [token, entryValue] : m_entries) {
        if (entryValue == value) {
            return token;
        }
    }
    return GetDefaultName(value);
}
