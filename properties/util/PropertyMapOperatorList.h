#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/rules/IPropertyMapOperator.h"

#include <cstdint>

class IRandomGenerator;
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
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::PropertyMapOperatorList; }
};

// "PropertyMapOperatorRandom": applies one of its operators picked at random, answering
// what that one answers. An empty list does nothing and answers false.
class TypedValueList final : public CompositePropertyMapOperator {
public:
    // The source is not owned (null always picks the first).
    explicit TypedValueList(IRandomGenerator* random) : m_random(random) {}
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::PropertyMapOperatorRandom; }

private:
    IRandomGenerator* m_random;
};

// "StateCycler": applies its operators in turn, one per application. The turn is kept in the
// operated map under the cycler's id, so that every map cycles on its own. An empty list does
// nothing and answers false.
class StateCycler final : public CompositePropertyMapOperator {
public:
    explicit StateCycler(uint32_t id) : m_id(id) {}
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::StateCycler; }
    uint32_t GetId() const { return m_id; }

private:
    uint32_t m_id;
};

// "EntityOperatorList": the operators of an entity's rule list, applied in document order.
// Held in an entry through an OperatorObjectValue.
class EntityOperatorListValue : public CompositePropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::EntityOperatorList; }
};
