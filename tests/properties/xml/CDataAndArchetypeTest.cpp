/*
 * Loads property maps through LoaderWorld and checks the resulting containers along two paths. The
 * first builds elements by hand with raw bytes in CDATA sections, so that malformed binary input
 * can be given exactly. The second loads XML text whose Archetype and ArchetypeList properties
 * name other maps, which become parents of a layered map. In both, the world's schema or archetype
 * source must be filled before loading, and its error sink shows afterwards what was reported.
 */
#include "XmlLoadSupport.h"

#include "core/xml/KRUXMLCData.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/xml/TextureStreamCodec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An element whose children are CDATA sections with the given raw bytes.
KRUXMLElement* MapWithSections(const std::vector<std::vector<uint8_t>>& sections) {
    // The caller owns the returned element and must delete it. The sections are linked into it and
    // are not deleted separately.
    KRUXMLElement* element = KRUXMLElement::Create(StringToken("m"));
    for (const std::vector<uint8_t>& bytes : sections) {
        KRUXMLCData* section = KRUXMLCData::Create();
        // An empty section is linked without SetSize, so memcpy is never given the null pointer
        // that an empty vector's data() may return.
        if (!bytes.empty()) {
            std::memcpy(section->SetSize(static_cast<uint32_t>(bytes.size())), bytes.data(),
                        bytes.size());
        }
        element->LinkEndChild(section);
    }
    return element;
}

// Lays out one property as key, zero byte, value. Section("int", {7, 0, 0, 0}) gives 'i' 'n' 't' 0
// 7 0 0 0. Passing false for zero leaves the separator out, so nothing marks where the key ends.
std::vector<uint8_t> Section(const char* key, std::vector<uint8_t> value, bool zero = true) {
    std::vector<uint8_t> bytes(key, key + std::strlen(key));
    if (zero) {
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
}

// Twelve bytes: four fixed ones, then width and height with the high byte first. A width of 2
// becomes 0, 0, 0, 2, the opposite byte order to the int values in these tests.
std::vector<uint8_t> TextureHeader(uint32_t width, uint32_t height) {
    return {0xAB,
            0xFD,
            0,
            1,
            static_cast<uint8_t>(width >> 24),
            static_cast<uint8_t>(width >> 16),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(width),
            static_cast<uint8_t>(height >> 24),
            static_cast<uint8_t>(height >> 16),
            static_cast<uint8_t>(height >> 8),
            static_cast<uint8_t>(height)};
}

KRIntrusivePointer<IKRPropertyContainer> LoadSections(LoaderWorld& world,
                                                      const std::vector<std::vector<uint8_t>>& s) {
    KRUXMLElement* element = MapWithSections(s);
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.registration->GetMapLoader()->LoadNewMap(*element, nullptr);
    // The tree goes before the map is returned, so whatever the tests read from the map must not
    // depend on the element or its sections.
    delete element;
    return map;
}

TEST(CDataProperties, TheSchemaTypesTheKeyAndUnknownKeysAreTypeNames) {
    LoaderWorld world;
    // Keys listed here take their type from the code. "int" is deliberately not listed, so it is
    // read as a type name and also stays the key the value is stored under.
    world.schema.codes["Count"] = 0;
    world.schema.codes["Title"] = 6;
    world.schema.codes["Tag"] = 10;
    KRIntrusivePointer<IKRPropertyContainer> map = LoadSections(
        world, {Section("Count", {0x2A, 0x01, 0, 0}), Section("Title", {'H', 0, 'i', 0}),
                Section("Tag", {'o', 0, 'k', 0}), Section("int", {0xFF, 0xFF, 0xFF, 0xFF})});
    ASSERT_TRUE(map);
    EXPECT_TRUE(world.sink.texts.empty());
    // The low byte comes first: 0x2A, 0x01, 0, 0 is 0x12A. The strings are UTF-16 in the same
    // order, two bytes for each of these letters, and end with the section, not with a zero.
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "Count")->Payload(), 0x12A);
    EXPECT_EQ(Utf8(ValueAt<UnicodeStringValue>(*map, "Title")->Payload()), "Hi");
    EXPECT_EQ(Utf8(ValueAt<UnicodeStringTokenPropertyValue>(*map, "Tag")->Payload()), "ok");
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "int")->Payload(), -1);
}

// The label becomes the test's name, so it must be unique and made of letters, digits or
// underscores. The reported flag says whether skipping the section leaves one message in the sink.
struct MalformedCase {
    const char* label;
    std::vector<uint8_t> bytes;
    bool reported;
};

