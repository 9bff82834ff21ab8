// The unlock registry and the tree of new items.
#include "EconomyTestSupport.h"

#include "app/services/TokenConstants.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/NewItemTracker.h"
#include "progression/economy/UnlockRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each empty argument leaves its key out. An entry without ParentID becomes a root of the new-item
// tree, and one with neither requirement nor price gets a node there but no place in the registry.
KRIntrusivePointer<IKRPropertyContainer> Entry(const char* id, const char* requirement,
                                               const char* costKey, const char* parent = "") {
    KRIntrusivePointer<IKRPropertyContainer> entry = TokenMap({{"UnlockableID", id}});
    if (requirement[0] != 0) {
        KRPropertyMap::SetStringToken(*entry, "UnlockRequirement", StringToken(requirement));
    }
    if (costKey[0] != 0) {
        KRPropertyMap::SetStringToken(*entry, "TokenCostKey", StringToken(costKey));
    }
    if (parent[0] != 0) {
        KRPropertyMap::SetStringToken(*entry, "ParentID", StringToken(parent));
    }
    return entry;
}

class UnlockFixture : public ::testing::Test {
protected:
    UnlockFixture() {
        KRIntrusivePointer<IKRPropertyContainer> prices = Map();
        KRPropertyMap::SetInt(*prices, "Price5", 5);
        KRPropertyMap::SetInt(*prices, "Free", 0);
        KRPropertyMap::SetInt(*prices, "Negative", -3);
        // Prices must be set before the entries are read, because whether an entry is registered
        // depends on its price being above 0.
        constants.SetMap(prices.Get());
        // A small tree: Animals > Cats > {Tiger, Lion}; Toys > Ball.
        KRIntrusivePointer<IKRPropertyContainer> data = Map();
        // "Missing" names a list that the data does not have, and reading must go on past it.
        // Groups stands before Items because a parent has to be known before its children are
        // read.
        KRPropertyMap::SetObject(*data, "PropertyKeys",
                                 TokenList({"Missing", "Groups", "Items"}).Get());
        KRPropertyMap::SetObject(
            *data, "Groups",
            MapList({Entry("Animals", "Start", ""), Entry("Cats", "Start", "", "Animals"),
                     Entry("Toys", "Start", "")})
                .Get());
        // The second Tiger has another parent and no price, so a reader that let the later
        // definition win would show it in both the registry and the tree. Lion and Puma share one
        // requirement, and Puma has a price as well.
        KRPropertyMap::SetObject(
            *data, "Items",
            MapList({Entry("Tiger", "", "Price5", "Cats"), Entry("Lion", "BigCats", "", "Cats"),
                     Entry("Ball", "", "Free", "Toys"), Entry("Kite", "", "Negative", "Toys"),
                     Entry("Tiger", "", "", "Toys"), Entry("Puma", "BigCats", "Price5", "Cats")})
                .Get());
        // One pass fills both the registry and the tree from the same entries.
        UnlockDataReader::ReadMap(*data, registry, items);
    }

    KRMessageManager manager;
    TokenConstants constants;
    UnlockRegistry registry{&manager, &constants};
    NewItemTracker items;
    // Registry and tree do not know each other here. The listener joins them through the manager:
    // an unlock is announced, and the listener marks that id as new.
    NewItemListener listener{&items, &manager};
    MessageLog log{&manager, {MsgType::UnlockEvent}};
};

// Six remain of the nine entries: Animals, Cats, Toys, Tiger, Lion and Puma. Ball, Kite and the
// second Tiger have no requirement and no price above 0.
TEST_F(UnlockFixture, EntriesNeedARequirementOrAPriceAndTheFirstDefinitionWins) {
    // Ball's price is 0 and Kite's is below 0: neither is registered, both count as unlocked.
    EXPECT_EQ(registry.EntryCount(), 6u);
    EXPECT_TRUE(registry.IsUnlocked(StringToken("Ball")));
    EXPECT_TRUE(registry.IsUnlocked(StringToken("Kite")));
    EXPECT_TRUE(registry.IsUnlocked(StringToken("Unknown")));
    // An unknown id still gives an entry that can be read, one that costs nothing.
    EXPECT_EQ(registry.Find(StringToken("Unknown")).GetCost(), 0u);
    const UnlockEntry& tiger = registry.Find(StringToken("Tiger"));
    EXPECT_EQ(tiger.GetCost(), 5u);
    EXPECT_FALSE(tiger.IsUnlocked());
    EXPECT_EQ(registry.FindGroup(StringToken("BigCats")).size(), 2u);
    EXPECT_TRUE(registry.FindGroup(StringToken("Nothing")).empty());
}

TEST_F(UnlockFixture, UnlocksAnnounceEveryMemberAndMarkItNew) {
    // Releasing a group ignores price: Puma costs 5 and is unlocked all the same. The events
    // follow the order of the entries in the data.
    registry.UnlockGroup(StringToken("BigCats"));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(ReadToken(*log.entries[0].payload, "UnlockableID"), StringToken("Lion"));
    EXPECT_EQ(ReadToken(*log.entries[1].payload, "UnlockableID"), StringToken("Puma"));
    EXPECT_TRUE(items.IsNew(StringToken("Lion")));
    // Animals was not unlocked itself; Lion's mark climbed to it through Cats.
    EXPECT_TRUE(items.IsNew(StringToken("Animals")));
    // Announced again whatever the state before; unknown ids announce nothing.
    registry.Unlock(StringToken("Lion"));
    registry.Unlock(StringToken("Unknown"));
    // Two events from the group and one from Lion's second unlock make 3.
    EXPECT_EQ(log.entries.size(), 3u);
    // An achievement releases its group; one that is no requirement does nothing.
    SendPropertyMap(manager, MsgType::AchievementCompleted, TokenMap({{"TaskID", "Nothing"}}));
    SendPropertyMap(manager, MsgType::AchievementCompleted, TokenMap({{"TaskID", "Start"}}));
    // Start is the requirement of Animals, Cats and Toys, so the count goes from 3 to 6.
    EXPECT_EQ(log.entries.size(), 6u);
    // Everything at once is silent.
    registry.UnlockAll();
    EXPECT_TRUE(registry.IsUnlocked(StringToken("Tiger")));
    EXPECT_EQ(log.entries.size(), 6u);
}

