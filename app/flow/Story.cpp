/*
 * Runs stories as state machines whose states, transitions and events are read from property maps.
 * A state subscribes to the message types of its transition pairs; a matching message picks a
 * target id, and GoToState hands it to Ask, which runs the move or queues it. Run applies requests
 * one after another; leaving and entering states sends their events through the message manager,
 * and the handlers may lead back into Ask. The lists and counters at file scope are shared by all
 * stories and tie their nested transitions together.
 */
#include "app/flow/Story.h"

#include "app/flow/StoryDataReads.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPairValue.h"

#include <algorithm>
#include <cstdio>

namespace {

const StringToken kKeyStateId("StoryStateID");
const StringToken kKeyNextStateIds("NextStateIDs");
const StringToken kKeyOnEnterEvents("OnEnterEvents");
const StringToken kKeyOnExitEvents("OnExitEvents");
const StringToken kKeyAction("StoryStateAction");
const StringToken kKeyMessageDescription("MessageDescription");
const StringToken kKeyDynamicData("DynamicData");
const StringToken kKeyStoryId("StoryID");
const StringToken kKeyNextStoryId("NextStoryID");

// The message type a transition pair names; 0 when it names none.
int32_t PairMessageType(const PropertyPairValue& pair) {
    const StringToken* name = story_data::TokenOf(pair.First());
    // An unnamed pair has to give 0, because TransitionTypes leaves type 0 out and so does not
    // subscribe to it.
    if (name == nullptr || name->IsEmpty()) {
        return 0;
    }
    return KRMessageTypeRegistry::Instance().FindIdByName(*name);
}

// The payload the message carries, made its own first: the payload of a message built from
// a description is the description's map, which must not take the story's data.
KRPropertyMap* OwnPayload(KRMessage& message) {
    // Null tells SendEvents that there is no property map to write into.
    if (!message.IsPropertyMapMessage()) {
        return nullptr;
    }
    auto& mapMessage = static_cast<KRPropertyMapMessage&>(message);
    const KRIntrusivePointer<KRPropertyMap> copy(mapMessage.CopyPayload());
    // If no copy comes back, the message keeps the payload it had and null is returned, so nothing
    // is written into the description's map. Otherwise the raw pointer returned relies on the
    // message holding the copy, as the local reference ends here.
    if (copy) {
        mapMessage.SetPayload(copy.Get());
    }
    return copy.Get();
}

// Copies a clone of each named entry of the data map into the payload; "NextStoryID", when
// named and not empty, also becomes the payload's "StoryID".
void CopyDynamicData(const KRPropertyVector& names, const KRPropertyMap* dataMap,
                     KRPropertyMap& payload) {
    if (dataMap == nullptr) {
        // A story's first state is entered before its start data is attached.
        return;
    }
    // Names are taken in list order: with "NextStoryID" listed before "StoryID", the data's own
    // "StoryID" is the last one written. Names that are empty, not tokens, or without a value in
    // the data are passed over.
    for (int32_t index = 0; index < names.Count(); ++index) {
        const StringToken* name = story_data::TokenOf(names.HolderAt(index));
        if (name == nullptr || name->IsEmpty()) {
            continue;
        }
        const KRPropertyValueRef* entry = dataMap->Find(*name);
        if (entry == nullptr || !entry->HasValue()) {
            continue;
        }
        if (KRPropertyValueRef* clone = KRPropertyValueRef::Clone(entry)) {
            payload.Set(*name, clone);
        }
        // Example: story A lists just "NextStoryID" and its data holds "B" there. The payload
        // leaves with "StoryID" = "B", SendEvents finds an id present and does not put A's in, so
        // A ignores the message and B may act on it.
        if (*name == kKeyNextStoryId) {
            const StringToken* next = story_data::TokenOf(entry);
            if (next != nullptr && !next->IsEmpty()) {
                KRPropertyMap::SetStringToken(payload, kKeyStoryId, *next);
            }
        }
    }
}

} // namespace

StoryState::StoryState(KRMessageManager* dispatcher, KRMessageFactory* messageFactory,
                       IKRPropertyContainer* stateMap)
    : KRUListener(dispatcher), m_messageFactory(messageFactory), m_stateMap(stateMap) {}

StoryState::~StoryState() = default;

