/*
 * Assembles the game's GUI objects by number and wires them to one another. The constructor walks
 * the slots upward from 1, and BuildOwnMember creates what belongs in each one from the caller's
 * services plus the raw pointers cached by earlier slots; a slot it declines goes to the optional
 * maker. Ownership sits in m_members, while the typed m_ fields only observe, so they are valid
 * just as long as their slot is filled. Two small shared objects, m_returnSetting and
 * m_animalSelection, are handed out by address and connect screens that never see each other. The
 * destructor empties the slots in a set order, because members keep pointers to other members.
 */
#include "ui/GUIScreenRegistry.h"

#include "ui/AnimalSlotPanel.h"
#include "ui/FamilyAnimalQuery.h"
#include "ui/HeaderFeed.h"
#include "ui/InventoryItemLister.h"
#include "ui/SettingGUISetup.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/screens/AchievementScreens.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "ui/screens/AnimalScreens.h"
#include "ui/screens/ChallengeScreens.h"
#include "ui/screens/ErrorMessageDialog.h"
#include "ui/screens/ExhibitHubScreens.h"
#include "ui/screens/ExhibitPauseScreen.h"
#include "ui/screens/GUIMessageSwitch.h"
#include "ui/screens/HelpScreens.h"
#include "ui/screens/HubScreens.h"
#include "ui/screens/KeeperPromotion.h"
#include "ui/screens/LanguageSelection.h"
#include "ui/screens/LetterboxOverlay.h"
#include "ui/screens/PhotoBrowserScreen.h"
#include "ui/screens/PhotoRelays.h"
#include "ui/screens/PhotoSlotsListener.h"
#include "ui/screens/StatsScreen.h"
#include "ui/screens/TallyScreen.h"
#include "ui/screens/TextPopUp.h"
#include "ui/screens/ToolWellAnimalPanel.h"
#include "ui/screens/ToolWellCountersListener.h"
#include "ui/screens/ToolWellScreen.h"
#include "ui/screens/TutorialScreens.h"

#include <cstdio>

namespace {

// Gives a screen or helper of any type the common virtual destructor, so that T need not derive
// from GUIRegistryMember itself. For slots the registry builds, GetMember therefore returns this
// wrapper and not the screen; the typed getters are the way to the object.
template <class T>
class HeldMember final : public GUIRegistryMember {
public:
    explicit HeldMember(std::unique_ptr<T> object) : m_object(std::move(object)) {}
    T* Get() const { return m_object.get(); }

private:
    std::unique_ptr<T> m_object;
};

// Moves the object into the slot and returns a plain pointer to it. The pointer is read before the
// move, since the move leaves the argument null; the object itself stays at the same address. The
// result is valid until the slot is reset or refilled, and the caller must not delete it.
template <class T>
T* Hold(std::unique_ptr<GUIRegistryMember>& slot, std::unique_ptr<T> object) {
    T* held = object.get();
    slot = std::make_unique<HeldMember<T>>(std::move(object));
    return held;
}

} // namespace

// Decides anew at each call, so a screen built before the gallery follows the switch without being
// told. Once the gallery is set, the fallback is no longer asked, even if the gallery answers with
// an empty token. With neither set, the result is a default token.
StringToken GUIScreenRegistry::GallerySelection::GetCurrentAnimal() const {
    const ICurrentAnimalSelection* selection = gallery != nullptr ? gallery : fallback;
    return selection != nullptr ? selection->GetCurrentAnimal() : StringToken();
}

