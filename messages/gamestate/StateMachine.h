#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/gamestate/GameStateWatches.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ActionFactoryRegistry;
class ComparisonFactoryRegistry;
class IAction;
class IAnimalDataSourceSlots;
class IComparison;
class IKRPropertyContainer;
class StateMachineInstance;

using PropertyContainerPointer = KRIntrusivePointer<IKRPropertyContainer>;

// A part of a state's behaviour: run on entering, on each update and on leaving.
class IStateBehaviour {
public:
    virtual ~IStateBehaviour() = default;
    virtual void Enter() = 0;
    virtual void Update() = 0;
    virtual void Exit() = 0;
};

// The enter, update and exit actions of a state; any may be missing.
class StateActions final : public IStateBehaviour {
public:
    StateActions(std::unique_ptr<IAction> enter, std::unique_ptr<IAction> update,
                 std::unique_ptr<IAction> exit);
    ~StateActions() override;
    void Enter() override;
    void Update() override;
    void Exit() override;

private:
    std::unique_ptr<IAction> m_enter;
    std::unique_ptr<IAction> m_update;
    std::unique_ptr<IAction> m_exit;
};

// The watches of every condition of a state's transitions, registered while the state is
// active, so that the tracker knows what the active conditions depend on.
class WatchSet final : public IStateBehaviour {
public:
    WatchSet(std::vector<std::unique_ptr<GameStateWatch>> watches, IWatchTarget* target)
        : m_watches(std::move(watches)), m_target(target) {}
    void Enter() override;
    void Update() override {}
    void Exit() override;

    const std::vector<std::unique_ptr<GameStateWatch>>& GetWatches() const { return m_watches; }

private:
    std::vector<std::unique_ptr<GameStateWatch>> m_watches;
    IWatchTarget* m_target;
};

class StateBehaviourList final : public IStateBehaviour {
public:
    void Add(std::unique_ptr<IStateBehaviour> member) { m_members.push_back(std::move(member)); }
    void Enter() override;
    void Update() override;
    void Exit() override;

    size_t Count() const { return m_members.size(); }
    IStateBehaviour* At(size_t index) const { return m_members[index].get(); }

private:
    std::vector<std::unique_ptr<IStateBehaviour>> m_members;
};

// A way out of a state: to one of its children, or else to one of its siblings.
class Transition {
public:
    // A null condition is never true.
    Transition(const StringToken& targetId, std::unique_ptr<IComparison> condition);
    virtual ~Transition();

    virtual bool Evaluate();
    virtual const StringToken& GetTarget() const { return m_targetId; }
    virtual void Reset();

    // Drops the condition: the transition is never taken.
    void Disable();

private:
    StringToken m_targetId;
    std::unique_ptr<IComparison> m_condition;
};

// One state of a machine's tree, shared by every running instance; unchanged while running.
class StateDefinition {
public:
    StateDefinition(const StringToken& stateId, const StringToken& startStateId,
                    std::unique_ptr<StateBehaviourList> behaviour);
    virtual ~StateDefinition();

    StateDefinition(const StateDefinition&) = delete;
    StateDefinition& operator=(const StateDefinition&) = delete;

    // Restarts every transition's condition, then the enter action and the watches.
    virtual void Enter();
    virtual void Update();
    virtual void Exit();
    virtual const StringToken& GetId() const { return m_stateId; }
    // A running instance entered in this state and its start chain; null when a state of the
    // tree has sub-states but none under its start id (reported when the tree was read).
    virtual std::unique_ptr<StateMachineInstance> CreateInstance();

    // A sibling id given twice keeps the first state.
    void AddSubState(std::unique_ptr<StateDefinition> state);
    void AddTransition(std::unique_ptr<Transition> transition);
    StateDefinition* FindSubState(const StringToken& id) const;
    // Where a transition of this state named target leads: a child of that name first, else
    // a sibling; null when neither exists.
    StateDefinition* FindTransitionTarget(const StringToken& target) const;

    StateDefinition* GetParent() const { return m_parent; }
    StateDefinition* GetStartSubState() const { return m_startSubState; }
    const StringToken& GetStartStateId() const { return m_startStateId; }
    const std::map<StringToken, std::unique_ptr<StateDefinition>>& GetSubStates() const {
        return m_subStates;
    }
    const std::vector<std::unique_ptr<Transition>>& GetTransitions() const { return m_transitions; }
    StateBehaviourList* GetBehaviour() const { return m_behaviour.get(); }

    // Set by the reader: whether this state and all below it can run.
    bool IsRunnable() const { return m_runnable; }
    void SetRunnable(bool runnable) { m_runnable = runnable; }

private:
    StringToken m_startStateId;
    StateDefinition* m_startSubState = nullptr;
    std::map<StringToken, std::unique_ptr<StateDefinition>> m_subStates;
    StringToken m_stateId;
    std::unique_ptr<StateBehaviourList> m_behaviour;
    std::vector<std::unique_ptr<Transition>> m_transitions;
    StateDefinition* m_parent = nullptr;
    bool m_runnable = true;
};

// One run of a machine: the stack of active states, outermost first. Destroying it exits the
// active states from the outermost in, so no watch outlives the run.
class StateMachineInstance {
public:
    explicit StateMachineInstance(StateDefinition& root);
    virtual ~StateMachineInstance();

