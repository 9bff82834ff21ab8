/*
 * Small helpers that turn messages and terrain probes into variable writes, further messages or
 * clicks. On the terrain path, the watcher probes ahead of a moving animal and sends a warning to
 * the animal's GUID; the relay, subscribed under that GUID, turns it into an attention event. The
 * setter and the behaviour tracker both write to the variable table they are given, while the
 * click relay passes a click on to the entity behind a perception entry. Apart from the setter,
 * they find their animal's messages by the GUID read at construction.
 */
#include "ai/set/SmallResponders.h"

#include "animation/model/SteeringProbes.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/WorldTouch.h"

#include <new>

using namespace rule_description;

namespace {

const StringToken kResponderKeyToSet("KeyToSet");
const StringToken kResponderKeyBoolValue("BoolValue");
const StringToken kResponderKeyMoving("CurrentlyMoving");
const StringToken kResponderKeyInitiator("Initiator");
const StringToken kResponderKeyEventType("AttentionEventType");
const StringToken kResponderKeySurface("SurfaceType");
const StringToken kResponderKeyAnimalClick("AnimalClick");
const StringToken kResponderClickAction("ActionButtonClick");
const StringToken kResponderKeyNewBehavior("NewHighLevelBehavior");
const StringToken kResponderKeyCurrent("CurrentHighLevelBehavior");
const StringToken kResponderKeyLast("LastHighLevelBehavior");
constexpr int32_t kResponderPerformancePoint = 18;

// A "GUID" property on the entity takes precedence over its built-in GUID, and an entity that is
// gone gives 0. Senders and subscribers here must both use this function, or their messages would
// not meet.
int32_t GuidOf(const EntityHandle& animal) {
    const Entity* entity = animal.Get();
    return entity != nullptr
               ? ReadInt(*entity, StringToken("GUID"), static_cast<int32_t>(entity->GetGUID()))
               : 0;
}

// The type check has to come before the static_cast, which verifies nothing itself; other messages
// give null.
const KRPropertyMap* PayloadOf(const KRMessage& message) {
    return message.IsPropertyMapMessage()
               ? static_cast<const KRPropertyMapMessage&>(message).GetPayload()
               : nullptr;
}

} // namespace

// Subscribes by message type alone, whereas the listeners further down subscribe under their
// animal's GUID.
VariableSetter::VariableSetter(KRMessageManager* messages, uint32_t owner,
                               IKRPropertyContainer* table)
    : KRController(messages, owner), m_table(table) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SetVariable, Listener());
    }
}

VariableSetter::~VariableSetter() = default;

void VariableSetter::HandleMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::SetVariable || m_table == nullptr) {
        return;
    }
    const KRPropertyMap* payload = PayloadOf(*message);
    if (payload == nullptr) {
        return;
    }
    // Read as a pointer so that a missing value can be told from a stored false.
    const bool* value = payload->GetValueOrDefault<bool>(kResponderKeyBoolValue, nullptr);
    const StringToken key = ReadToken(*payload, kResponderKeyToSet, StringToken());
    if (value == nullptr || key.IsEmpty()) {
        return;
    }
    const KRPropertyValueRef* held = m_table->Get(key);
    const KRPropertyValue* current = held != nullptr ? held->GetValue() : nullptr;
    // A key that is absent or has no value yet may be created, and an existing bool may be
    // overwritten. A key holding another type, such as an int, keeps its value, so a message
    // cannot change a variable's type under its readers.
    if (current != nullptr && dynamic_cast<const BoolPropertyValue*>(current) == nullptr) {
        ReportPropertyError("\"SetVariable\" names \"%s\", which holds no bool; left as it was",
                            key.CStr());
        return;
    }
    KRPropertyMap::SetBool(*m_table, key, *value);
}

