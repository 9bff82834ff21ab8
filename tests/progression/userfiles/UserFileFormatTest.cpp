/*
 * Pins the byte layout of user files and the way a load grades what it finds in them. Tests build
 * elements from writers or raw bytes, run them through UserFileService::Encode into a memory
 * buffer, and either compare the bytes or decode them through a handler registry into targets. The
 * same target often serves both as source and destination, so its value has to change between
 * Encode and Decode for a check to mean anything. Integers are little-endian, and an element is a
 * 2-byte type, a 4-byte size and a 4-byte version followed by its body, where the size counts the
 * version too.
 */
#include "UserFilesTestSupport.h"

#include "core/util/MemoryStream.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "resources/binary/BinaryPropertyMap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An element whose body is a few raw bytes.
class RawElement final : public IBinaryWritableElement {
public:
    // Type, version and body are free to choose, so a test can write elements that no registered
    // handler accepts, or a known type with a wrong version or body.
    RawElement(uint16_t type, uint32_t version, std::vector<uint8_t> body)
        : m_type(type), m_version(version), m_body(std::move(body)) {}
    bool WriteBody(BinaryStreamWriter& writer) override {
        // An empty body succeeds without a write, because data() of an empty vector may be null.
        return m_body.empty() ||
               writer.WriteRaw(m_body.data(), static_cast<uint32_t>(m_body.size()));
    }
    uint16_t GetElementType() const override { return m_type; }
    uint32_t GetElementVersion() const override { return m_version; }

private:
    uint16_t m_type;
    uint32_t m_version;
    std::vector<uint8_t> m_body;
};

// Copies the first count bytes so they compare as a vector. Nothing checks the range: count must
// not exceed the buffer's capacity.
std::vector<uint8_t> Head(MemoryFileBuffer& buffer, size_t count) {
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + count);
}

class SectionFile : public ::testing::Test {
protected:
    SectionFile() : loader(GameSchema()), saver(GameSchema(), nullptr) {
        // The handlers keep to section ids 7 and 9, each tied to one target. A test that needs
        // another id or a damage sink builds its own registry.
        handlers.Register(new ContainerHandler());
        handlers.Register(new PropertyMapSectionHandler(7, &first, &loader));
        handlers.Register(new PropertyMapSectionHandler(9, &second, &loader));
    }

    BinaryPropertyMapFormat loader;
    BinaryPropertyMapWriter saver;
    NumberTarget first;
    NumberTarget second;
    // Declared last, so it is destroyed first, while the loader and targets whose addresses its
    // handlers were given still exist.
    ElementHandlerRegistry handlers{true};
};

TEST(UserFileBuffer, AFreshBufferIsTheMagicAndZerosAndHoldsNothing) {
    MemoryFileBuffer buffer(64);
    EXPECT_EQ(Head(buffer, 8), (std::vector<uint8_t>{'K', 'R', '0', '1', 0, 0, 0, 0}));
    // The stream starts behind the magic, so the first element written lands at offset 4.
    EXPECT_EQ(buffer.GetStream().Tell(), 4u);
    EXPECT_FALSE(buffer.HasValidHeader());
    EXPECT_TRUE(buffer.IsCleared());
    // Byte 4 or 5 is the first element's type: either one makes a header.
    struct Case {
        size_t offset;
        uint8_t value;
        bool valid;
    };
    for (const Case& c :
         {Case{4, 4, true}, Case{5, 1, true}, Case{6, 1, false}, Case{0, 'X', false}}) {
        MemoryFileBuffer changed(64);
        changed.GetData()[c.offset] = c.value;
        EXPECT_EQ(changed.HasValidHeader(), c.valid) << c.offset;
        EXPECT_FALSE(changed.IsCleared()) << c.offset;
    }
}

