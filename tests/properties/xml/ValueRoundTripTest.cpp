/*
 * Checks that property values read from XML can be written back and read again without losing
 * their type or content. RoundTripWorld joins the loader registry and the savers over one schema,
 * with fakes for messages, buttons and textures, and the round trips send text through LoadOne,
 * WriteProperty and LoadNode in that order. Scalar types share one table of cases, while vectors,
 * pairs, copiers, maps and file references have tests of their own. The later tests cover values
 * written as CData and the byte stream of textures.
 */
#include "RoundTripDoubles.h"
#include "XmlLoadSupport.h"

#include "core/refs/KRUResource.h"
#include "core/util/SizedWriterAdapter.h"
#include "core/xml/KRUXMLCData.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/CoreValueSavers.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/PropCopier.h"
#include "properties/xml/PropertyMapXmlSaver.h"
#include "properties/xml/TextureStreamCodec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class FakeTextures final : public ITextureRequester {
public:
    // The key is the name up to the first dot after the last folder separator. The first request
    // for a key creates the texture under the name as given, and later requests get that same
    // object. So 'tex/grass.dds' and the saved 'tex/grass' both lead to one texture, which lets
    // the reloaded value equal the first one.
    KRIntrusivePointer<KRUResource> RequestTexture(const UnicodeStringToken& name) override {
        // One name stands for a texture that cannot be found, so a test can see what the loader
        // makes of a null resource.
        if (Utf8(name) == "missing.dds") {
            return KRIntrusivePointer<KRUResource>();
        }
        // Like the resource cache: one texture per name, found with or without extension.
        std::string key = Utf8(name);
        const size_t folder = key.find_last_of("/\\");
        // The search starts at the last separator so that a dot in a folder name does not cut the
        // key. In 'tex/v1.2/bare' that separator is at index 8 and no dot follows, so dot is npos
        // and substr keeps the whole name. A name without a folder must start at 0, because a
        // search from npos finds nothing.
        const size_t dot = key.find('.', folder == std::string::npos ? 0 : folder);
        key = key.substr(0, dot);
        auto it = cache.find(key);
        if (it == cache.end()) {
            it = cache.emplace(key, KRIntrusivePointer<KRUResource>(new NamedTexture(name))).first;
        }
        return it->second;
    }

    std::map<std::string, KRIntrusivePointer<KRUResource>> cache;
};

// The whole loading and saving side with the game's value types added.
struct RoundTripWorld {
    RoundTripWorld() : savers(&world.schema) {
        // The core savers receive the message names here. Type 40043 gets a loader below but no
        // saver of its own in this constructor.
        CorePropertySaverRegistration registration(savers, &messages, nullptr);
        PropertyLoaderRegistry& registry = world.registry;
        registry.Register(12, new EntityHandleLoader(nullptr));
        // Types 40027 and 40034 read and write through the same name table, so a button name is
        // valid for both.
        registry.Register(40027, new NameTableEnumLoader(40027, buttons));
        registry.Register(40034, new NameTableEnumLoader(40034, buttons));
        registry.Register(50002, new TextureValueLoader(&textures));
        registry.Register(50003, new ResourceNameLoader());
        registry.Register(40043, new MessageTypeIdLoader(&messages));
        savers.RegisterSaver(12, MakeScalarValueSaver(12));
        savers.RegisterSaver(40027, new NameTableEnumSaver(buttons));
        savers.RegisterSaver(40034, new NameTableEnumSaver(buttons));
        savers.RegisterSaver(50002, new TextureValueSaver());
        savers.RegisterSaver(50003, new ResourceNameSaver());
    }

    // Loads the first element of the text as one property.
    KRPropertyValueRef* LoadOne(const std::string& text, int32_t& code) {
        // Tests call this several times on one world and rely on FirstChild being the root of the
        // latest text. The node belongs to the member document, so it must not be kept past the
        // next call.
        document.Parse(text.c_str());
        const KRUXMLNode* node = document.FirstChild();
        StringToken name;
        // The lookup also fills in the type code, which the caller has to pass on to
        // WriteProperty. The name it finds is dropped. The caller owns the returned holder, and
        // null means that no loader was found or that the loader refused the element.
        IPropertyLoader* loader = world.registry.FindLoaderForElement(*node, &code, &name);
        return loader != nullptr ? loader->Load(*node, nullptr) : nullptr;
    }

