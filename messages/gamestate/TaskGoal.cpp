/*
 * Builds a goal from its property map and runs the things that live while it is active: a state
 * machine, a set of operators and a progress watch. CreateTaskGoal reads the fields first and then
 * adds the records, and the goal's Activate and Deactivate pass through those records in the order
 * they were added. The progress watch registers a ProgressAnnouncer, which reads the progress back
 * from the goal and sends a pop-up message when a percentage is reached. Starting or stopping can
 * lead back into the same object, so the runner and the goal count their switches and abandon an
 * outer call once a nested one has changed the count.
 */
#include "messages/gamestate/TaskGoal.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/gamestate/OperatorContext.h"
#include "messages/gamestate/StateMachine.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleDescription.h"

#include <algorithm>
#include <new>

using namespace rule_description;

namespace {

// Most of these name entries of the goal's definition. DialogTypeKey and TextKey are written to
// the pop-up's payload instead, and AwardName is the value stored under DialogTypeKey.
AMV_RULE_KEY(TaskIdKey, "TaskID")
AMV_RULE_KEY(TitleKey, "TitleLocID")
AMV_RULE_KEY(DescriptionKey, "DescriptionLocID")
AMV_RULE_KEY(StarsKey, "StarsTotal")
AMV_RULE_KEY(TokenAwardKey, "TokenAwardKey")
AMV_RULE_KEY(IconKey, "IconName")
AMV_RULE_KEY(BronzeKey, "ChallengeBronzeScore")
AMV_RULE_KEY(SilverKey, "ChallengeSilverScore")
AMV_RULE_KEY(GoldKey, "ChallengeGoldScore")
AMV_RULE_KEY(TagsKey, "TaskSearchTags")
AMV_RULE_KEY(MachineKey, "TaskStateMachine")
AMV_RULE_KEY(TaskOperatorsKey, "TaskGameStateOperators")
AMV_RULE_KEY(TaskDataSourceKey, "DataSource")
AMV_RULE_KEY(VariableKey, "TaskVariableKey")
AMV_RULE_KEY(VariableValueKey, "TaskVariableValue")
AMV_RULE_KEY(PropertyTypeKey, "PropertyType")
AMV_RULE_KEY(ThresholdKey, "ProgressThresholdKey")
AMV_RULE_KEY(IncrementKey, "IncrementKey")
AMV_RULE_KEY(DialogTypeKey, "DialogType")
AMV_RULE_KEY(AwardName, "Award")
AMV_RULE_KEY(TextKey, "UnicodeStringValue")

UnicodeStringToken ReadResourceName(const IKRPropertyContainer& map, const StringToken& key) {
    const UnicodeStringToken* name = map.GetValueOrDefault<UnicodeStringToken>(key, nullptr);
    return name != nullptr ? *name : UnicodeStringToken();
}

// Null stands for "nothing to run", so callers need one test for a missing service, an empty name
// or a failed load. The load is synchronous because Activate uses the map at once.
KRIntrusivePointer<IKRPropertyContainer> RequestMap(IResourceRequester* resources,
                                                    const UnicodeStringToken& name) {
    if (resources == nullptr || name.IsEmpty()) {
        return nullptr;
    }
    return resources->RequestPropertyMap(name, kResourceLoadSynchronous);
}

} // namespace

// A runner given this factory gets no handle and stays idle.
std::unique_ptr<StateMachineHandle> NullStateMachineFactory::Create(IKRPropertyContainer&) {
    return nullptr;
}

// With no announcer made, TaskProgressWatch registers nothing with its watch.
std::unique_ptr<ProgressAnnouncer> NullProgressAnnouncerFactory::Create(TaskGoal&, int32_t,
                                                                        int32_t) {
    return nullptr;
}

TaskStateMachineRunner::TaskStateMachineRunner(IResourceRequester* resources,
                                               IStateMachineFactory* factory,
                                               const UnicodeStringToken& name)
    : m_resources(resources), m_factory(factory), m_name(name) {}

