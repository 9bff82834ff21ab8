/*
 * Builds each player's input objects, runs them once per input step and takes them down in a fixed
 * order. Unless the run is automated, a player's sink is given that player's device and pointer to
 * pass events to; the active handlers then read the frame in Update, before the devices start the
 * next one. The per-player lists share one index, the player id. Many of these objects hold plain
 * pointers to one another, so the order of construction and of teardown matters. A change of
 * setting arrives as a message and refreshes first the overrides, then the owned handlers.
 */
#include "input/InputConfiguration.h"

#include "app/CommandLine.h"
#include "app/GameWindow.h"
#include "core/platform/ForceFeedback.h"
#include "core/platform/GameController.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/PlatformHandle.h"
#include "core/platform/WALWindowWin32.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "input/ActiveHandlerList.h"
#include "input/CursorRequest.h"
#include "input/IGUISystemFactory.h"
#include "input/InputModeListeners.h"
#include "input/PadRumbleService.h"
#include "input/PlayerInputDevice.h"
#include "input/PlayerInputSink.h"
#include "input/PlayerPointer.h"
#include "input/SettingOverrideRegistry.h"
#include "input/TargetEntityLatch.h"
#include "input/handlers/Gestures.h"
#include "input/handlers/ToolHandlerMaker.h"
#include "input/pointer/GUISoundResponses.h"
#include "input/pointer/PlayerCursorController.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsWorld.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/input/HotkeyTable.h"
#include "properties/input/InputHandler.h"

#include <algorithm>

// Players come first, because the pad and the window are handed pointers to their devices and
// sinks. The GUI system comes last, so that it is made against a filled configuration. A null
// service drops its step: no platform means no pad, no GUI factory means no GUI system.
InputConfiguration::InputConfiguration(const InputConfigurationServices& services)
    : KRUListener(services.messages), m_services(services),
      m_deviceFactory(std::make_unique<PlayerInputDeviceFactory>()),
      m_activeHandlers(std::make_unique<ActiveHandlerList>()) {
    // The platform reports at least one player: player 0's sink is the window's.
    m_services.playerCount = std::max(1, m_services.playerCount);
    // The loader is given the registry's address, so the registry is made before it and released
    // after it.
    m_overrides = std::make_unique<SettingOverrideRegistry>(m_services.setting);
    m_loader = std::make_unique<ConfigMapLoader>(m_services.resources, m_overrides.get());
    m_actionButtons.Clear();
    if (KRMessageManager* manager = GetManager(); manager != nullptr) {
        manager->Subscribe(MsgType::SettingActivated, this);
    }
    CreatePlayers();

    KRPlatform* platform = m_services.platform;
    WALWindowWin32* window =
        m_services.window != nullptr ? m_services.window->GetPlatformWindow() : nullptr;
    if (platform != nullptr) {
        // Both lists run in player order, so the same index in each belongs to the same player.
        std::vector<IInputStateReader*> readers;
        std::vector<IWindowEventSink*> sinks;
        for (size_t i = 0; i < m_devices.size(); ++i) {
            readers.push_back(m_devices[i].get());
            sinks.push_back(m_sinks[i].get());
        }
        // Without a window the platform gets a null pointer, not the address of an empty handle.
        const PlatformHandle handle = window != nullptr ? window->GetHandle() : PlatformHandle();
        platform->CreateGameController(window != nullptr ? &handle : nullptr, readers, sinks);
        // Tells the destructor that there is a controller of this object's making to delete.
        m_padStarted = true;
        // Kept as the platform makes it; the rumbles go through the pad rumble service.
        m_forceFeedback.reset(platform->CreateForceFeedback(m_sinks.front().get()));
    }

    AnnounceConfigurationFile();
    CreateGlobalListeners();
    LoadHotkeys();

    // The front entry exists because the player count was raised to at least 1. In an automated
    // run a null sink is installed here.
    SetWindowEventSink(m_sinks.front().get());
    m_sinkInstalled = true;
    // The cursor is over the window only once the window says so.
    m_devices.front()->SetFlag0(false);

    // Two keys feed each action code. Without a profile, code 0 gets the left mouse button (256)
    // and 277, and code 1 the right mouse button (258) and 278.
    m_actionButtons.AddKey(kActionButton, m_services.profile != nullptr
                                              ? m_services.profile->PrimaryButtonKey()
                                              : kInputKeyLeftMouse);
    m_actionButtons.AddKey(kActionButton, kInputKeyWiiA);
    m_actionButtons.AddKey(kSecondaryButton, m_services.profile != nullptr
                                                 ? m_services.profile->SecondaryButtonKey()
                                                 : kInputKeyRightMouse);
    m_actionButtons.AddKey(kSecondaryButton, kInputKeyWiiB);
    BuildModesAndTools();
    CreatePointerListeners();

    if (m_services.gui != nullptr) {
        GUISystemServices gui;
        gui.messages = m_services.messages;
        gui.resources = m_services.resources;
        gui.sound = m_services.sound;
        gui.rumble = m_services.rumble;
        gui.input = this;
        gui.activeHandlers = m_activeHandlers.get();
        gui.playerCount = m_services.playerCount;
        m_guiSystem = m_services.gui->CreateGUISystem(gui);
        // The factory may answer null. There is then no cursor listener either, since making one
        // takes a reference to the GUI system.
        if (m_guiSystem != nullptr) {
            m_cursorListener = m_services.gui->CreateCursorListener(gui, *m_guiSystem);
        }
    }

    const bool automated = m_services.commandLine != nullptr && m_services.commandLine->automate;
    GameController* pad = platform != nullptr ? platform->GetGameController() : nullptr;
    const char* padName = pad != nullptr ? pad->GetName() : "";
    // One player, no automation and an unnamed or absent pad give "input: 1 player, sink
    // installed, pad none".
    m_startLine = "input: " + std::to_string(m_services.playerCount) +
                  (m_services.playerCount == 1 ? " player, " : " players, ") +
                  (automated ? "null sinks" : "sink installed") + ", pad " +
                  (padName[0] != '\0' ? padName : "none");
}

