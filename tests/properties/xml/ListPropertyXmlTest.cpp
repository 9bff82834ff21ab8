/*
 * Checks that list values survive the trip between XML and memory with the game's loaders and
 * savers registered. Text goes through the world's document and map loader into a property map,
 * the typed list is read out of that map, and the saver turns it back into text. A list is an
 * outer element with one nameless child per item, while a float list keeps its numbers together in
 * a single val attribute.
 */
#include "GameRegistrationWorld.h"

#include "properties/ListPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(ListPropertyXml, BlendSpaceListsLoadInOrderAndWriteOneChildPerId) {
    GameXmlWorld world;
    const EnumNameTable& spaces = GetBlendSpaceTable();
    ASSERT_GE(spaces.GetCount(), 3);
    // The rows are taken in falling order, 2 then 1, so code that sorted the ids by table row
    // would fail the comparison below. The count check above keeps both indices in range.
    const EnumNameRow& a = spaces.GetRow(2);
    const EnumNameRow& b = spaces.GetRow(1);
    const std::string text =
        std::string("<Root><Property name=\"Spaces\" type=\"eBlendSpaceIDList\">") +
        "<Property name=\"\" type=\"eBlendSpaceID\" val=\"" + a.name + "\" />" +
        // No loader for this child: left out, with the registry's report.
        "<Property name=\"\" type=\"NoSuchType\" val=\"x\" />" +
        "<Property name=\"\" type=\"eBlendSpaceID\" val=\"" + b.name + "\" />" +
        "</Property></Root>";
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(text);
    ASSERT_TRUE(map);
    const auto* list = ValueAt<EnumListPropertyValue>(*map, "Spaces");
    ASSERT_NE(list, nullptr);
    // The child that could not be loaded leaves no gap or placeholder: three children give two
    // ids.
    EXPECT_EQ(list->Payload(), (std::vector<int32_t>{a.value, b.value}));

    EXPECT_EQ(world.SaveValue("Spaces", KRPropertyType::eBlendSpaceIDList, *list),
              std::string("<Property name=\"Spaces\" type=\"eBlendSpaceIDList\">\n") +
                  "\t<Property name=\"\" type=\"eBlendSpaceID\" val=\"" + a.name + "\" />\n" +
                  "\t<Property name=\"\" type=\"eBlendSpaceID\" val=\"" + b.name + "\" />\n" +
                  "</Property>");
}

TEST(ListPropertyXml, ListsOfFloatListsRoundTripAndAnEmptyOneHasNoChildren) {
    GameXmlWorld world;
    // The int child inside Curves has a loader of its own but is not a float list, so it is
    // dropped and the result is {1, 2.5} and {-3}.
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<Root><Property name=\"Curves\" type=\"ListOfFloatLists\">"
                   "<Property name=\"\" type=\"FloatList\" val=\"1 2.5\" />"
                   "<Property name=\"\" type=\"int\" val=\"4\" />"
                   "<Property name=\"\" type=\"FloatList\" val=\"-3\" />"
                   "</Property>"
                   "<Property name=\"None\" type=\"ListOfFloatLists\" /></Root>");
    ASSERT_TRUE(map);
    const auto* curves = ValueAt<ListOfFloatListsPropertyValue>(*map, "Curves");
    ASSERT_NE(curves, nullptr);
    EXPECT_EQ(curves->Payload(), (std::vector<std::vector<float>>{{1.0f, 2.5f}, {-3.0f}}));
    const auto* none = ValueAt<ListOfFloatListsPropertyValue>(*map, "None");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->Payload().empty());
    EXPECT_EQ(world.SaveValue("None", KRPropertyType::ListOfFloatLists, *none),
              "<Property name=\"None\" type=\"ListOfFloatLists\" />");

    // Written and read back, the same lists.
    world.schema.codes["Curves"] = KRPropertyType::ListOfFloatLists;
    // The saver takes an entry's type from the schema, so Curves needs its code there before Save
    // runs.
    KRIntrusivePointer<IKRPropertyContainer> again = world.Load(world.Save(*map));
    ASSERT_TRUE(again);
    const auto* reread = ValueAt<ListOfFloatListsPropertyValue>(*again, "Curves");
    ASSERT_NE(reread, nullptr);
    EXPECT_FALSE(reread->NotEqual(*curves));
}

TEST(ListPropertyXml, FloatListsDifferingByANaNAreNeverEqual) {
    const float nan = std::nanf("");
    const FloatListPropertyValue a(std::vector<float>{1.0f, nan});
    const FloatListPropertyValue b(std::vector<float>{1.0f, nan});
    EXPECT_TRUE(a.NotEqual(b));
    // Comparing a value with itself would catch a shortcut on equal addresses, which would wrongly
    // call it equal.
    EXPECT_TRUE(a.NotEqual(a));
    const ListOfFloatListsPropertyValue outerA(std::vector<std::vector<float>>{{nan}});
    const ListOfFloatListsPropertyValue outerB(std::vector<std::vector<float>>{{nan}});
    EXPECT_TRUE(outerA.NotEqual(outerB));
    const ListOfFloatListsPropertyValue shorter(std::vector<std::vector<float>>{});
    // Here the lengths, 1 and 0, already decide the result.
    EXPECT_TRUE(outerA.NotEqual(shorter));
}

} // namespace
