#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class IMemoryReportSink;
class KRMessage;
class KRMessageFactory;
class KRPropertyMap;
class KRPropertyVector;
class Story;

// One state of a story, over its state map from the story file: while it is current it
// listens to the messages of its "NextStateIDs" and moves the story on; entering and leaving
// it sends its "OnEnterEvents" and "OnExitEvents".
class StoryState final : public KRUListener {
public:
    // The state map is shared; neither the manager nor the factory is owned.
    StoryState(KRMessageManager* dispatcher, KRMessageFactory* messageFactory,
               IKRPropertyContainer* stateMap);
    ~StoryState() override;

    void Enter();
    void Exit();
    // "StoryStateID"; 0 (no state) when the map has none.
    int32_t GetStateID() const;
    void SetStory(Story* story) { m_story = story; }
    void OnMessage(KRMessage* message) override;

    IKRPropertyContainer* GetStateMap() const { return m_stateMap.Get(); }

    static constexpr const char* kDefaultAction = "default";

private:
    // Each event's message is made from its description; "GoToStoryState" is posted (or,
    // without allowGoTo, dropped) and everything else sent at once.
    void SendEvents(const KRPropertyVector& events, KRPropertyMap* dataMap, bool allowGoTo);
    // The message types this state's transitions listen to, from "NextStateIDs", each once.
    std::vector<int32_t> TransitionTypes() const;

    KRMessageFactory* m_messageFactory;
    Story* m_story = nullptr;
    KRIntrusivePointer<IKRPropertyContainer> m_stateMap;
    // The types subscribed by Enter, so that Exit takes back exactly those.
    std::vector<int32_t> m_subscribed;
};

// A story: its states in file order, the first being the start state, and at most one current
// state. The data map is the payload of the "StartStory" that started it.
//
// A start, stop or move asked for while the story is already starting, stopping or moving (its
// own enter and exit events may ask for them) waits until that one has ended and then runs, in
// the order asked; so does one asked for while many stories' transitions are nested, until the
// outermost has ended. Data whose events keep asking therefore loops instead of recursing, and
// a story makes at most kMaxChainedTransitions transitions in one go before the chain is cut.
class Story {
public:
    using StateEntry = std::pair<int32_t, std::unique_ptr<StoryState>>;

    // More transitions than this in one go stop the chain with a report.
    static constexpr int32_t kMaxChainedTransitions = 64;
    // Transitions of different stories nested deeper than this wait for the outermost.
    static constexpr int32_t kMaxNestedTransitions = 16;
    // "GoToStoryState" messages of one story waiting in the bus's queue at most: each may start
    // a chain, whose entries may post again, so the queue would otherwise grow each frame.
    static constexpr int32_t kMaxPostedGoTos = 8;

    // Takes the states; each is told its story. log may be null.
    Story(const StringToken& storyId, std::vector<std::unique_ptr<StoryState>> states,
          IMemoryReportSink* log = nullptr);
    ~Story();

    Story(const Story&) = delete;
    Story& operator=(const Story&) = delete;

    // Enters the first state. A running story leaves its current state first, so that no
    // state it left keeps reacting.
    void Start();
    void Stop();
    bool IsRunning() const { return m_currentState != nullptr; }
    const StringToken& GetStoryID() const { return m_storyId; }
    KRPropertyMap* GetData() const { return m_data.Get(); }
    void SetData(KRPropertyMap* data);
    // Nothing happens for an unknown state or the current one.
    void GoToState(int32_t target);

    const StoryState* GetCurrentState() const { return m_currentState; }
    // The current state's id; 0 when the story is not running.
    int32_t GetCurrentStateID() const;
    const std::vector<StateEntry>& GetStates() const { return m_states; }

    // Whether one more of the story's "GoToStoryState" may be posted; true keeps the message
    // among those waiting. False, once with a report while the queue stays full.
    bool TakePostSlot(KRMessage& message);

private:
    struct Request {
        enum Kind { kStart, kStop, kGoTo };
        Kind kind;
        int32_t target;
    };

    // Runs the request now, or queues it when a transition is under way.
    void Ask(const Request& request);
    // Runs the request and then every request queued meanwhile.
    void Run(Request request);
    void Apply(const Request& request);
    void StartNow();
    void StopNow();
    void GoToNow(StoryState& next, int32_t target);
    // False, once with a report, when the story has made its last transition of this go.
    bool CountTransition();
    // Runs what waited for the nesting to unwind, then ends the go: every chain starts afresh.
    static void RunDeferred();
    void LogState(const char* what, int32_t stateId) const;

    std::vector<StateEntry> m_states;
    StoryState* m_currentState = nullptr;
    StringToken m_storyId;
    KRIntrusivePointer<KRPropertyMap> m_data;
    IMemoryReportSink* m_log;
    std::deque<Request> m_pending;
    bool m_busy = false;
    bool m_deferred = false;
    int32_t m_chainLength = 0;
    // Posted "GoToStoryState" messages; the bus releases its reference once it delivered one.
    std::vector<KRIntrusivePointer<KRMessage>> m_posted;
    bool m_postsCut = false;
};
