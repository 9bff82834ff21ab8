/*
 * Lets messages queue and start an animal's magic-moment tasks, and copies chosen animal
 * properties into its task scope on a timer. The queue factory loads and registers the tasks
 * first; messages then move registered states into the queue, and starting one runs its start
 * action with the "StateMutex" variable of the Global set raised. That variable is shared through
 * the set, so a moment running on one animal also makes other queues on the same set refuse
 * additions. The sync factory resets the owner's scope before building the sync, whose constructor
 * makes the first copy and whose updates repeat it.
 */
#include "world/controllers/MagicMomentControllers.h"

#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/TokenPropertyValues.h"
#include "resources/system/ResourceRequests.h"
#include "world/Entity.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/DescriptionReads.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <new>

namespace {

// These keys are function-local statics, so each token is built once, on first use, and not during
// static initialisation, when the order against other translation units is not fixed.
const StringToken& MomentKeyStateId() {
    static const StringToken key("StateID");
    return key;
}
const StringToken& MomentKeyMutex() {
    static const StringToken key("StateMutex");
    return key;
}
const StringToken& MomentKeyOffering() {
    static const StringToken key("Offering");
    return key;
}
const StringToken& MomentKeyRummage() {
    static const StringToken key("Rummage");
    return key;
}

// The binary search needs the entries sorted by StringToken's own order, which holds because
// insertions go in at the position found here. It gives the first entry not less than the name, or
// end, so callers must still check both for end and for equality.
template <class Entry>
auto MomentLowerBound(std::vector<Entry>& entries, const StringToken& name) {
    return std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const Entry& entry, const StringToken& key) { return entry.first < key; });
}

template <class Entry>
auto MomentLowerBound(const std::vector<Entry>& entries, const StringToken& name) {
    return std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const Entry& entry, const StringToken& key) { return entry.first < key; });
}

// Gives an empty token when the message carries no property map, the payload is null or "StateID"
// is missing, so callers can pass the result straight to a lookup.
StringToken MomentStateOf(KRMessage& message) {
    // The type test must come first: the static_cast below is valid only for a property map
    // message.
    if (!message.IsPropertyMapMessage()) {
        return {};
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage&>(message).GetPayload();
    const StringToken* state =
        payload != nullptr ? KRPropertyMap::FindValue<StringToken>(*payload, MomentKeyStateId())
                           : nullptr;
    return state != nullptr ? *state : StringToken();
}

} // namespace

MagicMomentQueue::MagicMomentQueue(KRMessageManager* messages, uint32_t context,
                                   const EntityHandle& owner, IGameTaskSet* global)
    : KRController(messages, context), m_owner(owner), m_global(global) {
    const Entity* entity = m_owner.Get();
    // Without an entity or a manager nothing is subscribed and m_guid stays 0. The object can
    // still be created and filled with states, but no message reaches it.
    if (entity == nullptr || messages == nullptr) {
        return;
    }
    m_guid = entity->GetGUID();
    for (const int32_t type :
         {MsgType::CanStartMagicMoment, MsgType::SetMagicMomentCamera, MsgType::AddToQueue,
          MsgType::RemoveFromQueue, MsgType::ForceMagicMoment}) {
        messages->SubscribeTarget(static_cast<int32_t>(m_guid), type, Listener());
    }
}

MagicMomentQueue::~MagicMomentQueue() {
    // The queue only refers to registered tasks: it goes first.
    m_queued.clear();
    m_registered.clear();
}

// The pointer is borrowed from the registered entry and is good only until that state is replaced
// or the queue is destroyed.
IGameTask* MagicMomentQueue::FindRegistered(const StringToken& name) const {
    auto at = MomentLowerBound(m_registered, name);
    return at != m_registered.end() && at->first == name ? at->second.get() : nullptr;
}

IGameTask* MagicMomentQueue::FindQueued(const StringToken& name) const {
    auto at = MomentLowerBound(m_queued, name);
    return at != m_queued.end() && at->first == name ? at->second : nullptr;
}

bool MagicMomentQueue::IsRegistered(const StringToken& name) const {
    return FindRegistered(name) != nullptr;
}

bool MagicMomentQueue::IsQueued(const StringToken& name) const {
    return FindQueued(name) != nullptr;
}

// Keeps at most one entry per name: a name already queued only has its task pointer replaced, so
// queueing twice still needs a single removal.
void MagicMomentQueue::Enqueue(const StringToken& name, IGameTask* task) {
    auto at = MomentLowerBound(m_queued, name);
    if (at != m_queued.end() && at->first == name) {
        at->second = task;
        return;
    }
    m_queued.insert(at, {name, task});
}

void MagicMomentQueue::Dequeue(const StringToken& name) {
    auto at = MomentLowerBound(m_queued, name);
    if (at != m_queued.end() && at->first == name) {
        m_queued.erase(at);
    }
}