int32_t StoryState::GetStateID() const {
    const int32_t* id = m_stateMap ? story_data::IntAt(*m_stateMap, kKeyStateId) : nullptr;
    return id != nullptr ? *id : 0;
}

std::vector<int32_t> StoryState::TransitionTypes() const {
    std::vector<int32_t> types;
    const KRPropertyVector* pairs =
        m_stateMap ? story_data::VectorAt(*m_stateMap, kKeyNextStateIds) : nullptr;
    if (pairs == nullptr) {
        return types;
    }
    for (int32_t index = 0; index < pairs->Count(); ++index) {
        const PropertyPairValue* pair = story_data::PairOf(pairs->HolderAt(index));
        const int32_t type = pair != nullptr ? PairMessageType(*pair) : 0;
        // Pairs naming types 7, 9 and 7 give {7, 9}, so Enter subscribes once per type and Exit
        // needs one Unsubscribe for each.
        if (type != 0 && std::find(types.begin(), types.end(), type) == types.end()) {
            types.push_back(type);
        }
    }
    return types;
}

void StoryState::Enter() {
    KRMessageManager* dispatcher = GetManager();
    // A state entered twice without leaving keeps one subscription per message.
    if (dispatcher != nullptr && m_subscribed.empty()) {
        // Subscribing comes before the enter events, so that a message sent by one of them can
        // already trigger this state's transitions. The move then waits in the story's queue,
        // since the story is still busy entering.
        m_subscribed = TransitionTypes();
        for (const int32_t type : m_subscribed) {
            dispatcher->Subscribe(type, this);
        }
    }
    if (const KRPropertyVector* events =
            m_stateMap ? story_data::VectorAt(*m_stateMap, kKeyOnEnterEvents) : nullptr) {
        // Sending runs other code, so a reference keeps the list alive until SendEvents has gone
        // through it, even if the map drops it meanwhile. The const_cast serves the counting
        // pointer; the list is still passed on as const.
        const KRIntrusivePointer<KRPropertyVector> held(const_cast<KRPropertyVector*>(events));
        SendEvents(*held, m_story != nullptr ? m_story->GetData() : nullptr, true);
    }
}

// Subscriptions end before the exit events are sent, so that those events do not set off a
// transition of the state being left. Going by m_subscribed instead of reading the map again keeps
// the calls paired with those of Enter, even if the map has changed since.
void StoryState::Exit() {
    KRMessageManager* dispatcher = GetManager();
    if (dispatcher != nullptr) {
        for (const int32_t type : m_subscribed) {
            dispatcher->Unsubscribe(type, this);
        }
    }
    // Emptying the list is also what lets the next Enter subscribe again.
    m_subscribed.clear();
    if (const KRPropertyVector* events =
            m_stateMap ? story_data::VectorAt(*m_stateMap, kKeyOnExitEvents) : nullptr) {
        const KRIntrusivePointer<KRPropertyVector> held(const_cast<KRPropertyVector*>(events));
        // With false, a "GoToStoryState" among the exit events is made but not posted, so leaving
        // a state cannot ask for a further move that way.
        SendEvents(*held, m_story != nullptr ? m_story->GetData() : nullptr, false);
    }
}

