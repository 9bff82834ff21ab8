/*
 * Makes, copies, reads and prints nodes of character data. Create records in each node where its
 * block came from, and Parse decodes through the shared scratch buffer, whose text must be copied
 * out before the next read clears it.
 */
#include "core/xml/KRUXMLText.h"

#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLReader.h"
#include "core/xml/XMLScratchBuffer.h"
#include "core/xml/XMLTextArena.h"

KRUXMLText* KRUXMLText::Create(const char* text) {
    XMLNodePools* origin = nullptr;
    void* block = XMLTextArena::AllocateNode(XMLPoolKind::Text, sizeof(KRUXMLText), origin);
    if (block == nullptr) {
        return nullptr;
    }
    auto* node = new (block) KRUXMLText(text);
    node->m_origin = origin;
    if (text != nullptr) {
        node->NoteHeld();
    }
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
    uint32_t length = 0;
    const char* end = XMLReader::ReadText(position, true, "<", length);
    m_text = nullptr;
    if (length == 0) {
        m_value.Release();
    } else {
        // Inside a document's parse the text is the document's own copy, as attribute values
        // are, and becomes a token only when asked for as one.
        const char* copy = nullptr;
        if (XMLTextArena* arena = XMLTextArena::Active()) {
            copy = arena->Store(XMLScratchBuffer::Data(), length);
        }
        if (copy != nullptr) {
            SetValueText(copy, length);
        } else {
            // Reached when no arena is active or it has no memory. The token reference must be
            // noted, or a set that frees its blocks all at once could skip this node.
            m_value.AssignSpan(XMLScratchBuffer::Data(), length);
            NoteHeld();
        }
    }
    // ReadText answers the position after its marker, so one step back lands on the '<' itself:
    // for "ab<c" it answers offset 3 and this answers 2.
    return end != nullptr ? end - 1 : nullptr;
}

void KRUXMLText::PrintNode(XMLPrintSink& sink, uint32_t /*depth*/) const {
    const char* text = Value();
    if (*text != '\0') {
        sink.WriteEscaped(text);
    }
}

bool KRUXMLText::IsBlank() const {
    for (const char* p = Value(); *p != '\0'; ++p) {
        if (!XMLReader::IsSpace(*p)) {
            return false;
        }
    }
    return true;
}
