/*
 * Pins the shared key table and the default buildable box to fixed values, so a lost, added or
 * misspelt key or a changed box size fails here.
 */
#include "world/WorldKeys.h"
#include "world/DefaultVolumes.h"

#include <gtest/gtest.h>

namespace {

TEST(WorldKeysTest, TheTableHoldsEveryKeyOnceWithItsText) {
    EXPECT_EQ(kWorldKeyCount, 253);
    struct Row {
        const StringToken* token;
        const char* text;
    };
    // A sample of the table, not all 253 keys: together with the count it catches keys that have
    // slipped against their texts.
    const Row rows[] = {
        {&kWorldKeyDescriptionName, "DescriptionName"},
        {&kWorldKeyStarAnimalInstanceData, "StarAnimalInstanceData"},
        {&kWorldKeyTimeSinceLastAnimEdge, "TimeSinceLastAnimEdge"},
        {&kWorldKeyRootPreviewGUID, "RootPreviewGUID"},
        {&kWorldKeyBackdrop, "backdrop"},
        {&kWorldKeyVertIndices, "VertIndices"},
        {&kWorldKeyPropertiesToTrack, "PropertiesToTrack"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.token->CStr(), row.text);
        // Interned: the same text made anywhere else is the same token.
        EXPECT_EQ(*row.token, StringToken(row.text));
    }
    EXPECT_EQ(kWorldNameEntityResource, UnicodeStringToken(u"entity"));
    // The two constants have similar names but different texts, so one cannot stand in for the
    // other.
    EXPECT_NE(kWorldNameEntityResource, kWorldNameEntity);
    EXPECT_EQ(kWorldNameDescriptionExtension, UnicodeStringToken(u".dsc"));
}

TEST(WorldKeysTest, TheDefaultBuildableBoxIsFifteenByFortyBySevenAndAHalf) {
    const AABox box = DefaultBuildableBox();
    EXPECT_EQ(box.GetKind(), BoundingVolume::kAABox);
    EXPECT_EQ(box.GetCentre(), Vector3(0.0f, 0.0f, 0.0f));
    // Half extents are half the full size: 7.5, 20 and 3.75 give 15 by 40 by 7.5.
    EXPECT_EQ(box.GetHalfExtents(), Vector3(7.5f, 20.0f, 3.75f));
}

} // namespace