GUIScreenRegistry::GUIScreenRegistry(const Services& services) {
    m_animalSelection.fallback = services.animalSelection;
    // The feeds have to exist before the loop, because the header in slot 3 takes both as raw
    // pointers, progress first and total second.
    m_rankFeeds[0] = std::make_unique<RankProgressFeed>();
    m_rankFeeds[1] = std::make_unique<RankTotalFeed>();
    // Ascending order is what makes the cached pointers usable: a member can only be given members
    // with lower numbers. The maker is asked only after BuildOwnMember has declined, so it cannot
    // replace a member the registry builds; without a maker the declined slot stays empty.
    for (int32_t slot = 1; slot <= kMemberCount; ++slot) {
        if (!BuildOwnMember(slot, services) && services.makeMember) {
            m_members[slot] = services.makeMember(slot);
        }
    }
}

// Fills one slot and caches a typed pointer where later slots or a getter need it. The build order
// comes from the slot numbers and not from the order of the cases: the pause screen (28) stands
// above the slot panel (12) here, yet is built after it. When adding or renumbering a member, keep
// its number above those of all the members it takes, or it receives null.
bool GUIScreenRegistry::BuildOwnMember(int32_t slot, const Services& services) {
    // There is no separate service for the GUI manager; it comes from the main menu's services, as
    // does the state machine further down. Leaving these unset there affects the other screens
    // too.
    IGuiManager* gui = services.mainMenu.gui;
    switch (slot) {
    case kItemInfo:
        m_itemInfo = Hold(m_members[slot],
                          std::make_unique<UIItemInfoProvider>(services.unlocks, services.tasks));
        return true;
    case kHeader:
        m_header = Hold(m_members[slot],
                        std::make_unique<HeaderFeed>(services.economy, services.catalog,
                                                     m_rankFeeds[0].get(), m_rankFeeds[1].get()));
        return true;
    case kAnimalInfo: {
        AnimalInfoScreen::Services info;
        info.gui = gui;
        info.catalog = services.catalog;
        info.items = services.inventoryItems;
        info.instances = services.instanceDirectory;
        info.header = m_header;
        // The address of the forwarding object is passed, since the gallery only arrives in slot
        // 49, long after this panel in slot 8. A direct pointer taken here could never lead to the
        // gallery.
        info.selection = &m_animalSelection;
        info.itemInfo = m_itemInfo;
        m_animalInfo =
            Hold(m_members[slot], std::make_unique<AnimalInfoScreen>(services.messages, info));
        return true;
    }
    // Needs the item info of slot 1, and is itself cached for the tool well (18) and the keeper
    // promotion (43).
    case kInventoryLister:
        m_lister = Hold(m_members[slot],
                        std::make_unique<InventoryItemLister>(m_itemInfo, services.exhibit));
        return true;
    // The result of Hold is dropped here, as no later member takes this panel and it has no typed
    // getter. It is still owned by its slot and reachable through GetMember.
    case kToolWellAnimalPanel:
        Hold(m_members[slot],
             std::make_unique<ToolWellAnimalPanel>(services.messages, gui, m_animalInfo));
        return true;
    case kToolWell: {
        ToolWellScreen::Services toolWell;
        toolWell.gui = gui;
        toolWell.exhibit = services.exhibit;
        toolWell.header = m_header;
        toolWell.lister = m_lister;
        toolWell.families = services.families;
        m_toolWell =
            Hold(m_members[slot], std::make_unique<ToolWellScreen>(services.messages, toolWell));
        return true;
    }
    case kLetterbox:
        Hold(m_members[slot], std::make_unique<LetterboxOverlay>(services.messages));
        return true;
    case kToolWellCounters:
        Hold(m_members[slot],
             std::make_unique<ToolWellCountersListener>(services.messages, gui, m_header));
        return true;
    case kPhotoSlots:
        Hold(m_members[slot],
             std::make_unique<PhotoSlotsListener>(services.messages, gui, services.album));
        return true;
    case kPhotoFreeze:
        Hold(m_members[slot],
             std::make_unique<PhotoFreezeRelay>(services.messages, services.delays));
        return true;
    case kAutoTracking:
        Hold(m_members[slot],
             std::make_unique<AutoTrackingRelay>(services.messages, services.entities));
        return true;
    case kMainMenu:
        m_mainMenu = Hold(m_members[slot],
                          std::make_unique<MainMenuScreen>(services.messages, services.mainMenu));
        return true;
    case kSettingGUISetup:
        m_settingSetup =
            Hold(m_members[slot], std::make_unique<SettingGUISetup>(
                                      services.messages, services.instances, services.resources,
                                      services.editorSession, services.familyInfo));
        return true;
    case kAnimalEditor: {
        // Works on a copy of the caller's editor services. The four fields set below replace
        // whatever the caller put there; the remaining ones pass through unchanged.
        AnimalEditorScreen::Services editor = services.animalEditor;
        editor.gui = gui;
        editor.animalInfo = m_animalInfo;
        editor.itemInfo = m_itemInfo;
        editor.states = services.mainMenu.states;
        m_animalEditor = Hold(
            m_members[slot],
            std::make_unique<AnimalEditorScreen>(services.messages, services.editorModel, editor));
        return true;
    }
    case kLoadingScreen:
        m_loading = Hold(m_members[slot],
                         std::make_unique<LoadingScreen>(services.messages, gui, services.resources,
                                                         services.instanceDirectory, m_header));
        return true;
    case kHintScreen:
        m_hint = Hold(m_members[slot],
                      std::make_unique<HintScreen>(services.messages, gui, services.resources,
                                                   services.developerMode));
        return true;
    case kExhibitPause: {
        ExhibitPauseScreen::Services pause;
        pause.gui = gui;
        pause.unlocks = services.unlocks;
        pause.exhibit = services.exhibit;
        pause.header = m_header;
        pause.states = services.mainMenu.states;
        pause.editorSession = services.editorSession;
        pause.viewingPen = services.viewingPen;
        // The pause screen, the exhibit hub and the tutorial hub share this one holder, so a
        // setting recorded by one can be read by another. It belongs to the registry and has to
        // outlive all three.
        pause.returnSetting = &m_returnSetting;
        pause.magicMoments = services.magicMoments;
        pause.slotPanel = m_slotPanel;
        m_exhibitPause =
            Hold(m_members[slot], std::make_unique<ExhibitPauseScreen>(services.messages, pause));
        return true;
    }
    case kTextPopUp:
        m_textPopUp =
            Hold(m_members[slot],
                 std::make_unique<TextPopUp>(services.messages, gui, services.messageBoxesAllowed,
                                             services.shownPopUps));
        return true;
    case kStats: {
        StatsScreen::Services stats;
        stats.gui = gui;
        stats.zooPage = services.zooStats;
        stats.exhibitPage = services.exhibitStats;
        stats.zooName = services.zooName;
        stats.exhibit = services.exhibit;
        stats.header = m_header;
        stats.states = services.mainMenu.states;
        m_stats = Hold(m_members[slot], std::make_unique<StatsScreen>(services.messages, stats));
        return true;
    }
    case kMessageSwitch:
        m_messageSwitch =
            Hold(m_members[slot], std::make_unique<GUIMessageSwitch>(services.messages));
        m_messageSwitch->AddGameRows();
        return true;
    case kLanguageSelection:
        m_language =
            Hold(m_members[slot],
                 std::make_unique<LanguageSelection>(services.messages, gui, services.resources,
                                                     services.userSettings, services.volume));
        return true;
    // Has no public getter, but must come before the status overlay (25) and the tally (27), which
    // both take the cached pointer.
    case kChallengeTitle:
        m_challengeTitle =
            Hold(m_members[slot],
                 std::make_unique<ChallengeTitleSource>(services.messages, services.challenges));
        return true;
    case kChallengeStatus:
        m_challengeStatus = Hold(
            m_members[slot], std::make_unique<ChallengeStatusOverlay>(
                                 services.messages, gui, m_challengeTitle, services.challenges));
        return true;
    case kChallengeBrowser: {
        ChallengeBrowser::Services browser;
        browser.gui = gui;
        browser.challenges = services.challenges;
        browser.records = services.challengeRecords;
        browser.exhibit = services.exhibit;
        browser.itemInfo = m_itemInfo;
        browser.magicMoments = services.magicMoments;
        m_challengeBrowser =
            Hold(m_members[slot], std::make_unique<ChallengeBrowser>(services.messages, browser));
        return true;
    }
    case kAchievementPopups: {
        AchievementPopups::Services popups;
        popups.gui = gui;
        popups.exhibit = services.exhibit;
        popups.achievements = services.achievements;
        popups.states = services.mainMenu.states;
        m_achievementPopups =
            Hold(m_members[slot], std::make_unique<AchievementPopups>(services.messages, popups));
        return true;
    }
    case kAchievementBrowser: {
        AchievementBrowserScreen::Services browser;
        browser.gui = gui;
        browser.header = m_header;
        browser.zooIndex = services.zooIndex;
        browser.achievements = services.achievements;
        browser.catalog = services.catalog;
        browser.gallery = services.achievementGallery;
        m_achievementBrowser =
            Hold(m_members[slot],
                 std::make_unique<AchievementBrowserScreen>(services.messages, browser));
        return true;
    }
    case kFamilyFilters:
        m_familyFilters =
            Hold(m_members[slot], std::make_unique<FamilyFilterSet>(services.unlocks));
        return true;
    // Takes the filter set from slot 6 and is in turn taken by the slot panel in slot 12, so these
    // three numbers must keep their relative order.
    case kFamilyQuery:
        m_familyQuery =
            Hold(m_members[slot],
                 std::make_unique<FamilyAnimalQuery>(services.instances, m_familyFilters));
        return true;
    case kFamilyCapacity:
        m_familyCapacity =
            Hold(m_members[slot],
                 std::make_unique<FamilyCapacity>(services.messages, services.instances));
        return true;
    // Brings together the item info (1), the query (7) and the capacity (11). Its own pointer goes
    // on to the pause screen, the keeper promotion, the tally and the exhibit hub, the last three
    // using it in different roles.
    case kAnimalSlotPanel: {
        AnimalSlotPanel::Services panel;
        panel.store = services.instances;
        panel.unlockNotifier = services.unlockNotifier;
        panel.catalog = services.catalog;
        panel.query = m_familyQuery;
        panel.itemInfo = m_itemInfo;
        panel.exhibit = services.exhibit;
        panel.slots = services.exhibitSlots;
        panel.capacity = m_familyCapacity;
        m_slotPanel = Hold(m_members[slot], std::make_unique<AnimalSlotPanel>(panel));
        return true;
    }
    case kTerravueCards: {
        TerravueCardsScreen::Services cards;
        cards.gui = gui;
        cards.sheets = services.factSheets;
        cards.itemInfo = m_itemInfo;
        cards.unlocker = services.tokenUnlocker;
        cards.header = m_header;
        cards.states = services.mainMenu.states;
        cards.store = services.instances;
        cards.model = services.screenEditor;
        m_terravueCards =
            Hold(m_members[slot], std::make_unique<TerravueCardsScreen>(services.messages, cards));
        return true;
    }
    case kAnimalImport: {
        AnimalImportScreen::Services import;
        import.gui = gui;
        import.imports = services.animalImports;
        import.infoPanel = m_animalInfo;
        import.header = m_header;
        import.sheets = services.factSheets;
        import.capacity = m_familyCapacity;
        import.store = services.instances;
        import.model = services.screenEditor;
        m_animalImport =
            Hold(m_members[slot], std::make_unique<AnimalImportScreen>(services.messages, import));
        return true;
    }
    // Creates no panel of its own: it receives the one built in slot 8, which the tool-well animal
    // panel, the animal editor and the import screen also share.
    case kAnimalInfoController: {
        AnimalInfoController::Services info;
        info.infoPanel = m_animalInfo;
        info.states = services.mainMenu.states;
        info.store = services.instances;
        info.model = services.screenEditor;
        m_animalInfoController =
            Hold(m_members[slot], std::make_unique<AnimalInfoController>(services.messages, info));
        return true;
    }
    case kKeeperPromotion: {
        KeeperPromotion::Services promotion;
        promotion.gui = gui;
        promotion.header = m_header;
        promotion.lister = m_lister;
        promotion.achievements = services.achievements;
        promotion.challenges = services.challenges;
        promotion.exhibit = services.exhibit;
        promotion.unlocks = services.unlocks;
        // A list from the caller takes precedence; otherwise the slot panel, built earlier in slot
        // 12, serves as the list.
        promotion.animalSlots =
            services.animalSlots != nullptr ? services.animalSlots : m_slotPanel;
        promotion.animalParts = services.animalParts;
        m_keeperPromotion =
            Hold(m_members[slot], std::make_unique<KeeperPromotion>(services.messages, promotion,
                                                                    services.messageBoxesAllowed));
        return true;
    }
    case kTally: {
        TallyScreen::Services tally;
        tally.gui = gui;
        tally.records = services.medalRecords;
        tally.animals = services.tallyAnimals != nullptr ? services.tallyAnimals : m_slotPanel;
        tally.title = m_challengeTitle;
        tally.header = m_header;
        Hold(m_members[slot], std::make_unique<TallyScreen>(services.messages, tally));
        return true;
    }
    case kPhotoBrowser: {
        PhotoBrowserScreen::Services photos;
        photos.gui = gui;
        photos.album = services.photoAlbum;
        photos.header = m_header;
        photos.states = services.mainMenu.states;
        Hold(m_members[slot], std::make_unique<PhotoBrowserScreen>(services.messages, photos));
        return true;
    }
    // The four hubs share the same basic services and differ only in the extras added below. The
    // slot number picks the class, with the family hub as the last branch, so a further case label
    // added to this group needs its own test or it would become a second family hub.
    case kExhibitHub:
    case kAnimalGallery:
    case kZooHub:
    case kFamilyHub: {
        HubServices hub;
        hub.gui = gui;
        hub.families = services.hubFamilies;
        hub.save = services.hubSave;
        hub.editor = services.hubEditor;
        hub.states = services.mainMenu.states;
        hub.header = m_header;
        if (slot == kZooHub) {
            Hold(m_members[slot], std::make_unique<ZooHubScreen>(services.messages, hub));
        } else if (slot == kExhibitHub) {
            hub.returnSetting = &m_returnSetting;
            Hold(m_members[slot], std::make_unique<ExhibitHubScreen>(services.messages, hub,
                                                                     services.hubExhibitSlots,
                                                                     services.random, m_slotPanel));
        } else if (slot == kAnimalGallery) {
            // From this assignment on, GetCurrentAnimal answers from the gallery for every holder
            // of m_animalSelection, including the animal info panel built 41 slots earlier.
            m_animalSelection.gallery =
                Hold(m_members[slot], std::make_unique<AnimalGalleryScreen>(
                                          services.messages, hub, services.galleryAnimals));
        } else {
            Hold(m_members[slot], std::make_unique<FamilyHubScreen>(services.messages, hub));
        }
        return true;
    }
    case kMagicMoments:
        Hold(m_members[slot], std::make_unique<MagicMomentOverlay>(services.messages, gui));
        return true;
    case kTutorialHub: {
        TutorialHubScreen::Services tutorial;
        tutorial.gui = gui;
        tutorial.states = services.mainMenu.states;
        tutorial.developerMode = services.developerMode;
        tutorial.exhibit = &m_returnSetting;
        Hold(m_members[slot], std::make_unique<TutorialHubScreen>(services.messages, tutorial));
        return true;
    }
    case kErrorMessage:
        m_errorMessage =
            Hold(m_members[slot], std::make_unique<ErrorMessageDialog>(services.messages, gui));
        return true;
    // Reached for slots 2, 4, 5, 9, 10, 14, 15, 16, 34 and 52; false sends the constructor to the
    // maker. A case added for one of them takes that slot away from the maker.
    default:
        return false;
    }
}

