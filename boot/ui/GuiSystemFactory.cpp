/*
 * Builds the GUI system for the input configuration and feeds the players' input into it.
 * CreateGUISystem gives the new system a player factory, and that factory makes an input handler
 * for a player. On each Update the handler copies the device's cursor into the player's record.
 * For player 0 it also polls the key mapping, which reports back through the sink: button states
 * go into the record, keys and characters straight to the GUI manager. The records and the manager
 * are shared by pointer and must outlive the handlers.
 */
#include "boot/ui/GuiSystemFactory.h"

#include "input/IPlayerInputDevice.h"
#include "input/InputConfiguration.h"
#include "input/KeyActionMapping.h"
#include "input/PlayerInputDevice.h"
#include "properties/input/InputHandler.h"
#include "ui/GUICursorListener.h"
#include "ui/GuiManager.h"
#include "ui/GuiResourceSystem.h"

namespace {

// The GUI input records of the players and the GUI's key and character handlers, as the key
// mapping writes them.
class GuiRecordSink final : public IGUIInputSink {
public:
    GuiRecordSink(GuiManager* manager, std::vector<GuiInputRecord>* records)
        : m_manager(manager), m_records(records) {}

    void SetAction(int32_t player, uint32_t action, bool down) override {
        if (GuiInputRecord* record = Find(player)) {
            // An action number at or past kButtonCount has no place in the record and is dropped.
            if (action < GuiInputRecord::kButtonCount) {
                record->current[action] = down;
            }
        }
    }
    void SetMouseButton(int32_t player, uint32_t mask, bool down) override {
        if (GuiInputRecord* record = Find(player)) {
            // The other buttons keep their state: with 5 held, releasing mask 1 leaves 4, and
            // pressing mask 2 then gives 6.
            record->mouseButtons =
                down ? record->mouseButtons | mask : record->mouseButtons & ~mask;
        }
    }
    void SetCursor(int32_t player, int32_t x, int32_t y) override {
        if (GuiInputRecord* record = Find(player)) {
            record->cursorX = x;
            record->cursorY = y;
        }
    }
    void SetDeviceFlag(int32_t player, uint8_t value) override {
        if (GuiInputRecord* record = Find(player)) {
            record->inputFlag = value;
        }
    }
    // The device whose keys are being passed on; null between polls.
    void SetDevice(IPlayerInputDevice* device) { m_device = device; }
    void OnGuiKey(uint32_t key, int32_t, bool pressed) override {
        // A key a screen answered (Escape leaving it) is not the park's as well: the hotkeys
        // that read this frame's presses after the screens do not see it.
        if (m_manager != nullptr && m_manager->KeyEvent(key, 0, pressed) && pressed &&
            m_device != nullptr) {
            // Reached for a press the manager answered. KeyEvent stands before the test of
            // pressed, so releases are passed to the manager too but take nothing from the device.
            m_device->RemovePressed(key);
        }
    }
    void OnGuiCharacter(uint32_t code, int32_t) override {
        if (m_manager != nullptr) {
            m_manager->CharEvent(code);
        }
    }

private:
    // Null for a missing list or a number outside it, and the setters then drop the write. The
    // record is looked up again at each write because a kept pointer would dangle once the vector
    // reallocates.
    GuiInputRecord* Find(int32_t player) const {
        if (m_records == nullptr || player < 0 ||
            static_cast<size_t>(player) >= m_records->size()) {
            return nullptr;
        }
        return &(*m_records)[static_cast<size_t>(player)];
    }

    GuiManager* m_manager;
    std::vector<GuiInputRecord>* m_records;
    IPlayerInputDevice* m_device = nullptr;
};

class PlayerGuiInputHandler final : public InputHandler {
public:
    PlayerGuiInputHandler(InputConfiguration* input, GuiManager* manager,
                          std::vector<GuiInputRecord>* records, int32_t player)
        : m_input(input), m_sink(manager, records), m_mapping(&m_sink), m_player(player) {}

    void Update() override {
        // The device is asked for at each step, not kept. Without one the record keeps its last
        // values.
        PlayerInputDevice* device = m_input != nullptr ? m_input->GetDevice(m_player) : nullptr;
        if (device == nullptr) {
            return;
        }
        int32_t x = 0;
        int32_t y = 0;
        device->GetCursorPosition(x, y);
        m_sink.SetCursor(m_player, x, y);
        // The keyboard and mouse are player 0's.
        if (m_player == 0) {
            // OnGuiKey needs the device while Poll runs, to take back answered presses. It is
            // cleared afterwards so that no device pointer is held between steps.
            m_sink.SetDevice(device);
            m_mapping.Poll(*device);
            m_sink.SetDevice(nullptr);
        }
    }

private:
    InputConfiguration* m_input;
    // Declared before the mapping, which is given its address: members are built in this order and
    // destroyed in reverse, so the sink outlives the mapping.
    GuiRecordSink m_sink;
    KeyActionMapping m_mapping;
    int32_t m_player;
};

} // namespace

std::unique_ptr<IGUICursorObject> PlayerGuiInput::CreateCursor(KRMessageManager*, GuiManager*,
                                                               int32_t) {
    return nullptr;
}

KRIntrusivePointer<InputHandler>
PlayerGuiInput::CreatePlayerGUI(GuiManager* manager, std::vector<GuiInputRecord>* inputs,
                                IGUICursorObject*, int32_t playerIndex) {
    return KRIntrusivePointer<InputHandler>(
        new PlayerGuiInputHandler(m_input, manager, inputs, playerIndex));
}

std::unique_ptr<IGUISystem> GuiSystemFactory::CreateGUISystem(const GUISystemServices& services) {
    // Works on a copy, so the factory's own services stay as they were given. A player factory
    // already set there is used instead of the one made here.
    GUISystem::Services own = m_services;
    own.activeHandlers = services.activeHandlers;
    own.playerCount = services.playerCount;
    if (own.players == nullptr) {
        m_players = std::make_unique<PlayerGuiInput>(services.input);
        // The system gets a bare pointer while the factory keeps the object, so the factory must
        // live as long as the system uses it.
        own.players = m_players.get();
    }
    auto system = std::make_unique<GUISystem>(own);
    // Taken before ownership passes to the caller, so GetMade is good only while the caller keeps
    // the system.
    m_made = system.get();
    return system;
}

std::unique_ptr<IGUICursorListener>
GuiSystemFactory::CreateCursorListener(const GUISystemServices& services, IGUISystem& system) {
    // Another kind of IGUISystem gives a null cast, and the listener is then made without manager
    // and resources.
    auto* made = dynamic_cast<GUISystem*>(&system);
    return std::make_unique<GUICursorListener>(services.messages != nullptr ? services.messages
                                                                            : m_services.messages,
                                               made != nullptr ? made->GetManager() : nullptr,
                                               made != nullptr ? made->GetResources() : nullptr, 1);
}
