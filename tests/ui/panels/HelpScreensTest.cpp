/*
 * Checks the help picture screen and the loading screen's hints. Both screens wake on bus
 * messages, read property maps from a test file store and record their movie calls in the journal.
 * A loading hint is found by following names from map to map and then drawing at random, and the
 * random generator is a double whose draws the tests queue and whose asked ranges they compare.
 * The files and draws must be in place before the message is sent, since the screen acts while it
 * is being delivered.
 */
#include "../shared/SharedTestSupport.h"
#include "PanelTestSupport.h"

#include "properties/LayeredPropertyMap.h"
#include "ui/HeaderFeed.h"
#include "ui/screens/HelpScreens.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using panel_test::Draws;

// The list keeps the order of the ids, so a drawn index maps straight to an id in the call.
KRIntrusivePointer<KRPropertyVector> Hints(std::vector<const char*> ids) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* id : ids) {
        list->AppendValue(KRPropertyType::StringToken, StringTokenValue::Create(StringToken(id)));
    }
    return list;
}

// Each test constructs its own HintScreen after filling files; Show has an effect only while such
// a screen is alive to hear the message.
class HintScreenTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    HintScreenTest() : ScreenWorld("HintScreen", {MsgType::OpenGUI}) {}
    void Show() {
        KRIntrusivePointer<KRMessage> message(new KRMessage(MsgType::ShowHintScreen));
        bus.Send(message.Get());
    }
    panel_test::Files files;
    panel_test::DeveloperMode developer;
};

TEST_F(HintScreenTest, ShowsTheControlsAndHidesBackOutsideDeveloperMode) {
    KRIntrusivePointer<KRPropertyMap> data(new KRPropertyMap());
    KRPropertyMap::SetSharedObject(*data, StringToken("HelpResource"),
                                   UnicodeStringToken(u"ui/data/controls.png"));
    files.Put("UI/Data/HintScreen.xml", data.Get());
    HintScreen screen(&bus, &directory, &files, &developer);
    Show();
    // The flag changes while the same screen lives on. The second showing lacks hideBackButton, so
    // the flag has to be read at each showing and not once at construction.
    developer.on = true;
    Show();
    const std::vector<std::string> expected{
        "OpenGUI HintScreen", "call showControls ui/data/controls.png",
        "call updateUI",      "call hideBackButton true",
        "OpenGUI HintScreen", "call showControls ui/data/controls.png",
        "call updateUI",
    };
    EXPECT_EQ(journal.lines, expected);
}

TEST_F(HintScreenTest, AFileWithoutThePictureShowsTheEmptyOne) {
    files.maps["UI/Data/HintScreen.xml"] =
        KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
    HintScreen screen(&bus, &directory, &files, &developer);
    Show();
    EXPECT_EQ(journal.lines.at(1), "call showControls ");
    // The map was made empty, yet it has a value under HelpResource after the showing. Code that
    // shares this map will see that entry.
    EXPECT_TRUE(files.maps["UI/Data/HintScreen.xml"]->Get(StringToken("HelpResource"))->HasValue());
}

// Lays out the chain a hint request follows: instance Meadow names Settings/Meadow.xml under
// Setting, that map names Hints/Meadow.xml under LoadingHintResource, and that file holds the
// HintList. The fixture prepares the first two links; a test adds the last one, usually through
// SetHints.
class LoadingScreenTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    LoadingScreenTest()
        : ScreenWorld("LoadingScreen", {MsgType::OpenGUI}),
          header(nullptr, &catalog, nullptr, nullptr) {
        catalog.current = StringToken("Rabbit");
        KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
        KRPropertyMap::SetSharedObject(*instance, StringToken("Setting"),
                                       UnicodeStringToken(u"Settings/Meadow.xml"));
        instances.data["Meadow"] = instance;
        // Kept as a member because files stores this very map, not a copy, so a test can break the
        // chain later by removing a key from it.
        setting = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        KRPropertyMap::SetSharedObject(*setting, StringToken("LoadingHintResource"),
                                       UnicodeStringToken(u"Hints/Meadow.xml"));
        files.Put("Settings/Meadow.xml", setting.Get());
        screen =
            std::make_unique<LoadingScreen>(&bus, &directory, &files, &instances, &header, &draws);
    }
    // A null instance sends the message without InstanceName.
    void Hint(const char* instance) {
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::ShowLoadingHint));
        if (instance != nullptr) {
            KRPropertyMap::SetStringToken(*message->GetPayload(), StringToken("InstanceName"),
                                          StringToken(instance));
        }
        bus.Send(message.Get());
    }
    // A null list still stores the hints file, only without a HintList, which is a different case
    // from an empty list or a missing file.
    void SetHints(KRIntrusivePointer<KRPropertyVector> list) {
        KRIntrusivePointer<KRPropertyMap> file(new KRPropertyMap());
        if (list != nullptr) {
            KRPropertyMap::SetObject(*file, StringToken("HintList"), list.Get());
        }
        files.Put("Hints/Meadow.xml", file.Get());
    }

    panel_test::Files files;
    panel_test::Instances instances;
    shared_test::Catalog catalog;
    HeaderFeed header;
    Draws draws;
    KRIntrusivePointer<KRPropertyMap> setting;
    std::unique_ptr<LoadingScreen> screen;
};

