/*
 * Builds the objects a start-up needs and joins the steps whose order matters into single calls.
 * Creators hand back raw pointers that the caller must delete, and several report failure with
 * null. CreateDevice takes the longest path: it drops the first loading package, makes and opens
 * the render system, then adds the second package and registers the loaders. Packages come and go
 * through messages to the manager, while FlushLoads on the resource system finishes pending loads.
 * The class keeps no state, but some calls set process-wide objects such as the message manager,
 * the property-map storage and the default material.
 */
#include "boot/GameDefinition.h"

#include "ai/AIPropertyKeys.h"
#include "app/GameClock.h"
#include "app/GameWindow.h"
#include "app/StartupConfig.h"
#include "app/pools/PropertyMapPool.h"
#include "app/pools/XMLNodePoolSet.h"
#include "boot/BootstrapStandIns.h"
#include "boot/ProgramEntry.h"
#include "boot/render/RenderLoaderSupport.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/PlatformHandle.h"
#include "core/platform/WALWindowWin32.h"
#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "messages/MessageTypeModuleList.h"
#include "messages/ValueMessages.h"
#include "platform/os/Signals.h"
#include "platform/os/Window.h"
#include "properties/PropertyMapStorage.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeyFileLoader.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/CoreValueSavers.h"
#include "properties/xml/GameSaverRegistration.h"
#include "properties/xml/IPropertyValueSaver.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/RenderLoaders.h"
#include "render/scene/RenderModeTable.h"
#include "render/system/RenderSystem.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceSystem.h"

#include <bit>
#include <memory>
#include <new>

GameClock* GameDefinition::CreateGameClock(KRMessageManager* manager, IFrameTimeSource* source,
                                           uint32_t nowMilliseconds) {
    return new (std::nothrow) GameClock(manager, source, nowMilliseconds);
}

// Leaves the word untouched when there is no platform or no word to fill, so the caller should
// give it a starting value.
void GameDefinition::RecordStartTime(uint64_t* startTime) {
    KRPlatform* platform = GetPlatform();
    if (startTime != nullptr && platform != nullptr) {
        *startTime = platform->GetMilliseconds();
    }
}

GameWindow* GameDefinition::CreateWindow(const StartupConfig& config, uint64_t* startTime) {
    // Taken before the window exists, so the time spent opening it counts as start-up time, and
    // the word is filled even when Create fails.
    RecordStartTime(startTime);
    auto window = std::make_unique<GameWindow>();
    // Only the value 1 asks for full screen; FillDeviceSettings and CreateDevice test it the same
    // way, and the three must agree. On failure the unique_ptr destroys the half-made window.
    if (!window->Create(config.width, config.height, config.fullscreen == 1, kGameTitle)) {
        return nullptr;
    }
    // Without a platform the window is still returned; it is just not made known as an owner.
    if (KRPlatform* platform = GetPlatform()) {
        const PlatformHandle handle = window->GetPlatformWindow()->GetHandle();
        platform->SetOwnerWindow(&handle);
    }
    return window.release();
}

void GameDefinition::AddResourceBundle(KRMessageManager* manager, const UnicodeStringToken& name) {
    // Without a manager the request is dropped silently, and the caller gets no sign that no
    // package was added.
    if (manager != nullptr) {
        UnicodeStringTokenMessage message(MsgType::AddResourceBundle, name);
        manager->Send(&message);
    }
}

void GameDefinition::RemoveResourceBundle(KRMessageManager* manager,
                                          const UnicodeStringToken& name) {
    if (manager != nullptr) {
        UnicodeStringTokenMessage message(MsgType::RemoveResourceBundle, name);
        manager->Send(&message);
    }
}

MessageTypeModuleList* GameDefinition::CreateMessageTypes() {
    auto* list = new (std::nothrow) MessageTypeModuleList();
    if (list == nullptr) {
        return nullptr;
    }
    // Registration waits until Build has succeeded, so a failed build is deleted before
    // RegisterAll can enter any of its types in the registry or factory.
    if (!list->Build(CreateGuiMessageTypes(), CreateAnimalMessageTypes(),
                     CreateRenderDebugMessageTypes())) {
        delete list;
        return nullptr;
    }
    list->RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    return list;
}

KRMessageManager* GameDefinition::CreateMessageManager() {
    auto* manager = new (std::nothrow) KRMessageManager();
    if (manager != nullptr) {
        // Set only for a manager that was really made, so a failed allocation leaves the current
        // instance in place. The caller owns the manager and must not delete it while it is still
        // the instance in use.
        KRMessageManager::SetInstance(manager);
    }
    return manager;
}

