#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "messages/gamestate/GameStateWatches.h"
#include "properties/KRPropertyMap.h"

#include <cstdint>
#include <memory>
#include <vector>

class DataSourceRegistry;
class IKRPropertyContainer;
class IResourceRequester;
class KRMessageManager;
class KRUnicodeString;
class ProgressAnnouncer;
class StateMachineHandle;
class StateMachineInstance;
class TaskGoal;

// What the goal records ask of the game-task manager, the token economy and the interface.
// Their owners implement them; until they exist the named null objects answer "nothing".

// Builds a machine from its definition and gives it the manager's instance list.
class IStateMachineFactory {
public:
    virtual ~IStateMachineFactory() = default;
    // Null when the definition makes no machine.
    virtual std::unique_ptr<StateMachineHandle> Create(IKRPropertyContainer& definition) = 0;
};

// Keeps the operator sets of the data sources.
class IGameStateOperatorSystem {
public:
    virtual ~IGameStateOperatorSystem() = default;
    // Builds a set over an empty state from the definition and stores it under the id,
    // replacing the set stored there.
    virtual void Set(int32_t dataSourceId, IKRPropertyContainer& definition) = 0;
    virtual void Remove(int32_t dataSourceId) = 0;
};

class IProgressAnnouncerFactory {
public:
    virtual ~IProgressAnnouncerFactory() = default;
    virtual std::unique_ptr<ProgressAnnouncer> Create(TaskGoal& goal, int32_t threshold,
                                                      int32_t step) = 0;
};

// The named values of the token economy.
class ITokenConstants {
public:
    virtual ~ITokenConstants() = default;
    // False when no value has the name.
    virtual bool Get(const StringToken& name, int32_t& out) const = 0;
};

// Turns a text id into the text the interface shows for it.
class ILocIdTextFormatter {
public:
    virtual ~ILocIdTextFormatter() = default;
    virtual void FormatLocIdText(const StringToken& id, KRUnicodeString& out) = 0;
};

class NullStateMachineFactory final : public IStateMachineFactory {
public:
    std::unique_ptr<StateMachineHandle> Create(IKRPropertyContainer&) override;
};

class NullGameStateOperatorSystem final : public IGameStateOperatorSystem {
public:
    void Set(int32_t, IKRPropertyContainer&) override {}
    void Remove(int32_t) override {}
};

class NullProgressAnnouncerFactory final : public IProgressAnnouncerFactory {
public:
    std::unique_ptr<ProgressAnnouncer> Create(TaskGoal&, int32_t, int32_t) override;
};

class NullTokenConstants final : public ITokenConstants {
public:
    bool Get(const StringToken&, int32_t&) const override { return false; }
};

class NullLocIdTextFormatter final : public ILocIdTextFormatter {
public:
    void FormatLocIdText(const StringToken&, KRUnicodeString&) override {}
};

// Something a goal starts while it is active. Destroying a record deactivates it.
class TaskActivationRecord {
public:
    virtual ~TaskActivationRecord() = default;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
};

// Runs the goal's state machine while the goal is active.
class TaskStateMachineRunner final : public TaskActivationRecord {
public:
    TaskStateMachineRunner(IResourceRequester* resources, IStateMachineFactory* factory,
                           const UnicodeStringToken& name);
    ~TaskStateMachineRunner() override;
    void Activate() override;
    // The instance leaves the manager's list before it goes.
    void Deactivate() override;

    StateMachineInstance* GetInstance() const { return m_instance.get(); }

private:
    IResourceRequester* m_resources;
    IStateMachineFactory* m_factory;
    UnicodeStringToken m_name;
    std::unique_ptr<StateMachineHandle> m_handle;
    std::unique_ptr<StateMachineInstance> m_instance;
    // Counts every start and stop, so that a start can tell that its own machine's actions
    // stopped (or started again) the runner while it was starting.
    uint32_t m_turn = 0;
};

// Gives the goal's data source its operators while the goal is active.
class TaskOperatorFileLoader final : public TaskActivationRecord {
public:
    TaskOperatorFileLoader(IResourceRequester* resources, IGameStateOperatorSystem* operators,
                           int32_t dataSourceId, const UnicodeStringToken& name);
    ~TaskOperatorFileLoader() override;
    void Activate() override;
    // Removes the set only when this loader stored one.
    void Deactivate() override;

private:
    IResourceRequester* m_resources;
    IGameStateOperatorSystem* m_operators;
    int32_t m_dataSourceId;
    UnicodeStringToken m_name;
    bool m_stored = false;
};

// Announces the goal's progress while it is active.
class TaskProgressWatch final : public TaskActivationRecord {
public:
    TaskProgressWatch(IProgressAnnouncerFactory* announcers, TaskGoal& goal, int32_t threshold,
                      int32_t step, IGameStateTracker* tracker);
    ~TaskProgressWatch() override;
    void Activate() override;
    void Deactivate() override;

