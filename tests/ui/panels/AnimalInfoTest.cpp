/*
 * Checks which movie calls and GUI messages AnimalInfoScreen makes for one prepared animal, when
 * its panel closes, and how a backstory text is cut to length. The fixture wires the screen to
 * test doubles and a recording movie; a fill reads the animal map, the inventories and the
 * instance names, and its results land as text lines in a shared journal that the tests compare.
 * The screen must be shown before a fill reaches the movie. The backstory tests need no fixture,
 * because they call a static function on a bare property map.
 */
#include "../shared/SharedTestSupport.h"
#include "PanelTestSupport.h"

#include "app/flow/StoryDataReads.h"
#include "ui/HeaderFeed.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/screens/AnimalInfoScreen.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An inventory file of the test's holds its items as maps under their object ids.
class Items final : public IInventoryItemLookup {
public:
    // The object id is itself the key in the inventory map, so the lookup is one Get whose value
    // is read as a map. This matches how the fixture builds its inventories, with SetMapValue
    // under "Carrot" and "Ball".
    KRIntrusivePointer<IKRPropertyContainer> FindItem(const IKRPropertyContainer& inventory,
                                                      const StringToken& object) override {
        return KRIntrusivePointer<IKRPropertyContainer>(story_data::MapOf(inventory.Get(object)));
    }
};

// Stands in for the game's current selection. A test changes the selected animal by assigning the
// field; the fixture sets it to "Selected", a name that differs from the "Bea" passed to Fill, so
// the two sources can be told apart in the header line.
class Selection final : public ICurrentAnimalSelection {
public:
    StringToken GetCurrentAnimal() const override { return current; }
    StringToken current;
};

// Builds one inventory entry. The icon, title and template come back in the expected addFavorite
// lines as the first three arguments, the title wrapped as {id:...}; the unlock id links the item
// to what the fixture registers in unlocks.
KRIntrusivePointer<KRPropertyMap> Item(const char* icon, const char* title, const char* unlock) {
    KRIntrusivePointer<KRPropertyMap> item(new KRPropertyMap());
    KRPropertyMap::SetString(*item, StringToken("PlayerInventoryItemIcon"), KRString(icon));
    KRPropertyMap::SetStringToken(*item, StringToken("TitleLocID"), StringToken(title));
    KRPropertyMap::SetString(*item, StringToken("PlayerInventoryItemTemplate"), KRString("tpl"));
    KRPropertyMap::SetStringTokenByValue(*item, StringToken("UnlockableID"), StringToken(unlock));
    return item;
}

// One entry of the animal's FavoritesList: the object id to look up in the inventories and whether
// the player has discovered it.
KRIntrusivePointer<KRPropertyMap> Favorite(const char* object, bool discovered) {
    KRIntrusivePointer<KRPropertyMap> favorite(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*favorite, StringToken("FavoriteObject"), StringToken(object));
    KRPropertyMap::SetBool(*favorite, StringToken("FavoriteDiscovered"), discovered);
    return favorite;
}

