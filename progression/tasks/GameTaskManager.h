#pragma once

#include "app/IKRUpdatable.h"
#include "app/flow/SettingServices.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "messages/gamestate/GameStateOperators.h"
#include "messages/gamestate/OperatorComponents.h"
#include "messages/gamestate/OperatorContext.h"
#include "messages/gamestate/StateMachine.h"
#include "messages/gamestate/TaskGoal.h"
#include "progression/tasks/OperatorComponentStores.h"
#include "properties/KRPropertyMap.h"
#include "ui/ChallengeMedalRecord.h"
#include "ui/ScreenProgressServices.h"
#include "world/controllers/BehaviorControllerServices.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class ActionFactoryRegistry;
class ComparisonFactoryRegistry;
class IAnimalDataSourceSlots;
class IResourceRequester;
class KRMessageManager;
class PropertyKeySchema;
class TokenConstants;

// The game's tasks as the screens and statistics read them.
class ITaskCollection {
public:
    virtual ~ITaskCollection() = default;
    // Null when no task has the id.
    virtual TaskGoal* FindTask(const StringToken& id) const = 0;
    // Every task that carries all the tags, in the task list's order.
    virtual void CollectTasks(const std::vector<StringToken>& tags,
                              std::vector<TaskGoal*>& out) const = 0;
};

// The task records in file order, their switching and their completions.
class TaskList final : public KRUListener {
public:
    TaskList(KRMessageManager* messages, IGameStateTracker* tracker);
    ~TaskList() override;

    void OnMessage(KRMessage* message) override;

    void Append(std::unique_ptr<TaskGoal> task);
    TaskGoal* Find(const StringToken& id) const;
    void Collect(const std::vector<StringToken>& tags, std::vector<TaskGoal*>& out) const;
    // Every task that carries all the tags is switched on (or off), in list order.
    void SwitchGroup(const std::vector<StringToken>& tags, bool on);
    // While the running machines update, switching waits until they are done: a machine
    // may end the very task it belongs to.
    void BeginMachineUpdate() { ++m_updating; }
    void EndMachineUpdate();

    void Load(IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;

    size_t Count() const { return m_tasks.size(); }
    TaskGoal* At(size_t index) const { return m_tasks[index].get(); }
    TaskGoal* GetCurrentChallenge() const { return m_challenge; }
    const std::vector<StringToken>& GetUnknownIds() const { return m_unknownIds; }

private:
    void Switch(TaskGoal* task, bool on);

    std::vector<std::unique_ptr<TaskGoal>> m_tasks;
    std::vector<StringToken> m_unknownIds;
    TaskGoal* m_challenge = nullptr;
    int32_t m_updating = 0;
    std::vector<std::pair<TaskGoal*, bool>> m_pending;
};

// Turns challenge score, progress and dirt messages into the messages that carry the sums.
class ChallengeScoreListener final : public KRUListener {
public:
    ChallengeScoreListener(KRMessageManager* messages, IDataSourceRegistry* sources);
    ~ChallengeScoreListener() override;

    void OnMessage(KRMessage* message) override;
    // One "EntityDirtAmountUpdate" with the sums of the frame, when any arrived.
    void Flush();

private:
    void OnScore(const IKRPropertyContainer& payload);
    void OnProgress(const IKRPropertyContainer& payload);
    // The element's source value times its multiplier; false when the source has no map.
    bool ElementValue(const IKRPropertyContainer& element, float& out) const;
    void SendFloat(int32_t type, const StringToken& key, float value);

    KRMessageManager* m_messages;
    IDataSourceRegistry* m_sources;
    float m_pctDirty = 0.0f;
    float m_dirtRemoved = 0.0f;
    bool m_dirtPending = false;
};

// The most recent completions of each achievement category, newest first.
class AchievementCategories final : public KRUListener {
public:
    static constexpr size_t kMaxRecent = 5;