// Releases users before what they use: the GUI, then listeners and handlers, then pointers, sinks
// and devices, then the files and maps. Members not reset here are destroyed afterwards in reverse
// order of declaration, so moving a field in the header can change the teardown.
InputConfiguration::~InputConfiguration() {
    // Late window events go nowhere from here on, and the pad stops at once: it holds the
    // devices and sinks that go below.
    if (m_sinkInstalled) {
        ResetWindowEventSink();
    }
    if (m_padStarted && m_services.platform != nullptr) {
        m_services.platform->DeleteGameController();
    }
    m_cursorListener.reset();
    m_guiSystem.reset();
    // Only the contents go here. The list object stays until the members are destroyed, because
    // the handler sets were given its address.
    m_activeHandlers->Clear();
    m_toolWellReturns.clear();
    m_toolWellSpawners.clear();
    m_carriedHolders.clear();
    m_entityRemoval.reset();
    m_latches.clear();
    m_interactionListeners.clear();
    // Gives up this object's counts on the handlers while the cursor requests they push through
    // still exist.
    m_ownedHandlers.clear();
    m_cursorRequests.clear();
    m_hotkeyTables.clear();
    m_exitButtons.reset();
    m_toolSelector.reset();
    m_exclusiveListener.reset();
    m_saveListener.reset();
    m_modeListener.reset();
    m_handlerSets.clear();
    // The pointers were built on their windows and devices, so they go before both.
    m_pointers.clear();
    m_pointerWindows.clear();
    m_sinks.clear();
    m_forceFeedback.reset();
    m_devices.clear();
    if (m_penetrationFlagSet) {
        // The flag lives in the physics file's map, which goes below.
        SetPenetrationKillFlag(nullptr);
    }
    m_pointerScanMaps.clear();
    m_modalCursorMap.Reset();
    m_inputFiles.clear();
    m_loader.reset();
    m_overrides.reset();
    m_playerCursor.reset();
    m_guiSounds.reset();
    m_interactionTriggers.reset();
    m_pointerHandlers.reset();
}

