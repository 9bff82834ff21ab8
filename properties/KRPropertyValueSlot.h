#pragma once

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"

#include <cstdint>

class KRPropertyValue;
class StringToken;

// Holds the one value its owner builds before handing it on (the interface builds the
// arguments of its movie calls from slots). Each setter replaces the value held before.
class KRPropertyValueSlot {
public:
    KRPropertyValueSlot() = default;
    ~KRPropertyValueSlot();
    KRPropertyValueSlot(const KRPropertyValueSlot&) = delete;
    KRPropertyValueSlot& operator=(const KRPropertyValueSlot&) = delete;

    void SetInt(int32_t value);
    void SetFloat(float value);
    // An 8-bit string value; the argument's buffer goes with it.
    void SetString(KRString text);
    // A UnicodeStringValue; the argument's buffer goes with it.
    void SetUnicodeString(KRUnicodeString text);
    // An IdentifierPropertyValue.
    void SetStringToken(const StringToken& token);
    // A StringTokenValue.
    void SetToken(const StringToken& token);

    // Null when empty, or when the last value could not be made.
    KRPropertyValue* GetValue() const { return m_value; }
    // Hands the value over; the slot is empty afterwards.
    KRPropertyValue* Detach();
    void Clear();

private:
    void Replace(KRPropertyValue* value);

    KRPropertyValue* m_value = nullptr;
};
