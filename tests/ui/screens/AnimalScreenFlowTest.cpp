/*
 * Drives the animal screens through a message bus and checks what they do, step by step, against
 * expected lines. The recording movies, the bus listener, the editor model, the token economy and
 * the import list all write into one Journal, so the order of calls to different collaborators can
 * be compared as a single sequence. A test sends a message as a movie or another screen would,
 * then Take() returns the lines written since the last Take(). The derived fixtures put their
 * animals into the store and their sheets or files into the fakes before they build the screen
 * under test. Leftover lines would show up in the next comparison, so set-up steps are followed by
 * a Take() whose result is dropped.
 */
#include "ScreenTestSupport.h"

#include "core/refs/KRURefCounted.h"
#include "core/util/IIdSource.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "ui/AnimalScreenServices.h"
#include "ui/FamilyAnimalQuery.h"
#include "ui/HubScreenServices.h"
#include "ui/ScreenProgressServices.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "ui/screens/AnimalScreens.h"
#include "ui/screens/ExhibitHubScreens.h"
#include "ui/screens/FolderNotice.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace animal_flow_test {

using screen_test::Journal;

// The exhibit instance that the fixture makes current in the store. Animals put here count as
// living in an exhibit, as opposed to those in the gallery repository or the viewing pen.
const StringToken kMeadow("Meadow_Exhibit");

// Writes the screens' messages, with the GUI name or the "GUID" they carry.
class Messages final : public KRUListener {
public:
    // Subscribes to these six types and no others, so the messages a test sends to start a screen,
    // such as LoadTerravueAchievements, leave no line in the journal. A screen that begins to send
    // a further type needs it added here before a test can see it.
    Messages(KRMessageManager* bus, Journal* journal) : KRUListener(bus), m_journal(journal) {
        for (const int32_t type :
             {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::SetTemplateID,
              MsgType::ActivateAnimalEditor, MsgType::ActivateAnimalGalleryScreen,
              MsgType::SetAnimalReEditID}) {
            bus->Subscribe(type, this);
        }
    }
    // The form of the line follows the kind of message: a GUI message gives "OpenGUI
    // TerravueCards", a property map gives "SetTemplateID 100", and anything else gives its type
    // name alone, as in "ActivateAnimalEditor".
    void OnMessage(KRMessage* message) override {
        std::string line = screen_test::TypeName(message->GetTypeId());
        if (const auto* gui = dynamic_cast<KRGUIMessage*>(message)) {
            line += std::string(" ") + gui->GetGUIName().CStr();
        } else if (message->IsPropertyMapMessage()) {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            // A payload without a "GUID" is written as 12345. Zero would not do as the fallback,
            // because "SetTemplateID 0" is a result the tests expect.
            const uint32_t none = 12345;
            line += " " + std::to_string(
                              *payload->GetValueOrDefault<uint32_t>(StringToken("GUID"), &none));
        }
        m_journal->lines.push_back(line);
    }

private:
    Journal* m_journal;
};

// Takes the editor's place for the screens under test. Its calls change nothing and just leave a
// line, which lets the tests check that the editor is prepared and filled before the next screen
// opens.
class EditorModel final : public IAnimalScreenEditor {
public:
    explicit EditorModel(Journal* journal) : m_journal(journal) {}
    StringToken GetCurrentFamily() override { return StringToken("Lion"); }
    void PrepareSession() override { m_journal->lines.push_back("editor prepare"); }
    void RefreshPreview() override { m_journal->lines.push_back("editor preview"); }
    void ApplyDescription(const IKRPropertyContainer& description, bool refresh,
                          bool resetParts) override {
        // Unlike the bus listener, this falls back to 0 when the description has no "GUID". The
        // two flags are added as words when set: animal 42 with both gives "editor apply 42
        // refresh reset".
        const uint32_t zero = 0;
        m_journal->lines.push_back(
            "editor apply " +
            std::to_string(*description.GetValueOrDefault<uint32_t>(StringToken("GUID"), &zero)) +
            (refresh ? " refresh" : "") + (resetParts ? " reset" : ""));
    }
    void RebuildCategoryLists() override { m_journal->lines.push_back("editor lists"); }
    void ApplyEntityScale() override { m_journal->lines.push_back("editor scale"); }
    // The prefix "animal" tells a message handed straight to the edited animal from one sent over
    // the bus, which is written without a prefix.
    void SendToEditedAnimal(KRMessage& message) override {
        m_journal->lines.push_back("animal " + screen_test::TypeName(message.GetTypeId()));
    }

private:
    Journal* m_journal;
};

// Builds an animal's description with the keys the screens read. The name goes in under both
// display keys, so a reader of either one gets the same text.
KRIntrusivePointer<IKRPropertyContainer> Animal(uint32_t guid, const char16_t* name,
                                                const char* family = "Lion") {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRPropertyMap::SetUnicodeString(*map, StringToken("AnimalDisplayName"), KRUnicodeString(name));
    KRPropertyMap::SetUnicodeString(*map, StringToken("AnimalDisplayNameBR"),
                                    KRUnicodeString(name));
    KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), StringToken(family));
    // The reference count sits in the object itself, so this second pointer shares the map with
    // the local one and keeps it alive when the local one goes.
    return KRIntrusivePointer<IKRPropertyContainer>(map.Get());
}

class Sheets final : public IFamilyFactSheets {
public:
    // Lion, the family the editor model reports, is the one family with sheets; another family
    // gets an empty list. The list is copied out at the time of the call.
    void GetFactSheets(const StringToken& family, std::vector<FactSheetView>& out) override {
        out = family == StringToken("Lion") ? sheets : std::vector<FactSheetView>();
    }
    void GetDisplayName(const StringToken&, KRUnicodeString& out) override {
        out = KRUnicodeString(u"Lions");
    }
    void GetImportTitle(const StringToken&, KRUnicodeString& out) override {
        out = KRUnicodeString(u"Bring back");
    }
    std::vector<FactSheetView> sheets;
};

