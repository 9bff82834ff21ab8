/*
 * Adapts the resource system and the light-rig factory to what a setting change asks for, and
 * wires two start-up steps from them. The content step stacks the world factories and makes the
 * content factory over the outermost one. The manager step then takes the resources, factory and
 * surface nodes of a finished content step by pointer, so that step has to outlive it.
 * StartNewGame is a separate, later call that fills the instance store.
 */
#include "boot/world/SettingFlowAdapters.h"

#include "app/services/CachedQuery.h"
#include "boot/BootstrapStandIns.h"
#include "physics/TrackedBodySet.h"
#include "properties/IKRPropertyContainer.h"
#include "render/lighting/LightRig.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceSystem.h"
#include "world/setting/BinaryMapSerializer.h"
#include "world/setting/EntityInstancePreparer.h"
#include "world/setting/InstanceDataLoader.h"
#include "world/setting/InstanceDataStore.h"
#include "world/setting/SettingBundleList.h"

#include <string>
#include <utility>

// Without a resource system the answer is true, so a caller that repeats the step until it gets
// true does not wait forever.
bool ResourceSystemSettingResources::RunLoadStep() {
    return m_resources == nullptr || m_resources->Update();
}

KRIntrusivePointer<IKRPropertyContainer>
ResourceSystemSettingResources::RequestPropertyMap(const UnicodeStringToken& name) {
    if (m_resources == nullptr) {
        return nullptr;
    }
    return m_resources->RequestPropertyMap(name, kResourceLoadSynchronous);
}

KRIntrusivePointer<KRURefCounted>
ResourceSystemSettingResources::RequestResource(const UnicodeStringToken& name, int32_t type) {
    if (m_resources == nullptr) {
        return nullptr;
    }
    // The handle only carries the result of this synchronous request. The cast gives null both for
    // an empty handle and for a resource that is not a KRURefCounted.
    ResourceHandle handle;
    m_resources->Request(handle, name, true, type);
    return KRIntrusivePointer<KRURefCounted>(dynamic_cast<KRURefCounted*>(handle.Get()));
}

void ResourceSystemSettingResources::ClearEntityDescriptions() {
    if (m_resources != nullptr) {
        m_resources->GetDatabase().ClearEntityDescriptions();
    }
}

void ResourceSystemSettingResources::PurgeExpired() {
    if (m_resources != nullptr) {
        m_resources->GetDatabase().PurgeExpired();
    }
}

KRIntrusivePointer<KRURefCounted> RenderLightRigCopier::CreateCopy(KRURefCounted& rig) {
    auto* lightRig = dynamic_cast<LightRig*>(&rig);
    if (lightRig == nullptr) {
        return nullptr;
    }
    // copy keeps the new rig alive until the returned pointer has been made from it.
    KRIntrusivePointer<LightRig> copy = LightRigFactory::CreateCopy(*lightRig);
    return KRIntrusivePointer<KRURefCounted>(copy.Get());
}

SettingContentStep::SettingContentStep(KRMessageManager* manager, ResourceSystem* resourceSystem,
                                       IMemoryReportSink* log, ISettingInputLink* input)
    : resources(resourceSystem),
      entities(rest, SettingWorldFactory::Services{manager, resourceSystem, nullptr, nullptr,
                                                   nullptr, nullptr, log}),
      world(manager, entities), photos(world, &resources) {
    // Entities built for a setting keep their bodies in its physics step's tracked set.
    entities.SetBodyServiceSource(
        [this]() -> IPhysicsBodyService* { return world.GetCurrentBodies(); });
    // The services are mostly addresses of this step's members. factory is declared after them
    // all, so it is destroyed before what it points to.
    SettingContent::Services services;
    services.dispatcher = manager;
    services.resources = &resources;
    services.world = &photos;
    services.waterWakes = &waterWakes;
    services.input = input;
    factory = std::make_unique<SettingContentFactory>(services);
}

