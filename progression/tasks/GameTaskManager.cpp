/*
 * Owns the game's tasks and the state they run on. Task files become goals in the task list, which
 * messages, settings and loads switch on and off; goals reach state machines, operator sets and
 * announcers through services the manager hands them. Operator sets live in one registry under
 * integer ids shared by global, setting, family and entity state. Update sends gathered dirt,
 * ticks the stores, then runs the machines while switch requests wait in a queue. Load and Save
 * pass one property map through the parts in turn, and a load ends by restarting the global tasks.
 */
#include "progression/tasks/GameTaskManager.h"

#include "app/services/TokenConstants.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/EntityMessages.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/ProgressionData.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The property names read from messages and data files and written to saves. The strings are part
// of the save format: with one changed, the matching part of an existing save is no longer found.
struct Keys {
    StringToken taskId{"TaskID"};
    StringToken stateId{"StateID"};
    StringToken taskDataList{"TaskDataList"};
    StringToken machine{"TaskStateMachine"};
    StringToken completedList{"TaskCompletedList"};
    StringToken categoryList{"CategoryList"};
    StringToken categoryTag{"CategoryTag"};
    StringToken highScores{"HighScoreTableList"};
    StringToken familyList{"FamilyGameStateList"};
    StringToken identifierValue{"IdentifierValue"};
    StringToken mapValue{"PropertyMapValue"};
    StringToken settingOperators{"TaskGameStateOperators"};
    StringToken animalFamily{"AnimalFamily"};
    StringToken settingId{"SettingID"};
    StringToken global{"Global"};
    StringToken scoreElements{"ChallengeScoreElements"};
    StringToken messageTypeId{"MessageTypeId"};
    StringToken challengePoints{"ChallengePoints"};
    StringToken progressElement{"ChallengeProgressElement"};
    StringToken progressTotal{"ChallengeProgressTotal"};
    StringToken floatValue{"FloatValue"};
    StringToken pctDirty{"PctDirty"};
    StringToken dirtRemoved{"PercentDirtRemoved"};
    StringToken dataSource{"DataSource"};
    StringToken propertyKey{"PropertyKey"};
    StringToken multiplier{"ChallengeMultiplier"};
};

// Built on the first call, not at program start, so the tokens exist whenever code elsewhere asks
// for them, whatever order the statics are set up in.
const Keys& K() {
    static const Keys keys;
    return keys;
}

// The top of the range ElementValue accepts, itself included: 12 passes and 13 is refused.
constexpr int32_t kHighestDataSource = 12;
// "Animal01": the first source the rules can name for one animal.
constexpr int32_t kFirstEntityScope = 4;
// "CurrentAnimal" stands for another source when the rules are read: no set is kept under it.
constexpr int32_t kCurrentAnimalSource = 12;
// Saves older than these versions lack the part in question, which is then reset instead of read.
// The category version also guards the medal records of the gallery.
constexpr int32_t kFirstOperatorVersion = 3;
constexpr int32_t kFirstCategoryVersion = 6;
constexpr int32_t kFirstFamilyVersion = 3;

const UnicodeStringToken& GlobalOperatorsFile() {
    static const UnicodeStringToken name(u"GameTasks/Global/GlobalGameStateOperators.xml");
    return name;
}
const UnicodeStringToken& GlobalTasksFile() {
    static const UnicodeStringToken name(u"GameTasks/Global/GlobalTasksData.xml");
    return name;
}
const UnicodeStringToken& CategoriesFile() {
    static const UnicodeStringToken name(u"Economy/AchievementCategories.xml");
    return name;
}
const UnicodeStringToken& FamilyOperatorsFile() {
    static const UnicodeStringToken name(u"GameTasks/Family/AllFamiliesGameStateOperators.pmp");
    return name;
}

// A property key written as a key, a token or an identifier.
StringToken ReadKeyName(const IKRPropertyContainer& map, const StringToken& key) {
    if (const StringToken* name =
            map.GetValueOrDefault<StringToken, kPropertyKeyPayloadPair>(key, nullptr)) {
        return *name;
    }
    return ReadToken(map, key);
}

void SendMap(KRMessageManager* messages, int32_t type, KRPropertyMap* payload) {
    if (messages == nullptr || type == 0 || payload == nullptr) {
        return;
    }
    KRPropertyMapMessage message(type, payload);
    // The message lives on the stack. This reference is not given back, so a listener that takes
    // and releases one of its own cannot bring the count to zero and have a stack object deleted.
    message.AddRef();
    messages->Send(&message);
}

// The check must come before the static_cast, which would otherwise treat some other kind of
// message as a property map. Callers take null to mean that there is nothing to read.
const IKRPropertyContainer* PayloadOf(KRMessage* message) {
    if (message == nullptr || !message->IsPropertyMapMessage()) {
        return nullptr;
    }
    return static_cast<KRPropertyMapMessage*>(message)->GetPayload();
}

// Orders by the characters of the token, compared bytewise, so upper case sorts before lower case:
// "Zebra" comes before "ant". The category and family lists keep this order, and so do the saves
// written from them.
bool TextBefore(const StringToken& a, const StringToken& b) {
    return std::strcmp(a.CStr(), b.CStr()) < 0;
}

} // namespace

// --- TaskList

TaskList::TaskList(KRMessageManager* messages, IGameStateTracker*) : KRUListener(messages) {
    if (messages != nullptr) {
        for (int32_t type :
             {MsgType::StartChallengeTask, MsgType::EndChallengeTask, MsgType::QuitChallengeTask,
              MsgType::AchievementCompleted, MsgType::TaskCompleted}) {
            // Type id 0 stands for no message type here, as it does in SendMap, and is not
            // subscribed to.
            if (type != 0) {
                messages->Subscribe(type, this);
            }
        }
    }
}