// Locks the ids it holds; buys them while the balance covers their price.
class Economy final : public IUnlockState, public ITokenUnlocker {
public:
    explicit Economy(Journal* journal) : m_journal(journal) {}
    // An id that is not in the locked set counts as unlocked, also one that no test has mentioned.
    // The view's other fields keep their defaults.
    UnlockView FindUnlock(const StringToken& id) const override {
        UnlockView view;
        view.unlocked = locked.count(id.CStr()) == 0;
        return view;
    }
    bool IsNew(const StringToken&) const override { return false; }
    // Writes the offer before deciding, so a refused purchase leaves its "try" line too. The price
    // is 30: with a balance of 50 a locked id is bought and 20 remain, while with 0 it stays
    // locked and the result is false. An id that is already unlocked costs nothing and gives true.
    bool TryUnlock(const StringToken& id) override {
        m_journal->lines.push_back(std::string("try ") + id.CStr());
        if (locked.count(id.CStr()) != 0 && balance >= 30) {
            balance -= 30;
            locked.erase(id.CStr());
        }
        return locked.count(id.CStr()) == 0;
    }
    std::set<std::string> locked;
    uint32_t balance = 0;

private:
    Journal* m_journal;
};

class Counter final : public IIdSource {
public:
    uint32_t NextId() override { return next++; }
    // Starts above the GUIDs the tests hand out themselves, so an animal numbered 900 is known to
    // have got its id from the store.
    uint32_t next = 900;
};

class AnimalScreenFlowTest : public ::testing::Test {
protected:
    // The screens look their movies up by name in the directory, so the names given here must
    // match the ones the screens open. State machine, store and info panel are shared by the
    // derived fixtures, which build their own screen on top.
    AnimalScreenFlowTest()
        : cardsMovie("TerravueCards", &journal), galleryMovie("AnimalGallery", &journal),
          infoMovie("AnimalInfoScreen", &journal), model(&journal), economy(&journal),
          itemInfo(&economy, nullptr), messages(&bus, &journal) {
        directory.movies["TerravueCards"] = &cardsMovie;
        directory.movies["AnimalGallery"] = &galleryMovie;
        directory.movies["AnimalInfoScreen"] = &infoMovie;
        InstanceDataStore::Services storeServices;
        // The store takes the ids of newly added animals from this counter, which makes them
        // predictable: the first is 900.
        storeServices.guids = &ids;
        store = std::make_unique<InstanceDataStore>(storeServices);
        store->AddInstance(kMeadow, UnicodeStringToken(u"Settings/Meadow.xml"));
        store->SetCurrentInstance(kMeadow);
        // The cards leave for the editor on 0 and 2; the info goes back on 0 and edits on 5.
        machine.AddState(1, 0);
        // The arguments are the input, the result it gives and the state that follows. Inputs 0
        // and 2 both give result 8, the way to the editor, and leave the machine in state 1.
        machine.AddTransition(0, 8, 1);
        machine.AddTransition(2, 8, 1);
        machine.EndState();
        machine.AddState(2, 0);
        // Result 6 leads back to the gallery and result 8 on to the editor. As above, the state
        // stays the same, so a test may send several actions in a row.
        machine.AddTransition(0, 6, 2);
        machine.AddTransition(5, 8, 2);
        machine.EndState();
        AnimalInfoScreen::Services panel;
        panel.gui = &directory;
        infoPanel = std::make_unique<AnimalInfoScreen>(&bus, panel);
        // Works from the same store as the screens, so an animal added there by a test or an
        // import takes up a place without further steps.
        capacity = std::make_unique<FamilyCapacity>(&bus, store.get());
    }
    // Packs the given values into one property map and sends it as a message of that type. The
    // screens answer before Send returns, which is why the tests can call Take() straight
    // afterwards.
    void Send(int32_t type, std::map<std::string, int32_t> ints = {},
              std::map<std::string, std::string> tokens = {}) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        for (const auto& [key, value] : ints) {
            KRPropertyMap::SetInt(*map, StringToken(key.c_str()), value);
        }
        for (const auto& [key, value] : tokens) {
            KRPropertyMap::SetStringToken(*map, StringToken(key.c_str()),
                                          StringToken(value.c_str()));
        }
        KRIntrusivePointer<KRPropertyMapMessage> message(new KRPropertyMapMessage(type, map.Get()));
        bus.Send(message.Get());
    }
    // Swapping with an empty list both hands the lines over and clears the journal, so two calls
    // in a row give the second an empty list.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(journal.lines);
        return lines;
    }
    void Thumbnail(uint32_t guid) {
        store->SetThumbnail(guid, KRIntrusivePointer<KRURefCounted>(new KRURefCounted()));
    }

    // Bus and journal come first because nearly all that follows keeps a pointer to them. Members
    // are destroyed in reverse order, so both outlive their users; the screens of the derived
    // fixtures go earlier still.
    KRMessageManager bus;
    Journal journal;
    screen_test::RecordingMovie cardsMovie;
    screen_test::RecordingMovie galleryMovie;
    screen_test::RecordingMovie infoMovie;
    screen_test::MovieDirectory directory;
    UIStateMachine machine{&bus};
    EditorModel model;
    Economy economy;
    UIItemInfoProvider itemInfo;
    Sheets sheets;
    Counter ids;
    std::unique_ptr<InstanceDataStore> store;
    std::unique_ptr<AnimalInfoScreen> infoPanel;
    std::unique_ptr<FamilyCapacity> capacity;
    Messages messages;
};

