#pragma once

#include "app/IInputConfiguration.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/ControllerButtonMap.h"
#include "input/InputHandlerFactories.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ActiveHandlerList;
class CommandLine;
class ConfigMapLoader;
class CursorRequest;
class ExclusiveInputModeListener;
class HotkeyTable;
class ICarriedEntityHolder;
class IEntityRemoval;
class ICurrentSettingMapSource;
class IKRPropertyContainer;
class IModeHandlerMaker;
class InputModeMessageListener;
class InputModeSaveListener;
class InteractionModeListener;
class KRMessageFactory;
class PadRumbleService;
class SettingOverrideRegistry;
class ToolSelector;
class ToolWellItemSpawner;
class ToolWellReturnListener;
class ForceFeedback;
class FrameClock;
class GestureDetector;
class IChallengeStateSource;
class GameWindow;
class IGUICursorListener;
class IGUISystem;
class IGUISystemFactory;
class IMemoryReportSink;
class IPlayerInputDevice;
class IPointerWindow;
class IResourceRequester;
class IRumbleService;
class ISoundSystem;
class IWindowEventSink;
class InputHandler;
class KRPlatform;
class GUISoundResponses;
class InteractionTriggerListener;
class PlayerCursorController;
class PlayerInputDevice;
class PlayerInputDeviceFactory;
class PointerHandlerMaker;
struct PointerServices;
class PlayerInputHandlerSet;
class PlayerInputSink;
class PlayerPointer;
class TargetEntityLatch;
class ToolHandlerMaker;
struct ToolHandlerServices;
struct RALDeviceSettings;

// What the bootstrap hands the input configuration. None is owned; null ones are skipped.
struct InputConfigurationServices {
    KRMessageManager* messages = nullptr;
    IResourceRequester* resources = nullptr;
    // Its running time stamps the players' frames.
    FrameClock* clock = nullptr;
    GameWindow* window = nullptr;
    // The render size the cursor is measured in.
    const RALDeviceSettings* renderSize = nullptr;
    int32_t playerCount = 1;
    // "-automate" gives every player a null sink.
    const CommandLine* commandLine = nullptr;
    IMemoryReportSink* log = nullptr;
    // Passed on to the GUI system.
    ISoundSystem* sound = nullptr;
    IRumbleService* rumble = nullptr;
    // Renewed every frame when given; usually the same object as rumble.
    PadRumbleService* padRumble = nullptr;
    IGUISystemFactory* gui = nullptr;
    // Builds the hotkey files' messages.
    KRMessageFactory* messageFactory = nullptr;
    // The active setting, whose exhibit types pick the input files' overrides.
    ICurrentSettingMapSource* setting = nullptr;
    // Makes the hotkey handlers in place of the configuration's own factory when given.
    HotkeyHandlerFactory* hotkeyHandlers = nullptr;
    // The mode tables' handlers of classes kept elsewhere; null gives PendingHandlers.
    IModeHandlerMaker* handlerMaker = nullptr;
    // The game controller and the window event sink live here.
    KRPlatform* platform = nullptr;
    // What the pointer's handlers reach the world through; null leaves them waiting.
    const PointerServices* pointer = nullptr;
    // What the carry and tool handlers reach; null leaves them waiting.
    const ToolHandlerServices* tools = nullptr;
    // The platform's input profile; its buttons make the action buttons. Null: the mouse's.
    const GestureDetector* profile = nullptr;
    // Whether the setting is a challenge, for the exit button; null counts as none.
    const IChallengeStateSource* challenges = nullptr;
};

// The root of player input: per player a device, a pointer, a sink, a target latch and a
// handler set; the shared active handler list; the action buttons; and the GUI system, made
// last. Installs player 0's sink with the window and starts the pad; the teardown takes both
// back first.
class InputConfiguration final : public IInputConfiguration, public KRUListener {
public:
    static constexpr const char16_t* kConfigurationFile = u"Config/UI/InputConfig.xml";
    static constexpr int32_t kActionButton = 0;
    static constexpr int32_t kSecondaryButton = 1;

