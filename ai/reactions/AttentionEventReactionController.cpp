/*
 * Turns messages into reactions of one animal, a reaction being a named list that is evaluated.
 * HandleMessage sorts the messages; an attention event is resolved to a response name through the
 * pushed filters and then the base map, reported if tracked, and run by RunReaction. What follows
 * a finished reaction, pose change or rollover can be set up ahead and waits for the matching
 * message. A running list can start further reactions through messages, so members may change
 * during a call. The factory builds the maps from a description and creates the controller.
 */
#include "ai/reactions/AttentionEventReactionController.h"

#include "ai/reactions/AttentionResponseMap.h"
#include "ai/rules/ComparisonActionList.h"
#include "ai/rules/ComparisonActionListBuilder.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyTextForms.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <new>

using namespace rule_description;

namespace {

const StringToken kReactionKeyList("ComparisonActionList");
const StringToken kReactionKeyName("ControllerName");
const StringToken kReactionKeyResponses("AttentionEventToResponseMap");
const StringToken kReactionKeyTracked("TrackedReactionList");
const StringToken kReactionKeyType("AttentionEventType");
const StringToken kReactionKeyFirst("FirstEntity");
const StringToken kReactionKeyInitiator("Initiator");
const StringToken kReactionKeySecond("SecondEntity");
const StringToken kReactionKeyGUID("GUID");
const StringToken kReactionKeyAssociated("AssociatedEntityType");
const StringToken kReactionKeyResponse("ResponseKey");
const StringToken kReactionKeyEvent("StringTokenValue");
const StringToken kReactionNone("NoReaction");
const StringToken kReactionIdle("Idle");
const StringToken kReactionSlide("Slide");

// Null both for an absent key and for a handle that no longer resolves; the callers treat the two
// alike.
Entity* EntityAt(const KRPropertyMap& payload, const StringToken& key) {
    const EntityHandle* handle = payload.GetValueOrDefault<EntityHandle>(key, nullptr);
    return handle != nullptr ? handle->Get() : nullptr;
}

// The kind is asked first because the static_cast checks nothing. Any other message gives null,
// which callers take as no payload.
KRPropertyMap* PayloadOf(KRMessage& message) {
    return message.IsPropertyMapMessage() ? static_cast<KRPropertyMapMessage&>(message).GetPayload()
                                          : nullptr;
}

// A message that carries no token gives the empty one. For the pose and rollover set-up messages
// that has the same effect as clearing the event.
StringToken TokenOf(KRMessage& message) {
    const auto* value = dynamic_cast<const StringTokenMessage*>(&message);
    return value != nullptr ? value->GetValue() : StringToken();
}

} // namespace

AttentionEventReactionController::AttentionEventReactionController(
    KRMessageManager* messages, const EntityHandle& animal,
    std::unique_ptr<ReactionListMap> reactions, std::unique_ptr<AttentionResponseMap> responses,
    IBehaviorComponent* behavior, KRIntrusivePointer<KRPropertyVector> tracked)
    : KRController(messages, 0), m_animal(animal), m_reactions(std::move(reactions)),
      m_responses(std::move(responses)), m_behavior(behavior), m_tracked(std::move(tracked)) {
    // Empty maps take the place of null ones, so that ResolveResponse and RunReaction can use them
    // without a check.
    if (!m_reactions) {
        m_reactions = std::make_unique<ReactionListMap>();
    }
    if (!m_responses) {
        m_responses = std::make_unique<AttentionResponseMap>();
    }
    // Subscribe uses this GUID as its target, so it has to be read before that call.
    if (const Entity* entity = animal.Get()) {
        m_guid = entity->GetGUID();
    }
    Subscribe();
}

AttentionEventReactionController::~AttentionEventReactionController() = default;

void AttentionEventReactionController::Subscribe() {
    KRMessageManager* messages = Messages();
    if (messages == nullptr) {
        return;
    }
    // Messages of the first group arrive only when sent to this number, so senders must convert
    // the GUID the same way. The sleep tool belongs to this group and affects one animal, unlike
    // the tools below.
    const int32_t target = static_cast<int32_t>(m_guid);
    // A type added to either list needs a branch in HandleMessage as well, or it arrives and is
    // ignored.
    for (const int32_t type :
         {MsgType::TriggerReaction, MsgType::AttentionEventGenerated,
          MsgType::PushAttentionEventFilter, MsgType::PopAttentionEventFilter,
          MsgType::SetupReactionCompleteEvent, MsgType::ClearReactionCompleteEvent,
          MsgType::LockReactionCompleteEvent, MsgType::UnlockReactionCompleteEvent,
          MsgType::ReactionComplete, MsgType::PoseChangeComplete,
          MsgType::SetupPoseChangeCompleteEvent, MsgType::ClearPoseChangeCompleteEvent,
          MsgType::RolloverComplete, MsgType::SetupRolloverCompleteEvent,
          MsgType::ClearRolloverCompleteEvent, MsgType::AnimalOnSlide,
          MsgType::SleepToolActivated}) {
        messages->SubscribeTarget(target, type, Listener());
    }
    // The tools reach every animal.
    for (const int32_t type : {MsgType::AnimalCallerActivated, MsgType::AnimalRepellentActivated,
                               MsgType::PoopVacActivated, MsgType::BottleActivated,
                               MsgType::BottleDeactivated, MsgType::PointerActivated}) {
        messages->Subscribe(type, Listener());
    }
}