TaskList::~TaskList() {
    // Goals deactivate as they go, while everything they reach is still there.
    m_tasks.clear();
}

// The list owns its goals through pointers, so a goal stays at its address while the vector grows.
// Other parts, such as the recent lists and the current challenge, keep plain pointers to goals
// and rely on that.
void TaskList::Append(std::unique_ptr<TaskGoal> task) {
    if (task != nullptr) {
        m_tasks.push_back(std::move(task));
    }
}

// Looks through the goals in the order they were added: of two with the same id the first is
// found. The list keeps ownership of the result.
TaskGoal* TaskList::Find(const StringToken& id) const {
    for (const auto& task : m_tasks) {
        if (task->GetId() == id) {
            return task.get();
        }
    }
    return nullptr;
}

// MatchesAllTags adds a matching task to out itself, so its answer is not needed. What out already
// holds is kept, and matches follow in list order.
void TaskList::Collect(const std::vector<StringToken>& tags, std::vector<TaskGoal*>& out) const {
    for (const auto& task : m_tasks) {
        task->MatchesAllTags(tags, out);
    }
}

void TaskList::Switch(TaskGoal* task, bool on) {
    if (task == nullptr) {
        return;
    }
    // While machines are being updated, a switch waits in the queue: starting or stopping a goal
    // then could change the machines being walked. Requests keep their order, so off followed by
    // on for the same task still means a restart.
    if (m_updating > 0) {
        m_pending.emplace_back(task, on);
        return;
    }
    if (on) {
        task->Activate();
    } else {
        task->Deactivate();
    }
}

void TaskList::SwitchGroup(const std::vector<StringToken>& tags, bool on) {
    // The group is gathered before the first switch, since switching can send messages that come
    // back to this list.
    std::vector<TaskGoal*> matching;
    Collect(tags, matching);
    for (TaskGoal* task : matching) {
        Switch(task, on);
    }
}

// Updates may be nested: with two begun, the first end brings the count to 1 and returns, and the
// second brings it to 0 and lets the queue run.
void TaskList::EndMachineUpdate() {
    if (--m_updating > 0) {
        return;
    }
    // Switching may send messages that switch more: those run at once now.
    std::vector<std::pair<TaskGoal*, bool>> pending;
    // The queue is swapped out before the loop, so requests queued by another update started from
    // within a switch go into a fresh vector and not into the one being walked.
    pending.swap(m_pending);
    for (const auto& [task, on] : pending) {
        Switch(task, on);
    }
}

void TaskList::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    const IKRPropertyContainer* payload = PayloadOf(message);
    if (type == MsgType::StartChallengeTask) {
        // A start message names its task under "StateID", while the completion messages below use
        // "TaskID". An id without a task leaves the current challenge as it was.
        TaskGoal* task = payload != nullptr ? Find(ReadToken(*payload, K().stateId)) : nullptr;
        if (task != nullptr) {
            m_challenge = task;
            Switch(task, true);
        }
    } else if (type == MsgType::EndChallengeTask || type == MsgType::QuitChallengeTask) {
        // The task stays current until another starts.
        Switch(m_challenge, false);
    } else if (type == MsgType::AchievementCompleted || type == MsgType::TaskCompleted) {
        TaskGoal* task = payload != nullptr ? Find(ReadToken(*payload, K().taskId)) : nullptr;
        if (task != nullptr) {
            task->SetCompleted();
        }
    }
}

// Completed marks and unknown ids of the game played so far are dropped first, so none carry over
// into the loaded one. With version 0, or without a saved list, that reset is the whole result.
void TaskList::Load(IKRPropertyContainer& map, int32_t version) {
    m_unknownIds.clear();
    for (const auto& task : m_tasks) {
        task->ClearCompleted();
    }
    if (version == 0) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(map, K().completedList);
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const StringToken id = ListTokenAt(*list, i);
        if (TaskGoal* task = Find(id)) {
            task->SetCompleted();
        } else if (!id.IsEmpty()) {
            // Kept for the next save: the task may come back with its data.
            m_unknownIds.push_back(id);
        }
    }
}

void TaskList::Save(IKRPropertyContainer& map) const {
    KRIntrusivePointer<KRPropertyVector> list(new (std::nothrow) KRPropertyVector());
    if (!list) {
        return;
    }
    // Goals come in list order, then the ids nobody claimed at load. A save of A, X, B where X has
    // no task is written back as A, B, X, so X is not lost.
    for (const auto& task : m_tasks) {
        if (task->IsCompleted()) {
            AppendListIdentifier(*list, task->GetId());
        }
    }
    for (const StringToken& id : m_unknownIds) {
        AppendListIdentifier(*list, id);
    }
    KRPropertyMap::SetObject(map, K().completedList, list.Get());
}

// --- ChallengeScoreListener

ChallengeScoreListener::ChallengeScoreListener(KRMessageManager* messages,
                                               IDataSourceRegistry* sources)
    : KRUListener(messages), m_messages(messages), m_sources(sources) {
    if (messages != nullptr) {
        for (int32_t type : {MsgType::UpdateSpecialChallengeScore, MsgType::UpdateChallengeProgress,
                             MsgType::DirtRemovedFromAnimal}) {
            if (type != 0) {
                messages->Subscribe(type, this);
            }
        }
    }
}

ChallengeScoreListener::~ChallengeScoreListener() = default;

