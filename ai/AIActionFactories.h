#pragma once

#include "core/strings/StringToken.h"
#include "properties/rules/IAction.h"

#include <cstdint>
#include <memory>

class ActionFactoryRegistry;
class Entity;

// What the AI's data actions change on an animal. The animal's information objects and its
// collision callback manager implement these; until they exist the lookup finds none and the
// actions change nothing.

// The animal's "MovementInfo".
class IAIMovementInfo {
public:
    virtual ~IAIMovementInfo() = default;
    virtual void SetTargetEntityType(int32_t type) = 0;
    virtual void SetAlignTargetEntityType(int32_t type) = 0;
    virtual void SetMovementMode(int32_t mode) = 0;
};

// The animal's "TouchReactionInfo".
class IAITouchReactionInfo {
public:
    virtual ~IAITouchReactionInfo() = default;
    virtual void SetTouchReactionsEnabled(bool enabled) = 0;
    virtual void SetEventPrefixes(const StringToken& startTouch, const StringToken& stopTouch) = 0;
    virtual void SetFirstTimeEvent(const StringToken& event) = 0;
};

// The animal's collision callback manager: the message types its collisions send.
class IAICollisionCallbacks {
public:
    virtual ~IAICollisionCallbacks() = default;
    virtual void AddCollisionMessage(int32_t messageTypeId) = 0;
    virtual void RemoveCollisionMessage(int32_t messageTypeId) = 0;
};

// Finds those objects of an entity; null when it has none.
class IAIEntityObjects {
public:
    virtual ~IAIEntityObjects() = default;
    virtual IAIMovementInfo* FindMovementInfo(Entity& entity) = 0;
    virtual IAITouchReactionInfo* FindTouchReactionInfo(Entity& entity) = 0;
    virtual IAICollisionCallbacks* FindCollisionCallbacks(Entity& entity) = 0;
};

// Until animals carry their information objects and collision managers.
class NullAIEntityObjects final : public IAIEntityObjects {
public:
    IAIMovementInfo* FindMovementInfo(Entity&) override { return nullptr; }
    IAITouchReactionInfo* FindTouchReactionInfo(Entity&) override { return nullptr; }
    IAICollisionCallbacks* FindCollisionCallbacks(Entity&) override { return nullptr; }
};

// The values of eBooleanEnum and eMovementMode the actions treat specially.
inline constexpr int32_t kAIBooleanNoChange = -1;
inline constexpr int32_t kAIBooleanFalse = 0;
inline constexpr int32_t kAIBooleanTrue = 1;
inline constexpr int32_t kAINoMovementMode = 0;
inline constexpr int32_t kAIKeepCurrentMovementMode = 1;
// No perception type.
inline constexpr int32_t kAINoPerceptionType = 31;

// Action 19, "SetMovementInfo": the target and align perception types (31 when absent) and
// the movement mode ("NoMovementMode" when absent; "KeepCurrentMovementMode" keeps it).
class SetMovementInfoActionFactory final : public IActionFactory {
public:
    explicit SetMovementInfoActionFactory(IAIEntityObjects* objects) : m_objects(objects) {}
    std::unique_ptr<IAction> Create(IKRPropertyContainer& description) override;

private:
    IAIEntityObjects* m_objects;
};

// Action 20, "SetTouchingReaction": "EnableTouchReactions" ("False" when absent; "NoChange"
// leaves it) and the three event names.
class SetTouchingReactionActionFactory final : public IActionFactory {
public:
    explicit SetTouchingReactionActionFactory(IAIEntityObjects* objects) : m_objects(objects) {}
    std::unique_ptr<IAction> Create(IKRPropertyContainer& description) override;

private:
    IAIEntityObjects* m_objects;
};

// Actions 21 "AddCollisionMessage" and 22 "RemoveCollisionMessage": the "MessageTypeId" the
// animal's collisions send, looked up on the animal when the action runs.
class CollisionMessageActionFactory final : public IActionFactory {
public:
    CollisionMessageActionFactory(IAIEntityObjects* objects, bool add)
        : m_objects(objects), m_add(add) {}
    std::unique_ptr<IAction> Create(IKRPropertyContainer& description) override;

private:
    IAIEntityObjects* m_objects;
    bool m_add;
};

// Registers the four under 19 to 22. The objects are not owned and outlive the registry.
void RegisterAIActionFactories(ActionFactoryRegistry& registry, IAIEntityObjects* objects);
