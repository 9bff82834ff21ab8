#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/rules/IPropertyMapOperator.h"

#include <cstdint>

class IKRPropertyContainer;

// Operators of the game-state rule engine that values are made of by type code. The engine
// gives them their behaviour (Apply); here they are fixed by what their makers rely on: each
// is built from the "PropertyMapValue" map of its description, keeps that map, and answers
// its own type code.
class DescribedPropertyMapOperator : public IPropertyMapOperator {
public:
    // Takes a reference to the description (null allowed).
    explicit DescribedPropertyMapOperator(IKRPropertyContainer* description);
    ~DescribedPropertyMapOperator() override;

    IKRPropertyContainer* GetDescription() const { return m_description.Get(); }

private:
    KRIntrusivePointer<IKRPropertyContainer> m_description;
};

// 12005 "PropertySetter".
class PropertySetter : public DescribedPropertyMapOperator {
public:
    using DescribedPropertyMapOperator::DescribedPropertyMapOperator;
    int32_t TypeCode() const override { return KRPropertyType::PropertySetter; }
};

// 12008 "CountChangedOperator".
class CountChangedOperator : public DescribedPropertyMapOperator {
public:
    using DescribedPropertyMapOperator::DescribedPropertyMapOperator;
    int32_t TypeCode() const override { return KRPropertyType::CountChangedOperator; }
};

// 12007 "PropertyMapOperatorApplier".
class PropertyMapOperatorApplier : public DescribedPropertyMapOperator {
public:
    using DescribedPropertyMapOperator::DescribedPropertyMapOperator;
    int32_t TypeCode() const override { return KRPropertyType::PropertyMapOperatorApplier; }
};

// The rule engine's hook for making those three. Each answer is a new operator (count 0)
// built from the description, or null when the engine cannot make one.
class IRuleOperatorMaker {
public:
    virtual ~IRuleOperatorMaker() = default;

    virtual PropertySetter* MakePropertySetter(IKRPropertyContainer* description) = 0;
    virtual CountChangedOperator* MakeCountChangedOperator(IKRPropertyContainer* description) = 0;
    virtual PropertyMapOperatorApplier*
    MakePropertyMapOperatorApplier(IKRPropertyContainer* description) = 0;
};
