/*
 * Checks a counter that hands out ids from its base plus one and can store its place in a property
 * map. Save writes the next id under kTokenNextGUID, and Load takes it up again only when told
 * that saved state exists and the entry is usable. The fixture supplies an empty map for each
 * test.
 */
#include "properties/util/IdGenerator.h"
#include "core/strings/GlobalTokens.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class IdGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyMapFactory factory;
        m_map.AssignFrom(factory.CreateWithPropertyMapName(4));
        ASSERT_TRUE(m_map);
    }

    KRIntrusivePointer<KRPropertyMap> m_map;
};

// Gives 0 when nothing usable is stored, which differs from the 42 and 43 expected below.
uint32_t SavedNext(const IKRPropertyContainer& map) {
    const uint32_t* saved = KRPropertyMap::FindValue<uint32_t>(map, kTokenNextGUID);
    return saved != nullptr ? *saved : 0;
}

} // namespace

TEST_F(IdGeneratorTest, CountsUpFromBasePlusOne) {
    IdGenerator low(0);
    EXPECT_EQ(low.NextId(), 1u);
    EXPECT_EQ(low.NextId(), 2u);
    EXPECT_EQ(low.NextId(), 3u);

    // Crosses the largest signed 32-bit number, so the count has to stay unsigned.
    IdGenerator high(0x7FFFFFFFu);
    EXPECT_EQ(high.NextId(), 0x80000000u);
    EXPECT_EQ(high.NextId(), 0x80000001u);

    // Through the id source interface, as the services that take ids see it.
    IIdSource& source = low;
    EXPECT_EQ(source.NextId(), 4u);
}

TEST_F(IdGeneratorTest, LoadWithoutSavedStateStartsAgain) {
    KRPropertyMap::SetUnsignedIntValue(*m_map, kTokenNextGUID, 500);
    IdGenerator generator(10);
    generator.NextId();
    generator.NextId();
    // With false the stored 500 is ignored and the count returns to its base: 11 and 12 were
    // handed out, and 11 comes next again.
    generator.Load(m_map.Get(), false);
    EXPECT_EQ(generator.NextId(), 11u);
}

TEST_F(IdGeneratorTest, SaveThenLoadContinuesInAFreshGenerator) {
    IdGenerator first(0);
    // Hands out 1 to 41, so the saved next id is 42.
    for (int i = 0; i < 41; ++i) {
        first.NextId();
    }
    first.Save(m_map.Get());
    EXPECT_EQ(SavedNext(*m_map), 42u);

    IdGenerator second(0);
    second.Load(m_map.Get(), true);
    EXPECT_EQ(second.NextId(), 42u);

    // A second save replaces the first, keeping one entry.
    second.Save(m_map.Get());
    EXPECT_EQ(SavedNext(*m_map), 43u);
    EXPECT_EQ(m_map->Count(), 1);
}

TEST_F(IdGeneratorTest, LoadKeepsItsPlaceWhenNothingUsableWasSaved) {
    IdGenerator generator(0);
    generator.NextId();
    // Key absent.
    generator.Load(m_map.Get(), true);
    EXPECT_EQ(generator.PeekNextId(), 2u);
    // Key of another family: a damaged save must not be misread as a number.
    KRPropertyMap::SetFloat(*m_map, kTokenNextGUID, 7.5f);
    generator.Load(m_map.Get(), true);
    EXPECT_EQ(generator.PeekNextId(), 2u);
    // No map at all.
    generator.Load(nullptr, true);
    generator.Save(nullptr);
    EXPECT_EQ(generator.NextId(), 2u);
}
