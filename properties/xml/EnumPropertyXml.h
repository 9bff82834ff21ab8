#pragma once

#include "properties/xml/IPropertyLoader.h"
#include "properties/xml/IPropertyValueSaver.h"

#include <cstdint>

class EnumNameTable;
class StringToken;

// Enum-typed properties in XML are written by name. Reading differs from the name tables'
// own lookup on purpose: a name no row has (or a missing "val") gives the table's last row,
// which is what the game's data was authored against.

// The value of the first row whose name is the text, byte for byte; the last row's value
// when none is; 0 for a table without rows. The empty token matches only an empty row name.
int32_t EnumValueByName(const StringToken& text, const EnumNameTable& table);
// The interned name of the first row holding value, or the empty token when no row does.
StringToken EnumNameByValue(int32_t value, const EnumNameTable& table);

// The loader of one enum type code: "val" read as a name, an enum value of that code made.
template <int32_t kCode>
class EnumPropertyLoader final : public IPropertyValueLoader {
public:
    static constexpr int32_t kTypeCode = kCode;
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;
};

// The saver of one enum type code: "val" set to the name of the number held by any 32-bit
// integer value (empty for a number the table lacks); values of other families it refuses.
template <int32_t kCode>
class EnumPropertySaver final : public IPropertyValueSaver {
public:
    static constexpr int32_t kTypeCode = kCode;
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;
};

// A new loader or saver for a table-backed enum type code (14, 40002-40026, 40028-40032,
// 40035-40042), or null for any other code.
IPropertyValueLoader* NewEnumPropertyLoader(int32_t typeCode);
IPropertyValueSaver* NewEnumPropertySaver(int32_t typeCode);
