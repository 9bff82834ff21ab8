/*
 * Parses an element with its attributes and content, and prints it back. Parse reads the name and
 * attributes, then hands over to ReadContent, which parses child nodes recursively and stops in
 * front of an end tag for Parse to check. Attributes go first to the inline slots, then to
 * AddParsedAttribute, which switches to a name index when there are many. A repeated attribute
 * does not add a second entry: the later value replaces the earlier one.
 */
#include "core/xml/KRUXMLElement.h"

#include "core/strings/KRString.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLReader.h"
#include "core/xml/XMLTextArena.h"

#include <utility>

// A document holds one per element it reads.
static_assert(sizeof(KRUXMLElement) == 14 * sizeof(void*));

KRUXMLElement* KRUXMLElement::Create(const StringToken& name) {
    XMLNodePools* origin = nullptr;
    void* block = XMLTextArena::AllocateNode(XMLPoolKind::Element, sizeof(KRUXMLElement), origin);
    if (block == nullptr) {
        return nullptr;
    }
    auto* element = new (block) KRUXMLElement(name);
    element->m_origin = origin;
    if (!name.IsNull()) {
        element->NoteHeld();
    }
    return element;
}

KRUXMLNode* KRUXMLElement::Clone() const {
    // Created without a name, since filling the clone is left to CopyTo.
    KRUXMLElement* clone = Create(StringToken());
    if (clone != nullptr) {
        CopyTo(*clone);
    }
    return clone;
}

// The usual element: a few attributes, all in the inline slots. Inline in the parse loop.
[[gnu::always_inline]] inline bool KRUXMLElement::AddInlineAttribute(KRUXMLAttribute* attribute) {
    // True means the attribute was taken, either stored or merged and deleted; false leaves it
    // with the caller. Once there are overflow attributes the inline slots alone cannot rule out a
    // duplicate, so the general path must decide.
    if (m_overflowCount != 0) {
        return false;
    }
    for (uint32_t i = 0; i < m_inlineCount; ++i) {
        // For a="1" b="2" a="3" the first slot ends up as a="3" and b stays second.
        if (m_inline[i]->SameNameAs(*attribute)) {
            m_inline[i]->TakeValueFrom(*attribute);
            delete attribute;
            return true;
        }
    }
    // Only an attribute from the same origin as the element goes in directly.
    if (m_inlineCount < kInlineAttributes && ReleaseTarget(*attribute) == m_origin) {
        m_inline[m_inlineCount++] = attribute;
        return true;
    }
    return false;
}

// Starts on a cache line, so that the parse loop's speed does not depend on what is linked
// before it.
[[gnu::aligned(64)]] const char* KRUXMLElement::Parse(const char* position, uint32_t depth) {
    using namespace XMLReader;
    // Each nested element adds stack frames, so the depth limit bounds the recursion on deeply
    // nested input.
    if (depth > kMaxDepth) {
        return nullptr;
    }
    const char* p = SkipSpace(position);
    if (p == nullptr || *p != '<') {
        return nullptr;
    }
    const char* nameText = nullptr;
    uint32_t nameLength = 0;
    StringToken name;
    p = ReadXmlName(p + 1, nameText, nameLength, name);
    if (p == nullptr) {
        return nullptr;
    }
    // The reader gives the name either as text or as a token. The form not used is cleared, so the
    // element never has two names.
    if (nameText != nullptr) {
        SetValueText(nameText, nameLength);
    } else {
        m_text = nullptr;
        m_value = std::move(name);
        NoteHeld();
    }
    if (*p == '\0') {
        return nullptr;
    }
    AttributeIndex index;
    while (true) {
        p = SkipSpace(p);
        if (*p == '\0') {
            return nullptr;
        }
        // Only "/>" directly together closes an empty element.
        if (*p == '/') {
            return p[1] == '>' ? p + 2 : nullptr;
        }
        if (*p == '>') {
            p = ReadContent(p + 1, depth);
            if (p == nullptr) {
                return nullptr;
            }
            // The content stops at "</" or at the end of the text; only this element's own end
            // tag, case and all, closes it.
            const uint32_t length = ValueLength();
            // The tests run left to right, so p[2 + length] is read only after the whole name
            // matched and cannot lie past the NUL. For "</a>" the length is 1, '>' is expected at
            // p[3] and the result is p + 4. A space before the '>' is an error.
            if (p[0] != '<' || p[1] != '/' || !MatchPrefix(p + 2, Value(), length, false) ||
                p[2 + length] != '>') {
                return nullptr;
            }
            return p + 3 + length;
        }
        KRUXMLAttribute* attribute = KRUXMLAttribute::Create(StringToken());
        if (attribute == nullptr) {
            return nullptr;
        }
        const char* next = ReadAttribute(*attribute, p);
        // The element does not own the attribute yet, so it is deleted here. Text that ends
        // straight after an attribute is an error too, as the tag was never closed.
        if (next == nullptr || *next == '\0') {
            delete attribute;
            return nullptr;
        }
        if (!AddInlineAttribute(attribute)) {
            AddParsedAttribute(attribute, index);
        }
        p = next;
    }
}

