#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/ListQuery.h"
#include "ui/GuiArgumentList.h"
#include "ui/ScreenFeed.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class AchievementCategories;
class AnimalFamilyCatalog;
class DataSourceRegistry;
class GUILayout;
class IKRPropertyContainer;
class IResourceRequester;
class ITaskCollection;
class KRPropertyVector;
class KRUnicodeString;
class TaskGoal;
class UnlockRegistry;

// (completed, all) of the tasks tagged "Achievement" and the category.
std::pair<int32_t, int32_t> CountAchievements(const ITaskCollection& tasks,
                                              const StringToken& category);
// "Global" is the zoo's own category; any other is a family's, and one that names no family
// has no title.
void GetAchievementCategoryTitle(AnimalFamilyCatalog* catalog, const StringToken& category,
                                 KRUnicodeString& out);

using TaskQuery = IListQuery<TaskGoal>;

// The five lists of the browser's filters, each over the category the filter set holds when
// the list is run: 0 the category's achievements, 1 its recent completions, 2 those worth
// stars, 3 nothing, 4 the achievements by how many unlocks each releases, fewest first.
class AchievementListSourceFactory {
public:
    static constexpr uint32_t kSourceCount = 5;

    AchievementListSourceFactory(const ITaskCollection& tasks,
                                 const AchievementCategories* categories,
                                 const StringToken* category, const UnlockRegistry* unlocks)
        : m_tasks(tasks), m_categories(categories), m_category(category), m_unlocks(unlocks) {}

    std::unique_ptr<TaskQuery> Create(uint32_t index) const;

private:
    const ITaskCollection& m_tasks;
    const AchievementCategories* m_categories;
    const StringToken* m_category;
    const UnlockRegistry* m_unlocks;
};

class AchievementFilterSet final : public IAchievementFilterSet {
public:
    AchievementFilterSet(const ITaskCollection& tasks, const AchievementCategories* categories,
                         const UnlockRegistry* unlocks);

    void SetCategory(const StringToken& category) override { m_category = category; }
    void Fill(uint32_t index, std::vector<TaskGoal*>& out) override;
    const StringToken& GetCategory() const { return m_category; }

private:
    StringToken m_category;
    std::array<std::unique_ptr<TaskQuery>, AchievementListSourceFactory::kSourceCount> m_sources;
};

// "addCategoryItem" for each category of the categories file, then for each family.
class AchievementCategoryFeed final : public ScreenFeed {
public:
    AchievementCategoryFeed(GUILayout* movie, IResourceRequester* resources,
                            const ITaskCollection& tasks, AnimalFamilyCatalog* catalog);
    ~AchievementCategoryFeed() override;

    void Refresh() override;

private:
    void AddCategory(const StringToken& title, const StringToken& tag, const KRString& icon);

    GUILayout* m_movie;
    const ITaskCollection& m_tasks;
    AnimalFamilyCatalog* m_catalog;
    GuiArgumentList m_args;
    KRIntrusivePointer<KRPropertyVector> m_categories;
};

// "addAchievementItem" for each task of the browser's current list.
class AchievementListFeed final : public ScreenFeed {
public:
    AchievementListFeed(GUILayout* movie, const std::vector<TaskGoal*>& list,
                        const DataSourceRegistry* progress);

    void Refresh() override;

private:
    GUILayout* m_movie;
    const std::vector<TaskGoal*>& m_list;
    const DataSourceRegistry* m_progress;
    GuiArgumentList m_args;
};

// The detail page of one task of the current list, with the unlocks it releases; steps
// through the list both ways, wrapping.
class AchievementDetailFeed final : public ScreenFeed {
public:
    AchievementDetailFeed(GUILayout* movie, const UnlockRegistry* unlocks,
                          const std::vector<TaskGoal*>& list, const DataSourceRegistry* progress);

    void Select(const IKRPropertyContainer& item) override;
    void Refresh() override { Show(m_shown); }
    void ClearNewMark() override { m_newTask = StringToken(); }
    void ShowPrevious() override;
    void ShowNext() override;

    uint32_t GetShownIndex() const { return m_shown; }
    const StringToken& GetNewTask() const { return m_newTask; }

private:
    void Show(uint32_t index);

    GUILayout* m_movie;
    const UnlockRegistry* m_unlocks;
    const std::vector<TaskGoal*>& m_list;
    const DataSourceRegistry* m_progress;
    GuiArgumentList m_detail;
    GuiArgumentList m_unlock;
    uint32_t m_shown = 0;
    StringToken m_newTask;
};
