#pragma once

#include "core/refs/KRURefCounted.h"

#include <cstdint>

class KRPropertyValueRef;

// The object of a "propertypair" value: two typed holders with their type codes, shared by
// counted reference. Owns both holders (either may be null).
class PropertyPairValue : public KRURefCounted {
public:
    // Takes ownership of both holders.
    PropertyPairValue(int32_t firstType, KRPropertyValueRef* first, int32_t secondType,
                      KRPropertyValueRef* second);
    ~PropertyPairValue() override;

    PropertyPairValue(const PropertyPairValue&) = delete;
    PropertyPairValue& operator=(const PropertyPairValue&) = delete;

    KRPropertyValueRef* First() const { return m_first; }
    KRPropertyValueRef* Second() const { return m_second; }
    int32_t* FirstType() { return &m_firstType; }
    int32_t* SecondType() { return &m_secondType; }
    const int32_t* FirstType() const { return &m_firstType; }
    const int32_t* SecondType() const { return &m_secondType; }

    // A new holder of a new PairPropertyValue referring to pair: a holder holding nothing
    // when the value cannot be made, null when the holder cannot.
    static KRPropertyValueRef* Wrap(PropertyPairValue* pair);

private:
    int32_t m_firstType;
    KRPropertyValueRef* m_first;
    int32_t m_secondType;
    KRPropertyValueRef* m_second;
};
