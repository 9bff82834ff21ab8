/*
 * Answers the screens' questions about game tasks by asking the task manager at each call.
 * Achievements go out as pointers to cached views that live as long as this object, while
 * challenges and medal records go out as filled-in view structs. Each feed request builds a new
 * feed that replaces the last one of its kind. Without a task manager the lookups give null, false
 * or empty results, and the filter and the statistics pages are never made.
 */
#include "boot/progression/TaskScreensBoot.h"

#include "messages/gamestate/TaskGoal.h"
#include "progression/economy/UnlockRegistry.h"
#include "progression/tasks/GameTaskManager.h"
#include "ui/ChallengeMedalRecord.h"
#include "ui/ToolWellServices.h"

#include <algorithm>

StringToken TaskAchievementView::GetId() const {
    return m_task->GetId();
}

// The display info is fetched anew on each call. The icon's name travels in the record's text
// field.
void TaskAchievementView::FillAward(AwardRecord& out) const {
    TaskDisplayInfo info;
    m_task->GetDisplayInfo(info);
    out.titleId = info.titleLocId;
    out.descriptionId = info.descriptionLocId;
    out.stars = static_cast<int32_t>(info.starsTotal);
    out.tokens = info.tokenAward;
    out.text = info.iconName;
}

// One shared tag is enough: a task tagged A and B is in the categories B and C. An empty category
// list matches no task.
bool TaskAchievementView::IsInCategory(const std::vector<StringToken>& categories) const {
    const std::vector<StringToken>& tags = m_task->GetFields().searchTags;
    return std::any_of(categories.begin(), categories.end(), [&](const StringToken& category) {
        return std::find(tags.begin(), tags.end(), category) != tags.end();
    });
}

bool TaskAchievementView::IsCompleted() const {
    return m_task->IsCompleted();
}

// The canceller is built ahead of the check for a task manager, so CancelMagicMoments has its
// object even when there are no tasks.
TaskScreensBoot::TaskScreensBoot(const Services& services)
    : m_services(services), m_canceller(services.messages, services.entities) {
    if (services.tasks == nullptr) {
        return;
    }
    GameTaskManager& tasks = *services.tasks;
    m_filter =
        std::make_unique<AchievementFilterSet>(tasks, &tasks.GetCategories(), services.unlocks);
    // Both pages below are given this factory by dereferencing the pointer, so it has to be made
    // before them.
    m_statTexts = std::make_unique<StatTextFactory>(services.playTime, &tasks.GetDataSources(),
                                                    &tasks, services.unlocks);
    m_zooPage = std::make_unique<ZooStatPage>(*m_statTexts, services.resources);
    m_exhibitPage = std::make_unique<ExhibitStatPage>(*m_statTexts, this);
}

TaskScreensBoot::~TaskScreensBoot() = default;

// The map entry is created empty and filled through the reference, so a task gets its view once
// and later calls return the same pointer. The views sit behind unique_ptr, and adding others does
// not move them. A null task returns early and leaves no entry behind.
const TaskAchievementView* TaskScreensBoot::ViewOf(TaskGoal* task) const {
    if (task == nullptr) {
        return nullptr;
    }
    std::unique_ptr<TaskAchievementView>& view = m_views[task];
    if (view == nullptr) {
        view = std::make_unique<TaskAchievementView>(task);
    }
    return view.get();
}

// An unknown id ends in null as well, since ViewOf passes a null task through.
const IAchievement* TaskScreensBoot::FindAchievement(const StringToken& taskId) const {
    return m_services.tasks != nullptr ? ViewOf(m_services.tasks->FindTask(taskId)) : nullptr;
}

// The list is cleared before the manager is checked, so old entries never survive a call.
void TaskScreensBoot::ListAchievements(std::vector<const IAchievement*>& out) const {
    out.clear();
    if (m_services.tasks == nullptr) {
        return;
    }
    std::vector<TaskGoal*> all;
    m_services.tasks->CollectTasks({}, all);
    for (TaskGoal* task : all) {
        out.push_back(ViewOf(task));
    }
}