void StoryState::OnMessage(KRMessage* message) {
    if (message == nullptr || m_story == nullptr || !m_stateMap) {
        return;
    }
    const KRPropertyVector* pairs = story_data::VectorAt(*m_stateMap, kKeyNextStateIds);
    if (pairs == nullptr) {
        return;
    }
    const PropertyPairValue* match = nullptr;
    // The first pair naming this message type decides and later pairs for the same type are not
    // looked at, unlike the outcomes below, where the last match counts.
    for (int32_t index = 0; index < pairs->Count() && match == nullptr; ++index) {
        const PropertyPairValue* pair = story_data::PairOf(pairs->HolderAt(index));
        if (pair != nullptr && PairMessageType(*pair) == message->GetTypeId()) {
            match = pair;
        }
    }
    if (match == nullptr) {
        return;
    }
    StringToken action(kDefaultAction);
    if (message->GetTypeId() == MsgType::GoToStoryState) {
        const KRPropertyMap* payload =
            message->IsPropertyMapMessage()
                ? static_cast<const KRPropertyMapMessage*>(message)->GetPayload()
                : nullptr;
        const StringToken* storyId =
            payload != nullptr ? story_data::TokenAt(*payload, kKeyStoryId) : nullptr;
        // Several stories may listen for this type at once, so a message meant for another story,
        // or carrying no id, is ignored here. Past this check payload cannot be null, since
        // storyId was read from it.
        if (storyId == nullptr || *storyId != m_story->GetStoryID()) {
            return;
        }
        if (const StringToken* asked = story_data::TokenAt(*payload, kKeyAction)) {
            action = *asked;
        }
    }
    int32_t target = 0;
    if (const KRPropertyVector* outcomes = story_data::VectorOf(match->Second())) {
        for (int32_t index = 0; index < outcomes->Count(); ++index) {
            const IKRPropertyContainer* outcome = story_data::MapOf(outcomes->HolderAt(index));
            const StringToken* outcomeAction =
                outcome != nullptr ? story_data::TokenAt(*outcome, kKeyAction) : nullptr;
            if (outcomeAction == nullptr || *outcomeAction != action) {
                continue;
            }
            // The last matching outcome decides.
            const int32_t* id = story_data::IntAt(*outcome, kKeyStateId);
            // Example for the action "default": matches with the ids 2 and then 5 give 5, while 2
            // followed by a match without an id gives 0, which means no move.
            target = id != nullptr ? *id : 0;
        }
    }
    // The move may run before this call returns, and then exits this very state while its
    // OnMessage is still on the stack. Nothing of the state is used after it.
    if (target != 0) {
        m_story->GoToState(target);
    }
}

void StoryState::SendEvents(const KRPropertyVector& events, KRPropertyMap* dataMap,
                            bool allowGoTo) {
    KRMessageManager* dispatcher = GetManager();
    if (dispatcher == nullptr || m_messageFactory == nullptr) {
        return;
    }
    // An event may stop the story, which releases its data; the copies go on from this one.
    const KRIntrusivePointer<KRPropertyMap> data(dataMap);
    for (int32_t index = 0; index < events.Count(); ++index) {
        const IKRPropertyContainer* event = story_data::MapOf(events.HolderAt(index));
        const auto* description = event != nullptr
                                      ? dynamic_cast<const KRPropertyMap*>(
                                            story_data::MapAt(*event, kKeyMessageDescription))
                                      : nullptr;
        if (description == nullptr) {
            continue;
        }
        const KRIntrusivePointer<KRMessage> message(
            m_messageFactory->CreateFromPropertyMap(*description));
        if (!message) {
            continue;
        }
        const KRPropertyVector* names = story_data::VectorAt(*event, kKeyDynamicData);
        const bool goTo = message->GetTypeId() == MsgType::GoToStoryState;
        KRPropertyMap* payload = nullptr;
        // A "GoToStoryState" needs a payload of its own even without dynamic data, because the
        // story's id may be written into it below.
        if ((names != nullptr && names->Count() > 0) || goTo) {
            payload = OwnPayload(*message);
        }
        if (names != nullptr && names->Count() > 0 && payload != nullptr) {
            CopyDynamicData(*names, data.Get(), *payload);
        }
        if (goTo) {
            if (!allowGoTo) {
                continue;
            }
            // An id already present, from the description or the dynamic data, is kept; a message
            // without one is addressed to this story, as OnMessage ignores messages that carry no
            // id.
            if (payload != nullptr && m_story != nullptr &&
                story_data::TokenAt(*payload, kKeyStoryId) == nullptr) {
                KRPropertyMap::SetStringToken(*payload, kKeyStoryId, m_story->GetStoryID());
            }
            // The slot is taken before posting, so that a refused message never reaches the queue.
            if (m_story != nullptr && !m_story->TakePostSlot(*message)) {
                continue;
            }
            dispatcher->Post(message.Get());
            continue;
        }
        // Handlers run inside this call. They may move other stories, which nests their
        // transitions in this one, or ask this story to move, which is queued.
        dispatcher->Send(message.Get());
    }
}