// Score and progress requests are answered at once. Dirt is just added up here and sent by Flush,
// so many small removals between two updates cost one message.
void ChallengeScoreListener::OnMessage(KRMessage* message) {
    const IKRPropertyContainer* payload = PayloadOf(message);
    if (payload == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::UpdateSpecialChallengeScore) {
        OnScore(*payload);
    } else if (type == MsgType::UpdateChallengeProgress) {
        OnProgress(*payload);
    } else if (type == MsgType::DirtRemovedFromAnimal) {
        const float* pct = payload->GetValueOrDefault<float>(K().pctDirty, nullptr);
        // A value that is not finite is left out: once added, a NaN would spoil the sum for all
        // removals up to the next flush.
        if (pct != nullptr && std::isfinite(*pct)) {
            m_pctDirty += *pct;
        }
        const float* removed = payload->GetValueOrDefault<float>(K().dirtRemoved, nullptr);
        if (removed != nullptr && std::isfinite(*removed)) {
            m_dirtRemoved += *removed;
        }
        m_dirtPending = true;
    }
}

bool ChallengeScoreListener::ElementValue(const IKRPropertyContainer& element, float& out) const {
    int32_t source = 0;
    ReadInteger(element, K().dataSource, source);
    if (source < 0 || source > kHighestDataSource || m_sources == nullptr) {
        return false;
    }
    KRIntrusivePointer<IKRPropertyContainer> state = m_sources->GetDataSource(source);
    if (!state) {
        return false;
    }
    const StringToken key = ReadKeyName(element, K().propertyKey);
    // Counters are mostly whole numbers: either kind reads, neither as a wrong type.
    float value = 0.0f;
    int32_t whole = 0;
    const KRPropertyValueRef* holder = state->Get(key);
    if (const float* stored =
            PayloadAs<FloatPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr)) {
        value = *stored;
    } else if (ReadInteger(*state, key, whole)) {
        value = static_cast<float>(whole);
    }
    const float* multiplier = element.GetValueOrDefault<float>(K().multiplier, nullptr);
    out = value * (multiplier != nullptr ? *multiplier : 1.0f);
    return true;
}

void ChallengeScoreListener::SendFloat(int32_t type, const StringToken& key, float value) {
    // An id no message type has sends nothing.
    if (type == 0 || KRMessageTypeRegistry::Instance().FindNameById(type).IsEmpty()) {
        return;
    }
    KRPropertyMapPointer payload(new KRPropertyMap());
    if (!payload) {
        return;
    }
    KRPropertyMap::SetFloat(*payload, key, value);
    SendMap(m_messages, type, payload.Get());
}

// Adds up the elements and sends the sum under the message type the request itself names; without
// one the type stays 0 and SendFloat drops it. Elements of 30 and 5 give 35. An element that
// cannot be read adds nothing, and a request without elements still sends 0.
void ChallengeScoreListener::OnScore(const IKRPropertyContainer& payload) {
    int32_t type = 0;
    ReadInteger(payload, K().messageTypeId, type);
    float sum = 0.0f;
    if (KRIntrusivePointer<KRPropertyVector> elements = ReadList(payload, K().scoreElements)) {
        for (int32_t i = 0; i < elements->Count(); ++i) {
            float value = 0.0f;
            const IKRPropertyContainer* element = ListMapAt(*elements, i);
            if (element != nullptr && ElementValue(*element, value)) {
                sum += value;
            }
        }
    }
    SendFloat(type, K().challengePoints, sum);
}

void ChallengeScoreListener::OnProgress(const IKRPropertyContainer& payload) {
    // The default type, which stays in place unless the request names another.
    int32_t type = MsgType::AddToChallengeProgress;
    ReadInteger(payload, K().messageTypeId, type);
    KRIntrusivePointer<IKRPropertyContainer> element;
    KRIntrusivePointer<IKRPropertyContainer> total;
    if (!payload.GetMapOr(element, K().progressElement, nullptr) ||
        !payload.GetMapOr(total, K().progressTotal, nullptr) || !element || !total) {
        return;
    }
    float done = 0.0f;
    float all = 0.0f;
    // Both sides must be readable, and the total must not be 0 since it is the divisor. A total
    // whose property is missing from its source reads as 0 and ends here too.
    if (!ElementValue(*element, done) || !ElementValue(*total, all) || all == 0.0f) {
        return;
    }
    // A total of nothing has no share to report.
    const float share = done / all;
    // Catches what the zero check lets through, such as a NaN counter or a quotient too large for
    // a float. The share is not clamped: 3 of 12 sends 0.25, and 15 of 12 sends 1.25.
    if (!std::isfinite(share)) {
        return;
    }
    SendFloat(type, K().floatValue, share);
}

// Sends the dirt gathered since the last flush as one message: removals of 0.5 and 0.25 arrive as
// 0.75. Without any dirt message in between, nothing is sent.
void ChallengeScoreListener::Flush() {
    if (!m_dirtPending) {
        return;
    }
    KRPropertyMapPointer payload(new KRPropertyMap());
    if (payload) {
        KRPropertyMap::SetFloat(*payload, K().pctDirty, m_pctDirty);
        KRPropertyMap::SetFloat(*payload, K().dirtRemoved, m_dirtRemoved);
    }
    // Reset before sending, so dirt reported by a listener during the send counts towards the next
    // flush and is not wiped afterwards.
    m_pctDirty = 0.0f;
    m_dirtRemoved = 0.0f;
    m_dirtPending = false;
    SendMap(m_messages, MsgType::EntityDirtAmountUpdate, payload.Get());
}

// --- AchievementCategories

AchievementCategories::AchievementCategories(KRMessageManager* messages,
                                             const ITaskCollection& tasks)
    : KRUListener(messages), m_tasks(tasks) {
    if (messages != nullptr && MsgType::AchievementCompleted != 0) {
        messages->Subscribe(MsgType::AchievementCompleted, this);
    }
}

AchievementCategories::~AchievementCategories() = default;

void AchievementCategories::OnMessage(KRMessage* message) {
    const IKRPropertyContainer* payload = PayloadOf(message);
    if (payload != nullptr) {
        Complete(ReadToken(*payload, K().taskId));
    }
}

