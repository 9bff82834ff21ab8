#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"

class GUILayout;
class IChallengeRecords;
class IChallengeTaskRegistry;
class IExhibitContext;
class IGuiManager;
class IMagicMomentCanceller;
class KRPropertyMap;
class UIItemInfoProvider;

// The title of the challenge last started, for the movies that show it.
class ChallengeTitleSource final : public KRUListener {
public:
    // The registry is not owned (null: no title is ever found).
    ChallengeTitleSource(KRMessageManager* messages, const IChallengeTaskRegistry* challenges);
    ~ChallengeTitleSource() override;

    void OnMessage(KRMessage* message) override;
    void SetTitleOn(GUILayout* movie) const;

private:
    const IChallengeTaskRegistry* m_challenges;
    GuiArgumentList m_titleArgs;
};

// The running challenge's points, time, progress and medal limits in the tool well, and its
// quit dialog.
class ChallengeStatusOverlay final : public KRUListener {
public:
    // None is owned; all outlive the overlay (any may be null).
    ChallengeStatusOverlay(KRMessageManager* messages, IGuiManager* gui,
                           const ChallengeTitleSource* title,
                           const IChallengeTaskRegistry* challenges);
    ~ChallengeStatusOverlay() override;

    void OnMessage(KRMessage* message) override;
    void Show();
    void Hide();
    void ToggleQuitDialog();

    float GetPoints() const { return m_points; }
    int32_t GetSeconds() const { return m_seconds; }

private:
    void Update(bool first);

    KRMessageManager* m_messages;
    IGuiManager* m_gui;
    const ChallengeTitleSource* m_title;
    const IChallengeTaskRegistry* m_challenges;
    StringToken m_overlayName;
    StringToken m_dialogName;
    GuiArgumentList m_updateArgs;
    GuiArgumentList m_loadArgs;
    StringToken m_current;
    float m_points = 0.0f;
    int32_t m_seconds = 0;
    float m_progress = 0.0f;
    GUILayout* m_overlay = nullptr;
};

// The gallery of the exhibit family's timed challenges: the list, one challenge's detail, rules
// and results, and its start.
class ChallengeBrowser final : public KRUListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        const IChallengeTaskRegistry* challenges = nullptr;
        IChallengeRecords* records = nullptr;
        IExhibitContext* exhibit = nullptr;
        const UIItemInfoProvider* itemInfo = nullptr;
        IMagicMomentCanceller* magicMoments = nullptr;
    };

    // None of the services is owned; all outlive the browser (any may be null).
    ChallengeBrowser(KRMessageManager* messages, const Services& services);
    ~ChallengeBrowser() override;

    void OnMessage(KRMessage* message) override;
    void RefreshGallery();
    // 0 detail, 1 rules, 2 results.
    void ShowDetail(int32_t page);
    void StartChallenge();

    const StringToken& GetCurrentChallenge() const { return m_current; }
    bool IsResetPending() const { return m_resetPending; }

private:
    void Open();

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    GuiArgumentList m_detailArgs;
    GuiArgumentList m_itemArgs;
    KRIntrusivePointer<KRPropertyMap> m_toolPress;
    bool m_resetPending = false;
    bool m_settingGone = false;
    StringToken m_current;
};