namespace {

// Joins two sources, the display info for the texts and the medal scores for the three thresholds.
ChallengeView ChallengeOf(const TaskGoal& task) {
    TaskDisplayInfo info;
    task.GetDisplayInfo(info);
    const TaskMedalScores scores = task.GetMedalScores();
    ChallengeView view;
    view.id = task.GetId();
    view.titleId = info.titleLocId;
    view.descriptionId = info.descriptionLocId;
    view.bronze = scores.bronze;
    view.silver = scores.silver;
    view.gold = scores.gold;
    return view;
}

} // namespace

// On false, out keeps what it held before; only a found task overwrites it.
bool TaskScreensBoot::FindChallenge(const StringToken& id, ChallengeView& out) const {
    const TaskGoal* task = m_services.tasks != nullptr ? m_services.tasks->FindTask(id) : nullptr;
    if (task == nullptr) {
        return false;
    }
    out = ChallengeOf(*task);
    return true;
}

void TaskScreensBoot::ListChallenges(const std::vector<StringToken>& tags,
                                     std::vector<ChallengeView>& out) const {
    out.clear();
    if (m_services.tasks == nullptr) {
        return;
    }
    std::vector<TaskGoal*> found;
    m_services.tasks->CollectTasks(tags, found);
    for (const TaskGoal* task : found) {
        out.push_back(ChallengeOf(*task));
    }
}

ChallengeRecordView TaskScreensBoot::GetRecord(const StringToken& challenge) {
    ChallengeRecordView view;
    // Only a task the manager holds gets a table: a name from a movie makes none.
    if (m_services.tasks == nullptr || m_services.tasks->FindTask(challenge) == nullptr) {
        return view;
    }
    const ChallengeMedalRecord& record = m_services.tasks->GetGalleryItems().Find(challenge);
    view.currentMedal = record.GetCurrentMedal();
    // The view's highScores must have at least kHighScoreCount places, as the loop fills that many
    // without checking.
    for (int32_t i = 0; i < ChallengeMedalRecord::kHighScoreCount; ++i) {
        view.highScores[static_cast<size_t>(i)] = record.GetHighScore(i);
    }
    view.lastScore = record.GetLastScore();
    return view;
}

// The new feed is built before the old one is destroyed, and the old pointer is dead once this
// returns. A call that gives null leaves the earlier feed alive. The detail and category feeds
// follow the same pattern, each in its own member.
ScreenFeed* TaskScreensBoot::GetListFeed(GUILayout* movie, const std::vector<TaskGoal*>* list) {
    if (m_services.tasks == nullptr || list == nullptr) {
        return nullptr;
    }
    m_listFeed =
        std::make_unique<AchievementListFeed>(movie, *list, &m_services.tasks->GetDataSources());
    return m_listFeed.get();
}

ScreenFeed* TaskScreensBoot::GetDetailFeed(GUILayout* movie, const std::vector<TaskGoal*>* list) {
    if (m_services.tasks == nullptr || list == nullptr) {
        return nullptr;
    }
    m_detailFeed = std::make_unique<AchievementDetailFeed>(movie, m_services.unlocks, *list,
                                                           &m_services.tasks->GetDataSources());
    return m_detailFeed.get();
}

ScreenFeed* TaskScreensBoot::GetCategoryFeed(GUILayout* movie) {
    if (m_services.tasks == nullptr) {
        return nullptr;
    }
    m_categoryFeed = std::make_unique<AchievementCategoryFeed>(
        movie, m_services.resources, *m_services.tasks, m_services.catalog);
    return m_categoryFeed.get();
}

// Depends on the exhibit context alone, so it works without a task manager; without an exhibit the
// result is null.
KRIntrusivePointer<IKRPropertyContainer>
TaskScreensBoot::RequestSettingResource(const StringToken& key) {
    return m_services.exhibit != nullptr ? m_services.exhibit->RequestExhibitResource(key)
                                         : nullptr;
}
