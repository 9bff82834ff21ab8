#pragma once

#include "core/xml/KRUXMLNode.h"
#include "core/xml/XMLTextArena.h"

#include <cstdint>

class IKRStream;

// Root of a tree; its value is the name of the file it was read from (empty when parsed from
// text). Lives on the heap or as a local object.
class KRUXMLDocument final : public KRUXMLNode {
public:
    KRUXMLDocument() : KRUXMLNode(kDocument) {}
    // The tree goes before the attribute texts that it may point into.
    ~KRUXMLDocument() override;

    // Clears the document and parses text; true when the whole text parsed. Nodes read before
    // an error stay in the tree. A null text gives false.
    bool Parse(const char* text);
    // Clears the document, names it after name (UTF-8) and parses the stream's whole
    // contents. True when the contents were read, even when the XML in them is broken (see
    // ParseSucceeded); false for an empty stream or one that cannot seek or be read whole.
    bool ParseStream(const char16_t* name, IKRStream& stream);
    // Clears the document, names it after path and opens the path through the file opener
    // registered under openerIndex; then as ParseStream. False when the file cannot be opened.
    static bool LoadFile(uint32_t openerIndex, KRUXMLDocument& document, const char16_t* path);

    // Whether the last Parse, ParseStream or LoadFile read the whole XML text without error.
    bool ParseSucceeded() const { return m_parsed; }

    KRUXMLNode* Clone() const override;
    const char* Parse(const char* position, uint32_t depth) override;
    void PrintNode(XMLPrintSink& sink, uint32_t depth) const override;

    // Empties the document: no attributes, no children, no value.
    void Clear();

private:
    // Deletes the attributes and the children.
    void ClearTree();
    // Parses a buffer of length bytes followed by one spare byte, which becomes the NUL.
    void ParseBuffer(char* buffer, uint32_t length);

    bool m_parsed = false;
    // The attribute values that the parser kept as text for this document's tree.
    XMLTextArena m_texts;
};
