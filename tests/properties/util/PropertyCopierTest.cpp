/*
 * Checks a copier that holds pairs of destination and source key and applies them from one map to
 * another. AddPair comes first and refuses a destination already taken; Apply then copies what the
 * source has and leaves other destination entries alone.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/xml/PropCopier.h"

#include <gtest/gtest.h>

namespace {

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// Fails the test if the int is missing, with the key in the message, and then returns -1.
int32_t IntOf(const KRPropertyMap& map, const char* key) {
    int32_t value = -1;
    EXPECT_TRUE(KRPropertyMap::GetInt(map, StringToken(key), value)) << key;
    return value;
}

} // namespace

TEST(PropertyCopier, DestinationsAreUniqueAndTheFirstPairStays) {
    PropCopier copier;
    EXPECT_TRUE(copier.AddPair(StringToken("Target"), StringToken("GUID")));
    EXPECT_FALSE(copier.AddPair(StringToken("Target"), StringToken("Other")));
    EXPECT_TRUE(copier.AddPair(StringToken("Radius"), StringToken("Radius")));
    ASSERT_EQ(2, copier.Count());
    // The refused pair must not have replaced the first one, so "Target" still reads from "GUID"
    // and gets 7 rather than the 8 under "Other".
    EXPECT_EQ(StringToken("GUID"), copier.PairAt(0).source);

    KRIntrusivePointer<KRPropertyMap> source = NewMap();
    KRPropertyMap::SetInt(*source, StringToken("GUID"), 7);
    KRPropertyMap::SetInt(*source, StringToken("Other"), 8);
    KRIntrusivePointer<KRPropertyMap> destination = NewMap();
    copier.Apply(*source, *destination);
    EXPECT_EQ(7, IntOf(*destination, "Target"));
}

TEST(PropertyCopier, CopiesClonesAndLeavesDestinationsOfMissingSourcesAlone) {
    PropCopier copier;
    copier.AddPair(StringToken("Radius"), StringToken("Radius"));
    // The source has no "Absent", so the destination's 9 under "Kept" must be neither removed nor
    // overwritten.
    copier.AddPair(StringToken("Kept"), StringToken("Absent"));

    KRIntrusivePointer<KRPropertyMap> source = NewMap();
    KRPropertyMap::SetInt(*source, StringToken("Radius"), 3);
    KRPropertyMap::SetInt(*source, StringToken("Unlisted"), 4);
    KRIntrusivePointer<KRPropertyMap> destination = NewMap();
    KRPropertyMap::SetInt(*destination, StringToken("Radius"), 1);
    KRPropertyMap::SetInt(*destination, StringToken("Kept"), 9);

    copier.Apply(*source, *destination);
    EXPECT_EQ(3, IntOf(*destination, "Radius"));
    EXPECT_EQ(9, IntOf(*destination, "Kept"));
    EXPECT_EQ(nullptr, KRPropertyMap::FindValue<int32_t>(*destination, StringToken("Unlisted")));

    // The destination holds its own value: changing the source later does not reach it.
    *KRPropertyMap::FindValue<int32_t>(*source, StringToken("Radius")) = 5;
    EXPECT_EQ(3, IntOf(*destination, "Radius"));
}
