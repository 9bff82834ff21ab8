/*
 * Checks how a stream is matched to the handler that can decode it, and how the XML handler reads
 * its input. The first tests plug in a fake binary handler that marks its maps and counts its
 * loads, so each result shows which handler made it. The XmlReader tests go through the handler of
 * a whole system and watch its private buffer count, a running total that grows when a load cannot
 * use the shared buffer. They also cover damaged input and maps loaded while another is being
 * built.
 */
#include "SystemTestSupport.h"

#include "core/util/MemoryStream.h"
#include "resources/system/ResourceFormat.h"
#include "resources/system/ResourceFormatPicker.h"
#include "resources/system/ResourceRequests.h"
#include "resources/system/XMLResourceLoader.h"

#include <cstring>

namespace {

using namespace amv_test;

// A memory stream holding text.
class TextStream {
public:
    // Writing leaves the position at the end, so the stream is wound back to 0; otherwise a reader
    // would find no data.
    explicit TextStream(const std::string& text) {
        m_stream.reset(m_factory.CreateMemoryStream(static_cast<uint32_t>(text.size()), 0, 0));
        m_stream->Write(text.data(), static_cast<uint32_t>(text.size()));
        m_stream->Seek(0, IKRStream::kSeekBegin);
    }
    // The stream goes back to the factory that made it. release() gives up the pointer first, so
    // that m_stream does not delete the same object again.
    ~TextStream() { m_factory.DeleteStream(m_stream.release()); }
    IKRStream& operator*() const { return *m_stream; }

private:
    StreamFactory m_factory;
    std::unique_ptr<IKRStream> m_stream;
};

// The binary encoding as the picker sees it: recognises the tag and makes a marked map.
class TaggedFormat final : public ResourceFormat {
public:
    // Both ways of loading end in Load, so loads counts either of them.
    KRIntrusivePointer<IKRPropertyContainer> LoadFromReader(IKRStream& stream, uint32_t /*size*/,
                                                            const UnicodeStringToken& name,
                                                            int32_t label) override {
        return Load(stream, name, label);
    }
    KRIntrusivePointer<IKRPropertyContainer>
    Load(IKRStream& /*stream*/, const UnicodeStringToken& name, int32_t /*label*/) override {
        ++loads;
        KRIntrusivePointer<IKRPropertyContainer> map(PropertyMapFactory().Create(name, 0));
        // The content is ignored; the Binary value of 1 is what tells a map made here from one
        // read as XML.
        KRPropertyMap::SetInt(*map, StringToken("Binary"), 1);
        return map;
    }
    // Peeks at eight bytes and leaves the stream as it was. With fewer than eight, such as the
    // seven of KRBINAR, got falls short and the data is refused without comparing unread bytes.
    bool Accepts(IKRStream& stream) override {
        char head[8] = {};
        const uint32_t start = stream.Tell();
        const uint32_t got = stream.Read(head, sizeof head);
        // Back to where the caller stood and not to 0, so the handler chosen next still sees the
        // tag.
        stream.Seek(static_cast<int32_t>(start), IKRStream::kSeekBegin);
        return got == sizeof head && std::memcmp(head, ResourceFormatPicker::kBinaryTag, 8) == 0;
    }
    int loads = 0;
};

// A property-map file of exactly size bytes, padded inside a comment.
std::string MapOfSize(size_t size) {
    const std::string head = "<Property type='propertymap'><Property name='N' type='int' "
                             "val='5'/></Property><!--";
    const std::string tail = "-->";
    // The fixed text takes 86 characters, 83 before the padding and 3 after, so size must be at
    // least 86 or the unsigned subtraction wraps round. A size of 49999 gives 49913 letters of
    // padding.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(FormatPicker, TaggedDataGoesToTheBinaryHandlerAndAnythingElseToXml) {
    SystemWorld world;
    // The test keeps this pointer only to compare it with the picked handler and never deletes it.
    auto* binary = new TaggedFormat();
    ResourceFormatPicker picker(world.registry, binary, &world.errors);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"KRBINARY rest of the file", true},
        {"KRBINAR", false},
        {"", false},
        {IntMapXml("A", 1), false},
    };
    for (const auto& [content, isBinary] : cases) {
        TextStream stream(content);
        ResourceFormat* picked = picker.Pick(*stream);
        EXPECT_EQ(picked, isBinary ? static_cast<ResourceFormat*>(binary)
                                   : static_cast<ResourceFormat*>(&picker.GetXmlHandler()))
            << content;
        // Picking must not use up input, whichever handler is chosen, as loading starts from the
        // same stream.
        EXPECT_EQ((*stream).Tell(), 0u) << content;
    }
    // Without a binary handler tagged data goes to XML, where it is no map.
    ResourceFormatPicker bare(world.registry, nullptr, &world.errors);
    TextStream tagged("KRBINARY");
    EXPECT_EQ(bare.Pick(*tagged), &bare.GetXmlHandler());
    EXPECT_FALSE(bare.Pick(*tagged)->Load(*tagged, Name("t"), 13));
}

