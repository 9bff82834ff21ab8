#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/SwitchableListener.h"
#include "ui/GuiArgumentList.h"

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
// open the game's web page. A zoo chosen moves on through the UI state machine. Deleting asks
// the player first, in the error dialog, and erases the zoo only on its delete button.
class MainMenuScreen final : public SwitchableListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IZooSlotSelection* selection = nullptr;
        ISaveSlotService* slots = nullptr;
        IStartingInstanceLoader* startingInstances = nullptr;
        UIStateMachine* states = nullptr;
        IWebPageOpener* web = nullptr;
        // Only "https://" addresses open; the menu offers its web button only with one.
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
    // The slot whose deletion waits for the player's answer; -1 when none does.
    int32_t GetPendingDelete() const { return m_pendingDelete; }

    // The dialog request that asks before a zoo is deleted, and the button that deletes. The
    // dialog hands back only the button and the request's slot index, and every request is
    // answered alike: the question's slot index is the slot plus this tag, which no other
    // requester's carries.
    static constexpr int32_t kDeleteRequestKey = 2;
    static constexpr int32_t kDeleteButton = 1;
    static constexpr int32_t kDeleteAnswerTag = 0x10000;

private:
    void OnAction(KRMessage* message);
    void SelectAndStart(int32_t slot);
    void AskToDelete(int32_t slot);
    void OnDeleteAnswer(KRMessage* message);
    // The slots' names and contents, as the movie shows them.
    void ShowSlots();
    void OpenWebPage();
    bool HasWebPage() const;
    void Invoke(const char* function, const KRPropertyVector* args = nullptr);
    bool IsSlotIndex(int32_t slot) const;

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    KRIntrusivePointer<KRPropertyVector> m_slotArgs;
    KRIntrusivePointer<KRPropertyVector> m_initialZooArgs;
    GuiArgumentList m_webArgs;
    bool m_shownBefore = false;
    // Cleared when the menu hands over to a zoo: the switchable list stays subscribed, and a
    // second click of the same frame must not load or delete another slot under the new zoo.
    bool m_open = false;
    int32_t m_pendingDelete = -1;
};
