#pragma once

#include "input/IGUISystemFactory.h"
#include "ui/GUIImageProvider.h"
#include "ui/GUISystem.h"

#include <memory>

// Until the photo system lands: no photographs.
class NullPhotoImageSet final : public IPhotoImageSet {
public:
    IPhotoPicture* GetPhoto(uint32_t) override { return nullptr; }
};

class InputConfiguration;

// The players' GUI input: each player's cursor position copied from the player's device
// every input step, and player 0's keyboard and mouse through the key mapping, so that the
// movies can be pointed at, clicked and typed into. No cursor object of its own.
class PlayerGuiInput final : public IPlayerGUIFactory {
public:
    explicit PlayerGuiInput(InputConfiguration* input) : m_input(input) {}
    std::unique_ptr<IGUICursorObject> CreateCursor(KRMessageManager* messages, GuiManager* manager,
                                                   int32_t playerCount) override;
    KRIntrusivePointer<InputHandler> CreatePlayerGUI(GuiManager* manager,
                                                     std::vector<GuiInputRecord>* inputs,
                                                     IGUICursorObject* cursor,
                                                     int32_t playerIndex) override;

private:
    InputConfiguration* m_input;
};

// The input configuration makes its GUI system through this; the configuration owns and
// updates it last in every input step, and the players' cursors over it.
class GuiSystemFactory final : public IGUISystemFactory {
public:
    // The services but the input configuration's own (active handlers, player count).
    explicit GuiSystemFactory(const GUISystem::Services& services) : m_services(services) {}
    std::unique_ptr<IGUISystem> CreateGUISystem(const GUISystemServices& services) override;
    std::unique_ptr<IGUICursorListener> CreateCursorListener(const GUISystemServices& services,
                                                             IGUISystem& system) override;
    // The system made last, owned by the configuration; null before.
    GUISystem* GetMade() const { return m_made; }

private:
    GUISystem::Services m_services;
    std::unique_ptr<PlayerGuiInput> m_players;
    GUISystem* m_made = nullptr;
};