    explicit InputConfiguration(const InputConfigurationServices& services);
    InputConfiguration(const InputConfiguration&) = delete;
    InputConfiguration& operator=(const InputConfiguration&) = delete;
    ~InputConfiguration() override;

    // The input step: latches, pointers, active handlers, devices, then the GUI system. A left
    // press over a GUI button is the GUI's: the active handlers do not see it.
    void Update() override;
    void SetInputMode(int32_t player, int32_t mode) override;
    // "SettingActivated": every owned handler reads its settings again.
    void OnMessage(KRMessage* message) override;
    void ClearTargetLatches();

    int32_t GetPlayerCount() const { return static_cast<int32_t>(m_devices.size()); }
    // Null for a player id out of range.
    PlayerInputDevice* GetDevice(int32_t player) const;
    PlayerPointer* GetPointer(int32_t player) const;
    IWindowEventSink* GetSink(int32_t player) const;
    PlayerInputHandlerSet* GetHandlerSet(int32_t player) const;
    TargetEntityLatch* GetTargetLatch(int32_t player) const;
    ActiveHandlerList& GetActiveHandlers() const { return *m_activeHandlers; }
    const ControllerButtonMap& GetActionButtons() const { return m_actionButtons; }
    // Kept counted until teardown, and refreshed with the others.
    void AddOwnedHandler(InputHandler* handler);
    GameWindow* GetWindow() const { return m_services.window; }
    const InputConfigurationServices& GetServices() const { return m_services; }
    // Null without pointer services.
    PointerHandlerMaker* GetPointerHandlers() const { return m_pointerHandlers.get(); }
    // Null without tool services; it keeps the entity sounds' and pointer pushes' listeners.
    ToolHandlerMaker* GetToolHandlers() const { return m_toolHandlers.get(); }
    GUISoundResponses* GetGUISounds() const { return m_guiSounds.get(); }
    PlayerCursorController* GetPlayerCursor() const { return m_playerCursor.get(); }
    IGUISystem* GetGUISystem() const { return m_guiSystem.get(); }
    IGUICursorListener* GetCursorListener() const { return m_cursorListener.get(); }
    HotkeyHandlerFactory& GetHotkeyHandlerFactory() { return m_hotkeyHandlers; }
    GroomStrokeTrackerFactory& GetGroomStrokeTrackerFactory() { return m_groomTrackers; }
    // The boot log's line: players, sinks and pad.
    const std::string& GetStartLine() const { return m_startLine; }
    // The boot log's line: modes, handlers, and those whose class is still waiting.
    std::string DescribeModes() const;
    size_t GetOwnedHandlerCount() const { return m_ownedHandlers.size(); }
    size_t GetWaitingHandlerCount() const;
    const std::vector<KRIntrusivePointer<InputHandler>>& GetOwnedHandlers() const {
        return m_ownedHandlers;
    }

    SettingOverrideRegistry& GetOverrideRegistry() const { return *m_overrides; }
    ConfigMapLoader& GetLoader() const { return *m_loader; }
    // One of the input files by its place in the load order; an empty map for a missing file.
    IKRPropertyContainer* GetInputFile(int32_t index) const;
    // The player's interaction mode ("general", "toolready", ...); empty before the first.
    const StringToken& GetInteractionMode(int32_t player) const;
    // The map the player's pointer hit scanner picks by ("CollisionLayer").
    IKRPropertyContainer* GetPointerScanMap(int32_t player) const;
    // Every table read, in reading order: global, in-world, intro movies, the two exit tables.
    const std::vector<std::unique_ptr<HotkeyTable>>& GetHotkeyTables() const {
        return m_hotkeyTables;
    }
    HotkeyTable* LoadHotkeyTable(const char16_t* file);
    // The cursor request of a tool that shows a cursor of its own: the cursor under the file's
    // "IdleCursor", for the player, at the opacity. One per file, player and opacity, kept
    // until teardown; null without a file.
    CursorRequest* MakeCursorRequest(IKRPropertyContainer* file, int32_t player, int32_t opacity);
    const std::vector<std::unique_ptr<CursorRequest>>& GetCursorRequests() const {
        return m_cursorRequests;
    }

private:
    void HandOverGuiClicks();
    friend class InputModeTableBuilder;