// Puts the task at the front of the recent list of each category whose tag it carries, so one
// completion can appear in several. The newest stays first, and once the list is over its limit
// the oldest drops off the end. An id without a task is ignored.
void AchievementCategories::Complete(const StringToken& taskId) {
    TaskGoal* task = m_tasks.FindTask(taskId);
    if (task == nullptr) {
        return;
    }
    for (Category& category : m_categories) {
        std::vector<TaskGoal*> unused;
        if (!task->MatchesAllTags({category.tag}, unused)) {
            continue;
        }
        category.recent.insert(category.recent.begin(), task);
        if (category.recent.size() > kMaxRecent) {
            category.recent.resize(kMaxRecent);
        }
    }
}

// A new category goes to the end, which can break the order by tag; LoadCategories sorts once it
// has read its entries. The reference holds until the next category is added or the list is
// sorted.
AchievementCategories::Category& AchievementCategories::FindOrAdd(const StringToken& tag) {
    for (Category& category : m_categories) {
        if (category.tag == tag) {
            return category;
        }
    }
    m_categories.push_back(Category{tag, {}});
    return m_categories.back();
}

// Replaces the recent list of the entry's category, adding the category if needed. An entry
// without completed ids leaves it known but empty. The free function is called as ::ReadList
// because this method hides its name.
void AchievementCategories::ReadList(const IKRPropertyContainer& entry) {
    Category& category = FindOrAdd(ReadToken(entry, K().categoryTag));
    category.recent.clear();
    if (KRIntrusivePointer<KRPropertyVector> ids = ::ReadList(entry, K().completedList)) {
        // The limit counts tasks found, not ids read, so ids without a task do not use up places.
        for (int32_t i = 0; i < ids->Count() && category.recent.size() < kMaxRecent; ++i) {
            // Ids without a task are dropped: the list only shows tasks.
            if (TaskGoal* task = m_tasks.FindTask(ListTokenAt(*ids, i))) {
                category.recent.push_back(task);
            }
        }
    }
}

void AchievementCategories::Sort() {
    std::stable_sort(m_categories.begin(), m_categories.end(),
                     [](const Category& a, const Category& b) { return TextBefore(a.tag, b.tag); });
}

// Serves both the categories file and a save, which share one layout: a "CategoryList" whose
// entries have a tag and, optionally, completed ids.
void AchievementCategories::LoadCategories(const IKRPropertyContainer& file) {
    if (KRIntrusivePointer<KRPropertyVector> list = ::ReadList(file, K().categoryList)) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            if (const IKRPropertyContainer* entry = ListMapAt(*list, i)) {
                ReadList(*entry);
            }
        }
    }
    Sort();
}

void AchievementCategories::Load(const IKRPropertyContainer& map, int32_t version) {
    // Such a save says nothing of recent completions, so the lists are emptied. The categories
    // themselves stay, as they come from the categories file.
    if (version < kFirstCategoryVersion) {
        for (Category& category : m_categories) {
            category.recent.clear();
        }
        return;
    }
    LoadCategories(map);
}

// Writes the layout LoadCategories reads, with ids newest first, so that loading them in order
// gives back the same lists.
void AchievementCategories::Save(IKRPropertyContainer& map) const {
    KRIntrusivePointer<KRPropertyVector> list(new (std::nothrow) KRPropertyVector());
    if (!list) {
        return;
    }
    for (const Category& category : m_categories) {
        KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
        KRIntrusivePointer<KRPropertyVector> ids(new (std::nothrow) KRPropertyVector());
        if (!entry || !ids) {
            continue;
        }
        KRPropertyMap::SetStringTokenValue(*entry, K().categoryTag, category.tag);
        for (const TaskGoal* task : category.recent) {
            AppendListIdentifier(*ids, task->GetId());
        }
        KRPropertyMap::SetObject(*entry, K().completedList, ids.Get());
        AppendListMap(*list, entry.Get());
    }
    KRPropertyMap::SetObject(map, K().categoryList, list.Get());
}

// Null means the category is unknown; a known one without completions gives an empty list. The
// pointer leads into m_categories and does not survive adding or sorting categories, so callers
// copy the list or use it at once.
const std::vector<TaskGoal*>* AchievementCategories::FindRecent(const StringToken& tag) const {
    for (const Category& category : m_categories) {
        if (category.tag == tag) {
            return &category.recent;
        }
    }
    return nullptr;
}

// --- GalleryItemMap

ChallengeMedalRecord& GalleryItemMap::Find(const StringToken& taskId) {
    // Records are made on first request, so asking for one also adds it to the next save. Its
    // medal limits come from the task, or stay at their defaults when the id has no task. Each
    // record has its own allocation, so references handed out stay good as the map grows.
    auto found = m_tables.find(taskId);
    if (found != m_tables.end()) {
        return *found->second;
    }
    TaskMedalScores scores;
    if (const TaskGoal* task = m_tasks.FindTask(taskId)) {
        scores = task->GetMedalScores();
    }
    auto table = std::make_unique<ChallengeMedalRecord>(scores.bronze, scores.silver, scores.gold);
    // Taken before the move, after which table no longer points to the record.
    ChallengeMedalRecord& record = *table;
    m_tables.emplace(taskId, std::move(table));
    return record;
}

void GalleryItemMap::Load(const IKRPropertyContainer& map, int32_t version) {
    // Clearing destroys the records, and references obtained from Find before a load end with
    // them.
    m_tables.clear();
    if (version < kFirstCategoryVersion) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(map, K().highScores);
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        if (const IKRPropertyContainer* entry = ListMapAt(*list, i)) {
            // Find first makes the record with the limits of the current task data, then the saved
            // entry is read into it.
            Find(ReadToken(*entry, K().taskId)).Load(*entry, version);
        }
    }
}

