#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>

class Entity;
class EntityHandle;
class IKRPropertyContainer;
class KRPropertyValueRef;
class PointerBox;

// What the behaviour controllers ask of the subsystems above the world (physics, progression,
// the setting's animal list). Each is the controllers' own view; the owners implement it and
// the bootstrap connects it. The named null objects answer "nothing there" until an owner
// lands.

// The controller types made by the behaviour controllers' factories.
inline constexpr int32_t kControllerMessageResponder = 18;
inline constexpr int32_t kControllerResourcePrecacher = 19;
inline constexpr int32_t kControllerBounce = 20;
inline constexpr int32_t kControllerScale = 23;
inline constexpr int32_t kControllerBouncyDance = 24;
inline constexpr int32_t kControllerCollisionResponder = 25;
inline constexpr int32_t kControllerAngularChangeSound = 34;
inline constexpr int32_t kControllerPeriodicAction = 46;
inline constexpr int32_t kControllerAnimalProximityAction = 47;
inline constexpr int32_t kControllerAnimalProximityOperator = 51;
inline constexpr int32_t kControllerAchievementTracker = 53;

// Makes shared anti-gravity physics actions from a controller description.
class IAntiGravityActionSource {
public:
    virtual ~IAntiGravityActionSource() = default;
    // A new action, boxed (Get<IPhysicsAntiGravityAction>() is the action); the caller
    // destroys the box, which destroys the action. Null when none can be made.
    virtual PointerBox* MakeAction(const IKRPropertyContainer& description) = 0;
};

class NullAntiGravityActionSource final : public IAntiGravityActionSource {
public:
    PointerBox* MakeAction(const IKRPropertyContainer&) override { return nullptr; }
};

// The setting's animals, in list order.
class IAnimalList {
public:
    virtual ~IAnimalList() = default;
    virtual int32_t Count() const = 0;
    // Null for an index out of range or an animal that has gone.
    virtual Entity* At(int32_t index) const = 0;
};

class NullAnimalList final : public IAnimalList {
public:
    int32_t Count() const override { return 0; }
    Entity* At(int32_t) const override { return nullptr; }
};

// A data-driven action (a game-task action): running it does what its data says.
class IControllerAction {
public:
    virtual ~IControllerAction() = default;
    virtual void Run() = 0;
};

// The game-task action factory's callback that builds an action bound to a transient entity.
class ITransientEntityCallback {
public:
    virtual ~ITransientEntityCallback() = default;
    // An action from the description whose "TransientEntityHandle" is the owner; null when the
    // description makes none.
    virtual std::unique_ptr<IControllerAction> MakeAction(const IKRPropertyContainer& description,
                                                          const EntityHandle& owner) = 0;
};

class NullTransientEntityCallback final : public ITransientEntityCallback {
public:
    std::unique_ptr<IControllerAction> MakeAction(const IKRPropertyContainer&,
                                                  const EntityHandle&) override {
        return nullptr;
    }
};

// A game-task set: the variables of one task scope.
class IGameTaskSet {
public:
    virtual ~IGameTaskSet() = default;
    // The variable's holder; null (or a holder without a value) when absent.
    virtual const KRPropertyValueRef* GetVariable(const StringToken& key) const = 0;
    // Stores a copy of the value (null stores the null value) and tells the set's watchers.
    virtual void SetVariable(const StringToken& key, const KRPropertyValueRef* value) = 0;
    // Absent counts as false.
    virtual bool GetBoolVariable(const StringToken& key) const = 0;
    // Sets the bool and tells the set's watchers.
    virtual void SetBoolVariable(const StringToken& key, bool value) = 0;
};

// A game task made from task data; it owns its start action.
class IGameTask {
public:
    virtual ~IGameTask() = default;
    virtual StringToken GetName() const = 0;
    // The operation that follows destruction in the task's table: its initialisation.
    virtual void Initialise() = 0;
    // Null when the task has none.
    virtual IControllerAction* GetStartAction() = 0;
};

// The game-task manager, its task scopes and its task factory.
class IGameTaskServices {
public:
    static constexpr int32_t kGlobalScope = 0;

    virtual ~IGameTaskServices() = default;
    // False when no scope is assigned to the GUID.
    virtual bool ScopeOfEntity(uint32_t guid, int32_t& scope) = 0;
    // Gives the scope a new task set.
    virtual void ResetScope(int32_t scope) = 0;
    virtual IGameTaskSet* FindTaskSet(int32_t scope) = 0;
    virtual std::unique_ptr<IGameTask> CreateTask(const EntityHandle& owner,
                                                  IKRPropertyContainer& taskData) = 0;
};

class NullGameTaskServices final : public IGameTaskServices {
public:
    bool ScopeOfEntity(uint32_t, int32_t&) override { return false; }
    void ResetScope(int32_t) override {}
    IGameTaskSet* FindTaskSet(int32_t) override { return nullptr; }
    std::unique_ptr<IGameTask> CreateTask(const EntityHandle&, IKRPropertyContainer&) override {
        return nullptr;
    }
};

// The named null objects a factory registry hands out for the services it was not given.
struct BehaviorControllerNulls {
    NullAntiGravityActionSource antiGravity;
    NullAnimalList animals;
    NullTransientEntityCallback actions;
    NullGameTaskServices tasks;
};
