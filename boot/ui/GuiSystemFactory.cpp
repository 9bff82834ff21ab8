#include "boot/ui/GuiSystemFactory.h"

#include "input/IPlayerInputDevice.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "properties/input/InputHandler.h"
#include "ui/GUICursorListener.h"
#include "ui/GuiManager.h"
#include "ui/GuiResourceSystem.h"

namespace {

class PlayerGuiInputHandler final : public InputHandler {
public:
    PlayerGuiInputHandler(InputConfiguration* input, std::vector<GuiInputRecord>* records,
                          int32_t player)
        : m_input(input), m_records(records), m_player(player) {}

    void Update() override {
        PlayerInputDevice* device = m_input != nullptr ? m_input->GetDevice(m_player) : nullptr;
        if (device == nullptr || m_records == nullptr || m_player < 0 ||
            static_cast<size_t>(m_player) >= m_records->size()) {
            return;
        }
        GuiInputRecord& record = (*m_records)[static_cast<size_t>(m_player)];
        device->GetCursorPosition(record.cursorX, record.cursorY);
        // The movies number the buttons left 0, right 1, middle 2, and take a mask 1, 2, 4.
        const uint32_t keys[3] = {kInputKeyLeftMouse, kInputKeyRightMouse, kInputKeyMiddleMouse};
        record.mouseButtons = 0;
        for (uint32_t button = 0; button < 3; ++button) {
            const bool down = device->IsKeyDown(keys[button]);
            record.current[button] = down;
            record.mouseButtons |= down ? 1u << button : 0u;
        }
    }

private:
    InputConfiguration* m_input;
    std::vector<GuiInputRecord>* m_records;
    int32_t m_player;
};

} // namespace

std::unique_ptr<IGUICursorObject> PlayerGuiInputStandIn::CreateCursor(KRMessageManager*,
                                                                      GuiManager*, int32_t) {
    return nullptr;
}

KRIntrusivePointer<InputHandler>
PlayerGuiInputStandIn::CreatePlayerGUI(GuiManager*, std::vector<GuiInputRecord>* inputs,
                                       IGUICursorObject*, int32_t playerIndex) {
    return KRIntrusivePointer<InputHandler>(
        new PlayerGuiInputHandler(m_input, inputs, playerIndex));
}

std::unique_ptr<IGUISystem> GuiSystemFactory::CreateGUISystem(const GUISystemServices& services) {
    GUISystem::Services own = m_services;
    own.activeHandlers = services.activeHandlers;
    own.playerCount = services.playerCount;
    if (own.players == nullptr) {
        m_players = std::make_unique<PlayerGuiInputStandIn>(services.input);
        own.players = m_players.get();
    }
    auto system = std::make_unique<GUISystem>(own);
    m_made = system.get();
    return system;
}

std::unique_ptr<IGUICursorListener>
GuiSystemFactory::CreateCursorListener(const GUISystemServices& services, IGUISystem& system) {
    auto* made = dynamic_cast<GUISystem*>(&system);
    return std::make_unique<GUICursorListener>(services.messages != nullptr ? services.messages
                                                                            : m_services.messages,
                                               made != nullptr ? made->GetManager() : nullptr,
                                               made != nullptr ? made->GetResources() : nullptr, 1);
}
