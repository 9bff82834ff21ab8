#include "boot/ui/ScreenRegistryStep.h"

#include "platform/os/OpenAddress.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/TokenEconomy.h"
#include "ui/UIItemInfoProvider.h"
#include "world/setting/InstanceDataStore.h"

#ifndef AMV_WEB_PAGE_URL
// The guard lets a build define the address itself; the main menu's services receive whichever
// value holds here.
#define AMV_WEB_PAGE_URL ""
#endif

// A null store answers false, the same answer as a load the store reports as failed, so the caller
// needs no separate check.
bool StoreStartingInstances::LoadStartingInstances() {
    return m_store != nullptr && m_store->LoadStartingInstances();
}

void PlatformWebPageOpener::OpenWebPage(const char* address) {
    amv::os::OpenAddress(address);
}

ScreenRegistryStep::ScreenRegistryStep(const Services& services)
    : startingInstances(std::make_unique<StoreStartingInstances>(services.instances)),
      screenServices(std::make_unique<ScreenServicesBoot>(services.economy, services.catalog,
                                                          services.instances)),
      exhibit(std::make_unique<SettingExhibitContext>(services.settings, services.resources)),
      entities(std::make_unique<SettingEntityLookup>(services.settings)),
      volume(std::make_unique<SoundMasterVolume>(services.sound)),
      userSettings(std::make_unique<MemoryUserSettings>(services.locale)),
      machine(BuildUIStateMachine(services.messages)),
      m_realSlots(services.slots != nullptr && services.selection != nullptr),
      m_realDeveloperMode(services.developerMode != nullptr),
      m_realAlbum(services.album != nullptr),
      m_realUserFiles(services.userSettings != nullptr && services.zooName != nullptr),
      m_realTasks(services.gameTasks != nullptr),
      m_realPhotoBrowser(services.photoBrowser != nullptr), m_realGuids(services.guids != nullptr) {
    animalScreens = std::make_unique<AnimalScreensBoot>(services.economy, services.catalog);
    settingEntities = std::make_unique<CurrentSettingEntityAccess>(services.settings);
    EditorModelBoot::Services editorServices;
    editorServices.messages = services.messages;
    editorServices.settings = services.settings;
    editorServices.sound = services.sound;
    editorServices.preparer = services.preparer;
    editorServices.instances = services.instances;
    editorServices.catalog = services.catalog;
    editorServices.resources = services.resources;
    editorServices.database = services.database;
    editorServices.device = services.device;
    editorServices.appearance = services.appearance;
    editorServices.modelResources = services.modelResources;
    editorServices.morphPackages = services.morphPackages;
    editorServices.attachmentBuilder = services.attachmentBuilder;
    // The tracker is a part of the economy, returned by reference, so its address can be taken
    // only once the economy is known to be there. The unlock registry below is reached with the
    // same check.
    editorServices.newItems =
        services.economy != nullptr ? &services.economy->GetNewItemTracker() : nullptr;
    editor = std::make_unique<EditorModelBoot>(editorServices);
    TaskScreensBoot::Services tasks;
    tasks.messages = services.messages;
    tasks.tasks = services.gameTasks;
    tasks.unlocks = services.economy != nullptr ? &services.economy->GetUnlockRegistry() : nullptr;
    tasks.catalog = services.catalog;
    tasks.resources = services.resources;
    tasks.playTime = services.playTime;
    // The task screens keep company with exhibit and settingEntities, which are therefore made
    // earlier; the destructor drops taskScreens before exhibit for the same reason.
    tasks.exhibit = exhibit.get();
    tasks.entities = settingEntities.get();
    taskScreens = std::make_unique<TaskScreensBoot>(tasks);
    GUIScreenRegistry::Services screens;
    screens.messages = services.messages;
    screens.mainMenu.gui = services.gui;
    screens.mainMenu.selection = m_realSlots ? services.selection : &saveSlots;
    screens.mainMenu.slots = m_realSlots ? services.slots : &saveSlots;
    screens.mainMenu.startingInstances = startingInstances.get();
    screens.mainMenu.states = machine.get();
    screens.mainMenu.web = &web;
    screens.mainMenu.webAddress = AMV_WEB_PAGE_URL;
    screens.instances = services.instances;
    screens.resources = services.resources;
    // One view object answers both the economy and the unlock questions. It exists even when the
    // economy is null, so the registry gets a usable pointer and the view gives the empty answers.
    screens.economy = screenServices->economy.get();
    screens.unlocks = screenServices->economy.get();
    screens.catalog = screenServices->catalog.get();
    screens.instanceDirectory = screenServices->instances.get();
    screens.tasks = services.tasks != nullptr ? services.tasks : &screenServices->tasks;
    screens.developerMode =
        m_realDeveloperMode ? services.developerMode : &screenServices->developerMode;
    screens.inventoryItems = &screenServices->inventoryItems;
    screens.animalSelection = &screenServices->animalSelection;
    screens.exhibit = exhibit.get();
    screens.families = services.catalog;
    screens.album = m_realAlbum ? services.album : &screenServices->album;
    screens.delays = services.delays;
    screens.entities = entities.get();
    // The world tells its entities a magic moment is over once it exists: the canceller needs
    // no task.
    screens.magicMoments = taskScreens.get();
    // The settings store and the zoo name are chosen by one flag. If either is missing, settings
    // live in the in-memory store that was given the starting locale, and the name comes from
    // nullZooName.
    screens.userSettings = m_realUserFiles ? services.userSettings : userSettings.get();
    screens.volume = volume.get();
    screens.zooName = m_realUserFiles ? services.zooName : &nullZooName;
    screens.shownPopUps = m_realUserFiles ? services.shownPopUps : nullptr;
    // With a task manager, one TaskScreensBoot serves challenges, achievements and both statistics
    // pages. Without it the null objects take over the first four, and the two statistics pointers
    // are left as the record initialized them.
    if (m_realTasks) {
        screens.challenges = taskScreens.get();
        screens.challengeRecords = taskScreens.get();
        screens.achievements = taskScreens.get();
        screens.achievementGallery = taskScreens.get();
        screens.zooStats = taskScreens->GetZooPage();
        screens.exhibitStats = taskScreens->GetExhibitPage();
    } else {
        screens.challenges = &challenges;
        screens.challengeRecords = &challenges;
        screens.achievements = &achievements;
        screens.achievementGallery = &achievements;
    }
    SlotZooProgress::Services progress;
    progress.slots = screens.mainMenu.selection;
    progress.catalog = services.catalog;
    progress.unlocks =
        services.economy != nullptr ? &services.economy->GetUnlockRegistry() : nullptr;
    progress.resources = services.resources;
    zooProgress = std::make_unique<SlotZooProgress>(progress);
    screens.zooIndex = zooProgress.get();
    AnimalEditorBoot::Connections connections;
    connections.editor = editor.get();
    connections.messages = services.messages;
    connections.catalog = services.catalog;
    connections.voice = services.editorVoice;
    connections.snapshots = services.snapshotRenderer;
    connections.exports = services.animalExports;
    connections.settings = services.settings;
    connections.instances = services.instances;
    connections.guids = services.guids;
    connections.groups = services.groups;
    animalEditor.Connect(connections);
    // The keeper promotion reads the exhibit's slots through the slot panel.
    screens.exhibitSlots = &animalEditor.slots;
    screens.animalImports = &animalEditor.exported;
    screens.screenEditor = &animalEditor.model;
    screens.unlockNotifier = &animalScreens->unlocks;
    screens.tokenUnlocker = &animalScreens->unlocks;
    screens.factSheets = &animalScreens->sheets;
    // These point inside the object editor owns, so replacing or resetting editor while the
    // registry lives would leave them dangling.
    screens.animalSlots = &editor->slots;
    screens.editorSession = &editor->session;
    screens.viewingPen = &editor->session;
    screens.animalParts = zooProgress.get();
    screens.editorModel = &animalEditor.model;
    screens.animalEditor = animalEditor.MakeServices(services.editorThumbnails);
    // The hubs are made between the editor, whose session they are given, and the registry, which
    // takes pointers to their members. What they need from the registry follows in Connect.
    hubs = std::make_unique<HubScreensBoot>(services.catalog, services.economy, services.saveSlots,
                                            services.zoo, services.gameTasks, &editor->session);
    screens.hubFamilies = &hubs->families;
    screens.hubSave = &hubs->save;
    screens.hubEditor = &hubs->editor;
    screens.photoAlbum = m_realPhotoBrowser ? services.photoBrowser : &hubs->album;
    screens.medalRecords = &hubs->medals;
    screens.hubExhibitSlots = &hubs->exhibitSlots;
    screens.galleryAnimals = &hubs->galleryAnimals;
    screens.random = &hubs->random;
    // The record must be complete by now; a field set after this line would not be part of what
    // the constructor is passed.
    registry = std::make_unique<GUIScreenRegistry>(screens);
    // Closes a loop: the registry was given the editor's slots, and the slots need the item info
    // that the registry provides.
    editor->slots.SetItemInfo(registry->GetItemInfo());
    HubScreensBoot::Connections hubParts;
    // Panel and query come out of the registry, which is why the hubs are connected in a second
    // phase and not through their constructor.
    hubParts.panel = registry->GetAnimalSlotPanel();
    hubParts.query = registry->GetFamilyQuery();
    hubParts.slots = &editor->slots;
    hubParts.instances = services.instances;
    hubParts.imports = &animalEditor.exported;
    hubParts.preview = &editor->preview;
    hubParts.screenEditor = &animalEditor.model;
    hubParts.resources = services.resources;
    hubs->Connect(hubParts);
    // The way out saves only into the player's real slots.
    wayOut = std::make_unique<QuitWayOut>(services.messages, machine.get(),
                                          services.saveSlots != nullptr ? &hubs->save : nullptr,
                                          services.settings);
    // QuitWayOut counts a first visit's hub as worth saving only when a family in this catalogue
    // is unlocked. Without this call, quitting from that hub would save nothing.
    wayOut->SetFamilies(&hubs->families);
}