PropertyKeySchema* GameDefinition::CreatePropertyKeySchema() {
    // The animal AI's keys go in last, after every other list.
    PropertyKeySchema::SetAIKeyRegistration(&RegisterAIPropertyKeys);
    // Build has to run after the AI registration is set, or those keys would miss the schema. The
    // release hands the schema to the caller.
    return PropertyKeySchema::Build().release();
}

StartupConfig* GameDefinition::CreateStartupConfig(const CommandLine& commandLine) {
    // The leading colons pick the free function; without them the call would find this method
    // again and recurse without end. CreateRenderSystem relies on the same.
    return ::CreateStartupConfig(commandLine);
}

RenderSystem* GameDefinition::CreateRenderSystem(KRMessageManager* manager,
                                                 ResourceDatabase* database,
                                                 ParamBlockIdAllocator* allocator,
                                                 const FrameClock* gameClock) {
    return ::CreateRenderSystem(manager, database, allocator, gameClock);
}

void GameDefinition::FillDeviceSettings(const StartupConfig& config, RALDeviceSettings& settings) {
    // The windowed flag and the format are written for full screen only. Otherwise the values
    // already in settings stand, so they must arrive fit for a window.
    if (config.fullscreen == 1) {
        settings.windowed = false;
        settings.backBufferFormat = RALFormat::A8R8G8B8;
    }
    settings.backBufferWidth = config.width;
    settings.backBufferHeight = config.height;
    settings.vsync = config.vsync;
    // The gamma word: kept for the device, which draws without a gamma ramp.
    settings.unused = std::bit_cast<int32_t>(config.gamma);
    settings.wireframe = config.wireframe;
    // Reduced to on or off: 0 gives false, while 4 gives true and the level itself is not passed
    // on.
    settings.multisample = config.antiAliasing != 0;
}

uint32_t GameDefinition::InitRenderSystem(RALDeviceSettings& settings, RenderSystem* renderSystem,
                                          WALWindowWin32* window) {
    // A render system that could not be allocated yields the same bit that CreateDevice tests
    // after Init, so both failures take one path.
    if (renderSystem == nullptr) {
        return 0x8000;
    }
    RALWindowContext context;
    if (window != nullptr) {
        context.window = window->GetOsWindow().GetSdlWindow();
    }
    return static_cast<uint32_t>(renderSystem->Init(&context, settings, true));
}

void GameDefinition::LoadDefaultMaterial(ResourceDatabase* database,
                                         ResourceSystem* resourceSystem) {
    ResourceHandle material;
    const UnicodeStringToken name(kDefaultMaterial);
    if (resourceSystem != nullptr) {
        // Loads still pending, such as those started by a package added just before, are finished
        // before the material is asked for.
        resourceSystem->FlushLoads();
        resourceSystem->Request(material, name, true, kMaterialResourceType);
    } else if (database != nullptr) {
        database->Lookup(material, name, true, kMaterialResourceType, nullptr);
    }
    // The cast gives null when the resource is of another type, and that null is then what gets
    // set.
    SetDefaultMaterial(dynamic_cast<KRUResource*>(material.Get()));
}

void GameDefinition::RegisterRenderLoaders(KRMessageManager* manager, ResourceDatabase* database,
                                           RenderSystem* renderSystem, RenderModeTable* modes,
                                           RenderLoaderSupport* support,
                                           ResourceSystem* resourceSystem, FrameClock* gameClock) {
    if (database != nullptr && renderSystem != nullptr) {
        RenderLoaderServices services;
        services.device = renderSystem->GetDevice();
        services.messages = manager;
        services.clock = gameClock;
        services.modes = modes;
        // Without support, the updaters, placeholder and animations keep the defaults of
        // RenderLoaderServices. The device must already be in services here, as the placeholder is
        // made with it, and CreateAnimations must precede GetAnimations.
        if (support != nullptr) {
            services.updaters = support->GetUpdaters();
            services.placeholder = support->CreatePlaceholder(services.device, manager);
            support->CreateAnimations(GetPlatform());
            services.animations = support->GetAnimations();
        }
        ::RegisterRenderLoaders(*database, services);
    }
    // Comes after the registration so that the material's loader is known by then. It runs even
    // when the loaders were skipped.
    LoadDefaultMaterial(database, resourceSystem);
}

