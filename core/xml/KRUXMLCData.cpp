/*
 * Stores the bytes between "<![CDATA[" and "]]>" in one heap block that the node owns, and writes
 * them back unchanged. Parse and Clone size the block through SetSize and then fill it, while
 * AppendSpace grows it by moving to a larger block. Either call can replace the block, so pointers
 * from GetData do not survive them.
 */
#include "core/xml/KRUXMLCData.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/MemoryManager.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLReader.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kCDataLabel = 0;

IHeapAllocator& Heap() {
    return *GetMemoryManager()->GetHeapAllocator();
}

} // namespace

KRUXMLCData::~KRUXMLCData() {
    FreeData();
}

KRUXMLCData* KRUXMLCData::Create() {
    return new (std::nothrow) KRUXMLCData();
}

void KRUXMLCData::FreeData() {
    Heap().Free(m_data);
    m_data = nullptr;
    m_length = 0;
}

uint8_t* KRUXMLCData::SetSize(uint32_t length) {
    FreeData();
    if (length == 0) {
        return nullptr;
    }
    m_data = static_cast<uint8_t*>(Heap().Allocate(length, kCDataLabel));
    if (m_data != nullptr) {
        // Set only on success, so a failed allocation leaves null bytes with a length of 0.
        m_length = length;
    }
    return m_data;
}

uint8_t* KRUXMLCData::AppendSpace(uint32_t count) {
    if (count == 0) {
        return m_data != nullptr ? m_data + m_length : nullptr;
    }
    // A sum that wrapped past 32 bits would allocate too small a block.
    if (count > UINT32_MAX - m_length) {
        return nullptr;
    }
    // The old block is freed only after the copy, so a failure here leaves the section intact.
    // With 10 bytes held and a count of 4, 14 are allocated and the caller gets offset 10.
    auto* data = static_cast<uint8_t*>(Heap().Allocate(m_length + count, kCDataLabel));
    if (data == nullptr) {
        return nullptr;
    }
    if (m_length != 0) {
        std::memcpy(data, m_data, m_length);
    }
    Heap().Free(m_data);
    m_data = data;
    uint8_t* space = m_data + m_length;
    m_length += count;
    return space;
}

KRUXMLNode* KRUXMLCData::Clone() const {
    KRUXMLCData* clone = Create();
    if (clone == nullptr) {
        return nullptr;
    }
    CopyTo(*clone);
    // Left open by the format; a clone without the bytes would silently lose the data.
    if (m_length != 0) {
        uint8_t* bytes = clone->SetSize(m_length);
        if (bytes != nullptr) {
            std::memcpy(bytes, m_data, m_length);
        }
    }
    return clone;
}

const char* KRUXMLCData::Parse(const char* position, uint32_t /*depth*/) {
    const char* p = XMLReader::SkipSpace(position);
    if (!XMLReader::MatchPrefix(p, "<![CDATA[", 9, false)) {
        return nullptr;
    }
    p += 9;
    // The first "]]>" ends the section. For "<![CDATA[ab]]>" the length is 2 and the result points
    // just past the '>'.
    const char* end = std::strstr(p, "]]>");
    if (end == nullptr) {
        return nullptr;
    }
    const auto length = static_cast<uint32_t>(end - p);
    uint8_t* bytes = SetSize(length);
    // SetSize also answers null for an empty section, which is valid, so null means failure only
    // for a non-zero length.
    if (length != 0) {
        if (bytes == nullptr) {
            return nullptr;
        }
        std::memcpy(bytes, p, length);
    }
    return end + 3;
}

void KRUXMLCData::PrintNode(XMLPrintSink& sink, uint32_t /*depth*/) const {
    if (!sink.IsStream()) {
        return;
    }
    sink.Write("<![CDATA[", 9);
    sink.Write(reinterpret_cast<const char*>(m_data), m_length);
    sink.Write("]]>", 3);
}
