#pragma once

#include "core/refs/KRUResource.h"
#include "core/xml/KRUXMLDocument.h"

class KRUXMLElement;

// A parsed XML file ("xml", type 1): the document's children are the file's top-level nodes.
// The tree lives as long as the resource.
class XmlDocumentResource : public KRUResource {
public:
    static constexpr int32_t kResourceType = 1;

    explicit XmlDocumentResource(const UnicodeStringToken& name);
    ~XmlDocumentResource() override;

    KRUXMLDocument& GetDocument() { return m_document; }
    const KRUXMLDocument& GetDocument() const { return m_document; }
    // The first top-level element, or null.
    KRUXMLElement* GetRootElement() const;

private:
    KRUXMLDocument m_document;
};
