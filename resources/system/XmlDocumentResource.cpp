#include "resources/system/XmlDocumentResource.h"

#include "core/xml/KRUXMLElement.h"

XmlDocumentResource::XmlDocumentResource(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

XmlDocumentResource::~XmlDocumentResource() = default;

KRUXMLElement* XmlDocumentResource::GetRootElement() const {
    for (KRUXMLNode* node = m_document.FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (KRUXMLElement* element = node->ToElement()) {
            return element;
        }
    }
    return nullptr;
}