void KRUXMLElement::AddParsedAttribute(KRUXMLAttribute* attribute, AttributeIndex& index) {
    // A few attributes are searched in place; past that, by name through an index, so that an
    // element with thousands of attributes still parses in linear time.
    constexpr uint32_t kSearchedInPlace = 16;
    if (index.empty() && GetAttributeCount() < kSearchedInPlace) {
        AddAttribute(attribute);
        return;
    }
    // Built once: with 16 attributes held, the 17th indexes those 16 and reserves room for 32.
    // From then on the index is not empty and every further attribute goes through it.
    if (index.empty()) {
        const uint32_t count = GetAttributeCount();
        index.reserve(count * 2);
        for (uint32_t i = 0; i < count; ++i) {
            KRUXMLAttribute* held = GetAttribute(i);
            index.emplace(held->NameView(), held);
        }
    }
    // The keys are views of the attributes' own name bytes, so no held name may change while the
    // index is in use. Merging a duplicate touches only the value.
    const auto [at, added] = index.emplace(attribute->NameView(), attribute);
    if (added) {
        if (!AppendAttribute(attribute)) {
            // Keeps the index from naming an attribute that the element did not take.
            index.erase(at);
        }
    } else {
        at->second->TakeValueFrom(*attribute);
        delete attribute;
    }
}

// Starts on a cache line, so that the parse loop's speed does not depend on what is linked
// before it.
[[gnu::aligned(64)]] const char* KRUXMLElement::ReadContent(const char* position, uint32_t depth) {
    using namespace XMLReader;
    // The old children go first, which is why tail can start as null. The result is null on an
    // error, and otherwise points at "</" or at the final NUL, which Parse then rejects.
    ClearChildren();
    KRUXMLNode* tail = nullptr;
    const char* pendingText = position;
    const char* p = SkipSpace(position);
    while (p != nullptr) {
        if (*p == '\0') {
            return p;
        }
        if (*p == '<') {
            // White space in front of a tag was already skipped, so "<a> <b/></a>" gets no text
            // node for the space.
            if (p[1] == '/') {
                return p;
            }
            bool atEnd = false;
            KRUXMLNode* node = Identify(p, atEnd);
            if (node != nullptr) {
                p = node->Parse(p, depth + 1);
                // Linked before p is tested, so a child that failed to parse still belongs to the
                // tree and is released with it.
                AppendChild(tail, node);
            } else if (atEnd) {
                return nullptr;
            }
        } else {
            KRUXMLText* text = KRUXMLText::Create(nullptr);
            if (text == nullptr) {
                return nullptr;
            }
            // From before the white space that was skipped: the condensing rule needs it.
            p = text->Parse(pendingText, depth + 1);
            // Text that came out blank is dropped, but p has still moved past it.
            if (text->IsBlank()) {
                delete text;
            } else {
                AppendChild(tail, text);
            }
        }
        pendingText = p;
        p = SkipSpace(p);
    }
    return nullptr;
}

void KRUXMLElement::PrintNode(XMLPrintSink& sink, uint32_t depth) const {
    const uint32_t nameLength = ValueLength();
    // Without a name no valid tag can be written, so the children are left out as well.
    if (nameLength == 0) {
        return;
    }
    const char* name = Value();
    sink.WriteIndent(depth);
    sink.WriteChar('<');
    sink.Write(name, nameLength);
    const uint32_t count = GetAttributeCount();
    for (uint32_t i = 0; i < count; ++i) {
        const KRUXMLAttribute* attribute = GetAttribute(i);
        if (!attribute->HasNameText()) {
            continue;
        }
        sink.WriteChar(' ');
        sink.WriteEscaped(attribute->Name());
        sink.Write("=\"", 2);
        sink.WriteEscaped(attribute->Value());
        sink.WriteChar('"');
    }
    if (m_firstChild == nullptr) {
        sink.Write(" />", 3);
        return;
    }
    // A single text child stays on the line of its tags, as in <a>text</a>, so that no white space
    // is added around it.
    if (m_firstChild->GetKind() == kText && m_firstChild->NextSibling() == nullptr) {
        sink.WriteChar('>');
        m_firstChild->PrintNode(sink, depth + 1);
    } else {
        sink.WriteChar('>');
        for (const KRUXMLNode* child = m_firstChild; child != nullptr;
             child = child->NextSibling()) {
            // Only children that are not text start on a new line; a break in front of text would
            // become part of the content.
            if (child->GetKind() != kText) {
                sink.WriteChar('\n');
            }
            child->PrintNode(sink, depth + 1);
        }
        sink.WriteChar('\n');
        sink.WriteIndent(depth);
    }
    sink.Write("</", 2);
    sink.Write(name, nameLength);
    sink.WriteChar('>');
}
