#pragma once

#include "core/xml/KRUXMLNode.h"

#include <cstdint>

// The raw bytes of a CDATA section: neither decoded nor NUL-terminated. Lives on the heap.
class KRUXMLCData final : public KRUXMLNode {
public:
    KRUXMLCData() : KRUXMLNode(kCData) {}
    ~KRUXMLCData() override;

    // Null when the heap has no memory.
    static KRUXMLCData* Create();

    // The clone carries a copy of the bytes.
    KRUXMLNode* Clone() const override;
    const char* Parse(const char* position, uint32_t depth) override;
    // To a stream only; a CDATA section prints nothing into a string.
    void PrintNode(XMLPrintSink& sink, uint32_t depth) const override;

    // Frees the bytes and takes a new buffer of length bytes for the caller to fill; a length
    // of 0 leaves the section without bytes and answers null, and so does a failed
    // allocation.
    uint8_t* SetSize(uint32_t length);
    // Grows the bytes by count and answers where the caller writes the new ones (just past
    // the old bytes). A count of 0 changes nothing and answers the end of the bytes; null
    // when the heap has no memory, the bytes left as they were.
    uint8_t* AppendSpace(uint32_t count);

    const uint8_t* GetData() const { return m_data; }
    uint32_t GetLength() const { return m_length; }

private:
    void FreeData();

    uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
};