    // Reads a node straight from a saver, without turning it into text first, so the reload sees
    // exactly the tree that was written.
    static KRPropertyValueRef* LoadNode(PropertyLoaderRegistry& registry, const KRUXMLNode& node) {
        IPropertyLoader* loader = registry.FindLoaderForElement(node, nullptr, nullptr);
        return loader != nullptr ? loader->Load(node, nullptr) : nullptr;
    }

    // The loaders and savers are given these three fakes, so they are declared before world and
    // savers. Members are destroyed in reverse order, which keeps the fakes alive until both are
    // gone.
    PingMessageNames messages;
    JumpDuckButtons buttons;
    FakeTextures textures;
    LoaderWorld world;
    // Has to follow world, since it is built from the address of world.schema. Codes that a test
    // adds to the schema after construction still count when a map is written.
    PropertyMapXmlSaver savers;
    KRUXMLDocument document;
};

// The label becomes part of the test name, so it must be unique and may hold only letters, digits
// and underscores. The text in val is pasted unescaped into a single-quoted attribute, so a quote
// or other special character has to be written as an XML entity.
struct RoundTripCase {
    const char* label;
    const char* type;
    const char* val;   // the "val" read
    const char* saved; // the "val" written back
};

// The fixture holds nothing but the parameter. Each case builds its own RoundTripWorld, so no
// cached texture or message carries over to the next one.
class ScalarRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ScalarRoundTrip, LoadSaveLoad) {
    const RoundTripCase& c = GetParam();
    RoundTripWorld rt;
    // Starting at -1 makes a lookup that leaves the code untouched show up in the comparison
    // below.
    int32_t code = -1;
    std::unique_ptr<KRPropertyValueRef> first(rt.LoadOne(
        std::string("<Property name='k' type='") + c.type + "' val='" + c.val + "'/>", code));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->HasValue());
    EXPECT_EQ(code, PropertyTypeFromName(c.type));

    std::unique_ptr<KRUXMLNode> saved(
        rt.savers.WriteProperty(StringToken("k"), code, *first->GetValue(), KRUnicodeString()));
    ASSERT_NE(saved, nullptr);
    const KRUXMLElement* element = saved->ToElement();
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->Attribute(StringToken("type"), ""), c.type);
    EXPECT_STREQ(element->Attribute(StringToken("name"), ""), "k");
    EXPECT_STREQ(element->Attribute(StringToken("val"), "<absent>"), c.saved);

    // Normalising has to happen on the first load for this to hold: '0 0 2' is written as '0 0 1',
    // and the value read from that must equal the value read from the original text.
    std::unique_ptr<KRPropertyValueRef> second(RoundTripWorld::LoadNode(rt.world.registry, *saved));
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->GetValue()->NotEqual(*second->GetValue()));
    // Odd input such as 'Bogus' or '-5' is replaced silently, so even those cases must leave the
    // sink empty.
    EXPECT_TRUE(rt.world.sink.texts.empty());
}

