/*
 * Reads nested state definitions from property maps and runs them as hierarchical state machines.
 * StateListReader builds the definition tree through the behaviour and transition builders, then
 * checks it once the whole tree is linked, as transitions may name siblings. A runnable definition
 * creates instances, which keep the chain of active states from outermost to innermost; updating
 * an instance takes passing transitions, exits and enters states, and updates the innermost one.
 * Instances refer to definitions by raw pointer and share their conditions and behaviours, so the
 * definition tree must outlive them.
 */
#include "messages/gamestate/StateMachine.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/IAction.h"
#include "properties/rules/IComparison.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleServices.h"
#include "properties/rules/RuleWorldServices.h"

#include <algorithm>
#include <new>

using namespace rule_description;

namespace {

AMV_RULE_KEY(ExtraDataKey, "ExtraData")
AMV_RULE_KEY(StateIdKey, "StateID")
AMV_RULE_KEY(StartStateIdKey, "StartStateID")
AMV_RULE_KEY(StateListKey, "StateList")
AMV_RULE_KEY(ActiveStateReferenceKey, "ActiveStateReference")
AMV_RULE_KEY(TransitionListKey, "TransitionList")
AMV_RULE_KEY(OutStateIdKey, "OutStateID")
AMV_RULE_KEY(ConditionKey, "Condition")
AMV_RULE_KEY(ConditionReferenceKey, "ConditionReference")
AMV_RULE_KEY(EnterActionKey, "EnterAction")
AMV_RULE_KEY(EnterActionReferenceKey, "EnterActionReference")
AMV_RULE_KEY(UpdateActionKey, "UpdateAction")
AMV_RULE_KEY(ExitActionKey, "ExitAction")
AMV_RULE_KEY(ComparisonListKey, "ComparisonList")
AMV_RULE_KEY(MachinePropertyKeyKey, "PropertyKey")
AMV_RULE_KEY(DataSourceKey, "DataSource")
AMV_RULE_KEY(MachineMessageTypeIdKey, "MessageTypeId")
AMV_RULE_KEY(TimeInMsKey, "TimeInMs")
AMV_RULE_KEY(ComparisonTypeKey, "ComparisonType")

const ReferenceKeyPair& ConditionKeys() {
    static const ReferenceKeyPair pair{ConditionKey(), ConditionReferenceKey()};
    return pair;
}

const ReferenceKeyPair& EnterActionKeys() {
    static const ReferenceKeyPair pair{EnterActionKey(), EnterActionReferenceKey()};
    return pair;
}

// Calls visit with each map of the list under the key, in order.
template <class Visit>
void ForEachMap(const IKRPropertyContainer& map, const StringToken& key, Visit&& visit) {
    KRIntrusivePointer<KRPropertyVector> list = ReadVector(map, key);
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        // Elements that hold no map are skipped, so visit can rely on a real map; a missing list
        // behaves like an empty one.
        if (IKRPropertyContainer* element = HeldMap(list->HolderAt(i))) {
            visit(*element);
        }
    }
}

template <class T, class... Args>
std::unique_ptr<T> New(Args&&... args) {
    // A failed allocation gives null instead of an exception, so callers have to test the result
    // or pass it to something that accepts null, as AddTransition does.
    return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

} // namespace

StateActions::StateActions(std::unique_ptr<IAction> enter, std::unique_ptr<IAction> update,
                           std::unique_ptr<IAction> exit)
    : m_enter(std::move(enter)), m_update(std::move(update)), m_exit(std::move(exit)) {}

StateActions::~StateActions() = default;

void StateActions::Enter() {
    if (m_enter != nullptr) {
        m_enter->Execute();
    }
}

void StateActions::Update() {
    if (m_update != nullptr) {
        m_update->Execute();
    }
}

void StateActions::Exit() {
    if (m_exit != nullptr) {
        m_exit->Execute();
    }
}

// Registers the watches with the same target that Exit later unregisters them from, so the two
// calls have to be paired.
void WatchSet::Enter() {
    for (const auto& watch : m_watches) {
        watch->Register(m_target);
    }
}

void WatchSet::Exit() {
    for (const auto& watch : m_watches) {
        watch->Unregister(m_target);
    }
}

// Members run in the order they were added, on exit as well as on entry. StateBehaviourBuilder
// adds the actions before the watches, so an enter action runs before the watches are registered
// and an exit action while they still are.
void StateBehaviourList::Enter() {
    for (const auto& member : m_members) {
        member->Enter();
    }
}