TaskStateMachineRunner::~TaskStateMachineRunner() {
    Deactivate();
}

namespace {

// The instance leaves the manager's list before it goes, and goes before its states do.
void DropMachine(std::unique_ptr<StateMachineHandle> handle,
                 std::unique_ptr<StateMachineInstance> instance) {
    // Either pointer may be null: a runner that was not started passes two nulls, and a machine
    // that cannot run has a handle without an instance.
    if (instance != nullptr && handle != nullptr && handle->GetInstanceList() != nullptr) {
        handle->GetInstanceList()->Remove(instance.get());
    }
    // The instance keeps raw pointers to states owned by the handle's root, and its destructor
    // still exits them. The explicit resets fix that order instead of leaving it to the
    // destruction of the parameters.
    instance.reset();
    handle.reset();
}

} // namespace

void TaskStateMachineRunner::Activate() {
    // A repeated start replaces the running machine, so one runner does not keep two.
    Deactivate();
    KRIntrusivePointer<IKRPropertyContainer> definition = RequestMap(m_resources, m_name);
    if (!definition || m_factory == nullptr) {
        return;
    }
    // The machine enters its first states while it is made, and their actions may stop this
    // runner or start it again: it is kept aside until then, and dropped when they did.
    const uint32_t turn = ++m_turn;
    std::unique_ptr<StateMachineHandle> handle = m_factory->Create(*definition);
    if (handle == nullptr) {
        return;
    }
    std::unique_ptr<StateMachineInstance> instance = handle->CreateInstance();
    // Example: turn is 6. A Deactivate from an entry action makes the count 7, so the new machine
    // is dropped. A nested Activate makes it 8 and stores its own machine, which must stay, so the
    // outer start drops its own and leaves the members alone.
    if (turn != m_turn) {
        DropMachine(std::move(handle), std::move(instance));
        return;
    }
    m_handle = std::move(handle);
    m_instance = std::move(instance);
}

void TaskStateMachineRunner::Deactivate() {
    // Counted even when nothing is stored yet, since this is what tells a start still in progress
    // further up the stack to give up.
    ++m_turn;
    // Taken out first: the exit actions that run as the instance goes may start the runner
    // again, and must find nothing left to stop.
    DropMachine(std::move(m_handle), std::move(m_instance));
}

TaskOperatorFileLoader::TaskOperatorFileLoader(IResourceRequester* resources,
                                               IGameStateOperatorSystem* operators,
                                               int32_t dataSourceId, const UnicodeStringToken& name)
    : m_resources(resources), m_operators(operators), m_dataSourceId(dataSourceId), m_name(name) {}

TaskOperatorFileLoader::~TaskOperatorFileLoader() {
    Deactivate();
}

void TaskOperatorFileLoader::Activate() {
    KRIntrusivePointer<IKRPropertyContainer> definition = RequestMap(m_resources, m_name);
    if (!definition || m_operators == nullptr) {
        return;
    }
    // Set replaces what is stored under the id, so activating twice needs no removal in between.
    m_operators->Set(m_dataSourceId, *definition);
    m_stored = true;
}

void TaskOperatorFileLoader::Deactivate() {
    // The flag keeps a loader whose file did not load from removing a set that something else
    // stored under the same id. It also makes the destructor's call harmless after an explicit
    // stop.
    if (m_stored && m_operators != nullptr) {
        m_operators->Remove(m_dataSourceId);
    }
    m_stored = false;
}

// The watch copies no goal: it keeps a reference and reads the fields here, so the goal must be
// complete before this is made and must outlive it.
TaskProgressWatch::TaskProgressWatch(IProgressAnnouncerFactory* announcers, TaskGoal& goal,
                                     int32_t threshold, int32_t step, IGameStateTracker* tracker)
    : m_announcers(announcers), m_goal(goal), m_threshold(threshold), m_step(step),
      m_watch(goal.GetFields().dataSourceId, goal.GetFields().variableKey, tracker) {}

