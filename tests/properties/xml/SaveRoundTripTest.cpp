/*
 * Loads a property tree from one folder, saves it into a second, loads that and saves it into a
 * third, and expects the last two folders to hold the same text. Two Side objects do this, each
 * joining a loader that reads one folder with a saver that writes another, over one schema and one
 * error sink. SourceFile gives the top document, SchemaCodes the types of the keys that are to
 * survive, and the test itself writes the files referred to. Single values are checked at the end,
 * because equal texts would not show a value that is missing from both.
 */
#include "RoundTripDoubles.h"
#include "SaveTestDoubles.h"
#include "TempFolder.h"

#include "core/math/Vector3.h"
#include "core/refs/KRUResource.h"
#include "core/xml/XMLStreamWriter.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/AtomicPropertyFileWriter.h"
#include "properties/xml/CoreValueSavers.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Answers each request with a new texture that carries the requested name, so the Texture property
// loads without any image file.
class AnyTexture final : public ITextureRequester {
public:
    KRIntrusivePointer<KRUResource> RequestTexture(const UnicodeStringToken& name) override {
        return KRIntrusivePointer<KRUResource>(new NamedTexture(name));
    }
};

// Every key of the source file that the schema knows, with its type.
const std::map<std::string, int32_t>& SchemaCodes() {
    // One schema serves every level: "Int" is used at the top, inside "Inner" and in a map within
    // "List". "Inner", "Deep", "hp" and "XMLRefFileName" occur only in nested maps or in the
    // referenced files. "Unlisted" and "Dropped" have no entry, which is why they do not come
    // back.
    static const std::map<std::string, int32_t> codes = {
        {"Int", KRPropertyType::Int},
        {"Unsigned", KRPropertyType::UnsignedInt},
        {"Float", KRPropertyType::Float},
        {"Bool", KRPropertyType::Bool},
        {"String", KRPropertyType::String},
        {"Token", KRPropertyType::StringToken},
        {"Wide", KRPropertyType::UnicodeString},
        {"V2", KRPropertyType::Vector2},
        {"V3", KRPropertyType::Vector3},
        {"Unit", KRPropertyType::UnitVector3},
        {"WideToken", KRPropertyType::UnicodeStringToken},
        {"Transform", KRPropertyType::KRUTransform},
        {"Handle", KRPropertyType::EntityHandle},
        {"Copier", KRPropertyType::PropCopier},
        {"Kind", KRPropertyType::ePropertyType},
        {"Key", KRPropertyType::PropertyKey},
        {"Nested", KRPropertyType::PropertyMap},
        {"Inner", KRPropertyType::PropertyMap},
        {"List", KRPropertyType::PropertyVector},
        {"Operators", 10002},
        {"Pair", KRPropertyType::PropertyPair},
        {"Floats", KRPropertyType::FloatList},
        {"Ints", KRPropertyType::IntList},
        {"Id", KRPropertyType::Identifier},
        {"Message", KRPropertyType::MessageTypeID},
        {"Button", KRPropertyType::IALButtonEnum},
        {"Texture", 50002},
        {"Res", 50003},
        {"Deep", KRPropertyType::PropertyVector},
        {"hp", KRPropertyType::Int},
        {"XMLRefFileName", KRPropertyType::UnicodeString}};
    return codes;
}

