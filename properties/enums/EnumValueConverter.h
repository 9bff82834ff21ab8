#pragma once

#include "properties/enums/IPropertyValueConverter.h"

#include <cstdint>

class EnumNameTable;
class ValueConverterRegistry;

// Makes the enum value of type code kCode from a name in a string value ("string"), through
// the enum's name table: a name the table lacks (another case, blanks around it) gives the
// table's first row, as everywhere names are read. Other sources give null. Instantiated for
// every enum type code in EnumValueConverter.cpp.
template <int32_t kCode>
class EnumValueConverter final : public IPropertyValueConverter {
public:
    static constexpr int32_t kTypeCode = kCode;

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

    // The table whose names this converter reads.
    static const EnumNameTable& GetTable();
};

// A new converter for an enum type code (14, 40002-40026, 40028-40032, 40035-40042), or null
// for any other code.
IPropertyValueConverter* NewEnumValueConverter(int32_t typeCode);

// Registers a converter for every enum type code, and the "eBlendSpaceIDList" converter
// under 30004. False when one could not be made or registered (the rest are still there).
bool RegisterEnumValueConverters(ValueConverterRegistry& registry);