TEST(FormatPicker, SystemReadsStreamsThroughThePluggedBinaryHandler) {
    SystemWorld world;
    auto* binary = new TaggedFormat();
    // The handler is plugged in after the system was built, and loads made from here on use it.
    world.system->GetFormatPicker()->SetBinaryHandler(binary);
    world.folder.Write("data/US/Maps/US/bin.pmp", "KRBINARY....");
    // The request gives neither the extension nor the US folder; the system's own search leads
    // from Maps/bin to the file.
    const KRIntrusivePointer<IKRPropertyContainer> map =
        RequestPropertyMapRef(world.Database(), Name("Maps/bin"), true);
    ASSERT_TRUE(map);
    EXPECT_EQ(*IntAt(*map, "Binary"), 1);

    TextStream xml(IntMapXml("Plain", 8));
    ResourceHandle handle;
    world.system->ReadFromStream(handle, *xml, (*xml).Size(), 12);
    ASSERT_NE(handle.AsPropertyContainer(), nullptr);
    EXPECT_EQ(*IntAt(*handle.AsPropertyContainer(), "Plain"), 8);
    // The count still stands at the one load of bin.pmp, so the untagged stream did not pass
    // through the binary handler.
    EXPECT_EQ(binary->loads, 1);
}

TEST(XmlReader, SharedBufferHoldsFilesBelowItsSizeAndLargerOnesLoadAlike) {
    SystemWorld world;
    XMLResourceLoader& reader = world.system->GetFormatPicker()->GetXmlHandler();
    // The second number is the total so far, not the count for one load, so the order of the rows
    // matters. 49999 bytes fit the shared buffer, 50000 no longer do and bring the total to 1, and
    // 120000 bring it to 2.
    for (const auto& [size, ownBuffers] :
         std::vector<std::pair<size_t, uint32_t>>{{49999, 0}, {50000, 1}, {120000, 2}}) {
        TextStream stream(MapOfSize(size));
        ASSERT_EQ((*stream).Size(), size);
        const KRIntrusivePointer<IKRPropertyContainer> map =
            reader.Load(*stream, Name("sized"), 13);
        ASSERT_TRUE(map) << size;
        EXPECT_EQ(*IntAt(*map, "N"), 5) << size;
        EXPECT_EQ(reader.GetPrivateBufferCount(), ownBuffers) << size;
    }
}

TEST(XmlReader, TruncatedOrShortFilesGiveNoMapAndAreReported) {
    SystemWorld world;
    XMLResourceLoader& reader = world.system->GetFormatPicker()->GetXmlHandler();
    const std::string full = IntMapXml("A", 1);
    // Without its last five characters the text can be read in full but not parsed, so the error
    // is about parsing.
    TextStream truncated(full.substr(0, full.size() - 5));
    EXPECT_FALSE(reader.Load(*truncated, Name("Maps/cut.pmp"), 13));
    ASSERT_EQ(world.errors.texts.size(), 1u);
    EXPECT_EQ(world.errors.texts[0], "Failed to parse xml data for resource: Maps/cut.pmp");

    TextStream shortStream(full);
    // The size passed in is ten bytes more than the stream holds. The read comes up short and is
    // reported as such, although the XML itself is whole.
    EXPECT_FALSE(reader.LoadFromReader(*shortStream, static_cast<uint32_t>(full.size() + 10),
                                       Name("Maps/short.pmp"), 13));
    ASSERT_EQ(world.errors.texts.size(), 2u);
    EXPECT_EQ(world.errors.texts[1], "Failed to read file data for resource: Maps/short.pmp");
}

TEST(XmlReader, MapsLoadedWhileAnotherIsBuiltUseTheirOwnBuffer) {
    SystemWorld world;
    // Each archetype is loaded from within the building of the map that names it.
    world.folder.Write("data/US/Nest/US/Inner.pmp", IntMapXml("Inner", 2));
    world.folder.Write("data/US/Nest/US/Middle.pmp",
                       "<Property type='propertymap'>"
                       "<Property name='Archetype' type='stringtoken' val='Nest/Inner'/>"
                       "<Property name='Middle' type='int' val='3'/></Property>");
    world.folder.Write("data/US/Nest/US/Outer.pmp",
                       "<Property type='propertymap'>"
                       "<Property name='Archetype' type='stringtoken' val='Nest/Middle'/>"
                       "<Property name='Outer' type='int' val='4'/></Property>");
    const KRIntrusivePointer<IKRPropertyContainer> outer =
        RequestPropertyMapRef(world.Database(), Name("Nest/Outer"), true);
    ASSERT_TRUE(outer);
    EXPECT_EQ(*IntAt(*outer, "Outer"), 4);
    EXPECT_EQ(*IntAt(*outer, "Middle"), 3);
    EXPECT_EQ(*IntAt(*outer, "Inner"), 2);
    // Outer holds the shared buffer while Middle loads, and Middle is still being built while
    // Inner loads. Each of the two inner loads takes a buffer of its own, which makes 2.
    EXPECT_EQ(world.system->GetFormatPicker()->GetXmlHandler().GetPrivateBufferCount(), 2u);
    // Once the outer load is done the shared buffer is free again.
    const KRIntrusivePointer<IKRPropertyContainer> alone =
        RequestPropertyMapRef(world.Database(), Name("Nest/Inner"), false);
    ASSERT_TRUE(alone);
    // A load that found the shared buffer still taken would have raised the total to 3.
    EXPECT_EQ(world.system->GetFormatPicker()->GetXmlHandler().GetPrivateBufferCount(), 2u);
}

} // namespace
