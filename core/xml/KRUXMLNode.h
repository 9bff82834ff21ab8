#pragma once

#include "core/strings/StringToken.h"
#include "core/xml/XMLNodePools.h"

#include <cstdint>
#include <new>

class IKRStream;
class KRString;
class KRUXMLAttribute;
class KRUXMLElement;
class KRUXMLText;
class XMLNodePools;
class XMLPrintSink;

// Base of every node of an XML tree. A node owns its children and its attributes; there is no
// parent pointer and no last-child pointer. Pooled kinds remember the pool set they came from
// and `delete` gives them back to it (or to the heap), whatever set is active by then.
class KRUXMLNode {
public:
    // Kind codes; 2 is not used by any kind.
    static constexpr uint32_t kDocument = 0;
    static constexpr uint32_t kElement = 1;
    static constexpr uint32_t kText = 3;
    static constexpr uint32_t kDeclaration = 4;
    static constexpr uint32_t kCData = 5;
    static constexpr uint32_t kUnknown = 6;

    // Deepest element nesting the parser accepts: text from outside (player files, imported
    // animals) must not be able to run the recursive descent off the stack.
    static constexpr uint32_t kMaxDepth = 256;
    static constexpr uint32_t kInlineAttributes = 4;

    KRUXMLNode(const KRUXMLNode&) = delete;
    KRUXMLNode& operator=(const KRUXMLNode&) = delete;
    // Clears the attributes and the children (iteratively, so that deep trees cannot
    // overflow the stack) and releases the value.
    virtual ~KRUXMLNode();
    // Runs the destructor and returns the memory to the set it came from, or the heap.
    static void operator delete(KRUXMLNode* node, std::destroying_delete_t);

    // A new node of the same kind with a copy of the value, the attributes and (cloned) the
    // children, its memory taken as the kind's constructor takes it; null when that fails.
    virtual KRUXMLNode* Clone() const = 0;
    // Reads the node from text at position; depth is the node's nesting level (1 for a child
    // of the document). Answers the position after the node, or null on failure.
    virtual const char* Parse(const char* position, uint32_t depth) = 0;
    // The printer's step for this kind (layout and depth as Print).
    virtual void PrintNode(XMLPrintSink& sink, uint32_t depth) const = 0;

    // Writes the node piece by piece; false when the stream took fewer bytes than given.
    bool PrintTo(IKRStream& stream, uint32_t depth) const;
    // Appends the node to out. CDATA sections print nothing here.
    void Print(KRString& out, uint32_t depth) const;

    uint32_t GetKind() const { return m_kind; }
    // The value as a token; text that the parser kept for the document is interned now.
    const StringToken& GetValue() const {
        if (m_text != nullptr) {
            InternText();
        }
        return m_value;
    }
    // The value's characters, without making a token of them.
    const char* Value() const { return m_text != nullptr ? m_text : m_value.CStr(); }
    // Holding the same token already changes nothing.
    void SetValueToken(const StringToken& value);

    KRUXMLNode* FirstChild() const { return m_firstChild; }
    KRUXMLNode* NextSibling() const { return m_next; }
    KRUXMLNode* LastChild() const;
    // Appends node after the last child and answers the former last child (null when there
    // was none). A null node does nothing and answers null.
    KRUXMLNode* LinkEndChild(KRUXMLNode* node);
    // The first child of any kind whose value is that token (by identity); a child without a
    // value never matches.
    KRUXMLNode* FirstChildElement(const StringToken& name) const;
    // The first child that is an element (a document's root element), or null.
    KRUXMLElement* FirstElement() const;
    // Deletes every child, first to last.
    void ClearChildren();

    KRUXMLElement* ToElement();
    const KRUXMLElement* ToElement() const;
    const KRUXMLText* ToText() const;

    // Attributes in order: the inline slots, then the overflow array.
    uint32_t GetAttributeCount() const;
    KRUXMLAttribute* GetAttribute(uint32_t index) const;
    KRUXMLAttribute* FindAttribute(const StringToken& name) const;
    // The existing attribute, or a new one without a value appended; null when the attribute
    // pool is exhausted.
    KRUXMLAttribute* GetOrCreateAttribute(const StringToken& name);
    // Takes attribute over. When one of the same name exists it takes the new value and the
    // new one is deleted, so a repeated name keeps its first place and its last value.
    void AddAttribute(KRUXMLAttribute* attribute);
    void ClearAttributes();

    // Copies the value into target, sets every attribute on it by name and appends clones of
    // every child after the target's own children.
    void CopyTo(KRUXMLNode& target) const;

    // What the node at position would be: a new node of that kind that has not read anything
    // yet, or null. Skips white space and writes the position back. Comments and XML
    // declarations are skipped (null, atEnd false); text that is not a tag sets atEnd. When a
    // pool cannot supply the node, atEnd is set and the position becomes null, so that every
    // caller fails.
    static KRUXMLNode* Identify(const char*& position, bool& atEnd);

    // The set the node's memory came from; null for the heap or a local object.
    XMLNodePools* GetOrigin() const {
        return m_origin != nullptr ? m_origin->BlockSource() : nullptr;
    }

protected:
    explicit KRUXMLNode(uint32_t kind) : m_kind(static_cast<uint16_t>(kind)) {}

    // Where the node's or the attribute's block goes back to (the set that handed it out,
    // which may hand it out on another's behalf).
    static const XMLNodePools* ReleaseTarget(const KRUXMLNode& node) { return node.m_origin; }
    static inline const XMLNodePools* ReleaseTarget(const KRUXMLAttribute& attribute);

    // Appends node after tail (the last child, or null when there is none) in constant time.
    void AppendChild(KRUXMLNode*& tail, KRUXMLNode* node);
    // Appends an attribute whose name the node does not hold yet. Without memory for it the
    // attribute is deleted and the answer is false.
    bool AppendAttribute(KRUXMLAttribute* attribute);
    // The attribute whose name is the same text as attribute's, or null.
    KRUXMLAttribute* FindAttributeLike(const KRUXMLAttribute& attribute) const;
    // Tells the set the node came from that it now holds something to give back when it goes:
    // a token reference, heap memory, a node or attribute of another set.
    void NoteHeld() const;
    // The value's length in bytes, without making a token of it.
    uint32_t ValueLength() const {
        return m_text != nullptr ? m_textLength : m_value.GetString().GetLength();
    }

    // The value becomes text that a document keeps for its tree: length bytes followed by a
    // NUL, not empty, interned only when asked for as a token. Element names read by a
    // document's parse are held so, as are texts.
    void SetValueText(const char* text, uint32_t length) {
        m_value.Release();
        m_text = text;
        m_textLength = length;
    }

    // A parsed document holds one per element: the fields are packed into 14 words.
    uint16_t m_kind;
    uint16_t m_inlineCount = 0;
    uint32_t m_textLength = 0;
    // The value when it is a token; empty while the value is held as text.
    mutable StringToken m_value;
    // The value's text while it has not been made a token.
    mutable const char* m_text = nullptr;
    KRUXMLNode* m_next = nullptr;
    KRUXMLNode* m_firstChild = nullptr;
    // Kept so that appending a child is constant time for builders as well as the parser.
    KRUXMLNode* m_lastChild = nullptr;
    // The set the node's memory came from; null for the heap or a local object.
    XMLNodePools* m_origin = nullptr;
    KRUXMLAttribute* m_inline[kInlineAttributes] = {};
    // Attributes past the inline slots, in a heap array.
    KRUXMLAttribute** m_overflow = nullptr;
    uint32_t m_overflowCount = 0;
    uint32_t m_overflowCapacity = 0;

private:
    void InternText() const;
};
