#pragma once

#include "core/xml/KRUXMLDocument.h"
#include "properties/IResourceRequester.h"

// A file parsed from text, as the resource system hands out "xml" resources.
class MemoryXMLResource final : public IXMLResource {
public:
    explicit MemoryXMLResource(const char* text) { m_document.Parse(text); }
    KRUXMLElement* GetRootElement() const override { return m_document.FirstElement(); }

private:
    KRUXMLDocument m_document;
};