void StateBehaviourList::Update() {
    for (const auto& member : m_members) {
        member->Update();
    }
}

void StateBehaviourList::Exit() {
    for (const auto& member : m_members) {
        member->Exit();
    }
}

Transition::Transition(const StringToken& targetId, std::unique_ptr<IComparison> condition)
    : m_targetId(targetId), m_condition(std::move(condition)) {}

Transition::~Transition() = default;

bool Transition::Evaluate() {
    return m_condition != nullptr && m_condition->Evaluate();
}

void Transition::Reset() {
    if (m_condition != nullptr) {
        m_condition->Reset();
    }
}

// Without a condition Evaluate returns false from here on, while the transition keeps its place in
// the owner's list.
void Transition::Disable() {
    m_condition.reset();
}

StateDefinition::StateDefinition(const StringToken& stateId, const StringToken& startStateId,
                                 std::unique_ptr<StateBehaviourList> behaviour)
    : m_startStateId(startStateId), m_stateId(stateId), m_behaviour(std::move(behaviour)) {}

StateDefinition::~StateDefinition() = default;

void StateDefinition::Enter() {
    // Conditions are reset before the behaviour runs, so what they may remember from an earlier
    // stay is dropped before the enter action and the watches take effect.
    for (const auto& transition : m_transitions) {
        transition->Reset();
    }
    if (m_behaviour != nullptr) {
        m_behaviour->Enter();
    }
}

void StateDefinition::Update() {
    if (m_behaviour != nullptr) {
        m_behaviour->Update();
    }
}

void StateDefinition::Exit() {
    if (m_behaviour != nullptr) {
        m_behaviour->Exit();
    }
}

// Returns null for a tree that Check marked as not runnable. Otherwise the instance's constructor
// enters the start states at once, so enter actions have run by the time the caller receives it.
std::unique_ptr<StateMachineInstance> StateDefinition::CreateInstance() {
    if (!m_runnable) {
        return nullptr;
    }
    return New<StateMachineInstance>(*this);
}

void StateDefinition::AddSubState(std::unique_ptr<StateDefinition> state) {
    if (state == nullptr) {
        return;
    }
    // The test comes before any linking, so a rejected duplicate cannot become the start state; it
    // is destroyed on return.
    if (m_subStates.count(state->GetId()) != 0) {
        ReportPropertyError("State \"%s\": sub-state \"%s\" is given twice; the second is left out",
                            m_stateId.CStr(), state->GetId().CStr());
        return;
    }
    state->m_parent = this;
    if (state->GetId() == m_startStateId) {
        m_startSubState = state.get();
    }
    const StringToken id = state->GetId();
    m_subStates.emplace(id, std::move(state));
}

void StateDefinition::AddTransition(std::unique_ptr<Transition> transition) {
    if (transition != nullptr) {
        m_transitions.push_back(std::move(transition));
    }
}

StateDefinition* StateDefinition::FindSubState(const StringToken& id) const {
    auto found = m_subStates.find(id);
    return found != m_subStates.end() ? found->second.get() : nullptr;
}

// A child wins over a sibling with the same id, and the search goes no further than one level up.
// Since the parent's children include this state, a state may name itself as target.
StateDefinition* StateDefinition::FindTransitionTarget(const StringToken& target) const {
    if (StateDefinition* child = FindSubState(target)) {
        return child;
    }
    return m_parent != nullptr ? m_parent->FindSubState(target) : nullptr;
}

StateMachineInstance::StateMachineInstance(StateDefinition& root) {
    // Room for a long chain of transitions in one update without growing.
    m_seen.reserve(25);
    EnterChain(&root);
}

StateMachineInstance::~StateMachineInstance() {
    for (StateDefinition* state : m_active) {
        state->Exit();
    }
    m_active.clear();
}

// Walks down the start sub-states until a state has none. With S starting in A and A starting in
// B, entering S appends S, A, B and enters them in that order.
void StateMachineInstance::EnterChain(StateDefinition* state) {
    for (; state != nullptr; state = state->GetStartSubState()) {
        m_active.push_back(state);
        state->Enter();
    }
}

// Keeps the first depth states and exits the rest, innermost first. With S, A, B active, depth 1
// exits B, then A, and leaves S.
void StateMachineInstance::ExitBelow(size_t depth) {
    while (m_active.size() > depth) {
        StateDefinition* leaving = m_active.back();
        m_active.pop_back();
        leaving->Exit();
    }
}

