#pragma once

#include "app/IKRUpdatable.h"
#include "app/flow/SettingInterfaces.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <vector>

class IEntityInstancePreparer;
class IEntityPreparerFactory;
class IFamilyGameStates;
class IFrameTimeSource;
class IInstanceDataLoader;
class ILightRigCopier;
class IMemoryReportSink;
class IPhysicsMemory;
class ISettingBundleSet;
class ISettingResources;
class ISoundBankStatus;
class ISurfaceNodeCollector;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class KRPropertyVector;
class PropertyMapFactory;
class SettingContentFactory;

// What the setting manager is built over. The four owned services are made by the bootstrap
// and handed over; everything else is borrowed and outlives the manager. Any borrowed
// service may be null and is then skipped; resources, clock and contentFactory are required.
struct SettingManagerServices {
    ISettingResources* resources = nullptr;
    IFrameTimeSource* clock = nullptr;
    PropertyMapFactory* propertyMapFactory = nullptr;
    SettingContentFactory* contentFactory = nullptr;
    ILightRigCopier* lightRigCopier = nullptr;
    IEntityPreparerFactory* preparerFactory = nullptr;
    IPhysicsMemory* physicsMemory = nullptr;
    ISurfaceNodeCollector* surfaceNodes = nullptr;
    IFamilyGameStates* familyGameStates = nullptr;
    // Where the change reports its steps; may be null.
    IMemoryReportSink* log = nullptr;
    std::unique_ptr<ISettingBundleSet> bundleSet;
    std::unique_ptr<IEntityInstancePreparer> preparer;
    std::unique_ptr<IInstanceDataLoader> instanceDataLoader;
    std::unique_ptr<IInstanceDataStore> instanceDataStore;
};

// Owns the current setting and performs every change from one setting to the next as a
// numbered sequence of steps, one per frame: the old setting is unloaded and saved and its
// packages removed, the new setting's packages loaded, its content built and its saved
// entities spawned, then it is activated and its story started. Every stage is announced by
// a message, sent at once. The frame step also drives the resource system's loading.
// Main thread only.
class SettingManager final : public KRUListener,
                             public IKRUpdatable,
                             public ISettingManager,
                             public ISettingLoadCallback,
                             public ISavedEntityProvider {
public:
    static constexpr const char16_t* kExitSettingPath =
        u"Environments/Amv_VS/Data/VSStartupSetting.xml";
    static constexpr const char16_t* kCollisionLayersPath = u"config/physics/collisionlayers.xml";
    static constexpr const char16_t* kDefaultLightRigPath = u"Environments/Lights/Data/default";
    static constexpr int32_t kLightRigResourceType = 7;
    // Every change after the first lasts longer than this.
    static constexpr uint32_t kMinimumChangeMs = 3000;

    SettingManager(KRMessageManager* dispatcher, SettingManagerServices services);
    ~SettingManager() override;
    SettingManager(const SettingManager&) = delete;
    SettingManager& operator=(const SettingManager&) = delete;

    void OnMessage(KRMessage* message) override;
    void Update() override;

    void BeginSettingChange(const UnicodeStringToken& settingPath, const StringToken& instanceName,
                            const StringToken& storyId);
    // Loads the exit setting in place of the current one; asked during a change, it waits
    // for the change to end.
    void UnloadToExit();
    // The active setting's "SaveOnExit": leaving it keeps what was played there.
    bool IsSaveOnExit() const { return m_saveOnExit; }

    // ISettingManager.
    SettingContent* GetSettingContent() override { return m_content.get(); }
    bool IsSettingActive() const override;
    IInstanceDataStore* GetInstanceDataStore() override { return m_store.get(); }
    void SetSaveHandler(ISaveHandler* handler) override { m_saveHandler = handler; }
    SettingOwnedObjects* GetOwnedObjects() override { return &m_ownedObjects; }

    // ISettingLoadCallback.
    void Continue() override;
    // ISavedEntityProvider.
    void PrepareSavedEntities(KRIntrusivePointer<KRPropertyVector>& out) override;

    // The active setting's light rig, else the manager's copy of the default rig; null when
    // neither can be had.
    KRURefCounted* GetLightRig();
    // The active setting's environment entry, else "None".
    StringToken GetEnvironmentName() const;

    // Run by the content every frame while the setting is active; the bootstrap registers
    // its refresh scheduler here.
    void AddUpdatable(IKRUpdatable* updatable) { m_updatables.push_back(updatable); }

    int32_t GetState() const { return m_state; }
    int32_t GetSettingType() const { return m_settingType; }
    bool IsExitPending() const { return m_exitPending; }
    // Set by the bootstrap after construction; it gates the loading of entities.
    void SetSoundSystem(ISoundBankStatus* soundSystem) { m_soundSystem = soundSystem; }

private:
    void SetState(int32_t state);
    void SendPlain(int32_t typeId);
    void SendBool(int32_t typeId, bool value);
    void SendCloseMissingResources();
    void WrapSettingMap(const UnicodeStringToken& path, const StringToken& instanceName);
    void UnloadSetting();
    void BeginBundleLoad();
    void LoadStep();
    void PrepareSavedEntityPreparers();
    void SpawnNextSavedEntity();
    void OnSettingLoaded();
    void SendSetupGUI(const UnicodeStringToken& settingPath, const StringToken& instanceName);
    KRIntrusivePointer<KRPropertyVector> GetSavedEntityList();
    void RunPendingExit();
    void Log(const char* what, const char16_t* detail);

    KRMessageManager* m_dispatcher;
    SettingManagerServices m_services;
    std::unique_ptr<IInstanceDataStore> m_store;
    std::unique_ptr<SettingContent> m_content;
    KRIntrusivePointer<IKRPropertyContainer> m_settingMap;
    StringToken m_instanceName;
    // The setting file of the current change, announced to the screens once it is active.
    UnicodeStringToken m_settingPath;
    int32_t m_settingType = 0;
    StringToken m_storyId;
    int32_t m_state = 0;
    KRIntrusivePointer<KRPropertyMap> m_contentScratchMap;
    KRIntrusivePointer<KRURefCounted> m_defaultLightRigResource;
    KRIntrusivePointer<KRURefCounted> m_defaultLightRig;
    ISaveHandler* m_saveHandler = nullptr;
    StringToken m_savedInstanceName;
    SettingOwnedObjects m_ownedObjects;
    ISoundBankStatus* m_soundSystem = nullptr;
    uint32_t m_spawnIndex = 0;
    KRIntrusivePointer<KRPropertyVector> m_spawnArguments;
    uint32_t m_changeStartMs = 0;
    StringToken m_settingBehaviorKey;
    bool m_saveOnExit = false;
    bool m_firstLoad = true;
    // An exit asked for while a change ran: it runs once the change is over.
    bool m_exitPending = false;
    std::vector<IKRUpdatable*> m_updatables;
};
