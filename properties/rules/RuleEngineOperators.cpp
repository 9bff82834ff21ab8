#include "properties/rules/RuleEngineOperators.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValue.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"

#include <cstdint>
#include <new>
#include <typeinfo>

namespace {

const StringToken& KeyToSetKey() {
    static const StringToken key("KeyToSet");
    return key;
}

const StringToken& OperatorKey() {
    static const StringToken key("Operator");
    return key;
}

// The operator a value holds, or null for any other value.
IPropertyMapOperator* OperatorIn(const KRPropertyValueRef* holder) {
    const auto* held =
        PayloadAs<OperatorObjectValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return held != nullptr ? held->Get() : nullptr;
}

StringToken TokenIn(const IKRPropertyContainer* description, const StringToken& key) {
    return description != nullptr ? rule_description::ReadToken(*description, key, StringToken())
                                  : StringToken();
}

} // namespace

DescribedPropertyMapOperator::DescribedPropertyMapOperator(IKRPropertyContainer* description)
    : m_description(description) {}

DescribedPropertyMapOperator::~DescribedPropertyMapOperator() = default;

PropertySetter::PropertySetter(IKRPropertyContainer* description)
    : DescribedPropertyMapOperator(description), m_key(TokenIn(description, KeyToSetKey())) {}

bool PropertySetter::Apply(IKRPropertyContainer& container) {
    IKRPropertyContainer* own = GetDescription();
    if (own == nullptr || m_key.IsEmpty()) {
        return false;
    }
    // Looked up through every layer, so a value an entity has from its description counts.
    KRPropertyValueRef* target = container.Get(m_key);
    const KRPropertyValueRef* source = own->Find(m_key);
    KRPropertyValue* targetValue = target != nullptr ? target->GetValue() : nullptr;
    const KRPropertyValue* sourceValue = source != nullptr ? source->GetValue() : nullptr;
    if (targetValue == nullptr || sourceValue == nullptr ||
        typeid(*targetValue) != typeid(*sourceValue)) {
        return false;
    }
    if (container.Find(m_key) == target) {
        targetValue->Assign(*sourceValue);
        return true;
    }
    // An inherited value is shared by every map over the same description: the write goes
    // into an own entry that shadows it.
    KRPropertyValueRef* shadow = KRPropertyValueRef::Clone(target);
    if (shadow == nullptr || !shadow->HasValue()) {
        KRPropertyValueRef::Delete(shadow);
        return false;
    }
    shadow->GetValue()->Assign(*sourceValue);
    container.Set(m_key, shadow);
    return true;
}

CountChangedOperator::CountChangedOperator(IKRPropertyContainer* description)
    : DescribedPropertyMapOperator(description), m_key(TokenIn(description, KeyToSetKey())) {
    if (description != nullptr) {
        static const StringToken stepKey("IntValue");
        m_step = rule_description::ReadInt(*description, stepKey, 0);
        m_fire.AssignFrom(OperatorIn(description->Get(OperatorKey())));
    }
}

bool CountChangedOperator::Apply(IKRPropertyContainer& container) {
    if (m_key.IsEmpty()) {
        return false;
    }
    // The count may come from a description under the map; the new count is the map's own.
    int32_t before = 0;
    const KRPropertyValueRef* held = container.Get(m_key);
    if (held != nullptr && held->HasValue()) {
        const int32_t* count = PayloadAs<IntPropertyValue>(held->GetValue());
        if (count == nullptr) {
            return false;
        }
        before = *count;
    }
    const int64_t sum = static_cast<int64_t>(before) + m_step;
    const int32_t after = sum < 0 ? 0 : (sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum));
    KRPropertyMap::SetInt(container, m_key, after);
    if ((before == 0) != (after == 0)) {
        const KRIntrusivePointer<IPropertyMapOperator> fire(m_fire);
        return fire ? fire->Apply(container) : false;
    }
    return after == 0;
}

PropertyMapOperatorApplier::PropertyMapOperatorApplier(IKRPropertyContainer* description)
    : DescribedPropertyMapOperator(description) {
    static const StringToken propertyKey("PropertyKey");
    m_key = TokenIn(description, propertyKey);
}

bool PropertyMapOperatorApplier::Apply(IKRPropertyContainer& container) {
    if (m_key.IsEmpty()) {
        return false;
    }
    // Held for the call: the operator may replace the entry that holds it.
    const KRIntrusivePointer<IPropertyMapOperator> op(OperatorIn(container.Get(m_key)));
    if (!op || op.Get() == this) {
        return false;
    }
    // Data can name keys in a ring (A applies what B holds, which applies what A holds, or a
    // list under A that applies A): the rules run on the main thread only, so one count of
    // the appliers now running bounds the chain instead of the stack.
    static int32_t s_running = 0;
    constexpr int32_t kMostNested = 64;
    if (s_running >= kMostNested) {
        return false;
    }
    ++s_running;
    const bool result = op->Apply(container);
    --s_running;
    return result;
}

PropertyMapOperatorPredicate::PropertyMapOperatorPredicate(IPredicate* predicate,
                                                           IPropertyMapOperator* op,
                                                           IKRPropertyContainer* description)
    : DescribedPropertyMapOperator(description), m_predicate(predicate), m_operator(op) {}

PropertyMapOperatorPredicate*
PropertyMapOperatorPredicate::Make(IPredicate* predicate, IPropertyMapOperator* op,
                                   IKRPropertyContainer* description) {
    if (predicate == nullptr || op == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) PropertyMapOperatorPredicate(predicate, op, description);
}

bool PropertyMapOperatorPredicate::Apply(IKRPropertyContainer& container) {
    if (!m_predicate->Evaluate(container)) {
        return false;
    }
    const KRIntrusivePointer<IPropertyMapOperator> op(m_operator);
    return op->Apply(container);
}

PropertySetter* RuleOperatorMaker::MakePropertySetter(IKRPropertyContainer* description) {
    return new (std::nothrow) PropertySetter(description);
}

CountChangedOperator*
RuleOperatorMaker::MakeCountChangedOperator(IKRPropertyContainer* description) {
    return new (std::nothrow) CountChangedOperator(description);
}

PropertyMapOperatorApplier*
RuleOperatorMaker::MakePropertyMapOperatorApplier(IKRPropertyContainer* description) {
    return new (std::nothrow) PropertyMapOperatorApplier(description);
}