// Null comes back both for a missing table and when memory runs out, because of the nothrow new;
// the set is then built without this member.
std::unique_ptr<KRController> VariableSetterFactory::Create(KRMessageManager* messages,
                                                            const EntityHandle& /*animal*/,
                                                            IKRPropertyContainer* table) const {
    if (table == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<KRController>(new (std::nothrow)
                                             VariableSetter(messages, m_owner, table));
}

TerrainApproachWatcher::TerrainApproachWatcher(KRMessageManager* messages, const FrameClock* clock,
                                               const EntityHandle& animal,
                                               IKRPropertyContainer* table,
                                               std::unique_ptr<ITerrainProbe> probe)
    : m_messages(messages), m_clock(clock), m_animal(animal), m_guid(GuidOf(animal)),
      m_table(table), m_probe(std::move(probe)) {}

TerrainApproachWatcher::~TerrainApproachWatcher() = default;

// Probes only on a frame where the animal moves and both timers have run out. Both count down
// together, so after a warning the longer of the two decides the wait.
void TerrainApproachWatcher::Step() {
    const bool moving = m_table != nullptr && ReadBool(*m_table, kResponderKeyMoving, false);
    // The frame that takes a timer below zero still returns. With 0.1 left and frames of 0.06 the
    // timer goes to 0.04, then -0.02, and the third frame probes. Standing still also runs the
    // timers down, so an animal that starts moving after a long rest is probed at once.
    if (m_cooldown > 0.0f || m_interval > 0.0f || !moving) {
        const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
        m_cooldown -= dt;
        m_interval -= dt;
        return;
    }
    const Entity* animal = m_animal.Get();
    if (m_probe != nullptr && animal != nullptr) {
        const Matrix44& world = animal->GetWorldMatrix();
        // Row 3 of the world matrix serves as the position and row 2 as the heading.
        const Vector3 origin(world.At(3, 0), world.At(3, 1), world.At(3, 2));
        const Vector3 forward(world.At(2, 0), world.At(2, 1), world.At(2, 2));
        int32_t kinds[2] = {0, 0};
        const bool hit = m_probe->Probe(origin, forward, kinds);
        // Kinds 0 and 1 do not count as steps. One other kind is enough: a hit with {1, 2} sends
        // the warning, a hit with {0, 1} does not.
        const auto isStep = [](int32_t kind) { return kind != 0 && kind != 1; };
        if (hit && (isStep(kinds[0]) || isStep(kinds[1])) && m_messages != nullptr) {
            KRMessage message(MsgType::ApproachingTerrainVertDown);
            m_messages->SendToTarget(m_guid, &message);
            m_cooldown = kCooldownSeconds;
        }
    }
    // Set after each attempt, whether or not it found something, so that probing is not repeated
    // every frame. The cooldown above starts only when a warning was sent.
    m_interval = kIntervalSeconds;
}

// The GUID is kept because OnMessage sends its event to the same target.
TerrainAttentionRelay::TerrainAttentionRelay(KRMessageManager* messages, const EntityHandle& animal)
    : KRUListener(messages), m_animal(animal), m_guid(GuidOf(animal)) {
    if (messages != nullptr) {
        messages->SubscribeTarget(m_guid, MsgType::ApproachingTerrainVertDown, this);
        messages->SubscribeTarget(m_guid, MsgType::ApproachingTerrainVertUp, this);
    }
}

TerrainAttentionRelay::~TerrainAttentionRelay() = default;

// Up and down warnings end in the same event, so a receiver cannot tell the direction from it. The
// animal itself is named as initiator.
void TerrainAttentionRelay::OnMessage(KRMessage* message) {
    if (message == nullptr || GetManager() == nullptr ||
        (message->GetTypeId() != MsgType::ApproachingTerrainVertDown &&
         message->GetTypeId() != MsgType::ApproachingTerrainVertUp)) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    if (payload == nullptr) {
        return;
    }
    KRPropertyMap::SetEntityHandle(*payload, kResponderKeyInitiator, m_animal);
    KRPropertyMap::SetInt(*payload, kResponderKeyEventType, kUpcomingTerrainChange);
    KRPropertyMapMessage event(MsgType::AttentionEventGenerated, payload.Get());
    GetManager()->SendToTarget(m_guid, &event);
}

// The perception container is looked up once, here. If the entity is already gone, m_slots stays
// null and later clicks are ignored.
AnimalClickRelay::AnimalClickRelay(KRMessageManager* messages, const EntityHandle& animal,
                                   IInteractableTest* interactable)
    : KRUListener(messages), m_animal(animal), m_interactable(interactable) {
    if (Entity* entity = animal.Get()) {
        m_slots = KRIntrusivePointer<IPerceptionInfoContainer>(FindPerceptionContainer(entity));
    }
    if (messages != nullptr) {
        messages->SubscribeTarget(GuidOf(animal), MsgType::AnimalTriggerClick, this);
    }
}

AnimalClickRelay::~AnimalClickRelay() = default;

void AnimalClickRelay::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::AnimalTriggerClick ||
        m_slots == nullptr || m_interactable == nullptr) {
        return;
    }
    // The entry is looked up again for each click, so a change of its parent entity takes effect
    // at the next one. A missing entry or parent drops the click.
    const PerceptionInfo* point = m_slots->Find(kResponderPerformancePoint);
    Entity* parent = point != nullptr ? point->ParentEntity.Get() : nullptr;
    if (parent == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> click(new KRPropertyMap());
    if (click == nullptr) {
        return;
    }
    KRPropertyMap::SetInt(*click, kResponderKeySurface, 0);
    KRPropertyMap::SetBool(*click, kResponderKeyAnimalClick, true);
    m_interactable->Evaluate(*parent, kResponderClickAction, *click);
}

