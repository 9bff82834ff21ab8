#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <vector>

class IKRPropertyContainer;
class IKRUpdatable;
class ISettingResources;
class KRMessageManager;
class KRPropertyVector;

// Everything that exists only while one setting is loaded: its entities, the world services
// acting on them, the physics-side objects, the environment with backdrop and light rig, and
// the setting's map. Built by the setting manager over several frames, activated once, updated
// every frame and unloaded in four phases. Main thread only.
class SettingContent {
public:
    static constexpr int32_t kDefaultTotalInstanceCap = 20;
    static constexpr int32_t kDefaultInstanceCap = 3;

    // What the content factory holds for every content.
    struct Services {
        KRMessageManager* dispatcher = nullptr;
        ISettingResources* resources = nullptr;
        ISettingWorldFactory* world = nullptr;
        ISettingScene* scene = nullptr;
        ISettingInputLink* input = nullptr;
        ISettingWaterWakes* waterWakes = nullptr;
        ISettingInstanceDisplay* instanceDisplay = nullptr;
    };

    // updatables is the manager's list, run every frame; kept, not owned.
    SettingContent(const Services& services, const SettingWorldContext& context,
                   const std::vector<IKRUpdatable*>* updatables);
    // Finishes the unload at once when it has not finished.
    virtual ~SettingContent();
    SettingContent(const SettingContent&) = delete;
    SettingContent& operator=(const SettingContent&) = delete;

    virtual void Update();
    // Keeps the map and hands the backdrop to the environment.
    virtual void SetSettingMap(IKRPropertyContainer* map);
    virtual void LoadEntities();
    virtual void SpawnEntities(const KRPropertyVector& list);
    virtual void Activate(KRMessageManager* dispatcher);
    // One unload phase, or all of them; true once the unload is done.
    virtual bool UnloadStep(bool allAtOnce);

    IEntityManager* GetEntityManager() const { return m_entities.get(); }
    IInstanceCapPool* GetInstanceCapPool() const { return m_capPool.get(); }
    ISettingEnvironment* GetEnvironment() const { return m_environment.get(); }
    IPhysicsWaterService* GetPhysicsWater() const { return m_physicsWater.get(); }
    // Which entities stand in water, for the scene's occluded stage.
    ISettingMember* GetWaterVolumes() const { return m_waterVolumes.get(); }
    IEntityDeletionService* GetEntityDeletion() const { return m_deletion.get(); }
    // The setting's interactions (whose Update ends the frame's single-frame ones), or null.
    ISettingMember* GetInteractions() const { return m_interactions; }
    // The animals' AI world (performance points, the senses' services), or null.
    ISettingMember* GetAIWorld() const { return m_aiWorld.get(); }
    // What the setting's data says through the world's accessor, or null when the world gives
    // none (the content then reads its map itself).
    ISettingDataAccessor* GetSettingData() const { return m_settingData; }
    // The environment's rig, or null.
    KRURefCounted* GetLightRig() const;
    StringToken GetEnvironmentEntryName() const;
    IKRPropertyContainer* GetSettingMap() const { return m_settingMap.Get(); }
    const StringToken& GetSettingID() const { return m_settingId; }
    const StringToken& GetInstanceName() const { return m_context.instanceName; }
    bool IsActive() const { return m_active; }
    int32_t GetUnloadPhase() const { return m_unloadPhase; }

private:
    void SetBackdrop(const IKRPropertyContainer& map);
    void ApplyPropertyMapOperators(const IKRPropertyContainer& map);
    void ApplyWaterOcclusion(const IKRPropertyContainer& map);
    void SetupInventoryCaps();
    void RegisterInventoryItems(const IKRPropertyContainer& inventory, const StringToken& listKey,
                                int32_t category, int32_t defaultCap);
    bool IsNurserySetting() const;
    KRIntrusivePointer<IKRPropertyContainer> RequestSettingResource(const StringToken& key) const;
    std::unique_ptr<ISettingMember> Make(SettingMemberKind kind);
    void DestroyLeavingPhase0();
    void DestroyLeavingPhase3();

    Services m_services;
    SettingWorldContext m_context;
    const std::vector<IKRUpdatable*>* m_updatables;

    std::unique_ptr<IEntityDeletionService> m_deletion;
    std::unique_ptr<ISettingMember> m_sceneHookBox;
    std::unique_ptr<IPhysicsWaterService> m_physicsWater;
    std::unique_ptr<ISettingMember> m_physicsStep;
    std::unique_ptr<ISettingMember> m_particleEvents;
    std::unique_ptr<ISettingMember> m_attachmentCleanup;
    std::unique_ptr<ISettingMember> m_entityAssets;
    std::unique_ptr<IEntityBuilder> m_builder;
    std::unique_ptr<IEntityManager> m_entities;
    std::unique_ptr<ISettingMember> m_operateOnEntities;
    std::unique_ptr<ISettingMember> m_physicsSupport;
    std::unique_ptr<ISettingMember> m_updaterA;
    std::unique_ptr<ISettingMember> m_updaterB;
    std::unique_ptr<ISettingMember> m_aiWorld;
    std::unique_ptr<ISettingMember> m_antiGravity;
    std::unique_ptr<ISettingMember> m_controllerFactories;
    std::unique_ptr<ISettingMember> m_collisionManager;
    std::unique_ptr<ISettingMember> m_directedMessages;
    std::unique_ptr<ISettingEnvironment> m_environment;
    std::unique_ptr<IInstanceCapPool> m_capPool;
    std::unique_ptr<ISpawner> m_spawner;
    std::unique_ptr<ISettingMember> m_touch;
    std::unique_ptr<ISettingMember> m_waterVolumes;
    std::unique_ptr<ISettingMember> m_serviceRecord;
    std::unique_ptr<IWaterOcclusionSettings> m_waterOcclusion;
    std::unique_ptr<ISettingMember> m_waterLink;
    std::unique_ptr<ISettingMember> m_playModes;
    std::unique_ptr<ISettingMember> m_buildEscape;
    std::unique_ptr<ISettingMember> m_entityBuilt;
    std::unique_ptr<ISettingMember> m_navigation;
    std::unique_ptr<ISettingMember> m_updatableList;
    std::unique_ptr<ISettingMember> m_cameraPush;
    // Ends the frame's single-frame interactions; one of the embedded members.
    ISettingMember* m_interactions = nullptr;
    // The setting's data accessor; one of the embedded members.
    ISettingDataAccessor* m_settingData = nullptr;
    // The members that live as long as the content; destroyed last, newest first.
    std::vector<std::unique_ptr<ISettingMember>> m_embedded;

    KRIntrusivePointer<IKRPropertyContainer> m_settingMap;
    StringToken m_settingId;
    bool m_active = false;
    bool m_activeFlagExists = true;
    int32_t m_unloadPhase = 0;
    bool m_unloadDone = false;
};

// Holds the services every content needs and makes one content per loaded setting.
class SettingContentFactory {
public:
    explicit SettingContentFactory(const SettingContent::Services& services)
        : m_services(services) {}
    virtual ~SettingContentFactory() = default;
    SettingContentFactory(const SettingContentFactory&) = delete;
    SettingContentFactory& operator=(const SettingContentFactory&) = delete;

    virtual std::unique_ptr<SettingContent>
    CreateContent(ISettingManager* manager, IInstanceDataStore* store,
                  IKRPropertyContainer* scratchMap, const StringToken& instanceName,
                  const StringToken& behaviorKey, IKRPropertyContainer* collisionLayers,
                  const std::vector<IKRUpdatable*>* updatables);

private:
    SettingContent::Services m_services;
};