void GalleryItemMap::Save(IKRPropertyContainer& map) const {
    KRIntrusivePointer<KRPropertyVector> list(new (std::nothrow) KRPropertyVector());
    if (!list) {
        return;
    }
    for (const auto& [id, table] : m_tables) {
        KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
        if (!entry) {
            continue;
        }
        KRPropertyMap::SetStringTokenValue(*entry, K().taskId, id);
        table->Save(*entry);
        AppendListMap(*list, entry.Get());
    }
    KRPropertyMap::SetObject(map, K().highScores, list.Get());
}

// --- FamilyOperatorStates

KRPropertyMap* FamilyOperatorStates::FindState(const StringToken& family) const {
    for (const auto& [token, state] : m_states) {
        if (token == family) {
            return state.Get();
        }
    }
    return nullptr;
}

// Keeps the states sorted by family text: with "Bears" and "Zebras" present, "Lions" goes between
// them. The reference is to the map itself, which is held by pointer, so it stays good when later
// inserts shift the entries.
KRPropertyMap& FamilyOperatorStates::FindOrAdd(const StringToken& family) {
    if (KRPropertyMap* state = FindState(family)) {
        return *state;
    }
    auto at = std::lower_bound(
        m_states.begin(), m_states.end(), family,
        [](const auto& entry, const StringToken& token) { return TextBefore(entry.first, token); });
    KRPropertyMapPointer state(new KRPropertyMap());
    at = m_states.emplace(at, family, state);
    return *at->second;
}

// Puts the shared family operators to work on the given family's own map. There is one set id for
// families, so activating another family replaces the set, while the state of the first stays in
// m_states. An empty family changes nothing.
void FamilyOperatorStates::Activate(const StringToken& family) {
    if (family.IsEmpty()) {
        return;
    }
    KRPropertyMap& state = FindOrAdd(family);
    KRIntrusivePointer<IKRPropertyContainer> operators =
        RequestDataFile(m_resources, FamilyOperatorsFile());
    if (!operators) {
        return;
    }
    if (std::unique_ptr<GameStateOperatorSet> set = m_factory.Create(kSetId, *operators, &state)) {
        m_sources.Set(kSetId, std::move(set));
    }
}

// Takes away the operators alone; the family's state stays for the next Activate and for Save.
void FamilyOperatorStates::Deactivate() {
    m_sources.Remove(kSetId);
}

void FamilyOperatorStates::Load(const IKRPropertyContainer& map, int32_t version) {
    m_states.clear();
    if (version < kFirstFamilyVersion) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(map, K().familyList);
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*list, i);
        if (entry == nullptr) {
            continue;
        }
        const StringToken family = ReadToken(*entry, K().identifierValue);
        KRIntrusivePointer<IKRPropertyContainer> saved;
        entry->GetMapOr(saved, K().mapValue, nullptr);
        // The states are held as KRPropertyMap, so a saved container of another kind is skipped
        // along with entries that name no family.
        auto* savedMap = dynamic_cast<KRPropertyMap*>(saved.Get());
        if (family.IsEmpty() || savedMap == nullptr) {
            continue;
        }
        // FindOrAdd makes the entry at its sorted place; the loop then swaps its map for the saved
        // one, which is kept without copying. If a family is listed twice, the later entry wins.
        FindOrAdd(family);
        for (auto& [token, state] : m_states) {
            if (token == family) {
                state = KRPropertyMapPointer(savedMap);
            }
        }
    }
}

void FamilyOperatorStates::Save(IKRPropertyContainer& map) const {
    KRIntrusivePointer<KRPropertyVector> list(new (std::nothrow) KRPropertyVector());
    if (!list) {
        return;
    }
    for (const auto& [family, state] : m_states) {
        KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
        if (!entry) {
            continue;
        }
        KRPropertyMap::SetStringTokenValue(*entry, K().identifierValue, family);
        KRPropertyMap::SetMapValue(*entry, K().mapValue, state.Get());
        AppendListMap(*list, entry.Get());
    }
    KRPropertyMap::SetObject(map, K().familyList, list.Get());
}

// --- the manager's engine adapters

class GameTaskManager::MachineFactory final : public IStateMachineFactory {
public:
    // The reader is given the two builders, so they must be declared, and thereby constructed,
    // before it. Without comparisons or actions the factory still exists, but Create refuses every
    // definition.
    MachineFactory(const GameTaskManagerServices& services, IGameStateTracker* tracker,
                   StateMachineInstanceList* instances)
        : m_transitions(services.comparisons),
          m_behaviours(tracker, services.animalSlots,
                       std::make_unique<StateActionsBuilder>(services.actions)),
          m_reader(m_transitions, m_behaviours), m_instances(instances),
          m_ready(services.comparisons != nullptr && services.actions != nullptr) {}

    std::unique_ptr<StateMachineHandle> Create(IKRPropertyContainer& definition) override {
        if (!m_ready) {
            return nullptr;
        }
        std::unique_ptr<StateDefinition> root = m_reader.Build(definition);
        if (root == nullptr) {
            return nullptr;
        }
        // The handle owns the built states. The instance list it is given is the manager's own,
        // the one Update runs through.
        auto handle = std::make_unique<StateMachineHandle>(std::move(root));
        handle->SetInstanceList(m_instances);
        return handle;
    }

private:
    TransitionBuilder m_transitions;
    StateBehaviourBuilder m_behaviours;
    StateListReader m_reader;
    StateMachineInstanceList* m_instances;
    bool m_ready;
};