class CardsTest : public AnimalScreenFlowTest {
protected:
    // Sets up three sheets that differ where it counts: Alpha has all its facts and a thumbnail,
    // Beta is hidden, and Gamma has an unlock id but neither facts nor thumbnail.
    CardsTest() {
        FactSheetView alpha;
        alpha.templateMap = Animal(100, u"Alpha");
        alpha.unlockId = StringToken("SpA");
        alpha.population = StringToken("POP_A");
        alpha.fact1 = StringToken("FACT_A1");
        alpha.fact2 = StringToken("FACT_A2");
        alpha.distributionImage = StringToken("map_a.png");
        alpha.scaleImage = StringToken("scale_a.png");
        FactSheetView hidden;
        hidden.templateMap = Animal(101, u"Beta");
        hidden.hidden = true;
        FactSheetView gamma;
        gamma.templateMap = Animal(102, u"Gamma");
        gamma.unlockId = StringToken("SpC");
        // The hidden sheet sits in the middle on purpose for the index: were it last, a list that
        // numbered just the visible species would look the same as one that kept the sheets' own
        // numbers.
        sheets.sheets = {alpha, hidden, gamma};
        Thumbnail(100);
        // State 1 holds the cards' two transitions to the editor; without it the exit and template
        // messages would find no way on.
        machine.SetState(1);
        TerravueCardsScreen::Services services;
        services.gui = &directory;
        services.sheets = &sheets;
        services.itemInfo = &itemInfo;
        services.unlocker = &economy;
        services.states = &machine;
        services.store = store.get();
        services.model = &model;
        cards = std::make_unique<TerravueCardsScreen>(&bus, services);
    }
    std::unique_ptr<TerravueCardsScreen> cards;
};

TEST_F(CardsTest, LoadListsTheVisibleSpeciesByTheirIndex) {
    economy.locked.insert("SpC");
    // Shown only after the load.
    Send(MsgType::TerravueExit);
    EXPECT_TRUE(Take().empty());
    Send(MsgType::LoadTerravueAchievements);
    // The third field is the index in the sheets, not in the visible list: Gamma is shown second
    // but keeps 2, since the hidden Beta holds 1. The fourth is true for the locked species, and
    // the last is the id it is unlocked by.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "editor preview",
                          "OpenGUI TerravueCards",
                          "call addAnimalMenuItem img://thumbnail/100,Alpha,0,false,,0,false,SpA",
                          "call addAnimalMenuItem ,Gamma,2,true,,0,false,SpC",
                          "call updateUI",
                      }));
}

TEST_F(CardsTest, ALockedSpeciesIsOfferedForSaleBeforeItsCard) {
    economy.locked.insert("SpC");
    Send(MsgType::LoadTerravueAchievements);
    Take();
    // Too dear: the card shows locked.
    Send(MsgType::TerravueAnimalSpeciesSelected, {{"TerravueAnimalSpecies", 2}});
    std::vector<std::string> lines = Take();
    // A locked species gives one "try" line, then the four card facts, then the card itself, which
    // puts loadCardDetail at index 5. The size is asserted first because the lines are read by
    // index.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "try SpC");
    EXPECT_EQ(lines[5], "call loadCardDetail Gamma,2,3,true,,2");
    // The species becomes the current one even though it could not be bought.
    EXPECT_EQ(cards->GetCurrentSpecies(), 2);
    // With the tokens it is bought first.
    economy.balance = 50;
    Send(MsgType::TerravueAnimalSpeciesSelected, {{"TerravueAnimalSpecies", 2}});
    lines = Take();
    EXPECT_EQ(lines[0], "try SpC");
    EXPECT_EQ(lines[5], "call loadCardDetail Gamma,2,3,false,,2");
    // The price of 30 is taken once from the 50.
    EXPECT_EQ(economy.balance, 20u);
    // An unlocked species is not offered; its facts come in their fixed order.
    Send(MsgType::TerravueAnimalSpeciesSelected, {{"TerravueAnimalSpecies", 0}});
    // Here loadCardDetail comes fifth, at index 4, because no "try" line precedes the facts. The
    // editor then receives the species' template, GUID 100, before its lists and scale are
    // renewed.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "call addCardFact Lions,{id:POP_A},map_a.png,1",
                          "call addCardFact ,,scale_a.png,2",
                          "call addCardFact ,{id:FACT_A1},,0",
                          "call addCardFact ,{id:FACT_A2},,0",
                          "call loadCardDetail Alpha,0,3,false,,0",
                          "editor apply 100 refresh",
                          "editor lists",
                          "editor scale",
                      }));
    // Indices outside the sheets change nothing.
    Send(MsgType::TerravueAnimalSpeciesSelected, {{"TerravueAnimalSpecies", 3}});
    // The valid indices are 0 to 2, so 3 lies one past the end and -1 just before the start. The
    // species chosen last, 0, stays current.
    Send(MsgType::TerravueAnimalSpeciesSelected, {{"TerravueAnimalSpecies", -1}});
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(cards->GetCurrentSpecies(), 0);
}

