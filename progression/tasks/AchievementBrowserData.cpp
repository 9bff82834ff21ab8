/*
 * Feeds the achievement browser: it picks tasks out of the task collection and turns them into
 * calls on the GUI movie. A filter set owns the queries behind the filters; a query runs when its
 * list is asked for and reads the category held at that moment, so a new category needs no new
 * queries. The list and detail feeds share one kind of input, a task list held by reference, so
 * they show what its owner last put there. Arguments go by slot number: the slots a constructor
 * declares and the setters that fill them must stay in step.
 */
#include "progression/tasks/AchievementBrowserData.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "messages/gamestate/OperatorContext.h"
#include "messages/gamestate/TaskGoal.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/UnlockRegistry.h"
#include "progression/tasks/GameTaskManager.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "ui/GUILayout.h"

#include <algorithm>

namespace {

const StringToken& AchievementTag() {
    static const StringToken tag("Achievement");
    return tag;
}

const StringToken& GlobalTag() {
    static const StringToken tag("Global");
    return tag;
}

void FormatTitle(const StringToken& id, KRUnicodeString& out) {
    out = KRUnicodeString();
    FormatLocIdText(id, out);
}

// Negative awards become 0 before the cast: -1 cast straight to unsigned would show as 4294967295.
uint32_t Award(const TaskDisplayInfo& info) {
    return info.tokenAward > 0 ? static_cast<uint32_t>(info.tokenAward) : 0;
}

// Without a registry each task counts 0, so a sort by this count sees nothing but ties.
size_t UnlockCount(const UnlockRegistry* unlocks, const TaskGoal* task) {
    return unlocks != nullptr ? unlocks->FindGroup(task->GetId()).size() : 0;
}

// The achievements of the category, in the task list's order.
class CategoryTasks final : public TaskQuery {
public:
    CategoryTasks(const ITaskCollection& tasks, const StringToken* category)
        : m_tasks(tasks), m_category(category) {}
    void Run(std::vector<TaskGoal*>& items) override {
        items.clear();
        m_tasks.CollectTasks({AchievementTag(), *m_category}, items);
    }

private:
    const ITaskCollection& m_tasks;
    // The address of the filter set's category, not a copy: Run reads it afresh, so a category set
    // after construction takes effect on the next run.
    const StringToken* m_category;
};

class RecentTasks final : public TaskQuery {
public:
    RecentTasks(const AchievementCategories* categories, const StringToken* category)
        : m_categories(categories), m_category(category) {}
    // Copies the category's recent list, so later completions do not change a list already handed
    // out. No categories, or a category that is not known, gives an empty list.
    void Run(std::vector<TaskGoal*>& items) override {
        const std::vector<TaskGoal*>* recent =
            m_categories != nullptr ? m_categories->FindRecent(*m_category) : nullptr;
        items = recent != nullptr ? *recent : std::vector<TaskGoal*>();
    }

private:
    const AchievementCategories* m_categories;
    const StringToken* m_category;
};

class NoTasks final : public TaskQuery {
public:
    void Run(std::vector<TaskGoal*>&) override {}
};

class WorthStars final : public IListPredicate<TaskGoal> {
public:
    bool Keep(TaskGoal* task) override {
        TaskDisplayInfo info;
        task->GetDisplayInfo(info);
        return info.starsTotal > 0;
    }
};

class FewestUnlocksFirst final : public IListComparator<TaskGoal> {
public:
    explicit FewestUnlocksFirst(const UnlockRegistry* unlocks) : m_unlocks(unlocks) {}
    // Strictly fewer, as a sort needs: two tasks with 2 unlocks each are neither before the other.
    // A task with 0 unlocks goes ahead of both.
    bool Before(TaskGoal* a, TaskGoal* b) override {
        return UnlockCount(m_unlocks, a) < UnlockCount(m_unlocks, b);
    }

private:
    const UnlockRegistry* m_unlocks;
};

} // namespace