// Appends one entry per player to each list, so that index and player id agree. Within a player
// the order follows the constructors: the pointer needs the window and the device, the sink needs
// the device and the pointer.
void InputConfiguration::CreatePlayers() {
    const auto count = static_cast<size_t>(m_services.playerCount);
    m_latches.reserve(count);
    m_devices.reserve(count);
    m_pointers.reserve(count);
    m_sinks.reserve(count);
    m_handlerSets.reserve(count);
    m_interactionModes.assign(count, StringToken());
    const bool automated = m_services.commandLine != nullptr && m_services.commandLine->automate;
    for (size_t player = 0; player < count; ++player) {
        m_latches.push_back(std::make_unique<TargetEntityLatch>());
        m_devices.push_back(m_deviceFactory->Create());
        PlayerInputDevice* device = m_devices.back().get();
        // The lists hold owning pointers, so an object's address stays the same when its list
        // grows, and the plain pointers handed on below remain valid.
        m_pointerWindows.push_back(std::make_unique<GameWindowPointerWindow>(m_services.window));
        m_pointers.push_back(std::make_unique<PlayerPointer>(m_pointerWindows.back().get(), device,
                                                             m_services.renderSize));
        if (automated) {
            m_sinks.push_back(std::make_unique<NullInputSink>());
        } else {
            m_sinks.push_back(std::make_unique<PlayerInputSink>(device, m_pointers.back().get(),
                                                                m_services.messages));
        }
        m_handlerSets.push_back(std::make_unique<PlayerInputHandlerSet>(m_activeHandlers.get()));
        // Each player starts with an empty map rather than a null one.
        m_pointerScanMaps.emplace_back(new KRPropertyMap());
    }
}

void InputConfiguration::AnnounceConfigurationFile() {
    KRIntrusivePointer<IKRPropertyContainer> file;
    if (m_services.resources != nullptr) {
        // The load is synchronous because the result is sent right below. The local pointer keeps
        // the map counted until the send returns.
        file = m_services.resources->RequestPropertyMap(UnicodeStringToken(kConfigurationFile),
                                                        kResourceLoadSynchronous);
    }
    KRMessageManager* manager = GetManager();
    if (manager == nullptr || MsgType::SetInputConfiguration == 0) {
        return;
    }
    // A missing file announces an empty map.
    auto* map = dynamic_cast<KRPropertyMap*>(file.Get());
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::SetInputConfiguration, map));
    manager->Send(message.Get());
}

// The order carries the frame. GUI clicks are taken out before the active handlers look for
// presses, and the devices update only after the handlers, because a device's Update empties the
// lists they read.
void InputConfiguration::Update() {
    for (const auto& latch : m_latches) {
        latch->Update();
    }
    for (const auto& pointer : m_pointers) {
        pointer->Update();
    }
    HandOverGuiClicks();
    m_activeHandlers->Update();
    // The rumble and every device get the same time; without a clock it is 0, and held times do
    // not advance.
    const float time = m_services.clock != nullptr ? m_services.clock->GetTime() : 0.0f;
    if (m_services.padRumble != nullptr) {
        m_services.padRumble->Update(time);
    }
    for (const auto& device : m_devices) {
        device->Update(time);
    }
    if (m_guiSystem != nullptr) {
        m_guiSystem->Update();
    }
    if (m_cursorListener != nullptr) {
        m_cursorListener->Update();
    }
}

