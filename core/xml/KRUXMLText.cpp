#include "core/xml/KRUXMLText.h"

#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLReader.h"

KRUXMLText* KRUXMLText::Create(const char* text) {
    XMLNodePools* origin = nullptr;
    void* block = XMLNodeMemory::Allocate(XMLPoolKind::Text, origin);
    if (block == nullptr) {
        return nullptr;
    }
    auto* node = new (block) KRUXMLText(text);
    node->m_origin = origin;
    return node;
}

KRUXMLNode* KRUXMLText::Clone() const {
    KRUXMLText* clone = Create(nullptr);
    if (clone != nullptr) {
        CopyTo(*clone);
    }
    return clone;
}

const char* KRUXMLText::Parse(const char* position, uint32_t /*depth*/) {
    const char* end = XMLReader::ReadTextUntil(position, m_value, true, "<");
    return end != nullptr ? end - 1 : nullptr;
}

void KRUXMLText::PrintNode(XMLPrintSink& sink, uint32_t /*depth*/) const {
    if (!m_value.IsEmpty()) {
        sink.WriteEscaped(m_value.CStr());
    }
}

bool KRUXMLText::IsBlank() const {
    for (const char* p = m_value.CStr(); *p != '\0'; ++p) {
        if (!XMLReader::IsSpace(*p)) {
            return false;
        }
    }
    return true;
}
