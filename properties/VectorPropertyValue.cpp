/*
 * Defines the vector value's constructors and destructor where the full vector type is included,
 * and puts a new value over a given vector into a holder.
 */
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"

VectorPropertyValue::VectorPropertyValue(KRPropertyVector* vector)
    : TypedPropertyValue(PayloadType(vector)) {}
VectorPropertyValue::VectorPropertyValue(const VectorPropertyValue& other) = default;
VectorPropertyValue::~VectorPropertyValue() = default;

KRPropertyValueRef* MakeRefCountedValue(KRPropertyVector* vector) {
    return KRPropertyValueRef::Make(new (std::nothrow) VectorPropertyValue(vector));
}