// Both numbers come from one collected list, so completed cannot exceed the total: 5 tasks found
// with 2 completed give {2, 5}.
std::pair<int32_t, int32_t> CountAchievements(const ITaskCollection& tasks,
                                              const StringToken& category) {
    std::vector<TaskGoal*> found;
    tasks.CollectTasks({AchievementTag(), category}, found);
    const auto completed = std::count_if(found.begin(), found.end(),
                                         [](const TaskGoal* task) { return task->IsCompleted(); });
    return {static_cast<int32_t>(completed), static_cast<int32_t>(found.size())};
}

void GetAchievementCategoryTitle(AnimalFamilyCatalog* catalog, const StringToken& category,
                                 KRUnicodeString& out) {
    // Settled before the catalog is looked at, so the zoo's own title is available even when
    // catalog is null.
    if (category == GlobalTag()) {
        FormatTitle(StringToken("AC_ZOO_AWARDS_TITLE"), out);
        return;
    }
    // Emptied first, so a missing catalog or an unknown family leaves no title from an earlier
    // category in out.
    out = KRUnicodeString();
    if (catalog != nullptr && catalog->IsKnownFamily(category)) {
        catalog->GetAwardsTitleText(category, out);
    }
}

// Each call builds a new query that its caller owns. Queries keep the pointers and references
// given to the factory, not the factory itself, so the factory may go first while the collection,
// categories, category and registry must stay. An index of 5 or more gives null.
std::unique_ptr<TaskQuery> AchievementListSourceFactory::Create(uint32_t index) const {
    switch (index) {
    case 0:
        return std::make_unique<CategoryTasks>(m_tasks, m_category);
    case 1:
        return std::make_unique<RecentTasks>(m_categories, m_category);
    case 2:
        return std::make_unique<ListQuery<TaskGoal>>(
            std::make_unique<CategoryTasks>(m_tasks, m_category),
            std::make_unique<ListFilter<TaskGoal>>(std::make_unique<WorthStars>()));
    case 3:
        return std::make_unique<NoTasks>();
    case 4:
        return std::make_unique<ListQuery<TaskGoal>>(
            std::make_unique<CategoryTasks>(m_tasks, m_category),
            std::make_unique<ListSorter<TaskGoal>>(
                std::make_unique<FewestUnlocksFirst>(m_unlocks)));
    default:
        return nullptr;
    }
}

AchievementFilterSet::AchievementFilterSet(const ITaskCollection& tasks,
                                           const AchievementCategories* categories,
                                           const UnlockRegistry* unlocks) {
    // The factory is needed just for this loop, but the queries it makes keep the address of
    // m_category. This object must therefore stay where it was built: at another address the
    // queries would still read the old one.
    const AchievementListSourceFactory factory(tasks, categories, &m_category, unlocks);
    for (uint32_t i = 0; i < m_sources.size(); ++i) {
        m_sources[i] = factory.Create(i);
    }
}

// An index beyond the sources returns without touching out, so the caller keeps whatever list it
// passed in.
void AchievementFilterSet::Fill(uint32_t index, std::vector<TaskGoal*>& out) {
    if (index < m_sources.size() && m_sources[index] != nullptr) {
        m_sources[index]->Run(out);
    }
}

AchievementCategoryFeed::AchievementCategoryFeed(GUILayout* movie, IResourceRequester* resources,
                                                 const ITaskCollection& tasks,
                                                 AnimalFamilyCatalog* catalog)
    : m_movie(movie), m_tasks(tasks), m_catalog(catalog) {
    // Slots 0 to 5 in order: title, icon, tag, completed count, total count, flag. AddCategory
    // fills them by these numbers.
    m_args.AddText().AddString().AddIdentifier().AddInt().AddInt().AddBool();
    static const UnicodeStringToken file(u"Economy/AchievementCategories.xml");
    // If the file cannot be had, m_categories stays null and Refresh goes straight on to the
    // families.
    if (KRIntrusivePointer<IKRPropertyContainer> categories = RequestDataFile(resources, file)) {
        m_categories = ReadList(*categories, StringToken("CategoryList"));
    }
}

