/*
 * Ties a parsed document to a resource; the root pointer it hands out belongs to that document.
 */
#include "resources/system/XmlDocumentResource.h"

#include "core/xml/KRUXMLElement.h"

XmlDocumentResource::XmlDocumentResource(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

XmlDocumentResource::~XmlDocumentResource() = default;

KRUXMLElement* XmlDocumentResource::GetRootElement() const {
    return m_document.FirstElement();
}