// Takes ownership of the task. A null task is ignored and leaves an earlier registration of the
// same name in place.
void MagicMomentQueue::RegisterState(const StringToken& name, std::unique_ptr<IGameTask> task) {
    if (task == nullptr) {
        return;
    }
    IGameTask* fresh = task.get();
    auto at = MomentLowerBound(m_registered, name);
    if (at != m_registered.end() && at->first == name) {
        // The queued copy would point at the task destroyed here: it takes the new one.
        if (FindQueued(name) != nullptr) {
            Enqueue(name, fresh);
        }
        at->second = std::move(task);
        return;
    }
    m_registered.insert(at, {name, std::move(task)});
}

// A task without a start action returns before the mutex is touched.
void MagicMomentQueue::RunGuarded(IGameTask& task) {
    IControllerAction* start = task.GetStartAction();
    if (start == nullptr) {
        return;
    }
    // A start action may start another moment (here or on another animal through the shared
    // Global set): the inner one hands back the mutex as it found it, held for the outer.
    const bool held = m_global != nullptr && m_global->GetBoolVariable(MomentKeyMutex());
    if (m_global != nullptr) {
        m_global->SetBoolVariable(MomentKeyMutex(), true);
    }
    start->Run();
    // With nested moments the outer call reads false and sets true; the inner reads true, sets
    // true and puts back true; the outer then puts back false. Writing plain false here would
    // release the mutex while the outer action was still running.
    if (m_global != nullptr) {
        m_global->SetBoolVariable(MomentKeyMutex(), held);
    }
}

void MagicMomentQueue::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Starting does not dequeue: the state stays queued, and can be started again, until
    // RemoveFromQueue names it.
    if (type == MsgType::CanStartMagicMoment) {
        // The start action may change the queue; the task stays registered meanwhile.
        if (IGameTask* task = FindQueued(MomentStateOf(*message))) {
            RunGuarded(*task);
        }
    } else if (type == MsgType::ForceMagicMoment) {
        // Forcing needs only a registered state. Unlike AddToQueue it does not look at the mutex,
        // so it also works while another moment is running.
        const StringToken state = MomentStateOf(*message);
        IGameTask* task = FindRegistered(state);
        if (task == nullptr) {
            return;
        }
        Enqueue(state, task);
        // "Offering" is queued but not started here. The owner is sent the "Rummage" behavior
        // event instead, and the start action waits for a CanStartMagicMoment naming this state.
        if (state == MomentKeyOffering()) {
            StringTokenMessage rummage(MsgType::SendBehaviorEvent, MomentKeyRummage());
            if (KRMessageManager* messages = Messages()) {
                messages->SendToTarget(static_cast<int32_t>(m_guid), &rummage);
            }
            return;
        }
        RunGuarded(*task);
    } else if (type == MsgType::SetMagicMomentCamera) {
        const auto* named = dynamic_cast<const StringTokenMessage*>(message);
        KRMessageManager* messages = Messages();
        if (named == nullptr || messages == nullptr) {
            return;
        }
        // The local reference keeps the map alive until Send has returned. The message goes out
        // untargeted, so the owner's handle travels in the map to tell receivers which animal is
        // meant.
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (map == nullptr) {
            return;
        }
        KRPropertyMap::SetEntityHandle(*map, StringToken("EntityHandle"), m_owner);
        KRPropertyMap::SetStringToken(*map, StringToken("CameraId"), named->GetValue());
        KRPropertyMapMessage camera(MsgType::SwitchToMagicMomentCamera, map.Get());
        messages->Send(&camera);
    } else if (type == MsgType::AddToQueue) {
        // A request made while the mutex is true is dropped, not postponed, so the sender has to
        // ask again. Without a Global set the queue never counts as busy.
        const bool busy = m_global != nullptr && m_global->GetBoolVariable(MomentKeyMutex());
        const StringToken state = MomentStateOf(*message);
        IGameTask* task = FindRegistered(state);
        if (!busy && task != nullptr) {
            Enqueue(state, task);
        }
    } else if (type == MsgType::RemoveFromQueue) {
        Dequeue(MomentStateOf(*message));
    }
}

TrackedPropertySync::TrackedPropertySync(KRMessageManager* messages, uint32_t context,
                                         const EntityHandle& owner, IGameTaskSet* target,
                                         const FrameClock* clock, int32_t intervalMs,
                                         KRPropertyVector* properties)
    : KRController(messages, context), m_properties(properties),
      m_source(new LayeredPropertyMap(UnicodeStringToken())), m_target(target), m_clock(clock),
      m_interval(intervalMs) {
    // The first due time is the construction time, so the first Update copies again without
    // waiting for the interval, in addition to the Sync at the end of this constructor.
    m_next = m_clock != nullptr ? m_clock->GetRunningMilliseconds() : 0;
    Entity* entity = owner.Get();
    if (entity != nullptr && m_source != nullptr) {
        m_source->AddParent(entity->GetPropertyMap());
        // The layers are put together only here: an "EntityVariables" map that the entity gains
        // later is not added to the source.
        KRIntrusivePointer<IKRPropertyContainer> variables;
        // The variables usually come with the animal's description, under its own entries.
        if (entity->GetMapOr(variables, StringToken("EntityVariables"), nullptr) && variables) {
            m_source->AddParent(variables.Get());
        }
    }
    Sync();
}

