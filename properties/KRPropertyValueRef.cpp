/*
 * Implements single ownership of a property value by its holder, which deletes the value on
 * destruction or Reset and lets it go on Detach. Clone builds its result through Make, and
 * assignment and comparison call the values' virtual methods once null and empty sides have been
 * dealt with.
 */
#include "properties/KRPropertyValueRef.h"

#include "properties/KRPropertyValue.h"

#include <new>

KRPropertyValueRef::~KRPropertyValueRef() {
    delete m_value;
}

void KRPropertyValueRef::Reset(KRPropertyValue* value) {
    // Without this test the holder would keep a pointer to the value it had just deleted.
    if (value == m_value) {
        return;
    }
    KRPropertyValue* old = m_value;
    m_value = value;
    delete old;
}

KRPropertyValue* KRPropertyValueRef::Detach() {
    KRPropertyValue* value = m_value;
    m_value = nullptr;
    return value;
}

void KRPropertyValueRef::AssignValue(const KRPropertyValueRef* other) {
    if (other == nullptr || m_value == nullptr || other->m_value == nullptr) {
        return;
    }
    m_value->Assign(*other->m_value);
}

KRPropertyValueRef* KRPropertyValueRef::Make(KRPropertyValue* value) {
    auto* holder = new (std::nothrow) KRPropertyValueRef(value);
    if (holder == nullptr) {
        delete value;
    }
    return holder;
}

void KRPropertyValueRef::Delete(KRPropertyValueRef* holder) {
    delete holder;
}

KRPropertyValueRef* KRPropertyValueRef::Clone(const KRPropertyValueRef* holder) {
    KRPropertyValue* copy = nullptr;
    if (holder != nullptr && holder->m_value != nullptr) {
        copy = holder->m_value->Clone();
    }
    // A null or empty source still gives a holder, one without a value.
    return Make(copy);
}

bool HoldersDiffer(const KRPropertyValueRef* a, const KRPropertyValueRef* b) {
    const KRPropertyValue* first = a != nullptr ? a->GetValue() : nullptr;
    const KRPropertyValue* second = b != nullptr ? b->GetValue() : nullptr;
    if (first != nullptr && second != nullptr) {
        return first->NotEqual(*second);
    }
    // At least one side is empty here: a value against nothing gives true, nothing against nothing
    // gives false.
    return (first != nullptr) != (second != nullptr);
}

bool operator!=(const KRPropertyValueRef& a, const KRPropertyValueRef& b) {
    return HoldersDiffer(&a, &b);
}
