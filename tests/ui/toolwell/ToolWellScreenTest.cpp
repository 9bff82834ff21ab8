/*
 * Drives ToolWellScreen through its message bus, with doubles in place of the game, and checks
 * what it asks of its movie. The fixture fills an exhibit, a family catalogue and a one-item
 * inventory, and hands their addresses to the screen and its helpers. A test then sends messages
 * and compares the journal, which holds GUI requests and movie calls as text in the order they
 * were made.
 */
#include "ToolWellTestSupport.h"

#include "ui/HeaderFeed.h"
#include "ui/InventoryItemLister.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/screens/ToolWellScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using toolwell_test::Item;
using toolwell_test::SendMap;
using toolwell_test::SendPlain;

class ToolWellScreenTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    ToolWellScreenTest()
        : ScreenWorld("ToolWellPanel", {MsgType::OpenGUI, MsgType::CloseGUI}),
          itemInfo(nullptr, nullptr), lister(&itemInfo, &exhibit),
          header(nullptr, &catalog, nullptr, nullptr) {
        catalog.current = StringToken("Rabbit");
        exhibit.map = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyMap> inventory(new KRPropertyMap());
        // This one food item comes back in the first test's addFood line: icon apple.png, title
        // token APPLE as {id:APPLE}, template Apple.
        toolwell_test::SetList(*inventory, "PlayerInventoryFood",
                               {Item({{"TitleLocID", "APPLE"},
                                      {"PlayerInventoryItemIcon", "apple.png"},
                                      {"PlayerInventoryItemTemplate", "Apple"}})});
        exhibit.resources["InventoryResource"] = inventory;
        // Otter names a grooming tool and Rabbit does not, so a family press has an item to press
        // for the first and none for the second.
        families.data["Otter"] = Item({{"FamilyGroomingToolID", "Brush"}});
        families.data["Rabbit"] = Item({{"IconName", "rabbit"}});
        ToolWellScreen::Services services;
        services.gui = &directory;
        services.exhibit = &exhibit;
        services.header = &header;
        services.lister = &lister;
        services.families = &families;
        screen = std::make_unique<ToolWellScreen>(&bus, services);
        movie.SetVisible(true);
    }

    void EnterExhibit(const char* family) {
        // The family is written before the message goes out, so that a screen reading the map on
        // SettingActivated finds the new one. The map must not be null here, as it is
        // dereferenced.
        KRPropertyMap::SetStringToken(*exhibit.map, StringToken("AnimalFamily"),
                                      StringToken(family));
        SendPlain(bus, MsgType::SettingActivated);
    }

    // Declaration order matters: lister is built from the addresses of itemInfo and exhibit,
    // header from that of catalog, and screen comes last so that it is destroyed before the
    // objects it was given.
    toolwell_test::Exhibit exhibit;
    toolwell_test::Families families;
    shared_test::Catalog catalog;
    UIItemInfoProvider itemInfo;
    InventoryItemLister lister;
    HeaderFeed header;
    std::unique_ptr<ToolWellScreen> screen;
};

TEST_F(ToolWellScreenTest, ActivationOpensAndFillsTheMovie) {
    exhibit.nursery = true;
    EnterExhibit("Rabbit");
    SendMap(bus, MsgType::ActivateToolWellScreen);
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{
                  "OpenGUI ToolWellPanel", "call activateDebugMode false", "call setBabyMode true",
                  "call setAnimalLayoutData Rabbit,,",
                  "call addFood apple.png,{id:APPLE},Apple,,false,,3,,false,", "call updateUI"}));
}