// Member order matters here. The bus, journal and directory live in the ScreenWorld base, so they
// exist before any member and outlive them all. The catalog, unlocks and tasks come before header
// and itemInfo, which are built from their addresses, and screen comes after everything it points
// to, so it is destroyed before them.
class AnimalInfoTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    AnimalInfoTest()
        : ScreenWorld("AnimalInfoScreen", {MsgType::OpenGUI, MsgType::CloseGUI}),
          header(nullptr, &catalog, nullptr, nullptr), itemInfo(&unlocks, &tasks) {
        // The header's family comes from the catalog and not from the animal: the header line
        // still says Rabbit after a test removes AnimalFamily from the animal.
        catalog.current = StringToken("Rabbit");
        // Only the carrot's unlock is registered, with a task and a new mark. That is why the
        // carrot's expected lines carry true and {id:TASK_FEED} where the ball's, whose BallUnlock
        // is not added, carry false and an empty text.
        unlocks.Add("CarrotUnlock", false, 0, "FeedTask");
        unlocks.newIds["CarrotUnlock"] = true;
        tasks.titles["FeedTask"] = "TASK_FEED";
        KRIntrusivePointer<KRPropertyMap> first(new KRPropertyMap());
        KRPropertyMap::SetMapValue(*first, StringToken("Carrot"),
                                   Item("carrot.png", "CARROT", "CarrotUnlock").Get());
        KRPropertyMap::SetMapValue(*first, StringToken("Ball"),
                                   Item("ball.png", "BALL", "BallUnlock").Get());
        KRIntrusivePointer<KRPropertyMap> second(new KRPropertyMap());
        KRPropertyMap::SetMapValue(*second, StringToken("Carrot"),
                                   Item("carrot2.png", "CARROT", "CarrotUnlock").Get());
        // Two inventories for the same family, both holding a Carrot but only the first a Ball.
        // One discovered carrot therefore yields two lines, carrot.png and then carrot2.png, and
        // the ball one.
        catalog.inventories["Rabbit"] = {first, second};
        instances.names["Bea"] = u"Bea the Rabbit";
        instances.names["Selected"] = u"Selected One";
        selection.current = StringToken("Selected");
        // The services are filled in before the screen is constructed from them.
        services.gui = &directory;
        services.catalog = &catalog;
        services.items = &items;
        services.instances = &instances;
        services.header = &header;
        services.selection = &selection;
        services.itemInfo = &itemInfo;
        screen = std::make_unique<AnimalInfoScreen>(&bus, services);

        animal = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"),
                                        KRUnicodeString(u"Bea"));
        KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("HeartsTotal"), 12);
        KRPropertyMap::SetBool(*animal, StringToken("IsStarAnimal"), true);
        KRPropertyMap::SetStringToken(*animal, StringToken("AnimalFamily"), StringToken("Rabbit"));
        KRIntrusivePointer<KRPropertyVector> favorites(new KRPropertyVector());
        // The undiscovered entry sits between two discovered ones, so the expected list shows both
        // that it is left out and that the others keep their order.
        for (const auto& favorite :
             {Favorite("Ball", true), Favorite("Hidden", false), Favorite("Carrot", true)}) {
            favorites->AppendValue(KRPropertyType::PropertyMap,
                                   KRPropertyValueRef::Make(new MapPropertyValue(favorite.Get())));
        }
        KRPropertyMap::SetObject(*animal, StringToken("FavoritesList"), favorites.Get());
    }

    shared_test::Catalog catalog;
    shared_test::Unlocks unlocks;
    shared_test::Tasks tasks;
    Items items;
    panel_test::Instances instances;
    Selection selection;
    HeaderFeed header;
    UIItemInfoProvider itemInfo;
    AnimalInfoScreen::Services services;
    std::unique_ptr<AnimalInfoScreen> screen;
    KRIntrusivePointer<KRPropertyMap> animal;
};

// Discovered favourites in list order, once per inventory holding them; the header names the
// given animal.
TEST_F(AnimalInfoTest, FillsTheAnimalAndItsDiscoveredFavourites) {
    // A fill while the screen is hidden must leave no trace in the journal, neither an OpenGUI
    // message nor a movie call.
    screen->Fill(*animal, StringToken("Bea"), 0);
    EXPECT_TRUE(journal.lines.empty());
    screen->Show(true);
    screen->Fill(*animal, StringToken("Bea"), 1);
    // The whole list is compared, so the order counts too: context, animal, star, favourites,
    // header, then updateUI last. The 12 is HeartsTotal, and the header's "Bea the Rabbit" is the
    // instance's display name, while setAnimalInfo uses the animal's own AnimalDisplayName, "Bea".
    const std::vector<std::string> expected{
        "OpenGUI AnimalInfoScreen",
        "call setContext 1",
        "call setAnimalInfo Bea,12,,0",
        "call setStarAnimal true",
        "call addFavorite ball.png,{id:BALL},tpl,,false,,0,false",
        "call addFavorite carrot.png,{id:CARROT},tpl,,true,{id:TASK_FEED},0,true",
        "call addFavorite carrot2.png,{id:CARROT},tpl,,true,{id:TASK_FEED},0,true",
        "call setAnimalLayoutData Rabbit,,Bea the Rabbit",
        "call updateUI",
    };
    EXPECT_EQ(journal.lines, expected);
    journal.lines.clear();
    // Called once while shown and once after hiding. The exact comparison below allows a single
    // importSucceeded, so the second call must not reach the movie.
    screen->ImportSucceeded();
    screen->Show(false);
    screen->ImportSucceeded();
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"call importSucceeded", "CloseGUI AnimalInfoScreen"}));
}

