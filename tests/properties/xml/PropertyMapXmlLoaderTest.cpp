/*
 * Checks how the children of an XML element become entries of a property map, and which error
 * texts are reported on the way. Text is parsed into the world's document, the registered map
 * loader walks the child nodes, and the tests read typed values back by key. One faulty child must
 * not stop its siblings from loading. Further tests cover filling a map that already has entries,
 * nested maps, and the globally published loader, which lives no longer than its registration.
 */
#include "XmlLoadSupport.h"

#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLText.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct LoadErrorCase {
    // Used as the test's name suffix, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* label;
    const char* xml;
    // The full list of expected texts in order; an empty list demands silence.
    std::vector<std::string> reports;
    // Keys that must load (with int value 1) despite the faulty sibling.
    std::vector<const char*> loaded;
};

class LoadErrorTable : public ::testing::TestWithParam<LoadErrorCase> {};

// Each case builds a new world, so reports from one case cannot leak into the next.
TEST_P(LoadErrorTable, ReportsExactTextAndLoadsTheSiblings) {
    const LoadErrorCase& c = GetParam();
    LoaderWorld world;
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(c.xml);
    ASSERT_TRUE(map);
    // Whole vectors are compared, so an extra, missing or reordered report fails as surely as a
    // wrong text.
    EXPECT_EQ(world.sink.texts, c.reports);
    for (const char* key : c.loaded) {
        const IntPropertyValue* value = ValueAt<IntPropertyValue>(*map, key);
        ASSERT_NE(value, nullptr) << key;
        // The DuplicateKey case gives the key 7 first and 1 second, so finding 1 here means that
        // the later element replaced the earlier one as well as being reported.
        EXPECT_EQ(value->Payload(), 1) << key;
    }
}

// StrayText expects the same report as a missing type, because the loader treats the text node as
// a child without that attribute. The two cases about missing loaders name types that are known by
// name but have no element loader, which is why they are reported, while a name that is not known
// at all is read as int.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoadErrorTable,
    ::testing::Values(
        LoadErrorCase{"MissingType",
                      "<m><Property name='a' val='1' type='int'/><Property name='b' val='2'/>"
                      "<Property name='c' type='int' val='1'/></m>",
                      {"Property missing 'type' attribute"},
                      {"a", "c"}},
        LoadErrorCase{"EmptyType",
                      "<m><Property name='b' type='' val='2'/><Property name='a' type='int' "
                      "val='1'/></m>",
                      {"Property missing 'type' attribute"},
                      {"a"}},
        LoadErrorCase{"StrayText",
                      "<m>words<Property name='a' type='int' val='1'/></m>",
                      {"Property missing 'type' attribute"},
                      {"a"}},
        LoadErrorCase{"NoLoaderForKnownType",
                      "<m><Property name='op' type='PropertyMapOperator'/>"
                      "<Property name='a' type='int' val='1'/></m>",
                      {"No property loader found for property type 'PropertyMapOperator'."},
                      {"a"}},
        LoadErrorCase{"TextureStreamHasNoElementLoader",
                      "<m><Property name='t' type='eTextureStream'/>"
                      "<Property name='a' type='int' val='1'/></m>",
                      {"No property loader found for property type 'eTextureStream'."},
                      {"a"}},
        LoadErrorCase{"DuplicateKey",
                      "<m><Property name='a' type='int' val='7'/><Property name='a' type='int' "
                      "val='1'/></m>",
                      {"Duplicate key 'a' found loading from XML!"},
                      {"a"}},
        LoadErrorCase{"MalformedTransformIsSilent",
                      "<m><Property name='t' type='KRUTransform' val='1 2 3 4 5 6 7 8 9 10 11 12 "
                      "13 14 15'/><Property name='a' type='int' val='1'/></m>",
                      {},
                      {"a"}},
        LoadErrorCase{"DevValuesAreSilentlyAbsent",
                      "<m><Property name='d' type='DevString' val='x'/><Property name='a' "
                      "type='int' val='1'/></m>",
                      {},
                      {"a"}}),
    [](const ::testing::TestParamInfo<LoadErrorCase>& param) { return param.param.label; });

