#include "properties/util/PropertyMapOperatorList.h"

void CompositePropertyMapOperator::Reserve(int32_t count) {
    if (count > 0) {
        m_operators.reserve(static_cast<size_t>(count));
    }
}

void CompositePropertyMapOperator::Add(IPropertyMapOperator* subOperator) {
    if (subOperator != nullptr) {
        m_operators.emplace_back(subOperator);
    }
}

IPropertyMapOperator* CompositePropertyMapOperator::At(int32_t index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return m_operators[static_cast<size_t>(index)].Get();
}

void CompositePropertyMapOperator::ApplyEach(IKRPropertyContainer& container) {
    // Indexed, and each operator held for its call: an operator may add to the list, or drop
    // the last reference that others had to it, while it runs. The list holds itself too
    // when it is shared, since an operator may replace the entry that holds the list.
    const bool shared = GetRefCount() > 0;
    if (shared) {
        AddRef();
    }
    for (size_t i = 0; i < m_operators.size(); ++i) {
        const KRIntrusivePointer<IPropertyMapOperator> held(m_operators[i]);
        held->Apply(container);
    }
    if (shared) {
        Release();
    }
}

void PropertyMapOperatorList::Apply(IKRPropertyContainer& container) {
    ApplyEach(container);
}

void EntityOperatorListValue::Apply(IKRPropertyContainer& container) {
    ApplyEach(container);
}