class MalformedCData : public ::testing::TestWithParam<MalformedCase> {};

// The bad section comes first and a good int second, so the test fails if the loader gives up at
// the first error instead of going on to the next section.
TEST_P(MalformedCData, IsSkippedAndTheSiblingsLoad) {
    const MalformedCase& c = GetParam();
    LoaderWorld world;
    world.schema.codes["Count"] = 0;
    world.schema.codes["Title"] = 6;
    world.schema.codes["Picture"] = 24;
    world.schema.codes["Speed"] = 2; // no binary loader for floats
    KRIntrusivePointer<IKRPropertyContainer> map =
        LoadSections(world, {c.bytes, Section("int", {7, 0, 0, 0})});
    ASSERT_TRUE(map);
    // Exactly one entry: the malformed property must not leave a defaulted or half-read value
    // behind under its key.
    EXPECT_EQ(map->Count(), 1);
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "int")->Payload(), 7);
    EXPECT_EQ(world.sink.texts.size(), c.reported ? 1u : 0u);
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pixels take three bytes each, so a 2 by 2 texture needs 12 and TexturePixelsShort gives 11.
// TextureSizeOverflows asks for 0x10000 times 0x10000 pixels, which is 2^32 and wraps to 0 in 32
// bits, so a size check done in 32 bits would accept its three bytes. TextureBadMagic is a
// complete 1 by 1 texture except for its first two bytes, so only those can cause the rejection.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedCData,
    ::testing::Values(
        MalformedCase{"NoZeroByte", Section("Count", {1, 2, 3, 4}, false), true},
        MalformedCase{"IntTooShort", Section("Count", {1, 2, 3}), true},
        MalformedCase{"IntTooLong", Section("Count", {1, 2, 3, 4, 5}), true},
        MalformedCase{"OddUtf16", Section("Title", {'a', 0, 'b'}), true},
        MalformedCase{"TextureHeaderCut", Section("Picture", {0xAB, 0xFD, 0, 1, 0}), true},
        MalformedCase{"TexturePixelsShort",
                      Section("Picture", Concat(TextureHeader(2, 2), std::vector<uint8_t>(11))),
                      true},
        MalformedCase{"TextureSizeOverflows",
                      Section("Picture", Concat(TextureHeader(0x10000, 0x10000), {1, 2, 3})), true},
        MalformedCase{"TextureBadMagic",
                      Section("Picture", Concat({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3})),
                      true},
        // A type without a binary loader is skipped silently.
        MalformedCase{"NoBinaryLoader", Section("Speed", {0, 0, 0x80, 0x3F}), false}),
    [](const ::testing::TestParamInfo<MalformedCase>& param) { return param.param.label; });

TEST(CDataProperties, ATextureStreamReadsBackItsPixels) {
    LoaderWorld world;
    world.schema.codes["Picture"] = 24;
    // Unequal sides catch swapped width and height, and 2 times 1 pixels at three bytes match the
    // six given. Values above 127 would show up a signed conversion.
    KRIntrusivePointer<IKRPropertyContainer> map = LoadSections(
        world, {Section("Picture", Concat(TextureHeader(2, 1), {1, 2, 3, 250, 251, 252}))});
    const auto* value = ValueAt<TexturePropertyValue>(*map, "Picture");
    ASSERT_NE(value, nullptr);
    const auto* image = dynamic_cast<TextureStreamImage*>(value->Get<KRURefCounted>());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 2u);
    EXPECT_EQ(image->GetHeight(), 1u);
    EXPECT_EQ(image->GetPixels(), (std::vector<uint8_t>{1, 2, 3, 250, 251, 252}));
}

// ---- archetypes ----

KRIntrusivePointer<IKRPropertyContainer> MapWithInt(const char* key, int value) {
    PropertyMapFactory factory;
    KRIntrusivePointer<IKRPropertyContainer> map(factory.CreateWithPropertyMapName(0));
    KRPropertyMap::SetInt(*map, StringToken(key), value);
    return map;
}

// The world is given a pointer to archetypes, so archetypes must stay declared first: members are
// built in declaration order and destroyed in reverse, which keeps it alive for as long as the
// world. Lion and Cat both carry "legs", with 4 and 3, so a lookup shows which parent answered.
struct ArchetypeWorld {
    ArchetypeWorld() : world(nullptr, &archetypes) {
        archetypes.maps["Lion"] = MapWithInt("legs", 4);
        archetypes.maps["Cat"] = MapWithInt("legs", 3);
        archetypes.maps["Big"] = MapWithInt("size", 9);
    }
    MemoryArchetypes archetypes;
    LoaderWorld world;
};

