/*
 * Keeps two typed holders together, deletes both when the pair dies, and wraps a pair in a holder
 * of its own.
 */
#include "properties/PropertyPairValue.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"

PropertyPairValue::PropertyPairValue(int32_t firstType, KRPropertyValueRef* first,
                                     int32_t secondType, KRPropertyValueRef* second)
    : m_firstType(firstType), m_first(first), m_secondType(secondType), m_second(second) {}

PropertyPairValue::~PropertyPairValue() {
    KRPropertyValueRef::Delete(m_first);
    KRPropertyValueRef::Delete(m_second);
}

KRPropertyValueRef* PropertyPairValue::Wrap(PropertyPairValue* pair) {
    // With nothrow, a failed allocation hands Make a null value instead of throwing.
    return KRPropertyValueRef::Make(new (std::nothrow) PairPropertyValue(pair));
}