// Lets goals replace or remove operator sets by id without knowing the registry. If no set can be
// made from a definition, the one already under that id stays.
class GameTaskManager::OperatorSystem final : public IGameStateOperatorSystem {
public:
    OperatorSystem(GameStateOperatorSetFactory& factory, DataSourceRegistry& sources)
        : m_factory(factory), m_sources(sources) {}
    void Set(int32_t id, IKRPropertyContainer& definition) override {
        if (std::unique_ptr<GameStateOperatorSet> set = m_factory.CreateEmpty(id, definition)) {
            m_sources.Set(id, std::move(set));
        }
    }
    void Remove(int32_t id) override { m_sources.Remove(id); }

private:
    GameStateOperatorSetFactory& m_factory;
    DataSourceRegistry& m_sources;
};

class GameTaskManager::AnnouncerFactory final : public IProgressAnnouncerFactory {
public:
    AnnouncerFactory(KRMessageManager* messages, const DataSourceRegistry* sources,
                     ILocIdTextFormatter* texts)
        : m_messages(messages), m_sources(sources), m_texts(texts) {}
    // The allocation does not throw, so the result can be null when memory runs out.
    std::unique_ptr<ProgressAnnouncer> Create(TaskGoal& goal, int32_t threshold,
                                              int32_t step) override {
        return std::unique_ptr<ProgressAnnouncer>(new (std::nothrow) ProgressAnnouncer(
            m_messages, m_sources, goal, threshold, step, m_texts));
    }

private:
    KRMessageManager* m_messages;
    const DataSourceRegistry* m_sources;
    ILocIdTextFormatter* m_texts;
};

// Without constants every lookup answers false and leaves out as it was, so callers need no null
// check of their own.
class GameTaskManager::TokenValues final : public ITokenConstants {
public:
    explicit TokenValues(const TokenConstants* constants) : m_constants(constants) {}
    bool Get(const StringToken& name, int32_t& out) const override {
        return m_constants != nullptr && m_constants->GetInt(name, out);
    }

private:
    const TokenConstants* m_constants;
};

class GameTaskManager::LocIdTexts final : public ILocIdTextFormatter {
public:
    // The global function is named with :: because a plain call would find this method and recurse
    // without end.
    void FormatLocIdText(const StringToken& id, KRUnicodeString& out) override {
        ::FormatLocIdText(id, out);
    }
};

// The variables of one operator set, found by id at every call: the set may be replaced.
class GameTaskManager::TaskSetView final : public IGameTaskSet {
public:
    TaskSetView(DataSourceRegistry& sources, int32_t id) : m_sources(sources), m_id(id) {}

    // The result belongs to the set's map, not to the caller. A missing set and a missing key both
    // give null.
    const KRPropertyValueRef* GetVariable(const StringToken& key) const override {
        KRPropertyMapPointer state = m_sources.GetStateMap(m_id);
        return state ? state->Find(key) : nullptr;
    }
    // A null or empty value means removal. SetValue takes care of the first case; the removal
    // works on the map directly, so the change has to be announced here. Without a set under the
    // id, the call does nothing.
    void SetVariable(const StringToken& key, const KRPropertyValueRef* value) override {
        GameStateOperatorSet* set = m_sources.Find(m_id);
        if (set == nullptr) {
            return;
        }
        if (value != nullptr && value->HasValue()) {
            set->SetValue(key, *value->GetValue());
        } else if (KRPropertyMapPointer state = set->WriteStateMap()) {
            state->Remove(key);
            set->NotifyChanged(key);
        }
    }
    bool GetBoolVariable(const StringToken& key) const override {
        KRPropertyMapPointer state = m_sources.GetStateMap(m_id);
        return state && ReadBool(*state, key, false);
    }
    void SetBoolVariable(const StringToken& key, bool value) override {
        GameStateOperatorSet* set = m_sources.Find(m_id);
        if (set == nullptr) {
            return;
        }
        // The map is written directly, past the set's own SetValue, hence the separate notice to
        // the set below.
        if (KRPropertyMapPointer state = set->WriteStateMap()) {
            KRPropertyMap::SetBool(*state, key, value);
        }
        set->NotifyChanged(key);
    }

private:
    DataSourceRegistry& m_sources;
    int32_t m_id;
};

// The task scopes of the entities that asked for one, each released as its entity is deleted.
class GameTaskManager::EntityScopes final : public KRUListener {
public:
    EntityScopes(KRMessageManager* messages, DataSourceRegistry& sources)
        : KRUListener(messages), m_sources(sources) {
        if (messages != nullptr) {
            messages->Subscribe(MsgType::EntityDeleting, this);
        }
    }

    void OnMessage(KRMessage* message) override {
        // Both the class and the type id are checked, since other messages may carry an entity
        // handle as well.
        const auto* deleting = dynamic_cast<const EntityHandleMessage*>(message);
        if (deleting == nullptr || message->GetTypeId() != MsgType::EntityDeleting) {
            return;
        }
        auto at = m_scopes.find(static_cast<uint32_t>(deleting->GetEntityHandle().GetId()));
        if (at == m_scopes.end()) {
            return;
        }
        // The next entity given the number starts from a set of its own.
        const int32_t scope = at->second;
        m_scopes.erase(at);
        m_sources.Remove(scope);
    }

    // Gives an entity the same number on each call until it is deleted. A new entity gets the
    // lowest free number from 4 up: with 4, 5 and 6 given out and 5 released, the next gets 5.
    // Number 12 is passed over, so with 4 to 11 taken the next is 13. This reserves the number and
    // makes no operator set.
    int32_t FindOrAssign(uint32_t guid) {
        auto at = m_scopes.find(guid);
        if (at != m_scopes.end()) {
            return at->second;
        }
        int32_t scope = kFirstEntityScope;
        while (scope == kCurrentAnimalSource || IsAssigned(scope)) {
            ++scope;
        }
        m_scopes.emplace(guid, scope);
        return scope;
    }

