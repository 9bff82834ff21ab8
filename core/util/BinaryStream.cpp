/*
 * Turns numbers, texts and nested typed elements into bytes on a stream and back. On the writing
 * side, bytes leave through Put, which remembers a short write. On the reading side, Take checks
 * each request with Expect against the top of m_ends, a stack of end positions, before it touches
 * the stream. ReadElements alternates ReadElementHeader and ReadElementBody; the body goes to a
 * handler found in the registry, which may call ReadElements again for the elements inside it.
 * Both sides depend on the stream's position, so whatever moves it in between changes what is read
 * or patched.
 */
#include "core/util/BinaryStream.h"

#include "core/platform/ByteOrder.h"
#include "core/util/IKRStream.h"

#include <cstring>
#include <limits>

namespace {

// Shifting instead of copying memory fixes the lowest byte first on whatever machine runs this:
// 0x12345678 becomes 78 56 34 12.
void EncodeU32(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t DecodeU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

// Lengths travel as signed 32-bit values and the reader refuses negative ones, so 2147483647 bytes
// is the longest text that can be read back.
constexpr uint32_t kMaxLength = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

} // namespace

ElementHandlerRegistry::~ElementHandlerRegistry() {
    if (m_owning) {
        for (auto& [type, handler] : m_handlers) {
            delete handler;
        }
    }
}

void ElementHandlerRegistry::Register(IBinaryElementHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    // Indexing creates a null slot for a type not seen before, hence the null test below. The
    // comparison with handler keeps registering the same object twice from deleting the one about
    // to be stored.
    IBinaryElementHandler*& slot = m_handlers[handler->GetElementType()];
    if (m_owning && slot != nullptr && slot != handler) {
        delete slot;
    }
    slot = handler;
}

IBinaryElementHandler* ElementHandlerRegistry::Find(uint16_t type) const {
    const auto it = m_handlers.find(type);
    return it == m_handlers.end() ? nullptr : it->second;
}

BinaryStreamWriter::BinaryStreamWriter(IKRStream& stream, const ByteOrderService* order)
    : m_stream(stream), m_order(order) {}

// An earlier failure does not stop later bytes from going out, it only keeps the answer false.
// WriteElement needs this to still close an element whose body failed.
bool BinaryStreamWriter::Put(const void* bytes, uint32_t count) {
    if (count == 0) {
        return !m_failed;
    }
    if (m_stream.Write(bytes, count) != count) {
        m_failed = true;
        return false;
    }
    return !m_failed;
}

bool BinaryStreamWriter::WriteInt32(int32_t value) {
    if (m_order != nullptr) {
        value = m_order->SwapS32(value);
    }
    return WriteUInt32Raw(static_cast<uint32_t>(value));
}

bool BinaryStreamWriter::WriteUInt32(uint32_t value) {
    if (m_order != nullptr) {
        value = m_order->SwapU32(value);
    }
    return WriteUInt32Raw(value);
}

bool BinaryStreamWriter::WriteUInt32Raw(uint32_t value) {
    uint8_t bytes[4];
    EncodeU32(value, bytes);
    return Put(bytes, 4);
}

bool BinaryStreamWriter::WriteUInt16(uint16_t value) {
    if (m_order != nullptr) {
        value = m_order->SwapU16(value);
    }
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return Put(bytes, 2);
}

bool BinaryStreamWriter::WriteBool(bool value) {
    return WriteByte(value ? 1 : 0);
}

bool BinaryStreamWriter::WriteByte(uint8_t value) {
    return Put(&value, 1);
}

bool BinaryStreamWriter::WriteFloat(float value) {
    uint32_t bits = 0;
    // The swapped pattern stays in an integer, because passing it through a float could alter it
    // if it happened to form a NaN.
    if (m_order != nullptr) {
        bits = m_order->SwapFloat(value);
    } else {
        std::memcpy(&bits, &value, sizeof bits);
    }
    return WriteUInt32Raw(bits);
}

bool BinaryStreamWriter::WriteString(const char* text, uint32_t length) {
    if (length > kMaxLength || (text == nullptr && length != 0)) {
        m_failed = true;
        return false;
    }
    return WriteInt32(static_cast<int32_t>(length)) && Put(text, length);
}

bool BinaryStreamWriter::WriteString(const std::string& text) {
    // Checked before the narrowing cast: a size of 2^32 + 5 would otherwise be written as a text
    // of 5 bytes.
    if (text.size() > kMaxLength) {
        m_failed = true;
        return false;
    }
    return WriteString(text.data(), static_cast<uint32_t>(text.size()));
}

bool BinaryStreamWriter::WriteWideString(const char16_t* text, uint32_t units) {
    // The length field counts bytes, so the limit is halved: 1073741823 units make 2147483646
    // bytes, which still fits a signed length.
    if (units > kMaxLength / 2 || (text == nullptr && units != 0)) {
        m_failed = true;
        return false;
    }
    if (!WriteInt32(static_cast<int32_t>(units * 2))) {
        return false;
    }
    for (uint32_t i = 0; i < units; ++i) {
        if (!WriteUInt16(static_cast<uint16_t>(text[i]))) {
            return false;
        }
    }
    return !m_failed;
}

bool BinaryStreamWriter::WriteWideString(const std::u16string& text) {
    if (text.size() > kMaxLength / 2) {
        m_failed = true;
        return false;
    }
    return WriteWideString(text.data(), static_cast<uint32_t>(text.size()));
}

bool BinaryStreamWriter::WriteRaw(const void* bytes, uint32_t count) {
    if (bytes == nullptr && count != 0) {
        m_failed = true;
        return false;
    }
    return Put(bytes, count);
}

// The size is unknown until the body is out, so a zero holds its place and is overwritten
// afterwards. For an element at position 0 with a 5-byte body, the type is at 0, the size at 2,
// the version at 6 and the body at 10. The end is 15 and the size becomes 15 - 6 = 9, version
// included. The stream must support Tell and Seek.
bool BinaryStreamWriter::WriteElement(IBinaryWritableElement& element) {
    bool whole = WriteUInt16(element.GetElementType());
    const uint32_t sizeAt = m_stream.Tell();
    // The write stands left of && so that it runs even after a failure; the other way round, the
    // field would be skipped and the layout would shift.
    whole = WriteUInt32(0) && whole;
    const uint32_t versionAt = m_stream.Tell();
    whole = WriteUInt32(element.GetElementVersion()) && whole;
    whole = element.WriteBody(*this) && whole;
    const uint32_t end = m_stream.Tell();
    // Seek takes a signed offset, so positions above kMaxLength are refused before the casts. An
    // end before the version field would make the size wrap.
    if (end < versionAt || sizeAt > kMaxLength || end > kMaxLength ||
        !m_stream.Seek(static_cast<int32_t>(sizeAt), IKRStream::kSeekBegin)) {
        m_failed = true;
        return false;
    }
    whole = WriteUInt32(end - versionAt) && whole;
    // Back to the end, or the next write would land on top of the version and body.
    if (!m_stream.Seek(static_cast<int32_t>(end), IKRStream::kSeekBegin)) {
        m_failed = true;
        return false;
    }
    return whole && !m_failed;
}

BinaryStreamReader::BinaryStreamReader(IKRStream& stream, const ByteOrderService* order)
    : m_stream(stream), m_order(order) {
    // This bottom entry is never popped, so m_ends.back() is valid at any time. The size is taken
    // once: bytes added to the stream later stay out of reach.
    m_ends.push_back(stream.Size());
}

BinaryStreamReader::BinaryStreamReader(IKRStream& stream, uint32_t end,
                                       const ByteOrderService* order)
    : m_stream(stream), m_order(order) {
    const uint32_t length = stream.Size();
    m_ends.push_back(end < length ? end : length);
}

uint32_t BinaryStreamReader::BytesRemaining() {
    const uint32_t position = m_stream.Tell();
    const uint32_t end = m_ends.back();
    // A position beyond the end counts as nothing left; a plain subtraction would wrap to a huge
    // number.
    return position < end ? end - position : 0;
}

// The count is 64 bits wide so that a caller can pass items times item size without wrapping,
// provided it multiplies in 64 bits. Asking for 0 bytes succeeds at the very end, but not once the
// reader has failed.
bool BinaryStreamReader::Expect(uint64_t count) {
    if (m_failed || count > BytesRemaining()) {
        Fail();
        return false;
    }
    return true;
}

bool BinaryStreamReader::Take(void* destination, uint32_t count) {
    if (!Expect(count)) {
        return false;
    }
    if (count != 0 && m_stream.Read(destination, count) != count) {
        Fail();
        return false;
    }
    return true;
}

bool BinaryStreamReader::ReadUInt32(uint32_t& out) {
    uint8_t bytes[4];
    if (!Take(bytes, 4)) {
        return false;
    }
    out = DecodeU32(bytes);
    if (m_order != nullptr) {
        out = m_order->SwapU32(out);
    }
    return true;
}

bool BinaryStreamReader::ReadInt32(int32_t& out) {
    uint32_t value = 0;
    if (!ReadUInt32(value)) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

bool BinaryStreamReader::ReadFloat(float& out) {
    uint8_t bytes[4];
    if (!Take(bytes, 4)) {
        return false;
    }
    // The bits are put in order as an integer and become a float only in the last step, so no
    // half-converted value is ever held as one.
    uint32_t bits = DecodeU32(bytes);
    if (m_order != nullptr) {
        bits = m_order->SwapU32(bits);
    }
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool BinaryStreamReader::ReadUInt16(uint16_t& out) {
    uint8_t bytes[2];
    if (!Take(bytes, 2)) {
        return false;
    }
    out = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (m_order != nullptr) {
        out = m_order->SwapU16(out);
    }
    return true;
}

bool BinaryStreamReader::ReadByte(uint8_t& out) {
    return Take(&out, 1);
}

bool BinaryStreamReader::ReadBool(bool& out) {
    uint8_t byte = 0;
    if (!ReadByte(byte)) {
        return false;
    }
    out = byte != 0;
    return true;
}

bool BinaryStreamReader::ReadString(std::string& out) {
    int32_t length = 0;
    if (!ReadInt32(length)) {
        return false;
    }
    // The length is checked before the resize, so a claimed 1000000000 bytes with 20 left fails
    // without allocating.
    if (length < 0 || !Expect(static_cast<uint32_t>(length))) {
        Fail();
        return false;
    }
    out.resize(static_cast<uint32_t>(length));
    return Take(out.data(), static_cast<uint32_t>(length));
}

bool BinaryStreamReader::ReadWideString(std::u16string& out) {
    int32_t length = 0;
    if (!ReadInt32(length)) {
        return false;
    }
    if (length < 0 || (length % 2) != 0 || !Expect(static_cast<uint32_t>(length))) {
        Fail();
        return false;
    }
    const uint32_t units = static_cast<uint32_t>(length) / 2;
    out.resize(units);
    // Units are read one by one so that each passes through the byte-order service, just as
    // WriteWideString wrote them.
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t unit = 0;
        if (!ReadUInt16(unit)) {
            return false;
        }
        out[i] = static_cast<char16_t>(unit);
    }
    return true;
}

bool BinaryStreamReader::ReadStringToElementEnd(std::string& out) {
    if (m_failed) {
        return false;
    }
    // There is no length in front: the text takes whatever the innermost element still holds,
    // which may be nothing.
    const uint32_t count = BytesRemaining();
    out.resize(count);
    return Take(out.data(), count);
}

bool BinaryStreamReader::ReadRaw(void* destination, uint32_t count) {
    if (destination == nullptr && count != 0) {
        Fail();
        return false;
    }
    return Take(destination, count);
}

bool BinaryStreamReader::ReadElementHeader(uint16_t& type, uint32_t& version, uint32_t& bodySize) {
    uint32_t size = 0;
    // The order of the tests matters. A size below 4 must be caught before size - 4 can wrap, and
    // the version must be consumed before the body is measured against the bytes left. A size of 9
    // thus needs 5 more bytes after the version. On failure, type and version may already have
    // been overwritten.
    if (!ReadUInt16(type) || !ReadUInt32(size) || size < 4 || !ReadUInt32(version) ||
        !Expect(size - 4)) {
        Break();
        return false;
    }
    bodySize = size - 4;
    return true;
}

bool BinaryStreamReader::ReadElementBody(uint16_t type, uint32_t version, uint32_t bodySize,
                                         ElementHandlerRegistry& registry, uint32_t fileVersion) {
    if (!Expect(bodySize)) {
        Break();
        return false;
    }
    // Expect has shown that the body fits, so this end lies at or before the enclosing element's
    // end and limits on the stack never grow towards the top.
    const uint32_t end = m_stream.Tell() + bodySize;
    m_ends.push_back(end);
    // The bottom entry is the stream's own end, not an element.
    const bool tooDeep = m_ends.size() > kMaxElementDepth + 1;
    IBinaryElementHandler* handler = tooDeep ? nullptr : registry.Find(type);
    if (tooDeep && registry.Find(type) != nullptr) {
        // An element the game would read, nested deeper than any file of the game.
        m_damaged = true;
    }
    if (handler != nullptr) {
        handler->Handle(*this, registry, fileVersion, version);
    }
    m_ends.pop_back();
    // A handler's failure stays inside its element (its reads were bounded by the element's
    // end): the next element is still read, and IsDamaged keeps that this one was not.
    m_failed = false;
    // The reader must stand exactly at the end, whether the handler read too little, nothing or
    // moved the stream. From anywhere else, body bytes would be taken for the next header.
    if (!m_stream.Seek(static_cast<int32_t>(end), IKRStream::kSeekBegin) ||
        m_stream.Tell() != end) {
        Break();
        return false;
    }
    return true;
}

// True means that the chain of elements held together, not that each handler succeeded; IsDamaged
// tells that. An empty container gives true at once, while a few stray bytes too short for a
// header break the reader.
bool BinaryStreamReader::ReadElements(ElementHandlerRegistry& registry, uint32_t fileVersion) {
    while (!m_failed && m_stream.Tell() < m_ends.back()) {
        uint16_t type = 0;
        uint32_t version = 0;
        uint32_t bodySize = 0;
        if (!ReadElementHeader(type, version, bodySize) ||
            !ReadElementBody(type, version, bodySize, registry, fileVersion)) {
            return false;
        }
    }
    return !m_failed;
}