// Another context shows the selected animal's header; without a family there are no
// favourites.
TEST_F(AnimalInfoTest, OtherContextsAndAnimalsWithoutFamily) {
    screen->Show(true);
    journal.lines.clear();
    animal->Remove(StringToken("AnimalFamily"));
    // The name passed is still Bea, but in context 4 the header has to follow the selection
    // instead and show "Selected One".
    screen->Fill(*animal, StringToken("Bea"), 4);
    for (const std::string& line : journal.lines) {
        EXPECT_EQ(line.find("addFavorite"), std::string::npos);
    }
    // The header call is the last but one line, since updateUI ends the fill, as in the full list
    // of the test above.
    EXPECT_EQ(journal.lines.at(journal.lines.size() - 2),
              "call setAnimalLayoutData Rabbit,,Selected One");
}

// Over the park and the editor, whose screens lead nowhere from it, the panel's own buttons
// close it; over the gallery's info screen its controller leads on and closes it.
TEST_F(AnimalInfoTest, ItsButtonsCloseItWhereNoScreenLeadsOn) {
    // One row per context and action; closes tells whether that action alone must hide the panel.
    struct Case {
        int32_t context;
        const char* action; // null: a message without "UIAction"
        bool closes;
    };
    const Case cases[] = {
        {AnimalInfoScreen::kExhibitContext, "Back", true},
        {AnimalInfoScreen::kExhibitContext, "Edit", true},
        {AnimalInfoScreen::kExhibitContext, nullptr, true},
        {AnimalInfoScreen::kExhibitContext, "Dance", false},
        {AnimalInfoScreen::kEditorContext, "Back", true},
        // The editor shows itself again on Back only: Edit must leave the panel up.
        {AnimalInfoScreen::kEditorContext, "Edit", false},
        {AnimalInfoScreen::kGalleryContext, "Back", false},
        {AnimalInfoScreen::kGalleryContext, "Edit", false},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::to_string(c.context) + " " + (c.action != nullptr ? c.action : "(none)");
        // Each row starts from a shown and filled panel, because the context given to Fill decides
        // how the action is treated. The journal is cleared after the fill, so it then holds just
        // what the action caused.
        screen->Show(true);
        screen->Fill(*animal, StringToken("Bea"), c.context);
        journal.lines.clear();
        KRIntrusivePointer<KRPropertyMapMessage> action(
            new KRPropertyMapMessage(MsgType::AnimalInfoAction));
        if (c.action != nullptr) {
            KRPropertyMap::SetStringToken(*action->GetPayload(), StringToken("UIAction"),
                                          StringToken(c.action));
        }
        bus.Send(action.Get());
        // Both sides of closing are checked: the screen's own state, and exactly one CloseGUI
        // message, or no line at all when the panel has to stay.
        EXPECT_EQ(!screen->IsShown(), c.closes) << label;
        EXPECT_EQ(journal.lines, c.closes ? std::vector<std::string>{"CloseGUI AnimalInfoScreen"}
                                          : std::vector<std::string>{})
            << label;
        // Rows that leave the panel open need this, so that the next row begins from a hidden
        // screen.
        screen->Show(false);
    }
    // Closed, it hears nothing more.
    journal.lines.clear();
    KRIntrusivePointer<KRPropertyMapMessage> late(
        new KRPropertyMapMessage(MsgType::AnimalInfoAction));
    bus.Send(late.Get());
    EXPECT_TRUE(journal.lines.empty());
}

// Leaving the park closes the panel opened over it (it never shows again on the next visit);
// the gallery's and the editor's panels stay for their screens to close.
TEST_F(AnimalInfoTest, LeavingTheParkClosesThePanelOpenedOverIt) {
    for (const int32_t context :
         {AnimalInfoScreen::kExhibitContext, AnimalInfoScreen::kGalleryContext,
          AnimalInfoScreen::kEditorContext}) {
        screen->Show(true);
        screen->Fill(*animal, StringToken("Bea"), context);
        KRIntrusivePointer<KRMessage> left(new KRMessage(MsgType::SettingDeactivated));
        bus.Send(left.Get());
        // Only the exhibit context may be hidden by the message; the other two have to survive it
        // and are closed by the Show(false) below.
        EXPECT_EQ(screen->IsShown(), context != AnimalInfoScreen::kExhibitContext) << context;
        screen->Show(false);
    }
    // The tool well opens it without a fill when it follows no animal: still the park's.
    screen->Show(true);
    // The loop's last fill used the editor context, in which the panel survives this message. It
    // can close here only if showing the screen without a fill does not carry that context over.
    KRIntrusivePointer<KRMessage> left(new KRMessage(MsgType::SettingDeactivated));
    bus.Send(left.Get());
    EXPECT_FALSE(screen->IsShown());
}

