/*
 * Keeps the tree behind every XML node: a singly linked chain of owned children, and owned
 * attributes in four inline slots followed by a heap array. Values are held either as a token or
 * as text kept by a document, which becomes a token when one is asked for. Builders and the parser
 * append through AppendChild and AppendAttribute, which also tell the node's pool set when it
 * holds something that must be given back. Deletion walks the children in a loop and returns each
 * block to the set it came from. Identify chooses the node kind for the text ahead, and the caller
 * then has that node parse itself.
 */
#include "core/xml/KRUXMLNode.h"

#include "core/strings/KRString.h"
#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/KRUXMLUnknown.h"
#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLReader.h"

#include <cstdlib>
#include <cstring>

namespace {

// Answers which pool a node's block goes back to when operator delete releases it; text nodes take
// the default branch.
XMLPoolKind PoolOf(uint32_t kind) {
    switch (kind) {
    case KRUXMLNode::kElement:
        return XMLPoolKind::Element;
    case KRUXMLNode::kDeclaration:
        return XMLPoolKind::Declaration;
    case KRUXMLNode::kUnknown:
        return XMLPoolKind::Unknown;
    default:
        // Documents and CDATA sections never come from a pool; their origin is null.
        return XMLPoolKind::Text;
    }
}

// The first attribute in order (the inline slots, then the overflow array) that matches.
template <typename Matches>
KRUXMLAttribute* FindFirst(KRUXMLAttribute* const* inlineSlots, uint32_t inlineCount,
                           KRUXMLAttribute* const* overflow, uint32_t overflowCount,
                           Matches matches) {
    // The inline slots are searched first because they hold the earlier attributes; the search
    // thus follows the order of GetAttribute.
    for (uint32_t i = 0; i < inlineCount; ++i) {
        if (matches(*inlineSlots[i])) {
            return inlineSlots[i];
        }
    }
    for (uint32_t i = 0; i < overflowCount; ++i) {
        if (matches(*overflow[i])) {
            return overflow[i];
        }
    }
    return nullptr;
}

} // namespace

KRUXMLNode::~KRUXMLNode() {
    // A node deleted by ClearChildren arrives here without children, so the second call finds
    // nothing and the destructors do not nest with the depth of the tree.
    ClearAttributes();
    ClearChildren();
}

void KRUXMLNode::operator delete(KRUXMLNode* node, std::destroying_delete_t) {
    // Kind and origin are read first because the members are gone once the destructor has run. A
    // destroying delete must call the destructor itself; the call is virtual, so the derived part
    // is destroyed too.
    const uint32_t kind = node->m_kind;
    XMLNodePools* origin = node->m_origin;
    node->~KRUXMLNode();
    XMLNodeMemory::Release(PoolOf(kind), node, origin);
}

bool KRUXMLNode::PrintTo(IKRStream& stream, uint32_t depth) const {
    XMLPrintSink sink(stream);
    PrintNode(sink, depth);
    return sink.AllWritten();
}

void KRUXMLNode::Print(KRString& out, uint32_t depth) const {
    XMLPrintSink sink;
    PrintNode(sink, depth);
    sink.AppendTo(out);
}

void KRUXMLNode::SetValueToken(const StringToken& value) {
    // The text is dropped first, since Value and GetValue prefer it over the token. A node that
    // held text has an empty token, so the comparison then lets the new value in.
    m_text = nullptr;
    if (m_value != value) {
        m_value = value;
    }
    if (!value.IsNull()) {
        NoteHeld();
    }
}

void KRUXMLNode::InternText() const {
    // The token is made before m_text is cleared because it is read from there. m_textLength may
    // keep its old number, as it is read only while m_text is set.
    m_value.AssignSpan(m_text, m_textLength);
    m_text = nullptr;
    NoteHeld();
}

void KRUXMLNode::NoteHeld() const {
    if (m_origin != nullptr) {
        m_origin->NoteHeld();
    }
}

KRUXMLNode* KRUXMLNode::LastChild() const {
    return m_lastChild;
}

KRUXMLNode* KRUXMLNode::LinkEndChild(KRUXMLNode* node) {
    if (node == nullptr) {
        return nullptr;
    }
    KRUXMLNode* const former = LastChild();
    // AppendChild moves the tail it is given, so a copy is passed and the former last child is
    // kept for the answer.
    KRUXMLNode* tail = former;
    AppendChild(tail, node);
    return former;
}

void KRUXMLNode::AppendChild(KRUXMLNode*& tail, KRUXMLNode* node) {
    // tail must be the real last child, otherwise the children after it drop out of the chain.
    // node must not be linked elsewhere, because its sibling link is overwritten here.
    if (node->m_origin != m_origin) {
        NoteHeld();
    }
    node->m_next = nullptr;
    if (tail == nullptr) {
        m_firstChild = node;
    } else {
        tail->m_next = node;
    }
    tail = node;
    m_lastChild = node;
}