// The tool messages become attention events without a payload, so filters and response data decide
// what they lead to, just as for events that arrive with one.
void AttentionEventReactionController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    using namespace attention_events;
    const int32_t type = message->GetTypeId();
    if (type == MsgType::TriggerReaction) {
        RunReaction(TokenOf(*message));
    } else if (type == MsgType::AttentionEventGenerated) {
        KRPropertyMap* payload = PayloadOf(*message);
        // An event without a payload is looked up as type 0 and is not dropped.
        OnAttentionEvent(payload != nullptr ? ReadInt(*payload, kReactionKeyType, 0) : 0, payload);
    } else if (type == MsgType::PushAttentionEventFilter) {
        PushFilter(*message);
    } else if (type == MsgType::PopAttentionEventFilter) {
        // A pop with nothing pushed is ignored, since pop_back on an empty container is undefined.
        if (!m_filters.empty()) {
            m_filters.pop_back();
        }
    } else if (type == MsgType::SetupReactionCompleteEvent) {
        SetupCompletion(*message);
    } else if (type == MsgType::ClearReactionCompleteEvent) {
        // The lock shields the prepared completion from this message. Unlocking drops the lock and
        // the completion together.
        if (!m_completionLocked) {
            ClearCompletion();
        }
    } else if (type == MsgType::LockReactionCompleteEvent) {
        m_completionLocked = true;
    } else if (type == MsgType::UnlockReactionCompleteEvent) {
        m_completionLocked = false;
        ClearCompletion();
    } else if (type == MsgType::ReactionComplete) {
        ReactionComplete();
    } else if (type == MsgType::PoseChangeComplete) {
        SendPendingEvent(m_poseChangeEvent);
    } else if (type == MsgType::SetupPoseChangeCompleteEvent) {
        m_poseChangeEvent = TokenOf(*message);
    } else if (type == MsgType::ClearPoseChangeCompleteEvent) {
        m_poseChangeEvent = StringToken();
    } else if (type == MsgType::RolloverComplete) {
        SendPendingEvent(m_rolloverEvent);
    } else if (type == MsgType::SetupRolloverCompleteEvent) {
        m_rolloverEvent = TokenOf(*message);
    } else if (type == MsgType::ClearRolloverCompleteEvent) {
        m_rolloverEvent = StringToken();
    } else if (type == MsgType::AnimalOnSlide) {
        if (m_behavior) {
            // The set-up reaction is evaluated to its end before the graph is told of the slide.
            // Without a behavior component neither step happens.
            OnAttentionEvent(kSetupReaction, nullptr);
            SendGraphEvent(kReactionSlide);
        }
    } else if (type == MsgType::SleepToolActivated) {
        OnAttentionEvent(kPlayerHypnotizingMe, nullptr);
    } else if (type == MsgType::AnimalCallerActivated) {
        OnAttentionEvent(kPlayerCallingMe, nullptr);
    } else if (type == MsgType::AnimalRepellentActivated || type == MsgType::PoopVacActivated) {
        // Both tools raise the same event, so data cannot give them different responses.
        OnAttentionEvent(kPlayerScaringMeBadly, nullptr);
    } else if (type == MsgType::BottleActivated) {
        OnAttentionEvent(kPlayerBottleFeedingMe, nullptr);
    } else if (type == MsgType::BottleDeactivated) {
        OnAttentionEvent(kPlayerNotBottleFeedingMe, nullptr);
    } else if (type == MsgType::PointerActivated) {
        OnAttentionEvent(kPlayerPlayingWithMe, nullptr);
    }
}

// The newest filter is asked first and the base map last, and the first name that is not empty
// wins. With filter A pushed before B, an event that B does not know is still answered by A. To
// silence an event a filter has to name a response such as "NoReaction", because an empty answer
// falls through.
StringToken AttentionEventReactionController::ResolveResponse(int32_t type) const {
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        // A filter pushed without a list is null; it takes a place on the stack but hides nothing
        // beneath it.
        if (*it) {
            StringToken response = (*it)->Lookup(type);
            if (!response.IsEmpty()) {
                return response;
            }
        }
    }
    return m_responses->Lookup(type);
}

