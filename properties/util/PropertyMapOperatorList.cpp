#include "properties/util/PropertyMapOperatorList.h"

#include "core/util/IRandomGenerator.h"
#include "properties/rules/IdValueTable.h"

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

bool PropertyMapOperatorList::Apply(IKRPropertyContainer& container) {
    ApplyEach(container);
    return true;
}

bool EntityOperatorListValue::Apply(IKRPropertyContainer& container) {
    ApplyEach(container);
    return true;
}

bool TypedValueList::Apply(IKRPropertyContainer& container) {
    if (m_operators.empty()) {
        return false;
    }
    const int32_t count = Count();
    int32_t index = m_random != nullptr ? m_random->RandomIndex(count) : 0;
    if (index < 0 || index >= count) {
        index = 0;
    }
    const KRIntrusivePointer<IPropertyMapOperator> held(m_operators[static_cast<size_t>(index)]);
    return held->Apply(container);
}

bool StateCycler::Apply(IKRPropertyContainer& container) {
    if (m_operators.empty()) {
        return false;
    }
    IdValueTable* table = IdValueTable::GetOrCreate(container);
    if (table == nullptr) {
        return false;
    }
    const KRIntrusivePointer<IdValueTable> keep(table);
    const int32_t count = Count();
    int32_t index = *table->GetCounter(m_id, 0);
    // A turn saved while the list was longer starts the cycle again.
    if (index < 0 || index >= count) {
        index = 0;
    }
    const KRIntrusivePointer<IPropertyMapOperator> held(m_operators[static_cast<size_t>(index)]);
    const bool result = held->Apply(container);
    // Looked up again: the operator may have added counters (which moves them) or replaced
    // the table.
    if (IdValueTable* now = IdValueTable::GetOrCreate(container)) {
        *now->GetCounter(m_id, 0) = (index + 1) % count;
    }
    return result;
}
