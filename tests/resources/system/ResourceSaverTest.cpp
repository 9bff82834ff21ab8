/*
 * Checks that property maps are written in the encoding asked for, 0 for binary and 1 for XML, and
 * that a save which could not be completed answers false. Savers puts together the key schema and
 * the two writers, and SampleMap gives the map that most tests save. Some tests call the saver
 * directly on a stream in memory. Others go through a whole system, to read the data back or to
 * see what a save leaves in the folder.
 */
#include "SystemTestSupport.h"

#include "ByteVectorStream.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/PropertyKeySchemaLookup.h"
#include "properties/xml/PropertyMapXmlSaver.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "resources/system/ResourceSaver.h"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

using namespace amv_test;

// The schema, the XML saver of the property system and a binary writer over them.
struct Savers {
    Savers() : lookup(schema), xml(&lookup), binary(schema, nullptr) {
        // The type numbers go with the setters in SampleMap: 0 for the integer Count and 6 for the
        // Unicode string Title.
        schema.Register("Count", 0);
        schema.Register("Title", 6);
        CorePropertySaverRegistration registration(xml, nullptr, nullptr);
    }
    // Members are built in the order they are declared, whatever the initializer list says. The
    // schema has to come first because the lookup and the binary writer are made from it, and the
    // lookup must come before xml, which takes its address.
    PropertyKeySchema schema;
    PropertyKeySchemaLookup lookup;
    PropertyMapXmlSaver xml;
    BinaryPropertyMapWriter binary;
};