    // Searches by value, as the map is keyed by entity: the cost grows with the number of entities
    // holding a scope.
    bool IsAssigned(int32_t scope) const {
        return std::any_of(m_scopes.begin(), m_scopes.end(),
                           [scope](const auto& entry) { return entry.second == scope; });
    }

private:
    DataSourceRegistry& m_sources;
    std::map<uint32_t, int32_t> m_scopes;
};

namespace {

// A goal made for an entity: the entity's controller owns it, outside the task list.
class EntityGameTask final : public IGameTask {
public:
    // m_start refers to the goal, so m_goal must be declared before it for the goal to be in place
    // when m_start is built.
    explicit EntityGameTask(std::unique_ptr<TaskGoal> goal)
        : m_goal(std::move(goal)), m_start(*m_goal) {}

    StringToken GetName() const override { return m_goal->GetId(); }
    // Stops the goal and then forgets its completion, so the task can be run from the beginning
    // again.
    void Initialise() override {
        m_goal->Deactivate();
        m_goal->ClearCompleted();
    }
    // The action is a member of this task: the caller does not own it and must not keep it beyond
    // the task.
    IControllerAction* GetStartAction() override { return &m_start; }

private:
    class Start final : public IControllerAction {
    public:
        explicit Start(TaskGoal& goal) : m_goal(goal) {}
        // A goal already running starts over from its first state.
        void Run() override { m_goal.Activate(); }

    private:
        TaskGoal& m_goal;
    };

    std::unique_ptr<TaskGoal> m_goal;
    Start m_start;
};

} // namespace

// --- GameTaskManager

GameTaskManager::GameTaskManager(const GameTaskManagerServices& services)
    : m_services(services), m_stores(services.messages),
      m_setFactory(&m_stores, m_operatorFactories),
      m_machineFactory(std::make_unique<MachineFactory>(services, &m_stores, &m_machines)),
      m_operatorSystem(std::make_unique<OperatorSystem>(m_setFactory, m_sources)),
      m_texts(std::make_unique<LocIdTexts>()), m_tasks(services.messages, &m_stores),
      m_scores(services.messages, &m_sources), m_categories(services.messages, *this),
      m_gallery(*this), m_families(services.resources, m_setFactory, m_sources),
      m_entityScopes(std::make_unique<EntityScopes>(services.messages, m_sources)) {
    // Components are registered before the operator factories, which are given the component
    // registry. Both must be done before the first operator set is made, which happens at the
    // earliest when data is loaded.
    OperatorComponentServices components;
    components.schema = services.schema;
    components.dataSources = &m_sources;
    components.entities = services.entities;
    RegisterOperatorComponentFactories(m_components, components);
    RegisterGameStateOperatorFactories(m_operatorFactories, services.messages, m_components);
    m_announcers = std::make_unique<AnnouncerFactory>(services.messages, &m_sources, m_texts.get());
    m_tokenValues = std::make_unique<TokenValues>(services.tokenConstants);
    // Goals receive plain pointers to members of this manager. They must be filled in before the
    // first CreateTaskGoal, and no goal may outlive the manager, including those handed out by
    // CreateTask.
    m_goalServices.resources = services.resources;
    m_goalServices.machines = m_machineFactory.get();
    m_goalServices.operators = m_operatorSystem.get();
    m_goalServices.announcers = m_announcers.get();
    m_goalServices.tokens = m_tokenValues.get();
    m_goalServices.tracker = &m_stores;
}

GameTaskManager::~GameTaskManager() = default;

// Returns the number of goals made; a file that cannot be had skips its own step and no other.
// Categories come after the tasks because their completed ids are looked up among the goals, and
// an id without one is dropped.
size_t GameTaskManager::LoadGlobalTaskData() {
    if (KRIntrusivePointer<IKRPropertyContainer> operators =
            RequestDataFile(m_services.resources, GlobalOperatorsFile())) {
        RegisterOperatorSet(kGlobalSet, *operators);
    }
    size_t made = 0;
    if (KRIntrusivePointer<IKRPropertyContainer> tasks =
            RequestDataFile(m_services.resources, GlobalTasksFile())) {
        made = AddTaskData(*tasks);
    }
    if (KRIntrusivePointer<IKRPropertyContainer> categories =
            RequestDataFile(m_services.resources, CategoriesFile())) {
        m_categories.LoadCategories(*categories);
    }
    return made;
}

// The data is a list of lists: the outer entries are vectors and the inner ones are goal
// definitions. Two lists of 3 and 2 definitions, one of them without a machine, give 4. Entries of
// another kind are skipped, so one bad entry does not cost the others.
size_t GameTaskManager::AddTaskData(const IKRPropertyContainer& taskData) {
    KRIntrusivePointer<KRPropertyVector> lists = ReadList(taskData, K().taskDataList);
    if (!lists) {
        return 0;
    }
    size_t made = 0;
    for (int32_t i = 0; i < lists->Count(); ++i) {
        const KRPropertyValueRef* holder = lists->HolderAt(i);
        const auto* value = holder != nullptr
                                ? dynamic_cast<const VectorPropertyValue*>(holder->GetValue())
                                : nullptr;
        KRPropertyVector* definitions = value != nullptr ? value->Get() : nullptr;
        if (definitions == nullptr) {
            continue;
        }
        for (int32_t j = 0; j < definitions->Count(); ++j) {
            const IKRPropertyContainer* definition = ListMapAt(*definitions, j);
            // A goal without a machine could never be reached.
            if (definition == nullptr || ReadResourceName(*definition, K().machine).IsEmpty()) {
                continue;
            }
            if (std::unique_ptr<TaskGoal> task = CreateTaskGoal(*definition, m_goalServices)) {
                m_tasks.Append(std::move(task));
                ++made;
            }
        }
    }
    return made;
}

