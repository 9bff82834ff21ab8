/*
 * Checks two listeners of the ToolWellPanel movie: one shows the tracked animal, the other
 * refreshes the rank and token counters. Messages go in over the bus, and the movie calls and
 * chosen messages come out in one journal, so the tests can compare the order across both. The
 * animal panel gains subscriptions when tracking starts and gives them up when it ends. The
 * counters post their refresh for the next bus update, so a test has to call Update before it can
 * see one.
 */
#include "ToolWellTestSupport.h"

#include "messages/KRPropertyMapMessage.h"
#include "properties/ScalarPropertyValues.h"
#include "ui/HeaderFeed.h"
#include "ui/InventoryItemLister.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "ui/screens/ToolWellAnimalPanel.h"
#include "ui/screens/ToolWellCountersListener.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using toolwell_test::SendMap;
using toolwell_test::SendPlain;

// The values set here come back in updateHeartCounter: hearts 7, name Bea, guid 42, the backstory
// and the star flag. The shown name comes from the argument, while the Name property is the same
// for each animal. The caller holds the returned reference and can delete the entity by dropping
// it.
KRIntrusivePointer<Entity> MakeAnimal(uint32_t guid, const char16_t* name, uint32_t hearts) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken("Bea"));
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRPropertyMap::SetUnicodeString(*map, StringToken("AnimalDisplayName"), KRUnicodeString(name));
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("HeartsTotal"), hearts);
    KRPropertyMap::SetUnicodeString(*map, StringToken("AnimalDisplayBackstory"),
                                    KRUnicodeString(u"Likes naps"));
    KRPropertyMap::SetBool(*map, StringToken("IsStarAnimal"), true);
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// The animal travels under the key Entity in the payload.
void StartTracking(KRMessageManager& bus, Entity* animal) {
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetEntityValue(*payload, StringToken("Entity"), animal);
    SendMap(bus, MsgType::AutoTrackingStarted, payload.Get());
}

// The info movie writes into the same journal as the panel's movie, so calls to the two can be
// compared in one sequence. The panel is given a plain pointer to the info screen and is declared
// after it, so it is destroyed first.
class AnimalPanelTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    AnimalPanelTest()
        : ScreenWorld("ToolWellPanel", {MsgType::OpenGUI, MsgType::CloseGUI}),
          infoMovie("AnimalInfoScreen", &journal) {
        directory.movies["AnimalInfoScreen"] = &infoMovie;
        AnimalInfoScreen::Services services;
        services.gui = &directory;
        info = std::make_unique<AnimalInfoScreen>(&bus, services);
        panel = std::make_unique<ToolWellAnimalPanel>(&bus, &directory, info.get());
    }

    screen_test::RecordingMovie infoMovie;
    std::unique_ptr<AnimalInfoScreen> info;
    std::unique_ptr<ToolWellAnimalPanel> panel;
};

// One subscription is held while idle and six while tracking. Starting twice must still leave six,
// or each later message would be handled twice. The hearts earned after the end give no call, so
// the journal holds one update with true and one with false.
TEST_F(AnimalPanelTest, ListensOnlyWhileAnAnimalIsTracked) {
    KRIntrusivePointer<KRPropertyMap> hearts(new KRPropertyMap());
    SendMap(bus, MsgType::EarnedHearts, hearts.Get());
    SendPlain(bus, MsgType::ShowAnimalInfoScreen);
    EXPECT_TRUE(journal.lines.empty());

    KRIntrusivePointer<Entity> bea = MakeAnimal(42, u"Bea", 7);
    StartTracking(bus, bea.Get());
    StartTracking(bus, bea.Get());
    EXPECT_EQ(panel->GetSubscriptions().size(), 6u);
    journal.lines.clear();
    SendMap(bus, MsgType::EarnedHearts, hearts.Get());
    SendPlain(bus, MsgType::AutoTrackingEnded);
    SendMap(bus, MsgType::EarnedHearts, hearts.Get());
    EXPECT_EQ(journal.lines, (std::vector<std::string>{
                                 "call updateHeartCounter true,7,Bea,,42,Likes naps,true",
                                 "call updateHeartCounter false,7,Bea,,42,Likes naps,true"}));
    EXPECT_EQ(panel->GetSubscriptions().size(), 1u);
}

// Once the last reference is dropped, the panel has only the values it kept: it still sends 7, Bea
// and 42, but with false in front. The favourites are reloaded without needing the animal.
TEST_F(AnimalPanelTest, StartingReloadsFavouritesAndADeletedAnimalReportsNone) {
    KRIntrusivePointer<Entity> bea = MakeAnimal(42, u"Bea", 7);
    StartTracking(bus, bea.Get());
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"call updateHeartCounter true,7,Bea,,42,Likes naps,true",
                                        "call unloadFavoriteItems", "call loadFavoriteItems"}));
    journal.lines.clear();
    bea = nullptr;
    SendMap(bus, MsgType::EarnedHearts);
    SendPlain(bus, MsgType::FavoriteDiscovered);
    // The info screen opens but is not filled for an animal that is gone.
    SendPlain(bus, MsgType::ShowAnimalInfoScreen);
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"call updateHeartCounter false,7,Bea,,42,Likes naps,true",
                                        "call unloadFavoriteItems", "call loadFavoriteItems",
                                        "OpenGUI AnimalInfoScreen"}));
}