void InputConfiguration::HandOverGuiClicks() {
    if (m_guiSystem == nullptr) {
        return;
    }
    // Each player's own cursor is tested, and only for the left button. Removing the press leaves
    // it in the device's list of all presses, while the consumed mark covers the whole frame for
    // the action adapters.
    for (const auto& device : m_devices) {
        if (!device->WasPressed(kInputKeyLeftMouse)) {
            continue;
        }
        int32_t x = 0;
        int32_t y = 0;
        device->GetCursorPosition(x, y);
        if (m_guiSystem->TakesClickAt(x, y)) {
            // The GUI reads every press of the frame; the world's handlers no longer see this
            // one, and the frame is the GUI's.
            device->RemovePressed(kInputKeyLeftMouse);
            device->SetConsumed();
        }
    }
}

// An unknown player id is ignored.
void InputConfiguration::SetInputMode(int32_t player, int32_t mode) {
    if (PlayerInputHandlerSet* set = GetHandlerSet(player)) {
        set->SetMode(mode, 0);
    }
}

void InputConfiguration::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::SettingActivated) {
        return;
    }
    // The overrides must be current before the handlers refresh, or they would read the previous
    // setting's values.
    m_overrides->ApplyForCurrentSetting();
    // A copy: a refresh may add handlers.
    const std::vector<KRIntrusivePointer<InputHandler>> handlers = m_ownedHandlers;
    // Handlers added during this loop are not in the copy and are not refreshed in this pass.
    for (const auto& handler : handlers) {
        handler->Refresh();
    }
}

// Searches for a request with the same three values before making one. Files are compared by
// address, not by content. The same file and player at opacities 1 and 2 give two requests; asking
// again for either returns the one already made.
CursorRequest* InputConfiguration::MakeCursorRequest(IKRPropertyContainer* file, int32_t player,
                                                     int32_t opacity) {
    if (file == nullptr) {
        return nullptr;
    }
    for (const auto& request : m_cursorRequests) {
        if (request->GetSource() == file && request->GetPlayer() == player &&
            request->GetOpacity() == opacity) {
            return request.get();
        }
    }
    m_cursorRequests.push_back(
        std::make_unique<CursorRequest>(m_services.messages, file, player, opacity));
    return m_cursorRequests.back().get();
}

void InputConfiguration::ClearTargetLatches() {
    for (const auto& latch : m_latches) {
        latch->Clear();
    }
}

namespace {

// With two players, ids 0 and 1 find their entry, while -1 and 2 give null. The sign is tested
// before the cast, so a negative id never becomes a large index.
template <class T>
T* PlayerEntry(const std::vector<std::unique_ptr<T>>& list, int32_t player) {
    return player >= 0 && static_cast<size_t>(player) < list.size() ? list[player].get() : nullptr;
}

} // namespace

PlayerInputDevice* InputConfiguration::GetDevice(int32_t player) const {
    return PlayerEntry(m_devices, player);
}

PlayerPointer* InputConfiguration::GetPointer(int32_t player) const {
    return PlayerEntry(m_pointers, player);
}

IWindowEventSink* InputConfiguration::GetSink(int32_t player) const {
    return PlayerEntry(m_sinks, player);
}

PlayerInputHandlerSet* InputConfiguration::GetHandlerSet(int32_t player) const {
    return PlayerEntry(m_handlerSets, player);
}

TargetEntityLatch* InputConfiguration::GetTargetLatch(int32_t player) const {
    return PlayerEntry(m_latches, player);
}

// Null is ignored, and a handler already held is not added twice: a second entry would refresh it
// twice for each activated setting.
void InputConfiguration::AddOwnedHandler(InputHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    const auto held = std::find_if(m_ownedHandlers.begin(), m_ownedHandlers.end(),
                                   [handler](const auto& owned) { return owned.Get() == handler; });
    if (held == m_ownedHandlers.end()) {
        m_ownedHandlers.emplace_back(handler);
    }
}