TaskProgressWatch::~TaskProgressWatch() {
    Deactivate();
}

void TaskProgressWatch::Activate() {
    // Unregisters the announcer of an earlier start before it is replaced.
    Deactivate();
    if (m_announcers == nullptr) {
        return;
    }
    m_announcer = m_announcers->Create(m_goal, m_threshold, m_step);
    if (m_announcer != nullptr) {
        m_watch.Register(m_announcer.get());
    }
}

void TaskProgressWatch::Deactivate() {
    if (m_announcer != nullptr) {
        // Unregistered before it is freed, so that the watch is not left with a pointer to a dead
        // target.
        m_watch.Unregister(m_announcer.get());
        m_announcer.reset();
    }
}

TaskGoal::TaskGoal(TaskGoalFields fields) : m_fields(std::move(fields)) {}

TaskGoal::~TaskGoal() {
    // Records point at the goal: they go, deactivating, while it is whole.
    m_records.clear();
}

void TaskGoal::Activate() {
    if (m_completed) {
        return;
    }
    // Example: the count goes from 0 to 1 and the machine runner, first in the list, starts. If
    // its machine deactivates the goal, the count becomes 2 and every record is stopped. Going on
    // here would start the later records of a goal that is already off.
    const uint32_t turn = ++m_turn;
    for (const auto& record : m_records) {
        record->Activate();
        // The goal's machine may switch it off (or on again) as it starts: that call has
        // already done all there is to do.
        if (turn != m_turn) {
            return;
        }
    }
}

// Completion is not checked, so a goal completed while active can still stop its records.
void TaskGoal::Deactivate() {
    const uint32_t turn = ++m_turn;
    for (const auto& record : m_records) {
        record->Deactivate();
        if (turn != m_turn) {
            return;
        }
    }
}

// An empty tag list matches every goal. The result is touched only on a full match.
bool TaskGoal::MatchesAllTags(const std::vector<StringToken>& tags,
                              std::vector<TaskGoal*>& result) {
    for (const StringToken& tag : tags) {
        if (std::find(m_fields.searchTags.begin(), m_fields.searchTags.end(), tag) ==
            m_fields.searchTags.end()) {
            return false;
        }
    }
    result.push_back(this);
    return true;
}

void TaskGoal::GetDisplayInfo(TaskDisplayInfo& out) const {
    out.titleLocId = m_fields.titleLocId;
    out.descriptionLocId = m_fields.descriptionLocId;
    out.starsTotal = m_fields.starsTotal;
    out.tokenAward = m_fields.tokenAward;
    out.iconName = m_fields.iconName;
}

float TaskGoal::GetProgress(const DataSourceRegistry& sources) const {
    if (IsCompleted()) {
        return 1.0f;
    }
    // Also keeps the division below from meeting a zero target.
    if (m_fields.variableKey.IsEmpty() || m_fields.targetValue <= 0) {
        return 0.0f;
    }
    KRPropertyMapPointer state = sources.GetStateMap(m_fields.dataSourceId);
    if (!state) {
        return 0.0f;
    }
    float value = 0.0f;
    // Any type other than UnsignedInt is read as a signed number.
    if (m_fields.propertyType == KRPropertyType::UnsignedInt) {
        value = static_cast<float>(ReadUnsigned(*state, m_fields.variableKey, 0));
    } else {
        value = static_cast<float>(ReadInt(*state, m_fields.variableKey, 0));
    }
    // With a target of 40, a value of 30 gives 0.75, 50 is clamped to 1 and -5 to 0. Reaching 1
    // here does not mark the goal completed.
    const float progress = value / static_cast<float>(m_fields.targetValue);
    return std::clamp(progress, 0.0f, 1.0f);
}