SettingManagerStep::SettingManagerStep(
    KRMessageManager* messages, SettingContentStep& content, IFrameTimeSource* clock,
    PropertyMapFactory* mapFactory, RefreshScheduler* refreshScheduler, IMemoryReportSink* log,
    IIdSource* guids, IBuildItemResolver* buildItems, EntityInstancePreparerFactory* families,
    const PropertyKeySchema* schema, IAppearanceRegistry* appearanceRegistry,
    IFamilyGameStates* familyGameStates, IAnimalEditorServices* editorServices,
    IMeshAttachmentBuilder* attachmentBuilder)
    : registry(appearanceRegistry != nullptr ? appearanceRegistry : &appearance),
      editor(editorServices != nullptr ? editorServices : &animalEditor),
      attachments(attachmentBuilder != nullptr ? attachmentBuilder : &meshAttachments),
      bootLog(log), buildItemsResolved(buildItems != nullptr) {
    SettingManagerServices services;
    services.resources = &content.resources;
    services.clock = clock;
    services.propertyMapFactory = mapFactory;
    services.contentFactory = content.factory.get();
    services.lightRigCopier = &lightRigCopier;
    services.physicsMemory = &physicsMemory;
    services.surfaceNodes = content.world.GetSurfaceNodes();
    services.familyGameStates = familyGameStates;
    services.preparerFactory = families;
    services.log = log;
    services.bundleSet =
        std::make_unique<SettingBundleList>(messages, families, &content.resources, log);
    EntityInstancePreparer::Services preparation;
    preparation.resources = &content.resources;
    preparation.editor = editor;
    preparation.attachments = attachments;
    preparation.registry = registry;
    preparation.familyMaker = families;
    services.preparer = std::make_unique<EntityInstancePreparer>(messages, preparation);
    services.instanceDataLoader =
        std::make_unique<InstanceDataLoader>(&content.resources, schema, log);
    if (log != nullptr) {
        std::string standIns;
        for (const auto& [isStandIn, name] :
             {std::pair<bool, const char*>{registry == &appearance, "appearance registry"},
              std::pair<bool, const char*>{editor == &animalEditor, "animal editor"},
              std::pair<bool, const char*>{attachments == &meshAttachments, "mesh attachments"}}) {
            if (isStandIn) {
                standIns += standIns.empty() ? name : std::string(", ") + name;
            }
        }
        if (!standIns.empty()) {
            log->Write(("setting loader: " + standIns + " (stand-in)").c_str());
            log->EndLine();
        }
    }
    InstanceDataStore::Services storeServices;
    storeServices.resources = &content.resources;
    storeServices.mapFactory = mapFactory;
    storeServices.guids = guids;
    storeServices.messages = messages;
    storeServices.buildItems = buildItems;
    // The store gets only a raw pointer to the serializer, which this step owns. Without a schema
    // none is made and the field keeps its default.
    if (schema != nullptr) {
        recordSerializer = std::make_unique<BinaryMapSerializer>(*schema, nullptr);
        storeServices.recordSerializer = recordSerializer.get();
    }
    auto store = std::make_unique<InstanceDataStore>(storeServices);
    // Taken before the store moves into the services: StartNewGame reaches the store through this
    // pointer, which stays valid as long as the manager keeps the store.
    instanceStore = store.get();
    services.instanceDataStore = std::move(store);
    manager = std::make_unique<SettingManager>(messages, std::move(services));
    if (refreshScheduler != nullptr) {
        // The manager gets the adapter by raw pointer, so the step keeps it in a member that
        // outlives the manager.
        refreshUpdater = std::make_unique<UpdatableAdapter<RefreshScheduler>>(refreshScheduler);
        manager->AddUpdatable(refreshUpdater.get());
    }
}

void SettingManagerStep::StartNewGame() {
    registry->Clear();
    // Until saves can be read every run is a new game.
    const bool started = instanceStore != nullptr && instanceStore->LoadStartingInstances();
    // The outcome goes to the log only and the caller is not told. Without a build item resolver
    // the note is added to the same line, before EndLine closes it.
    if (bootLog != nullptr) {
        bootLog->Write(started ? "instance store: starting instances loaded"
                               : "instance store: starting instances not found");
        if (!buildItemsResolved) {
            bootLog->Write(" (build items: stand-in)");
        }
        bootLog->EndLine();
    }
}