    StateMachineInstance(const StateMachineInstance&) = delete;
    StateMachineInstance& operator=(const StateMachineInstance&) = delete;

    // Takes transitions and updates the innermost state until it settles: an update without
    // a transition updates the innermost state once.
    virtual void Update();

    const std::vector<StateDefinition*>& GetActiveStates() const { return m_active; }

private:
    void EnterChain(StateDefinition* state);
    // Exits the active states below the given depth, innermost first.
    void ExitBelow(size_t depth);
    // Takes the first true transition of the active states, outermost first.
    void CheckTransitions();

    std::vector<StateDefinition*> m_active;
    std::vector<StateDefinition*> m_seen;
};

// Running instances updated together each frame. Instances are not owned.
class StateMachineInstanceList {
public:
    void Add(StateMachineInstance* instance) { m_instances.push_back(instance); }
    void Remove(StateMachineInstance* instance);
    void UpdateAll();
    size_t Count() const { return m_instances.size(); }

private:
    std::vector<StateMachineInstance*> m_instances;
};

// A machine's root with the list its instances join.
class StateMachineHandle {
public:
    explicit StateMachineHandle(std::unique_ptr<StateDefinition> root);
    virtual ~StateMachineHandle();

    virtual void Enter();
    virtual void Update();
    virtual void Exit();
    virtual const StringToken& GetId() const;
    // A new instance, added to the instance list; null when the machine cannot run.
    virtual std::unique_ptr<StateMachineInstance> CreateInstance();
    void SetInstanceList(StateMachineInstanceList* list) { m_instances = list; }
    StateMachineInstanceList* GetInstanceList() const { return m_instances; }
    StateDefinition* GetRoot() const { return m_root.get(); }

private:
    std::unique_ptr<StateDefinition> m_root;
    StateMachineInstanceList* m_instances = nullptr;
};

// A map given under a key, or by name from the machine's "ExtraData" under a reference key.
struct ReferenceKeyPair {
    StringToken key;
    StringToken referenceKey;

    // With extra data and a reference present, the referenced map (null when the extra data
    // has no such entry: unresolved is then set); otherwise the map under the key.
    PropertyContainerPointer Resolve(const IKRPropertyContainer& map,
                                     const IKRPropertyContainer* extraData,
                                     bool* unresolved = nullptr) const;
};

class TransitionBuilder {
public:
    explicit TransitionBuilder(ComparisonFactoryRegistry* conditions) : m_conditions(conditions) {}
    // A transition whose condition could not be made is never taken (reported once).
    std::unique_ptr<Transition> Create(const IKRPropertyContainer& map,
                                       const IKRPropertyContainer* extraData);

private:
    ComparisonFactoryRegistry* m_conditions;
};

class StateActionsBuilder {
public:
    explicit StateActionsBuilder(ActionFactoryRegistry* actions) : m_actions(actions) {}
    std::unique_ptr<StateActions> Create(const IKRPropertyContainer& map,
                                         const IKRPropertyContainer* extraData);

private:
    std::unique_ptr<IAction> MakeAction(const PropertyContainerPointer& definition);

    ActionFactoryRegistry* m_actions;
};

class StateBehaviourBuilder {
public:
    StateBehaviourBuilder(IGameStateTracker* tracker, const IAnimalDataSourceSlots* animalSlots,
                          std::unique_ptr<StateActionsBuilder> actions)
        : m_tracker(tracker), m_animalSlots(animalSlots), m_actions(std::move(actions)) {}

    // The state's actions, then its watch set.
    std::unique_ptr<StateBehaviourList> Create(const IKRPropertyContainer& map,
                                               const IKRPropertyContainer* extraData);
    std::unique_ptr<WatchSet> BuildWatchSet(const IKRPropertyContainer& map,
                                            const IKRPropertyContainer* extraData);

private:
    void CollectPropertyWatches(const IKRPropertyContainer& condition,
                                std::vector<std::unique_ptr<GameStateWatch>>& out);
    void CollectMessageWatches(const IKRPropertyContainer& condition,
                               std::vector<std::unique_ptr<GameStateWatch>>& out);
    void CollectTimeWatches(const IKRPropertyContainer& condition,
                            std::vector<std::unique_ptr<GameStateWatch>>& out);

    IGameStateTracker* m_tracker;
    const IAnimalDataSourceSlots* m_animalSlots;
    std::unique_ptr<StateActionsBuilder> m_actions;
};

// Reads a tree of states from a machine's root map.
class StateListReader {
public:
    StateListReader(TransitionBuilder& transitions, StateBehaviourBuilder& behaviours)
        : m_transitions(transitions), m_behaviours(behaviours) {}

    // The root state (owned by the caller). Transitions to neither a child nor a sibling are
    // never taken and a state whose start id names none of its sub-states makes the machine
    // refuse to run; each such fault is reported once, here.
    std::unique_ptr<StateDefinition> Build(const IKRPropertyContainer& root);

private:
    std::unique_ptr<StateDefinition> ReadState(const IKRPropertyContainer& map);
    // Checks targets and start states below state; answers whether the subtree can run.
    bool Check(StateDefinition& state);

    TransitionBuilder& m_transitions;
    StateBehaviourBuilder& m_behaviours;
    PropertyContainerPointer m_extraData;
    // The state maps being read, outermost first: a reference back to one of them is a ring.
    std::vector<const IKRPropertyContainer*> m_open;
};
