#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/rules/IPropertyMapOperator.h"

#include <cstdint>
#include <vector>

// An operator made of sub-operators, each held with a reference. What applying it means is
// the subclass's choice.
class CompositePropertyMapOperator : public IPropertyMapOperator {
public:
    CompositePropertyMapOperator() = default;
    ~CompositePropertyMapOperator() override = default;

    void Reserve(int32_t count);
    // Null is ignored.
    void Add(IPropertyMapOperator* subOperator);

    int32_t Count() const { return static_cast<int32_t>(m_operators.size()); }
    // Null for an index out of range.
    IPropertyMapOperator* At(int32_t index) const;

protected:
    // Every sub-operator in list order, none skipped.
    void ApplyEach(IKRPropertyContainer& container);

    std::vector<KRIntrusivePointer<IPropertyMapOperator>> m_operators;
};

// "PropertyMapOperatorList": applies its sub-operators in order.
class PropertyMapOperatorList : public CompositePropertyMapOperator {
public:
    void Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::PropertyMapOperatorList; }
};

// "EntityOperatorList": the operators of an entity's rule list, applied in document order.
// Held in an entry through an OperatorObjectValue.
class EntityOperatorListValue : public CompositePropertyMapOperator {
public:
    void Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::EntityOperatorList; }
};