namespace {

// Stories whose requests wait for the nesting of transitions to unwind, in the order they
// first waited; and how deep transitions are nested now. Main thread only.
std::vector<Story*> g_deferredStories;
// Grows when an event sent by one story moves another inside the same call: A moving B moving C
// makes 3. With 16 under way, a further story's request is deferred.
int32_t g_nestedTransitions = 0;
// Set while RunDeferred loops, because the Runs it starts come back to nesting 0 themselves and
// would call it again.
bool g_runningDeferred = false;
// Stories that made transitions in the current go, to start their chains afresh after it.
std::vector<Story*> g_chainedStories;

void Forget(std::vector<Story*>& stories, const Story* story) {
    stories.erase(std::remove(stories.begin(), stories.end(), story), stories.end());
}

} // namespace

// Ids are read once here and kept beside the states, and moves search these kept ids. Null states
// are left out, so the start state is the first one that is not null. SetStory has to come before
// Enter, since a state reaches the story's data and id through it.
Story::Story(const StringToken& storyId, std::vector<std::unique_ptr<StoryState>> states,
             IMemoryReportSink* log)
    : m_storyId(storyId), m_log(log) {
    m_states.reserve(states.size());
    for (std::unique_ptr<StoryState>& state : states) {
        if (state == nullptr) {
            continue;
        }
        state->SetStory(this);
        const int32_t id = state->GetStateID();
        m_states.emplace_back(id, std::move(state));
    }
}

// The shared lists hold plain pointers, so the story takes itself out of both; otherwise
// RunDeferred would later use a destroyed story.
Story::~Story() {
    Forget(g_deferredStories, this);
    Forget(g_chainedStories, this);
    // The states' listeners leave their lists as they go; no exit event is sent.
    m_currentState = nullptr;
    m_states.clear();
}

void Story::Start() {
    Ask(Request{Request::kStart, 0});
}

void Story::Stop() {
    Ask(Request{Request::kStop, 0});
}

void Story::GoToState(int32_t target) {
    Ask(Request{Request::kGoTo, target});
}

void Story::SetData(KRPropertyMap* data) {
    m_data = KRIntrusivePointer<KRPropertyMap>(data);
}

int32_t Story::GetCurrentStateID() const {
    return m_currentState != nullptr ? m_currentState->GetStateID() : 0;
}

void Story::Ask(const Request& request) {
    // Sent synchronously, a state's events would otherwise enter states inside its own entry
    // again and again until the stack ran out.
    if (m_busy || !m_pending.empty() || g_nestedTransitions >= kMaxNestedTransitions) {
        m_pending.push_back(request);
        // A busy story drains m_pending in its own Run loop, so just an idle one is listed, and
        // m_deferred keeps it from being listed twice.
        if (!m_busy && !m_deferred) {
            m_deferred = true;
            g_deferredStories.push_back(this);
        }
        return;
    }
    Run(request);
}

// Taken by value, because the loop overwrites it with the next request. What Apply causes for this
// story lands in m_pending while m_busy is set, so a long chain runs in one stack frame.
void Story::Run(Request request) {
    m_busy = true;
    ++g_nestedTransitions;
    for (;;) {
        Apply(request);
        if (m_pending.empty()) {
            break;
        }
        request = m_pending.front();
        m_pending.pop_front();
    }
    --g_nestedTransitions;
    m_busy = false;
    // Reached by the outermost Run, and by each Run that RunDeferred starts; for the latter the
    // call returns at once.
    if (g_nestedTransitions == 0) {
        RunDeferred();
    }
}

void Story::RunDeferred() {
    if (g_runningDeferred) {
        return;
    }
    g_runningDeferred = true;
    // The front is read afresh each turn, as a Run may add stories and a destroyed story leaves
    // the list. Clearing m_deferred before running lets the story be listed again later in the
    // same loop.
    while (!g_deferredStories.empty()) {
        Story* story = g_deferredStories.front();
        g_deferredStories.erase(g_deferredStories.begin());
        story->m_deferred = false;
        if (!story->m_pending.empty()) {
            const Request request = story->m_pending.front();
            story->m_pending.pop_front();
            // Handing over one request is enough, since Run goes on with the rest of m_pending.
            story->Run(request);
        }
    }
    g_runningDeferred = false;
    // Lengths are reset after the whole loop and not between stories, so that stories which keep
    // waking each other through the deferred list still reach their limit.
    for (Story* story : g_chainedStories) {
        story->m_chainLength = 0;
    }
    g_chainedStories.clear();
}