// The cards' movie asks for the family again after a locked species is chosen: the list then
// shows the bought species unlocked, and the balance after the purchase.
TEST_F(CardsTest, TheFamilyAskedForAgainShowsABoughtSpeciesUnlocked) {
    economy.locked.insert("SpC");
    economy.balance = 50;
    Send(MsgType::LoadTerravueAchievements);
    Take();
    Send(MsgType::TerravueAnimalSpeciesSelected, {{"TerravueAnimalSpecies", 2}});
    Take();
    Send(MsgType::TerravueAnimalFamilySelected);
    const std::vector<std::string> lines = Take();
    ASSERT_FALSE(lines.empty());
    // Looks for the one line at stake instead of comparing the whole list. Its fourth field has
    // turned from true to false, which shows that the lock is asked for anew and not remembered
    // from the first load.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "call addAnimalMenuItem ,Gamma,2,false,,0,false,SpC"),
        lines.end());
    EXPECT_EQ(lines.back(), "call updateUI");
}

TEST_F(CardsTest, TemplateAndExitOpenTheEditor) {
    struct Case {
        bool select;
        int32_t message;
        bool open;
        // Holds the whole expected line, not just the number.
        const char* guid;
    };
    // Without a chosen species the template message carries 0; with Alpha chosen it carries her
    // GUID, 100. The exit carries 0 even though Alpha is chosen, so leaving the cards does not
    // take the choice along.
    const Case cases[] = {
        {false, MsgType::TerravueTemplateIDSelected, false, "SetTemplateID 0"},
        {true, MsgType::TerravueTemplateIDSelected, true, "SetTemplateID 100"},
        {true, MsgType::TerravueExit, true, "SetTemplateID 0"},
    };
    for (const Case& c : cases) {
        // One screen object serves all three cases. The case before has left the cards, so the
        // state is set and the cards are loaded again before the next message.
        machine.SetState(1);
        Send(MsgType::LoadTerravueAchievements);
        if (c.select) {
            Send(MsgType::TerravueAnimalSpeciesSelected, {{"TerravueAnimalSpecies", 0}});
        }
        // Set after the load, so that the case alone decides whether the movie counts as open. A
        // closed movie gets no CloseGUI, but the rest of the way to the editor is the same.
        cardsMovie.SetVisible(c.open);
        Take();
        Send(c.message);
        std::vector<std::string> expected;
        if (c.open) {
            expected.push_back("CloseGUI TerravueCards");
        }
        expected.insert(expected.end(),
                        {c.guid, "animal TriggerBouncyScale", "ActivateAnimalEditor"});
        EXPECT_EQ(Take(), expected) << c.guid;
        // Once it has left, the screen no longer hears its messages. The next round shows that a
        // new load brings it back.
        EXPECT_FALSE(cards->IsSubscribed());
    }
}

class ImportList final : public IAnimalImportList {
public:
    explicit ImportList(Journal* journal) : m_journal(journal) {}
    // Copies the entries at the moment of the call, so a test that changes `items` must do so
    // before the screen is activated.
    void FillItems(const StringToken& family, std::vector<AnimalImportItem>& out) override {
        m_journal->lines.push_back(std::string("fill ") + family.CStr());
        out = items;
        ++held;
    }
    // Writes the size before clearing, so "release 2" shows that the screen gave back the full
    // list it was given.
    void ReleaseItems(std::vector<AnimalImportItem>& list) override {
        m_journal->lines.push_back("release " + std::to_string(list.size()));
        list.clear();
        --held;
    }
    // True means the folder was shown, and the path is then empty. Otherwise the path is handed
    // back so that the player can be told where to look.
    bool OpenExportFolder(std::string& folder) override {
        m_journal->lines.push_back("open folder");
        folder = unshownFolder;
        return unshownFolder.empty();
    }
    std::vector<AnimalImportItem> items;
    std::string unshownFolder; // set: the desktop cannot show this folder
    // Fills minus releases: 1 while a screen has the list, 0 once it is given back. A list
    // released twice would make it negative, one forgotten would leave it above 0.
    int held = 0;

private:
    Journal* m_journal;
};

class ImportTest : public AnimalScreenFlowTest {
protected:
    ImportTest() : imports(&journal) {
        // Imported animals are stored under this instance, so it has to exist before the first
        // import.
        store->AddInstance(InstanceDataStore::GetGalleryRepositoryName(), UnicodeStringToken());
        AnimalImportItem first;
        first.displayName = KRUnicodeString(u"Exported");
        first.thumbnailId = 77;
        first.data = Animal(77, u"Exported");
        AnimalImportItem empty;
        empty.displayName = KRUnicodeString(u"Broken");
        empty.thumbnailId = 78;
        // The second entry has a name but no data, as a file that could not be read would; it is
        // listed all the same, yet cannot be chosen.
        imports.items = {first, empty};
        Thumbnail(77);
        AnimalImportScreen::Services services;
        services.gui = &directory;
        services.imports = &imports;
        services.infoPanel = infoPanel.get();
        services.sheets = &sheets;
        services.capacity = capacity.get();
        services.store = store.get();
        services.model = &model;
        screen = std::make_unique<AnimalImportScreen>(&bus, services);
    }
    // The movie's buttons arrive as one message type and are told apart by "UIAction"; further
    // values such as the slot go in as integers.
    void Action(const char* action, std::map<std::string, int32_t> ints = {}) {
        Send(MsgType::AnimalGalleryGUIAction, ints, {{"UIAction", action}});
    }
    ImportList imports;
    std::unique_ptr<AnimalImportScreen> screen;
};

