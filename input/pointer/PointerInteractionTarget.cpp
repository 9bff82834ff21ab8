/*
 * Decides which entity the pointer is on and sends interactions to it through a shared dispatch
 * interface. The target follows the selected hit each frame, sending "Activate" when an entity is
 * taken up and "Deactivate" when it is let go, and it repeats that pair when the mode changes in
 * between. Its click map is filled while tracking and passed along with each action. Messages can
 * also trigger interactions by name or GUID, a response operator sends a configured one for a
 * given hit, and the held-object handler runs a target of its own in a fixed mode.
 */
#include "input/pointer/PointerInteractionTarget.h"

#include "core/math/Matrix44.h"
#include "input/helpers/InputValueHelpers.h"
#include "input/helpers/InteractableTest.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

namespace {

const StringToken& ActivateToken() {
    static const StringToken token("Activate");
    return token;
}

const StringToken& DeactivateToken() {
    static const StringToken token("Deactivate");
    return token;
}

// A zero type id is not subscribed, and neither is anything without a manager.
void SubscribeTarget(KRMessageManager* messages, int32_t type, KRUListener* listener) {
    if (messages != nullptr && type != 0) {
        messages->Subscribe(type, listener);
    }
}

Matrix44 PlacedAt(const Vector3& point) {
    Matrix44 transform;
    transform.Translation(point.x, point.y, point.z);
    return transform;
}

// Null for a message of another kind, so callers need a single check for both a wrong type and a
// missing payload.
const KRPropertyMap* TargetPayload(KRMessage* message) {
    const auto* map = dynamic_cast<const KRPropertyMapMessage*>(message);
    return map != nullptr ? map->GetPayload() : nullptr;
}

} // namespace

bool InteractableDispatch::Dispatch(Entity& entity, const StringToken& mode, int32_t player,
                                    const StringToken& action, IKRPropertyContainer& parameters) {
    // Mode and player are fixed when the test is constructed, so each dispatch builds its own.
    InteractableTest test(mode, player, m_surfaces);
    return test.Evaluate(entity, action, parameters);
}

// Hits and mode are kept as pointers and read again on later calls, so both must outlive the
// target. Listening for removals lets it drop an entity that leaves the world while the pointer is
// still on it.
PointerInteractionTarget::PointerInteractionTarget(const FirstHitSelector* hits,
                                                   const StringToken* mode,
                                                   KRMessageManager* messages, int32_t player,
                                                   HitFilterList filters,
                                                   IInteractionDispatch* dispatch)
    : KRUListener(messages), m_hits(hits), m_mode(mode), m_player(player),
      m_filters(std::move(filters)), m_dispatch(dispatch), m_click(new KRPropertyMap()) {
    SubscribeTarget(messages, MsgType::EntityRemovedFromWorld, this);
}

const IKRPropertyContainer* PointerInteractionTarget::GetCurrentTarget() const {
    return m_target.Get();
}

PointerInteractionTarget::~PointerInteractionTarget() = default;

bool PointerInteractionTarget::DispatchTo(Entity& entity, const StringToken& mode,
                                          const StringToken& action) {
    // The same click map goes with each action, so a response sees the values of the last tracked
    // hit. Without a dispatcher the answer is false.
    return m_dispatch != nullptr && m_dispatch->Dispatch(entity, mode, m_player, action, *m_click);
}

void PointerInteractionTarget::Track() {
    // While a hold is pending, the target and its click values stay frozen even if the cursor
    // moves off the entity.
    if (m_holdPending) {
        return;
    }
    const HitRecord* hit = m_hits != nullptr ? m_hits->Select(m_filters) : nullptr;
    // Ids are compared and not pointers, so a target whose entity is already gone is still noticed
    // and released. Moving from entity 5 to entity 7 releases 5 here and takes up 7 further down
    // in the same call.
    if (hit == nullptr || (m_target.GetId() != 0 && hit->entity.GetId() != m_target.GetId())) {
        Release();
    }
    if (hit == nullptr || hit->entity.Get() == nullptr) {
        return;
    }
    if (m_target.GetId() == 0) {
        m_target = hit->entity;
        // Set before dispatching, so that Dispatch sees no change of mode and sends a single
        // "Activate".
        m_activeMode = m_mode != nullptr ? *m_mode : StringToken();
        Dispatch(ActivateToken());
    }
    // Rewritten on each tracked frame, also while the target stays the same, so an action carries
    // the current point and surface.
    KRPropertyMap::SetTransform(*m_click, StringToken("ClickTransform"), PlacedAt(hit->point));
    KRPropertyMap::SetSurfaceType(*m_click, StringToken("SurfaceType"), hit->surfaceType);
    KRPropertyMap::SetSoundSurfaceType(*m_click, StringToken("SoundSurfaceType"),
                                       hit->soundSurfaceType);
    KRPropertyMap::SetBool(*m_click, StringToken("AnimalClick"), false);
}