    ProgressAnnouncer* GetAnnouncer() const { return m_announcer.get(); }
    const PropertyWatch& GetWatch() const { return m_watch; }

private:
    IProgressAnnouncerFactory* m_announcers;
    TaskGoal& m_goal;
    int32_t m_threshold;
    int32_t m_step;
    PropertyWatch m_watch;
    std::unique_ptr<ProgressAnnouncer> m_announcer;
};

struct TaskDisplayInfo {
    StringToken titleLocId;
    StringToken descriptionLocId;
    uint32_t starsTotal = 0;
    int32_t tokenAward = 0;
    KRString iconName;
};

struct TaskMedalScores {
    int32_t bronze = 0;
    int32_t silver = 0;
    int32_t gold = 0;
};

// What a goal's definition says, read by CreateTaskGoal.
struct TaskGoalFields {
    StringToken taskId;
    StringToken titleLocId;
    StringToken descriptionLocId;
    uint32_t starsTotal = 0;
    int32_t tokenAward = 0;
    KRString iconName;
    std::vector<StringToken> searchTags;
    TaskMedalScores scores;
    StringToken variableKey;
    int32_t propertyType = 0;
    int32_t targetValue = 0;
    int32_t dataSourceId = 0;
};

// A game task (a family goal, a challenge): its texts and scores, its progress, and the
// records it starts while it is active. The game-task manager owns it and decides when it
// is active and when it is done.
class TaskGoal {
public:
    explicit TaskGoal(TaskGoalFields fields);
    virtual ~TaskGoal();

    TaskGoal(const TaskGoal&) = delete;
    TaskGoal& operator=(const TaskGoal&) = delete;

    // A completed goal does not activate.
    virtual void Activate();
    virtual void Deactivate();
    virtual bool IsCompleted() const { return m_completed; }
    virtual void SetCompleted() { m_completed = true; }
    virtual void ClearCompleted() { m_completed = false; }
    virtual const StringToken& GetId() const { return m_fields.taskId; }
    // Appends the goal and answers true when it carries every tag.
    virtual bool MatchesAllTags(const std::vector<StringToken>& tags,
                                std::vector<TaskGoal*>& result);
    virtual void GetDisplayInfo(TaskDisplayInfo& out) const;
    virtual TaskMedalScores GetMedalScores() const { return m_fields.scores; }
    // The variable against its target, in [0, 1]; 1 once completed.
    virtual float GetProgress(const DataSourceRegistry& sources) const;

    void AddActivationRecord(std::unique_ptr<TaskActivationRecord> record);
    size_t GetActivationRecordCount() const { return m_records.size(); }
    TaskActivationRecord* GetActivationRecord(size_t index) const { return m_records[index].get(); }
    const TaskGoalFields& GetFields() const { return m_fields; }

private:
    TaskGoalFields m_fields;
    bool m_completed = false;
    std::vector<std::unique_ptr<TaskActivationRecord>> m_records;
    // Counts every activation and deactivation: a record's start or stop may switch the goal
    // again, and then that later switch decides.
    uint32_t m_turn = 0;
};

struct TaskGoalServices {
    IResourceRequester* resources = nullptr;
    IStateMachineFactory* machines = nullptr;
    IGameStateOperatorSystem* operators = nullptr;
    IProgressAnnouncerFactory* announcers = nullptr;
    const ITokenConstants* tokens = nullptr;
    IGameStateTracker* tracker = nullptr;
};

// A goal from its definition map, with its activation records: the machine runner, the
// operator loader when "TaskGameStateOperators" and "DataSource" are given, and the progress
// watch when "ProgressThresholdKey" names a token-economy value.
std::unique_ptr<TaskGoal> CreateTaskGoal(const IKRPropertyContainer& definition,
                                         const TaskGoalServices& services);

// Shows an "Award" pop-up each time the goal's progress passes the next step.
class ProgressAnnouncer : public IWatchTarget {
public:
    // Percentages already reached are passed silently. A step of 0 or less announces the
    // first threshold only.
    ProgressAnnouncer(KRMessageManager* messages, const DataSourceRegistry* sources, TaskGoal& goal,
                      int32_t threshold, int32_t step, ILocIdTextFormatter* texts);
    ~ProgressAnnouncer() override;

    void OnChanged() override { Update(true); }

    uint32_t GetNextPercent() const { return m_nextPercent; }

private:
    void Update(bool announce);
    void Announce(uint32_t percent);

    KRMessageManager* m_messages;
    const DataSourceRegistry* m_sources;
    TaskGoal& m_goal;
    uint32_t m_nextPercent;
    int32_t m_stepPercent;
    KRPropertyMapPointer m_payload;
    ILocIdTextFormatter* m_texts;
};

// Appends each token of source that target does not hold yet, in order.
void AppendUnique(std::vector<StringToken>& target, const std::vector<StringToken>& source);
// Appends value unless the list holds it; answers whether it was appended.
bool PushBackUnique(std::vector<StringToken>& list, const StringToken& value);
