/*
 * Drives a stream writer and reader over bytes held in memory: plain values, length-prefixed
 * texts, and elements that may hold further elements. Input is either written by the writer first
 * or laid out by hand to be damaged. When elements are read, a registry picks the handler by type,
 * and the handlers append to one list shared within the test, which shows what arrived and in what
 * order. The tests tell apart a reader that has failed, one that met damage and one that met a
 * broken element.
 */
#include "core/util/BinaryStream.h"

#include "ByteVectorStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// An element with a fixed type, version and body bytes.
class BytesElement final : public IBinaryWritableElement {
public:
    BytesElement(uint16_t type, uint32_t version, std::string body)
        : m_type(type), m_version(version), m_body(std::move(body)) {}
    // The body goes out raw, without a length of its own; the element's size field tells the
    // reader where it ends. An empty body is a write of 0 bytes and must count as success.
    bool WriteBody(BinaryStreamWriter& writer) override {
        return writer.WriteRaw(m_body.data(), static_cast<uint32_t>(m_body.size()));
    }
    uint16_t GetElementType() const override { return m_type; }
    uint32_t GetElementVersion() const override { return m_version; }

private:
    uint16_t m_type;
    uint32_t m_version;
    std::string m_body;
};

// A container element: type 1, its children in order.
class Container final : public IBinaryWritableElement {
public:
    bool WriteBody(BinaryStreamWriter& writer) override {
        bool ok = true;
        for (IBinaryWritableElement* child : children) {
            // The call stands before && so that the remaining children are still written after one
            // has failed.
            ok = writer.WriteElement(*child) && ok;
        }
        return ok;
    }
    uint16_t GetElementType() const override { return 1; }
    uint32_t GetElementVersion() const override { return 1; }
    // Not owned: the elements must live until the container has been written.
    std::vector<IBinaryWritableElement*> children;
};

// Records the elements it is given; reads the whole body as text, or over-reads on purpose.
class Recorder final : public IBinaryElementHandler {
public:
    Recorder(uint16_t type, std::vector<std::string>& seen, bool overRead = false)
        : m_type(type), m_seen(seen), m_overRead(overRead) {}
    // Type 1 passes its body back to ReadElements with the same registry, which is how nested
    // elements reach their handlers. Other types add an entry such as "5v2:hello@42": type 5,
    // element version 2, body text, file version 42.
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override {
        if (m_type == 1) {
            reader.ReadElements(registry, fileVersion);
            return;
        }
        std::string text;
        if (m_overRead) {
            uint8_t bytes[64];
            // 64 bytes is more than the one-byte body this is used on, so the read must be
            // refused. The text read after it then yields nothing, hence the expected "6v1:@42"
            // and not "6v1:g@42".
            EXPECT_FALSE(reader.ReadRaw(bytes, sizeof bytes));
        }
        reader.ReadStringToElementEnd(text);
        m_seen.push_back(std::to_string(m_type) + "v" + std::to_string(elementVersion) + ":" +
                         text + "@" + std::to_string(fileVersion));
    }
    uint16_t GetElementType() const override { return m_type; }
    // Elements of versions 2 and 3 still reach these handlers; the element's own version comes in
    // through Handle.
    uint32_t GetElementVersion() const override { return 1; }

private:
    uint16_t m_type;
    std::vector<std::string>& m_seen;
    bool m_overRead;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

} // namespace

TEST(BinaryStream, ValuesAreLittleEndianWithLengthPrefixedTextsAndReadBack) {
    ByteVectorStream stream;
    BinaryStreamWriter writer(stream);
    EXPECT_TRUE(writer.WriteInt32(-2));
    EXPECT_TRUE(writer.WriteUInt16(0x1234));
    EXPECT_TRUE(writer.WriteBool(true));
    EXPECT_TRUE(writer.WriteFloat(1.0f));
    EXPECT_TRUE(writer.WriteString(std::string("ab")));
    EXPECT_TRUE(writer.WriteWideString(std::u16string(u"\u00e9")));
    // In order: -2 is FE FF FF FF, 0x1234 is 34 12, true is 1, and 1.0f (0x3F800000) is 00 00 80
    // 3F. Both texts carry a 4-byte length that counts bytes, not characters: 2 for "ab", and also
    // 2 for the single UTF-16 unit E9 00.
    EXPECT_EQ(stream.bytes, Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 1, 0, 0, 0x80, 0x3F, 2,
                                   0,    0,    0,    'a',  'b',  2,    0, 0, 0, 0xE9, 0}));

    stream.position = 0;
    BinaryStreamReader reader(stream);
    int32_t i = 0;
    uint16_t s = 0;
    bool b = false;
    float f = 0;
    std::string text;
    std::u16string wide;
    EXPECT_TRUE(reader.ReadInt32(i) && reader.ReadUInt16(s) && reader.ReadBool(b) &&
                reader.ReadFloat(f) && reader.ReadString(text) && reader.ReadWideString(wide));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(s, 0x1234);
    EXPECT_TRUE(b);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(wide, u"\u00e9");
    EXPECT_EQ(reader.BytesRemaining(), 0u);
    EXPECT_FALSE(reader.Failed());
}

