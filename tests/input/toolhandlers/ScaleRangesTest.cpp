// The animal scale ranges, the conversion between ages, and the name filter.
#include "properties/KRPropertyMap.h"
#include "properties/rules/AnimalScaleRanges.h"

#include <gtest/gtest.h>

namespace {

// The first pair is the adult minimum and maximum, the second the baby's. IsBabyAnimal stays
// unset, which GetAnimalScaleRange takes as adult.
KRIntrusivePointer<KRPropertyMap> Family(float a0, float a1, float b0, float b1) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetFloat(*map, StringToken("AdultAnimalMinScale"), a0);
    KRPropertyMap::SetFloat(*map, StringToken("AdultAnimalMaxScale"), a1);
    KRPropertyMap::SetFloat(*map, StringToken("BabyAnimalMinScale"), b0);
    KRPropertyMap::SetFloat(*map, StringToken("BabyAnimalMaxScale"), b1);
    return map;
}

TEST(AnimalScaleRangesTest, SizesConvertToTheSamePlaceInTheOtherAgesRange) {
    struct Case {
        float a0, a1, b0, b1, scale, expected;
    };
    // The position within one range is carried over to the other: 1.0 in [0.8, 1.2] is halfway,
    // and halfway through [0.3, 0.5] is 0.4. In the overlapping row, 0.6 is a fifth of the way
    // through [0.5, 1.0], giving 0.2 + 0.2 * 0.4 = 0.28; read as a baby's it would be at the top
    // and give 1.0.
    const Case cases[] = {
        {0.8f, 1.2f, 0.3f, 0.5f, 1.0f, 0.4f},  // an adult's middle is the baby's middle
        {0.8f, 1.2f, 0.3f, 0.5f, 0.4f, 1.0f},  // and back
        {0.8f, 1.2f, 0.3f, 0.5f, 1.2f, 0.5f},  // top to top
        {0.8f, 1.2f, 0.3f, 0.5f, 0.3f, 0.8f},  // bottom to bottom
        {0.5f, 1.0f, 0.2f, 0.6f, 0.6f, 0.28f}, // inside both ranges: taken as an adult's (not 1.0)
        {1.0f, 1.0f, 0.3f, 0.5f, 1.0f, 0.3f},  // an empty adult range gives the baby minimum
        {0.8f, 1.2f, 0.4f, 0.4f, 0.4f, 0.8f},  // an empty baby range gives the adult minimum
    };
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> map = Family(c.a0, c.a1, c.b0, c.b1);
        // Compared with a tolerance because the scaling rounds in float arithmetic.
        EXPECT_NEAR(ConvertAnimalScaleBetweenAges(*map, c.scale), c.expected, 1e-5f)
            << "scale " << c.scale << " in [" << c.a0 << ", " << c.a1 << "] / [" << c.b0 << ", "
            << c.b1 << "]";
    }
}

TEST(AnimalScaleRangesTest, TheRangeFollowsTheAgeAndMissingKeysAreOne) {
    KRIntrusivePointer<KRPropertyMap> map = Family(0.8f, 1.2f, 0.3f, 0.5f);
    float min = 0.0f;
    float max = 0.0f;
    GetAnimalScaleRange(*map, min, max);
    EXPECT_EQ(min, 0.8f);
    EXPECT_EQ(max, 1.2f);
    // The flag alone switches the range; the four limits in the map are unchanged.
    KRPropertyMap::SetBool(*map, StringToken("IsBabyAnimal"), true);
    GetAnimalScaleRange(*map, min, max);
    EXPECT_EQ(min, 0.3f);
    EXPECT_EQ(max, 0.5f);

    KRPropertyMap empty;
    // Both variables still hold the baby limits 0.3 and 0.5, so reading 1.0 shows that each was
    // written despite the missing keys.
    GetAdultAnimalScaleRange(empty, min, max);
    EXPECT_EQ(min, 1.0f);
    EXPECT_EQ(max, 1.0f);
    GetBabyAnimalScaleRange(empty, min, max);
    EXPECT_EQ(min, 1.0f);
    EXPECT_EQ(max, 1.0f);
    EXPECT_EQ(ConvertAnimalScaleBetweenAges(empty, 1.0f), 1.0f);
}

TEST(EntityNameFilterTest, PassesContainersWithAnEntryUnderTheNameWhateverItsValue) {
    KRIntrusivePointer<EntityNameFilter> filter(new EntityNameFilter(StringToken("Lamp")));
    EXPECT_EQ(filter->GetKind(), 26);
    KRPropertyMap map;
    EXPECT_FALSE(filter->Evaluate(map));
    // The stored value is false on purpose: presence of the key decides, not its truth.
    KRPropertyMap::SetBool(map, StringToken("Lamp"), false);
    EXPECT_TRUE(filter->Evaluate(map));
    KRPropertyMap::SetBool(map, StringToken("Lantern"), true);
    // Lantern stays in the map, so it is not empty when the filter turns it down.
    map.Remove(StringToken("Lamp"));
    EXPECT_FALSE(filter->Test(map));
}

} // namespace