TEST_F(ImportTest, ActivationListsTheFilesAndASecondGivesTheFirstBack) {
    Send(MsgType::ActivateAnimalImportScreen);
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "OpenGUI AnimalGallery",
                          "editor prepare",
                          "editor preview",
                          "fill Lion",
                          "call setCurrentContext 1",
                          "call addImportItem Exported,img://thumbnail/77",
                          "call addImportItem Broken,",
                          "call updateUI",
                      }));
    Send(MsgType::ActivateAnimalImportScreen);
    const std::vector<std::string> again = Take();
    ASSERT_GE(again.size(), 5u);
    // The old list goes back after the three opening lines and before the new one is filled, so
    // two lists are not held at once: the count goes from 1 to 0 and back to 1.
    EXPECT_EQ(again[3], "release 2");
    EXPECT_EQ(again[4], "fill Lion");
    EXPECT_EQ(imports.held, 1);
    screen_test::ErrorTextRecorder told(&bus);
    // This first request succeeds, as no unshown folder is set, and tells the player nothing. The
    // second one fails, which accounts for the single text expected below.
    Action("ShowExportFolder");
    imports.unshownFolder = "/home/p/My Amv Animals/";
    Action("ShowExportFolder");
    EXPECT_EQ(told.texts,
              (std::vector<std::string>{"{id:UI_FOLDER_NOT_SHOWN}/home/p/My Amv Animals/"}));
    Action("backClicked");
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"open folder", "open folder", "CloseGUI AnimalGallery",
                                        "release 2", "ActivateAnimalGalleryScreen"}));
    EXPECT_EQ(imports.held, 0);
    // The screen is closed by now, so a second Back neither sends the gallery message again nor
    // releases the list twice.
    Action("backClicked");
    EXPECT_TRUE(Take().empty());
}

// The folder's path comes from the file system in UTF-8; it is shown as the player named it.
TEST(FolderNotice, NamesTheFolderAsTheFileSystemSpellsIt) {
    KRMessageManager bus;
    screen_test::ErrorTextRecorder told(&bus);
    // An empty path stands for a folder that could not be made and has its own text. The others
    // cover plain ASCII, two-byte characters and a four-byte one, which takes two UTF-16 units and
    // would be damaged by a conversion that works unit by unit.
    const char* const folders[] = {"", "/home/p/My Amv Animals/", "/home/José/Straße/",
                                   "/home/\xF0\x9F\xA6\x81/"};
    for (const char* folder : folders) {
        TellFolderNotShown(&bus, folder);
    }
    EXPECT_EQ(told.texts, (std::vector<std::string>{
                              "{id:UI_FOLDER_NOT_MADE}",
                              "{id:UI_FOLDER_NOT_SHOWN}/home/p/My Amv Animals/",
                              "{id:UI_FOLDER_NOT_SHOWN}/home/José/Straße/",
                              "{id:UI_FOLDER_NOT_SHOWN}/home/\xF0\x9F\xA6\x81/",
                          }));
}

TEST_F(ImportTest, ImportNeedsASlotWithDataAndClosesWhenTheFamilyIsFull) {
    // Eighteen residents leave two places free in the family: the import takes one, the animal
    // added later the other.
    for (uint32_t guid = 1; guid <= 18; ++guid) {
        store->AddEntityInstanceWithGUID(kMeadow, Animal(guid, u"Resident"), false);
    }
    Send(MsgType::ActivateAnimalImportScreen);
    Take();
    // Four choices that must do nothing: no slot given, slot 2 when the two entries are 0 and 1, a
    // negative slot, and slot 1, whose entry has no data.
    Action("ImportSlotSelected");
    Action("ImportSlotSelected", {{"GUISlotID", 2}});
    Action("ImportSlotSelected", {{"GUISlotID", -1}});
    Action("ImportSlotSelected", {{"GUISlotID", 1}});
    EXPECT_TRUE(Take().empty());
    Action("ImportSlotSelected", {{"GUISlotID", 0}});
    std::vector<std::string> lines = Take();
    ASSERT_GE(lines.size(), 3u);
    // The animal enters the park under a new id from the store, 900, and not under the 77 its file
    // carries.
    EXPECT_EQ(lines[0], "editor apply 900 refresh");
    EXPECT_EQ(lines[1], "OpenGUI AnimalInfoScreen");
    EXPECT_EQ(lines.back(), "call importSucceeded");
    // Among the saved animals: the setting loaded under the hubs is the viewing pen.
    EXPECT_NE(store->FindEntityInstance(InstanceDataStore::GetGalleryRepositoryName(), 900),
              nullptr);
    EXPECT_EQ(store->FindEntityInstance(kMeadow, 900), nullptr);
    // Residents of the exhibit and animals in the gallery count together: 18 and 1 of 20 places
    // are taken.
    EXPECT_EQ(capacity->FreePlaces(StringToken("Lion")), 1);
    // The same entry cannot add its animal twice, and says why.
    Action("ImportSlotSelected", {{"GUISlotID", 0}});
    EXPECT_EQ(Take(), std::vector<std::string>{"call importRefused"});
    // A place is left: leaving the info panel keeps the import screen.
    Send(MsgType::AnimalInfoAction, {}, {{"UIAction", "Back"}});
    EXPECT_EQ(Take(), std::vector<std::string>{"CloseGUI AnimalInfoScreen"});
    // The twentieth animal fills the family. The same Back as before now closes the import screen
    // too, gives its list back and returns to the gallery, since nothing more could be brought in.
    store->AddEntityInstanceWithGUID(kMeadow, Animal(50, u"Last"), false);
    Send(MsgType::AnimalInfoAction, {}, {{"UIAction", "Back"}});
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"CloseGUI AnimalInfoScreen", "CloseGUI AnimalGallery",
                                        "release 2", "ActivateAnimalGalleryScreen"}));
}