// The way out goes first because it points at the state machine and the hubs' save, then the
// registry, which points into nearly all the rest. Members not reset here are destroyed after the
// body, in reverse order of declaration.
ScreenRegistryStep::~ScreenRegistryStep() {
    wayOut.reset();
    registry.reset();
    editor.reset();
    taskScreens.reset();
    hubs.reset();
    machine.reset();
    animalScreens.reset();
    userSettings.reset();
    volume.reset();
    entities.reset();
    exhibit.reset();
    screenServices.reset();
    zooProgress.reset();
}

// Starts from the fixed lists of the two boot classes, drops the names whose real service was
// given, and adds those decided by this step's own flags.
std::vector<std::string> ScreenRegistryStep::StandInNames() const {
    std::vector<std::string> names;
    for (const std::string& name : ScreenServicesBoot::StandInNames()) {
        // The strings must match ScreenServicesBoot's list exactly. With a real album but no
        // developer flag, PhotoAlbumCounts is skipped and DeveloperModeFlag is still reported.
        if ((name == "DeveloperModeFlag" && m_realDeveloperMode) ||
            (name == "PhotoAlbumCounts" && m_realAlbum)) {
            continue;
        }
        names.push_back(name);
    }
    if (!m_realSlots) {
        names.push_back("SaveSlots");
    }
    // One flag yields two names, since the settings store and the zoo name are replaced as a pair.
    if (!m_realUserFiles) {
        names.push_back("UserSettingsStore");
        names.push_back("ZooName");
    }
    if (!m_realTasks) {
        for (const char* name : {"StatPages", "ChallengeTasks", "Achievements"}) {
            names.push_back(name);
        }
    }
    if (!m_realGuids) {
        names.push_back("AnimalIds");
    }
    for (const std::string& name : HubScreensBoot::StandInNames()) {
        // Other names pass on the first test; PhotoBrowserAlbum passes only when no real photo
        // browser was given.
        if (name != "PhotoBrowserAlbum" || !m_realPhotoBrowser) {
            names.push_back(name);
        }
    }
    return names;
}