// Some values are chosen to be hard to keep: 4000000000 is beyond a signed 32-bit int, the float
// has more digits than are written, "Unit" is not of length 1, "String" holds an escaped character
// and "Wide" a letter outside ASCII. "List" mixes plain values, a map and a file reference.
std::string SourceFile() {
    // Starting from a std::string makes the + further down join text; two character pointers
    // cannot be added.
    return std::string("<Root>"
                       "<Property name='Int' type='int' val='-17'/>"
                       "<Property name='Unsigned' type='UnsignedInt' val='4000000000'/>"
                       "<Property name='Float' type='float' val='0.1234567'/>"
                       "<Property name='Bool' type='bool' val='true'/>"
                       "<Property name='String' type='string' val='hello &amp; there'/>"
                       "<Property name='Token' type='stringtoken' val='Tok'/>"
                       "<Property name='Wide' type='unicodestring' val='Zo\xC3\xAB'/>"
                       "<Property name='V2' type='vector2' val='1.5 -2'/>"
                       "<Property name='V3' type='vector3' val='1 2.5 3'/>"
                       "<Property name='Unit' type='unitvector3' val='0 0 2'/>"
                       "<Property name='WideToken' type='unicodestringtoken' val='Wide'/>"
                       "<Property name='Transform' type='KRUTransform' "
                       "val='1 0 0 0 0 1 0 0 0 0 1 0 5 6.5 -7 1'/>"
                       "<Property name='Handle' type='EntityHandle' val='42'/>"
                       "<Property name='Copier' type='PropCopier'><Health sourceKey='HP'/><Name/>"
                       "</Property>"
                       "<Property name='Kind' type='ePropertyType' val='propertyvector'/>"
                       "<Property name='Key' type='PropertyKey' val='OtherKey'/>"
                       "<Property name='Nested' type='propertymap'>"
                       "<Property name='Inner' type='propertymap'>"
                       "<Property name='Int' type='int' val='5'/></Property>"
                       "<Property name='Dropped' type='int' val='1'/></Property>"
                       "<Property name='List' type='propertyvector'>"
                       "<Property type='int' val='1'/><Property type='string' val='two'/>"
                       "<Property type='propertymap'><Property name='Int' type='int' val='9'/>"
                       "</Property>"
                       "<Property type='XMLRef' val='leaf.xml'/></Property>"
                       "<Property name='Operators' type='") +
           PropertyTypeName(10002) +
           "'><Property type='int' val='4'/></Property>"
           "<Property name='Pair' type='propertypair'>"
           "<Property name='Key' type='stringtoken' val='k'/>"
           "<Property name='Value' type='float' val='3'/></Property>"
           "<Property name='Floats' type='FloatList' val='4 0.25'/>"
           "<Property name='Ints' type='IntList' val='1 -2 30'/>"
           "<Property name='Id' type='Identifier' val='id7'/>"
           "<Property name='Message' type='MessageTypeID' val='Ping'/>"
           "<Property name='Button' type='IALButtonEnum' val='Jump'/>"
           "<Property name='Texture' type='Texture' val='tex/grass.dds'/>"
           "<Property name='Res' type='Resource' val='Foo/Bar.TGA'/>"
           "<Property name='Unlisted' type='int' val='1'/>"
           "</Root>";
}

// Loading from one folder and saving into another, with every savable type registered.
struct Side {
    Side(const fs::path& from, const fs::path& to)
        : files(from.string()), paths(to.string()),
          saver(&world.schema, &paths, &writer, &world.sink) {
        // The loaders' world and the saver share this schema, so a key is saved under the same
        // type code it is loaded with.
        for (const auto& [key, code] : SchemaCodes()) {
            world.schema.codes[key] = code;
        }
        PropertyLoaderRegistry& registry = world.registry;
        // The loader gets the registry it is itself part of, since a referenced file can hold any
        // registered type, including further references.
        registry.Register(KRPropertyType::XMLRef, new XMLRefLoader(&files, registry));
        registry.Register(KRPropertyType::EntityHandle, new EntityHandleLoader(nullptr));
        registry.Register(KRPropertyType::IALButtonEnum,
                          new NameTableEnumLoader(KRPropertyType::IALButtonEnum, buttons));
        registry.Register(50002, new TextureValueLoader(&textures));
        registry.Register(50003, new ResourceNameLoader());
        registry.Register(KRPropertyType::MessageTypeID, new MessageTypeIdLoader(&messages));

        // Loaders and savers are matched by type code. A type registered on one side only could be
        // read but not written, or written but not read back, so a new type needs an entry in both
        // groups.
        CorePropertySaverRegistration registration(saver, &messages, nullptr);
        saver.Register(KRPropertyType::EntityHandle, MakeScalarValueSaver(12));
        saver.Register(KRPropertyType::IALButtonEnum, new NameTableEnumSaver(buttons));
        saver.Register(50002, new TextureValueSaver());
        saver.Register(50003, new ResourceNameSaver());
        // The same folder as the resolver's, because the saver refuses resolved paths that lie
        // outside its root.
        saver.SetWritableRoot(Wide(to.string()));
    }