void AttentionEventReactionController::OnAttentionEvent(int32_t type, KRPropertyMap* payload) {
    const StringToken response = ResolveResponse(type);
    // An event without a payload (the tools, sliding) has no entities to tell.
    if (payload != nullptr && !response.IsEmpty() && response != kReactionNone &&
        IsTracked(response)) {
        // Tracking comes before the reaction runs, so its message goes out ahead of those the
        // reaction sends.
        Track(*payload);
    }
    RunReaction(response);
}

// Compares the response with each entry in turn; an entry with no readable name is passed over,
// and without a list nothing is tracked.
bool AttentionEventReactionController::IsTracked(const StringToken& response) const {
    if (!m_tracked) {
        return false;
    }
    for (int32_t i = 0; i < m_tracked->Count(); ++i) {
        // Reaction names, in whichever text type the description writes them.
        StringToken name;
        if (property_text::NameOf(m_tracked->HolderAt(i), name) && name == response) {
            return true;
        }
    }
    return false;
}

// Writes into the event's own payload and sends that same map on, so anyone else who holds it sees
// the added keys. The GUID comes from the first entity, or from the initiator if there is none;
// with neither, the key stays as it came.
void AttentionEventReactionController::Track(KRPropertyMap& payload) {
    const Entity* first = EntityAt(payload, kReactionKeyFirst);
    if (first == nullptr) {
        first = EntityAt(payload, kReactionKeyInitiator);
    }
    if (first != nullptr) {
        KRPropertyMap::SetInt(payload, kReactionKeyGUID, static_cast<int32_t>(first->GetGUID()));
    }
    if (const Entity* second = EntityAt(payload, kReactionKeySecond)) {
        // The type is read from the second entity's properties. If it has none an empty text is
        // written, so a leftover value in the payload cannot pass for this entity's type.
        const KRUnicodeString* type =
            second->GetValueOrDefault<KRUnicodeString>(kReactionKeyAssociated, nullptr);
        KRPropertyMap::SetUnicodeString(payload, kReactionKeyAssociated,
                                        type != nullptr ? *type : KRUnicodeString());
    }
    if (KRMessageManager* messages = Messages()) {
        KRPropertyMapMessage tracked(MsgType::TrackedBehavior, &payload);
        messages->Send(&tracked);
    }
}

// A name without a list ends here and uses up neither depth nor run count. Otherwise two limits
// apply: how deep reactions may nest, and how many may run under one outermost call.
void AttentionEventReactionController::RunReaction(const StringToken& name) {
    ComparisonActionList* list = m_reactions->Find(name);
    if (list == nullptr) {
        return;
    }
    // A reaction that starts itself again (at once, through "TriggerReaction" or
    // "ReactionComplete") would recurse without end.
    if (m_depth >= kMaxReactionDepth) {
        // The insert succeeds just the first time a name is refused, so a looping reaction is
        // reported once and not at each attempt.
        if (m_refused.insert(name).second) {
            ReportPropertyError("The reaction \"%s\" starts reactions more than %d deep; the "
                                "deepest are not run",
                                name.CStr(), kMaxReactionDepth);
        }
        return;
    }
    // Depth alone does not bound a reaction that starts several others: k^8 runs.
    if (m_depth == 0) {
        m_runs = 0;
    }
    if (m_runs >= kMaxReactionsPerMessage) {
        if (!m_reportedFanOut) {
            m_reportedFanOut = true;
            ReportPropertyError("The reaction \"%s\" starts more than %u reactions in all; the "
                                "rest are not run",
                                name.CStr(), kMaxReactionsPerMessage);
        }
        return;
    }
    ++m_runs;
    // Calls made from inside Evaluate see the raised depth. The refusals above return before this
    // point, so each increment has its decrement.
    ++m_depth;
    list->Evaluate();
    --m_depth;
}

// One of three things follows a finished reaction: the prepared reaction, else the prepared graph
// event, else "Idle", so the graph hears something even when nothing was set up and no reaction is
// started.
void AttentionEventReactionController::ReactionComplete() {
    if (!m_behavior) {
        return;
    }
    if (!m_completionReaction.IsEmpty()) {
        // Copied: the reaction may set up the next completion.
        const StringToken reaction = m_completionReaction;
        RunReaction(reaction);
    } else if (!m_completionEvent.IsEmpty()) {
        SendGraphEvent(m_completionEvent);
    } else {
        SendGraphEvent(kReactionIdle);
    }
    // A completion serves once unless it is locked. The lock is read after the reaction has run,
    // so a lock or unlock made during it already counts.
    if (!m_completionLocked) {
        ClearCompletion();
    }
}