    void CreatePlayers();
    void AnnounceConfigurationFile();
    void CreateGlobalListeners();
    void LoadHotkeys();
    void LoadExitButtonHotkeys();
    void BuildModesAndTools();
    void CreatePointerListeners();
    // Counted and kept as owned; handed back for registration.
    InputHandler* Own(const KRIntrusivePointer<InputHandler>& handler);

    InputConfigurationServices m_services;
    // Outlives the handlers, which point into its per-player objects.
    std::unique_ptr<PointerHandlerMaker> m_pointerHandlers;
    std::unique_ptr<ToolHandlerMaker> m_toolHandlers;
    std::unique_ptr<InteractionTriggerListener> m_interactionTriggers;
    std::unique_ptr<GUISoundResponses> m_guiSounds;
    std::unique_ptr<PlayerCursorController> m_playerCursor;
    std::unique_ptr<PlayerInputDeviceFactory> m_deviceFactory;
    std::unique_ptr<ActiveHandlerList> m_activeHandlers;
    // Outlive the handlers that push through them.
    std::vector<std::unique_ptr<CursorRequest>> m_cursorRequests;
    std::vector<KRIntrusivePointer<InputHandler>> m_ownedHandlers;
    std::vector<std::unique_ptr<TargetEntityLatch>> m_latches;
    std::vector<std::unique_ptr<PlayerInputDevice>> m_devices;
    std::vector<std::unique_ptr<IPointerWindow>> m_pointerWindows;
    std::vector<std::unique_ptr<PlayerPointer>> m_pointers;
    std::vector<std::unique_ptr<IWindowEventSink>> m_sinks;
    std::vector<std::unique_ptr<PlayerInputHandlerSet>> m_handlerSets;
    ControllerButtonMap m_actionButtons;
    HotkeyHandlerFactory m_hotkeyHandlers;
    GroomStrokeTrackerFactory m_groomTrackers;
    std::unique_ptr<ForceFeedback> m_forceFeedback;
    bool m_padStarted = false;
    bool m_sinkInstalled = false;
    std::unique_ptr<SettingOverrideRegistry> m_overrides;
    bool m_penetrationFlagSet = false;
    std::unique_ptr<ConfigMapLoader> m_loader;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> m_inputFiles;
    KRIntrusivePointer<IKRPropertyContainer> m_modalCursorMap;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> m_pointerScanMaps;
    std::vector<StringToken> m_interactionModes;
    std::vector<std::unique_ptr<HotkeyTable>> m_hotkeyTables;
    std::unique_ptr<ExitButtonHandlerFactory> m_exitButtons;
    std::unique_ptr<InputModeMessageListener> m_modeListener;
    std::unique_ptr<InputModeSaveListener> m_saveListener;
    std::unique_ptr<ExclusiveInputModeListener> m_exclusiveListener;
    std::unique_ptr<ToolSelector> m_toolSelector;
    std::vector<std::unique_ptr<InteractionModeListener>> m_interactionListeners;
    // What the players carried out of the tool well goes back through the setting's builder;
    // none without the pointer's services.
    std::unique_ptr<IEntityRemoval> m_entityRemoval;
    std::vector<std::unique_ptr<ICarriedEntityHolder>> m_carriedHolders;
    std::vector<std::unique_ptr<ToolWellReturnListener>> m_toolWellReturns;
    std::vector<std::unique_ptr<ToolWellItemSpawner>> m_toolWellSpawners;
    std::unique_ptr<IGUISystem> m_guiSystem;
    std::unique_ptr<IGUICursorListener> m_cursorListener;
    std::string m_startLine;
};
