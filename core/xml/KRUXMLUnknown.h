#pragma once

#include "core/xml/KRUXMLNode.h"

// Any other tag (a document type declaration, a processing instruction); its value is the
// tag's text after "<" and before ">". Pooled (unknown pool).
class KRUXMLUnknown final : public KRUXMLNode {
public:
    explicit KRUXMLUnknown(const char* text) : KRUXMLNode(kUnknown) { m_value.Assign(text); }

    // Null when the pool is exhausted.
    static KRUXMLUnknown* Create(const char* text);

    // Longest tag text kept; a longer one fails the parse.
    static constexpr uint32_t kMaxLength = 63;

    KRUXMLNode* Clone() const override;
    const char* Parse(const char* position, uint32_t depth) override;
    void PrintNode(XMLPrintSink& sink, uint32_t depth) const override;
};