// Null is ignored, which covers the failed nothrow allocations in CreateTaskGoal. Do not call this
// while the goal is switching its records: growing the vector would invalidate that loop. A record
// added to an active goal waits for the next Activate.
void TaskGoal::AddActivationRecord(std::unique_ptr<TaskActivationRecord> record) {
    if (record != nullptr) {
        m_records.push_back(std::move(record));
    }
}

std::unique_ptr<TaskGoal> CreateTaskGoal(const IKRPropertyContainer& d,
                                         const TaskGoalServices& services) {
    TaskGoalFields fields;
    fields.taskId = ReadToken(d, TaskIdKey(), StringToken());
    fields.titleLocId = ReadToken(d, TitleKey(), StringToken());
    fields.descriptionLocId = ReadToken(d, DescriptionKey(), StringToken());
    fields.starsTotal = ReadUnsigned(d, StarsKey(), 0);
    const StringToken awardName = ReadToken(d, TokenAwardKey(), StringToken());
    if (services.tokens != nullptr && !awardName.IsEmpty()) {
        services.tokens->Get(awardName, fields.tokenAward);
    }
    if (const KRString* icon = d.GetValueOrDefault<KRString>(IconKey(), nullptr)) {
        fields.iconName = *icon;
    }
    if (KRIntrusivePointer<KRPropertyVector> tags = ReadVector(d, TagsKey())) {
        for (int32_t i = 0; i < tags->Count(); ++i) {
            const KRPropertyValueRef* holder = tags->HolderAt(i);
            // Elements that do not hold a string token are skipped, and the others keep their
            // order.
            if (const StringToken* tag =
                    PayloadAs<StringTokenValue>(holder != nullptr ? holder->GetValue() : nullptr)) {
                fields.searchTags.push_back(*tag);
            }
        }
    }
    fields.scores.bronze = ReadInt(d, BronzeKey(), 0);
    fields.scores.silver = ReadInt(d, SilverKey(), 0);
    fields.scores.gold = ReadInt(d, GoldKey(), 0);
    fields.variableKey = ReadToken(d, VariableKey(), StringToken());
    fields.propertyType = ReadInt(d, PropertyTypeKey(), 0);
    fields.targetValue = ReadInt(d, VariableValueKey(), 0);
    fields.dataSourceId = ReadInt(d, TaskDataSourceKey(), 0);

    // The fields are moved into the goal, so the code below must read them through GetFields.
    std::unique_ptr<TaskGoal> goal(new (std::nothrow) TaskGoal(std::move(fields)));
    if (goal == nullptr) {
        return nullptr;
    }
    // Added even when no machine is named, in which case its Activate finds nothing to load. Being
    // first, it starts before the operators and the progress watch.
    goal->AddActivationRecord(
        std::unique_ptr<TaskActivationRecord>(new (std::nothrow) TaskStateMachineRunner(
            services.resources, services.machines, ReadResourceName(d, MachineKey()))));
    // A missing data source reads as 0 above, so the id alone cannot tell whether one was given;
    // the keys are tested instead.
    if (Has(d, TaskOperatorsKey()) && Has(d, TaskDataSourceKey())) {
        goal->AddActivationRecord(std::unique_ptr<TaskActivationRecord>(
            new (std::nothrow) TaskOperatorFileLoader(services.resources, services.operators,
                                                      goal->GetFields().dataSourceId,
                                                      ReadResourceName(d, TaskOperatorsKey()))));
    }
    const StringToken thresholdName = ReadToken(d, ThresholdKey(), StringToken());
    // Without an increment the threshold serves as the step: a threshold of 25 announces at 25, 50
    // and 75.
    const StringToken incrementName = ReadToken(d, IncrementKey(), thresholdName);
    int32_t threshold = 0;
    if (services.tokens != nullptr && !thresholdName.IsEmpty() &&
        services.tokens->Get(thresholdName, threshold)) {
        int32_t step = 0;
        // The answer is not tested: if step stays 0, only the first threshold is announced.
        services.tokens->Get(incrementName, step);
        goal->AddActivationRecord(std::unique_ptr<TaskActivationRecord>(
            new (std::nothrow)
                TaskProgressWatch(services.announcers, *goal, threshold, step, services.tracker)));
    }
    return goal;
}

