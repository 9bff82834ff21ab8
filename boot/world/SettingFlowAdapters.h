#pragma once

#include "app/IKRUpdatable.h"
#include "app/flow/NullSettingServices.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/SettingServices.h"
#include "boot/camera/PhotoCaptureBoot.h"
#include "boot/physics/PhysicsBootParts.h"
#include "boot/render/SceneFrameAdapters.h"
#include "boot/world/SettingWorldFactory.h"
#include "world/setting/EntityInstancePreparerFactory.h"
#include "world/setting/InstanceAppearanceSteps.h"
#include "world/setting/InstanceRecordTable.h"

#include <memory>

class IFamilyGameStates;
class IFrameTimeSource;
class IIdSource;
class IMemoryReportSink;
class IBuildItemResolver;
class InstanceDataStore;
class KRMessageManager;
class PropertyKeySchema;
class PropertyMapFactory;
class RefreshScheduler;
class ResourceSystem;

// The resource system as the setting change asks it.
class ResourceSystemSettingResources final : public ISettingResources {
public:
    explicit ResourceSystemSettingResources(ResourceSystem* resources) : m_resources(resources) {}
    bool RunLoadStep() override;
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override;
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& name,
                                                      int32_t type) override;
    void ClearEntityDescriptions() override;
    void PurgeExpired() override;

private:
    ResourceSystem* m_resources;
};

// Copies light rigs through the renderer's rig factory.
class RenderLightRigCopier final : public ILightRigCopier {
public:
    KRIntrusivePointer<KRURefCounted> CreateCopy(KRURefCounted& rig) override;
};

// Bootstrap step "SettingContentFactory": the factory of setting contents over the services
// every content needs; of the world's members, those of physics are real, the others stand-ins
// until their subsystems exist.
struct SettingContentStep {
    SettingContentStep(KRMessageManager* manager, ResourceSystem* resources,
                       IMemoryReportSink* log = nullptr, ISettingInputLink* input = nullptr);
    ResourceSystemSettingResources resources;
    // Whatever the subsystems below do not make yet.
    NullSettingWorldFactory rest;
    // The entities' members (the environment among them) on top, physics on top of both.
    SettingWorldFactory entities;
    PhysicsSettingWorldFactory world;
    // Each setting's own photo listener, on top of all.
    PhotoSettingWorldFactory photos;
    ParticleWaterWakes waterWakes;
    std::unique_ptr<SettingContentFactory> factory;
};

// Bootstrap step "EntityInstancePreparerFactory": completes animal instances from their family
// (the catalog is not owned and outlives the step).
struct EntityInstancePreparerStep {
    EntityInstancePreparerStep(PropertyMapFactory* mapFactory, const PropertyKeySchema* schema,
                               IAnimalFamilyCatalog* families)
        : factory(mapFactory, schema, families) {}
    EntityInstancePreparerFactory factory;
};

// Bootstrap step "SettingManager", with the stand-ins of the services it drives that other
// subsystems will supply. The instance store, the package list, the instance preparer and the
// instance-data loader are real; guids hands out the GUIDs the store gives entity instances;
// buildItems, when given, says which slot a build record stands for; families, when given,
// gives animal families' packages; schema decides how stored data is copied; attachmentBuilder,
// when given, makes animals' models with their mesh attachments.
struct SettingManagerStep {
    SettingManagerStep(KRMessageManager* manager, SettingContentStep& content,
                       IFrameTimeSource* clock, PropertyMapFactory* mapFactory,
                       RefreshScheduler* refreshScheduler, IMemoryReportSink* log, IIdSource* guids,
                       IBuildItemResolver* buildItems = nullptr,
                       EntityInstancePreparerFactory* families = nullptr,
                       const PropertyKeySchema* schema = nullptr,
                       IAppearanceRegistry* appearanceRegistry = nullptr,
                       IFamilyGameStates* familyGameStates = nullptr,
                       IAnimalEditorServices* editorServices = nullptr,
                       IMeshAttachmentBuilder* attachmentBuilder = nullptr);
    // Fills the instance store with a new game's instances, once the property loaders exist;
    // the appearance registry starts empty with it.
    void StartNewGame();
    RenderLightRigCopier lightRigCopier;
    // What preparing animals' appearance needs of the animal editor, until it exists; the
    // registry's stand-in serves where no registry is given.
    NullInstanceAppearanceRegistry appearance;
    IAppearanceRegistry* registry = nullptr;
    NullAnimalEditorServices animalEditor;
    // The animal editor's services when given, else the stand-in above.
    IAnimalEditorServices* editor = nullptr;
    NullMeshAttachmentBuilder meshAttachments;
    // The builder of animals' models with their mesh attachments when given, else the
    // stand-in above.
    IMeshAttachmentBuilder* attachments = nullptr;
    PhysicsMemoryCleanup physicsMemory;
    std::unique_ptr<IKRUpdatable> refreshUpdater;
    IMemoryReportSink* bootLog = nullptr;
    bool buildItemsResolved = false;
    // Turns the store's entity records into the bytes the save slot keeps; outlives the store.
    std::unique_ptr<IPropertyMapSerializer> recordSerializer;
    // Owned by the manager.
    InstanceDataStore* instanceStore = nullptr;
    std::unique_ptr<SettingManager> manager;
};
