// Exhibit ranks, stars and the per-setting progress.
#include "EconomyTestSupport.h"

#include "messages/MessageTypeIds.h"
#include "progression/economy/ExhibitRanks.h"

#include <gtest/gtest.h>

namespace {

// A key left out of a rank.
constexpr int32_t kAbsent = -100;

KRIntrusivePointer<IKRPropertyContainer> Rank(int32_t heartsPerStar, int32_t starsToNext) {
    KRIntrusivePointer<IKRPropertyContainer> rank = Map();
    if (heartsPerStar != kAbsent) {
        KRPropertyMap::SetInt(*rank, "HeartsPerStar", heartsPerStar);
    }
    if (starsToNext != kAbsent) {
        KRPropertyMap::SetInt(*rank, "StarsToNextRank", starsToNext);
    }
    return rank;
}

// Default ranks {5, 2}, {10}; "Meadow" overrides the first rank's hearts with 3, "Pond" has a
// list longer than the default, "Wide" an empty one.
KRIntrusivePointer<IKRPropertyContainer> RankFile() {
    KRIntrusivePointer<IKRPropertyContainer> file = Map();
    KRPropertyMap::SetObject(*file, "RankList", MapList({Rank(5, 2), Rank(10, kAbsent)}).Get());
    KRIntrusivePointer<IKRPropertyContainer> meadow = TokenMap({{"Identifier", "Meadow"}});
    KRPropertyMap::SetObject(*meadow, "RankList", MapList({Rank(3, kAbsent)}).Get());
    KRIntrusivePointer<IKRPropertyContainer> pond = TokenMap({{"Identifier", "Pond"}});
    KRPropertyMap::SetObject(*pond, "RankList",
                             MapList({Rank(kAbsent, kAbsent), Rank(kAbsent, 1), Rank(1, 1)}).Get());
    KRIntrusivePointer<IKRPropertyContainer> plain = TokenMap({{"Identifier", "Plain"}});
    KRIntrusivePointer<IKRPropertyContainer> zero = TokenMap({{"Identifier", "Zero"}});
    KRPropertyMap::SetObject(*zero, "RankList", MapList({Rank(0, kAbsent)}).Get());
    KRPropertyMap::SetObject(*file, "SpecificRankData", MapList({meadow, pond, plain, zero}).Get());
    return file;
}

class RankFixture : public ::testing::Test {
protected:
    RankFixture() { table.Build(RankFile().Get()); }

