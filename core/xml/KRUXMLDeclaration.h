#pragma once

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLNode.h"

// An XML declaration with its three attributes held inline. The parser reads declarations
// into a temporary one and drops it; a tree holds one only when code puts it there. Pooled
// (declaration pool).
class KRUXMLDeclaration final : public KRUXMLNode {
public:
    KRUXMLDeclaration();

    // Null when the pool is exhausted.
    static KRUXMLDeclaration* Create();

    KRUXMLNode* Clone() const override;
    // Reads "<?xml" up to the closing '>'; the three values are cleared first.
    const char* Parse(const char* position, uint32_t depth) override;
    void PrintNode(XMLPrintSink& sink, uint32_t depth) const override;

    KRUXMLAttribute& Version() { return m_version; }
    KRUXMLAttribute& Encoding() { return m_encoding; }
    KRUXMLAttribute& Standalone() { return m_standalone; }
    const KRUXMLAttribute& Version() const { return m_version; }
    const KRUXMLAttribute& Encoding() const { return m_encoding; }
    const KRUXMLAttribute& Standalone() const { return m_standalone; }

private:
    KRUXMLAttribute m_version;
    KRUXMLAttribute m_encoding;
    KRUXMLAttribute m_standalone;
};
