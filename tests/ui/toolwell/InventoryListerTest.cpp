/*
 * Checks how InventoryItemLister turns an inventory definition into calls on the panel's movie,
 * and how it finds items and collects group ids. The exhibit hands the definition out under
 * InventoryResource, the lister reads the food, toy and tool lists from it, and the recording
 * movie writes each call into the journal that the tests compare. The static searches take a
 * definition directly and need neither movie nor exhibit. Expected lines depend on the order of
 * the values in a call, so they change with any reordering in the lister.
 */
#include "ToolWellTestSupport.h"

#include "ui/InventoryItemLister.h"
#include "ui/UIItemInfoProvider.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using toolwell_test::Item;
using toolwell_test::SetList;

class InventoryListerTest : public ::testing::Test {
protected:
    InventoryListerTest()
        : movie("ToolWellPanel", &journal), itemInfo(&unlocks, nullptr),
          lister(&itemInfo, &exhibit) {
        unlocks.Add("AppleUnlock", false, 10);
        // The hand is the one item with a new id, which shows as true in the value after its tool
        // id.
        unlocks.newIds["HandUnlock"] = true;
        definition = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        // Items without an InstanceCap of their own are listed with this 4; the apple brings its
        // own 5.
        KRPropertyMap::SetInt(*definition, StringToken("PlayerInventoryDefaultInstanceCap"), 4);
        SetList(*definition, "PlayerInventoryFood",
                {Item({{"TitleLocID", "APPLE"},
                       {"PlayerInventoryItemDescription", "APPLE_DESC"},
                       {"PlayerInventoryItemIcon", "apple.png"},
                       {"PlayerInventoryItemTemplate", "Apple"},
                       {"UnlockableID", "AppleUnlock"},
                       {"InstanceCap", "5"},
                       {"EntityGroupID", "Fruit"}}),
                 // No icon: skipped.
                 Item({{"TitleLocID", "PEAR"}, {"PlayerInventoryItemTemplate", "Pear"}}),
                 Item({{"TitleLocID", "BALL_TREAT"},
                       {"PlayerInventoryItemIcon", "treat.png"},
                       {"EntityGroupID", "Balls"}})});
        // The hidden toy stands before the ball in the same group on purpose: listing has to pass
        // over it, while the search by group has to return it.
        SetList(*definition, "PlayerInventoryToys",
                {Item({{"TitleLocID", "HIDDEN"},
                       {"PlayerInventoryItemIcon", "hidden.png"},
                       {"ShownInInventory", "false"},
                       {"EntityGroupID", "Balls"}}),
                 Item({{"TitleLocID", "BALL"},
                       {"PlayerInventoryItemDescription", "BALL_DESC"},
                       {"PlayerInventoryItemIcon", "ball.png"},
                       {"UnlockableID", "BallUnlock"},
                       {"ToolID", "Thrower"},
                       {"EntityGroupID", "Balls"}})});
        SetList(*definition, "PlayerInventoryTools",
                {Item({{"TitleLocID", "HAND"},
                       {"PlayerInventoryItemIcon", "hand.png"},
                       {"UnlockableID", "HandUnlock"},
                       {"ToolID", "Hand"}})});
        exhibit.resources["InventoryResource"] = definition;
    }

    screen_test::Journal journal;
    screen_test::RecordingMovie movie;
    shared_test::Unlocks unlocks;
    toolwell_test::Exhibit exhibit;
    UIItemInfoProvider itemInfo;
    InventoryItemLister lister;
    KRIntrusivePointer<KRPropertyMap> definition;
};

