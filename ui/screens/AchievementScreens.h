#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "messages/SwitchableListener.h"
#include "ui/GuiArgumentList.h"
#include "ui/StoryStarter.h"

#include <vector>

class GUILayout;
class HeaderFeed;
class IAchievementFilterSet;
class IAchievementGallery;
class IAchievementRegistry;
class IExhibitContext;
class IGuiManager;
class IScreenFamilyCatalog;
class ScreenFeed;
class TaskGoal;
class IZooIndexSource;
class KRPropertyMap;
class UIStateMachine;

// Announces completed achievements: pays their stars and tokens and shows a pop-up, or opens
// the keeper promotion for a new exhibit rank. A magic moment holds the announcements back.
class AchievementPopups final : public KRUListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IExhibitContext* exhibit = nullptr;
        const IAchievementRegistry* achievements = nullptr;
        UIStateMachine* states = nullptr;
    };

    // None of the services is owned; all outlive the pop-ups (any may be null).
    AchievementPopups(KRMessageManager* messages, const Services& services);
    ~AchievementPopups() override;

    void OnMessage(KRMessage* message) override;
    void Announce(const StringToken& taskId);

    const std::vector<StringToken>& GetPending() const { return m_pending; }
    bool IsMagicMomentRunning() const { return m_magicMoment; }

private:
    void Hold(const StringToken& taskId);
    void Release();
    void LeaveBrowser();
    StringToken CurrentFamily() const;

    KRMessageManager* m_messages;
    Services m_services;
    GUILayout* m_movie;
    GuiArgumentList m_popupArgs;
    bool m_showAllEnabled = true;
    bool m_magicMoment = false;
    // The browser is open over the exhibit's pause menu: leaving it stays in the exhibit.
    bool m_browserForExhibit = false;
    // From any of the browser's activations to its exit: a second exit posted in the same frame
    // must not ask the menu table again from where the first led.
    bool m_browserShown = false;
    std::vector<StringToken> m_pending;
    StoryStarter m_stories;
};

// The achievement browser: the categories, one category's list, or one achievement's detail.
// The gallery's feeds fill the movie; the screen opens it, picks the view and pages.
class AchievementBrowserScreen final : public SwitchableListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        HeaderFeed* header = nullptr;
        IZooIndexSource* zooIndex = nullptr;
        const IAchievementRegistry* achievements = nullptr;
        IScreenFamilyCatalog* catalog = nullptr;
        IAchievementGallery* gallery = nullptr;
    };

    // None of the services is owned; all outlive the screen (any may be null).
    AchievementBrowserScreen(KRMessageManager* messages, const Services& services);
    ~AchievementBrowserScreen() override;

    void OnMessage(KRMessage* message) override;

    int32_t GetView() const { return m_view; }
    size_t GetListSize() const { return m_list.size(); }

private:
    void Show(KRMessage* message, ScreenFeed* feed, int32_t view);
    void Filter(const KRPropertyMap& payload);
    void ShowCategoryHeader(const StringToken& category);
    void Close();

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    GuiArgumentList m_contextArgs;
    GuiArgumentList m_dataArgs;
    GuiArgumentList m_backgroundArgs;
    GuiArgumentList m_zooIndexArgs;
    std::vector<TaskGoal*> m_list;
    IAchievementFilterSet* m_filter = nullptr;
    // The content filter last asked for; a category alone refills with it.
    int32_t m_filterId = 0;
    ScreenFeed* m_listFeed = nullptr;
    ScreenFeed* m_detailFeed = nullptr;
    ScreenFeed* m_categoryFeed = nullptr;
    ScreenFeed* m_currentFeed = nullptr;
    KRIntrusivePointer<KRPropertyMap> m_payload;
    int32_t m_view = -1;
};