// Opening comes first and filling second, so the request to open stands before the calls on the
// info movie. Only the first three lines are compared, and the size is asserted before they are
// indexed.
TEST_F(AnimalPanelTest, TheInfoButtonFillsThePanelForALiveAnimal) {
    KRIntrusivePointer<Entity> bea = MakeAnimal(42, u"Bea", 7);
    StartTracking(bus, bea.Get());
    journal.lines.clear();
    SendPlain(bus, MsgType::ShowAnimalInfoScreen);
    ASSERT_GE(journal.lines.size(), 3u);
    EXPECT_EQ(journal.lines[0], "OpenGUI AnimalInfoScreen");
    EXPECT_EQ(journal.lines[1], "call setContext 0");
    EXPECT_EQ(journal.lines[2], "call setAnimalInfo Bea,7,Likes naps,0");
    // Left while tracking: the panel stops listening but keeps the animal, and the header
    // names no animal, since no camera follows one now.
    journal.lines.clear();
    SendPlain(bus, MsgType::SettingDeactivated);
    EXPECT_EQ(panel->GetSubscriptions().size(), 1u);
    // The kept id shows that leaving the setting ends the listening without forgetting which
    // animal was tracked.
    EXPECT_EQ(panel->GetTrackedAnimal().GetId(), 42u);
    ASSERT_FALSE(journal.lines.empty());
    EXPECT_EQ(journal.lines[0], "call updateHeartCounter false,7,Bea,,42,Likes naps,true");
}

// The header takes the addresses of the economy and both feeds, and the counters take that of the
// header, so the members are declared in that order. The balance is set after the listener is
// built, so the 30 in setTokenCount shows that it is read at the refresh.
class CountersTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    CountersTest()
        : ScreenWorld("ToolWellPanel", {MsgType::UpdateExhibitRankUI}),
          header(&economy, nullptr, &progressFeed, &totalFeed),
          counters(&bus, &directory, &header) {
        ranks.AddRank(2, 5, "RANK_ONE");
        economy.current = &ranks;
        economy.balance = 30;
    }

    shared_test::Ranks ranks;
    shared_test::Economy economy;
    RankProgressFeed progressFeed;
    RankTotalFeed totalFeed;
    HeaderFeed header;
    ToolWellCountersListener counters;
};

// Four earnings arrive before the bus is updated. The first posts UpdateExhibitRankUI and marks it
// as pending, and the others find the mark and post nothing, so one message and one pair of movie
// calls follow. The same message sent by someone else is handled during Send, without waiting for
// an update.
TEST_F(CountersTest, EarningsInOneStepRefreshOnceInTheNext) {
    movie.SetVisible(true);
    for (int i = 0; i < 3; ++i) {
        SendMap(bus, MsgType::EarnedHearts);
    }
    SendPlain(bus, MsgType::EarnedTokens);
    EXPECT_TRUE(journal.lines.empty());
    bus.Update();
    ASSERT_EQ(journal.lines.size(), 3u);
    EXPECT_EQ(journal.lines[0], "UpdateExhibitRankUI");
    EXPECT_EQ(journal.lines[1], "call setUserRank 0,0,1,true,0");
    EXPECT_EQ(journal.lines[2], "call setTokenCount 30,0");
    EXPECT_FALSE(counters.IsUpdatePending());
    // Another sender's request refreshes at once.
    journal.lines.clear();
    SendPlain(bus, MsgType::UpdateExhibitRankUI);
    EXPECT_EQ(journal.lines.size(), 3u);
}

// The movie is not visible at first, so the posted refresh arrives without any movie call, but it
// must still clear the pending mark. If the mark stayed set, the activation after the movie
// becomes visible would post nothing and the counters would keep old values.
TEST_F(CountersTest, ARefreshPostedWhileClosedDoesNotBlockLaterOnes) {
    SendMap(bus, MsgType::EarnedHearts);
    SendMap(bus, MsgType::ActivateKeeperPromotionDialog);
    SendMap(bus, MsgType::ActivateToolWellScreen);
    EXPECT_TRUE(counters.IsUpdatePending());
    bus.Update();
    EXPECT_EQ(journal.lines, std::vector<std::string>{"UpdateExhibitRankUI"});
    EXPECT_FALSE(counters.IsUpdatePending());
    journal.lines.clear();
    movie.SetVisible(true);
    SendMap(bus, MsgType::ActivateToolWellScreen);
    bus.Update();
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"UpdateExhibitRankUI", "call setUserRank 0,0,1,true,0",
                                        "call setTokenCount 30,0"}));
    journal.lines.clear();
    // This call needs no bus update: the flag is set while the message is being sent. The same
    // message gave no call earlier, while the movie was hidden.
    SendMap(bus, MsgType::ActivateKeeperPromotionDialog);
    EXPECT_EQ(journal.lines, std::vector<std::string>{"call setSkipAnimationFlag"});
}

} // namespace
