#include "core/xml/KRUXMLAttribute.h"

#include "core/xml/XMLNodePools.h"

#include <utility>

// A document holds one per attribute it reads: four words.
static_assert(sizeof(KRUXMLAttribute) == 4 * sizeof(void*));

KRUXMLAttribute* KRUXMLAttribute::Create(const StringToken& name) {
    XMLNodePools* origin = nullptr;
    void* block = XMLNodeMemory::Allocate(XMLPoolKind::Attribute, origin);
    if (block == nullptr) {
        return nullptr;
    }
    auto* attribute = new (block) KRUXMLAttribute(name);
    attribute->m_origin = origin;
    return attribute;
}

void KRUXMLAttribute::operator delete(KRUXMLAttribute* attribute, std::destroying_delete_t) {
    XMLNodePools* origin = attribute->m_origin;
    attribute->~KRUXMLAttribute();
    XMLNodeMemory::Release(XMLPoolKind::Attribute, attribute, origin);
}

const StringToken& KRUXMLAttribute::GetValue() const {
    if (m_text != nullptr) {
        m_value.Assign(m_text);
        m_text = nullptr;
    }
    return m_value;
}

StringToken& KRUXMLAttribute::ValueToken() {
    GetValue();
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
    }
}
