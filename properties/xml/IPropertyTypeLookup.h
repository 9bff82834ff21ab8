#pragma once

#include <cstdint>

class StringToken;

// The fixed type of a property key, as the property schema knows it. The CDATA form carries
// no type name, so its key decides.
class IPropertyTypeLookup {
public:
    virtual ~IPropertyTypeLookup() = default;

    // True and the key's type code in code when the key is known; false and code untouched
    // otherwise.
    virtual bool FindTypeCode(const StringToken& key, int32_t& code) const = 0;
};