void AttentionEventReactionController::PushFilter(KRMessage& message) {
    // Refusing at the limit keeps pushes that are not popped from growing the stack without end.
    // The report is made once for each controller.
    if (m_filters.size() >= kMaxFilters) {
        if (!m_reportedFullStack) {
            m_reportedFullStack = true;
            ReportPropertyError("An animal's attention filters are %d deep; further ones are "
                                "refused",
                                static_cast<int>(kMaxFilters));
        }
        return;
    }
    const KRPropertyMap* payload = PayloadOf(message);
    KRIntrusivePointer<KRPropertyVector> list;
    if (payload != nullptr) {
        list = ReadVector(*payload, kReactionKeyResponses);
    }
    // Without a list the filter stays null but is pushed all the same, so that the matching pop
    // removes this entry and not an older filter.
    std::unique_ptr<AttentionResponseMap> filter;
    if (list) {
        filter = std::make_unique<AttentionResponseMap>();
        filter->InsertAll(list.Get());
    }
    m_filters.push_back(std::move(filter));
}

void AttentionEventReactionController::SetupCompletion(KRMessage& message) {
    // The lock protects a completion that exists. While locked with nothing prepared, the first
    // set-up is still accepted and the ones after it are refused.
    if (m_completionLocked && (!m_completionEvent.IsEmpty() || !m_completionReaction.IsEmpty())) {
        return;
    }
    const KRPropertyMap* payload = PayloadOf(message);
    // Both fields are overwritten, so an absent key clears what an earlier set-up left. If both
    // are given, ReactionComplete uses the reaction and the event is not sent.
    m_completionReaction = payload != nullptr
                               ? ReadToken(*payload, kReactionKeyResponse, StringToken())
                               : StringToken();
    m_completionEvent =
        payload != nullptr ? ReadToken(*payload, kReactionKeyEvent, StringToken()) : StringToken();
}

void AttentionEventReactionController::ClearCompletion() {
    m_completionEvent = StringToken();
    m_completionReaction = StringToken();
}

void AttentionEventReactionController::SendGraphEvent(const StringToken& name) {
    if (m_behavior) {
        m_behavior->SendEvent(name);
    }
}

void AttentionEventReactionController::SendPendingEvent(StringToken& event) {
    if (m_behavior && !event.IsEmpty()) {
        // The parameter refers to the member itself. It is emptied before the send, so the event
        // goes out once and a new one set up during the send is not wiped. Without a behavior
        // component the event stays pending.
        const StringToken pending = event;
        event = StringToken();
        SendGraphEvent(pending);
    }
}

AttentionEventReactionControllerFactory::AttentionEventReactionControllerFactory(
    std::unique_ptr<ComparisonActionListBuilder> builder)
    : m_builder(std::move(builder)) {}

AttentionEventReactionControllerFactory::~AttentionEventReactionControllerFactory() = default;

// Gives null if one of the maps or the controller cannot be allocated. The constructor subscribes,
// so the new controller can receive messages as soon as it is built.
std::unique_ptr<AttentionEventReactionController> AttentionEventReactionControllerFactory::Create(
    KRMessageManager* messages, const EntityHandle& animal, IKRPropertyContainer& description,
    IKRPropertyContainer* variableTable) {
    auto reactions = std::unique_ptr<ReactionListMap>(new (std::nothrow) ReactionListMap());
    auto responses =
        std::unique_ptr<AttentionResponseMap>(new (std::nothrow) AttentionResponseMap());
    if (!reactions || !responses) {
        return nullptr;
    }
    ForEachDescriptionMap(description, kReactionKeyList, [&](IKRPropertyContainer& reaction) {
        const StringToken name = ReadToken(reaction, kReactionKeyName, StringToken());
        // A reaction without a name, or whose list cannot be built, is left out and the others
        // still load. Without a builder there are no reactions at all, yet the controller still
        // resolves events and reports tracked ones.
        if (name.IsEmpty() || !m_builder) {
            return;
        }
        if (std::unique_ptr<ComparisonActionList> list =
                ComparisonActionListBuilder::Build(*m_builder, animal, reaction, variableTable)) {
            reactions->Insert(name, std::move(list));
        }
    });
    // The temporary pointer holds the vector until the end of this statement, so the raw pointer
    // stays valid throughout InsertAll.
    responses->InsertAll(ReadVector(description, kReactionKeyResponses).Get());
    const Entity* entity = animal.Get();
    // An animal without a behavior component still gets a controller: its reactions run, but graph
    // events are dropped and ReactionComplete does nothing.
    IBehaviorComponent* behavior = entity != nullptr ? FindBehaviorComponent(entity) : nullptr;
    return std::unique_ptr<AttentionEventReactionController>(
        new (std::nothrow) AttentionEventReactionController(
            messages, animal, std::move(reactions), std::move(responses), behavior,
            ReadVector(description, kReactionKeyTracked)));
}