// Fractions are written with six decimals and whole numbers with none, so '1.5 -2' becomes
// '1.500000 -2'. A negative unsigned number and a missing vector component both become 0. In
// UnitVector3Long the square of 3e19 is 9e38, above the float maximum of about 3.4e38, yet the
// length of 5e19 must still come out right to give 0.6 and 0.8. The input 1e39 does not fit a
// float at all and ends as '1 0 0', as the zero vector does.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScalarRoundTrip,
    ::testing::Values(
        RoundTripCase{"Int", "int", "-17", "-17"},
        RoundTripCase{"UnsignedNegative", "UnsignedInt", "-5", "0"},
        RoundTripCase{"UnsignedLarge", "UnsignedInt", "4000000000", "4000000000"},
        RoundTripCase{"Float", "float", "2.5", "2.500000"},
        RoundTripCase{"BoolUpperCaseIsFalse", "bool", "TRUE", "false"},
        RoundTripCase{"BoolOne", "bool", "1", "true"},
        RoundTripCase{"String", "string", "hello there", "hello there"},
        RoundTripCase{"StringToken", "stringtoken", "Tok", "Tok"},
        RoundTripCase{"UnicodeString", "unicodestring", "Zo\xC3\xAB", "Zo\xC3\xAB"},
        RoundTripCase{"Vector2", "vector2", "1.5 -2", "1.500000 -2"},
        RoundTripCase{"Vector3Short", "vector3", "1 2", "1 2 0"},
        RoundTripCase{"UnitVector3Zero", "unitvector3", "0 0 0", "1 0 0"},
        RoundTripCase{"UnitVector3Scaled", "unitvector3", "0 0 2", "0 0 1"},
        RoundTripCase{"UnitVector3Long", "unitvector3", "0 3e19 4e19", "0 0.600000 0.800000"},
        RoundTripCase{"UnitVector3Infinite", "unitvector3", "1e39 0 0", "1 0 0"},
        RoundTripCase{"UnicodeStringToken", "unicodestringtoken", "Wide", "Wide"},
        RoundTripCase{"Transform", "KRUTransform", "1 0 0 0 0 1 0 0 0 0 1 0 5 6.5 -7 1",
                      "1 0 0 0 0 1 0 0 0 0 1 0 5 6.500000 -7 1"},
        RoundTripCase{"PropertyType", "ePropertyType", "propertymap", "propertymap"},
        RoundTripCase{"PropertyTypeUnknown", "ePropertyType", "Bogus", "Unknown"},
        RoundTripCase{"PropertyKey", "PropertyKey", "OtherKey", "OtherKey"},
        RoundTripCase{"FloatList", "FloatList", "1 2.5 &quot;3&quot;", "1 2.500000 3"},
        RoundTripCase{"IntList", "IntList", "1 -2 30", "1 -2 30"},
        RoundTripCase{"Identifier", "Identifier", "id7", "id7"},
        RoundTripCase{"EntityHandle", "EntityHandle", "42", "42"},
        RoundTripCase{"MessageTypeID", "MessageTypeID", "Ping", "Ping"},
        RoundTripCase{"ButtonEnum", "IALButtonEnum", "Jump", "Jump"},
        RoundTripCase{"InputMode", "InputMode", "Duck", "Duck"},
        RoundTripCase{"Resource", "Resource", "Foo/Bar.TGA", "foo/bar.tga"},
        RoundTripCase{"Texture", "Texture", "tex/grass.dds", "tex/grass"},
        RoundTripCase{"TextureWithoutExtension", "Texture", "plain", "plain"},
        // Names that keep a dot without their extension are found only as written.
        RoundTripCase{"TextureInADottedFolder", "Texture", "tex/v1.2/bare", "tex/v1.2/bare"},
        RoundTripCase{"TextureInADottedFolderWithExtension", "Texture", "tex/v1.2/coat.dds",
                      "tex/v1.2/coat.dds"},
        RoundTripCase{"TextureInADottedWindowsFolder", "Texture", "tex\\v1.2\\bare",
                      "tex\\v1.2\\bare"},
        RoundTripCase{"TextureWithTwoDots", "Texture", "tex/coat.v2.dds", "tex/coat.v2.dds"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param) { return param.param.label; });