// The file read again at the next visit gives a new map of the same animal: the park has it,
// and the player is told so instead of getting its twin. An animal of the same name that looks
// otherwise, or the same one once it has left the park, comes in.
TEST_F(ImportTest, AnAnimalTheParkHoldsAlreadyIsToldAndNotBroughtInTwice) {
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    // Counts the gallery's animals, which tells whether an import really added one, apart from
    // what the movie was told.
    auto count = [this, &gallery] {
        std::vector<uint32_t> guids;
        store->CollectEntityGUIDs(gallery, guids);
        return guids.size();
    };
    // Plays one later visit: leave the screen, put another file in the first entry, enter again
    // and choose it. The file is swapped between leaving and entering because the list is copied
    // on entry. The lines returned are those of the choice alone.
    auto visit = [this](KRIntrusivePointer<IKRPropertyContainer> file) {
        Action("backClicked");
        imports.items[0].data = std::move(file);
        Send(MsgType::ActivateAnimalImportScreen);
        Take();
        Action("ImportSlotSelected", {{"GUISlotID", 0}});
        return Take();
    };
    Send(MsgType::ActivateAnimalImportScreen);
    Take();
    Action("ImportSlotSelected", {{"GUISlotID", 0}});
    ASSERT_EQ(Take().back(), "call importSucceeded");
    ASSERT_EQ(count(), 1u);
    const uint32_t first = 900;
    ASSERT_NE(store->FindEntityInstance(gallery, first), nullptr);

    // Its coat as a list of maps, read afresh each time: equal by what they hold.
    auto withCoat = [](float shade) {
        KRIntrusivePointer<IKRPropertyContainer> animal = Animal(77, u"Exported");
        KRIntrusivePointer<KRPropertyMap> layer(new KRPropertyMap());
        KRPropertyMap::SetFloat(*layer, StringToken("Shade"), shade);
        KRIntrusivePointer<KRPropertyVector> coat(new KRPropertyVector());
        coat->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(layer.Get())));
        KRPropertyMap::SetObject(*animal, StringToken("TextureGenDescs"), coat.Get());
        return animal;
    };
    // With the first animal gone the park holds none of that name, so the next visit brings one in
    // and the count returns to 1.
    store->RemoveInstance(gallery, first);
    ASSERT_EQ(visit(withCoat(0.5f)).back(), "call importSucceeded");
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(visit(withCoat(0.5f)), std::vector<std::string>{"call importRefused"});
    EXPECT_EQ(count(), 1u);
    // Another shade is another animal, though it has the name.
    EXPECT_EQ(visit(withCoat(0.25f)).back(), "call importSucceeded");
    EXPECT_EQ(count(), 2u);
    // Kept in an exhibit, it is the park's as well; shown in the viewing pen, it is not.
    std::vector<uint32_t> guids;
    // The ids are gathered before the first removal, so the store is not changed while it is being
    // read. Afterwards the gallery is empty and what follows depends on the other two instances.
    store->CollectEntityGUIDs(gallery, guids);
    for (const uint32_t guid : guids) {
        store->RemoveInstance(gallery, guid);
    }
    store->AddInstance(InstanceDataStore::GetViewingPenName(), UnicodeStringToken());
    KRIntrusivePointer<IKRPropertyContainer> shown = withCoat(0.5f);
    store->AddEntityInstanceWithGUID(InstanceDataStore::GetViewingPenName(), shown, false);
    KRIntrusivePointer<IKRPropertyContainer> kept = withCoat(0.25f);
    // The exhibit's animal has GUID 60 and the file's has 77, so the refusal below must come from
    // what they look like. The pen's animal shares 77 with the file and still does not stand in
    // its way.
    KRPropertyMap::SetUnsignedIntValue(*kept, StringToken("GUID"), 60u);
    store->AddEntityInstanceWithGUID(kMeadow, kept, false);
    EXPECT_EQ(visit(withCoat(0.25f)), std::vector<std::string>{"call importRefused"});
    EXPECT_EQ(visit(withCoat(0.5f)).back(), "call importSucceeded");

    // The file's reader gives a token back as a property key, the park keeps it as a string
    // token: one nature all the same. Another nature is another animal.
    KRPropertyMap::SetStringToken(*kept, StringToken("Personality"),
                                  StringToken("PersonalityPlayful"));
    // Same name and coat as the animal in the exhibit, so the nature alone decides. It is stored
    // as a property key here, while the exhibit's animal has a string token: the comparison has to
    // go by the token and not by the type of the value.
    auto withNature = [&withCoat](const char* nature) {
        KRIntrusivePointer<IKRPropertyContainer> animal = withCoat(0.25f);
        animal->Set(StringToken("Personality"),
                    KRPropertyValueRef::Make(new PropertyKeyPropertyValue(StringToken(nature))));
        return animal;
    };
    EXPECT_EQ(visit(withNature("PersonalityPlayful")),
              std::vector<std::string>{"call importRefused"});
    EXPECT_EQ(visit(withNature("PersonalitySleepy")).back(), "call importSucceeded");
}

// The voice is the player's choice in the editor as much as the coat: two animals alike but
// for it are two animals, and the second comes in.
TEST_F(ImportTest, AnAnimalOfAnotherVoiceIsNotTakenForTheOneTheParkHolds) {
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    auto withVoice = [](uint32_t voice) {
        KRIntrusivePointer<IKRPropertyContainer> animal = Animal(77, u"Exported");
        KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("PersonalityAudio"), voice);
        return animal;
    };
    // Already in the gallery with voice 0, and with a GUID other than the file's, so that the
    // number cannot decide the match.
    KRIntrusivePointer<IKRPropertyContainer> kept = withVoice(0);
    KRPropertyMap::SetUnsignedIntValue(*kept, StringToken("GUID"), 60u);
    store->AddEntityInstanceWithGUID(gallery, kept, false);
    // Voice 0 equals the kept animal's and is refused; voice 2 differs and comes in. The refused
    // one goes first, while the gallery still holds just the one animal.
    for (const uint32_t voice : {0u, 2u}) {
        SCOPED_TRACE(voice);
        imports.items[0].data = withVoice(voice);
        Send(MsgType::ActivateAnimalImportScreen);
        Take();
        Action("ImportSlotSelected", {{"GUISlotID", 0}});
        const std::vector<std::string> heard = Take();
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), voice == 0 ? "call importRefused" : "call importSucceeded");
        // Leaving the screen lets the next round enter it afresh with the changed file.
        Action("backClicked");
        Take();
    }
    std::vector<uint32_t> guids;
    store->CollectEntityGUIDs(gallery, guids);
    // The kept animal and the one with voice 2; the refused import has added nothing.
    EXPECT_EQ(guids.size(), 2u);
}

