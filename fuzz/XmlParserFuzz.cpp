// Parses the input as a NUL-terminated text, prints the tree, parses the print again and
// checks that the trees agree wherever the printed form is meant to read back unchanged.
#include "core/strings/KRString.h"
#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Collects whatever the printer writes in memory. Write takes every byte and reports the full
// count, so this stream never causes a short write; reading and seeking are refused because
// printing needs neither.
class StringStream final : public IKRStream {
public:
    bool IsOpen() const override { return true; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        bytes.append(static_cast<const char*>(source), count);
        return count;
    }
    bool Seek(int32_t, int32_t) override { return false; }
    uint32_t Tell() override { return static_cast<uint32_t>(bytes.size()); }
    void Close() override {}
    uint32_t Size() override { return static_cast<uint32_t>(bytes.size()); }
    uint8_t* Data() override { return nullptr; }

    std::string bytes;
};

// Small fixed pools, so that running dry in the middle of any construct gets fuzzed too.
class SmallPools final : public XMLNodePoolsByKind {
public:
    // Counts blocks for each kind, not in total; the destructor measures against the same number.
    static constexpr uint32_t kBlocks = 48;

    SmallPools() {
        for (int k = 0; k < kXMLPoolKindCount; ++k) {
            const size_t size = XMLNodeBlockSize(static_cast<XMLPoolKind>(k));
            for (uint32_t i = 0; i < kBlocks; ++i) {
                m_free[k].push_back(::operator new(size));
            }
        }
    }
    // Doubles as a leak check: every node must be gone before the pools are, or the run aborts.
    // With 47 of 48 blocks back, it reports 1 block not returned.
    ~SmallPools() override {
        for (int k = 0; k < kXMLPoolKindCount; ++k) {
            if (m_free[k].size() != kBlocks) {
                std::fprintf(stderr, "pool %d: %zu blocks not returned\n", k,
                             kBlocks - m_free[k].size());
                std::abort();
            }
            for (void* block : m_free[k]) {
                ::operator delete(block);
            }
        }
    }

private:
    void* AllocateBlock(XMLPoolKind kind) override {
        const auto k = static_cast<size_t>(kind);
        // Null is how a dry kind shows itself to the parser and to Clone; other kinds may still
        // have blocks left.
        if (m_free[k].empty()) {
            return nullptr;
        }
        void* block = m_free[k].back();
        m_free[k].pop_back();
        return block;
    }
    void ReleaseBlock(XMLPoolKind kind, void* block) override {
        m_free[static_cast<size_t>(kind)].push_back(block);
    }
    std::vector<void*> m_free[kXMLPoolKindCount];
};

// Aborting is what makes the fuzzer record the input as a crash; the printed text goes to stderr
// first.
[[noreturn]] void Fail(const char* what, const std::string& printed) {
    std::fprintf(stderr, "%s\n--- printed ---\n%s\n---\n", what, printed.c_str());
    std::abort();
}