AchievementCategoryFeed::~AchievementCategoryFeed() = default;

// One argument list serves all categories, so each of the six slots is written again before the
// call; a slot left out would carry the previous category's value.
void AchievementCategoryFeed::AddCategory(const StringToken& title, const StringToken& tag,
                                          const KRString& icon) {
    KRUnicodeString text;
    FormatTitle(title, text);
    m_args.SetText(0, text);
    m_args.SetString(1, icon);
    m_args.SetIdentifier(2, tag);
    const auto [completed, all] = CountAchievements(m_tasks, tag);
    m_args.SetInt(3, completed);
    m_args.SetInt(4, all);
    m_args.SetBool(5, false);
    m_args.InvokeOn(m_movie, "addCategoryItem");
}

void AchievementCategoryFeed::Refresh() {
    static const StringToken tagKey("CategoryTag");
    static const StringToken titleKey("TitleLocID");
    static const StringToken iconKey("IconName");
    for (int32_t i = 0; m_categories && i < m_categories->Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*m_categories, i);
        if (entry == nullptr) {
            continue;
        }
        const KRString* icon = entry->GetValueOrDefault<KRString>(iconKey, nullptr);
        AddCategory(ReadToken(*entry, titleKey), ReadToken(*entry, tagKey),
                    icon != nullptr ? *icon : KRString());
    }
    if (m_catalog == nullptr) {
        return;
    }
    static const StringToken nameKey("AnimalFamilyDisplayNameLocID");
    for (const auto& tracker : m_catalog->GetFamilyTrackers()) {
        const StringToken& family = tracker->GetFamilyId();
        // A family without data still gets its item, with an empty title and icon. Its counts do
        // not depend on the data, because the family id itself is the tag they are counted by.
        KRIntrusivePointer<IKRPropertyContainer> data = m_catalog->GetFamilyData(family);
        const KRString* icon = data ? data->GetValueOrDefault<KRString>(iconKey, nullptr) : nullptr;
        AddCategory(data ? ReadToken(*data, nameKey) : StringToken(), family,
                    icon != nullptr ? *icon : KRString());
    }
}

AchievementListFeed::AchievementListFeed(GUILayout* movie, const std::vector<TaskGoal*>& list,
                                         const DataSourceRegistry* progress)
    : m_movie(movie), m_list(list), m_progress(progress) {
    m_args.AddText().AddString().AddIdentifier().AddBool().AddFloat().AddUnsigned();
}

void AchievementListFeed::Refresh() {
    for (TaskGoal* task : m_list) {
        TaskDisplayInfo info;
        task->GetDisplayInfo(info);
        KRUnicodeString title;
        FormatTitle(info.titleLocId, title);
        m_args.SetText(0, title);
        m_args.SetString(1, info.iconName);
        m_args.SetIdentifier(2, task->GetId());
        m_args.SetBool(3, task->IsCompleted());
        // Without a registry there is nothing to measure progress against, and the bar value is 0,
        // even for a completed task.
        m_args.SetFloat(4, m_progress != nullptr ? task->GetProgress(*m_progress) : 0.0f);
        m_args.SetUnsigned(5, Award(info));
        m_args.InvokeOn(m_movie, "addAchievementItem");
    }
}

AchievementDetailFeed::AchievementDetailFeed(GUILayout* movie, const UnlockRegistry* unlocks,
                                             const std::vector<TaskGoal*>& list,
                                             const DataSourceRegistry* progress)
    : m_movie(movie), m_unlocks(unlocks), m_list(list), m_progress(progress) {
    m_detail.AddText()
        .AddText()
        .AddString()
        .AddText()
        .AddUnsigned()
        .AddBool()
        .AddBool()
        .AddFloat()
        .AddInt()
        .AddInt()
        .AddBool();
    m_unlock.AddText().AddToken();
}

