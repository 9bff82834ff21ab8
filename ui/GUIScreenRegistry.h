#pragma once

#include "ui/AwardScreenServices.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/ScreenProgressServices.h"
#include "ui/screens/AnimalEditorScreen.h"
#include "ui/screens/MainMenuScreen.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class AchievementBrowserScreen;
class AchievementPopups;
class AnimalImportScreen;
class AnimalInfoController;
class AnimalInfoScreen;
class AnimalSlotPanel;
class FamilyAnimalQuery;
class FamilyCapacity;
class FamilyFilterSet;
class IAnimalEditorModel;
class IAnimalScreenEditor;
class IAnimalImportList;
class IExhibitSlotList;
class IFamilyFactSheets;
class ITokenUnlocker;
class IUnlockNotifier;
class TerravueCardsScreen;
class ChallengeBrowser;
class ChallengeStatusOverlay;
class ShownPopUps;
class ChallengeTitleSource;
class KeeperPromotion;
class AutoTrackingRelay;
class DelayCallbackList;
class IAnimalFamilyCatalog;
class IChallengeMedalRecords;
class IExhibitSlotStore;
class IGalleryAnimals;
class IRandomGenerator;
class AnimalGalleryScreen;
class IHubEditorSession;
class IHubFamilyCatalog;
class IHubSaveData;
class IPhotoBrowserAlbum;
class ITallyAnimalList;
class IExhibitContext;
class IPhotoAlbumCounts;
class IPointerEntityLookup;
class InventoryItemLister;
class LetterboxOverlay;
class PhotoFreezeRelay;
class PhotoSlotsListener;
class ToolWellAnimalPanel;
class ToolWellCountersListener;
class ToolWellScreen;
class ErrorMessageDialog;
class ExhibitPauseScreen;
class GUIMessageSwitch;
class IMasterVolume;
class LanguageSelection;
class StatsScreen;
class TextPopUp;
class HeaderFeed;
class HintScreen;
class ICurrentAnimalSelection;
class ICurrentFamilyHolder;
class IDeveloperModeFlag;
class IGuiManager;
class IHeaderEconomy;
class IInstanceDirectory;
class IInventoryItemLookup;
class IResourceRequester;
class IScreenFamilyCatalog;
class ITaskTitleLookup;
class IStatPage;
class IUnlockState;
class InstanceDataStore;
class KRMessageManager;
class LoadingScreen;
class MainMenuScreen;
class RankFeed;
class SettingGUISetup;
class UIItemInfoProvider;

// One member of the registry as it holds it: a screen, a panel or a shared helper.
class GUIRegistryMember {
public:
    virtual ~GUIRegistryMember() = default;
};

// Holds every screen of the game, builds them in a fixed order (shared members first, since
// later screens get pointers to them) and destroys them in the order they rely on. A member
// whose screen is not built yet is an empty slot.
class GUIScreenRegistry {
public:
    static constexpr int32_t kMemberCount = 53;
    static constexpr int32_t kMainMenu = 19;
    static constexpr int32_t kSettingGUISetup = 20;
    static constexpr int32_t kAnimalEditor = 21;
    static constexpr int32_t kItemInfo = 1;
    static constexpr int32_t kHeader = 3;
    static constexpr int32_t kAnimalInfo = 8;
    static constexpr int32_t kInventoryLister = 13;
    static constexpr int32_t kToolWellAnimalPanel = 17;
    static constexpr int32_t kToolWell = 18;
    static constexpr int32_t kLetterbox = 23;
    static constexpr int32_t kToolWellCounters = 32;
    static constexpr int32_t kPhotoSlots = 37;
    static constexpr int32_t kPhotoFreeze = 44;
    static constexpr int32_t kAutoTracking = 45;
    static constexpr int32_t kLoadingScreen = 22;
    static constexpr int32_t kHintScreen = 35;
    static constexpr int32_t kErrorMessage = 53;
    static constexpr int32_t kExhibitPause = 28;
    static constexpr int32_t kTextPopUp = 33;
    static constexpr int32_t kStats = 38;
    static constexpr int32_t kMessageSwitch = 39;
    static constexpr int32_t kLanguageSelection = 40;
    static constexpr int32_t kChallengeTitle = 24;
    static constexpr int32_t kChallengeStatus = 25;
    static constexpr int32_t kChallengeBrowser = 26;
    static constexpr int32_t kAchievementPopups = 29;
    static constexpr int32_t kAchievementBrowser = 30;
    static constexpr int32_t kKeeperPromotion = 43;
    static constexpr int32_t kFamilyFilters = 6;
    static constexpr int32_t kFamilyQuery = 7;
    static constexpr int32_t kFamilyCapacity = 11;
    static constexpr int32_t kAnimalSlotPanel = 12;
    static constexpr int32_t kTerravueCards = 31;
    static constexpr int32_t kAnimalImport = 41;
    static constexpr int32_t kAnimalInfoController = 42;
    static constexpr int32_t kTally = 27;
    static constexpr int32_t kPhotoBrowser = 36;
    static constexpr int32_t kZooHub = 46;
    static constexpr int32_t kFamilyHub = 47;
    static constexpr int32_t kExhibitHub = 48;
    static constexpr int32_t kAnimalGallery = 49;
    static constexpr int32_t kMagicMoments = 50;
    static constexpr int32_t kTutorialHub = 51;