class InfoTest : public AnimalScreenFlowTest {
protected:
    // Leo, 42, lives in the exhibit before the controller is built, and the machine stands in
    // state 2, where 0 leads back and 5 to the editor.
    InfoTest() {
        store->AddEntityInstanceWithGUID(kMeadow, Animal(42, u"Leo"), false);
        machine.SetState(2);
        AnimalInfoController::Services services;
        services.infoPanel = infoPanel.get();
        services.states = &machine;
        services.store = store.get();
        services.model = &model;
        info = std::make_unique<AnimalInfoController>(&bus, services);
    }
    // This message carries the GUID as a plain integer and not in a property map, so Send() cannot
    // be used for it.
    void Activate(uint32_t guid) {
        KRIntrusivePointer<IntMessage> message(
            new IntMessage(MsgType::ActivateAnimalInfoScreen, static_cast<int32_t>(guid)));
        bus.Send(message.Get());
    }
    void Act(const char* action) { Send(MsgType::AnimalInfoAction, {}, {{"UIAction", action}}); }
    std::unique_ptr<AnimalInfoController> info;
};

TEST_F(InfoTest, EditSendsTheAnimalBeforeTheEditorOpens) {
    Activate(42);
    std::vector<std::string> lines = Take();
    ASSERT_GE(lines.size(), 5u);
    // Compares the first five lines, up to the panel's context; the calls that fill the panel
    // afterwards are not at stake here.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"editor prepare", "editor preview",
                                        "editor apply 42 refresh reset", "OpenGUI AnimalInfoScreen",
                                        "call setContext 1"}));
    // The controller was given just the GUID and has found the instance that holds the animal by
    // itself.
    EXPECT_EQ(info->GetSettingName(), kMeadow);
    // An action the controller does not know leaves the panel open and the animal in place, so
    // Edit still works afterwards.
    Act("Dance");
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(info->GetGuid(), 42u);
    Act("Edit");
    // The id has to be sent before the editor is activated, or the editor would open without
    // knowing which animal to edit.
    EXPECT_EQ(Take(), (std::vector<std::string>{"SetAnimalReEditID 42", "CloseGUI AnimalInfoScreen",
                                                "ActivateAnimalEditor"}));
    // Leaving clears the animal and drops the subscriptions, so a late action from the closed
    // panel finds nothing to act on.
    EXPECT_EQ(info->GetGuid(), 0u);
    EXPECT_FALSE(info->IsSubscribed());
}

TEST_F(InfoTest, BackReturnsToTheGalleryAndAnUnknownAnimalOpensNothing) {
    // No animal has the GUID 7. The editor is prepared before the search, which leaves its two
    // lines, but no description is applied and no panel opens. The controller goes on listening,
    // so the next activation works.
    Activate(7);
    EXPECT_EQ(Take(), (std::vector<std::string>{"editor prepare", "editor preview"}));
    EXPECT_TRUE(info->IsSubscribed());
    Activate(42);
    Take();
    KRIntrusivePointer<KRPropertyMap> text(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*text, StringToken("UnicodeStringValue"),
                                    KRUnicodeString(u"Found at the river"));
    KRIntrusivePointer<KRPropertyMapMessage> backstory(
        new KRPropertyMapMessage(MsgType::ChangeBackstory, text.Get()));
    bus.Send(backstory.Get());
    // Read back from the store and not from the panel: the new backstory must be on the stored
    // animal itself to last beyond the screen.
    const KRUnicodeString* stored =
        store->FindEntityInstance(kMeadow, 42)
            ->GetValueOrDefault<KRUnicodeString>(StringToken("AnimalDisplayBackstory"), nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::u16string(stored->CStr()), u"Found at the river");
    Act("Back");
    EXPECT_EQ(Take(), (std::vector<std::string>{"CloseGUI AnimalInfoScreen",
                                                "ActivateAnimalGalleryScreen"}));
}

// The gallery's only animal, 42, in its first place.
class OneAnimalGallery final : public IGalleryAnimals {
public:
    StringToken GetAdultInstance(const StringToken&) override { return StringToken(); }
    StringToken GetBabyInstance(const StringToken&) override { return StringToken(); }
    KRUnicodeString GetBannerText(const StringToken&, bool) override { return KRUnicodeString(); }
    KRUnicodeString GetNewAnimalText(const StringToken&) override { return KRUnicodeString(); }
    void FillList(GUILayout*, const StringToken&, bool, uint32_t) override {}
    // Zero means that the place holds no animal.
    uint32_t GetAnimalAt(int32_t place) override { return place == 0 ? 42u : 0u; }
    bool IsStarAnimal(uint32_t) override { return false; }
    StringToken GetUnlockableAt(int32_t) override { return StringToken(); }
    bool TryUnlock(const StringToken&) override { return false; }
    bool IsImportAvailable() override { return false; }
};

