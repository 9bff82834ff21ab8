/*
 * Loads XML from a string, a stream or a file into a tree of nodes and takes that tree down again.
 * Streams and files are wrapped in small adapters so that ReadWhole can pull either into one heap
 * buffer, which ParseBuffer terminates and parses. The node-level Parse then builds the children
 * while m_texts is in scope as the arena for their memory and texts. Nodes may point into that
 * arena, so each teardown empties the tree before the arena.
 */
#include "core/xml/KRUXMLDocument.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/MemoryManager.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileStream.h"
#include "core/strings/KRString.h"
#include "core/util/IKRStream.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLReader.h"

#include <memory>
#include <new>

namespace {

// The open mode documents are loaded with: read, and the file must exist.
constexpr uint32_t kLoadOpenMode = 9;
constexpr int32_t kDocumentLabel = 0;

StringToken Utf8Name(const char16_t* name) {
    KRString text;
    text.AssignWide(name);
    return StringToken(text);
}

// Reads a whole source into a heap buffer one byte longer than its contents and hands it to
// parse. Source: Seek (offset, origin) -> bool, Tell () -> position, Read (buffer, count) ->
// bytes read. False when the source is empty, cannot seek or cannot be read whole.
template <typename Source, typename Parse>
bool ReadWhole(Source& source, Parse parse) {
    // The length is the position after seeking to the end, so a source that cannot seek is refused
    // before anything is allocated.
    if (!source.SeekEnd()) {
        return false;
    }
    const uint32_t length = source.Tell();
    if (length == 0 || !source.SeekBegin()) {
        return false;
    }
    IHeapAllocator& heap = *GetMemoryManager()->GetHeapAllocator();
    // The extra byte is for the NUL that ParseBuffer writes. Widening before the addition keeps
    // the largest 32-bit length from wrapping to 0 where size_t is 64 bits.
    auto* buffer =
        static_cast<char*>(heap.Allocate(static_cast<size_t>(length) + 1, kDocumentLabel));
    if (buffer == nullptr) {
        return false;
    }
    uint32_t done = 0;
    // A source may deliver its contents in pieces. A count of 0 means end or failure, and one
    // above what was asked for is not believed; both leave done short of length, so nothing is
    // parsed.
    while (done < length) {
        const uint32_t n = source.Read(buffer + done, length - done);
        if (n == 0 || n > length - done) {
            break;
        }
        done += n;
    }
    const bool whole = done == length;
    if (whole) {
        parse(buffer, length);
    }
    heap.Free(buffer);
    // Reports the reading only; whether the XML was well formed is kept in m_parsed.
    return whole;
}

// Gives an IKRStream the shape ReadWhole expects. It only borrows the stream, which must outlive
// it.
class KRStreamSource {
public:
    explicit KRStreamSource(IKRStream& stream) : m_stream(stream) {}
    bool SeekEnd() { return m_stream.Seek(0, IKRStream::kSeekEnd); }
    bool SeekBegin() { return m_stream.Seek(0, IKRStream::kSeekBegin); }
    uint32_t Tell() { return m_stream.Tell(); }
    uint32_t Read(char* buffer, uint32_t count) { return m_stream.Read(buffer, count); }

private:
    IKRStream& m_stream;
};

// Does the same for an IFileStream, turning status codes into plain results. A failed Tell or Read
// becomes 0, which ReadWhole takes as empty or as the end.
class FileSource {
public:
    explicit FileSource(IFileStream& file) : m_file(file) {}
    bool SeekEnd() { return m_file.Seek(0, kFileSeekEnd) == kFileStatusSuccess; }
    bool SeekBegin() { return m_file.Seek(0, kFileSeekBegin) == kFileStatusSuccess; }
    uint32_t Tell() {
        uint32_t position = 0;
        return m_file.Tell(position) == kFileStatusSuccess ? position : 0;
    }
    uint32_t Read(char* buffer, uint32_t count) {
        uint32_t read = 0;
        return m_file.Read(buffer, count, read) == kFileStatusSuccess ? read : 0;
    }

private:
    IFileStream& m_file;
};

} // namespace

KRUXMLDocument::~KRUXMLDocument() {
    // The base class is destroyed after m_texts, so the tree has to be emptied here, while the
    // arena still exists.
    ClearTree();
}