// With a template the values are icon, title, template, unlock id and so on up to the description,
// ten in all. The ball has no template, so BallUnlock moves into third place and BALL_DESC into
// ninth, and the tenth still holds the apple's description. Tools have nine values and no place
// for a template, so the hand carries nothing over. The pear and the hidden toy give no call.
TEST_F(InventoryListerTest, ListsShownItemsByCategoryMovingUpTheValuesOfOnesWithoutTemplate) {
    lister.AddSettingInventory(&movie);
    // Food and toys without template send their later values one place forward and leave the
    // last entry as the apple, the last one with a template, left it.
    EXPECT_EQ(
        journal.lines,
        (std::vector<std::string>{
            "call addFood apple.png,{id:APPLE},Apple,AppleUnlock,true,,5,,false,{id:APPLE_"
            "DESC}",
            "call addFood treat.png,{id:BALL_TREAT},,false,,4,,false,,{id:APPLE_DESC}",
            "call addToy ball.png,{id:BALL},BallUnlock,false,,4,Thrower,false,{id:BALL_DESC},{id:"
            "APPLE_DESC}",
            "call addTool hand.png,{id:HAND},HandUnlock,false,,4,Hand,true,"}));
}

// The second call is compared because the treat has no cap of its own; the apple's 5 would hide
// the change of the default from 4 to 3.
TEST_F(InventoryListerTest, ADefinitionWithoutDefaultCapGivesThreeAndNoDefinitionListsNothing) {
    definition->Remove(StringToken("PlayerInventoryDefaultInstanceCap"));
    lister.AddSettingInventory(&movie);
    ASSERT_EQ(journal.lines.size(), 4u);
    EXPECT_EQ(journal.lines[1],
              "call addFood treat.png,{id:BALL_TREAT},,false,,3,,false,,{id:APPLE_DESC}");
    journal.lines.clear();
    // The fixture still holds the definition, but the exhibit no longer offers it, so both
    // listings must return without calling the movie.
    exhibit.resources.clear();
    lister.AddSettingInventory(&movie);
    lister.AddPromotionItems(&movie, StringToken("Promo"));
    EXPECT_TRUE(journal.lines.empty());
}

// Each list has six items, of which number 1 asks for another promotion. Five match, and the limit
// of three keeps 0, 2 and 3, so an item that does not match uses up no place. The count starts
// again for each category, which gives nine calls.
TEST_F(InventoryListerTest, PromotionListsAtMostThreeMatchesPerCategory) {
    KRIntrusivePointer<KRPropertyMap> promotion(new KRPropertyMap());
    const char* lists[] = {"PlayerInventoryFood", "PlayerInventoryToys", "PlayerInventoryTools"};
    for (const char* list : lists) {
        std::vector<KRIntrusivePointer<KRPropertyMap>> items;
        KRIntrusivePointer<KRPropertyVector> vector(new KRPropertyVector());
        for (int32_t i = 0; i < 6; ++i) {
            // PlayerInventory is 15 characters long, so the character at index 15 is the first of
            // the category: F for food and T for both toys and tools. The tool prefix on the
            // ToolID tells which of the two ids a call passed on: toys give T0, tools give toolT0.
            const std::string id = std::string(list).substr(15, 1) + std::to_string(i);
            // The second item waits for another promotion.
            KRIntrusivePointer<KRPropertyMap> item =
                Item({{"PlayerInventoryItemIcon", "i.png"},
                      {"TitleLocID", "T"},
                      {"PlayerInventoryItemTemplate", id.c_str()},
                      {"ToolID", ("tool" + id).c_str()},
                      {"UnlockRequirement", i == 1 ? "Other" : "Promo"}});
            vector->AppendValue(KRPropertyType::PropertyMap,
                                KRPropertyValueRef::Make(new MapPropertyValue(item.Get())));
        }
        KRPropertyMap::SetObject(*promotion, StringToken(list), vector.Get());
    }
    // This replaces the fixture's definition in the exhibit, so none of its items can appear among
    // the calls.
    exhibit.resources["InventoryResource"] = promotion;
    lister.AddPromotionItems(&movie, StringToken("Promo"));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{
                                 "call addItem i.png,{id:T},,0,F0",
                                 "call addItem i.png,{id:T},,0,F2",
                                 "call addItem i.png,{id:T},,0,F3",
                                 "call addItem i.png,{id:T},,1,T0",
                                 "call addItem i.png,{id:T},,1,T2",
                                 "call addItem i.png,{id:T},,1,T3",
                                 "call addItem i.png,{id:T},,2,toolT0",
                                 "call addItem i.png,{id:T},,2,toolT2",
                                 "call addItem i.png,{id:T},,2,toolT3",
                             }));
}