// Takes at most one transition. The walk goes from the outermost state inward and through each
// state's transitions in list order, so a passing transition of an outer state wins over those of
// inner states.
void StateMachineInstance::CheckTransitions() {
    for (size_t depth = 0; depth < m_active.size(); ++depth) {
        StateDefinition* owner = m_active[depth];
        for (const auto& transition : owner->GetTransitions()) {
            if (!transition->Evaluate()) {
                continue;
            }
            StateDefinition* target = owner->FindTransitionTarget(transition->GetTarget());
            if (target == nullptr) {
                // Disabled when the tree was read; kept out of the way all the same.
                continue;
            }
            // A child is entered below its owner, which stays; a sibling replaces it.
            ExitBelow(target->GetParent() == owner ? depth + 1 : depth);
            // With S, A, B active and C and D without sub-states, a move from A to its sibling C
            // exits B and A and gives S, C; a move from A to its child D exits B alone and gives
            // S, A, D.
            EnterChain(target);
            // The active chain has changed, so the walk stops here; Update calls again to follow
            // further transitions.
            return;
        }
    }
}

// Repeats until the innermost state after a check is one already seen in this call, which also
// ends cycles. With A innermost and one passing transition to B, the first round updates B; the
// second finds B again, updates it once more and stops. If B leads back to A, the second round
// updates A and stops.
void StateMachineInstance::Update() {
    if (m_active.empty()) {
        return;
    }
    m_seen.clear();
    m_seen.push_back(m_active.back());
    for (;;) {
        CheckTransitions();
        if (m_active.empty()) {
            break;
        }
        StateDefinition* innermost = m_active.back();
        innermost->Update();
        if (std::find(m_seen.begin(), m_seen.end(), innermost) != m_seen.end()) {
            break;
        }
        m_seen.push_back(innermost);
    }
    m_seen.clear();
}

// The list holds plain pointers to instances owned by the callers of CreateInstance, so an
// instance has to be removed before UpdateAll runs after its destruction. Removing one that is not
// listed does nothing.
void StateMachineInstanceList::Remove(StateMachineInstance* instance) {
    m_instances.erase(std::remove(m_instances.begin(), m_instances.end(), instance),
                      m_instances.end());
}

void StateMachineInstanceList::UpdateAll() {
    // By index: an update may add an instance.
    for (size_t i = 0; i < m_instances.size(); ++i) {
        m_instances[i]->Update();
    }
}

StateMachineHandle::StateMachineHandle(std::unique_ptr<StateDefinition> root)
    : m_root(std::move(root)) {}

StateMachineHandle::~StateMachineHandle() = default;

// Enter, Update and Exit forward to the root definition's own behaviour; they do not touch
// sub-states, which are the job of an instance.
void StateMachineHandle::Enter() {
    if (m_root != nullptr) {
        m_root->Enter();
    }
}

void StateMachineHandle::Update() {
    if (m_root != nullptr) {
        m_root->Update();
    }
}

void StateMachineHandle::Exit() {
    if (m_root != nullptr) {
        m_root->Exit();
    }
}

const StringToken& StateMachineHandle::GetId() const {
    return m_root != nullptr ? m_root->GetId() : StringToken::Empty();
}

std::unique_ptr<StateMachineInstance> StateMachineHandle::CreateInstance() {
    if (m_root == nullptr) {
        return nullptr;
    }
    std::unique_ptr<StateMachineInstance> instance = m_root->CreateInstance();
    if (instance != nullptr && m_instances != nullptr) {
        m_instances->Add(instance.get());
    }
    return instance;
}

PropertyContainerPointer ReferenceKeyPair::Resolve(const IKRPropertyContainer& map,
                                                   const IKRPropertyContainer* extraData,
                                                   bool* unresolved) const {
    // A reference takes precedence over an inline map, and one that names no entry does not fall
    // back to it. Without extra data the reference is ignored. The flag is set to true on a failed
    // lookup but not cleared here, so callers initialise it to false.
    if (extraData != nullptr && Has(map, referenceKey)) {
        const StringToken name = ReadToken(map, referenceKey, StringToken());
        PropertyContainerPointer referenced = ReadMap(*extraData, name);
        if (!referenced && unresolved != nullptr) {
            *unresolved = true;
        }
        return referenced;
    }
    return ReadMap(map, key);
}

