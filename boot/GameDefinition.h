#pragma once

#include "render/ral/RALTypes.h"

#include <cstdint>

class CommandLine;
class FrameClock;
class GameClock;
class GameSaverRegistration;
class GameWindow;
class IFrameTimeSource;
class KRMessageManager;
class MessageTypeModuleList;
class ParamBlockIdAllocator;
class PropertyKeyFileLoader;
class PropertyKeySchema;
class PropertyMapPool;
class RenderLoaderSupport;
class RenderModeTable;
class RenderSystem;
class ResourceDatabase;
class ResourceSystem;
class StartupConfig;
class UnicodeStringToken;
class WALWindowWin32;
class XMLNodePoolSet;
struct GameSaverServices;

// What this game is made of, for the bootstrap: its clock, message types, property keys,
// start-up configuration, window, render device and loading packages. Stateless: every
// operation makes a new object owned by the caller, or does one thing. Operations are
// virtual so that a test can watch their order.
class GameDefinition {
public:
    // The packages shown while the game starts.
    static constexpr const char16_t* kFirstLoadingPackage = u"Loading1.pkg";
    static constexpr const char16_t* kSecondLoadingPackage = u"Loading2.pkg";
    static constexpr const char16_t* kPropertyKeysPackage = u"PropertyKeys.pkg";
    static constexpr const char16_t* kDefaultMaterial = u"Materials/default.krmat";
    static constexpr int32_t kMaterialResourceType = 8;

    virtual ~GameDefinition() = default;

    // Pauses with "Pause", resumes with "UnPause"; "TogglePause" flips.
    virtual GameClock* CreateGameClock(KRMessageManager* manager, IFrameTimeSource* source,
                                       uint32_t nowMilliseconds);
    // The platform's milliseconds into the word.
    virtual void RecordStartTime(uint64_t* startTime);
    // The game window of the configured size and mode, its handle given to the platform as
    // the owner of message boxes; null when it cannot be made.
    virtual GameWindow* CreateWindow(const StartupConfig& config, uint64_t* startTime);
    virtual void AddResourceBundle(KRMessageManager* manager, const UnicodeStringToken& name);
    virtual void RemoveResourceBundle(KRMessageManager* manager, const UnicodeStringToken& name);
    // The eight message modules in their slots, every name registered before any prototype.
    virtual MessageTypeModuleList* CreateMessageTypes();
    // Also the process-wide message manager from now on.
    virtual KRMessageManager* CreateMessageManager();
    virtual PropertyKeySchema* CreatePropertyKeySchema();
    // Null when StartPC.cfg cannot be read (the "Aborting" box has been shown).
    virtual StartupConfig* CreateStartupConfig(const CommandLine& commandLine);
    virtual RenderSystem* CreateRenderSystem(KRMessageManager* manager, ResourceDatabase* database,
                                             ParamBlockIdAllocator* allocator,
                                             const FrameClock* gameClock);
    virtual void FillDeviceSettings(const StartupConfig& config, RALDeviceSettings& settings);
    // 0x8000 without a render system.
    virtual uint32_t InitRenderSystem(RALDeviceSettings& settings, RenderSystem* renderSystem,
                                      WALWindowWin32* window);
    // Finishes pending loads and makes "Materials/default.krmat" the default material.
    virtual void LoadDefaultMaterial(ResourceDatabase* database, ResourceSystem* resourceSystem);
    // The renderer's loaders of effects, materials, parameter translations, textures and
    // particle systems, over the render device, the render modes and what support lends them;
    // then the default material. Light rigs are registered by the bootstrap's wiring.
    virtual void RegisterRenderLoaders(KRMessageManager* manager, ResourceDatabase* database,
                                       RenderSystem* renderSystem, RenderModeTable* modes,
                                       RenderLoaderSupport* support, ResourceSystem* resourceSystem,
                                       FrameClock* gameClock);
    // The render system, ready to draw, between the first and the second loading package.
    // Without a window, or when the device cannot be opened, the localized "FatalError" /
    // "RALError" box is shown and the answer is null: the game must then end with
    // kExitRenderDeviceFailure. forceWindow opens the device in a window whatever the
    // configuration says.
    // modes and support are the caller's and outlive the render system's loaders.
    virtual RenderSystem* CreateDevice(KRMessageManager* manager, ResourceDatabase* database,
                                       ParamBlockIdAllocator* allocator, FrameClock* gameClock,
                                       bool forceWindow, const StartupConfig& config,
                                       RALDeviceSettings& settings, WALWindowWin32* window,
                                       RenderModeTable* modes, RenderLoaderSupport* support,
                                       ResourceSystem* resourceSystem);
    // "Loading1.pkg", then the pending loads are finished.
    virtual void ShowFirstLoadingScreen(KRMessageManager* manager, ResourceSystem* resourceSystem);
    virtual XMLNodePoolSet* CreateXMLNodePools();
    // Also the process-wide property-map storage from now on.
    virtual PropertyMapPool* CreatePropertyMapPool();
    // Loads the property keys with "PropertyKeys.pkg" added for the duration.
    virtual PropertyKeyFileLoader* LoadPropertyKeys(KRMessageManager* manager,
                                                    ResourceSystem* resourceSystem,
                                                    PropertyKeySchema* schema);
    // The savers of property maps. Unless the configuration keeps saves in XML throughout,
    // "int", "unicodestring" and "unicodestringtoken" values are then written in their binary
    // (CDATA) form, in that order.
    virtual GameSaverRegistration* CreatePropertySaverServices(const GameSaverServices& services,
                                                               const StartupConfig& config);
};

// Exit code of a start that could not open its window or render device.
inline constexpr int kExitRenderDeviceFailure = -1;