// Finds the position of the chosen task without showing it; Refresh does that. The index goes back
// to 0 first, so an item without an id, or with one the list does not hold, leads to the first
// task. A new mark, once set, outlasts later selections that are not new, until ClearNewMark.
void AchievementDetailFeed::Select(const IKRPropertyContainer& item) {
    static const StringToken taskKey("TaskID");
    static const StringToken newKey("IsNew");
    m_shown = 0;
    const StringToken* id = item.GetValueOrDefault<StringToken>(taskKey, nullptr);
    if (id == nullptr) {
        return;
    }
    for (size_t i = 0; i < m_list.size(); ++i) {
        if (m_list[i]->GetId() == *id) {
            m_shown = static_cast<uint32_t>(i);
            break;
        }
    }
    if (ReadBool(item, newKey, false)) {
        m_newTask = *id;
    }
}

void AchievementDetailFeed::ShowPrevious() {
    // An empty list has nothing to step to: the index stays where it is.
    if (m_movie == nullptr || !m_movie->IsOpen() || m_list.empty()) {
        return;
    }
    // Compared before subtracting because the index is unsigned: 0 - 1 would wrap to a huge
    // number. In a list of 3, stepping back from 0 gives 2, and from 2 gives 1.
    m_shown = m_shown < 1 ? static_cast<uint32_t>(m_list.size() - 1) : m_shown - 1;
    Show(m_shown);
}

void AchievementDetailFeed::ShowNext() {
    if (m_movie == nullptr || !m_movie->IsOpen() || m_list.empty()) {
        return;
    }
    ++m_shown;
    // In a list of 3, stepping on from 2 gives 3, which wraps to 0. An index left too high by a
    // list that has since become shorter lands on 0 as well.
    if (m_shown >= m_list.size()) {
        m_shown = 0;
    }
    Show(m_shown);
}

// An index outside the list, which includes index 0 of an empty list, sends nothing, so the movie
// is not told of any change.
void AchievementDetailFeed::Show(uint32_t index) {
    if (index >= m_list.size()) {
        return;
    }
    TaskGoal* task = m_list[index];
    TaskDisplayInfo info;
    task->GetDisplayInfo(info);
    KRUnicodeString title;
    FormatTitle(info.titleLocId, title);
    KRUnicodeString description;
    FormatTitle(info.descriptionLocId, description);
    static const std::vector<UnlockEntry*> none;
    const std::vector<UnlockEntry*>& released =
        m_unlocks != nullptr ? m_unlocks->FindGroup(task->GetId()) : none;
    // Sent before the new entries and even when there are none, so that unlocks of the task shown
    // before do not stay on the page.
    InvokeIfLoaded(m_movie, "flushUnlockData");
    for (const UnlockEntry* entry : released) {
        m_unlock.SetToken(1, entry->GetTitle());
        m_unlock.InvokeOn(m_movie, "addUnlockData");
    }
    static const StringToken multisession("Multisession");
    std::vector<TaskGoal*> unused;
    m_detail.SetText(0, KRUnicodeString());
    m_detail.SetText(1, title);
    m_detail.SetString(2, info.iconName);
    m_detail.SetText(3, description);
    m_detail.SetUnsigned(4, Award(info));
    m_detail.SetBool(5, task->IsCompleted());
    // The empty check keeps a task whose id is empty from counting as new while no mark is set.
    m_detail.SetBool(6, !m_newTask.IsEmpty() && task->GetId() == m_newTask);
    m_detail.SetFloat(7, m_progress != nullptr ? task->GetProgress(*m_progress) : 0.0f);
    // The position is sent counting from 1: index 0 in a list of 3 is sent as 1 and 3.
    m_detail.SetInt(8, static_cast<int32_t>(index) + 1);
    m_detail.SetInt(9, static_cast<int32_t>(m_list.size()));
    // MatchesAllTags can also collect matching tasks into a list; here its answer is enough and
    // the list is thrown away.
    m_detail.SetBool(10, task->MatchesAllTags({multisession}, unused));
    m_detail.InvokeOn(m_movie, "loadAchievementGalleryDetail");
}