    AchievementCategories(KRMessageManager* messages, const ITaskCollection& tasks);
    ~AchievementCategories() override;

    void OnMessage(KRMessage* message) override;

    // The categories of the categories file's "CategoryList" with their initial lists.
    void LoadCategories(const IKRPropertyContainer& file);
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;
    void Complete(const StringToken& taskId);

    size_t Count() const { return m_categories.size(); }
    // Null for an unknown tag.
    const std::vector<TaskGoal*>* FindRecent(const StringToken& tag) const;
    const StringToken& TagAt(size_t index) const { return m_categories[index].tag; }

private:
    struct Category {
        StringToken tag;
        std::vector<TaskGoal*> recent;
    };
    Category& FindOrAdd(const StringToken& tag);
    void ReadList(const IKRPropertyContainer& entry);
    void Sort();

    const ITaskCollection& m_tasks;
    std::vector<Category> m_categories;
};

// The high-score tables of the challenge tasks, made on the first request for an id.
class GalleryItemMap {
public:
    explicit GalleryItemMap(const ITaskCollection& tasks) : m_tasks(tasks) {}

    ChallengeMedalRecord& Find(const StringToken& taskId);
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;
    size_t Count() const { return m_tables.size(); }

private:
    const ITaskCollection& m_tasks;
    std::map<StringToken, std::unique_ptr<ChallengeMedalRecord>> m_tables;
};

// The game state of every animal family visited, kept across visits and saved.
class FamilyOperatorStates {
public:
    static constexpr int32_t kSetId = 1;

    FamilyOperatorStates(IResourceRequester* resources, GameStateOperatorSetFactory& factory,
                         DataSourceRegistry& sources)
        : m_resources(resources), m_factory(factory), m_sources(sources) {}

    // The family's operators become set 1 over its state; nothing for the empty token.
    void Activate(const StringToken& family);
    void Deactivate();
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;

    size_t Count() const { return m_states.size(); }
    // Null for a family never visited.
    KRPropertyMap* FindState(const StringToken& family) const;

private:
    KRPropertyMap& FindOrAdd(const StringToken& family);