KRUXMLNode* KRUXMLNode::FirstChildElement(const StringToken& name) const {
    // A child without a value holds an empty token too, so a null name has to be turned away here
    // to keep it from matching.
    if (name.IsNull()) {
        return nullptr;
    }
    const KRString& text = name.GetString();
    for (KRUXMLNode* child = m_firstChild; child != nullptr; child = child->m_next) {
        if (child->m_text != nullptr) {
            // Equal text is the same token; the child's text need not be interned to tell.
            if (child->m_textLength == text.GetLength() &&
                std::memcmp(child->m_text, text.GetData(), text.GetLength()) == 0) {
                return child;
            }
        } else if (child->m_value == name) {
            return child;
        }
    }
    return nullptr;
}

KRUXMLElement* KRUXMLNode::FirstElement() const {
    for (KRUXMLNode* child = m_firstChild; child != nullptr; child = child->m_next) {
        if (KRUXMLElement* element = child->ToElement()) {
            return element;
        }
    }
    return nullptr;
}

void KRUXMLNode::ClearChildren() {
    // Children of a deleted node are spliced into the pending chain before it goes, so every
    // node is deleted childless and the depth of the tree never reaches the stack.
    KRUXMLNode* pending = m_firstChild;
    // The chain is detached before anything is deleted. With children a and b, where a has c and
    // d, the order of deletion is a, c, d, b: a parent goes before its children, and these go
    // before its next sibling.
    m_firstChild = nullptr;
    m_lastChild = nullptr;
    while (pending != nullptr) {
        KRUXMLNode* node = pending;
        pending = node->m_next;
        if (node->m_firstChild != nullptr) {
            // Relies on m_lastChild being set whenever m_firstChild is, which AppendChild ensures.
            // Both are then cleared so that the node's destructor does not delete the spliced
            // children.
            node->m_lastChild->m_next = pending;
            pending = node->m_firstChild;
            node->m_firstChild = nullptr;
            node->m_lastChild = nullptr;
        }
        node->m_next = nullptr;
        delete node;
    }
}

KRUXMLElement* KRUXMLNode::ToElement() {
    // The cast rests on the kind code alone, so no class but KRUXMLElement may pass kElement to
    // the base constructor.
    return m_kind == kElement ? static_cast<KRUXMLElement*>(this) : nullptr;
}

const KRUXMLElement* KRUXMLNode::ToElement() const {
    return m_kind == kElement ? static_cast<const KRUXMLElement*>(this) : nullptr;
}

const KRUXMLText* KRUXMLNode::ToText() const {
    // CDATA sections have a kind of their own and give null here.
    return m_kind == kText ? static_cast<const KRUXMLText*>(this) : nullptr;
}

uint32_t KRUXMLNode::GetAttributeCount() const {
    return m_inlineCount + m_overflowCount;
}

KRUXMLAttribute* KRUXMLNode::GetAttribute(uint32_t index) const {
    if (index < m_inlineCount) {
        return m_inline[index];
    }
    // The overflow array is used only when the inline slots are full, so the indexes run on
    // without a gap: with four inline attributes, index 5 is m_overflow[1].
    index -= m_inlineCount;
    return index < m_overflowCount ? m_overflow[index] : nullptr;
}

KRUXMLAttribute* KRUXMLNode::FindAttribute(const StringToken& name) const {
    return FindFirst(m_inline, m_inlineCount, m_overflow, m_overflowCount,
                     [&name](const KRUXMLAttribute& held) { return held.NameIs(name); });
}

KRUXMLAttribute* KRUXMLNode::FindAttributeLike(const KRUXMLAttribute& like) const {
    return FindFirst(m_inline, m_inlineCount, m_overflow, m_overflowCount,
                     [&like](const KRUXMLAttribute& held) { return held.SameNameAs(like); });
}

KRUXMLAttribute* KRUXMLNode::GetOrCreateAttribute(const StringToken& name) {
    KRUXMLAttribute* attribute = FindAttribute(name);
    if (attribute == nullptr) {
        attribute = KRUXMLAttribute::Create(name);
        // A failed append has already deleted the attribute, so the pointer is cleared rather than
        // returned dangling.
        if (attribute != nullptr && !AppendAttribute(attribute)) {
            attribute = nullptr;
        }
    }
    return attribute;
}

void KRUXMLNode::AddAttribute(KRUXMLAttribute* attribute) {
    if (attribute == nullptr) {
        return;
    }
    KRUXMLAttribute* existing = FindAttributeLike(*attribute);
    if (existing == nullptr) {
        // The append may delete the attribute when memory runs out, so the caller must not use its
        // pointer after handing it over.
        AppendAttribute(attribute);
        return;
    }
    // Adding an attribute the node already holds changes nothing; without this test it would be
    // deleted while its slot still points to it. For a=1, b=2, a=3 the result is a=3, b=2.
    if (existing != attribute) {
        existing->TakeValueFrom(*attribute);
        delete attribute;
    }
}