// However long the text sent, the animal keeps at most the bound, counted in characters; a
// character outside the basic plane is never cut in two.
TEST(AnimalInfoBackstory, KeepsAtMostTheBoundInCharacters) {
    // The bound counts characters, while a u16string counts 16-bit units, so a kept text of
    // surrogate pairs may be up to twice as long in units.
    const uint32_t bound = AnimalInfoScreen::kMaxBackstoryLength;
    struct Case {
        const char* name;
        std::u16string sent;
        std::u16string kept;
    };
    // One character that takes two UTF-16 units.
    const std::u16string elephant = u"\U0001F418";
    // In the last row the elephant is character number bound, following bound - 1 letters. It is
    // kept whole, so the result is bound + 1 units long, and the d after it is dropped. A cut made
    // by units would leave half a pair there. The first row needs a bound below 20000 to cut
    // anything.
    const Case cases[] = {
        {"long", std::u16string(20000, u'a'), std::u16string(bound, u'a')},
        {"at the bound", std::u16string(bound, u'b'), std::u16string(bound, u'b')},
        {"surrogate pairs",
         [&] {
             std::u16string text;
             // Ten characters more than allowed, which is twenty units more.
             for (uint32_t i = 0; i < bound + 10; ++i) {
                 text += elephant;
             }
             return text;
         }(),
         [&] {
             std::u16string text;
             for (uint32_t i = 0; i < bound; ++i) {
                 text += elephant;
             }
             return text;
         }()},
        {"pair across the bound", std::u16string(bound - 1, u'c') + elephant + u"d",
         std::u16string(bound - 1, u'c') + elephant},
    };
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> animal(new KRPropertyMap());
        // The function is called directly and nothing goes over the bus, so the message merely
        // carries the payload.
        KRIntrusivePointer<KRPropertyMapMessage> text(new KRPropertyMapMessage(MsgType::OpenGUI));
        KRPropertyMap::SetUnicodeString(*text->GetPayload(), StringToken("UnicodeStringValue"),
                                        KRUnicodeString(c.sent.c_str()));
        AnimalInfoScreen::SetBackstoryFromMessage(*animal, text.Get());
        const KRUnicodeString* story = animal->GetValueOrDefault<KRUnicodeString>(
            StringToken("AnimalDisplayBackstory"), nullptr);
        // An assertion that stops the test, because the next line dereferences the pointer.
        ASSERT_NE(story, nullptr) << c.name;
        EXPECT_EQ(std::u16string(story->CStr()), c.kept) << c.name;
    }
}

// A message whose UnicodeStringValue is no text must leave the animal's map untouched, not even
// adding an empty backstory; the same map then takes a proper text.
TEST(AnimalInfoBackstory, TakesTheMessagesTextOnly) {
    KRIntrusivePointer<KRPropertyMap> animal(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMapMessage> wrong(new KRPropertyMapMessage(MsgType::OpenGUI));
    // The right key with the wrong type: an integer where a unicode string is expected.
    KRPropertyMap::SetInt(*wrong->GetPayload(), StringToken("UnicodeStringValue"), 3);
    AnimalInfoScreen::SetBackstoryFromMessage(*animal, wrong.Get());
    EXPECT_EQ(animal->Count(), 0);
    KRIntrusivePointer<KRPropertyMapMessage> text(new KRPropertyMapMessage(MsgType::OpenGUI));
    KRPropertyMap::SetUnicodeString(*text->GetPayload(), StringToken("UnicodeStringValue"),
                                    KRUnicodeString(u"Found in a hedge"));
    AnimalInfoScreen::SetBackstoryFromMessage(*animal, text.Get());
    const KRUnicodeString* story =
        animal->GetValueOrDefault<KRUnicodeString>(StringToken("AnimalDisplayBackstory"), nullptr);
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(std::u16string(story->CStr()), u"Found in a hedge");
}

} // namespace
