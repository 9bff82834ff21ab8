#pragma once

#include "core/strings/StringToken.h"

#include <new>

class XMLNodePools;

// One name="value" pair of a node. An attribute without a value holds the empty token, which
// reads as "". Attributes of nodes come from the attribute pool of the active set (or the
// heap) through Create, and `delete` gives them back to where they came from.
class KRUXMLAttribute {
public:
    KRUXMLAttribute() = default;
    explicit KRUXMLAttribute(const StringToken& name) : m_name(name) {}
    KRUXMLAttribute(const KRUXMLAttribute&) = delete;
    KRUXMLAttribute& operator=(const KRUXMLAttribute&) = delete;
    ~KRUXMLAttribute() = default;

    // A new attribute with that name and no value; null when the pool is exhausted.
    static KRUXMLAttribute* Create(const StringToken& name);
    // Runs the destructor and returns the memory to the set it came from, or the heap.
    static void operator delete(KRUXMLAttribute* attribute, std::destroying_delete_t);

    const StringToken& GetName() const { return m_name; }
    const StringToken& GetValue() const { return m_value; }
    const char* Name() const { return m_name.CStr(); }
    const char* Value() const { return m_value.CStr(); }
    StringToken& NameToken() { return m_name; }
    StringToken& ValueToken() { return m_value; }

    void SetName(const StringToken& name) { m_name = name; }
    void SetValue(const StringToken& value) { m_value = value; }
    void SetValue(const char* text) { m_value.Assign(text); }

    // Null for an attribute on the heap or on the stack.
    XMLNodePools* GetOrigin() const { return m_origin; }

private:
    StringToken m_name;
    StringToken m_value;
    XMLNodePools* m_origin = nullptr;
};
