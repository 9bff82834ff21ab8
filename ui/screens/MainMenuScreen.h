#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/SwitchableListener.h"

#include <string>

class GUILayout;
class IGuiManager;
class IStartingInstanceLoader;
class ISaveSlotService;
class IWebPageOpener;
class IZooSlotSelection;
class KRMessage;
class KRPropertyVector;
class UIStateMachine;

// The first screen: the player's zoos, one button per slot, to continue, start, delete, or
// open the game's web page. A zoo chosen moves on through the UI state machine.
class MainMenuScreen final : public SwitchableListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IZooSlotSelection* selection = nullptr;
        ISaveSlotService* slots = nullptr;
        IStartingInstanceLoader* startingInstances = nullptr;
        UIStateMachine* states = nullptr;
        IWebPageOpener* web = nullptr;
        // Only "https://" addresses open; anything else is logged and ignored.
        std::string webAddress;
    };

    MainMenuScreen(KRMessageManager* messages, const Services& services);
    ~MainMenuScreen() override;

    void OnMessage(KRMessage* message) override;
    void SubscribeAll() override;
    void UnsubscribeAll() override;

    // Activation and deactivation as the life cycle of every screen runs them.
    void Activate();
    void Deactivate();

    bool WasShownBefore() const { return m_shownBefore; }

private:
    void OnAction(KRMessage* message);
    void SelectAndStart(int32_t slot);
    void OpenWebPage();
    void Invoke(const char* function, const KRPropertyVector* args = nullptr);
    bool IsSlotIndex(int32_t slot) const;

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    KRIntrusivePointer<KRPropertyVector> m_slotArgs;
    KRIntrusivePointer<KRPropertyVector> m_initialZooArgs;
    bool m_shownBefore = false;
};