    IResourceRequester* m_resources;
    GameStateOperatorSetFactory& m_factory;
    DataSourceRegistry& m_sources;
    // Sorted by the family's text.
    std::vector<std::pair<StringToken, KRPropertyMapPointer>> m_states;
};

// The objects the manager is built with; none is owned.
struct GameTaskManagerServices {
    KRMessageManager* messages = nullptr;
    IResourceRequester* resources = nullptr;
    // The key types the operator components read values with.
    const PropertyKeySchema* schema = nullptr;
    IOperatorEntities* entities = nullptr;
    // The rules' registries the task machines are built from; they fill up during start-up,
    // before a machine is first made.
    ComparisonFactoryRegistry* comparisons = nullptr;
    ActionFactoryRegistry* actions = nullptr;
    const IAnimalDataSourceSlots* animalSlots = nullptr;
    const TokenConstants* tokenConstants = nullptr;
};

// The global game tasks: the goal records of the global and family task data, the operator
// sets of the game, the current animal family and the current setting, and what the player
// has achieved with them. Saved as one section of the save slot.
class GameTaskManager final : public IKRUpdatable,
                              public IFamilyGameStates,
                              public ITaskTitleLookup,
                              public ITaskCollection,
                              public IGameTaskServices {
public:
    static constexpr int32_t kGlobalSet = 0;
    static constexpr int32_t kSettingSet = 2;

    explicit GameTaskManager(const GameTaskManagerServices& services);
    ~GameTaskManager() override;

    GameTaskManager(const GameTaskManager&) = delete;
    GameTaskManager& operator=(const GameTaskManager&) = delete;

    // Start-up: the global operators (set 0), the global tasks and the achievement
    // categories. Answers the number of tasks made.
    size_t LoadGlobalTaskData();
    // Appends one task per definition of every list under "TaskDataList", in file order.
    size_t AddTaskData(const IKRPropertyContainer& taskData);
    // The set built from the operator file replaces the set stored under the id.
    void RegisterOperatorSet(int32_t id, IKRPropertyContainer& operators);
    // Switches the "Global" group off and on again: its unfinished tasks start over.
    void RestartGlobalTasks();

    // The save section: load (map, file version) and save (map).
    void Load(IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map);

    // IFamilyGameStates
    void OnSettingLoaded(const IKRPropertyContainer& setting) override;
    void OnSettingUnloaded() override;

    // IKRUpdatable: the dirt sums, the due watches, then the running machines.
    void Update() override;

    // ITaskTitleLookup
    bool FindTaskTitle(const StringToken& task, StringToken& title) const override;

    // ITaskCollection
    TaskGoal* FindTask(const StringToken& id) const override { return m_tasks.Find(id); }
    void CollectTasks(const std::vector<StringToken>& tags,
                      std::vector<TaskGoal*>& out) const override {
        m_tasks.Collect(tags, out);
    }

    // IGameTaskServices. Every entity that asks gets a task scope of its own, kept until the
    // entity is deleted: the lowest free number from the first animal's data source up, so
    // that the rules can read the first eight of them as "Animal01" to "Animal08".
    bool ScopeOfEntity(uint32_t guid, int32_t& scope) override;
    // Only an entity's scope is reset: the other sets hold the operators of their files.
    void ResetScope(int32_t scope) override;
    IGameTaskSet* FindTaskSet(int32_t scope) override;
    // A goal from the task definition, owned by the caller; its start action switches it on
    // (again). Null when the definition names no state machine.
    std::unique_ptr<IGameTask> CreateTask(const EntityHandle& owner,
                                          IKRPropertyContainer& taskData) override;

    GameStateOperatorSet* FindOperatorSet(int32_t id) const { return m_sources.Find(id); }
    DataSourceRegistry& GetDataSources() { return m_sources; }
    OperatorComponentStores& GetTracker() { return m_stores; }
    TaskList& GetTaskList() { return m_tasks; }
    AchievementCategories& GetCategories() { return m_categories; }
    GalleryItemMap& GetGalleryItems() { return m_gallery; }
    FamilyOperatorStates& GetFamilyStates() { return m_families; }
    const std::vector<StringToken>& GetSettingTags() const { return m_settingTags; }
    StateMachineInstanceList& GetMachines() { return m_machines; }
    OperatorComponentRegistry& GetComponents() { return m_components; }
    const TaskGoalServices& GetGoalServices() const { return m_goalServices; }

private:
    class MachineFactory;
    class OperatorSystem;
    class AnnouncerFactory;
    class TokenValues;
    class LocIdTexts;
    class TaskSetView;
    class EntityScopes;

    GameTaskManagerServices m_services;
    OperatorComponentStores m_stores;
    DataSourceRegistry m_sources;
    OperatorComponentRegistry m_components;
    GameStateOperatorRegistry m_operatorFactories;
    GameStateOperatorSetFactory m_setFactory;
    StateMachineInstanceList m_machines;
    std::unique_ptr<MachineFactory> m_machineFactory;
    std::unique_ptr<OperatorSystem> m_operatorSystem;
    std::unique_ptr<AnnouncerFactory> m_announcers;
    std::unique_ptr<TokenValues> m_tokenValues;
    std::unique_ptr<LocIdTexts> m_texts;
    TaskGoalServices m_goalServices;
    TaskList m_tasks;
    ChallengeScoreListener m_scores;
    std::vector<StringToken> m_settingTags;
    AchievementCategories m_categories;
    GalleryItemMap m_gallery;
    FamilyOperatorStates m_families;
    std::map<int32_t, std::unique_ptr<TaskSetView>> m_taskSetViews;
    std::unique_ptr<EntityScopes> m_entityScopes;
};