TEST(UserFileBuffer, AnEmptyElementAndAnEmptyMapSectionHaveTheirExactBytes) {
    MemoryFileBuffer buffer(64);
    RawElement empty(0x1234, 7, {});
    ASSERT_TRUE(UserFileService::Encode(buffer, 11, empty));
    // Magic; header: type 4, size 8, version 2, file version 11; then type, size 4, version.
    std::vector<uint8_t> expected;
    PutText(expected, "KR01");
    PutU16(expected, 4);
    PutU32(expected, 8);
    PutU32(expected, 2);
    PutU32(expected, 11);
    PutU16(expected, 0x1234);
    PutU32(expected, 4);
    PutU32(expected, 7);
    // Four bytes past the element, which ends at offset 28, must still be zero: an empty body adds
    // nothing.
    PutU32(expected, 0);
    EXPECT_EQ(Head(buffer, expected.size()), expected);

    // A section of an empty map: "KRBINARY" and the count 0.
    const BinaryPropertyMapWriter saver(GameSchema(), nullptr);
    class Nothing final : public ISaveStateTarget {
    public:
        void LoadState(IKRPropertyContainer&, int32_t) override {}
        // Leaves the container untouched, which is what makes the written map count 0.
        void SaveState(IKRPropertyContainer&) override {}
    } nothing;
    PropertyMapSectionWriter section(16, &nothing, &saver);
    MemoryFileBuffer mapBuffer(64);
    ASSERT_TRUE(UserFileService::Encode(mapBuffer, 11, section));
    std::vector<uint8_t> body;
    PutU16(body, 16);
    // The first 16 is the section's type, this one its size: 4 for the version, 8 for the text and
    // 4 for the count.
    PutU32(body, 16);
    PutU32(body, 1);
    PutText(body, "KRBINARY");
    PutU32(body, 0);
    // The section starts at 18, after 4 bytes of magic and a 14-byte header element (2 + 4 + 4 +
    // 4).
    EXPECT_EQ(
        std::vector<uint8_t>(mapBuffer.GetData() + 18, mapBuffer.GetData() + 18 + body.size()),
        body);
}

TEST_F(SectionFile, AContainerReadsItsSectionsAndSkipsWhatItDoesNotKnow) {
    first.value = 41;
    second.value = 42;
    ElementWriterList writers(true);
    writers.Add(new RawElement(300, 1, {1, 2, 3})); // unknown type
    writers.Add(new PropertyMapSectionWriter(7, &first, &saver));
    writers.Add(new RawElement(9, 2, {'K', 'R', 'B'})); // section 9 at a version it skips
    writers.Add(new PropertyMapSectionWriter(9, &second, &saver));
    MemoryFileBuffer buffer(4096);
    ASSERT_TRUE(UserFileService::Encode(buffer, 11, writers));
    // Clears the values already encoded, so 41 and 42 can only come back from the buffer.
    first.value = 0;
    second.value = 0;
    uint32_t version = 0;
    EXPECT_EQ(UserFileService::Decode(buffer, 1, handlers, 0, &version), UserFileLoad::Loaded);
    EXPECT_EQ(version, 11u);
    EXPECT_EQ(first.value, 41);
    EXPECT_EQ(second.value, 42);
    // One load, not two: the version 2 element of the same type never reached the target, and
    // skipping it did not lower the result from Loaded.
    EXPECT_EQ(second.loads, 1);
    // The target is handed the file's version, 11, not the section's own version.
    EXPECT_EQ(first.lastVersion, 11);

    // Below the reader's minimum nothing loads.
    MemoryFileBuffer again(4096);
    ASSERT_TRUE(UserFileService::Encode(again, 11, writers));
    // The minimum is 12 and the file says 11. The load count below stays at the 1 left by the
    // first decode.
    EXPECT_EQ(UserFileService::Decode(again, 1, handlers, 12), UserFileLoad::TooOld);
    EXPECT_EQ(first.loads, 1);
}

