/*
 * Declares one object that stands behind six screen interfaces, and the small view it hands out
 * for each task. The object borrows the game services it is given and owns what it builds on them:
 * the filter, the feeds, the statistics pages and the task views. Pointers to these are lent, so
 * the screens must drop them before the object is destroyed.
 */
#pragma once

#include "core/strings/StringToken.h"
#include "progression/stats/StatisticsPages.h"
#include "progression/tasks/AchievementBrowserData.h"
#include "ui/AwardScreenServices.h"
#include "ui/ExhibitScreenServices.h"
#include "world/MagicMomentCanceller.h"

#include <map>
#include <memory>
#include <vector>

class AnimalFamilyCatalog;
class GameTaskManager;
class IExhibitContext;
class IResourceRequester;
class ISettingEntityAccess;
class KRMessageManager;
class PlayTimeTracker;
class TaskGoal;
class UnlockRegistry;

// One game task as the award screens read it.
class TaskAchievementView final : public IAchievement {
public:
    explicit TaskAchievementView(TaskGoal* task) : m_task(task) {}
    StringToken GetId() const override;
    void FillAward(AwardRecord& out) const override;
    bool IsInCategory(const std::vector<StringToken>& categories) const override;
    bool IsCompleted() const override;

private:
    // Not owned and read without a null check; ViewOf makes no view for a null task.
    TaskGoal* m_task;
};

// The game-task manager's tasks, challenges, high scores, browser feeds and statistics pages
// as the screens read them, and the world's magic-moment canceller.
class TaskScreensBoot final : public IAchievementRegistry,
                              public IChallengeTaskRegistry,
                              public IChallengeRecords,
                              public IAchievementGallery,
                              public IMagicMomentCanceller,
                              public ICurrentSettingResource {
public:
    // The tasks and exhibit pointers are tested before use and may be null; the others are handed
    // on as they are.
    struct Services {
        KRMessageManager* messages = nullptr;
        GameTaskManager* tasks = nullptr;
        UnlockRegistry* unlocks = nullptr;
        AnimalFamilyCatalog* catalog = nullptr;
        IResourceRequester* resources = nullptr;
        const PlayTimeTracker* playTime = nullptr;
        IExhibitContext* exhibit = nullptr;
        ISettingEntityAccess* entities = nullptr;
    };

    // Nothing is owned; the manager and the rest outlive the screens that read through this.
    explicit TaskScreensBoot(const Services& services);
    ~TaskScreensBoot() override;

    const IAchievement* FindAchievement(const StringToken& taskId) const override;
    void ListAchievements(std::vector<const IAchievement*>& out) const override;

    bool FindChallenge(const StringToken& id, ChallengeView& out) const override;
    void ListChallenges(const std::vector<StringToken>& tags,
                        std::vector<ChallengeView>& out) const override;
    ChallengeRecordView GetRecord(const StringToken& challenge) override;

    ScreenFeed* GetListFeed(GUILayout* movie, const std::vector<TaskGoal*>* list) override;
    ScreenFeed* GetDetailFeed(GUILayout* movie, const std::vector<TaskGoal*>* list) override;
    ScreenFeed* GetCategoryFeed(GUILayout* movie) override;
    IAchievementFilterSet* GetFilter() override { return m_filter.get(); }

    void CancelMagicMoments() override { m_canceller.Cancel(); }

    KRIntrusivePointer<IKRPropertyContainer>
    RequestSettingResource(const StringToken& key) override;

    // Both pages are null when there was no task manager at construction.
    const IStatPage* GetZooPage() const { return m_zooPage.get(); }
    const IStatPage* GetExhibitPage() const { return m_exhibitPage.get(); }

private:
    // Const because the lookups are; the cache it fills is mutable.
    const TaskAchievementView* ViewOf(TaskGoal* task) const;

    Services m_services;
    MagicMomentCanceller m_canceller;
    std::unique_ptr<AchievementFilterSet> m_filter;
    // One feed of each kind at a time: the next request for that kind destroys the one before.
    std::unique_ptr<ScreenFeed> m_listFeed;
    std::unique_ptr<ScreenFeed> m_detailFeed;
    std::unique_ptr<ScreenFeed> m_categoryFeed;
    // Declared before the two pages that are built with it, so that it is destroyed after them;
    // keep this order.
    std::unique_ptr<StatTextFactory> m_statTexts;
    std::unique_ptr<ZooStatPage> m_zooPage;
    std::unique_ptr<ExhibitStatPage> m_exhibitPage;
    // Views made on first use, one per task; the manager keeps its tasks for the game's life.
    mutable std::map<const TaskGoal*, std::unique_ptr<TaskAchievementView>> m_views;
};
