/*
 * Builds one property value at a time and owns it until Detach hands it over. The setters allocate
 * a value of their class and pass it to Replace, which deletes the previous one; a failed
 * allocation leaves the slot empty.
 */
#include "properties/KRPropertyValueSlot.h"

#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

KRPropertyValueSlot::~KRPropertyValueSlot() {
    DeleteObject(m_value);
}

void KRPropertyValueSlot::Replace(KRPropertyValue* value) {
    // There is no test for the value already held, so callers must pass a new object or null.
    DeleteObject(m_value);
    m_value = value;
}

void KRPropertyValueSlot::SetInt(int32_t value) {
    Replace(new (std::nothrow) IntPropertyValue(value));
}

void KRPropertyValueSlot::SetFloat(float value) {
    Replace(new (std::nothrow) FloatPropertyValue(value));
}

void KRPropertyValueSlot::SetString(KRString text) {
    Replace(new (std::nothrow) StringPropertyValue(text));
    text.Clear();
}

void KRPropertyValueSlot::SetUnicodeString(KRUnicodeString text) {
    Replace(new (std::nothrow) UnicodeStringValue(text));
    text.Clear();
}

void KRPropertyValueSlot::SetStringToken(const StringToken& token) {
    Replace(new (std::nothrow) IdentifierPropertyValue(token));
}

void KRPropertyValueSlot::SetToken(const StringToken& token) {
    Replace(new (std::nothrow) StringTokenValue(token));
}

KRPropertyValue* KRPropertyValueSlot::Detach() {
    KRPropertyValue* value = m_value;
    // Clearing the pointer keeps the destructor from deleting a value that now belongs to the
    // caller.
    m_value = nullptr;
    return value;
}

void KRPropertyValueSlot::Clear() {
    Replace(nullptr);
}
