#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/TypedPropertyValue.h"

class BodyPartTranslationTable;
class IPropertyMapOperator;
class IThrowResponse;
class KRPropertyValueRef;

// Values that hold a whole rule object by counted reference (null allowed). Clones share the
// object; it goes when the last holder lets go. They compare by the object's address.

// Property-map operators: the object dispenser and every other operator kind.
class OperatorObjectValue final
    : public TypedPropertyValue<OperatorObjectValue, KRIntrusivePointer<IPropertyMapOperator>,
                                KRValueFamily::Distinct, true> {
public:
    explicit OperatorObjectValue(IPropertyMapOperator* op);
    OperatorObjectValue(const OperatorObjectValue& other);
    ~OperatorObjectValue() override;
    IPropertyMapOperator* Get() const { return m_payload.Get(); }

    // A new holder of a new value holding op (one more reference); the caller owns it.
    static KRPropertyValueRef* MakeHandle(IPropertyMapOperator* op);
};

// 20003 "ThrowResponse".
class ThrowResponseValue final
    : public TypedPropertyValue<ThrowResponseValue, KRIntrusivePointer<IThrowResponse>,
                                KRValueFamily::Distinct, true> {
public:
    explicit ThrowResponseValue(IThrowResponse* response);
    ThrowResponseValue(const ThrowResponseValue& other);
    ~ThrowResponseValue() override;
    IThrowResponse* Get() const { return m_payload.Get(); }

    static KRPropertyValueRef* MakeHandle(IThrowResponse* response);
};

// 30002 "SATBodyPartTranslationTableSmPtr".
class BodyPartTableValue final
    : public TypedPropertyValue<BodyPartTableValue, KRIntrusivePointer<BodyPartTranslationTable>,
                                KRValueFamily::Distinct, true> {
public:
    explicit BodyPartTableValue(BodyPartTranslationTable* table);
    BodyPartTableValue(const BodyPartTableValue& other);
    ~BodyPartTableValue() override;
    BodyPartTranslationTable* Get() const { return m_payload.Get(); }

    static KRPropertyValueRef* MakeHandle(BodyPartTranslationTable* table);
};
