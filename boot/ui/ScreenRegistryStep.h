#pragma once

#include "boot/input/CameraSteeringBoot.h"
#include "boot/input/PointerBoot.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "boot/progression/TaskScreensBoot.h"
#include "boot/ui/AnimalEditorBoot.h"
#include "boot/ui/AnimalScreensBoot.h"
#include "boot/ui/ExhibitScreensBoot.h"
#include "boot/ui/HubScreensBoot.h"
#include "boot/ui/QuitWayOut.h"
#include "boot/ui/ScreenServicesBoot.h"
#include "ui/GUIScreenRegistry.h"
#include "ui/ISaveSlots.h"
#include "ui/UIStateMachine.h"

#include <memory>
#include <string>
#include <vector>

class AnimalExporter;
class AnimalFamilyCatalog;
class DelayCallbackList;
class EditorVoiceResponder;
class EntityGroupIDMapper;
class GameTaskManager;
class PlayTimeTracker;
class SettingManager;
class ShownPopUps;
class SnapshotRenderer;
class SoundSystem;
class IGuiManager;
class IIdSource;
class IPhotoAlbumCounts;
class IResourceRequester;
class TokenEconomy;
class InstanceDataStore;
class ITaskTitleLookup;
class KRMessageManager;

// Until the save slots land: one empty slot that never loads.
class NullSaveSlots final : public ISaveSlotService, public IZooSlotSelection {
public:
    void Refresh() override {}
    int32_t GetLastUsedSlot() const override { return 0; }
    KRUnicodeString GetSlotDisplayName(int32_t) const override { return KRUnicodeString(); }
    bool SlotHasData(int32_t) const override { return false; }
    int32_t GetSlotCount() const override { return 1; }
    int32_t GetCurrentSlot() const override { return 0; }
    void SelectSlot(int32_t) override {}
    bool IsCurrentSlotEmpty() const override { return true; }
    bool LoadCurrentSlot() override { return false; }
    void DeleteCurrentSlot() override {}
};

// A new zoo from the setting instance store's starting instances.
class StoreStartingInstances final : public IStartingInstanceLoader {
public:
    explicit StoreStartingInstances(InstanceDataStore* store) : m_store(store) {}
    bool LoadStartingInstances() override;

private:
    InstanceDataStore* m_store;
};

// The platform's browser.
class PlatformWebPageOpener final : public IWebPageOpener {
public:
    void OpenWebPage(const char* address) override;
};

// The UI state machine and the screen registry; the registry goes first.
struct ScreenRegistryStep {
    struct Services {
        KRMessageManager* messages = nullptr;
        IGuiManager* gui = nullptr;
        InstanceDataStore* instances = nullptr;
        IResourceRequester* resources = nullptr;
        TokenEconomy* economy = nullptr;
        AnimalFamilyCatalog* catalog = nullptr;
        // The place of the setting manager, read at each use.
        SettingManager* const* settings = nullptr;
        DelayCallbackList* delays = nullptr;
        SoundSystem* sound = nullptr;
        // The language the game started in.
        StringToken locale;
        // The player's save slots and developer flag; null ones are stood in for.
        ISaveSlotService* slots = nullptr;
        IZooSlotSelection* selection = nullptr;
        IDeveloperModeFlag* developerMode = nullptr;
        // The player's settings file and zoo record; null ones are stood in for.
        IUserSettingsStore* userSettings = nullptr;
        IZooNameSource* zooName = nullptr;
        // The zoo record's "ShowOnce" pop-ups seen; without it they are not kept.
        ShownPopUps* shownPopUps = nullptr;
        // The game tasks' titles; null answers none.
        ITaskTitleLookup* tasks = nullptr;
        // The game's tasks and the play time behind the challenge, award and statistics
        // screens; without the manager they are stood in for.
        GameTaskManager* gameTasks = nullptr;
        const PlayTimeTracker* playTime = nullptr;
        // The editor's voice, the renderer of its pictures and the player's exported animals;
        // without them the editor stays mute, takes no pictures and offers no export.
        EditorVoiceResponder* editorVoice = nullptr;
        SnapshotRenderer* snapshotRenderer = nullptr;
        AnimalExporter* animalExports = nullptr;
        // The thumbnails the editor fills and the "editor" image provider serves.
        IEditorThumbnails* editorThumbnails = nullptr;
        // The animal editor's world and rendering: the family instances, the appearance
        // tables, the texture generator's database and device.
        EntityInstancePreparerFactory* preparer = nullptr;
        IAppearanceRegistry* appearance = nullptr;
        ResourceDatabase* database = nullptr;
        IRALDevice* device = nullptr;
        // What the pen animal's model is made with: the setting loader's resources, morph
        // packages and attachment builder.
        ISettingResources* modelResources = nullptr;
        IAnimalEditorServices* morphPackages = nullptr;
        IMeshAttachmentBuilder* attachmentBuilder = nullptr;
        // How full the photo album is; null is stood in for.
        IPhotoAlbumCounts* album = nullptr;
        // The photographs the photo browser lists and exports; null is stood in for.
        IPhotoBrowserAlbum* photoBrowser = nullptr;
        // The save slots the zoo hub saves into and the zoo it names; null ones do nothing.
        SaveSlotSet* saveSlots = nullptr;
        ZooRecord* zoo = nullptr;
        // The game's GUIDs, which the editor's new animals take; null saves none.
        IIdSource* guids = nullptr;
        // The entity groups that leave favourites out for adults or babies; null leaves none.
        const EntityGroupIDMapper* groups = nullptr;
    };

    explicit ScreenRegistryStep(const Services& services);
    ~ScreenRegistryStep();

    // The screens' services that are stood in for, for the start-up log.
    std::vector<std::string> StandInNames() const;

    NullSaveSlots saveSlots;
    std::unique_ptr<StoreStartingInstances> startingInstances;
    PlatformWebPageOpener web;
    std::unique_ptr<ScreenServicesBoot> screenServices;
    std::unique_ptr<SettingExhibitContext> exhibit;
    std::unique_ptr<SettingEntityLookup> entities;
    std::unique_ptr<SoundMasterVolume> volume;
    std::unique_ptr<MemoryUserSettings> userSettings;
    NullZooName nullZooName;
    NullChallengeTasks challenges;
    NullAchievements achievements;
    std::unique_ptr<CurrentSettingEntityAccess> settingEntities;
    std::unique_ptr<TaskScreensBoot> taskScreens;
    std::unique_ptr<SlotZooProgress> zooProgress;
    std::unique_ptr<AnimalScreensBoot> animalScreens;
    AnimalEditorBoot animalEditor;
    std::unique_ptr<EditorModelBoot> editor;
    std::unique_ptr<HubScreensBoot> hubs;
    std::unique_ptr<UIStateMachine> machine;
    std::unique_ptr<GUIScreenRegistry> registry;
    // What a closed window or a quit signal keeps; the application is handed it.
    std::unique_ptr<QuitWayOut> wayOut;

private:
    bool m_realSlots = false;
    bool m_realDeveloperMode = false;
    bool m_realAlbum = false;
    bool m_realUserFiles = false;
    bool m_realTasks = false;
    bool m_realPhotoBrowser = false;
    bool m_realGuids = false;
};