RenderSystem* GameDefinition::CreateDevice(KRMessageManager* manager, ResourceDatabase* database,
                                           ParamBlockIdAllocator* allocator, FrameClock* gameClock,
                                           bool forceWindow, const StartupConfig& config,
                                           RALDeviceSettings& settings, WALWindowWin32* window,
                                           RenderModeTable* modes, RenderLoaderSupport* support,
                                           ResourceSystem* resourceSystem) {
    // The device is made for a window; without one the game cannot go on.
    if (window == nullptr) {
        ShowRALFatalMessage("FatalError", "RALError");
        return nullptr;
    }
    // Done before the device is tried, so after a failure neither loading package is left added by
    // this method.
    RemoveResourceBundle(manager, UnicodeStringToken(kFirstLoadingPackage));
    RenderSystem* renderSystem = CreateRenderSystem(manager, database, allocator, gameClock);
    FillDeviceSettings(config, settings);
    // Undoes the two full-screen choices of FillDeviceSettings: windowed goes from false back to
    // true and the format back to the default. The configured width and height stay. With any
    // other fullscreen value there is nothing to undo.
    if (forceWindow && config.fullscreen == 1) {
        settings.windowed = true;
        settings.backBufferFormat = RALDeviceSettings().backBufferFormat;
    }
    const uint32_t status = InitRenderSystem(settings, renderSystem, window);
    // Only this bit means failure: 0x8000 ends the start, while 0x0001 would pass.
    if ((status & 0x8000u) != 0) {
        // A start-up asked to stop gave up on the device: it ends in order, without a box.
        if (!amv::os::IsQuitSignalPending()) {
            ShowRALFatalMessage("FatalError", "RALError");
        }
        // May be null here, which delete allows. Deleting it leaves the caller nothing to free.
        delete renderSystem;
        return nullptr;
    }
    AddResourceBundle(manager, UnicodeStringToken(kSecondLoadingPackage));
    RegisterRenderLoaders(manager, database, renderSystem, modes, support, resourceSystem,
                          gameClock);
    return renderSystem;
}

void GameDefinition::ShowFirstLoadingScreen(KRMessageManager* manager,
                                            ResourceSystem* resourceSystem) {
    AddResourceBundle(manager, UnicodeStringToken(kFirstLoadingPackage));
    if (resourceSystem != nullptr) {
        resourceSystem->FlushLoads();
    }
}

XMLNodePoolSet* GameDefinition::CreateXMLNodePools() {
    return new (std::nothrow) ProcessXMLNodePoolSet();
}

PropertyMapPool* GameDefinition::CreatePropertyMapPool() {
    auto* pool = new (std::nothrow) PropertyMapPool();
    if (pool != nullptr) {
        // The caller owns the pool, yet it now serves the whole process, so it must not be deleted
        // while it is still the storage in use.
        SetPropertyMapStorage(pool);
    }
    return pool;
}

PropertyKeyFileLoader* GameDefinition::LoadPropertyKeys(KRMessageManager* manager,
                                                        ResourceSystem* resourceSystem,
                                                        PropertyKeySchema* schema) {
    auto* loader = new (std::nothrow) PropertyKeyFileLoader(schema, resourceSystem);
    // Checked before the package is added, so this early return leaves no package behind.
    if (loader == nullptr) {
        return nullptr;
    }
    AddResourceBundle(manager, UnicodeStringToken(kPropertyKeysPackage));
    if (resourceSystem != nullptr) {
        // The package's files must be loaded before RegisterKeys reads them, and the package may
        // go only after that.
        resourceSystem->FlushLoads();
    }
    loader->RegisterKeys();
    RemoveResourceBundle(manager, UnicodeStringToken(kPropertyKeysPackage));
    return loader;
}

GameSaverRegistration*
GameDefinition::CreatePropertySaverServices(const GameSaverServices& services,
                                            const StartupConfig& config) {
    auto* registration = new GameSaverRegistration(services);
    // Runs after the registration is built, so these savers come after any it set up for the same
    // codes. With saveAsXML set, or no saver table, the registration is left as built.
    if (!config.saveAsXML && services.savers != nullptr) {
        for (const int32_t code : {KRPropertyType::Int, KRPropertyType::UnicodeString,
                                   KRPropertyType::UnicodeStringToken}) {
            services.savers->RegisterSaver(code, new CDataValueSaver(code));
        }
    }
    return registration;
}