// The file's version is unsigned: one past the signed range (an edited or damaged header) is
// newer than every loader's first version, so the saved state is read, not reset as if older.
TEST_F(SectionFile, AFileVersionPastTheSignedRangeCountsAsNewest) {
    // Passes the file version on to FamilyUnlockState, whose Load takes it as a signed number.
    class FamilyTarget final : public ISaveStateTarget {
    public:
        void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override {
            state.Load(map, fileVersion);
        }
        void SaveState(IKRPropertyContainer& map) override { state.Save(map); }
        FamilyUnlockState state;
    };
    struct Case {
        uint32_t fileVersion;
        int32_t given;
    };
    // Up to 0x7FFFFFFF the version arrives unchanged; 0x80000000 and above arrive as 0x7FFFFFFF,
    // where a plain cast would turn 0x80000000 into a negative number. The version reported by
    // Decode keeps its full unsigned value.
    for (const Case& c : {Case{11, 11}, Case{0x7FFFFFFFu, 0x7FFFFFFF},
                          Case{0x80000000u, 0x7FFFFFFF}, Case{0xFFFFFFFFu, 0x7FFFFFFF}}) {
        SCOPED_TRACE(c.fileVersion);
        FamilyTarget family;
        family.state = FamilyUnlockState(StringToken("Ponies"));
        family.state.MarkUnlocked();
        family.state.IncrementNewChildren();
        first.value = 41;
        ElementWriterList writers(true);
        writers.Add(new PropertyMapSectionWriter(7, &first, &saver));
        writers.Add(new PropertyMapSectionWriter(12, &family, &saver));
        MemoryFileBuffer buffer(4096);
        ASSERT_TRUE(UserFileService::Encode(buffer, c.fileVersion, writers));

        // The fixture's registry has no handler for section 12, and fresh targets on each round
        // keep one case's values out of the next.
        ElementHandlerRegistry registry(true);
        registry.Register(new ContainerHandler());
        NumberTarget number;
        FamilyTarget loaded;
        registry.Register(new PropertyMapSectionHandler(7, &number, &loader));
        registry.Register(new PropertyMapSectionHandler(12, &loaded, &loader));
        uint32_t version = 0;
        EXPECT_EQ(UserFileService::Decode(buffer, 1, registry, 0, &version), UserFileLoad::Loaded);
        EXPECT_EQ(version, c.fileVersion);
        EXPECT_EQ(number.lastVersion, c.given);
        EXPECT_EQ(number.value, 41);
        EXPECT_EQ(loaded.state.GetFamilyId(), StringToken("Ponies"));
        EXPECT_TRUE(loaded.state.IsUnlocked());
        EXPECT_EQ(loaded.state.GetNewChildrenCount(), 1);
    }
}

TEST_F(SectionFile, AVersionOneHeaderCarriesItsFileVersionInOneByte) {
    std::vector<uint8_t> file;
    PutText(file, "KR01");
    PutU16(file, 4);
    // Size 5 is 4 bytes of version plus the single file version byte, so the next element starts
    // at offset 15 instead of 18.
    PutU32(file, 5);
    PutU32(file, 1);
    file.push_back(6);
    // The payload is an element of type 1 with size 4, meaning a version and no body, which still
    // loads as a complete file.
    PutU16(file, 1);
    PutU32(file, 4);
    PutU32(file, 1);
    MemoryFileBuffer buffer(64);
    std::memcpy(buffer.GetData(), file.data(), file.size());
    uint32_t version = 0;
    EXPECT_EQ(UserFileService::Decode(buffer, 1, handlers, 0, &version), UserFileLoad::Loaded);
    EXPECT_EQ(version, 6u);
}

TEST_F(SectionFile, ASectionThatIsNoMapKeepsItsTargetAndIsReportedDamaged) {
    class Damage final : public ISectionDamageSink {
    public:
        void OnDamagedSection(uint16_t id) override { ids.push_back(id); }
        std::vector<uint16_t> ids;
    } damage;
    ElementHandlerRegistry registry(true);
    registry.Register(new ContainerHandler());
    registry.Register(new PropertyMapSectionHandler(7, &first, &loader, &damage));
    registry.Register(new PropertyMapSectionHandler(9, &second, &loader, &damage));
    second.value = 5;
    ElementWriterList writers(true);
    // Type, version and the 12-byte length all match an empty map section; only the leading text
    // differs from "KRBINARY", so that alone makes it damaged.
    writers.Add(new RawElement(9, 1, {'N', 'O', 'T', 'A', 'M', 'A', 'P', '!', 0, 0, 0, 0}));
    // Section 7 is written from second but read into first, since the id picks the target on load.
    // That is how first ends up with 5.
    writers.Add(new PropertyMapSectionWriter(7, &second, &saver));
    MemoryFileBuffer buffer(4096);
    ASSERT_TRUE(UserFileService::Encode(buffer, 11, writers));
    // Differs from the encoded 5, so a target that was left alone can be told from one that was
    // loaded.
    second.value = 99;
    // The section after it still reads, but the file did not read whole.
    EXPECT_EQ(UserFileService::Decode(buffer, 1, registry, 0), UserFileLoad::Partial);
    EXPECT_EQ(second.value, 99);
    EXPECT_EQ(second.loads, 0);
    EXPECT_EQ(first.value, 5);
    EXPECT_EQ(damage.ids, std::vector<uint16_t>{9});
}

