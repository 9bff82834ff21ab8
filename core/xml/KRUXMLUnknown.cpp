/*
 * Keeps a tag as raw text and prints it back. Parse copies what stands between the brackets
 * through the shared scratch buffer into the value, and PrintNode puts the brackets round it
 * again; neither decodes or escapes anything, so "<!DOCTYPE a>" is held as "!DOCTYPE a".
 */
#include "core/xml/KRUXMLUnknown.h"

#include "core/strings/KRString.h"
#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLReader.h"
#include "core/xml/XMLScratchBuffer.h"
#include "core/xml/XMLTextArena.h"

KRUXMLUnknown* KRUXMLUnknown::Create(const char* text) {
    XMLNodePools* origin = nullptr;
    void* block = XMLTextArena::AllocateNode(XMLPoolKind::Unknown, sizeof(KRUXMLUnknown), origin);
    if (block == nullptr) {
        return nullptr;
    }
    auto* node = new (block) KRUXMLUnknown(text);
    node->m_origin = origin;
    if (text != nullptr) {
        node->NoteHeld();
    }
    return node;
}

KRUXMLNode* KRUXMLUnknown::Clone() const {
    KRUXMLUnknown* clone = Create(nullptr);
    if (clone != nullptr) {
        CopyTo(*clone);
    }
    return clone;
}

const char* KRUXMLUnknown::Parse(const char* position, uint32_t /*depth*/) {
    const char* p = XMLReader::SkipSpace(position);
    if (p == nullptr || *p != '<') {
        return nullptr;
    }
    ++p;
    const char* start = p;
    while (*p != '\0' && *p != '>') {
        // Tested before the character is counted in: 63 characters followed by '>' pass, while a
        // 64th fails.
        if (static_cast<uint32_t>(p - start) == kMaxLength) {
            return nullptr;
        }
        ++p;
    }
    XMLScratchBuffer::Clear();
    XMLScratchBuffer::Append(start, static_cast<uint32_t>(p - start));
    XMLScratchBuffer::AssignTo(m_value);
    NoteHeld();
    // A tag cut off by the end of the text is still kept; the answer then points at the NUL, not
    // past it.
    return *p == '>' ? p + 1 : p;
}

void KRUXMLUnknown::PrintNode(XMLPrintSink& sink, uint32_t depth) const {
    // The value lost its angle brackets when it was read; printed without them it would read
    // back as text.
    const KRString& text = m_value.GetString();
    sink.WriteIndent(depth);
    sink.WriteChar('<');
    sink.Write(text.CStr(), text.GetLength());
    sink.WriteChar('>');
}
