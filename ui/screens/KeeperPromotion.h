#pragma once

#include "core/strings/StringToken.h"
#include "messages/SwitchableListener.h"
#include "ui/GuiArgumentList.h"

class GUILayout;
class HeaderFeed;
class IAchievementRegistry;
class IAnimalPartUnlockSource;
class IAnimalSlotList;
class IChallengeTaskRegistry;
class IExhibitContext;
class IGuiManager;
class IUnlockState;
class InventoryItemLister;

// Congratulates the player on a new keeper rank: its title and tokens, the first challenge and
// the items it unlocked, and whether a new animal or every animal part became available.
class KeeperPromotion final : public SwitchableListener {
public:
    static constexpr uint32_t kTextLength = 127;

    struct Services {
        IGuiManager* gui = nullptr;
        HeaderFeed* header = nullptr;
        InventoryItemLister* lister = nullptr;
        const IAchievementRegistry* achievements = nullptr;
        const IChallengeTaskRegistry* challenges = nullptr;
        IExhibitContext* exhibit = nullptr;
        const IUnlockState* unlocks = nullptr;
        const IAnimalSlotList* animalSlots = nullptr;
        const IAnimalPartUnlockSource* animalParts = nullptr;
    };

    // None of the services is owned; all outlive the dialog (any may be null). allowed is
    // whether message boxes start allowed.
    KeeperPromotion(KRMessageManager* messages, const Services& services, bool allowed);
    ~KeeperPromotion() override;

    void OnMessage(KRMessage* message) override;
    // Opening subscribes the dialog's action, closing drops it again.
    void SubscribeAll() override;
    void UnsubscribeAll() override;

private:
    void Show(KRMessage* message);

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    GuiArgumentList m_rankArgs;
    GuiArgumentList m_challengeArgs;
    bool m_allowed;
};
