#pragma once

#include <cstdint>

class KRPropertyValueRef;

// What a converter is handed. Most converters pass the kind on to the converters they call
// and never look at it; the list converters pick their routine by it.
struct ValueConverterSourceKind {
    enum Kind : int32_t {
        ListElement = 12, // one element of a list being converted
        List = 13,        // a property vector whose elements are to be converted one by one
    };
};

// Turns a value in the plain form a file or script gave it (a name in a string value, a map
// of plain entries) into a value of the type its key is meant to have. Registries keep
// converters under property type codes and own them.
class IPropertyValueConverter {
public:
    virtual ~IPropertyValueConverter() = default;

    // A new holder for the caller, or null when the source is missing or not what this
    // converter takes. The source is only read.
    virtual KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) = 0;

protected:
    IPropertyValueConverter() = default;
    IPropertyValueConverter(const IPropertyValueConverter&) = default;
    IPropertyValueConverter& operator=(const IPropertyValueConverter&) = default;
};
