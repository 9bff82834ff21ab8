#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"

#include <cstdint>

class GUILayout;
class HeaderFeed;
class IAnimalFamilyCatalog;
class IExhibitContext;
class IGuiManager;
class IKRPropertyContainer;
class InventoryItemLister;
class KRMessage;
class KRPropertyMap;

// The tool well at the edge of the exhibit view: opens its movie, fills the item columns and
// keeps their locks and remaining counts current, and hides it while something else holds the
// view.
class ToolWellScreen final : public KRUListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IExhibitContext* exhibit = nullptr;
        HeaderFeed* header = nullptr;
        InventoryItemLister* lister = nullptr;
        IAnimalFamilyCatalog* families = nullptr;
    };

    // Nothing is owned; null services skip what needs them.
    ToolWellScreen(KRMessageManager* messages, const Services& services);
    ~ToolWellScreen() override;

    void OnMessage(KRMessage* message) override;

    uint32_t GetHideCount() const { return m_hideCount; }
    bool IsNursery() const { return m_nursery; }

private:
    void Activate();
    void Hide();
    void ShowRequest();
    void RefreshSetting();
    void UpdateLockState(const KRPropertyMap* payload);
    void UpdateRemaining(const KRPropertyMap* payload);
    void ForcePress(const KRPropertyMap* payload);
    void PressFamilyItem(const KRPropertyMap* payload);
    void PressForPlayers(const KRPropertyMap& payload);

    KRMessageManager* m_messages;
    Services m_services;
    GUILayout* m_movie = nullptr;
    StringToken m_all;
    KRIntrusivePointer<IKRPropertyContainer> m_family;
    StringToken m_guiName;
    GuiArgumentList m_remainingArgs;
    GuiArgumentList m_pressArgs;
    GuiArgumentList m_flagArgs;
    GuiArgumentList m_lockArgs;
    bool m_nursery = false;
    uint32_t m_hideCount = 0;
};