std::unique_ptr<Transition> TransitionBuilder::Create(const IKRPropertyContainer& map,
                                                      const IKRPropertyContainer* extraData) {
    const StringToken target = ReadToken(map, OutStateIdKey(), StringToken());
    bool unresolved = false;
    PropertyContainerPointer condition = ConditionKeys().Resolve(map, extraData, &unresolved);
    std::unique_ptr<IComparison> comparison;
    if (unresolved) {
        ReportPropertyError("Transition to \"%s\": condition \"%s\" names no entry of "
                            "\"ExtraData\"; it is never taken",
                            target.CStr(),
                            ReadToken(map, ConditionReferenceKey(), StringToken()).CStr());
    } else if (!condition) {
        ReportPropertyError("Transition to \"%s\" has no condition; it is never taken",
                            target.CStr());
    } else if (m_conditions != nullptr) {
        // A condition the factory refuses was reported there.
        comparison = m_conditions->Create(*condition);
    }
    // A transition is made even when its condition is missing, unresolved or refused; the null
    // comparison then keeps it from being taken.
    return New<Transition>(target, std::move(comparison));
}

std::unique_ptr<IAction>
StateActionsBuilder::MakeAction(const PropertyContainerPointer& definition) {
    if (!definition || m_actions == nullptr) {
        return nullptr;
    }
    return m_actions->Create(*definition);
}

std::unique_ptr<StateActions> StateActionsBuilder::Create(const IKRPropertyContainer& map,
                                                          const IKRPropertyContainer* extraData) {
    bool unresolved = false;
    PropertyContainerPointer enter = EnterActionKeys().Resolve(map, extraData, &unresolved);
    if (unresolved) {
        ReportPropertyError("State \"%s\": enter action \"%s\" names no entry of \"ExtraData\"",
                            ReadToken(map, StateIdKey(), StringToken()).CStr(),
                            ReadToken(map, EnterActionReferenceKey(), StringToken()).CStr());
    }
    return New<StateActions>(MakeAction(enter), MakeAction(ReadMap(map, UpdateActionKey())),
                             MakeAction(ReadMap(map, ExitActionKey())));
}

std::unique_ptr<StateBehaviourList>
StateBehaviourBuilder::Create(const IKRPropertyContainer& map,
                              const IKRPropertyContainer* extraData) {
    std::unique_ptr<StateBehaviourList> list = New<StateBehaviourList>();
    if (list == nullptr) {
        return nullptr;
    }
    if (m_actions != nullptr) {
        list->Add(m_actions->Create(map, extraData));
    }
    list->Add(BuildWatchSet(map, extraData));
    return list;
}

std::unique_ptr<WatchSet>
StateBehaviourBuilder::BuildWatchSet(const IKRPropertyContainer& map,
                                     const IKRPropertyContainer* extraData) {
    std::vector<std::unique_ptr<GameStateWatch>> watches;
    ForEachMap(map, TransitionListKey(), [&](const IKRPropertyContainer& transition) {
        // An unresolved reference is passed over without a report, because TransitionBuilder
        // reports it when it reads the same transition.
        PropertyContainerPointer condition = ConditionKeys().Resolve(transition, extraData);
        if (!condition) {
            return;
        }
        CollectPropertyWatches(*condition, watches);
        CollectMessageWatches(*condition, watches);
        CollectTimeWatches(*condition, watches);
    });
    return New<WatchSet>(std::move(watches), nullptr);
}

void StateBehaviourBuilder::CollectPropertyWatches(
    const IKRPropertyContainer& condition, std::vector<std::unique_ptr<GameStateWatch>>& out) {
    if (Has(condition, MachinePropertyKeyKey()) && Has(condition, DataSourceKey())) {
        int32_t source = ReadInt(condition, DataSourceKey(), 0);
        // The current-animal id stands for whichever source is current. It is replaced once, while
        // the tree is built, so the watch is tied to a concrete source.
        if (source == kDataSourceCurrentAnimal && m_animalSlots != nullptr) {
            source = m_animalSlots->GetCurrentAnimalDataSource();
        }
        if (auto watch = New<PropertyWatch>(
                source, ReadToken(condition, MachinePropertyKeyKey(), StringToken()), m_tracker)) {
            out.push_back(std::move(watch));
        }
    }
    // Compound conditions nest under "ComparisonList", so a condition holding two property
    // comparisons yields two watches.
    ForEachMap(condition, ComparisonListKey(),
               [&](const IKRPropertyContainer& nested) { CollectPropertyWatches(nested, out); });
}

void StateBehaviourBuilder::CollectMessageWatches(
    const IKRPropertyContainer& condition, std::vector<std::unique_ptr<GameStateWatch>>& out) {
    if (Has(condition, MachineMessageTypeIdKey())) {
        if (auto watch =
                New<MessageWatch>(ReadInt(condition, MachineMessageTypeIdKey(), 0), m_tracker)) {
            out.push_back(std::move(watch));
        }
    }
    ForEachMap(condition, ComparisonListKey(),
               [&](const IKRPropertyContainer& nested) { CollectMessageWatches(nested, out); });
}

