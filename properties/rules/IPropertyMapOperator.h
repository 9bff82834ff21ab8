#pragma once

#include "core/refs/KRURefCounted.h"
#include "properties/enums/KRPropertyType.h"

#include <cstdint>

class IKRPropertyContainer;

// A rule that changes a property container (a map, or an entity's properties) when applied.
// Shared by counted reference: values, lists and dispensers hold operators this way.
class IPropertyMapOperator : public KRURefCounted {
public:
    ~IPropertyMapOperator() override = default;

    // What the answer means is each kind's own (a fired operator's answer, a passed test).
    virtual bool Apply(IKRPropertyContainer& container) = 0;
    // The property type the operator is saved and loaded as; each kind answers its own.
    virtual int32_t TypeCode() const { return KRPropertyType::PropertyMapOperator; }
};
