#pragma once

#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLNode.h"
#include "core/xml/XMLNodePools.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

// One name="value" pair of a node. An attribute without a value holds the empty token, which
// reads as "". Attributes of nodes come from the attribute pool of the active set (or the
// heap) through Create, and `delete` gives them back to where they came from.
//
// A name or a value read by the parser into a document may be held as the document's own copy
// of its text (NUL-terminated, not empty, owned by the document) and becomes a token only when
// first asked for as one; the text getters, the name comparisons and the typed getters of
// elements read it as it stands.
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

    // The name as a token, interned now when it was held as text.
    const StringToken& GetName() const;
    // The value as a token, interned now when it was held as text.
    const StringToken& GetValue() const;
    const char* Name() const { return m_nameText != nullptr ? m_nameText : m_name.CStr(); }
    // The value's characters ("" without a value), without making a token of them.
    const char* Value() const { return m_text != nullptr ? m_text : m_value.CStr(); }
    // False without a value or for an empty one.
    bool HasValueText() const { return m_text != nullptr || !m_value.IsEmpty(); }
    // False without a name or for an empty one.
    bool HasNameText() const { return m_nameText != nullptr || !m_name.IsEmpty(); }
    // Whether GetName would answer name, without making a token of a name held as text.
    bool NameIs(const StringToken& name) const {
        return m_nameText == nullptr ? m_name == name : NameTextIs(name);
    }
    // Whether both names are the same text (and so would be the same token).
    bool SameNameAs(const KRUXMLAttribute& other) const {
        if (m_nameText != nullptr && other.m_nameText != nullptr) {
            // Names of one parse: a name read again usually shares the first one's copy.
            return m_nameText == other.m_nameText ||
                   (m_nameText[0] == other.m_nameText[0] &&
                    std::strcmp(m_nameText, other.m_nameText) == 0);
        }
        return SameMixedNameAs(other);
    }
    // The name's bytes, without making a token of them.
    std::string_view NameView() const;
    // The name token for writing or reading; a name held as text is interned first.
    StringToken& NameToken();
    // The value token for writing or reading; a value held as text is interned first.
    StringToken& ValueToken();

    void SetName(const StringToken& name) {
        m_nameText = nullptr;
        m_name = name;
        NoteHeld(m_name);
    }
    // The name becomes text that outlives the attribute's use of it (a document's copy):
    // NUL-terminated and not empty.
    void SetNameText(const char* text) {
        m_name.Release();
        m_nameText = text;
    }
    void SetValue(const StringToken& value) {
        m_text = nullptr;
        m_value = value;
        NoteHeld(m_value);
    }
    void SetValue(const char* text) {
        m_text = nullptr;
        m_value.Assign(text);
        NoteHeld(m_value);
    }
    // The value becomes text that outlives the attribute's use of it (a document's copy):
    // NUL-terminated and not empty. Its length is counted only if it is made a token.
    void SetValueText(const char* text) {
        m_value.Release();
        m_text = text;
    }
    // Takes other's value in whatever form it holds it.
    void TakeValueFrom(KRUXMLAttribute& other);

    // The set the attribute's memory came from; null for an attribute on the heap or on the
    // stack.
    XMLNodePools* GetOrigin() const {
        return m_origin != nullptr ? m_origin->BlockSource() : nullptr;
    }

private:
    friend class KRUXMLNode;

    bool NameTextIs(const StringToken& name) const;
    // SameNameAs when one name or both are tokens.
    bool SameMixedNameAs(const KRUXMLAttribute& other) const;
    // Tells the set the attribute came from that it now holds a reference to token's entry.
    void NoteHeld(const StringToken& token) const {
        if (m_origin != nullptr && !token.IsNull()) {
            m_origin->NoteHeld();
        }
    }

    // The name and the value when they are tokens (then the texts below are null).
    mutable StringToken m_name;
    mutable StringToken m_value;
    // The name's and the value's texts while they have not been made tokens.
    mutable const char* m_nameText = nullptr;
    mutable const char* m_text = nullptr;
    XMLNodePools* m_origin = nullptr;
};

inline const XMLNodePools* KRUXMLNode::ReleaseTarget(const KRUXMLAttribute& attribute) {
    return attribute.m_origin;
}