// Each step of a sequence, then whether the movie was shown after it.
TEST_F(ToolWellScreenTest, MessageSequencesDriveTheMovie) {
    const std::map<std::string, std::function<void()>> steps{
        {"hide", [&] { SendPlain(bus, MsgType::HideExhibitPlay); }},
        {"magic", [&] { SendMap(bus, MsgType::SwitchToMagicMomentCamera); }},
        {"show", [&] { SendPlain(bus, MsgType::ShowExhibitPlay); }},
        {"stage", [&] { SendPlain(bus, MsgType::SwitchToStageViewCamera); }},
        {"setting", [&] { EnterExhibit("Rabbit"); }},
        {"otter", [&] { EnterExhibit("Otter"); }},
        {"count",
         [&] {
             KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
             KRPropertyMap::SetStringToken(*payload, StringToken("Identifier"),
                                           StringToken("Apple"));
             KRPropertyMap::SetInt(*payload, StringToken("IntValue"), 2);
             KRPropertyMap::SetInt(*payload, StringToken("TotalQuantity"), 5);
             // Sent first without a payload, the message counts as an empty identifier with zero
             // left, giving ",0" and "All,0"; the payload then gives "Apple,2" from IntValue and
             // "All,5" from TotalQuantity.
             SendPlain(bus, MsgType::InstanceCountChanged);
             SendMap(bus, MsgType::InstanceCountChanged, payload.Get());
         }},
        {"press",
         [&] {
             KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
             KRPropertyMap::SetStringToken(*payload, StringToken("ToolID"), StringToken("Hand"));
             KRPropertyMap::SetInt(*payload, StringToken("PlayerID"), 0);
             KRIntrusivePointer<KRPropertyVector> players(new KRPropertyVector());
             // PlayerID and PlayerIDList are both set, and the press is made for each: player 0
             // first, then 1 and 7 in list order.
             for (const int32_t player : {1, 7}) {
                 players->AppendValue(KRPropertyType::Int,
                                      KRPropertyValueRef::Make(new IntPropertyValue(player)));
             }
             KRPropertyMap::SetObject(*payload, StringToken("PlayerIDList"), players.Get());
             SendMap(bus, MsgType::ToolWellForceItemPress, payload.Get());
             // Neither player key: nothing to press.
             SendMap(bus, MsgType::ToolWellForceItemPress);
         }},
        {"family",
         [&] {
             KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
             KRPropertyMap::SetInt(*payload, StringToken("PlayerID"), 1);
             SendMap(bus, MsgType::ToolWellPressFamilySpecificItem, payload.Get());
         }},
        {"unlock",
         [&] {
             KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
             KRPropertyMap::SetStringToken(*payload, StringToken("UnlockableID"),
                                           StringToken("BallUnlock"));
             SendMap(bus, MsgType::UnlockEvent, payload.Get());
         }},
    };
    // The expected lines mix the calls a step makes with one shown or hidden line after it, so a
    // step that makes no call still adds a line.
    struct Case {
        std::vector<std::string> sequence;
        std::vector<std::string> expected;
    };
    // A hide and a camera switch must both be undone: in the first case show still leaves the
    // movie hidden and stage brings it back. In the second, one show is enough after two hides and
    // a new setting.
    const std::vector<Case> cases{
        {{"hide", "magic", "show", "stage"},
         {"hidden", "hidden", "call ResetInputHandler", "hidden", "call ResetInputHandler",
          "shown"}},
        {{"hide", "hide", "setting", "show"},
         {"hidden", "hidden", "hidden", "call ResetInputHandler", "shown"}},
        // A show request with nothing hidden stays at zero.
        {{"show", "hide", "show"},
         {"call ResetInputHandler", "shown", "hidden", "call ResetInputHandler", "shown"}},
        {{"count"},
         {"call setItemsRemaining ,0", "call setItemsRemaining All,0",
          "call setItemsRemaining Apple,2", "call setItemsRemaining All,5", "shown"}},
        {{"press"},
         {"call forceItemPress 0,Hand", "call forceItemPress 1,Hand", "call forceItemPress 7,Hand",
          "shown"}},
        {{"setting", "family"}, {"shown", "shown"}},
        {{"otter", "family", "setting", "family"},
         {"shown", "call forceItemPress 1,Brush", "shown", "shown", "shown"}},
        {{"unlock"}, {"call setItemLockState BallUnlock,false", "shown"}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& step : c.sequence) {
            name += step + " ";
        }
        SCOPED_TRACE(name);
        // One screen serves all the cases, so each begins with a new setting and a visible movie,
        // and the journal is cleared only after that. The family in the exhibit's map carries
        // over, so a case that needs a certain one has to enter it itself.
        SendPlain(bus, MsgType::SettingActivated);
        movie.SetVisible(true);
        journal.lines.clear();
        for (const std::string& step : c.sequence) {
            steps.at(step)();
            journal.lines.push_back(movie.IsVisible() ? "shown" : "hidden");
        }
        EXPECT_EQ(journal.lines, c.expected);
    }
}

TEST_F(ToolWellScreenTest, ASettingWithoutExhibitClearsNurseryAndFamily) {
    exhibit.nursery = true;
    EnterExhibit("Otter");
    EXPECT_TRUE(screen->IsNursery());
    // The double's nursery flag stays true, so the false expected below comes from the missing map
    // and not from the flag.
    exhibit.map = nullptr;
    SendPlain(bus, MsgType::SettingActivated);
    EXPECT_FALSE(screen->IsNursery());
    journal.lines.clear();
    // Had the Otter been kept, the press for player 0 would add a forceItemPress line with Brush;
    // the expected list has none.
    SendPlain(bus, MsgType::ToolWellPressFamilySpecificItem);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, StringToken("PlayerID"), 0);
    SendMap(bus, MsgType::ToolWellPressFamilySpecificItem, payload.Get());
    SendPlain(bus, MsgType::RequestHideAllThoughtBubbles);
    SendPlain(bus, MsgType::QuitChallengeTask);
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"call hideAllThoughtBubbles", "call ResetInputHandler"}));
}

} // namespace