void StateBehaviourBuilder::CollectTimeWatches(const IKRPropertyContainer& condition,
                                               std::vector<std::unique_ptr<GameStateWatch>>& out) {
    if (Has(condition, TimeInMsKey()) || Has(condition, ComparisonTypeKey())) {
        if (auto watch = New<TimeWatch>(m_tracker)) {
            out.push_back(std::move(watch));
        }
    }
    ForEachMap(condition, ComparisonListKey(),
               [&](const IKRPropertyContainer& nested) { CollectTimeWatches(nested, out); });
}

std::unique_ptr<StateDefinition> StateListReader::Build(const IKRPropertyContainer& root) {
    // References at every depth are looked up in the root's "ExtraData"; one inside a nested state
    // is not read.
    m_extraData = ReadMap(root, ExtraDataKey());
    m_open.clear();
    std::unique_ptr<StateDefinition> state = ReadState(root);
    if (state != nullptr) {
        // Checked after the whole tree is read: sibling targets are found through the parent,
        // which is linked after a child has been read.
        Check(*state);
    }
    return state;
}

std::unique_ptr<StateDefinition> StateListReader::ReadState(const IKRPropertyContainer& map) {
    const IKRPropertyContainer* extra = m_extraData.Get();
    std::unique_ptr<StateDefinition> state = New<StateDefinition>(
        ReadToken(map, StateIdKey(), StringToken()),
        ReadToken(map, StartStateIdKey(), StringToken()), m_behaviours.Create(map, extra));
    if (state == nullptr) {
        return nullptr;
    }
    // m_open holds the maps on the path from the root to the state being read. If the root uses X,
    // X uses Y and Y uses X, the path is root, X, Y when X comes up again, so that last use is
    // left out.
    m_open.push_back(&map);
    ForEachMap(map, StateListKey(), [&](const IKRPropertyContainer& element) {
        PropertyContainerPointer sub(const_cast<IKRPropertyContainer*>(&element));
        if (extra != nullptr && Has(element, ActiveStateReferenceKey())) {
            const StringToken name = ReadToken(element, ActiveStateReferenceKey(), StringToken());
            sub = ReadMap(*extra, name);
            if (!sub) {
                ReportPropertyError("State \"%s\": sub-state \"%s\" names no entry of "
                                    "\"ExtraData\"; it is left out",
                                    state->GetId().CStr(), name.CStr());
                return;
            }
            // Shared entries of "ExtraData" may be used by many states, but one that contains
            // itself, directly or through others, would be read without end.
            if (std::find(m_open.begin(), m_open.end(), sub.Get()) != m_open.end()) {
                ReportPropertyError("State \"%s\": sub-state \"%s\" contains itself; it is "
                                    "left out",
                                    state->GetId().CStr(), name.CStr());
                return;
            }
        }
        state->AddSubState(ReadState(*sub));
    });
    // The map leaves the path once its sub-states are read, so a later sibling branch may use the
    // same entry.
    m_open.pop_back();
    ForEachMap(map, TransitionListKey(), [&](const IKRPropertyContainer& element) {
        state->AddTransition(m_transitions.Create(element, extra));
    });
    return state;
}

// Returns whether this state and everything below it can run. One bad start state thus stops its
// ancestors from creating instances, while a bad transition is merely disabled.
bool StateListReader::Check(StateDefinition& state) {
    bool runnable = true;
    if (!state.GetSubStates().empty() && state.GetStartSubState() == nullptr) {
        ReportPropertyError("State \"%s\": start state \"%s\" is none of its sub-states; the "
                            "machine cannot run",
                            state.GetId().CStr(), state.GetStartStateId().CStr());
        runnable = false;
    }
    for (const auto& transition : state.GetTransitions()) {
        if (state.FindTransitionTarget(transition->GetTarget()) == nullptr) {
            ReportPropertyError("State \"%s\": transition to \"%s\" names neither a sub-state "
                                "nor a sibling; it is never taken",
                                state.GetId().CStr(), transition->GetTarget().CStr());
            transition->Disable();
        }
    }
    for (const auto& entry : state.GetSubStates()) {
        // Check comes first in the expression so that short-circuiting cannot skip a child: its
        // transitions and its runnable flag have to be settled too.
        runnable = Check(*entry.second) && runnable;
    }
    state.SetRunnable(runnable);
    return runnable;
}