// Dependents come before what they point to where both are listed: the slot panel (12) before the
// query (7), and the query before the filters (6). Slots 9 and 34 are filled by the maker and may
// be empty, which makes their reset a no-op. Members outside the list are still alive at this
// stage, such as the tool well (18) with its pointers to the header and the lister, so their
// destructors must not use those pointers.
const std::array<int32_t, 8>& GUIScreenRegistry::HeapDestructionOrder() {
    static const std::array<int32_t, 8> order{34, 3, 13, 12, 9, 8, 7, 6};
    return order;
}

GUIScreenRegistry::~GUIScreenRegistry() {
    // Unhooked first, so that a selection query made during teardown goes to the fallback and
    // never to a gallery that is being destroyed.
    m_animalSelection.gallery = nullptr;
    for (int32_t slot : HeapDestructionOrder()) {
        m_members[slot].reset();
    }
    // Cleared before the last loop, so the getters that return these fields give null while the
    // remaining members are destroyed.
    m_mainMenu = nullptr;
    m_settingSetup = nullptr;
    m_itemInfo = nullptr;
    m_header = nullptr;
    m_animalInfo = nullptr;
    m_lister = nullptr;
    m_toolWell = nullptr;
    m_loading = nullptr;
    m_hint = nullptr;
    m_errorMessage = nullptr;
    m_exhibitPause = nullptr;
    m_textPopUp = nullptr;
    m_stats = nullptr;
    m_messageSwitch = nullptr;
    m_language = nullptr;
    m_challengeTitle = nullptr;
    m_challengeStatus = nullptr;
    m_challengeBrowser = nullptr;
    m_achievementPopups = nullptr;
    m_achievementBrowser = nullptr;
    m_keeperPromotion = nullptr;
    m_familyFilters = nullptr;
    m_familyQuery = nullptr;
    m_familyCapacity = nullptr;
    m_slotPanel = nullptr;
    m_terravueCards = nullptr;
    m_animalImport = nullptr;
    m_animalInfoController = nullptr;
    // Going backwards removes users before what they use: the tally (27) and the status overlay
    // (25) go before the title source (24), and the item info (1) goes last. Slots emptied above
    // are skipped in effect, as resetting null does nothing. Doing this in the body matters,
    // because m_returnSetting and m_animalSelection are declared after m_members and would
    // otherwise be destroyed before the screens that point to them.
    for (int32_t slot = kMemberCount; slot >= 1; --slot) {
        m_members[slot].reset();
    }
}

// Slot numbers index the array directly, which is why it has 54 entries and entry 0 is never
// filled. Both 0 and 54 give null.
GUIRegistryMember* GUIScreenRegistry::GetMember(int32_t slot) const {
    return slot >= 1 && slot <= kMemberCount ? m_members[slot].get() : nullptr;
}

int32_t GUIScreenRegistry::GetBuiltCount() const {
    int32_t count = 0;
    // Also visits the unused entry 0, which is null and adds nothing, so the count cannot exceed
    // 53. Without a maker it is 43.
    for (const auto& member : m_members) {
        count += member != nullptr ? 1 : 0;
    }
    return count;
}

std::string GUIScreenRegistry::Describe() const {
    // The longest text, with 53 of 53, takes 34 characters and the terminator, so 64 bytes leave
    // room to spare.
    char line[64];
    std::snprintf(line, sizeof(line), "GUIScreenRegistry %d of %d members", GetBuiltCount(),
                  kMemberCount);
    return line;
}