bool PointerInteractionTarget::Dispatch(const StringToken& action) {
    Entity* entity = m_target.Get();
    if (entity == nullptr) {
        return false;
    }
    // The mode token may have changed since the target was taken up. If it went from A to B, one
    // action becomes three calls: "Deactivate" in A, "Activate" in B, then the action in B. Only
    // the last one's answer is returned.
    const StringToken current = m_mode != nullptr ? *m_mode : StringToken();
    if (current != m_activeMode) {
        DispatchTo(*entity, m_activeMode, DeactivateToken());
        m_activeMode = current;
        DispatchTo(*entity, m_activeMode, ActivateToken());
        // A response may have taken the entity away.
        entity = m_target.Get();
        if (entity == nullptr) {
            return false;
        }
    }
    return DispatchTo(*entity, m_activeMode, action);
}

void PointerInteractionTarget::Release() {
    // The id is tested because the handle may outlive its entity; Dispatch then finds no entity
    // and sends nothing.
    if (m_target.GetId() != 0) {
        Dispatch(DeactivateToken());
    }
    // Cleared last, since Dispatch finds the entity through this handle.
    m_target.Clear();
}

void PointerInteractionTarget::OnMessage(KRMessage* message) {
    const auto* removed = dynamic_cast<const EntityHandleMessage*>(message);
    // A zero id means there is no target; without that test, a removal message with a zero id
    // would match an empty handle.
    if (removed == nullptr || m_target.GetId() == 0 ||
        removed->GetEntityHandle().GetId() != m_target.GetId()) {
        return;
    }
    Release();
}

InteractionTriggerListener::InteractionTriggerListener(KRMessageManager* messages,
                                                       IPointerEntityLookup* world,
                                                       const StringToken* mode,
                                                       IInteractionDispatch* dispatch)
    : KRUListener(messages), m_world(world), m_mode(mode), m_dispatch(dispatch),
      m_empty(new KRPropertyMap()) {
    SubscribeTarget(messages, MsgType::TriggerInteraction, this);
    SubscribeTarget(messages, MsgType::TriggerInteractionByID, this);
}

InteractionTriggerListener::~InteractionTriggerListener() = default;

void InteractionTriggerListener::OnMessage(KRMessage* message) {
    // Dispatch takes a container it may write to, so the constness is cast away. In the GUID case
    // the message's own payload is handed on, and whatever a response writes lands there.
    KRPropertyMap* payload = const_cast<KRPropertyMap*>(TargetPayload(message));
    if (payload == nullptr || m_world == nullptr || m_dispatch == nullptr) {
        return;
    }
    const StringToken own = m_mode != nullptr ? *m_mode : StringToken();
    StringToken action;
    KRPropertyMap::GetStringToken(*payload, StringToken("StringTokenValue"), action);
    if (message->GetTypeId() == MsgType::TriggerInteraction) {
        StringToken name;
        KRPropertyMap::GetStringToken(*payload, StringToken("Name"), name);
        Entity* entity = name.IsEmpty() ? nullptr : m_world->FindByName(name);
        if (entity != nullptr) {
            // A trigger by name uses the listener's current mode, player 0 and the shared empty
            // map; of the payload, only the name and the action count.
            m_dispatch->Dispatch(*entity, own, 0, action, *m_empty);
        }
        return;
    }
    uint32_t guid = 0;
    KRPropertyMap::GetGuid(*payload, StringToken("GUID"), guid);
    // GUID 0 stands for none and is not looked up.
    Entity* entity = guid != 0 ? m_world->FindByGUID(guid) : nullptr;
    if (entity == nullptr) {
        return;
    }
    // The listener's own mode and player 0 are the presets; "InteractionMode" and "PlayerID" in
    // the payload replace them.
    StringToken mode = own;
    KRPropertyMap::GetStringToken(*payload, StringToken("InteractionMode"), mode);
    int32_t player = 0;
    KRPropertyMap::GetInt(*payload, StringToken("PlayerID"), player);
    m_dispatch->Dispatch(*entity, mode, player, action, *payload);
}