    // Saves the map as the children of "Root" and writes that as top.xml of the out folder.
    std::string SaveTop(IKRPropertyContainer& map, const fs::path& to) {
        KRUXMLElement root(StringToken("Root"));
        // Referenced files are written during this call. The top document is only built as a tree,
        // so it is written separately below, through the same writer.
        saver.SaveMap(map, root);
        IKRStream* stream = writer.BeginReplacing(Wide((to / "top.xml").string()));
        EXPECT_NE(stream, nullptr);
        EXPECT_TRUE(XMLStreamWriter::Write(root, *stream));
        // The stream must be completely written by now: true asks the writer to put the text in
        // place, and the stream is given back with this call.
        EXPECT_TRUE(writer.FinishReplacing(stream, true));
        // The text is returned so that the results of two sides can be compared directly.
        return PrintNode(root);
    }

    static KRUnicodeString Wide(const std::string& text) {
        KRUnicodeString out;
        out.AssignNarrow(text.c_str());
        return out;
    }

    PingMessageNames messages;
    JumpDuckButtons buttons;
    AnyTexture textures;
    LoaderWorld world;
    FolderResources files;
    FolderPathResolver paths;
    AtomicPropertyFileWriter writer;
    PropertyMapXmlSaver saver;
};

// The names of every file below folder, relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are passed over, so an empty "parts" folder would not show up in the list.
        if (entry.is_regular_file()) {
            names.push_back(fs::relative(entry.path(), folder).generic_string());
        }
    }
    // Directory iteration has no fixed order, so the names are sorted to compare with a fixed
    // list. generic_string gives forward slashes on every platform.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SaveRoundTrip, EverySavableTypeComesBackFromTheFilesWritten) {
    const TempFolder folder;
    const fs::path in = folder / "in";
    const fs::path out = folder / "out";
    const fs::path again = folder / "again";
    // The references form a chain: the top document names leaf.xml, and that names parts/deep.xml.
    // Saving must therefore follow a reference found inside a referenced file.
    folder.Write("in/leaf.xml", "<Property type='propertymap'><Property name='hp' type='int' "
                                "val='1'/><Property name='Deep' type='propertyvector'>"
                                "<Property type='XMLRef' val='parts/deep.xml'/></Property>"
                                "</Property>");
    folder.Write(
        "in/parts/deep.xml",
        "<Property type='propertymap'><Property name='hp' type='int' val='2'/></Property>");
    // The writer makes no folders: the game's save folders exist before anything is saved.
    fs::create_directories(out / "parts");
    fs::create_directories(again / "parts");

    Side first(in, out);
    KRIntrusivePointer<IKRPropertyContainer> source = first.world.Load(SourceFile());
    ASSERT_TRUE(source);
    // Checked before saving, because loader and saver report to the same sink and a loading error
    // would otherwise look like a saving one. The text after << is evaluated only if the assertion
    // fails, so front() is never called on an empty list.
    ASSERT_TRUE(first.world.sink.texts.empty()) << first.world.sink.texts.front();
    const std::string firstText = first.SaveTop(*source, out);
    EXPECT_TRUE(first.world.sink.texts.empty());
    EXPECT_EQ(first.saver.GetUnwrittenFileCount(), 0u);
    // The complete listing also shows that the writer leaves no working file behind.
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"leaf.xml", "parts/deep.xml", "top.xml"}));
    // "XMLRefFileName" was not in the source of this file. The map has it after being loaded
    // through a reference, and it is saved like any other property, which is why the schema lists
    // it.
    EXPECT_EQ(
        folder.Read("out/parts/deep.xml"),
        "\xEF\xBB\xBF<Property name=\"\" type=\"propertymap\">\n"
        "\t<Property name=\"XMLRefFileName\" type=\"unicodestring\" val=\"parts/deep.xml\" />\n"
        "\t<Property name=\"hp\" type=\"int\" val=\"2\" />\n"
        "</Property>\n");

    // Read back from what was written, then written again: the same text and the same files.
    Side second(out, again);
    // This side has its own world and reads only the out folder, so nothing can carry over from
    // the first side in memory.
    KRIntrusivePointer<IKRPropertyContainer> loaded = second.world.Load(folder.Read("out/top.xml"));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(second.world.sink.texts.empty());
    // The text no longer changes after the first save: the float was already shortened and the
    // unit vector already scaled, so a second pass has nothing left to alter.
    EXPECT_EQ(second.SaveTop(*loaded, again), firstText);
    for (const char* name : {"leaf.xml", "parts/deep.xml", "top.xml"}) {
        EXPECT_EQ(folder.Read(std::string("again/") + name),
                  folder.Read(std::string("out/") + name))
            << name;
    }

    // Every known key came back, under the schema's type; the unknown ones did not.
    EXPECT_EQ(loaded->Count(), 27);
    // The 27 comes from the schema's 31 keys less the four that never stand at the top level. A
    // key that is absent is answered with NullValue().
    EXPECT_EQ(loaded->Get(StringToken("Unlisted")), KRPropertyMap::NullValue());
    // 0.1234567 is written with six digits, as 0.123457, and that is the number read back.
    EXPECT_EQ(ValueAt<FloatPropertyValue>(*loaded, "Float")->Payload(), 0.123457f);
    // As a signed 32-bit int this would be negative, since the largest such number is 2147483647.
    EXPECT_EQ(ValueAt<UnsignedIntPropertyValue>(*loaded, "Unsigned")->Payload(), 4000000000u);
    EXPECT_STREQ(ValueAt<StringPropertyValue>(*loaded, "String")->Payload().CStr(),
                 "hello & there");
    const Vector3& unit = ValueAt<UnitVector3Value>(*loaded, "Unit")->Payload();
    // The source vector "0 0 2" has length 2; scaled to length 1, its z becomes 1.
    EXPECT_EQ(unit.z, 1.0f);
    const IKRPropertyContainer& nested = *ValueAt<MapPropertyValue>(*loaded, "Nested")->Get();
    // "Nested" started with "Inner" and "Dropped"; the schema has no type for the second, so one
    // entry is left.
    EXPECT_EQ(nested.Count(), 1);
    EXPECT_EQ(ValueAt<IntPropertyValue>(*ValueAt<MapPropertyValue>(nested, "Inner")->Get(), "Int")
                  ->Payload(),
              5);

    const KRPropertyVector& list = *ValueAt<VectorPropertyValue>(*loaded, "List")->Get();
    ASSERT_EQ(list.Count(), 4);
    // The fourth element must keep its XMLRef type and file name besides the loaded map. Without
    // them the next save would put the map inline instead of writing leaf.xml.
    const KRPropertyVectorElement& ref = *list.ElementAt(3);
    EXPECT_EQ(ref.typeCode, KRPropertyType::XMLRef);
    EXPECT_EQ(Utf8(list.GetFileName(ref)), "leaf.xml");
    const IKRPropertyContainer& leaf =
        *dynamic_cast<MapPropertyValue*>(ref.holder->GetValue())->Get();
    EXPECT_EQ(ValueAt<IntPropertyValue>(leaf, "hp")->Payload(), 1);
    // The file name is kept twice: in the vector element, as checked above, and as a property of
    // the map itself.
    EXPECT_EQ(Utf8(ValueAt<UnicodeStringValue>(leaf, "XMLRefFileName")->Payload()), "leaf.xml");
    const KRPropertyVector& deep = *ValueAt<VectorPropertyValue>(leaf, "Deep")->Get();
    ASSERT_EQ(deep.Count(), 1);
    EXPECT_EQ(Utf8(deep.GetFileName(*deep.ElementAt(0))), "parts/deep.xml");
    // "hp" is 1 in leaf.xml and 2 in parts/deep.xml, so a mix-up of the two maps would show in the
    // number.
    EXPECT_EQ(ValueAt<IntPropertyValue>(
                  *dynamic_cast<MapPropertyValue*>(deep.HolderAt(0)->GetValue())->Get(), "hp")
                  ->Payload(),
              2);
}

} // namespace
