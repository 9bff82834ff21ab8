/*
 * Checks what the header shows of tokens, ranks and the chosen animal family, and how locked items
 * are described and list entries compared. A test fills the shared doubles, calls the object under
 * test and compares journal lines or returned values. Rank figures come from two feeds: one
 * reports the hearts of the current rank with its title, the other adds the total over earlier
 * ranks. HeaderFeed is built on both and reads the economy and catalog through pointers, so a
 * change made between calls shows in the next one.
 */
#include "../screens/ScreenTestSupport.h"
#include "SharedTestSupport.h"

#include "ui/HeaderFeed.h"
#include "ui/UIItemInfoProvider.h"

#include <gtest/gtest.h>

namespace {

using screen_test::Journal;
using screen_test::RecordingMovie;
using shared_test::Ranks;

// Ten hearts a star, three stars a rank, two stars and four hearts in: the rank needs 30 and
// holds 24.
TEST(RankFeeds, ProgressFeedShowsTheHeartsOfTheCurrentRank) {
    Ranks ranks;
    ranks.AddRank(3, 10, "RANK_ONE");
    ranks.AddRank(3, 10, "RANK_TWO");
    ranks.current = 1;
    ranks.heartStep = 10;
    ranks.starStep = 3;
    ranks.stars = 2;
    ranks.hearts = 4;
    Journal journal;
    RecordingMovie movie("Hub", &journal);
    RankProgressFeed feed;
    feed.Show(&movie, ranks, "setUserRank");
    ASSERT_EQ(journal.lines.size(), 1u);
    // 30 is 3 stars of 10 hearts, 24 is 2 times 10 plus 4; index 1 shows as rank 2 and, being the
    // last of two, is final.
    EXPECT_EQ(journal.lines[0], "call setUserRank 30,24,2,true,0,{id:RANK_TWO}");
}

TEST(RankFeeds, OnlyTheLastRankIsFinal) {
    Ranks ranks;
    for (int i = 0; i < 5; ++i) {
        ranks.AddRank(1, 1);
    }
    // Index 3 of five is rank 4 and not final, index 4 is rank 5 and final. The double hides the
    // data of ranks past the current one, so a null next rank does not mean the last rank is
    // reached.
    for (int32_t current : {3, 4}) {
        ranks.current = current;
        const RankHearts hearts = RankHearts::Of(ranks);
        EXPECT_EQ(hearts.rankNumber, static_cast<uint32_t>(current + 1));
        EXPECT_EQ(hearts.final, current == 4);
    }
}

// Earlier ranks add what they took; a missing key counts 1.
TEST(RankFeeds, TotalAddsEveryEarlierRank) {
    Ranks ranks;
    ranks.AddRank(3, 10);
    ranks.AddRank(2, -1);
    ranks.AddRank(-1, -1);
    ranks.AddRank(5, 5);
    ranks.current = 3;
    ranks.hearts = 7;
    // The current rank's own 5 by 5 is not counted: the earlier ones give 3 * 10, 2 * 1 and 1 * 1,
    // which with the 7 hearts held makes 40.
    EXPECT_EQ(RankTotalFeed::TotalHearts(ranks), 7u + 30u + 2u + 1u);
    ranks.current = 0;
    EXPECT_EQ(RankTotalFeed::TotalHearts(ranks), 7u);
    Journal journal;
    RecordingMovie movie("Hub", &journal);
    RankTotalFeed feed;
    ranks.current = 3;
    // The first value below, 25, comes from these two counters, while the last, 40, comes from the
    // rank data.
    ranks.heartStep = 5;
    ranks.starStep = 5;
    feed.Show(&movie, ranks, "setUserRank");
    EXPECT_EQ(journal.lines.at(0), "call setUserRank 25,7,4,true,40");
}

// The header takes the addresses of the doubles and feeds, so it is declared after them.
class HeaderFeedTest : public ::testing::Test {
protected:
    HeaderFeedTest() : movie("Hub", &journal), header(&economy, &catalog, &progress, &total) {}
    Journal journal;
    RecordingMovie movie;
    shared_test::Economy economy;
    shared_test::Catalog catalog;
    RankProgressFeed progress;
    RankTotalFeed total;
    HeaderFeed header;
};

TEST_F(HeaderFeedTest, ShowsTokensRanksAndTheChosenFamily) {
    Ranks ranks;
    ranks.AddRank(2, 2, "KEEPER");
    economy.balance = 120;
    economy.current = &ranks;
    economy.bySetting["Meadow"] = &ranks;
    header.ShowTokenCount(&movie);
    header.ShowTokenCount(&movie, 3);
    header.ShowUserRank(&movie, 1);
    header.ShowUserRank(&movie, 2);
    header.ShowKeeperRank(&movie, StringToken("Meadow"));
    // The economy has no such setting and answers null, so no line is written.
    header.ShowKeeperRank(&movie, StringToken("Elsewhere"));
    // No family chosen yet: nothing.
    header.ShowCurrentFamilyLayout(&movie, KRUnicodeString(u"Bea"));
    catalog.current = StringToken("Rabbit");
    KRIntrusivePointer<KRPropertyMap> family(new KRPropertyMap());
    KRPropertyMap::SetString(*family, StringToken("IconName"), KRString("rabbit.png"));
    catalog.data["Rabbit"] = family;
    header.ShowCurrentFamilyLayout(&movie, KRUnicodeString(u"Bea"));
    // Clearing calls the same movie function with an empty id and icon but passes the given text
    // on.
    header.ClearAnimalLayout(&movie, KRUnicodeString(u"none"));
    const std::vector<std::string> expected{
        "call setTokenCount 120,0",
        "call setTokenCount 120,3",
        "call setUserRank 0,0,1,true,0",
        "call setKeeperRank {id:KEEPER}",
        "call setAnimalLayoutData Rabbit,rabbit.png,Bea",
        "call setAnimalLayoutData ,,none",
    };
    EXPECT_EQ(journal.lines, expected);
}

// One table for the item info and the all-locked test: priced, free with and without a task,
// unknown.
TEST(ItemInfo, LockPriceNewAndTheUnlockingTask) {
    shared_test::Unlocks unlocks;
    shared_test::Tasks tasks;
    unlocks.Add("Bought", false, 40, "FeedTask");
    unlocks.Add("Earned", false, 0, "FeedTask");
    unlocks.Add("Orphan", false, 0, "NoSuchTask");
    unlocks.Add("Open", true, 0);
    unlocks.newIds["Earned"] = true;
    // Bought is marked new as well, yet its row expects isNew false: an item with a price does not
    // show as new.
    unlocks.newIds["Bought"] = true;
    tasks.titles["FeedTask"] = "TASK_FEED";
    UIItemInfoProvider provider(&unlocks, &tasks);
    struct Case {
        const char* id;
        bool locked;
        uint32_t price;
        bool isNew;
        const char16_t* text;
    };
    const Case cases[] = {
        {"Bought", true, 40, false, u"kept"},
        {"Earned", true, 0, true, u"{id:TASK_FEED}"},
        {"Orphan", true, 0, false, u"kept"},
        {"Unknown", false, 0, false, u"kept"},
    };
    for (const Case& c : cases) {
        UIItemInfo info;
        // Both fields start out filled: a stale true in isNew has to be cleared, while the text
        // may change only when a free locked item has a task with a title.
        info.text = KRUnicodeString(u"kept");
        info.isNew = true;
        provider.GetItemInfo(StringToken(c.id), info);
        EXPECT_EQ(info.locked, c.locked) << c.id;
        EXPECT_EQ(info.price, c.price) << c.id;
        EXPECT_EQ(info.isNew, c.isNew) << c.id;
        EXPECT_EQ(std::u16string(info.text.CStr()), std::u16string(c.text)) << c.id;
    }

    const auto allLocked = [&](std::vector<const char*> ids, std::u16string& text) {
        std::vector<StringToken> tokens;
        for (const char* id : ids) {
            tokens.emplace_back(id);
        }
        KRUnicodeString out(u"kept");
        const bool locked = provider.AllLocked(tokens, &out);
        text = out.CStr();
        return locked;
    };
    // Added only after the table, whose Orphan row relies on this task having no title.
    tasks.titles["NoSuchTask"] = "TASK_OTHER";
    std::u16string text;
    // An empty list does not count as all locked.
    EXPECT_FALSE(allLocked({}, text));
    EXPECT_FALSE(allLocked({"Open", "Earned"}, text));
    EXPECT_EQ(text, u"kept");
    // The last free locked entry names the task.
    EXPECT_TRUE(allLocked({"Earned", "Orphan"}, text));
    EXPECT_EQ(text, u"{id:TASK_OTHER}");
    // A price anywhere leaves the text.
    EXPECT_TRUE(allLocked({"Earned", "Bought"}, text));
    EXPECT_EQ(text, u"kept");
}

TEST(ListHelpers, GuidOrderAndUnlockedTest) {
    KRIntrusivePointer<KRPropertyMap> low(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> high(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> none(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*low, StringToken("GUID"), 3);
    KRPropertyMap::SetUnsignedIntValue(*high, StringToken("GUID"), 9);
    GuidOrder order;
    EXPECT_TRUE(order(low.Get(), high.Get()));
    EXPECT_FALSE(order(high.Get(), low.Get()));
    // A map without a GUID sorts before one with 3.
    EXPECT_TRUE(order(none.Get(), low.Get()));

    shared_test::Unlocks unlocks;
    unlocks.Add("Locked", false, 0, "Task");
    UnlockedTest unlocked(&unlocks);
    KRPropertyMap::SetStringTokenByValue(*low, StringToken("UnlockableID"), StringToken("Locked"));
    EXPECT_FALSE(unlocked(*low));
    // An entry that names no unlockable passes as unlocked.
    EXPECT_TRUE(unlocked(*none));
}

} // namespace