// A node is new when it is marked itself or has new children, and newChildren counts direct
// children only. A change climbs only while it turns a parent new or not new.
TEST_F(UnlockFixture, NewMarksClimbWhileTheyChangeAParent) {
    items.MarkNew(StringToken("Tiger"));
    items.MarkNew(StringToken("Lion"));
    items.MarkNew(StringToken("Lion"));
    // Tiger makes Cats new, which gives Animals its 1. Lion raises Cats to 2, but Cats was new
    // already, so Animals stays at 1. Marking Lion twice must not count twice, or clearing it once
    // would leave Cats new.
    EXPECT_EQ(items.FindNode(StringToken("Cats"))->newChildren, 2);
    EXPECT_EQ(items.FindNode(StringToken("Animals"))->newChildren, 1);
    items.ClearNew(StringToken("Tiger"));
    EXPECT_TRUE(items.IsNew(StringToken("Animals"))) << "Lion is still new";
    // Cats now has a mark of its own besides Lion's. When Lion is cleared its child count falls to
    // 0, yet it stays new and Animals keeps its 1.
    items.MarkNew(StringToken("Cats"));
    items.ClearNew(StringToken("Lion"));
    EXPECT_TRUE(items.IsNew(StringToken("Animals"))) << "Cats is new of its own";
    // With its own mark gone and no new children left, Cats stops being new, and that takes
    // Animals from 1 to 0.
    items.ClearNew(StringToken("Cats"));
    EXPECT_FALSE(items.IsNew(StringToken("Animals")));
    EXPECT_EQ(items.FindNode(StringToken("Animals"))->newChildren, 0);
    // "NewItemUsed" clears; unknown and empty ids do nothing.
    items.MarkNew(StringToken("Tiger"));
    SendPropertyMap(manager, MsgType::NewItemUsed, TokenMap({{"UnlockableID", "Tiger"}}));
    // This message has no UnlockableID, so there is nothing to clear.
    SendPropertyMap(manager, MsgType::NewItemUsed, Map());
    items.MarkNew(StringToken("Unknown"));
    EXPECT_FALSE(items.IsNew(StringToken("Tiger")));
    EXPECT_FALSE(items.IsNew(StringToken("Unknown")));
}

TEST_F(UnlockFixture, ADuplicateNodeKeepsTheFirstThatChildrenPointTo) {
    // "Tiger" came twice; the second, under Toys, must not replace the node.
    EXPECT_EQ(items.FindNode(StringToken("Tiger"))->parent, items.FindNode(StringToken("Cats")));
    // The duplicate has no parent. If it took the place of the first Cats, a mark on Lion would no
    // longer reach Animals.
    auto again = std::make_unique<NewItemNode>();
    again->id = StringToken("Cats");
    items.InsertNode(std::move(again));
    items.MarkNew(StringToken("Lion"));
    EXPECT_TRUE(items.IsNew(StringToken("Animals")));
    // A parent defined later gives no parent.
    NewItemTracker later;
    // Child is read before Parent exists, so its parent stays null even though the id turns up
    // later in the same list.
    later.BuildNodes(*MapList({Entry("Child", "", "", "Parent"), Entry("Parent", "", "")}));
    EXPECT_EQ(later.FindNode(StringToken("Child"))->parent, nullptr);
}

TEST_F(UnlockFixture, SavesRoundTripFromVersion11AndNothingBefore) {
    // This both unlocks Tiger and, through the listener, marks it new, so the save holds two
    // marks: Tiger and Cats.
    registry.Unlock(StringToken("Tiger"));
    items.MarkNew(StringToken("Cats"));
    KRIntrusivePointer<IKRPropertyContainer> saved = Map();
    registry.Save(*saved);
    items.Save(*saved);
    // A saved id this game no longer has is ignored.
    KRIntrusivePointer<KRPropertyVector> unlocked = ReadList(*saved, "UnlockData");
    // ReadList gives the list that the saved map holds, so the append changes the save itself.
    AppendListIdentifier(*unlocked, StringToken("Gone"));
    // The unlock above was logged. Clearing here lets the final check cover the loads alone.
    log.entries.clear();

    // Version 10 goes first, while Tiger is still unlocked and Cats still new, so it shows that an
    // old save clears the present state. Version 11 then has to bring everything back from the
    // save.
    for (int32_t version : {10, 11}) {
        registry.Load(*saved, version);
        items.Load(*saved, version);
        const bool restored = version >= 11;
        EXPECT_EQ(registry.IsUnlocked(StringToken("Tiger")), restored) << version;
        EXPECT_EQ(items.IsNew(StringToken("Cats")), restored) << version;
        // Animals had no mark of its own, so it is new again only if loading restores the climb
        // from Cats.
        EXPECT_EQ(items.IsNew(StringToken("Animals")), restored) << version;
        EXPECT_EQ(items.IsNew(StringToken("Tiger")), restored) << "marked new by its unlock";
    }
    EXPECT_TRUE(log.entries.empty()) << "loading announces nothing";
}

} // namespace