TEST(Archetypes, ATokenOrStringNameLayersTheMapOverItsArchetype) {
    for (const char* type : {"stringtoken", "string", "unicodestring"}) {
        ArchetypeWorld aw;
        KRIntrusivePointer<IKRPropertyContainer> map =
            aw.world.Load(std::string("<m><Property name='Archetype' type='") + type +
                          "' val='Lion'/><Property name='own' type='int' val='1'/></m>");
        auto* layered = dynamic_cast<LayeredPropertyMap*>(map.Get());
        ASSERT_NE(layered, nullptr) << type;
        ASSERT_EQ(layered->GetParentCount(), 1) << type;
        // The loaded map has no "legs" of its own; the 4 is found through the Lion parent, while
        // "own" comes from the map itself.
        EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "legs")->Payload(), 4) << type;
        EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "own")->Payload(), 1) << type;
    }
}

// Mixes the three text types within one list and puts an unknown name first in it, so a resolver
// that stopped at a failed lookup would lose Lion and Big.
TEST(Archetypes, TheListAddsParentsInOrderAfterTheSingleNameAndUnknownNamesAddNothing) {
    ArchetypeWorld aw;
    KRIntrusivePointer<IKRPropertyContainer> map = aw.world.Load(
        "<m><Property name='Archetype' type='stringtoken' val='Cat'/>"
        "<Property name='ArchetypeList' type='propertyvector'>"
        "<Property type='stringtoken' val='Nobody'/><Property type='string' val='Lion'/>"
        "<Property type='unicodestring' val='Big'/></Property></m>");
    auto* layered = dynamic_cast<LayeredPropertyMap*>(map.Get());
    ASSERT_NE(layered, nullptr);
    ASSERT_EQ(layered->GetParentCount(), 3);
    EXPECT_EQ(layered->GetParent(0), aw.archetypes.maps["Cat"].Get());
    EXPECT_EQ(layered->GetParent(1), aw.archetypes.maps["Lion"].Get());
    EXPECT_EQ(layered->GetParent(2), aw.archetypes.maps["Big"].Get());
    // The first parent wins.
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "legs")->Payload(), 3);
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "size")->Payload(), 9);
    // Nobody is asked for in its turn yet adds no parent: four requests, three parents. The sink
    // stays empty, so an unknown name is not reported as an error.
    EXPECT_EQ(aw.archetypes.asked, (std::vector<std::string>{"Cat", "Nobody", "Lion", "Big"}));
    EXPECT_TRUE(aw.world.sink.texts.empty());
}

// An empty list counts as no archetypes, so the result is a plain map and the archetype source is
// never asked.
TEST(Archetypes, MapsWithoutArchetypesStayPlainMaps) {
    ArchetypeWorld aw;
    KRIntrusivePointer<IKRPropertyContainer> plain =
        aw.world.Load("<m><Property name='own' type='int' val='1'/></m>");
    EXPECT_NE(dynamic_cast<KRPropertyMap*>(plain.Get()), nullptr);
    KRIntrusivePointer<IKRPropertyContainer> emptyList =
        aw.world.Load("<m><Property name='ArchetypeList' type='propertyvector'/></m>");
    EXPECT_NE(dynamic_cast<KRPropertyMap*>(emptyList.Get()), nullptr);
    EXPECT_TRUE(aw.archetypes.asked.empty());
}

// Unlike an empty list, a single name that finds nothing still gives a layered map, with zero
// parents. Code that tests for the layered type must therefore not assume a first parent.
TEST(Archetypes, AnUnknownSingleNameStillLayersWithoutParents) {
    ArchetypeWorld aw;
    KRIntrusivePointer<IKRPropertyContainer> map =
        aw.world.Load("<m><Property name='Archetype' type='stringtoken' val='Ghost'/>"
                      "<Property name='inner' type='propertymap'>"
                      "<Property name='Archetype' type='stringtoken' val='Big'/></Property></m>");
    auto* layered = dynamic_cast<LayeredPropertyMap*>(map.Get());
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->GetParentCount(), 0);
    // Nested maps go through the resolver too.
    const auto* inner = ValueAt<MapPropertyValue>(*map, "inner");
    ASSERT_NE(inner, nullptr);
    // The inner map holds only its Archetype name, so the 9 can only come from its Big parent.
    EXPECT_EQ(ValueAt<IntPropertyValue>(*inner->Get(), "size")->Payload(), 9);
}

} // namespace