TEST(BinaryStream, LengthsFromTheDataAreCheckedBeforeAnythingIsRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool wide;
    };
    // In the odd wide case all 3 bytes are present, so it can only be refused because a wide text
    // needs an even number of bytes.
    const Case cases[] = {
        {"negative length", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'}), false},
        {"longer than the data", Bytes({5, 0, 0, 0, 'a', 'b'}), false},
        {"huge length", Bytes({0xFF, 0xFF, 0xFF, 0x7F}), false},
        {"truncated length", Bytes({1, 0}), false},
        {"odd wide length", Bytes({3, 0, 0, 0, 'a', 0, 'b'}), true},
        {"wide longer than the data", Bytes({8, 0, 0, 0, 'a', 0}), true},
    };
    for (const Case& c : cases) {
        ByteVectorStream stream(c.bytes);
        BinaryStreamReader reader(stream);
        std::string text;
        std::u16string wide;
        EXPECT_FALSE(c.wide ? reader.ReadWideString(wide) : reader.ReadString(text)) << c.what;
        EXPECT_TRUE(reader.Failed()) << c.what;
        EXPECT_TRUE(text.empty() && wide.empty()) << c.what;
        // A failed reader stays failed.
        uint8_t byte = 0;
        EXPECT_FALSE(reader.ReadByte(byte)) << c.what;
    }
}

TEST(BinaryStream, AShortWriteFailsTheWriterForGood) {
    ByteVectorStream stream;
    // Room for 6 bytes: the first integer takes 4, and the second finds 2 left.
    stream.writeLimit = 6;
    BinaryStreamWriter writer(stream);
    EXPECT_TRUE(writer.WriteInt32(1));
    EXPECT_FALSE(writer.WriteInt32(2));
    EXPECT_TRUE(writer.Failed());
    stream.writeLimit = -1;
    EXPECT_FALSE(writer.WriteByte(3));
}

TEST(BinaryStream, ElementsNestSkipUnknownTypesAndOverReadsStayInside) {
    BytesElement empty(7, 3, "");
    BytesElement unknown(99, 1, "zzz");
    BytesElement greedy(6, 1, "g");
    BytesElement known(5, 2, "hello");
    Container container;
    // Type 99 gets no handler below, so it must be passed over by its size, leaving the reader
    // exactly at the next child.
    container.children = {&unknown, &greedy, &known};

    ByteVectorStream stream;
    BinaryStreamWriter writer(stream);
    ASSERT_TRUE(writer.WriteElement(empty));
    // An empty body: the size field counts the version alone.
    EXPECT_EQ(stream.bytes, Bytes({7, 0, 4, 0, 0, 0, 3, 0, 0, 0}));
    ASSERT_TRUE(writer.WriteElement(container));
    ASSERT_TRUE(writer.WriteElement(known));

    std::vector<std::string> seen;
    ElementHandlerRegistry registry(true);
    registry.Register(new Recorder(1, seen));
    registry.Register(new Recorder(5, seen));
    registry.Register(new Recorder(6, seen, true));
    registry.Register(new Recorder(7, seen));

    stream.position = 0;
    BinaryStreamReader reader(stream);
    EXPECT_TRUE(reader.ReadElements(registry, 42));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"7v3:@42", "6v1:@42", "5v2:hello@42", "5v2:hello@42"}));
    // The over-read failed inside its element only: the reader went on, and keeps that it was.
    EXPECT_FALSE(reader.Failed());
    EXPECT_TRUE(reader.IsDamaged());
    EXPECT_FALSE(reader.IsBroken());
}

