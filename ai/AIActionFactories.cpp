/*
 * Turns data descriptions of AI actions into objects that rules can run on an animal. Each factory
 * reads its parameters out of the description map when the action is made, and the action only
 * replays them later. Movement and touch actions resolve the animal's information object once, at
 * creation, and keep a raw pointer to it. Collision actions keep an entity handle instead and
 * resolve it at each run. The registration function at the end ties the factories to their action
 * numbers over one shared object lookup.
 */
#include "ai/AIActionFactories.h"

#include "app/flow/StoryDataReads.h"
#include "core/refs/EntityHandle.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "world/Entity.h"

#include <new>

namespace {

const StringToken kActionKeyTargetEntityType("TargetEntityType");
const StringToken kActionKeyAlignTargetEntityType("AlignTargetEntityType");
const StringToken kActionKeyMoveMode("MoveMode");
const StringToken kActionKeyEnableTouchReactions("EnableTouchReactions");
const StringToken kActionKeyEventPrefixStartTouch("EventPrefixStartTouch");
const StringToken kActionKeyEventPrefixStopTouch("EventPrefixStopTouch");
const StringToken kActionKeyFirstTimeEvent("FirstTimeEvent");
const StringToken kActionKeyMessageTypeId("MessageTypeId");

// Ints, enums and unsigned ids alike.
int32_t ReadActionInt(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback) {
    const int32_t* value = story_data::IntAt(map, key);
    // Only a null pointer means absent. A stored 0 is a real value and wins: with a fallback of
    // 31, a stored 0 gives 0.
    return value != nullptr ? *value : fallback;
}

// Takes no fallback: the token starts default-constructed, and whatever NameOf leaves in it is
// returned without telling the caller whether a name was found.
StringToken ReadActionToken(const IKRPropertyContainer& map, const StringToken& key) {
    StringToken value;
    story_data::NameOf(map.Get(key), value);
    return value;
}

// Keeps a rule list whole where its animal or the animal's object is missing.
class NoAIAction final : public IAction {
public:
    void Execute() override {}
};

// Holds the information object by raw pointer, so that object must outlive the action. The factory
// builds this class only with a non-null pointer, which is why Execute does not test it.
class SetMovementInfoAction final : public IAction {
public:
    SetMovementInfoAction(IAIMovementInfo* info, int32_t target, int32_t align, int32_t mode)
        : m_info(info), m_target(target), m_align(align), m_mode(mode) {}
    void Execute() override {
        m_info->SetTargetEntityType(m_target);
        m_info->SetAlignTargetEntityType(m_align);
        // Mode 1 skips the setter, but mode 0, the value used when the description names none, is
        // written. A description without "MoveMode" therefore resets the animal's mode instead of
        // keeping it.
        if (m_mode != kAIKeepCurrentMovementMode) {
            m_info->SetMovementMode(m_mode);
        }
    }

private:
    IAIMovementInfo* m_info;
    int32_t m_target;
    int32_t m_align;
    int32_t m_mode;
};

class SetTouchingReactionAction final : public IAction {
public:
    SetTouchingReactionAction(IAITouchReactionInfo* info, int32_t enable, const StringToken& start,
                              const StringToken& stop, const StringToken& first)
        : m_info(info), m_enable(enable), m_start(start), m_stop(stop), m_first(first) {}
    void Execute() override {
        // Only "False" and "True" switch; "NoChange" and numbers the enum does not name leave
        // the reactions as they are.
        if (m_enable == kAIBooleanFalse || m_enable == kAIBooleanTrue) {
            m_info->SetTouchReactionsEnabled(m_enable == kAIBooleanTrue);
        }
        // Outside the test above: the event names are written on every run, so an action with -1
        // still replaces them while the on/off state stays.
        m_info->SetEventPrefixes(m_start, m_stop);
        m_info->SetFirstTimeEvent(m_first);
    }

private:
    IAITouchReactionInfo* m_info;
    int32_t m_enable;
    StringToken m_start;
    StringToken m_stop;
    StringToken m_first;
};

// One class serves both adding and removing, chosen by the flag its factory passes in.
class CollisionMessageAction final : public IAction {
public:
    CollisionMessageAction(IAIEntityObjects* objects, const EntityHandle& entity,
                           int32_t messageTypeId, bool add)
        : m_objects(objects), m_entity(entity), m_messageTypeId(messageTypeId), m_add(add) {}
    void Execute() override {
        // The animal and its manager are looked up when the rule runs, however late.
        Entity* entity = m_entity.Get();
        IAICollisionCallbacks* callbacks = entity != nullptr && m_objects != nullptr
                                               ? m_objects->FindCollisionCallbacks(*entity)
                                               : nullptr;
        // Reached with null when the entity is gone, there is no object lookup, or the animal has
        // no manager. Nothing is remembered, so the next run tries again.
        if (callbacks == nullptr) {
            return;
        }
        if (m_add) {
            callbacks->AddCollisionMessage(m_messageTypeId);
        } else {
            callbacks->RemoveCollisionMessage(m_messageTypeId);
        }
    }

private:
    IAIEntityObjects* m_objects;
    EntityHandle m_entity;
    int32_t m_messageTypeId;
    bool m_add;
};

// Allocation failure gives a null pointer rather than an exception, so what the factories return
// can be null.
template <class T, class... Args>
std::unique_ptr<IAction> MakeAIAction(Args&&... args) {
    return std::unique_ptr<IAction>(new (std::nothrow) T(std::forward<Args>(args)...));
}

} // namespace