bool KRUXMLNode::AppendAttribute(KRUXMLAttribute* attribute) {
    if (ReleaseTarget(*attribute) != m_origin) {
        NoteHeld();
    }
    if (m_inlineCount < kInlineAttributes) {
        m_inline[m_inlineCount++] = attribute;
        return true;
    }
    if (m_overflowCount == m_overflowCapacity) {
        // The fifth attribute allocates 4 places, the ninth grows them to 8. Only pointers move,
        // so attribute pointers given out earlier stay valid.
        const uint32_t capacity = m_overflowCapacity == 0 ? 4 : m_overflowCapacity * 2;
        auto** grown = static_cast<KRUXMLAttribute**>(
            std::realloc(static_cast<void*>(m_overflow), sizeof(KRUXMLAttribute*) * capacity));
        // The result is kept apart from m_overflow, because a failed realloc leaves the old array
        // in place and the node still owns it.
        if (grown == nullptr) {
            // Without memory the attribute is lost, as a pool that cannot supply one loses it.
            delete attribute;
            return false;
        }
        m_overflow = grown;
        m_overflowCapacity = capacity;
        // The array lives on the heap.
        NoteHeld();
    }
    m_overflow[m_overflowCount++] = attribute;
    return true;
}

void KRUXMLNode::ClearAttributes() {
    for (uint32_t i = 0; i < m_inlineCount; ++i) {
        delete m_inline[i];
        m_inline[i] = nullptr;
    }
    m_inlineCount = 0;
    for (uint32_t i = 0; i < m_overflowCount; ++i) {
        delete m_overflow[i];
    }
    // The capacity must go to 0 together with the pointer, or the next overflow append would write
    // through null instead of allocating.
    std::free(static_cast<void*>(m_overflow));
    m_overflow = nullptr;
    m_overflowCount = 0;
    m_overflowCapacity = 0;
}

void KRUXMLNode::CopyTo(KRUXMLNode& target) const {
    // GetValue makes a token of text kept by a document, so the copy does not depend on that
    // document's storage.
    target.SetValueToken(GetValue());
    const uint32_t count = GetAttributeCount();
    for (uint32_t i = 0; i < count; ++i) {
        const KRUXMLAttribute* attribute = GetAttribute(i);
        // Attributes of the target with other names stay: a=1, c=3 receiving a=2, b=4 becomes a=2,
        // c=3, b=4. An attribute that cannot be created is skipped.
        KRUXMLAttribute* copy = target.GetOrCreateAttribute(attribute->GetName());
        if (copy != nullptr) {
            copy->SetValue(attribute->GetValue());
        }
    }
    KRUXMLNode* tail = target.LastChild();
    for (const KRUXMLNode* child = m_firstChild; child != nullptr; child = child->m_next) {
        KRUXMLNode* clone = child->Clone();
        // A child whose clone fails is left out and the copying goes on, so the copy can be
        // incomplete without any report.
        if (clone != nullptr) {
            target.AppendChild(tail, clone);
        }
    }
}

KRUXMLNode* KRUXMLNode::Identify(const char*& position, bool& atEnd) {
    using namespace XMLReader;
    const char* p = SkipSpace(position);
    position = p;
    // Three outcomes: a node still to be parsed from position, null with atEnd false after
    // something was skipped, when the caller can ask again, and null with atEnd true.
    if (p == nullptr || *p != '<') {
        atEnd = true;
        return nullptr;
    }
    atEnd = false;
    // An ASCII letter or '_' (inline: this runs before every node).
    const auto folded = static_cast<unsigned char>(p[1] | 0x20);
    // Setting bit 0x20 folds 'A' onto 'a', and the unsigned cast turns anything below 'a' into a
    // huge number, so one comparison covers both ends. '_' folds to 0x7F, 30 above 'a', and needs
    // its own test.
    if (static_cast<unsigned>(folded - 'a') < 26u || p[1] == '_') {
        // The common case first: an element's start tag.
        KRUXMLNode* element = KRUXMLElement::Create(StringToken());
        // The element has no name yet, and position still points at its '<', so its Parse reads
        // the whole tag.
        if (element == nullptr) {
            atEnd = true;
            position = nullptr;
        }
        return element;
    }
    if (MatchPrefix(p, "<!--", 4, false)) {
        position = SkipComment(p);
        return nullptr;
    }
    if (MatchPrefix(p, "<?xml", 5, true)) {
        // A local object, read only to find where the declaration ends and then discarded.
        KRUXMLDeclaration declaration;
        position = ReadDeclaration(declaration, p);
        return nullptr;
    }
    KRUXMLNode* node = nullptr;
    if (MatchPrefix(p, "<![CDATA[", 9, false)) {
        node = KRUXMLCData::Create();
    } else {
        // Whatever else starts with '<' becomes an unknown node, such as "<!DOCTYPE" or an end tag
        // that reaches this point.
        node = KRUXMLUnknown::Create(nullptr);
    }
    if (node == nullptr) {
        atEnd = true;
        position = nullptr;
    }
    return node;
}
