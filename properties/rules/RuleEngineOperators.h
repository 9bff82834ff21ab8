#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/rules/IPredicate.h"
#include "properties/rules/IPropertyMapOperator.h"

#include <cstdint>

class IKRPropertyContainer;

// Operators that data describes with a map of their own: each is built from that map, keeps
// it, and answers its own type code.
class DescribedPropertyMapOperator : public IPropertyMapOperator {
public:
    // Takes a reference to the description (null allowed).
    explicit DescribedPropertyMapOperator(IKRPropertyContainer* description);
    ~DescribedPropertyMapOperator() override;

    IKRPropertyContainer* GetDescription() const { return m_description.Get(); }

private:
    KRIntrusivePointer<IKRPropertyContainer> m_description;
};

// 12005 "PropertySetter": sets the operated map's value under "KeyToSet" to the one its own
// map holds under that key. False, and nothing added, when the operated map lacks the key or
// holds a value of another class there.
class PropertySetter : public DescribedPropertyMapOperator {
public:
    explicit PropertySetter(IKRPropertyContainer* description);
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::PropertySetter; }
    const StringToken& GetKey() const { return m_key; }

private:
    StringToken m_key;
};

// 12008 "CountChangedOperator": adds "IntValue" to the count under "KeyToSet" (never below 0)
// and fires "Operator" when the count leaves or reaches 0, answering what the fired operator
// answers; otherwise true exactly when the count is 0. A count of another type is left alone
// (false).
class CountChangedOperator : public DescribedPropertyMapOperator {
public:
    explicit CountChangedOperator(IKRPropertyContainer* description);
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::CountChangedOperator; }

private:
    StringToken m_key;
    int32_t m_step = 0;
    KRIntrusivePointer<IPropertyMapOperator> m_fire;
};

// 12007 "PropertyMapOperatorApplier": applies the operator the operated map holds under
// "PropertyKey". False when the map holds none there.
class PropertyMapOperatorApplier : public DescribedPropertyMapOperator {
public:
    explicit PropertyMapOperatorApplier(IKRPropertyContainer* description);
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::PropertyMapOperatorApplier; }
    const StringToken& GetKey() const { return m_key; }

private:
    StringToken m_key;
};

// 12002 "PropertyMapOperatorPredicate": the operator, when the predicate passes on the
// operated map; false otherwise.
class PropertyMapOperatorPredicate final : public DescribedPropertyMapOperator {
public:
    // Null when either the predicate or the operator is missing: a guard that can never be
    // tested is refused rather than kept inert.
    static PropertyMapOperatorPredicate* Make(IPredicate* predicate, IPropertyMapOperator* op,
                                              IKRPropertyContainer* description);
    bool Apply(IKRPropertyContainer& container) override;
    int32_t TypeCode() const override { return KRPropertyType::PropertyMapOperatorPredicate; }
    IPropertyMapOperator* GetOperator() const { return m_operator.Get(); }

private:
    PropertyMapOperatorPredicate(IPredicate* predicate, IPropertyMapOperator* op,
                                 IKRPropertyContainer* description);

    KRIntrusivePointer<IPredicate> m_predicate;
    KRIntrusivePointer<IPropertyMapOperator> m_operator;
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

// The maker of the three kinds above from their description maps.
class RuleOperatorMaker final : public IRuleOperatorMaker {
public:
    PropertySetter* MakePropertySetter(IKRPropertyContainer* description) override;
    CountChangedOperator* MakeCountChangedOperator(IKRPropertyContainer* description) override;
    PropertyMapOperatorApplier*
    MakePropertyMapOperatorApplier(IKRPropertyContainer* description) override;
};
