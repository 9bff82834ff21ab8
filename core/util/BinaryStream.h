#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ByteOrderService;
class BinaryStreamReader;
class BinaryStreamWriter;
class IKRStream;

// What BinaryStreamWriter::WriteElement needs of an element: its type, the version of its
// body layout, and the body itself.
class IBinaryWritableElement {
public:
    virtual ~IBinaryWritableElement() = default;

    // False when the body could not be written whole; the element is still closed.
    virtual bool WriteBody(BinaryStreamWriter& writer) = 0;
    virtual uint16_t GetElementType() const = 0;
    virtual uint32_t GetElementVersion() const = 0;
};

class ElementHandlerRegistry;

// Reads the body of one element type; the reader skips whatever the handler leaves unread.
class IBinaryElementHandler {
public:
    virtual ~IBinaryElementHandler() = default;

    virtual void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry,
                        uint32_t fileVersion, uint32_t elementVersion) = 0;
    virtual uint16_t GetElementType() const = 0;
    virtual uint32_t GetElementVersion() const = 0;
};

// Element handlers by type. A later handler of a type replaces the earlier one in the map
// (an owning registry deletes the one it drops).
class ElementHandlerRegistry {
public:
    explicit ElementHandlerRegistry(bool owning) : m_owning(owning) {}
    ElementHandlerRegistry(const ElementHandlerRegistry&) = delete;
    ElementHandlerRegistry& operator=(const ElementHandlerRegistry&) = delete;
    ~ElementHandlerRegistry();

    // Null is ignored.
    void Register(IBinaryElementHandler* handler);
    IBinaryElementHandler* Find(uint16_t type) const;

private:
    std::map<uint16_t, IBinaryElementHandler*> m_handlers;
    bool m_owning;
};

// Writes numbers little-endian (through the byte-order service when one is given) and texts
// with a 32-bit length in front. A write that comes up short marks the writer failed for good,
// so a caller checks once at the end instead of after every value.
class BinaryStreamWriter {
public:
    // Neither is owned; order may be null (numbers go out as the machine holds them).
    explicit BinaryStreamWriter(IKRStream& stream, const ByteOrderService* order = nullptr);
    BinaryStreamWriter(const BinaryStreamWriter&) = delete;
    BinaryStreamWriter& operator=(const BinaryStreamWriter&) = delete;
    virtual ~BinaryStreamWriter() = default;

    // Each answers whether every byte was written.
    virtual bool WriteInt32(int32_t value);
    virtual bool WriteUInt32(uint32_t value);
    virtual bool WriteUInt16(uint16_t value);
    virtual bool WriteBool(bool value);
    virtual bool WriteByte(uint8_t value);
    virtual bool WriteFloat(float value);
    // Length in bytes, then the bytes; no terminator.
    virtual bool WriteString(const char* text, uint32_t length);
    // Length in bytes (two per code unit), then the code units.
    virtual bool WriteWideString(const char16_t* text, uint32_t units);
    virtual bool WriteRaw(const void* bytes, uint32_t count);
    // Type, a size field patched once the body is written, version and body. False when the
    // body or any part of the element failed; the element is closed either way.
    virtual bool WriteElement(IBinaryWritableElement& element);
    virtual IKRStream& GetStream() { return m_stream; }

    bool WriteString(const std::string& text);
    bool WriteWideString(const std::u16string& text);
    bool Failed() const { return m_failed; }

private:
    bool Put(const void* bytes, uint32_t count);
    bool WriteUInt32Raw(uint32_t value);

    IKRStream& m_stream;
    const ByteOrderService* m_order;
    bool m_failed = false;
};

// Reads what BinaryStreamWriter writes. Every read is checked against the bytes left in the
// current element (the whole stream at the bottom of the element stack): a read that does not
// fit reads nothing, answers false and marks the reader failed for good, so lengths and counts
// from a file can never make it read past the end or allocate more than the data holds.
class BinaryStreamReader {
public:
    // No file of the game nests deeper; a damaged one could nest an element in every ten bytes
    // and run the handlers' recursion off the stack.
    static constexpr size_t kMaxElementDepth = 32;

    explicit BinaryStreamReader(IKRStream& stream, const ByteOrderService* order = nullptr);
    // Reads no further than end (a position in the stream), nor past the stream's length.
    BinaryStreamReader(IKRStream& stream, uint32_t end, const ByteOrderService* order = nullptr);
    BinaryStreamReader(const BinaryStreamReader&) = delete;
    BinaryStreamReader& operator=(const BinaryStreamReader&) = delete;
    virtual ~BinaryStreamReader() = default;

    virtual bool ReadInt32(int32_t& out);
    virtual bool ReadUInt32(uint32_t& out);
    virtual bool ReadFloat(float& out);
    virtual bool ReadUInt16(uint16_t& out);
    virtual bool ReadByte(uint8_t& out);
    // Any non-zero byte is true.
    virtual bool ReadBool(bool& out);
    // A length that is negative or longer than the bytes left fails.
    virtual bool ReadString(std::string& out);
    // An odd byte length fails too.
    virtual bool ReadWideString(std::u16string& out);
    // The rest of the current element as text.
    virtual bool ReadStringToElementEnd(std::string& out);
    virtual uint32_t BytesRemaining();
    virtual bool ReadRaw(void* destination, uint32_t count);
    // bodySize is the element's size less its version field; a size below 4 or a body longer
    // than the bytes left fails.
    virtual bool ReadElementHeader(uint16_t& type, uint32_t& version, uint32_t& bodySize);
    // Hands the body to the registry's handler of type (none skips it) with the body's end as
    // the reader's limit, then moves to that end whatever the handler read. An element nested
    // deeper than kMaxElementDepth is skipped as well (and counts as damage when it has a
    // handler).
    virtual bool ReadElementBody(uint16_t type, uint32_t version, uint32_t bodySize,
                                 ElementHandlerRegistry& registry, uint32_t fileVersion);
    // Every element up to the current element's end.
    virtual bool ReadElements(ElementHandlerRegistry& registry, uint32_t fileVersion);
    virtual IKRStream& GetStream() { return m_stream; }

    // Whether count more bytes can be read; fails the reader when not. For callers that
    // reserve room from a count before reading its items (count times the smallest item).
    bool Expect(uint64_t count);
    bool Failed() const { return m_failed; }

    // Whether anything did not read whole since the reader was made: a failed read (also one
    // whose element was then skipped, so that the reader went on) or damage a handler reported.
    // It is never cleared: a file that reads in part must not pass for one that read whole.
    bool IsDamaged() const { return m_damaged; }
    // For a handler whose element read but whose content cannot be used (a picture that does
    // not decode, an id out of range).
    void MarkDamaged() { m_damaged = true; }
    // Whether the elements themselves did not hold together: a header or body that ran past its
    // container. Everything behind the break, to the container's end, was lost.
    bool IsBroken() const { return m_broken; }

private:
    bool Take(void* destination, uint32_t count);
    void Fail() {
        m_failed = true;
        m_damaged = true;
    }
    void Break() {
        Fail();
        m_broken = true;
    }

    IKRStream& m_stream;
    const ByteOrderService* m_order;
    std::vector<uint32_t> m_ends;
    bool m_failed = false;
    bool m_damaged = false;
    bool m_broken = false;
};