void Story::Apply(const Request& request) {
    // A stop is not counted as a transition, so one applied after the chain was cut still takes
    // effect.
    if (request.kind == Request::kStop) {
        StopNow();
        return;
    }
    if (request.kind == Request::kStart) {
        if (!m_states.empty() && CountTransition()) {
            StartNow();
        }
        return;
    }
    StoryState* next = nullptr;
    // With duplicate ids the first state in order wins. A move to an unknown or the current state
    // returns before CountTransition and uses up none of the chain.
    for (const StateEntry& entry : m_states) {
        if (entry.first == request.target) {
            next = entry.second.get();
            break;
        }
    }
    if (next == nullptr || next == m_currentState) {
        return;
    }
    if (CountTransition()) {
        GoToNow(*next, request.target);
    }
}

bool Story::CountTransition() {
    if (m_chainLength == 0) {
        g_chainedStories.push_back(this);
    }
    // Lengths 0 to 63 pass, which makes 64 transitions. The next call finds 64, reports and raises
    // it to 65, so later refusals in the same go stay silent. Clearing m_pending lets the loop in
    // Run end.
    if (m_chainLength >= kMaxChainedTransitions) {
        if (m_chainLength == kMaxChainedTransitions) {
            ReportPropertyError("Story '%s' made more than %d transitions at once; its chain "
                                "stops in state %d.",
                                m_storyId.CStr(), static_cast<int>(kMaxChainedTransitions),
                                static_cast<int>(GetCurrentStateID()));
            ++m_chainLength;
        }
        m_pending.clear();
        return false;
    }
    ++m_chainLength;
    return true;
}

bool Story::TakePostSlot(KRMessage& message) {
    // A count of 1 means that m_posted holds the last reference, so the bus is done with the
    // message and its slot is free.
    m_posted.erase(std::remove_if(m_posted.begin(), m_posted.end(),
                                  [](const KRIntrusivePointer<KRMessage>& posted) {
                                      return posted->GetRefCount() <= 1;
                                  }),
                   m_posted.end());
    if (static_cast<int32_t>(m_posted.size()) >= kMaxPostedGoTos) {
        if (!m_postsCut) {
            m_postsCut = true;
            ReportPropertyError("Story '%s' has %d \"GoToStoryState\" messages waiting; "
                                "further ones are dropped.",
                                m_storyId.CStr(), static_cast<int>(kMaxPostedGoTos));
        }
        return false;
    }
    // The report is armed again once no message waits. Example: with 8 waiting the ninth is
    // refused and reported; after one delivery the next is accepted, but another overflow stays
    // silent until all have gone.
    if (m_posted.empty()) {
        m_postsCut = false;
    }
    m_posted.emplace_back(&message);
    return true;
}

// Needs at least one state, which Apply checks. The old state is unset before its Exit, so during
// its exit events the story counts as not running and its current id reads 0; GoToNow keeps the
// old state current until Exit has ended.
void Story::StartNow() {
    if (m_currentState != nullptr) {
        StoryState* left = m_currentState;
        m_currentState = nullptr;
        left->Exit();
    }
    m_currentState = m_states.front().second.get();
    LogState("enters state", m_states.front().first);
    m_currentState->Enter();
}

void Story::StopNow() {
    if (m_currentState != nullptr) {
        StoryState* left = m_currentState;
        m_currentState = nullptr;
        left->Exit();
    }
    // Released after Exit, whose events may still copy entries from the data.
    m_data.Reset();
}

void Story::GoToNow(StoryState& next, int32_t target) {
    if (m_currentState != nullptr) {
        m_currentState->Exit();
    }
    // Set before Enter, so that code run by the enter events already sees the new state as
    // current.
    m_currentState = &next;
    LogState("enters state", target);
    next.Enter();
}

void Story::LogState(const char* what, int32_t stateId) const {
    if (m_log == nullptr) {
        return;
    }
    char line[160];
    // A line longer than 159 characters is cut; snprintf still ends it with a null.
    std::snprintf(line, sizeof(line), "story %s %s %d", m_storyId.CStr(), what,
                  static_cast<int>(stateId));
    m_log->Write(line);
    m_log->EndLine();
}