    // Makes the member of a slot the registry does not build itself; null leaves it empty.
    using MemberMaker = std::function<std::unique_ptr<GUIRegistryMember>(int32_t slot)>;

    struct Services {
        KRMessageManager* messages = nullptr;
        MainMenuScreen::Services mainMenu;
        InstanceDataStore* instances = nullptr;
        IResourceRequester* resources = nullptr;
        ICurrentFamilyHolder* editorSession = nullptr;
        ICurrentFamilyHolder* familyInfo = nullptr;
        // The progress and data the shared screen objects read; null parts show nothing.
        IHeaderEconomy* economy = nullptr;
        IScreenFamilyCatalog* catalog = nullptr;
        IUnlockState* unlocks = nullptr;
        ITaskTitleLookup* tasks = nullptr;
        IDeveloperModeFlag* developerMode = nullptr;
        IInventoryItemLookup* inventoryItems = nullptr;
        ICurrentAnimalSelection* animalSelection = nullptr;
        IInstanceDirectory* instanceDirectory = nullptr;
        // What the exhibit-play screens read; null parts show nothing.
        IExhibitContext* exhibit = nullptr;
        IAnimalFamilyCatalog* families = nullptr;
        IPhotoAlbumCounts* album = nullptr;
        DelayCallbackList* delays = nullptr;
        IPointerEntityLookup* entities = nullptr;
        // What the pause, statistics and options screens read and write; null parts do nothing.
        IViewingPenSelector* viewingPen = nullptr;
        IMagicMomentCanceller* magicMoments = nullptr;
        IUserSettingsStore* userSettings = nullptr;
        IMasterVolume* volume = nullptr;
        IZooNameSource* zooName = nullptr;
        const IStatPage* zooStats = nullptr;
        const IStatPage* exhibitStats = nullptr;
        // The game's tasks as the challenge and award screens read them; null parts show nothing.
        const IChallengeTaskRegistry* challenges = nullptr;
        IChallengeRecords* challengeRecords = nullptr;
        const IAchievementRegistry* achievements = nullptr;
        IAchievementGallery* achievementGallery = nullptr;
        IZooIndexSource* zooIndex = nullptr;
        const IAnimalSlotList* animalSlots = nullptr;
        const IAnimalPartUnlockSource* animalParts = nullptr;
        // What the animal cards, the partner cards, the import and the info screens use; null
        // parts show or do nothing. Without animalSlots the keeper promotion reads the slot
        // panel's.
        IExhibitSlotList* exhibitSlots = nullptr;
        IAnimalImportList* animalImports = nullptr;
        IUnlockNotifier* unlockNotifier = nullptr;
        ITokenUnlocker* tokenUnlocker = nullptr;
        IFamilyFactSheets* factSheets = nullptr;
        IAnimalScreenEditor* screenEditor = nullptr;
        // The animal editor's model, session and stores; the registry adds the GUI manager, the
        // state machine, the item-info provider and the animal info panel.
        IAnimalEditorModel* editorModel = nullptr;
        AnimalEditorScreen::Services animalEditor;
        // What the menu hubs, the photo browser and the tally use; null parts do nothing, but
        // without tallyAnimals the tally lists the exhibit's animals through the slot panel.
        IHubFamilyCatalog* hubFamilies = nullptr;
        IHubSaveData* hubSave = nullptr;
        IHubEditorSession* hubEditor = nullptr;
        IPhotoBrowserAlbum* photoAlbum = nullptr;
        IChallengeMedalRecords* medalRecords = nullptr;
        ITallyAnimalList* tallyAnimals = nullptr;
        IExhibitSlotStore* hubExhibitSlots = nullptr;
        IGalleryAnimals* galleryAnimals = nullptr;
        IRandomGenerator* random = nullptr;
        // The zoo's record of the "ShowOnce" pop-ups seen.
        ShownPopUps* shownPopUps = nullptr;
        // Whether message boxes start allowed.
        bool messageBoxesAllowed = true;
        MemberMaker makeMember;
    };

    explicit GUIScreenRegistry(const Services& services);
    virtual ~GUIScreenRegistry();
    GUIScreenRegistry(const GUIScreenRegistry&) = delete;
    GUIScreenRegistry& operator=(const GUIScreenRegistry&) = delete;

