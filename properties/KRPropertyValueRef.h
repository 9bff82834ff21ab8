#pragma once

class KRPropertyValue;

// The holder a container entry owns: one owning pointer to a value, possibly null.
class KRPropertyValueRef {
public:
    KRPropertyValueRef() = default;
    explicit KRPropertyValueRef(KRPropertyValue* value) : m_value(value) {}
    KRPropertyValueRef(const KRPropertyValueRef&) = delete;
    KRPropertyValueRef& operator=(const KRPropertyValueRef&) = delete;
    ~KRPropertyValueRef();

    KRPropertyValue* GetValue() const { return m_value; }
    bool HasValue() const { return m_value != nullptr; }
    // Takes ownership of value, deleting the one held before.
    void Reset(KRPropertyValue* value);
    // Gives up the value without deleting it.
    KRPropertyValue* Detach();

    // Assigns the other's value into this one when both hold a value; otherwise nothing.
    void AssignValue(const KRPropertyValueRef* other);

    // A new holder owning value (which may be null). Null when the holder cannot be made; the
    // value is deleted then, so that makers never leak what they built.
    static KRPropertyValueRef* Make(KRPropertyValue* value);
    // Deletes the holder with its value; null is ignored.
    static void Delete(KRPropertyValueRef* holder);
    // A new holder with a clone of the held value, or holding nothing. Null when memory runs
    // out.
    static KRPropertyValueRef* Clone(const KRPropertyValueRef* holder);

private:
    KRPropertyValue* m_value = nullptr;
};

// Unequal when both hold values that differ, or when exactly one holds a value. Either side
// may be null (treated as holding nothing).
bool operator!=(const KRPropertyValueRef& a, const KRPropertyValueRef& b);
bool HoldersDiffer(const KRPropertyValueRef* a, const KRPropertyValueRef* b);