KRIntrusivePointer<IKRPropertyContainer> SampleMap() {
    KRIntrusivePointer<IKRPropertyContainer> map(PropertyMapFactory().Create(Name("m"), 0));
    KRPropertyMap::SetInt(*map, StringToken("Count"), 12);
    KRPropertyMap::SetUnicodeString(*map, StringToken("Title"), KRUnicodeString(u"Lions"));
    return map;
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(ResourceSaver, DispatchesOnTheFormatNumber) {
    Savers savers;
    ResourceSaver saver(&savers.xml, &savers.binary);
    auto map = SampleMap();

    ByteVectorStream binary;
    EXPECT_TRUE(saver.Save(*map, binary, 0));
    // The same eight bytes are what the format picker looks for when the data is read again.
    EXPECT_EQ(Text(binary.bytes).substr(0, 8), "KRBINARY");

    ByteVectorStream xml;
    EXPECT_TRUE(saver.Save(*map, xml, 1));
    const std::string text = Text(xml.bytes);
    // The printer starts its text with the UTF-8 byte-order mark.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF<Property type=\"propertymap\">", 0), 0u) << text;
    EXPECT_NE(text.find("name=\"Count\""), std::string::npos) << text;

    ByteVectorStream other;
    // A number that stands for no encoding is refused before a single byte is written.
    EXPECT_FALSE(saver.Save(*map, other, 2));
    EXPECT_TRUE(other.bytes.empty());
    // None of the three saves, the refused one included, keeps a reference to the map.
    EXPECT_EQ(map->GetRefCount(), 1);
}

TEST(ResourceSaver, AShortWriteAnswersFalseInEitherEncoding) {
    Savers savers;
    ResourceSaver saver(&savers.xml, &savers.binary);
    auto map = SampleMap();
    for (int32_t format : {0, 1}) {
        ByteVectorStream stream;
        // Ten bytes are too few for either encoding: the XML mark and opening tag alone take 32.
        stream.writeLimit = 10;
        EXPECT_FALSE(saver.Save(*map, stream, format)) << format;
    }
    // Without a saver of an encoding, that encoding answers false.
    ResourceSaver xmlOnly(&savers.xml, nullptr);
    ByteVectorStream stream;
    EXPECT_FALSE(xmlOnly.Save(*map, stream, 0));
}

TEST(ResourceSaver, TheSystemSavesBothEncodingsAndReadsThemBack) {
    Savers savers;
    // savers is declared before world and so is destroyed after it, which keeps the schema and the
    // XML saver valid for as long as the system points to them.
    SystemWorld world({"us"}, 0, [&](ResourceSystemSetup& setup) {
        setup.keySchema = &savers.schema;
        setup.propertyValueSaver = &savers.xml;
    });
    auto map = SampleMap();
    for (int32_t format : {0, 1}) {
        ByteVectorStream stream;
        ASSERT_TRUE(world.system->SaveToStream(*map, stream, format)) << format;
        // Saving leaves the position behind the last byte, and reading has to start at the first.
        stream.position = 0;
        ResourceHandle read;
        world.system->ReadFromStream(read, stream, stream.Size(), 13);
        ASSERT_TRUE(read) << format;
        EXPECT_EQ(*IntAt(*read.AsPropertyContainer(), "Count"), 12) << format;
    }

    // Saved by path as XML into a folder that did not exist, and found again by name.
    ASSERT_TRUE(world.system->SaveToPath(*map, WideText("Saves/Park.xml")));
    // The request is in lower case while the file was saved as Saves/Park.xml, so the name is
    // matched without regard to case.
    auto loaded = world.system->RequestPropertyMap(Name("saves/park.xml"), 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*IntAt(*loaded, "Count"), 12);
}

TEST(ResourceSaver, AnInterruptedSaveLeavesTheOldFileAndNoTemporaryFile) {
    Savers savers;
    SystemWorld world({"us"}, 0, [&](ResourceSystemSetup& setup) {
        setup.keySchema = &savers.schema;
        setup.propertyValueSaver = &savers.xml;
    });
    world.folder.Write("data/US/Config/US/Park.xml", "old contents");
    auto map = SampleMap();
    {
        // Files may not grow past 16 bytes: the save's writes come up short.
        void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        // Growing a file past the limit raises SIGXFSZ, which by default ends the process. With
        // the signal ignored the write fails instead, and the save can answer false.
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        // Only the soft limit is lowered. An ordinary process may raise it again up to the hard
        // limit, but could not raise a hard limit it had lowered.
        limit.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // An EXPECT lets the test go on when it fails; an ASSERT would return here and leave the
        // whole process with the low limit and the signal ignored.
        EXPECT_FALSE(world.system->SaveToPath(*map, WideText("Config/Park.xml")));
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_EQ(world.folder.Read("data/US/Config/US/Park.xml"), "old contents");
    size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(world.folder / "data/US/Config/US")) {
        (void)entry;
        ++files;
    }
    // The one file is the old Park.xml, so nothing of the failed save stays beside it.
    EXPECT_EQ(files, 1u);

    // With the limit lifted the same save goes through and replaces the old contents.
    ASSERT_TRUE(world.system->SaveToPath(*map, WideText("Config/Park.xml")));
    EXPECT_EQ(world.folder.Read("data/US/Config/US/Park.xml").rfind("\xEF\xBB\xBF<Property", 0),
              0u);
}

TEST(ResourceSaver, AnXmlSaveWhoseReferencedFileIsNotWrittenAnswersFalse) {
    Savers savers;
    savers.schema.Register("Parts", 18);
    // A map element read from its own file: saving it writes that file too, which this saver
    // cannot (it has no writable folder).
    KRIntrusivePointer<IKRPropertyContainer> leaf(PropertyMapFactory().Create(Name("leaf"), 0));
    KRPropertyMap::SetInt(*leaf, StringToken("Count"), 3);
    KRIntrusivePointer<KRPropertyVector> parts(new KRPropertyVector());
    // The element is given the type XMLRef and a path, so the XML refers to leaf.xml instead of
    // holding the values of leaf in place.
    parts->Append(0, KRPropertyType::XMLRef,
                  KRPropertyValueRef::Make(new MapPropertyValue(leaf.Get())), WideText("leaf.xml"));
    auto map = SampleMap();
    map->Set(StringToken("Parts"), MakeRefCountedValue(parts.Get()));

    ResourceSaver saver(&savers.xml, &savers.binary);
    ByteVectorStream stream;
    // The stream has no write limit here; the answer is false because of the referenced file.
    EXPECT_FALSE(saver.Save(*map, stream, 1));
    // The count is per save: the next save of a map without such an element succeeds.
    ByteVectorStream plain;
    // The temporary map lives until the end of the full expression, so it outlasts the save.
    EXPECT_TRUE(saver.Save(*SampleMap(), plain, 1));
}