void KRUXMLDocument::ClearTree() {
    ClearAttributes();
    // A tree whose nodes all came through the arena and hold nothing goes with the arena's
    // memory and its list of pool blocks; otherwise every node is deleted, and a block on the
    // list goes back with the list all the same.
    const XMLNodePools* own = m_texts.NodeOrigin();
    const XMLNodePools* lent = m_texts.LentOrigin();
    bool whole = m_texts.KnowsLentBlocks() && !m_texts.NodesHoldReferences();
    // One child from any other origin ends the shortcut, and the whole tree is then deleted node
    // by node.
    for (const KRUXMLNode* child = m_firstChild; whole && child != nullptr;
         child = child->NextSibling()) {
        const XMLNodePools* origin = ReleaseTarget(*child);
        whole = origin == own || origin == lent;
    }
    if (whole) {
        m_firstChild = nullptr;
        m_lastChild = nullptr;
    } else {
        // Has to come before the deletions, with ReturnLentBlocks after them.
        m_texts.HoldLentBlocks();
        ClearChildren();
    }
    m_texts.ReturnLentBlocks();
}

void KRUXMLDocument::Clear() {
    ClearTree();
    m_texts.Clear();
    m_value.Release();
    m_parsed = false;
}

bool KRUXMLDocument::Parse(const char* text) {
    // Comes before the null test, so a null text still leaves an empty document.
    Clear();
    if (text == nullptr) {
        return false;
    }
    m_parsed = Parse(text, 0) != nullptr;
    return m_parsed;
}

void KRUXMLDocument::ParseBuffer(char* buffer, uint32_t length) {
    buffer[length] = '\0';
    m_parsed = Parse(buffer, 0) != nullptr;
}

bool KRUXMLDocument::ParseStream(const char16_t* name, IKRStream& stream) {
    Clear();
    m_value = Utf8Name(name);
    KRStreamSource source(stream);
    return ReadWhole(source,
                     [this](char* buffer, uint32_t length) { ParseBuffer(buffer, length); });
}

bool KRUXMLDocument::LoadFile(uint32_t openerIndex, KRUXMLDocument& document,
                              const char16_t* path) {
    document.Clear();
    document.m_value = Utf8Name(path);
    IFileOpener* opener = GetFileOpener(openerIndex);
    if (opener == nullptr || path == nullptr) {
        return false;
    }
    IFileStream* opened = nullptr;
    // The result of Open is not looked at; a pointer still null afterwards is what counts as
    // failure. The unique_ptr deletes the file on every way out.
    opener->Open(path, kLoadOpenMode, opened);
    const std::unique_ptr<IFileStream> file(opened);
    if (file == nullptr) {
        return false;
    }
    FileSource source(*file);
    return ReadWhole(source, [&document](char* buffer, uint32_t length) {
        document.ParseBuffer(buffer, length);
    });
}

KRUXMLNode* KRUXMLDocument::Clone() const {
    auto* clone = new (std::nothrow) KRUXMLDocument();
    if (clone != nullptr) {
        CopyTo(*clone);
        clone->m_parsed = m_parsed;
    }
    return clone;
}

const char* KRUXMLDocument::Parse(const char* position, uint32_t depth) {
    using namespace XMLReader;
    if (position == nullptr || *position == '\0') {
        return nullptr;
    }
    const char* p = position;
    // Skips a UTF-8 byte order mark. The tests stop at the first mismatch, so a text shorter than
    // three bytes is not read past its NUL.
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF) {
        p += 3;
    }
    p = SkipSpace(p);
    const ParseScope scope(&m_texts);
    // New nodes go after the children already present.
    KRUXMLNode* tail = LastChild();
    bool atEnd = false;
    while (p != nullptr && *p != '\0' && !atEnd) {
        KRUXMLNode* node = Identify(p, atEnd);
        if (node != nullptr) {
            p = node->Parse(p, depth + 1);
            // Appended even when its Parse failed and p is null. The tree then owns the node, and
            // what was read before the error stays available.
            AppendChild(tail, node);
        }
        p = SkipSpace(p);
    }
    return p;
}

void KRUXMLDocument::PrintNode(XMLPrintSink& sink, uint32_t depth) const {
    // The children get the document's own depth, so top-level elements are not indented further. A
    // newline follows each child, even one that printed nothing.
    for (const KRUXMLNode* child = m_firstChild; child != nullptr; child = child->NextSibling()) {
        child->PrintNode(sink, depth);
        sink.WriteChar('\n');
    }
}
