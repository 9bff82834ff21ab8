#pragma once

#include "properties/enums/IPropertyValueConverter.h"
#include "properties/enums/ValueConverterRegistry.h"

// "eBlendSpaceIDList" (30004) from a property vector of names: each element goes through the
// element converter (as a list element) and the integers of the values it gives make the
// list, in element order. Elements it cannot convert are left out. Only a list source
// (ValueConverterSourceKind::List) is taken; any other kind gives null.
class EnumListConverter final : public IPropertyValueConverter {
public:
    // Takes the element converter (null makes a converter that answers null).
    explicit EnumListConverter(IPropertyValueConverter* elementConverter);
    EnumListConverter(const EnumListConverter&) = delete;
    EnumListConverter& operator=(const EnumListConverter&) = delete;
    ~EnumListConverter() override;

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    IPropertyValueConverter* m_elementConverter;
    // Routines by source kind; they borrow the element converter.
    ValueConverterRegistry m_routines;
};