bool IsHex(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// "&#x" + two hex digits + ';' passes through the printer and is decoded when read again.
bool HasByteReference(const char* text) {
    for (const char* p = std::strstr(text, "&#x"); p != nullptr; p = std::strstr(p + 1, "&#x")) {
        // The tests run left to right and stop at the terminator, so a text ending in "&#x4" fails
        // at p[4] and p[5] is never read.
        if (IsHex(p[3]) && IsHex(p[4]) && p[5] == ';') {
            return true;
        }
    }
    return false;
}

// Both flags start true and Inspect only ever clears them, so one Shape gathers the verdict for a
// whole tree.
struct Shape {
    bool referenceFree = true;
    bool canonical = true;
};

// Whether the printed tree must read back as the same tree: the reader condenses white
// space in texts, and a line break follows every text that is not an element's only child.
void Inspect(const KRUXMLNode& node, Shape& shape) {
    for (uint32_t i = 0; i < node.GetAttributeCount(); ++i) {
        if (HasByteReference(node.GetAttribute(i)->Value())) {
            shape.referenceFree = false;
        }
    }
    const KRUXMLNode* first = node.FirstChild();
    // An only child is printed without a line break after it, so its text need not end in a space.
    const bool onlyChild = first != nullptr && first->NextSibling() == nullptr;
    bool previousWasText = false;
    for (const KRUXMLNode* child = first; child != nullptr; child = child->NextSibling()) {
        const bool isText = child->GetKind() == KRUXMLNode::kText;
        if (isText) {
            const char* text = child->Value();
            const size_t length = std::strlen(text);
            if (HasByteReference(text)) {
                shape.referenceFree = false;
            }
            // Neighbouring texts would be read back as one and an empty text would vanish. A text
            // "ab" beside an element would gain a space from the line break and come back as "ab
            // ".
            if (previousWasText || length == 0 || (!onlyChild && text[length - 1] != ' ')) {
                shape.canonical = false;
            }
            for (size_t i = 0; i < length; ++i) {
                // A lone space survives condensing, while a tab, a line break or a second space
                // does not: "a b" passes, "a  b" fails at its first space. At the last character,
                // text[i + 1] is the terminator.
                if (XMLReader::IsSpace(text[i]) && (text[i] != ' ' || text[i + 1] == ' ')) {
                    shape.canonical = false;
                }
            }
        }
        previousWasText = isText;
        Inspect(*child, shape);
    }
}

bool SameTree(const KRUXMLNode& a, const KRUXMLNode& b) {
    if (a.GetKind() != b.GetKind() || a.GetValue() != b.GetValue() ||
        a.GetAttributeCount() != b.GetAttributeCount()) {
        return false;
    }
    // Attributes are compared by position, so their order counts; the equal counts checked above
    // keep the index valid for both nodes.
    for (uint32_t i = 0; i < a.GetAttributeCount(); ++i) {
        if (a.GetAttribute(i)->GetName() != b.GetAttribute(i)->GetName() ||
            a.GetAttribute(i)->GetValue() != b.GetAttribute(i)->GetValue()) {
            return false;
        }
    }
    // The kinds are known to be equal here, so both casts hold. Comparing by length and bytes also
    // covers zeros inside the data, and empty data never reaches memcmp.
    if (a.GetKind() == KRUXMLNode::kCData) {
        const auto& x = static_cast<const KRUXMLCData&>(a);
        const auto& y = static_cast<const KRUXMLCData&>(b);
        if (x.GetLength() != y.GetLength() ||
            (x.GetLength() != 0 && std::memcmp(x.GetData(), y.GetData(), x.GetLength()) != 0)) {
            return false;
        }
    }
    const KRUXMLNode* x = a.FirstChild();
    const KRUXMLNode* y = b.FirstChild();
    for (; x != nullptr && y != nullptr; x = x->NextSibling(), y = y->NextSibling()) {
        if (!SameTree(*x, *y)) {
            return false;
        }
    }
    // If just one side has run out, the child counts differ.
    return x == nullptr && y == nullptr;
}

// The typed getters read every attribute of every element.
void ReadAttributes(const KRUXMLNode& node) {
    // A node that is not an element, such as the document itself, has no typed getters, but its
    // children are still walked.
    if (const KRUXMLElement* element = node.ToElement()) {
        for (uint32_t i = 0; i < element->GetAttributeCount(); ++i) {
            const StringToken& name = element->GetAttribute(i)->GetName();
            // Volatile, so that the compiler cannot drop the reads whose results nobody uses.
            volatile int sink = element->IntAttribute(name, 0);
            sink = static_cast<int>(element->UnsignedAttribute(name, 0));
            sink = static_cast<int>(element->FloatAttribute(name, 0.0f) > 0.0f);
            sink = element->BoolAttribute(name, false) ? 1 : 0;
            float values[8];
            uint32_t count = 0;
            // The last argument must match the size of values, as it is the getter's only bound.
            element->FloatArrayAttribute(name, values, count, 8);
            std::vector<float> floats;
            element->FloatListAttribute(name, floats);
            std::vector<int> ints;
            element->IntListAttribute(name, ints);
            (void)sink;
        }
    }
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        ReadAttributes(*child);
    }
}

std::string Print(const KRUXMLNode& node) {
    StringStream stream;
    if (!node.PrintTo(stream, 0)) {
        Fail("print reported a short write", stream.bytes);
    }
    return stream.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<SmallPools> pools;
    // The length picks the mode, so both stay reachable by mutation: 6 bytes run on the small
    // pools, 7 on the default allocation. The pools must be active before the first node is made.
    if (size % 3 == 0) {
        pools = std::make_unique<SmallPools>();
        SetActiveXMLNodePools(pools.get());
    }
    {
        // The copy supplies the terminator that the raw input lacks; a zero byte inside the input
        // ends the text early.
        std::string text(reinterpret_cast<const char*>(data), size);
        KRUXMLDocument first;
        const bool parsed = first.Parse(text.c_str());
        // Runs even when parsing failed, so that partly built trees are read, printed and cloned
        // as well.
        ReadAttributes(first);
        const std::string printed = Print(first);
        KRString asString;
        first.Print(asString, 0);

        std::unique_ptr<KRUXMLNode> clone(first.Clone());
        // Trees are compared only without the small pools, since a dry pool can cut a copy short.
        if (clone != nullptr && pools == nullptr && !SameTree(first, *clone)) {
            Fail("clone differs", printed);
        }

        KRUXMLDocument second;
        const bool reparsed = second.Parse(printed.c_str());
        if (parsed && pools == nullptr) {
            Shape shape;
            Inspect(first, shape);
            // An empty print is an empty text, which never parses.
            if (shape.referenceFree && !reparsed && !printed.empty()) {
                Fail("the print of a good tree does not parse", printed);
            }
            // Both flags are needed: a decoded reference changes a value, and condensed white
            // space changes a text.
            if (shape.referenceFree && shape.canonical) {
                if (!SameTree(first, second)) {
                    Fail("the reread tree differs", printed);
                }
                // Equal trees must also print to the same bytes, which catches differences that
                // SameTree does not look at.
                if (Print(second) != printed) {
                    Fail("the reread tree prints differently", printed);
                }
            }
        }
    }
    // The trees died with the block above and returned their blocks. Deactivating comes before
    // pools is destroyed on return, so the active pointer never dangles into the next input.
    SetActiveXMLNodePools(nullptr);
    return 0;
}