// One number too few, one too many and none at all each make the load return null. A short
// transform is not filled up with zeros, unlike the vector3 '1 2', which loads as '1 2 0'.
TEST(ValueLoaders, TransformsNeedExactlySixteenNumbers) {
    RoundTripWorld rt;
    for (const char* val :
         {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", ""}) {
        int32_t code = 0;
        std::unique_ptr<KRPropertyValueRef> value(
            rt.LoadOne(std::string("<Property type='KRUTransform' val='") + val + "'/>", code));
        EXPECT_EQ(value, nullptr) << val;
    }
}

// Absent or unresolved values still load: the holder exists and its value is the default of its
// type. Only the missing data is replaced, so the type stays the one named in the element.
TEST(ValueLoaders, AbsentValuesGiveTheDefaults) {
    RoundTripWorld rt;
    int32_t code = 0;
    std::unique_ptr<KRPropertyValueRef> v(rt.LoadOne("<Property type='vector3'/>", code));
    const Vector3& vec = dynamic_cast<Vector3PropertyValue*>(v->GetValue())->Payload();
    EXPECT_EQ(vec.x + vec.y + vec.z, 0.0f);
    std::unique_ptr<KRPropertyValueRef> b(rt.LoadOne("<Property type='bool'/>", code));
    EXPECT_FALSE(dynamic_cast<BoolPropertyValue*>(b->GetValue())->Payload());
    // A message name that the table does not know loads as id 0 instead of failing.
    std::unique_ptr<KRPropertyValueRef> m(
        rt.LoadOne("<Property type='MessageTypeID' val='Nope'/>", code));
    EXPECT_EQ(dynamic_cast<UnsignedIntPropertyValue*>(m->GetValue())->Payload(), 0u);
    // FakeTextures answers null for this name. The load succeeds all the same and the value holds
    // a null texture, so a reader of texture values has to check what Get returns.
    std::unique_ptr<KRPropertyValueRef> t(
        rt.LoadOne("<Property type='Texture' val='missing.dds'/>", code));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(dynamic_cast<TexturePropertyValue*>(t->GetValue())->Get<KRURefCounted>(), nullptr);
}

TEST(ValueSavers, APropertyTypeCodeWithoutARowWritesEmptyText) {
    RoundTripWorld rt;
    // 123456 has no name among the property types, so the saver has no text to write for it.
    EnumPropertyValue<KRPropertyType::ePropertyType> value(123456);
    std::unique_ptr<KRUXMLNode> saved(
        rt.savers.WriteProperty(StringToken("k"), 14, value, KRUnicodeString()));
    // Attribute returns its default for an empty attribute as well as for a missing one, so this
    // line alone cannot tell the two apart. The FindAttribute check after it proves that the
    // attribute was written.
    EXPECT_STREQ(saved->ToElement()->Attribute(StringToken("val"), "<absent>"), "<absent>");
    EXPECT_NE(saved->ToElement()->FindAttribute(StringToken("val")), nullptr);
}

TEST(ContainerRoundTrip, VectorPairAndCopierKeepTheirShape) {
    RoundTripWorld rt;
    int32_t code = 0;
    // The three children cover a name that a vector has no use for, a plain element, and one
    // without a type. The last is reported and skipped, which leaves two elements.
    std::unique_ptr<KRPropertyValueRef> vector(
        rt.LoadOne("<Property type='propertyvector'><Property name='ignored' type='int' val='1'/>"
                   "<Property type='string' val='two'/><Property val='untyped'/></Property>",
                   code));
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(rt.world.sink.texts, std::vector<std::string>{"Property missing 'type' attribute"});
    std::unique_ptr<KRUXMLNode> savedVector(
        rt.savers.WriteProperty(StringToken("v"), code, *vector->GetValue(), KRUnicodeString()));
    std::unique_ptr<KRPropertyValueRef> vector2(
        RoundTripWorld::LoadNode(rt.world.registry, *savedVector));
    // The shape is checked on the reloaded vector, so both the saver and the loader must keep the
    // order: int (0) first, then string (4).
    const KRPropertyVector& v = *dynamic_cast<VectorPropertyValue*>(vector2->GetValue())->Get();
    ASSERT_EQ(v.Count(), 2);
    EXPECT_EQ(v.ElementAt(0)->typeCode, 0);
    EXPECT_EQ(v.ElementAt(1)->typeCode, 4);
    // The default 'x' comes back because the name 'ignored' from the input is not kept for a
    // vector element.
    EXPECT_STREQ(savedVector->FirstChild()->ToElement()->Attribute(StringToken("name"), "x"), "x");

    // Only the Value half is given. The pair must keep the missing Key as a null first half with
    // type code 55004, and that state has to survive the save and the reload.
    std::unique_ptr<KRPropertyValueRef> pair(rt.LoadOne(
        "<Property type='propertypair'><Property name='Value' type='float' val='3'/></Property>",
        code));
    const PropertyPairValue& p = *dynamic_cast<PairPropertyValue*>(pair->GetValue())->Get();
    EXPECT_EQ(*p.FirstType(), 55004);
    EXPECT_EQ(p.First(), nullptr);
    EXPECT_EQ(*p.SecondType(), 2);
    std::unique_ptr<KRUXMLNode> savedPair(
        rt.savers.WriteProperty(StringToken("p"), code, *pair->GetValue(), KRUnicodeString()));
    std::unique_ptr<KRPropertyValueRef> pair2(
        RoundTripWorld::LoadNode(rt.world.registry, *savedPair));
    const PropertyPairValue& p2 = *dynamic_cast<PairPropertyValue*>(pair2->GetValue())->Get();
    EXPECT_EQ(p2.First(), nullptr);
    EXPECT_FALSE(p.Second()->GetValue()->NotEqual(*p2.Second()->GetValue()));

    // Health takes its value from another key, while Name has no sourceKey and so uses its own
    // name as the source.
    std::unique_ptr<KRPropertyValueRef> copier(
        rt.LoadOne("<Property type='PropCopier'><Health sourceKey='HP'/><Name/></Property>", code));
    std::unique_ptr<KRUXMLNode> savedCopier(
        rt.savers.WriteProperty(StringToken("c"), code, *copier->GetValue(), KRUnicodeString()));
    EXPECT_STREQ(savedCopier->FirstChild()->Value(), "Health");
    EXPECT_STREQ(savedCopier->FirstChild()->ToElement()->Attribute(StringToken("sourceKey"), ""),
                 "HP");
    // A source equal to the element's own name is left out when saving. The loader fills it in
    // again, which is why PairAt(1) below has the source 'Name'.
    EXPECT_EQ(savedCopier->FirstChild()->NextSibling()->ToElement()->FindAttribute(
                  StringToken("sourceKey")),
              nullptr);
    std::unique_ptr<KRPropertyValueRef> copier2(
        RoundTripWorld::LoadNode(rt.world.registry, *savedCopier));
    const auto* c2 = dynamic_cast<PropCopierPropertyValue*>(copier2->GetValue())->Get<PropCopier>();
    ASSERT_EQ(c2->Count(), 2);
    EXPECT_EQ(c2->PairAt(0).source, StringToken("HP"));
    EXPECT_EQ(c2->PairAt(1).source, StringToken("Name"));
}

TEST(ContainerRoundTrip, MapsAreWrittenInKeyOrderTypedByTheSchema) {
    RoundTripWorld rt;
    // The saver takes the types of map entries from the schema, so each key that should be written
    // needs a code here. The key 'unknown' is given none, and its entry is missing from the saved
    // map.
    rt.world.schema.codes["b"] = 0;
    rt.world.schema.codes["a"] = 2;
    rt.world.schema.codes["inner"] = 16;
    int32_t code = 0;
    std::unique_ptr<KRPropertyValueRef> map(rt.LoadOne(
        "<Property type='propertymap'><Property name='b' type='int' val='2'/>"
        "<Property name='unknown' type='int' val='9'/><Property name='a' type='float' val='1'/>"
        "<Property name='inner' type='propertymap'><Property name='b' type='int' val='5'/>"
        "</Property></Property>",
        code));
    std::unique_ptr<KRUXMLNode> saved(
        rt.savers.WriteProperty(StringToken("m"), code, *map->GetValue(), KRUnicodeString()));
    std::vector<std::string> names;
    for (const KRUXMLNode* child = saved->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        names.emplace_back(child->ToElement()->Attribute(StringToken("name"), ""));
    }
    // The input order was b, unknown, a, inner. The output is sorted by key, so the result does
    // not depend on the order in which entries were read.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "inner"}));
    std::unique_ptr<KRPropertyValueRef> again(RoundTripWorld::LoadNode(rt.world.registry, *saved));
    const IKRPropertyContainer& m = *dynamic_cast<MapPropertyValue*>(again->GetValue())->Get();
    // The nested map is written by the same rules, and its 'b' is typed by the same schema entry
    // as the outer one.
    const auto* inner = ValueAt<MapPropertyValue>(m, "inner");
    EXPECT_EQ(ValueAt<IntPropertyValue>(*inner->Get(), "b")->Payload(), 5);
}

// An element that came from a file is saved as a reference to that file, not as a copy of its
// content. The map with 'hp' therefore does not appear in the saved vector.
TEST(ContainerRoundTrip, VectorElementsFromFilesAreWrittenAsReferences) {
    RoundTripWorld rt;
    rt.world.resources.files["leaf.xml"] =
        "<Property type='propertymap'><Property name='hp' type='int' val='1'/></Property>";
    int32_t code = 0;
    std::unique_ptr<KRPropertyValueRef> vector(rt.LoadOne(
        "<Property type='propertyvector'><Property type='XMLRef' val='leaf.xml'/></Property>",
        code));
    std::unique_ptr<KRUXMLNode> saved(
        rt.savers.WriteProperty(StringToken("v"), code, *vector->GetValue(), KRUnicodeString()));
    const KRUXMLElement* ref = saved->FirstChild()->ToElement();
    EXPECT_STREQ(ref->Attribute(StringToken("type"), ""), "XMLRef");
    EXPECT_STREQ(ref->Attribute(StringToken("val"), ""), "leaf.xml");
    // Without file services the file itself is not written, and the saver says so.
    EXPECT_EQ(rt.savers.GetUnwrittenFileCount(), 1u);
}

TEST(CDataRoundTrip, CDataSaversWriteWhatTheBinaryLoadersRead) {
    RoundTripWorld rt;
    // Runs after the constructor has registered the text savers, and must take their place for the
    // types below: the loop insists that each saved node is CData.
    RegisterCDataSavers(rt.savers);
    // The loop looks up each type code by key in this schema, so every key in the values array
    // needs an entry.
    rt.world.schema.codes["Count"] = 0;
    rt.world.schema.codes["Title"] = 6;
    rt.world.schema.codes["Tag"] = 10;
    rt.world.schema.codes["Picture"] = 24;
    IntPropertyValue count(-123456);
    UnicodeStringValue title(KRUnicodeString(u"Sav\u00e9"));
    UnicodeStringTokenPropertyValue tag(UnicodeStringToken(u"tg"));
    // Two texels in one row with three bytes each make the six bytes. The counted pointer keeps
    // the image alive for the comparison at the end, next to the value built from its raw pointer.
    KRIntrusivePointer<TextureStreamImage> image(
        new TextureStreamImage(2, 1, std::vector<uint8_t>{0, 128, 255, 10, 20, 30}));
    TexturePropertyValue picture(image.Get());
    const std::pair<const char*, const KRPropertyValue*> values[] = {
        {"Count", &count}, {"Title", &title}, {"Tag", &tag}, {"Picture", &picture}};
    for (const auto& [key, value] : values) {
        int32_t code = 0;
        rt.world.schema.FindTypeCode(StringToken(key), code);
        std::unique_ptr<KRUXMLNode> saved(
            rt.savers.WriteProperty(StringToken(key), code, *value, KRUnicodeString()));
        ASSERT_NE(saved, nullptr) << key;
        ASSERT_EQ(saved->GetKind(), KRUXMLNode::kCData) << key;
        std::unique_ptr<KRPropertyValueRef> again(
            RoundTripWorld::LoadNode(rt.world.registry, *saved));
        ASSERT_NE(again, nullptr) << key;
        // The reload decodes a new image object, so the pixels are compared instead of the
        // property values.
        if (code == 24) {
            auto* back = dynamic_cast<TextureStreamImage*>(
                dynamic_cast<TexturePropertyValue*>(again->GetValue())->Get<KRURefCounted>());
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->GetPixels(), image->GetPixels());
        } else {
            EXPECT_FALSE(value->NotEqual(*again->GetValue())) << key;
        }
    }
    EXPECT_TRUE(rt.world.sink.texts.empty());
}