void GameTaskManager::RegisterOperatorSet(int32_t id, IKRPropertyContainer& operators) {
    m_operatorSystem->Set(id, operators);
}

// Off and then on, so goals already running begin again from their first state. During a machine
// update both steps are queued and still run in this order.
void GameTaskManager::RestartGlobalTasks() {
    m_tasks.SwitchGroup({K().global}, false);
    m_tasks.SwitchGroup({K().global}, true);
}

void GameTaskManager::Load(IKRPropertyContainer& map, int32_t version) {
    if (GameStateOperatorSet* global = m_sources.Find(kGlobalSet)) {
        // The set is told of an older save as version 0, the number that TaskList::Load also takes
        // to mean no saved data.
        global->Load(map, version < kFirstOperatorVersion ? 0 : version);
    }
    m_tasks.Load(map, version);
    m_categories.Load(map, version);
    m_gallery.Load(map, version);
    m_families.Load(map, version);
    // Comes last, so that the goals start on the loaded operator state and completed marks and not
    // on those of the previous game.
    RestartGlobalTasks();
}

// Of the operator sets, the global one is written here and family state goes through m_families.
// The setting's set and the entity scopes are not saved.
void GameTaskManager::Save(IKRPropertyContainer& map) {
    if (GameStateOperatorSet* global = m_sources.Find(kGlobalSet)) {
        global->Save(map);
    }
    m_tasks.Save(map);
    m_categories.Save(map);
    m_gallery.Save(map);
    m_families.Save(map);
}

// Operators and family state are put in place before the goals are switched on, so a goal can find
// them as it starts. A setting that names no operator file registers no set, and one without a
// family activates none.
void GameTaskManager::OnSettingLoaded(const IKRPropertyContainer& setting) {
    const UnicodeStringToken operators = ReadResourceName(setting, K().settingOperators);
    if (!operators.IsEmpty()) {
        if (KRIntrusivePointer<IKRPropertyContainer> definition =
                RequestDataFile(m_services.resources, operators)) {
            RegisterOperatorSet(kSettingSet, *definition);
        }
    }
    m_families.Activate(ReadToken(setting, K().animalFamily));
    // Kept so that unloading switches off the same group, as OnSettingUnloaded is not given the
    // setting.
    m_settingTags = {ReadToken(setting, K().settingId)};
    m_tasks.SwitchGroup(m_settingTags, true);
}

void GameTaskManager::OnSettingUnloaded() {
    m_sources.Remove(kSettingSet);
    m_families.Deactivate();
    // Empty when no setting is loaded, so a second unload in a row switches no goals.
    if (!m_settingTags.empty()) {
        m_tasks.SwitchGroup(m_settingTags, false);
        m_settingTags.clear();
    }
}

// The order matters. Dirt goes out first, so its listeners have this update's total before the
// stores tick and the machines run. The machines run between begin and end, so a goal switched by
// a machine changes state after UpdateAll has finished, yet still within the same Update.
void GameTaskManager::Update() {
    m_scores.Flush();
    m_stores.Tick();
    m_tasks.BeginMachineUpdate();
    m_machines.UpdateAll();
    m_tasks.EndMachineUpdate();
}

// title is written on success alone, so a caller's default survives an unknown id.
bool GameTaskManager::FindTaskTitle(const StringToken& task, StringToken& title) const {
    const TaskGoal* found = m_tasks.Find(task);
    if (found == nullptr) {
        return false;
    }
    title = found->GetFields().titleLocId;
    return true;
}

// A view is made once per scope and kept, so repeated calls give the same pointer. It finds its
// set anew at each use and so outlasts a replaced set. While no set exists under the scope the
// answer is null, even if a view was made earlier.
IGameTaskSet* GameTaskManager::FindTaskSet(int32_t scope) {
    if (m_sources.Find(scope) == nullptr) {
        return nullptr;
    }
    std::unique_ptr<TaskSetView>& view = m_taskSetViews[scope];
    if (view == nullptr) {
        view = std::make_unique<TaskSetView>(m_sources, scope);
    }
    return view.get();
}

// Id 0 stands for no entity and gets no scope. Success means a number is reserved, not that a set
// exists: FindTaskSet finds one after ResetScope has made it.
bool GameTaskManager::ScopeOfEntity(uint32_t guid, int32_t& scope) {
    if (guid == 0) {
        return false;
    }
    scope = m_entityScopes->FindOrAssign(guid);
    return true;
}

void GameTaskManager::ResetScope(int32_t scope) {
    // Lets through just the numbers given to entities, so a call with the id of another set, such
    // as the global one, cannot empty it.
    if (!m_entityScopes->IsAssigned(scope)) {
        return;
    }
    // An empty definition gives a set without operators, which replaces the old set along with the
    // variables it held.
    KRPropertyMapPointer empty(new KRPropertyMap());
    if (empty == nullptr) {
        return;
    }
    if (std::unique_ptr<GameStateOperatorSet> set = m_setFactory.CreateEmpty(scope, *empty)) {
        m_sources.Set(scope, std::move(set));
    }
}

// The goal goes to the caller and not into the task list, so Find, the group switches and Save do
// not see it. The entity handle plays no part in making it.
std::unique_ptr<IGameTask> GameTaskManager::CreateTask(const EntityHandle&,
                                                       IKRPropertyContainer& taskData) {
    // Like a task of the task list: one that could never start is not made.
    if (ReadResourceName(taskData, K().machine).IsEmpty()) {
        return nullptr;
    }
    std::unique_ptr<TaskGoal> goal = CreateTaskGoal(taskData, m_goalServices);
    if (goal == nullptr) {
        return nullptr;
    }
    return std::make_unique<EntityGameTask>(std::move(goal));
}
