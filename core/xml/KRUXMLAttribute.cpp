/*
 * Holds an attribute's name and value each as document-owned text or as a token, and converts text
 * to a token on first demand. The getters are const but convert through mutable members, so even a
 * read may change the object. Comparisons and views work on either form without converting. When a
 * getter makes a token, it tells the pool set in m_origin that a reference is now held.
 */
#include "core/xml/KRUXMLAttribute.h"

#include "core/strings/KRString.h"
#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLTextArena.h"

#include <cstring>

#include <utility>

// A document holds one per attribute it reads: five words.
static_assert(sizeof(KRUXMLAttribute) == 5 * sizeof(void*));

KRUXMLAttribute* KRUXMLAttribute::Create(const StringToken& name) {
    XMLNodePools* origin = nullptr;
    void* block =
        XMLTextArena::AllocateNode(XMLPoolKind::Attribute, sizeof(KRUXMLAttribute), origin);
    if (block == nullptr) {
        return nullptr;
    }
    auto* attribute = new (block) KRUXMLAttribute(name);
    attribute->m_origin = origin;
    return attribute;
}

void KRUXMLAttribute::operator delete(KRUXMLAttribute* attribute, std::destroying_delete_t) {
    // Read before the destructor ends the object's lifetime, because Release needs it afterwards.
    XMLNodePools* origin = attribute->m_origin;
    attribute->~KRUXMLAttribute();
    XMLNodeMemory::Release(XMLPoolKind::Attribute, attribute, origin);
}

const StringToken& KRUXMLAttribute::GetName() const {
    if (m_nameText != nullptr) {
        m_name.Assign(m_nameText);
        m_nameText = nullptr;
        NoteHeld(m_name);
    }
    return m_name;
}

const StringToken& KRUXMLAttribute::GetValue() const {
    if (m_text != nullptr) {
        m_value.Assign(m_text);
        m_text = nullptr;
        NoteHeld(m_value);
    }
    return m_value;
}

StringToken& KRUXMLAttribute::NameToken() {
    GetName();
    // The caller may make it hold any entry.
    if (m_origin != nullptr) {
        m_origin->NoteHeld();
    }
    return m_name;
}

bool KRUXMLAttribute::NameTextIs(const StringToken& name) const {
    if (name.IsNull()) {
        return false;
    }
    // m_nameText must not be null here; the callers check that first. Held text "id" against the
    // token "idx" fails at i = 2, where NUL meets 'x'. Against the token "i" the loop passes, and
    // the last test finds 'd' instead of NUL.
    const KRString& text = name.GetString();
    const char* data = text.GetData();
    const uint32_t length = text.GetLength();
    // Stops at the held text's NUL: a token with a NUL inside is never a parsed name.
    for (uint32_t i = 0; i < length; ++i) {
        if (m_nameText[i] != data[i] || data[i] == '\0') {
            return false;
        }
    }
    return m_nameText[length] == '\0';
}

bool KRUXMLAttribute::SameMixedNameAs(const KRUXMLAttribute& other) const {
    // When this name is a token, NameIs copes with either form of the other one. Otherwise other's
    // name must be the token, since SameNameAs compares two texts itself.
    if (m_nameText == nullptr) {
        return other.NameIs(m_name);
    }
    return NameTextIs(other.m_name);
}

std::string_view KRUXMLAttribute::NameView() const {
    if (m_nameText != nullptr) {
        return m_nameText;
    }
    const KRString& text = m_name.GetString();
    return text.GetLength() == 0 ? std::string_view()
                                 : std::string_view(text.GetData(), text.GetLength());
}

StringToken& KRUXMLAttribute::ValueToken() {
    GetValue();
    if (m_origin != nullptr) {
        m_origin->NoteHeld();
    }
    return m_value;
}

void KRUXMLAttribute::TakeValueFrom(KRUXMLAttribute& other) {
    if (&other == this) {
        return;
    }
    if (other.m_text != nullptr) {
        SetValueText(other.m_text);
    } else {
        m_text = nullptr;
        m_value = std::move(other.m_value);
        NoteHeld(m_value);
    }
}
