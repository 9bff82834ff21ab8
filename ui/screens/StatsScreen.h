#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GuiArgumentList.h"
#include "ui/ScreenFeed.h"

class GUILayout;
class HeaderFeed;
class IExhibitContext;
class IGuiManager;
class UIStateMachine;

// The player's statistics: the whole zoo's, the current exhibit's, or the exhibit's tally
// while the next setting loads. The pages hand their rows to the screen, which shows them.
class StatsScreen final : public KRUListener, public IStatRowVisitor {
public:
    static constexpr uint32_t kLabelLength = 31;
    static constexpr uint32_t kValueLength = 63;

    struct Services {
        IGuiManager* gui = nullptr;
        const IStatPage* zooPage = nullptr;
        const IStatPage* exhibitPage = nullptr;
        IZooNameSource* zooName = nullptr;
        IExhibitContext* exhibit = nullptr;
        HeaderFeed* header = nullptr;
        UIStateMachine* states = nullptr;
    };

    // None of the services is owned; all outlive the screen (any may be null).
    StatsScreen(KRMessageManager* messages, const Services& services);
    ~StatsScreen() override;

    void OnMessage(KRMessage* message) override;
    void ShowZoo();
    // 1 the exhibit, 2 the tally.
    void ShowExhibit(int32_t context);
    int32_t GetContext() const { return m_context; }

    // The pages' rows.
    void VisitListedRow(const IStatRow& row) override;
    void VisitFixedRow(int32_t slot, const IStatRow& row) override;

private:
    void Open();
    void Back();
    void OnAction(KRMessage* message);
    void SendGui(int32_t type);

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    GuiArgumentList m_contextArgs;
    GuiArgumentList m_nameArgs;
    GuiArgumentList m_statArgs;
    GuiArgumentList m_factArgs;
    int32_t m_context = 0;
    bool m_waitingForSetting = false;
    // From a Show until Back closes the screen: a second Back posted in the same frame must not
    // walk the menu table on from the screen it led to.
    bool m_shown = false;
};