TEST(TextureStream, ChannelsAreClampedAndTruncated) {
    class Source final : public ITexelSource {
    public:
        uint32_t GetWidth() const override { return 1; }
        uint32_t GetHeight() const override { return 1; }
        bool Lock() override { return true; }
        // The channels cover one value below the range, one inside it and one above it. Alpha is
        // set too, but the stream has no byte for it.
        void SampleTexel(uint32_t, uint32_t, float rgba[4]) const override {
            rgba[0] = -0.5f;
            rgba[1] = 0.5f;
            rgba[2] = 7.0f;
            rgba[3] = 1.0f;
        }
        void Unlock() override {}
    } source;
    // The adapter is built on the writer, and the raw pointer is kept to set the source. That has
    // to happen before Write, which reads the texels.
    auto* writer = new TextureStreamWriter();
    SizedWriterAdapter adapter(writer);
    std::vector<uint8_t> out{9};
    writer->SetSource(&source);
    ASSERT_TRUE(adapter.Write(KRPropertyType::eTextureStream, out));
    // Appended to what the buffer held.
    EXPECT_EQ(out,
              (std::vector<uint8_t>{9, 0xAB, 0xFD, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 127, 255}));
    uint32_t size = 0;
    // 0x10000 * 0x10000 is 2^32 texels, which no longer fits the 32-bit size, so the function must
    // refuse instead of wrapping round to a small number.
    EXPECT_FALSE(TextureStreamCodec::StreamSize(0x10000, 0x10000, size));
    EXPECT_TRUE(TextureStreamCodec::StreamSize(2, 3, size));
    // 12 header bytes plus 2 * 3 texels of 3 bytes give 30.
    EXPECT_EQ(size, 30u);
}