TEST(BinaryStream, AnElementBrokenInsideAContainerIsDamageAfterTheReaderMovesOn) {
    BytesElement first(5, 1, "one");
    BytesElement second(5, 1, "two");
    BytesElement third(5, 1, "three");
    Container container;
    container.children = {&first, &second, &third};
    BytesElement after(5, 1, "after");
    ByteVectorStream stream;
    BinaryStreamWriter writer(stream);
    ASSERT_TRUE(writer.WriteElement(container));
    ASSERT_TRUE(writer.WriteElement(after));
    const std::vector<uint8_t> whole = stream.bytes;
    // The second child's size field (behind the container's header and the first child).
    const size_t size = 10 + (10 + 3) + 2;
    // Offset 25 is the low byte of that size: 10 for the container's header, 13 for the first
    // child, 2 for the type. The three bytes above it are 0, so changing this one byte sets the
    // whole size.
    ASSERT_EQ(whole[size], 4 + 3);

    // The container's body is 41 bytes (13 + 13 + 15), so a size of 200 cannot fit. With size 5
    // the body is just "t", and the next header starts at "wo": the third child's bytes 05 00 09
    // 00 are then taken as a size of 0x00090005, far past the container's end. Either way the
    // container's own size still leads to the element after it.
    const struct {
        const char* what;
        uint8_t size;
        std::vector<std::string> seen;
        bool broken;
    } cases[] = {
        {"sound", 4 + 3, {"5v1:one@0", "5v1:two@0", "5v1:three@0", "5v1:after@0"}, false},
        // Past the container: the third child is lost, the element after the container is not.
        {"past its container", 200, {"5v1:one@0", "5v1:after@0"}, true},
        // Short of its body: what follows is no element.
        {"inside its body", 4 + 1, {"5v1:one@0", "5v1:t@0", "5v1:after@0"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteVectorStream damaged(whole);
        damaged.bytes[size] = c.size;
        std::vector<std::string> seen;
        ElementHandlerRegistry registry(true);
        registry.Register(new Recorder(1, seen));
        registry.Register(new Recorder(5, seen));
        BinaryStreamReader reader(damaged);
        // The top level still reports success; the damage inside the container shows in the flags
        // and in the missing entries.
        EXPECT_TRUE(reader.ReadElements(registry, 0));
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(reader.IsBroken(), c.broken);
        EXPECT_EQ(reader.IsDamaged(), c.broken);
    }
    // A handler that finds its content unusable says so; nothing else changes.
    ByteVectorStream sound(whole);
    BinaryStreamReader reader(sound);
    reader.MarkDamaged();
    EXPECT_TRUE(reader.IsDamaged());
    EXPECT_FALSE(reader.IsBroken());
    EXPECT_FALSE(reader.Failed());
}

TEST(BinaryStream, AnElementLongerThanItsContainerFails) {
    // A container of 10 body bytes holding an element that claims 100.
    ByteVectorStream stream(
        Bytes({1, 0, 14, 0, 0,   0,   1,   0,   0,   0,   5,   0,   104, 0,   0,   0,
               1, 0, 0,  0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}));
    std::vector<std::string> seen;
    ElementHandlerRegistry registry(true);
    registry.Register(new Recorder(5, seen));
    BinaryStreamReader reader(stream);
    uint16_t type = 0;
    uint32_t version = 0;
    uint32_t body = 0;
    ASSERT_TRUE(reader.ReadElementHeader(type, version, body));
    // The size field holds 14 and counts the 4-byte version, which leaves 10 for the body.
    EXPECT_EQ(body, 10u);
    uint16_t innerType = 0;
    // Inside the container's bounds, the inner header's size is refused.
    stream.position = 10;
    // 20 is where the container ends: 10 header bytes plus 10 body bytes. The inner header fills
    // that body exactly, so it can be read in full, and what is refused is its claim of 100 more
    // bytes.
    BinaryStreamReader inner(stream, 20);
    EXPECT_FALSE(inner.ReadElementHeader(innerType, version, body));
    EXPECT_TRUE(seen.empty());
}

TEST(ElementHandlerRegistry, ALaterHandlerOfATypeReplacesTheFirst) {
    std::vector<std::string> seen;
    ElementHandlerRegistry registry(true);
    auto* first = new Recorder(5, seen);
    auto* second = new Recorder(5, seen);
    registry.Register(first);
    registry.Register(second);
    EXPECT_EQ(registry.Find(5), second);
    EXPECT_EQ(registry.Find(6), nullptr);
}