// One slot, holding 42.
class OneAnimalExhibit final : public IExhibitSlotStore {
public:
    int32_t GetSlotCount() override { return 1; }
    uint32_t GetSlotAnimal(int32_t) override { return 42; }
    void SetSlotAnimal(int32_t, uint32_t) override {}
    void LoadCandidates(const StringToken&, std::vector<uint32_t>& out) override { out = {42}; }
    void RefreshPreview() override {}
    // Names the exhibit where 42 is stored, so that the info controller can find the animal it is
    // handed.
    StringToken GetExhibitInstance() override { return kMeadow; }
};

// The gallery's and the exhibit hub's way to the info screen: each hides and hands its animal
// to the info controller, which opens with it.
TEST_F(InfoTest, TheGalleryAndTheExhibitHubOpenTheirAnimalsInfo) {
    struct Case {
        const char* from;
        int32_t action;
        const char* press;
        // The number the screen feeds to the state machine for this press: 2 from the gallery, 19
        // from the exhibit hub.
        int32_t input;
    };
    const Case cases[] = {
        {"AnimalGallery", MsgType::AnimalGalleryGUIAction, "GallerySlotSelected", 2},
        {"ExhibitHub", MsgType::ExhibitHubGUIAction, "infoClicked", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // A browsing state whose input leads to the info screen's state with result 7.
        machine.AddState(3, 0);
        // Target 2 is the info screen's state from the fixture, so the Back at the end of the
        // round finds its transition there.
        machine.AddTransition(c.input, 7, 2);
        machine.EndState();
        machine.SetState(3);
        HubServices hub;
        hub.gui = &directory;
        hub.states = &machine;
        // Both screens are built in each round, but one is shown. The fakes are declared before
        // the screens, which keep pointers to them, and so are destroyed after them.
        OneAnimalGallery animals;
        OneAnimalExhibit slots;
        AnimalGalleryScreen gallery(&bus, hub, &animals);
        ExhibitHubScreen exhibit(&bus, hub, &slots, nullptr);
        if (std::string(c.from) == "AnimalGallery") {
            gallery.Show();
        } else {
            exhibit.Show();
        }
        Take();
        Send(c.action, {{"GUISlotID", 0}}, {{"UIAction", c.press}});
        const std::vector<std::string> lines = Take();
        // Looks for the lines one by one, because the gallery and the exhibit hub need not write
        // the same lines around them.
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("CloseGUI ") + c.from),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "editor apply 42 refresh reset"),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "OpenGUI AnimalInfoScreen"), lines.end());
        EXPECT_EQ(info->GetGuid(), 42u);
        EXPECT_EQ(info->GetSettingName(), kMeadow);
        // Closes the info panel, so the next round starts without an animal held over from this
        // one.
        Act("Back");
        Take();
    }
}

// Over the game's own table: the exhibit hub's info goes back to the exhibit hub, which shows
// again, and its Edit leads to the editor reached from the hub; neither passes the gallery.
TEST_F(InfoTest, FromTheExhibitHubBackShowsTheHubAgainAndEditLeadsOnFromIt) {
    // Takes ownership of the table the builder returns. Using the game's table instead of the
    // small one from the fixture checks the real transitions between the hub, its info and the
    // editor.
    std::unique_ptr<UIStateMachine> table(BuildUIStateMachine(&bus));
    table->SetState(ui_state::kExhibitHubAdult);
    AnimalInfoController::Services services;
    services.infoPanel = infoPanel.get();
    services.states = table.get();
    services.store = store.get();
    services.model = &model;
    // Replaces the fixture's controller, which works on the other state machine; were both alive,
    // both would answer the hub's message.
    info = std::make_unique<AnimalInfoController>(&bus, services);
    HubServices hub;
    hub.gui = &directory;
    hub.states = table.get();
    OneAnimalExhibit slots;
    ExhibitHubScreen exhibit(&bus, hub, &slots, nullptr);
    exhibit.Show();
    Take();
    // Opens the info from the hub and checks the state on the way: the hub is hidden, the animal
    // of its slot is held, and the table stands in the info state that belongs to the hub. That
    // state is what later tells Back and Edit where to lead.
    auto openInfo = [&] {
        Send(MsgType::ExhibitHubGUIAction, {}, {{"UIAction", "infoClicked"}});
        EXPECT_FALSE(exhibit.IsShown());
        EXPECT_EQ(info->GetGuid(), 42u);
        EXPECT_EQ(table->GetCurrentStateId(), ui_state::kInfoHubAdult);
        Take();
    };
    for (const char* back : {"Back", ""}) {
        SCOPED_TRACE(back);
        openInfo();
        Act(back);
        // The hub is opened directly and ActivateAnimalGalleryScreen is absent, unlike the Back
        // from the fixture's state 2.
        EXPECT_EQ(Take(),
                  (std::vector<std::string>{"CloseGUI AnimalInfoScreen", "OpenGUI ExhibitHub"}));
        EXPECT_TRUE(exhibit.IsShown());
        EXPECT_EQ(table->GetCurrentStateId(), ui_state::kExhibitHubAdult);
        EXPECT_EQ(info->GetGuid(), 0u);
        EXPECT_FALSE(info->IsSubscribed());
    }
    openInfo();
    Act("Edit");
    // The messages are the same as for an Edit from the gallery. The difference lies in the state
    // reached, the hub's own editor state, while the hub itself stays hidden.
    EXPECT_EQ(Take(), (std::vector<std::string>{"SetAnimalReEditID 42", "CloseGUI AnimalInfoScreen",
                                                "ActivateAnimalEditor"}));
    EXPECT_FALSE(exhibit.IsShown());
    EXPECT_EQ(table->GetCurrentStateId(), ui_state::kEditorHubAdult);
}

} // namespace animal_flow_test