// Both subscriptions use one GUID read, so update and clear arrive for the same animal.
HighLevelBehaviorTracker::HighLevelBehaviorTracker(KRMessageManager* messages,
                                                   const EntityHandle& animal,
                                                   IKRPropertyContainer* table)
    : KRUListener(messages), m_animal(animal), m_table(table) {
    if (messages != nullptr) {
        const int32_t guid = GuidOf(animal);
        messages->SubscribeTarget(guid, MsgType::UpdateHighLevelBehavior, this);
        messages->SubscribeTarget(guid, MsgType::ClearHighLevelBehavior, this);
    }
}

HighLevelBehaviorTracker::~HighLevelBehaviorTracker() = default;

void HighLevelBehaviorTracker::OnMessage(KRMessage* message) {
    if (message == nullptr || m_table == nullptr) {
        return;
    }
    // An update without a payload or without the key stores 0 as the current behaviour. The last
    // behaviour is not touched here: updates to 5 and then 7 followed by a clear leave 7 as the
    // last one, and 5 is not recorded.
    if (message->GetTypeId() == MsgType::UpdateHighLevelBehavior) {
        const KRPropertyMap* payload = PayloadOf(*message);
        const int32_t current =
            payload != nullptr ? ReadInt(*payload, kResponderKeyNewBehavior, 0) : 0;
        KRPropertyMap::SetInt(*m_table, kResponderKeyCurrent, current);
    } else if (message->GetTypeId() == MsgType::ClearHighLevelBehavior) {
        // Current must be copied before it is zeroed. A second clear in a row copies that zero, so
        // the last behaviour then becomes 0 as well.
        KRPropertyMap::SetInt(*m_table, kResponderKeyLast,
                              ReadInt(*m_table, kResponderKeyCurrent, 0));
        KRPropertyMap::SetInt(*m_table, kResponderKeyCurrent, 0);
    }
}

// Wrapping TerrainFeeler in a nested struct lets the owner hold it through a pointer to a type
// that is completed only here.
struct FeelerTerrainProbe::Feeler {
    Feeler(IPhysicsWorldAccess& worlds, IEntityResolver* entities)
        : feeler(worlds, entities, 0.5f, 0.1f, 1.0f, 3.0f, 0.05f, 2.6f) {}
    TerrainFeeler feeler;
};

FeelerTerrainProbe::FeelerTerrainProbe(IPhysicsWorldAccess& worlds, IEntityResolver* entities)
    : m_feeler(std::make_unique<Feeler>(worlds, entities)) {}

// Must stay below the definition of Feeler, as unique_ptr can delete only a complete type.
FeelerTerrainProbe::~FeelerTerrainProbe() = default;

// Both kinds are overwritten whatever the result, so the caller must check the returned bool
// before relying on them, as Step does. Only segments 0 and 1 are passed on.
bool FeelerTerrainProbe::Probe(const Vector3& origin, const Vector3& forward, int32_t (&kinds)[2]) {
    const bool same = m_feeler->feeler.Probe(origin, forward);
    kinds[0] = m_feeler->feeler.GetSegment(0).kind;
    kinds[1] = m_feeler->feeler.GetSegment(1).kind;
    return same;
}
