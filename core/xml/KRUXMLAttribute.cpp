#include "core/xml/KRUXMLAttribute.h"

#include "core/xml/XMLNodePools.h"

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