TrackedPropertySync::~TrackedPropertySync() = default;

void TrackedPropertySync::Update() {
    const uint32_t now = m_clock != nullptr ? m_clock->GetRunningMilliseconds() : 0;
    // A signed difference survives the wrap of the 32-bit running time.
    if (static_cast<int32_t>(now - m_next) < 0) {
        // For example, a due time of 0xFFFFFFF0 + 50 wraps to 0x22. At 0xFFFFFFFE the difference
        // is -36 and the copy waits; at 0x22 it is 0 and the copy runs.
        return;
    }
    Sync();
    // Counted from now and not from the old due time, so a late frame moves the schedule and
    // causes no catch-up copies: due at 1050 but updated at 1064 with an interval of 50, the next
    // is due at 1114.
    m_next = now + static_cast<uint32_t>(m_interval);
}

void TrackedPropertySync::Sync() {
    if (m_properties == nullptr || m_target == nullptr || m_source == nullptr) {
        return;
    }
    for (int32_t i = 0; i < m_properties->Count(); ++i) {
        const KRPropertyValueRef* holder = m_properties->HolderAt(i);
        // List entries that are empty or hold something other than a string token are skipped, and
        // the rest are still copied.
        if (const StringToken* key =
                PayloadAs<StringTokenValue>(holder != nullptr ? holder->GetValue() : nullptr)) {
            SyncOne(*key);
        }
    }
}

// Relies on Sync having checked the source and the target for null.
void TrackedPropertySync::SyncOne(const StringToken& key) {
    const KRPropertyValueRef* value = m_source->Get(key);
    // Compares with the variable's present value, not with the last one copied, so a tracked
    // variable changed by someone else is overwritten at the next sync.
    if (HoldersDiffer(value, m_target->GetVariable(key))) {
        m_target->SetVariable(key, value);
    }
}

// Missing services, a missing list or a state that fails to load do not fail the controller: the
// queue is returned with the states registered so far. Only a failed allocation gives null.
KRController* MagicMomentQueueFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                              IKRPropertyContainer& description) {
    IGameTaskServices* tasks = m_services.tasks;
    IGameTaskSet* global =
        tasks != nullptr ? tasks->FindTaskSet(IGameTaskServices::kGlobalScope) : nullptr;
    auto* queue = new (std::nothrow) MagicMomentQueue(messages, m_services.context, owner, global);
    if (queue == nullptr || tasks == nullptr || m_services.resources == nullptr) {
        return queue;
    }
    KRIntrusivePointer<KRPropertyVector> list;
    if (!KRPropertyMap::GetObjectRef(description, StringToken("MagicMomentTaskData"), list) ||
        !list) {
        return queue;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const UnicodeStringToken name = DescriptionResourceNameIn(list->HolderAt(i));
        if (name.IsEmpty()) {
            continue;
        }
        KRIntrusivePointer<IKRPropertyContainer> data =
            RequestPropertyMapRef(*m_services.resources, name, true);
        if (!data) {
            continue;
        }
        // Set before CreateTask, so the owner's handle is already in the data the task is made
        // from.
        KRPropertyMap::SetEntityHandle(*data, StringToken("TransientEntityHandle"), owner);
        std::unique_ptr<IGameTask> task = tasks->CreateTask(owner, *data);
        if (task == nullptr) {
            continue;
        }
        task->Initialise();
        // The name is read in its own statement because the order of argument evaluation is
        // unspecified: in a single call the task could be moved from before GetName ran. If two
        // list entries give the same name, the later one replaces the earlier.
        const StringToken state = task->GetName();
        queue->RegisterState(state, std::move(task));
    }
    return queue;
}

KRController* TrackedPropertySyncFactory::Create(KRMessageManager* messages,
                                                 const EntityHandle& owner,
                                                 IKRPropertyContainer& description) {
    Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    int32_t scope = 0;
    IGameTaskServices* tasks = m_services.tasks;
    if (tasks == nullptr || !tasks->ScopeOfEntity(entity->GetGUID(), scope)) {
        ReportPropertyError("MagicMomentController of '%s': the entity has no task scope; its "
                            "properties are not tracked.",
                            entity->GetName().CStr());
        return nullptr;
    }
    // The reset must come before the sync is constructed, since the constructor already writes the
    // tracked values into this scope.
    tasks->ResetScope(scope);
    IGameTaskSet* target = tasks->FindTaskSet(scope);
    if (target == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> list;
    // The result is not checked: without a list the sync is still created, and its Sync returns at
    // once.
    KRPropertyMap::GetObjectRef(description, StringToken("PropertiesToTrack"), list);
    const int32_t interval = owner_reads::Int(description, StringToken("TimeInMs"),
                                              TrackedPropertySync::kDefaultIntervalMs);
    return new (std::nothrow) TrackedPropertySync(messages, m_services.context, owner, target,
                                                  m_services.clock, interval, list.Get());
}
