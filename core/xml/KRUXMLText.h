#pragma once

#include "core/xml/KRUXMLNode.h"

// Character data between tags; its value is the decoded, condensed text. Pooled (text pool).
class KRUXMLText final : public KRUXMLNode {
public:
    explicit KRUXMLText(const char* text) : KRUXMLNode(kText) { m_value.Assign(text); }

    // Null when the pool is exhausted.
    static KRUXMLText* Create(const char* text);

    KRUXMLNode* Clone() const override;
    // Reads up to the next '<' and answers the position of that '<'; null when the text ends
    // first.
    const char* Parse(const char* position, uint32_t depth) override;
    void PrintNode(XMLPrintSink& sink, uint32_t depth) const override;

    // Empty or all white space.
    bool IsBlank() const;
};