TEST_F(SectionFile, BrokenFilesFailTheirElementAndNeverReadPastTheBuffer) {
    first.value = 3;
    ElementWriterList writers(true);
    writers.Add(new PropertyMapSectionWriter(7, &first, &saver));
    MemoryFileBuffer good(256);
    ASSERT_TRUE(UserFileService::Encode(good, 11, writers));
    const std::vector<uint8_t> image(good.GetData(), good.GetData() + 256);
    // Each case overwrites a few bytes of a good image. Offset 6 is the header's size, 20 the
    // container's size, 28 the start of section 7, 30 its size, and 46 its map count (28 + 10 for
    // the element's head + 8 for the text).
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        UserFileLoad expected;
    };
    const Case cases[] = {
        {"wrong magic", 0, {'K', 'R', '0', '2'}, UserFileLoad::Damaged},
        {"header size below 4", 6, {2, 0, 0, 0}, UserFileLoad::Damaged},
        {"payload past the file", 20, {0xF0, 0xFF, 0xFF, 0x7F}, UserFileLoad::Damaged},
        // Whatever stood behind the broken section in its container is lost: damage.
        {"section past its container", 30, {0xF0, 0x00, 0x00, 0x00}, UserFileLoad::Damaged},
        {"first element no header", 4, {1, 0}, UserFileLoad::Damaged},
        // The map fails inside its element; the elements around it still hold together.
        {"huge map count", 46, {0xFF, 0xFF, 0xFF, 0xFF}, UserFileLoad::Partial},
        // A count that came short reads a map that is only a part of the state.
        {"short map count", 46, {0x00, 0x00, 0x00, 0x00}, UserFileLoad::Partial},
    };
    for (const Case& c : cases) {
        MemoryFileBuffer buffer(256);
        buffer.CopyIn(image.data());
        std::memcpy(buffer.GetData() + c.offset, c.bytes.data(), c.bytes.size());
        // Reset on every round, so the check after the loop sees what the last case in the table
        // left behind.
        first.value = -1;
        EXPECT_EQ(UserFileService::Decode(buffer, 1, handlers, 0), c.expected) << c.what;
    }
    // The huge count fails the map alone: the target kept its state.
    EXPECT_EQ(first.value, -1);
}

TEST_F(SectionFile, ASaveThatDoesNotFitItsBufferWritesNothing) {
    TempFolder folder;
    KRMessageManager manager;
    ErrorRequests errors(&manager);
    UserStorage storage(&manager, folder.Path());
    UserFileService files(&storage);
    first.value = 1;
    ElementWriterList writers(true);
    writers.Add(new PropertyMapSectionWriter(7, &first, &saver));
    ASSERT_TRUE(files.Save("Small", 128, 11, writers));
    const std::vector<uint8_t> before = FileBytes(folder / "Small");
    // The list now needs at least 160 bytes: 50 for magic, header, container and section 7 before
    // any map entries, plus 110 for this element. The limit is 128.
    writers.Add(new RawElement(300, 1, std::vector<uint8_t>(100, 7)));
    EXPECT_FALSE(files.Save("Small", 128, 11, writers));
    // The earlier save survives byte for byte, and the one error counted belongs to the failed
    // save.
    EXPECT_EQ(FileBytes(folder / "Small"), before);
    EXPECT_EQ(errors.count, 1);
}

} // namespace