std::unique_ptr<IAction> SetMovementInfoActionFactory::Create(IKRPropertyContainer& description) {
    const int32_t target =
        ReadActionInt(description, kActionKeyTargetEntityType, kAINoPerceptionType);
    const int32_t align =
        ReadActionInt(description, kActionKeyAlignTargetEntityType, kAINoPerceptionType);
    const int32_t mode = ReadActionInt(description, kActionKeyMoveMode, kAINoMovementMode);
    // The entity pointer serves only the lookup below; the action keeps the information object,
    // not the entity.
    Entity* entity = rule_description::ReadEntity(description).Get();
    IAIMovementInfo* info =
        entity != nullptr && m_objects != nullptr ? m_objects->FindMovementInfo(*entity) : nullptr;
    // The choice is final for this action: an animal that gains its movement information after
    // this point still has the do-nothing action.
    if (info == nullptr) {
        return MakeAIAction<NoAIAction>();
    }
    return MakeAIAction<SetMovementInfoAction>(info, target, align, mode);
}

std::unique_ptr<IAction>
SetTouchingReactionActionFactory::Create(IKRPropertyContainer& description) {
    // An absent key counts as 0, so running such an action turns the reactions off. Leaving them
    // alone takes an explicit value such as -1.
    const int32_t enable =
        ReadActionInt(description, kActionKeyEnableTouchReactions, kAIBooleanFalse);
    const StringToken start = ReadActionToken(description, kActionKeyEventPrefixStartTouch);
    const StringToken stop = ReadActionToken(description, kActionKeyEventPrefixStopTouch);
    const StringToken first = ReadActionToken(description, kActionKeyFirstTimeEvent);
    Entity* entity = rule_description::ReadEntity(description).Get();
    IAITouchReactionInfo* info = entity != nullptr && m_objects != nullptr
                                     ? m_objects->FindTouchReactionInfo(*entity)
                                     : nullptr;
    if (info == nullptr) {
        return MakeAIAction<NoAIAction>();
    }
    return MakeAIAction<SetTouchingReactionAction>(info, enable, start, stop, first);
}

// Passes the handle on unresolved, so there is no do-nothing substitute here: a missing animal
// shows only when the action runs. An absent message type becomes id 0 and is handed to the
// manager like any other.
std::unique_ptr<IAction> CollisionMessageActionFactory::Create(IKRPropertyContainer& description) {
    return MakeAIAction<CollisionMessageAction>(
        m_objects, rule_description::ReadEntity(description),
        ReadActionInt(description, kActionKeyMessageTypeId, 0), m_add);
}

// The registry takes ownership of the factories. A null lookup is accepted, since the factories
// and the collision action test it before use. Numbers 21 and 22 share one factory class and
// differ only in the flag: true adds, false removes.
void RegisterAIActionFactories(ActionFactoryRegistry& registry, IAIEntityObjects* objects) {
    registry.Register(19, std::make_unique<SetMovementInfoActionFactory>(objects));
    registry.Register(20, std::make_unique<SetTouchingReactionActionFactory>(objects));
    registry.Register(21, std::make_unique<CollisionMessageActionFactory>(objects, true));
    registry.Register(22, std::make_unique<CollisionMessageActionFactory>(objects, false));
}