// Type names are matched by case, so 'Int' is not the known 'int'; it still loads because an
// unrecognised name falls back to int, and nothing is reported.
TEST(PropertyMapXmlLoader, UnknownTypeNamesReadAsIntAndCaseMatters) {
    LoaderWorld world;
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<m><Property name='cap' type='Int' val='5'/><Property name='none' type='int'/>"
                   "<Property name='Type' type='float' val='2.5'/><Property name='type' type='int' "
                   "val='3'/></m>");
    ASSERT_TRUE(map);
    EXPECT_TRUE(world.sink.texts.empty());
    ASSERT_NE(ValueAt<IntPropertyValue>(*map, "cap"), nullptr);
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "cap")->Payload(), 5);
    // An int element without a val attribute loads as 0 and is not left out.
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "none")->Payload(), 0);
    ASSERT_NE(ValueAt<FloatPropertyValue>(*map, "Type"), nullptr);
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "type")->Payload(), 3);
    // Four entries from four elements show that the keys 'Type' and 'type' stay apart.
    EXPECT_EQ(map->Count(), 4);
}

TEST(PropertyMapXmlLoader, NestedMapsAndAMissingNameAsTheEmptyKey) {
    LoaderWorld world;
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(
        "<m><Property type='int' val='9'/>"
        "<Property name='inner' type='propertymap'><Property name='deep' type='propertymap'>"
        "<Property name='x' type='float' val='1.5'/></Property></Property>"
        "<Property name='empty' type='propertymap'/></m>");
    ASSERT_TRUE(map);
    const KRPropertyValueRef* unnamed = map->Get(StringToken());
    // A lookup that finds nothing returns the shared NullValue ref and not a null pointer, so that
    // is what absence has to be compared with.
    ASSERT_NE(unnamed, KRPropertyMap::NullValue());
    const auto* inner = ValueAt<MapPropertyValue>(*map, "inner");
    ASSERT_NE(inner, nullptr);
    const auto* deep = ValueAt<MapPropertyValue>(*inner->Get(), "deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_FLOAT_EQ(ValueAt<FloatPropertyValue>(*deep->Get(), "x")->Payload(), 1.5f);
    const auto* empty = ValueAt<MapPropertyValue>(*map, "empty");
    ASSERT_NE(empty, nullptr);
    // A map element without children still creates its entry, holding an empty map, so the key is
    // present.
    EXPECT_TRUE(empty->Get()->IsEmpty());
}

TEST(PropertyMapXmlLoader, LoadIntoFillsAnExistingContainerAndKeepsItsEntries) {
    LoaderWorld world;
    PropertyMapFactory factory;
    KRIntrusivePointer<KRPropertyMap> map(factory.CreateWithPropertyMapName(0));
    KRPropertyMap::SetInt(*map, StringToken("kept"), 4);
    world.document.Parse("<m><Property name='added' type='bool' val='1'/></m>");
    // FirstChild is the m element, and its children are what gets loaded. The node belongs to the
    // world's document, which therefore has to stay alive during the call.
    world.registration->GetMapLoader()->LoadInto(*map, *world.document.FirstChild(), nullptr);
    EXPECT_EQ(ValueAt<IntPropertyValue>(*map, "kept")->Payload(), 4);
    EXPECT_TRUE(ValueAt<BoolPropertyValue>(*map, "added")->Payload());
}

// Gives the map far more entries than the other tests do, so trouble with its growth would show.
TEST(PropertyMapXmlLoader, ManyChildrenAllLandInTheMap) {
    LoaderWorld world;
    std::string xml = "<m>";
    for (int i = 0; i < 300; ++i) {
        xml += "<Property name='k" + std::to_string(i) + "' type='int' val='" + std::to_string(i) +
               "'/>";
    }
    xml += "</m>";
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(xml);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->Count(), 300);
    for (int i = 0; i < 300; ++i) {
        const std::string key = "k" + std::to_string(i);
        // Value and key carry the same number, so an entry stored under the wrong key is noticed
        // even when the count is right.
        ASSERT_EQ(ValueAt<IntPropertyValue>(*map, key.c_str())->Payload(), i);
    }
}

TEST(PropertyMapXmlLoader, ThePublishedLoaderIsWithdrawnWithItsRegistration) {
    {
        LoaderWorld world;
        EXPECT_EQ(GetPropertyMapXmlLoader(), world.registration->GetMapLoader());
        // Ends the registration while the rest of the world is still alive, to show that its
        // destruction alone withdraws the published pointer.
        world.registration.reset();
        EXPECT_EQ(GetPropertyMapXmlLoader(), nullptr);
    }
    // Tearing down the remaining world must not publish the loader again.
    EXPECT_EQ(GetPropertyMapXmlLoader(), nullptr);
}

} // namespace