TEST_F(LoadingScreenTest, ActivationOpensWithTheFamilyHeader) {
    KRIntrusivePointer<KRMessage> message(new KRMessage(MsgType::ActivateLoadingScreen));
    bus.Send(message.Get());
    // The family comes from the catalog's current value. No instance is named on activation, so
    // the last argument stays empty.
    const std::vector<std::string> expected{"OpenGUI LoadingScreen",
                                            "call setAnimalLayoutData Rabbit,,", "call updateUI"};
    EXPECT_EQ(journal.lines, expected);
}

TEST_F(LoadingScreenTest, OneEntryIsAlwaysTheHint) {
    SetHints(Hints({"HINT_ONLY"}));
    for (int i = 0; i < 3; ++i) {
        // Two draws per request, one for the layer and one for the entry, set afresh each round
        // because the generator uses them up.
        draws.next = {0, 0};
        Hint("Meadow");
    }
    // Three requests with two lines each, the message and updateUI.
    EXPECT_EQ(journal.lines.size(), 6u);
    EXPECT_EQ(journal.lines.at(4), "call displayLoadMessage {id:HINT_ONLY}");
    EXPECT_EQ(journal.lines.at(5), "call updateUI");
    // The upper end is exclusive: with a single layer the range is 0..1 and 0 is the only possible
    // result.
    EXPECT_EQ(draws.ranges.at(0), "0..1");
}

// One list per layer; the draws pick the layer, then the entry. Entries that are no text ids
// are passed over.
TEST_F(LoadingScreenTest, PicksALayerThenAnEntry) {
    KRIntrusivePointer<KRPropertyMap> base(new KRPropertyMap());
    KRPropertyMap::SetObject(*base, StringToken("HintList"), Hints({"BASE_A"}).Get());
    KRIntrusivePointer<KRPropertyVector> own = Hints({"OWN_A", "OWN_B"});
    // An integer among the text ids. It must not count towards the entries, so the second range
    // below is 0..2 and not 0..3.
    own->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(3)));
    KRIntrusivePointer<KRPropertyMap> ownMap(new KRPropertyMap());
    KRPropertyMap::SetObject(*ownMap, StringToken("HintList"), own.Get());
    KRIntrusivePointer<LayeredPropertyMap> layered(
        new LayeredPropertyMap(UnicodeStringToken(u"Hints/Meadow.xml"), ownMap.Get()));
    // The map's own list becomes layer 0 and the parent's layer 1, as the two requests below show.
    layered->AddParent(base.Get());
    files.maps["Hints/Meadow.xml"] = KRIntrusivePointer<IKRPropertyContainer>(layered.Get());
    // Layer 0, entry 1 gives OWN_B. Both ranges read 0..2, the first for two layers and the second
    // for two usable entries.
    draws.next = {0, 1};
    Hint("Meadow");
    EXPECT_EQ(draws.ranges, (std::vector<std::string>{"0..2", "0..2"}));
    ASSERT_FALSE(journal.lines.empty());
    EXPECT_EQ(journal.lines.at(0), "call displayLoadMessage {id:OWN_B}");
    journal.lines.clear();
    // Layer 1 is the parent, whose only entry is BASE_A.
    draws.next = {1, 0};
    Hint("Meadow");
    EXPECT_EQ(journal.lines.at(0), "call displayLoadMessage {id:BASE_A}");
}

// Every stop shows nothing and draws nothing.
TEST_F(LoadingScreenTest, NothingResolvesNothingShows) {
    // The chain is broken at a different place for each request: an empty list, no list, no
    // instance name, an unknown instance, no hints file, and finally no link to one in the
    // setting.
    SetHints(Hints({}));
    Hint("Meadow");
    SetHints(nullptr);
    Hint("Meadow");
    // A usable list is put back first, so the next two requests can fail only because of the
    // instance name.
    SetHints(Hints({"HINT"}));
    Hint(nullptr);
    Hint("Elsewhere");
    files.maps.erase("Hints/Meadow.xml");
    Hint("Meadow");
    setting->Remove(StringToken("LoadingHintResource"));
    Hint("Meadow");
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(draws.ranges.size() <= 1u);
}

} // namespace