// A failed Lock is not a failed write: Write still returns true and the stream ends after its 12
// header bytes. A full 4 by 4 texture would take 12 + 48 = 60. Neither sampling nor unlocking may
// follow a lock that was not obtained.
TEST(TextureStream, ATextureThatCannotBeReadGivesItsHeaderAlone) {
    class Unreadable final : public ITexelSource {
    public:
        uint32_t GetWidth() const override { return 4; }
        uint32_t GetHeight() const override { return 4; }
        bool Lock() override { return false; }
        void SampleTexel(uint32_t, uint32_t, float[4]) const override { ADD_FAILURE(); }
        void Unlock() override { ADD_FAILURE() << "unlocked without a lock"; }
    } source;
    auto* writer = new TextureStreamWriter();
    SizedWriterAdapter adapter(writer);
    std::vector<uint8_t> out;
    writer->SetSource(&source);
    ASSERT_TRUE(adapter.Write(KRPropertyType::eTextureStream, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xAB, 0xFD, 0, 1, 0, 0, 0, 4, 0, 0, 0, 4}));
}

} // namespace

// Int and unicodestring are both written as CData once these savers are registered, as the test
// above shows. No schema entry is added for Key or Value here, so the types must survive without
// one.
TEST(CDataRoundTrip, PairHalvesKeepTheirTypesWhenTheirTypesAreWrittenAsCData) {
    RoundTripWorld rt;
    RegisterCDataSavers(rt.savers);
    int32_t code = 0;
    std::unique_ptr<KRPropertyValueRef> pair(
        rt.LoadOne("<Property type='propertypair'><Property name='Key' type='int' val='-3'/>"
                   "<Property name='Value' type='unicodestring' val='Gr\xC3\xBC\xC3\x9F'/>"
                   "</Property>",
                   code));
    ASSERT_NE(pair, nullptr);
    std::unique_ptr<KRUXMLNode> saved(
        rt.savers.WriteProperty(StringToken("p"), code, *pair->GetValue(), KRUnicodeString()));
    ASSERT_NE(saved, nullptr);
    std::unique_ptr<KRPropertyValueRef> again(RoundTripWorld::LoadNode(rt.world.registry, *saved));
    ASSERT_NE(again, nullptr);
    const PropertyPairValue& before = *dynamic_cast<PairPropertyValue*>(pair->GetValue())->Get();
    const PropertyPairValue& after = *dynamic_cast<PairPropertyValue*>(again->GetValue())->Get();
    // The types are asserted first because the halves can only be compared sensibly if each came
    // back as the type it had.
    ASSERT_EQ(*after.FirstType(), 0);
    ASSERT_EQ(*after.SecondType(), 6);
    EXPECT_FALSE(before.First()->GetValue()->NotEqual(*after.First()->GetValue()));
    EXPECT_FALSE(before.Second()->GetValue()->NotEqual(*after.Second()->GetValue()));
    EXPECT_TRUE(rt.world.sink.texts.empty());
}
