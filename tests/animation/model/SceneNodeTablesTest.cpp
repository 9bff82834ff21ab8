#include "ModelAssetFixtures.h"
#include "animation/model/SceneAttributeTable.h"

#include <gtest/gtest.h>

namespace {

const char* const kKeyedAt = "<keys><key time=\"0\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 ";

std::string KeyAt(const std::string& translation) {
    return std::string(kKeyedAt) + translation + " 1\"/></keys>";
}

} // namespace

// What each collector records, and which look-ups answer.
TEST(SceneAttributeTableTest, CollectorsRecordByTheirOwnRules) {
    auto container = LoadModelXml(
        "<scene name=\"s\"><nodes>" +
        NodeXml("Zero", ValueXml("hkTriggerId", 1, "0") + ValueXml("hkQueryId", 1, "0") +
                            ValueXml("hkSurfaceType", 1, "0")) +
        NodeXml("Trigger", ValueXml("hkTriggerId", 1, "5") + ValueXml("hkSurfaceType", 1, "3") +
                               ValueXml("hkSurfaceSound", 1, "2")) +
        NodeXml("Slides", ValueXml("hkSlide", 3, "1") + ValueXml("hkClimbingRadius", 2, "0.75")) +
        NodeXml("Still", ValueXml("hkSlide", 3, "0")) +
        // A float where an integer is read is no value.
        NodeXml("Typed", ValueXml("hkTriggerId", 2, "4")) + "</nodes></scene>");
    ASSERT_NE(container, nullptr);
    const SceneAttributeTable table(container->GetScene());

    EXPECT_TRUE(table.HasTriggers());
    EXPECT_EQ(table.TriggerRecordCount(), 1u);
    EXPECT_EQ(table.FindTrigger("Zero"), nullptr);
    EXPECT_EQ(table.FindTrigger("Typed"), nullptr);
    ASSERT_NE(table.FindTrigger("Trigger"), nullptr);
    EXPECT_EQ(table.FindTrigger("Trigger")->value, 5);
    EXPECT_EQ(table.FindTrigger("Trigger")->holder->String("name"), "Trigger");
    EXPECT_EQ(table.FindSurfaceType("Trigger")->value, 3);
    EXPECT_EQ(table.FindSurfaceSound("Trigger")->value, 2);
    EXPECT_EQ(table.FindSurfaceType("Zero"), nullptr);

    // A query id of 0 is recorded all the same.
    int32_t query = -1;
    EXPECT_TRUE(table.HasQueryIds());
    EXPECT_TRUE(table.FindQueryId("Zero", query));
    EXPECT_EQ(query, 0);
    EXPECT_FALSE(table.FindQueryId("Trigger", query));

    EXPECT_TRUE(table.HasSlides());
    ASSERT_NE(table.FindSlide("Slides"), nullptr);
    EXPECT_EQ(table.FindSlide("Slides")->value, 1);
    EXPECT_EQ(table.FindSlide("Still"), nullptr);
    float radius = 0.0f;
    EXPECT_TRUE(table.HasClimbingRadii());
    EXPECT_TRUE(table.FindClimbingRadius("Slides", radius));
    EXPECT_FLOAT_EQ(radius, 0.75f);
}