InteractionResponseOperator::InteractionResponseOperator(const IKRPropertyContainer* configuration,
                                                         int32_t player,
                                                         IInteractionDispatch* dispatch)
    : m_player(player), m_dispatch(dispatch), m_parameters(new KRPropertyMap()) {
    if (configuration != nullptr) {
        KRPropertyMap::GetStringToken(*configuration, StringToken("InteractionMode"), m_mode);
        KRPropertyMap::GetStringToken(*configuration, StringToken("interactionType"), m_type);
    }
    // These two entries are set once and stay for the operator's life; Respond replaces only the
    // transform and the GUID.
    KRPropertyMap::SetSurfaceType(*m_parameters, StringToken("SurfaceType"), 0);
    KRPropertyMap::SetInt(*m_parameters, StringToken("PlayerID"), player);
}

InteractionResponseOperator::~InteractionResponseOperator() = default;

void InteractionResponseOperator::Respond(const HitRecord& hit) {
    Entity* entity = hit.entity.Get();
    if (entity == nullptr || m_dispatch == nullptr) {
        return;
    }
    KRPropertyMap::SetTransform(*m_parameters, StringToken("ClickTransform"), PlacedAt(hit.point));
    // The map stores signed integers, so a GUID above 2147483647 appears as a negative number with
    // the same bits.
    KRPropertyMap::SetInt(*m_parameters, StringToken("GUID"),
                          static_cast<int32_t>(entity->GetGUID()));
    m_dispatch->Dispatch(*entity, m_mode, m_player, m_type, *m_parameters);
}

// m_target keeps the address of m_mode, so the handler must not be moved or copied to another
// place while the target is in use. The target subscribes to entity removals by itself.
HeldObjectInteractionHandler::HeldObjectInteractionHandler(KRMessageManager* messages,
                                                           const FirstHitSelector* hits,
                                                           int32_t player, HitFilterList filters,
                                                           IPointerEntityLookup* world,
                                                           IInteractionDispatch* dispatch)
    : KRUListener(messages), m_mode("usingobject"),
      m_target(hits, &m_mode, messages, player, std::move(filters), dispatch), m_world(world),
      m_player(player) {
    SubscribeTarget(messages, MsgType::PutEntityOnCursor, this);
}

HeldObjectInteractionHandler::~HeldObjectInteractionHandler() = default;

void HeldObjectInteractionHandler::Activate() {
    // The nested handler is optional, here and in the two methods below.
    if (m_sub != nullptr) {
        m_sub->Activate();
    }
}

void HeldObjectInteractionHandler::Deactivate() {
    if (m_sub != nullptr) {
        m_sub->Deactivate();
    }
}

void HeldObjectInteractionHandler::Update() {
    // Tracked first, so the nested handler updates after the target has followed this frame's hit.
    m_target.Track();
    if (m_sub != nullptr) {
        m_sub->Update();
    }
}

void HeldObjectInteractionHandler::OnMessage(KRMessage* message) {
    const KRPropertyMap* payload = TargetPayload(message);
    int32_t player = 0;
    if (payload == nullptr || m_world == nullptr ||
        !KRPropertyMap::GetInt(*payload, StringToken("PlayerID"), player) || player != m_player) {
        return;
    }
    Entity* named = EntityNamedIn(*payload, StringToken("Entity"));
    // The entity named in the message is looked up again by GUID, so only one that the world still
    // knows is taken. If that fails, the object held before stays in place.
    Entity* held = named != nullptr ? m_world->FindByGUID(named->GetGUID()) : nullptr;
    if (held == nullptr) {
        return;
    }
    m_held = EntityHandle(held, nullptr);
    // Tracking sets only its own keys in the click map, so this GUID stays there and goes with the
    // target's later actions until another entity is put on the cursor.
    KRPropertyMap::SetInt(m_target.GetClickMap(), StringToken("EntityInHandGUID"),
                          static_cast<int32_t>(held->GetGUID()));
}