    // 1 ... kMemberCount; null for an empty slot or another number.
    GUIRegistryMember* GetMember(int32_t slot) const;
    int32_t GetBuiltCount() const;
    MainMenuScreen* GetMainMenu() const { return m_mainMenu; }
    SettingGUISetup* GetSettingGUISetup() const { return m_settingSetup; }
    UIItemInfoProvider* GetItemInfo() const { return m_itemInfo; }
    HeaderFeed* GetHeaderFeed() const { return m_header; }
    AnimalInfoScreen* GetAnimalInfoScreen() const { return m_animalInfo; }
    InventoryItemLister* GetInventoryLister() const { return m_lister; }
    ToolWellScreen* GetToolWell() const { return m_toolWell; }
    LoadingScreen* GetLoadingScreen() const { return m_loading; }
    HintScreen* GetHintScreen() const { return m_hint; }
    ErrorMessageDialog* GetErrorMessageDialog() const { return m_errorMessage; }
    ExhibitPauseScreen* GetExhibitPause() const { return m_exhibitPause; }
    TextPopUp* GetTextPopUp() const { return m_textPopUp; }
    StatsScreen* GetStats() const { return m_stats; }
    GUIMessageSwitch* GetMessageSwitch() const { return m_messageSwitch; }
    LanguageSelection* GetLanguageSelection() const { return m_language; }
    ChallengeStatusOverlay* GetChallengeStatus() const { return m_challengeStatus; }
    ChallengeBrowser* GetChallengeBrowser() const { return m_challengeBrowser; }
    AchievementPopups* GetAchievementPopups() const { return m_achievementPopups; }
    AchievementBrowserScreen* GetAchievementBrowser() const { return m_achievementBrowser; }
    KeeperPromotion* GetKeeperPromotion() const { return m_keeperPromotion; }
    FamilyAnimalQuery* GetFamilyQuery() const { return m_familyQuery; }
    FamilyCapacity* GetFamilyCapacity() const { return m_familyCapacity; }
    AnimalSlotPanel* GetAnimalSlotPanel() const { return m_slotPanel; }
    TerravueCardsScreen* GetTerravueCards() const { return m_terravueCards; }
    AnimalImportScreen* GetAnimalImport() const { return m_animalImport; }
    AnimalInfoController* GetAnimalInfoController() const { return m_animalInfoController; }
    AnimalEditorScreen* GetAnimalEditor() const { return m_animalEditor; }
    // The setting that leaving for the tutorial hub records to come back to.
    ReturnSettingHolder& GetReturnSetting() { return m_returnSetting; }
    // "GUIScreenRegistry <built> of 53 members".
    std::string Describe() const;

    // The members held on the heap go first, in this order; then the rest from the last back.
    static const std::array<int32_t, 8>& HeapDestructionOrder();

private:
    // The registry's own members; false for a slot it leaves to the maker.
    bool BuildOwnMember(int32_t slot, const Services& services);

    // The animal the gallery last picked, once the gallery is built; before, the one handed in.
    class GallerySelection final : public ICurrentAnimalSelection {
    public:
        StringToken GetCurrentAnimal() const override;
        const ICurrentAnimalSelection* fallback = nullptr;
        const ICurrentAnimalSelection* gallery = nullptr;
    };

    // The header's two rank feeds, made before the header and gone after it.
    std::unique_ptr<RankFeed> m_rankFeeds[2];
    std::array<std::unique_ptr<GUIRegistryMember>, kMemberCount + 1> m_members;
    MainMenuScreen* m_mainMenu = nullptr;
    SettingGUISetup* m_settingSetup = nullptr;
    UIItemInfoProvider* m_itemInfo = nullptr;
    HeaderFeed* m_header = nullptr;
    AnimalInfoScreen* m_animalInfo = nullptr;
    InventoryItemLister* m_lister = nullptr;
    ToolWellScreen* m_toolWell = nullptr;
    LoadingScreen* m_loading = nullptr;
    HintScreen* m_hint = nullptr;
    ErrorMessageDialog* m_errorMessage = nullptr;
    ExhibitPauseScreen* m_exhibitPause = nullptr;
    TextPopUp* m_textPopUp = nullptr;
    StatsScreen* m_stats = nullptr;
    GUIMessageSwitch* m_messageSwitch = nullptr;
    LanguageSelection* m_language = nullptr;
    ChallengeTitleSource* m_challengeTitle = nullptr;
    ChallengeStatusOverlay* m_challengeStatus = nullptr;
    ChallengeBrowser* m_challengeBrowser = nullptr;
    AchievementPopups* m_achievementPopups = nullptr;
    AchievementBrowserScreen* m_achievementBrowser = nullptr;
    KeeperPromotion* m_keeperPromotion = nullptr;
    FamilyFilterSet* m_familyFilters = nullptr;
    FamilyAnimalQuery* m_familyQuery = nullptr;
    FamilyCapacity* m_familyCapacity = nullptr;
    AnimalSlotPanel* m_slotPanel = nullptr;
    TerravueCardsScreen* m_terravueCards = nullptr;
    AnimalImportScreen* m_animalImport = nullptr;
    AnimalInfoController* m_animalInfoController = nullptr;
    AnimalEditorScreen* m_animalEditor = nullptr;
    ReturnSettingHolder m_returnSetting;
    GallerySelection m_animalSelection;
};