// Gives the tests a printable name for a search result, with none standing for a null item. The
// returned string is a copy and stays valid after the item is released.
std::string TitleOf(const IKRPropertyContainer* item) {
    if (item == nullptr) {
        return "none";
    }
    // Passed as the fallback by address, so it has to live until the returned pointer has been
    // read.
    const StringToken none;
    return item->GetValueOrDefault<StringToken>(StringToken("TitleLocID"), &none)->CStr();
}

// Balls occurs in the food list and in the toy list, and the answer is a toy, so toys are searched
// before food. Within the toys the first entry wins even though it is not shown. Fruit is found
// only after the toys have given nothing.
TEST_F(InventoryListerTest, FindsItemsByGroupToysFirstHiddenOnesToo) {
    EXPECT_EQ(TitleOf(InventoryItemLister::FindItemByGroup(*definition, StringToken("Balls"))),
              "HIDDEN");
    EXPECT_EQ(TitleOf(InventoryItemLister::FindItemByGroup(*definition, StringToken("Fruit"))),
              "APPLE");
    EXPECT_EQ(TitleOf(InventoryItemLister::FindItemByGroup(*definition, StringToken("Rocks"))),
              "none");
    InventoryGroupItemLookup lookup;
    // The search returns a counted pointer here; the temporary keeps the item alive until TitleOf
    // has copied its title.
    EXPECT_EQ(TitleOf(lookup.FindItem(*definition, StringToken("Fruit")).Get()), "APPLE");
    // An empty group must give null, although the pear and the hand have no group at all and could
    // be taken for a match.
    EXPECT_EQ(lookup.FindItem(*definition, StringToken()), nullptr);
}

// Gives each of the two groups exactly one flag, so that a result shows which boolean let it pass.
class GroupFlags final : public IEntityGroupFlags {
public:
    void GetGroupFlags(const StringToken& group, bool& first, bool& second) const override {
        first = group == StringToken("Fruit");
        second = group == StringToken("Balls");
    }
};

// The first boolean lets the groups with the second flag pass, the second those with the first.
TEST_F(InventoryListerTest, CollectsGroupIdsThroughTheFilter) {
    GroupFlags flags;
    struct Case {
        const IEntityGroupFlags* groups;
        bool first, second, hidden;
        std::set<std::string> expected;
    };
    // Without a flag source nothing is filtered, so both groups come back although both booleans
    // are false. With one, both booleans false let nothing through, whatever the last argument is.
    const Case cases[] = {
        {nullptr, false, false, false, {"Balls", "Fruit"}},
        {&flags, false, false, true, {}},
        {&flags, true, false, false, {"Balls"}},
        {&flags, false, true, false, {"Fruit"}},
        {&flags, true, true, false, {"Balls", "Fruit"}},
    };
    KRIntrusivePointer<IKRPropertyContainer> held(definition.Get());
    for (const Case& c : cases) {
        std::set<StringToken> out;
        // The null container in the list must be skipped. Items without a group, such as the hand,
        // must not add an empty id, which would show as an extra name.
        InventoryItemLister::CollectGroupIds(c.groups, {held, nullptr}, out, c.first, c.second,
                                             c.hidden);
        std::set<std::string> names;
        // The ids are turned into plain strings so that the comparison does not rest on how
        // StringToken sorts, and a failure prints readable names.
        for (const StringToken& group : out) {
            names.insert(group.CStr());
        }
        EXPECT_EQ(names, c.expected) << c.first << c.second << c.hidden;
    }
}

} // namespace
