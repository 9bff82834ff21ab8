#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>
#include <new>

class XMLNodePools;

// One name="value" pair of a node. An attribute without a value holds the empty token, which
// reads as "". Attributes of nodes come from the attribute pool of the active set (or the
// heap) through Create, and `delete` gives them back to where they came from.
//
// A value read by the parser into a document may be held as the document's own copy of its
// text (NUL-terminated, owned by the document) and becomes a token only when first asked for
// as one; the text getters and the typed getters of elements read it as it stands.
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
    // The value as a token, interned now when it was held as text.
    const StringToken& GetValue() const;
    const char* Name() const { return m_name.CStr(); }
    // The value's characters ("" without a value), without making a token of them.
    const char* Value() const { return m_text != nullptr ? m_text : m_value.CStr(); }
    // False without a value or for an empty one.
    bool HasValueText() const { return m_text != nullptr || !m_value.IsEmpty(); }
    StringToken& NameToken() { return m_name; }
    // The value token for writing or reading; a value held as text is interned first.
    StringToken& ValueToken();

    void SetName(const StringToken& name) { m_name = name; }
    void SetValue(const StringToken& value) {
        m_text = nullptr;
        m_value = value;
    }
    void SetValue(const char* text) {
        m_text = nullptr;
        m_value.Assign(text);
    }
    // The value becomes text that outlives the attribute's use of it (a document's copy):
    // NUL-terminated and not empty. Its length is counted only if it is made a token, which
    // keeps the attribute at four words.
    void SetValueText(const char* text) {
        m_value.Release();
        m_text = text;
    }
    // Takes other's value in whatever form it holds it.
    void TakeValueFrom(KRUXMLAttribute& other);

    // Null for an attribute on the heap or on the stack.
    XMLNodePools* GetOrigin() const { return m_origin; }

private:
    StringToken m_name;
    mutable StringToken m_value;
    // The value's text when it has not been made a token (then m_value is empty).
    mutable const char* m_text = nullptr;
    XMLNodePools* m_origin = nullptr;
};