ProgressAnnouncer::ProgressAnnouncer(KRMessageManager* messages, const DataSourceRegistry* sources,
                                     TaskGoal& goal, int32_t threshold, int32_t step,
                                     ILocIdTextFormatter* texts)
    : m_messages(messages), m_sources(sources), m_goal(goal),
      m_nextPercent(static_cast<uint32_t>(threshold)), m_stepPercent(step),
      m_payload(new KRPropertyMap()), m_texts(texts) {
    if (m_payload) {
        KRPropertyMap::SetStringToken(*m_payload, DialogTypeKey(), AwardName());
    }
    // Moves the threshold past progress made before the watch began, without a pop-up. It comes
    // last because it needs the other members set.
    Update(false);
}

ProgressAnnouncer::~ProgressAnnouncer() = default;

void ProgressAnnouncer::Update(bool announce) {
    if (m_sources == nullptr) {
        return;
    }
    const float progress = m_goal.GetProgress(*m_sources);
    // A finished goal gets no percentage pop-up.
    if (progress >= 1.0f) {
        return;
    }
    const auto percent = static_cast<uint32_t>(progress * 100.0f);
    // Reaching the threshold exactly counts. This test also keeps the unsigned subtraction below
    // from wrapping.
    if (percent < m_nextPercent) {
        return;
    }
    if (m_stepPercent <= 0) {
        // No step to the next threshold: this one is the last.
        m_nextPercent = UINT32_MAX;
    } else {
        const auto step = static_cast<uint32_t>(m_stepPercent);
        // Moves to the first threshold above percent. With next 20, step 10 and percent 47: (47 -
        // 20) / 10 is 2, plus 1 is 3, so next becomes 50. A jump over several thresholds thus
        // gives one pop-up, and progress that falls back and rises again does not repeat it.
        m_nextPercent += step * ((percent - m_nextPercent) / step + 1);
    }
    // The threshold has already moved, so a change caused by the message does not announce the
    // same step again.
    if (announce) {
        Announce(percent);
    }
}

void ProgressAnnouncer::Announce(uint32_t percent) {
    if (!m_payload || m_messages == nullptr) {
        return;
    }
    KRUnicodeString text;
    if (m_texts != nullptr) {
        m_texts->FormatLocIdText(m_goal.GetFields().titleLocId, text);
    }
    KRUnicodeString amount;
    // Gives the title and, on a new line, the percentage reached, such as 47%, not the threshold
    // passed. Without a formatter the title part is empty.
    amount.Format(u"\n%u%%", percent);
    text.Append(amount);
    // The same payload map serves every pop-up, so the previous text is overwritten.
    KRPropertyMap::SetUnicodeString(*m_payload, TextKey(), text);
    KRPropertyMapMessage message(MsgType::ShowTextPopUp, m_payload.Get());
    // The message is a local object: this reference keeps its count above zero when a receiver
    // takes and releases its own.
    message.AddRef();
    m_messages->Send(&message);
}

// Repeats within source are dropped too, because target grows as it is searched: {A} with {B, A,
// B} becomes {A, B}.
void AppendUnique(std::vector<StringToken>& target, const std::vector<StringToken>& source) {
    for (const StringToken& token : source) {
        PushBackUnique(target, token);
    }
}

bool PushBackUnique(std::vector<StringToken>& list, const StringToken& value) {
    if (std::find(list.begin(), list.end(), value) != list.end()) {
        return false;
    }
    list.push_back(value);
    return true;
}