// The walk visits a node's children before the next root, whatever the file order: the root
// "Twin" comes after the child "Twin" and wins every look-up; both records stay.
TEST(SceneAttributeTableTest, ALaterEqualNameReplacesTheEarlierInEveryMap) {
    auto container = LoadModelXml(
        "<scene name=\"s\"><nodes>" + NodeXml("Other", ValueXml("hkTriggerId", 1, "6")) +
        NodeXml("Twin", ValueXml("hkTriggerId", 1, "9") + ValueXml("hkQueryId", 1, "11") +
                            ValueXml("hkClimbingRadius", 2, "2")) +
        NodeXml("Twin",
                ValueXml("hkTriggerId", 1, "5") + ValueXml("hkQueryId", 1, "7") +
                    ValueXml("hkClimbingRadius", 2, "1"),
                " parent=\"0\"") +
        "</nodes></scene>");
    ASSERT_NE(container, nullptr);
    const SceneAttributeTable table(container->GetScene());
    EXPECT_EQ(table.TriggerRecordCount(), 3u);
    EXPECT_EQ(table.QueryRecordCount(), 2u);
    EXPECT_EQ(table.FindTrigger("Twin")->value, 9);
    EXPECT_EQ(table.FindTrigger("Other")->value, 6);
    int32_t query = 0;
    float radius = 0.0f;
    EXPECT_TRUE(table.FindQueryId("Twin", query));
    EXPECT_TRUE(table.FindClimbingRadius("Twin", radius));
    EXPECT_EQ(query, 11);
    EXPECT_FLOAT_EQ(radius, 2.0f);
}

TEST(SceneAttributeTableTest, SurfaceSoundsAloneAreNoTestedCollectorAndNullIsEmpty) {
    auto container =
        LoadModelXml("<scene name=\"s\"><nodes>" +
                     NodeXml("Loud", ValueXml("hkSurfaceSound", 1, "4")) + "</nodes></scene>");
    ASSERT_NE(container, nullptr);
    const SceneAttributeTable table(container->GetScene());
    EXPECT_NE(table.FindSurfaceSound("Loud"), nullptr);
    EXPECT_FALSE(table.HasTriggers() || table.HasQueryIds() || table.HasSurfaceTypes() ||
                 table.HasClimbingRadii() || table.HasSlides());
    const SceneAttributeTable none(nullptr);
    EXPECT_EQ(none.FindSurfaceSound("Loud"), nullptr);
}

// Only named locators with key frames are kept, each with the product of the keys down the
// tree; meshes, unkeyed and unnamed nodes are left out.
TEST(NamedNodeTransformsTest, KeepsKeyedNamedLocatorsInWorldSpace) {
    auto container = LoadModelXml(
        "<material id=\"m\" name=\"m\"/><scene name=\"s\"><nodes>"
        "<node name=\"Root\">" +
        KeyAt("1 0 0") + "</node><node name=\"Locator\" parent=\"0\">" + KeyAt("0 2 0") +
        "</node><node name=\"Mesh\" parent=\"0\" object=\"m\">" + KeyAt("0 0 3") +
        "</node><node name=\"Rest\" parent=\"1\" transform=\"1 0 0 0 0 0 1 0 0 -1 0 0 5 5 5 1\"/>"
        "<node name=\"\" parent=\"0\">" +
        KeyAt("0 0 4") + "</node><node name=\"Deep\" parent=\"3\">" + KeyAt("0 0 1") +
        "</node></nodes></scene>");
    ASSERT_NE(container, nullptr);
    const NamedNodeTransforms named(container->GetScene());
    EXPECT_EQ(named.Count(), 3u);
    EXPECT_EQ(named.IndexOf("Root"), 0);
    EXPECT_EQ(named.IndexOf("Locator"), 1);
    EXPECT_EQ(named.IndexOf("Mesh"), -1);
    EXPECT_EQ(named.IndexOf("Rest"), -1);
    Matrix44 out;
    ASSERT_TRUE(named.GetTransformByName("Locator", out));
    EXPECT_FLOAT_EQ(out.At(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(out.At(3, 1), 2.0f);
    // Below an unkeyed node its rest transform counts; its quarter turn about x takes the
    // child's offset along z to -y before the parents' offsets add.
    ASSERT_TRUE(named.GetTransformByName("Deep", out));
    EXPECT_FLOAT_EQ(out.At(3, 0), 6.0f);
    EXPECT_FLOAT_EQ(out.At(3, 1), 6.0f);
    EXPECT_FLOAT_EQ(out.At(3, 2), 5.0f);
    EXPECT_FALSE(named.GetTransform(3, out));
    EXPECT_FALSE(named.GetTransformByName("Mesh", out));
}
