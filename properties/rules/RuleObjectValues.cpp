/*
 * Builds the three value kinds that carry a counted rule object, and wraps each in a new holder.
 * The copy constructors and destructors are defaulted here rather than in the header, which only
 * forward declares the payload classes, while this file includes their full definitions.
 */
#include "properties/rules/RuleObjectValues.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/rules/BodyPartTranslationTable.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/IThrowResponse.h"

#include <new>

OperatorObjectValue::OperatorObjectValue(IPropertyMapOperator* op)
    : TypedPropertyValue(PayloadType(op)) {}
OperatorObjectValue::OperatorObjectValue(const OperatorObjectValue& other) = default;
OperatorObjectValue::~OperatorObjectValue() = default;

KRPropertyValueRef* OperatorObjectValue::MakeHandle(IPropertyMapOperator* op) {
    // The value takes its reference before the caller's temporary one could go.
    KRIntrusivePointer<IPropertyMapOperator> keep(op);
    return KRPropertyValueRef::Make(new (std::nothrow) OperatorObjectValue(op));
}

ThrowResponseValue::ThrowResponseValue(IThrowResponse* response)
    : TypedPropertyValue(PayloadType(response)) {}
ThrowResponseValue::ThrowResponseValue(const ThrowResponseValue& other) = default;
ThrowResponseValue::~ThrowResponseValue() = default;

KRPropertyValueRef* ThrowResponseValue::MakeHandle(IThrowResponse* response) {
    // For a response with no other holder, this pointer makes the count 1 and the value makes it
    // 2; on return 1 is left, the value's. If the value can't be allocated, this release is the
    // last and the response goes.
    KRIntrusivePointer<IThrowResponse> keep(response);
    return KRPropertyValueRef::Make(new (std::nothrow) ThrowResponseValue(response));
}

BodyPartTableValue::BodyPartTableValue(BodyPartTranslationTable* table)
    : TypedPropertyValue(PayloadType(table)) {}
BodyPartTableValue::BodyPartTableValue(const BodyPartTableValue& other) = default;
BodyPartTableValue::~BodyPartTableValue() = default;

KRPropertyValueRef* BodyPartTableValue::MakeHandle(BodyPartTranslationTable* table) {
    KRIntrusivePointer<BodyPartTranslationTable> keep(table);
    return KRPropertyValueRef::Make(new (std::nothrow) BodyPartTableValue(table));
}