    KRMessageManager manager;
    ExhibitRankTable table;
    MessageLog log{&manager, {MsgType::EarnedExhibitRank}};
};

TEST_F(RankFixture, TwentyHeartsMakeThreeStarsAndOneRank) {
    SettingProgress progress(table.GetRanksForSetting(StringToken("Plain")), &manager,
                             MsgType::EarnedExhibitRank);
    progress.AddHearts(20);
    EXPECT_EQ(progress.GetNumStars(), 3);
    EXPECT_EQ(progress.GetRankIndex(), 1);
    EXPECT_EQ(progress.GetHeartCounter().GetAccumulated(), 0u);
    EXPECT_EQ(progress.GetStarCounter().GetAccumulated(), 1u);
    ASSERT_EQ(log.entries.size(), 1u);
    const uint32_t* index =
        log.entries[0].payload->GetValueOrDefault<uint32_t>("RankIndex", nullptr);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(*index, 1u);
    EXPECT_EQ(progress.GetRankCount(), 2);
}

TEST_F(RankFixture, OverridesApplyKeyByKeyAndTheFallbackGivesAStarPerHeart) {
    struct Case {
        const char* setting;
        uint32_t hearts;
        int32_t stars;
        int32_t rank;
        uint32_t heartsLeft;
        int32_t rankCount;
    } const cases[] = {
        // 3 hearts a star at rank 0, still 2 stars to the next rank.
        {"Meadow", 7, 2, 1, 1, 2},
        // Longer than the default: the extra rank is ignored; missing keys use the default.
        {"Pond", 10, 2, 1, 0, 2},
        // Hearts without stars at a rate of 0.
        {"Zero", 50, 0, 0, 50, 2},
        // Not listed: every heart a star, never a new rank.
        {"Unlisted", 4, 4, 0, 0, 1},
        {"", 4, 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SettingProgress progress(table.GetRanksForSetting(StringToken(c.setting)), &manager,
                                 MsgType::EarnedExhibitRank);
        progress.AddHearts(c.hearts);
        EXPECT_EQ(progress.GetNumStars(), c.stars) << c.setting;
        EXPECT_EQ(progress.GetRankIndex(), c.rank) << c.setting;
        EXPECT_EQ(progress.GetHeartCounter().GetAccumulated(), c.heartsLeft) << c.setting;
        EXPECT_EQ(progress.GetRankCount(), c.rankCount) << c.setting;
    }
}

TEST_F(RankFixture, ProgressIsCappedAndAStepBelowOneCountsAsOne) {
    SettingProgress plain(table.GetRanksForSetting(StringToken("Plain")), &manager,
                          MsgType::EarnedExhibitRank);
    plain.AddHearts(12);
    // Rank 1 needs 10 hearts a star; 2 are held.
    EXPECT_FLOAT_EQ(plain.GetHeartCounter().GetProgress(), 0.2f);
    SettingProgress zero(table.GetRanksForSetting(StringToken("Zero")), &manager,
                         MsgType::EarnedExhibitRank);
    EXPECT_FLOAT_EQ(zero.GetHeartCounter().GetProgress(), 0.0f);
    zero.AddHearts(7);
    EXPECT_FLOAT_EQ(zero.GetHeartCounter().GetProgress(), 1.0f);
}

TEST_F(RankFixture, SavesRoundTripFromVersion4AndClampTheRank) {
    SettingProgress saved(table.GetRanksForSetting(StringToken("Plain")), &manager,
                          MsgType::EarnedExhibitRank);
    saved.AddHearts(23);
    KRIntrusivePointer<IKRPropertyContainer> map = Map();
    saved.Save(*map);

    SettingProgress restored(table.GetRanksForSetting(StringToken("Plain")), &manager,
                             MsgType::EarnedExhibitRank);
    restored.Load(*map, 4);
    EXPECT_EQ(restored.GetRankIndex(), 1);
    EXPECT_EQ(restored.GetNumStars(), 3);
    EXPECT_EQ(restored.GetHeartCounter().GetAccumulated(), 3u);
    EXPECT_EQ(restored.GetStarCounter().GetAccumulated(), 1u);

    restored.Load(*map, 3);
    EXPECT_EQ(restored.GetRankIndex(), 0);
    EXPECT_EQ(restored.GetNumStars(), 0);
    EXPECT_EQ(restored.GetHeartCounter().GetAccumulated(), 0u);

    // A rank beyond the chain takes the last; a negative star count reads as 0.
    KRPropertyMap::SetUnsignedIntValue(*map, "RankIndex", 7);
    KRPropertyMap::SetInt(*map, "NumStars", -4);
    restored.Load(*map, 4);
    EXPECT_EQ(restored.GetRankIndex(), 1);
    EXPECT_EQ(restored.GetNumStars(), 0);
    const size_t announced = log.entries.size();
    restored.AddHearts(100);
    EXPECT_EQ(log.entries.size(), announced) << "no rank after the last";
}

// A save's counters are remainders the economy kept below its cap: one that says billions is
// held to the cap, or the next earning would pay it out a star at a time.
TEST_F(RankFixture, ARestoredCounterOfBillionsIsHeldToTheCap) {
    SettingProgress progress(table.GetRanksForSetting(StringToken("Unlisted")), &manager,
                             MsgType::EarnedExhibitRank);
    KRIntrusivePointer<IKRPropertyContainer> map = Map();
    for (const char* key : {"RankData", "StarsData"}) {
        KRIntrusivePointer<IKRPropertyContainer> counter = Map();
        KRPropertyMap::SetUnsignedIntValue(*counter, "UnsignedIntValue", 2000000000u);
        KRPropertyMap::SetMapValue(*map, key, counter.Get());
    }
    progress.Load(*map, 4);
    ASSERT_EQ(progress.GetHeartCounter().GetAccumulated(), ThresholdCounter::kMaxRestored);
    ASSERT_EQ(progress.GetStarCounter().GetAccumulated(), ThresholdCounter::kMaxRestored);
    // The fallback's star a heart: the held hearts become stars at the next earning.
    progress.AddHearts(0);
    EXPECT_EQ(progress.GetNumStars(), static_cast<int32_t>(ThresholdCounter::kMaxRestored));
    EXPECT_EQ(progress.GetHeartCounter().GetAccumulated(), 0u);
}

TEST(ExhibitRankTable, AMissingFileLeavesTheFallbackForEverySetting) {
    ExhibitRankTable table;
    table.Build(nullptr);
    EXPECT_EQ(table.GetRanksForSetting(StringToken("Meadow")).Count(), 1);
    EXPECT_EQ(table.GetRanksForSetting(StringToken("Meadow")).First().HeartsPerStar(), 1u);
    EXPECT_EQ(table.GetRanksForSetting(StringToken("Meadow")).First().StarsToNextRank(), 0u);
}

} // namespace
