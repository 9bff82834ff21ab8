/*
 * Carries an entity on the cursor, throws or drops it, and answers pointer messages with pushes
 * and sounds. PickUpHandler fills and releases a TargetEntityLatch and steers the entity's bodies
 * through a mover that follows its carry matrix. ThrowHandler just reads the latch it is given: it
 * decides when the carry ends and asks for that by a TakeEntityOffCursor message naming the
 * entity, which PickUpHandler answers with PutDown. So the put-down steps stay in one place, and
 * the impulse is applied after that message is sent. The two listeners at the end keep no carry
 * state and work from each message's payload.
 */
#include "input/handlers/CarryHandlers.h"

#include "core/strings/StringToken.h"
#include "input/IGUISystemFactory.h"
#include "input/IPlayerInputDevice.h"
#include "input/InputConfiguration.h"
#include "input/TargetEntityLatch.h"
#include "input/helpers/InputValueHelpers.h"
#include "input/helpers/PickRayFrame.h"
#include "input/helpers/ThrowImpulses.h"
#include "input/pointer/PointerHits.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "physics/AttachBinder.h"
#include "physics/RayQuery.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/IThrowResponse.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "render/util/BoundingVolume.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/build/BuildFeedbackServices.h"

#include <algorithm>
#include <cmath>

namespace {

// Takes hold of the message before anything else, so one made with new in the call is let go on
// return even when there is no manager to send it.
void Send(KRMessageManager* manager, KRMessage* message) {
    KRIntrusivePointer<KRMessage> keep(message);
    if (manager != nullptr) {
        manager->Send(message);
    }
}

// Null for a null message as well as for one of another class, since dynamic_cast passes null
// through. A payload that is not null therefore proves the message is not null, and the OnMessage
// methods below rely on that.
const KRPropertyMap* PayloadOf(KRMessage* message) {
    auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
    return map != nullptr ? map->GetPayload() : nullptr;
}

bool ReadPlayer(const KRPropertyMap& payload, int32_t& player) {
    return KRPropertyMap::GetInt(payload, StringToken("PlayerID"), player);
}

// The entity a payload names by "GUID", or null.
Entity* FindByGuid(IPointerEntityLookup* entities, const KRPropertyMap& payload) {
    uint32_t guid = 0;
    if (entities == nullptr || !KRPropertyMap::GetGuid(payload, StringToken("GUID"), guid)) {
        return nullptr;
    }
    return entities->FindByGUID(guid);
}

// A payload without the key gives an empty handle. Callers compare its entity with a carried one
// already known not to be null, so a missing handle matches nothing.
EntityHandle HandleOf(const KRPropertyMap& payload) {
    const EntityHandle* handle =
        KRPropertyMap::FindValue<EntityHandle>(payload, StringToken("EntityHandle"));
    return handle != nullptr ? *handle : EntityHandle();
}

} // namespace

void CursorCarryPointSource::Update() {
    if (m_source != nullptr) {
        m_source->Update();
    }
}

// Without a source both point getters answer a default Vector3 instead of failing, so callers need
// no check of their own.
Vector3 CursorCarryPointSource::GetPoint() {
    return m_source != nullptr ? m_source->GetPoint() : Vector3();
}

Vector3 CursorCarryPointSource::GetPickPoint() {
    return m_source != nullptr ? m_source->GetPickPoint() : Vector3();
}

// The binder is made over the caller's matrix, not over a point: later moves are written into that
// matrix, which must therefore outlive this mover. If the factory gives no binder, the methods
// below do nothing.
BinderCarryMover::BinderCarryMover(AttachBinderFactory& factory, const Matrix44* carry)
    : m_binder(factory.MakeKeyframeBinder(carry)) {}

BinderCarryMover::~BinderCarryMover() = default;

void BinderCarryMover::Take(IPhysicsComponent& component) {
    if (m_binder != nullptr) {
        component.RegisterObjects(*m_binder);
    }
}

void BinderCarryMover::Release(IPhysicsComponent& component) {
    if (m_binder != nullptr) {
        component.UnregisterFrom(*m_binder);
    }
}

void BinderCarryMover::Place(IPhysicsComponent& component) {
    // Attaching puts the bodies at the transform outright.
    if (m_binder != nullptr) {
        // The bodies have to leave the binder first, because it is the fresh attaching that sets
        // them at the transform. Steer, by contrast, keeps them attached and has the binder update
        // them towards the matrix as it now stands.
        component.UnregisterFrom(*m_binder);
        component.RegisterObjects(*m_binder);
    }
}

void BinderCarryMover::Steer() {
    if (m_binder != nullptr) {
        m_binder->UpdateAll();
    }
}

// Null without a factory; PickUpHandler then carries without a mover and checks for that before
// each use.
std::unique_ptr<ICarryMover> BinderCarryMoverMaker::Make(const Matrix44* carry) {
    if (m_factory == nullptr) {
        return nullptr;
    }
    return std::make_unique<BinderCarryMover>(*m_factory, carry);
}

// The mover gets the address of m_carry, so SetCarryPoint is all it takes to tell it of a new
// point. The two cursor maps are filled once here and sent again with every activation and
// deactivation.
PickUpHandler::PickUpHandler(KRMessageManager* messages, int32_t player, TargetEntityLatch* latch,
                             IPointerEntityLookup* entities, ICarryPointSource* points,
                             ICarryMoverMaker* movers, RayCastService* casts)
    : KRUListener(messages), m_player(player), m_latch(latch), m_entities(entities),
      m_points(points), m_mover(movers != nullptr ? movers->Make(&m_carry) : nullptr),
      m_casts(casts), m_cursorMap(new KRPropertyMap()), m_popMap(new KRPropertyMap()) {
    KRPropertyMap::SetStringToken(*m_cursorMap, StringToken("CursorName"), StringToken("Hand"));
    KRPropertyMap::SetInt(*m_cursorMap, StringToken("PlayerID"), player);
    KRPropertyMap::SetInt(*m_popMap, StringToken("PlayerID"), player);
    if (messages != nullptr) {
        messages->Subscribe(MsgType::PutEntityOnCursor, this);
        messages->Subscribe(MsgType::TakeEntityOffCursor, this);
        // A type id of 0 means there is no such message to listen for. The destructor and
        // OnMessage make the same test, so the three must change together.
        if (MsgType::EntityRemovedFromWorld != 0) {
            messages->Subscribe(MsgType::EntityRemovedFromWorld, this);
        }
    }
}

PickUpHandler::~PickUpHandler() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::PutEntityOnCursor, this);
        GetManager()->Unsubscribe(MsgType::TakeEntityOffCursor, this);
        if (MsgType::EntityRemovedFromWorld != 0) {
            GetManager()->Unsubscribe(MsgType::EntityRemovedFromWorld, this);
        }
    }
}

// Null without a latch, after a release, and also when the latched handle no longer leads to an
// entity. Callers need just the one null check for "nothing in hand".
Entity* PickUpHandler::Carried() const {
    if (m_latch == nullptr || m_latch->IsReleased()) {
        return nullptr;
    }
    return m_latch->GetTarget().Get();
}

void PickUpHandler::Activate() {
    Send(GetManager(), new KRPropertyMapMessage(MsgType::PushCursor, m_cursorMap.Get()));
}

// The entity is put down before the hand cursor is popped, so leaving this mode does not leave
// anything attached to the mover. With nothing carried, PutDown returns at once and only the pop
// is sent.
void PickUpHandler::Deactivate() {
    PutDown();
    Send(GetManager(), new KRPropertyMapMessage(MsgType::PopCursor, m_popMap.Get()));
}

// Only the height is limited: a point below kMinimumHeight is lifted to it, while x and z stay
// under the cursor.
Vector3 PickUpHandler::RaisedPoint() {
    Vector3 point = m_points != nullptr ? m_points->GetPoint() : Vector3();
    point.y = std::max(point.y, kMinimumHeight);
    return point;
}

void PickUpHandler::Update() {
    if (Carried() == nullptr) {
        return;
    }
    // The point source is brought up to date before it is read; the other way round the entity
    // would trail the cursor by a frame.
    if (m_points != nullptr) {
        m_points->Update();
    }
    SetCarryPoint(RaisedPoint());
    if (m_mover != nullptr) {
        m_mover->Steer();
    }
}

// Addressed to the entity itself by its GUID, unlike ObjectPickedUp and ObjectPutDown, which go
// out through the plain Send.
void PickUpHandler::SendHeld(Entity& entity, bool held) {
    KRIntrusivePointer<KRMessage> message(new BoolMessage(MsgType::EntityBeingHeld, held));
    if (GetManager() != nullptr) {
        GetManager()->SendToTarget(static_cast<int32_t>(entity.GetGUID()), message.Get());
    }
}

// Whatever is in hand is put down first, since there is one latch and one carry matrix. The latch
// is set before the messages go out, so a listener that looks at it finds the new entity. The
// sub-handlers hear of it last, once the entity has been placed.
void PickUpHandler::PickUp(Entity& entity) {
    PutDown();
    if (m_latch != nullptr) {
        m_latch->SetTarget(EntityHandle(&entity, nullptr));
    }
    KRPropertyMap::SetBool(*entity.GetPropertyMap(), StringToken("OnCursor"), true);
    SendHeld(entity, true);
    Send(GetManager(),
         new EntityHandleMessage(MsgType::ObjectPickedUp, EntityHandle(&entity, nullptr)));
    if (IPhysicsComponent* physics = entity.GetPhysicsComponent();
        physics != nullptr && m_mover != nullptr) {
        // The bodies are taken where they are; only the placement below moves them.
        SetCarryPoint(WhereBodiesAre(entity, *physics));
        // The matrix must already hold the bodies' own position here, because attaching moves them
        // to it. With the last carry's point still in it, they would jump there.
        m_mover->Take(*physics);
    }
    // A pick-up starts from a message, so this handler's Update may not have run for the present
    // cursor position; the source is refreshed before its points are read.
    if (m_points != nullptr) {
        m_points->Update();
    }
    Place(entity, RaisedPoint());
    for (ICarrySubHandler* handler : m_subHandlers) {
        handler->SetHeld(entity);
    }
}

// Undoes PickUp and does nothing when nothing is carried, so it can be called freely. Sub-handlers
// and ObjectPutDown come while the latch still holds the entity. The bodies leave the mover before
// the latch is released, because afterwards Carried() could no longer tell whose bodies they were.
void PickUpHandler::PutDown() {
    Entity* entity = Carried();
    if (entity == nullptr) {
        return;
    }
    for (ICarrySubHandler* handler : m_subHandlers) {
        handler->ClearHeld();
    }
    Send(GetManager(),
         new EntityHandleMessage(MsgType::ObjectPutDown, EntityHandle(entity, nullptr)));
    if (IPhysicsComponent* physics = entity->GetPhysicsComponent();
        physics != nullptr && m_mover != nullptr) {
        m_mover->Release(*physics);
    }
    KRPropertyMap::SetBool(*entity->GetPropertyMap(), StringToken("OnCursor"), false);
    m_latch->ReleaseTarget();
    SendHeld(*entity, false);
}

// Moves the entity from the pick point towards the target, stopping short of whatever the ray
// meets first. With no ray service or no hit it goes to the target itself. Without a point source
// start equals target, so the ray has no length.
void PickUpHandler::Place(Entity& entity, const Vector3& target) {
    const Vector3 start = m_points != nullptr ? m_points->GetPickPoint() : target;
    Vector3 position = target;
    float fraction = 1.0f;
    Vector3 normal;
    if (m_casts != nullptr && m_casts->CastClosest(kPlaceLayer, start, target, fraction, normal)) {
        // The fraction is how far along the ray the hit lies: with the target 10 units away and a
        // fraction of 0.5, the displacement is 5 units long.
        Vector3 displacement = (target - start) * fraction;
        const float length = std::sqrt(displacement.LengthSquared());
        // Too little room to move: the entity stays where it is and the carry point is left alone.
        // Leaving here also keeps near-zero lengths out of the division below.
        if (length <= kMinimumMove) {
            entity.GetPosition(m_lastPlaced.x, m_lastPlaced.y, m_lastPlaced.z);
            return;
        }
        // Never shortened past the start: a wall just in front keeps the entity there.
        displacement *= std::max(length - kWallGap, 0.0f) / length;
        position = start + displacement;
        // A pick point down on the ground must not bury the entity.
        position.y = std::max(position.y, kMinimumHeight);
    }
    m_lastPlaced = position;
    SetCarryPoint(position);
    IPhysicsComponent* physics = entity.GetPhysicsComponent();
    // Bodies are placed through the mover, and an entity without physics is set directly. One that
    // has physics while there is no mover is not moved here; just the carry point is recorded.
    if (physics != nullptr && m_mover != nullptr) {
        m_mover->Place(*physics);
    } else if (physics == nullptr) {
        entity.SetPosition(position.x, position.y, position.z);
    }
}

// Row 3 of the matrix holds the translation. The other rows are not touched, so the carry's
// orientation stays as it was.
void PickUpHandler::SetCarryPoint(const Vector3& point) {
    m_carry.At(3, 0) = point.x;
    m_carry.At(3, 1) = point.y;
    m_carry.At(3, 2) = point.z;
}

// The middle of the bodies' bounding box: corners (0, 0, 0) and (2, 4, 2) give (1, 2, 1). The
// entity's own position serves when there is no box.
Vector3 PickUpHandler::WhereBodiesAre(Entity& entity, IPhysicsComponent& physics) {
    AABox box;
    if (physics.GetBoundingBox(box)) {
        return (box.Min() + box.Max()) * 0.5f;
    }
    Vector3 at;
    entity.GetPosition(at.x, at.y, at.z);
    return at;
}

void PickUpHandler::OnMessage(KRMessage* message) {
    if (message != nullptr && MsgType::EntityRemovedFromWorld != 0 &&
        message->GetTypeId() == MsgType::EntityRemovedFromWorld) {
        // Put down while it still lives (food eaten from the hand, an item sent back): once
        // gone, its bodies would stay with the mover and no one would hear it was let go.
        const auto* removed = dynamic_cast<const EntityHandleMessage*>(message);
        Entity* carried = Carried();
        if (removed != nullptr && carried != nullptr &&
            removed->GetEntityHandle().Get() == carried) {
            PutDown();
        }
        return;
    }
    const KRPropertyMap* payload = PayloadOf(message);
    if (payload == nullptr) {
        return;
    }
    // Matched by entity and not by player. A message naming another entity, or none, leaves the
    // carry as it is, so a late take-off for an earlier item does not drop the present one.
    if (message->GetTypeId() == MsgType::TakeEntityOffCursor) {
        Entity* carried = Carried();
        if (carried != nullptr && HandleOf(*payload).Get() == carried) {
            PutDown();
        }
        return;
    }
    int32_t player = 0;
    if (!ReadPlayer(*payload, player)) {
        return;
    }
    Entity* entity = EntityNamedIn(*payload, StringToken("Entity"));
    // Another player's pick-up matters only when it takes the very entity carried here: this hand
    // lets go so that two do not hold it.
    if (player != m_player) {
        if (entity != nullptr && entity == Carried()) {
            PutDown();
        }
        return;
    }
    // For this player the old item goes down even if the message names no entity, or names the one
    // already in hand, which is then picked up afresh.
    PutDown();
    // Picked up only if the lookup knows its GUID; an entity it does not find leaves the hand
    // empty.
    Entity* found = entity != nullptr && m_entities != nullptr
                        ? m_entities->FindByGUID(entity->GetGUID())
                        : nullptr;
    if (found != nullptr) {
        PickUp(*found);
    }
}

namespace {

Entity* CarriedBy(const TargetEntityLatch* latch) {
    if (latch == nullptr || latch->IsReleased()) {
        return nullptr;
    }
    return latch->GetTarget().Get();
}

} // namespace

// Without settings an empty map stands in, so Remake can always pass one on. m_modeMap is the
// ready-made request, for this player, to go back to kGeneralMode, sent at the end of a throw.
ThrowHandler::ThrowHandler(KRMessageManager* messages, int32_t player, TargetEntityLatch* latch,
                           ThrowImpulseFactory* factory, KRPropertyMap* settings,
                           IPlayerInputDevice* device, ICameraProvider* cameras)
    : KRUListener(messages), m_latch(latch), m_factory(factory),
      m_settings(settings != nullptr ? settings : new KRPropertyMap()), m_device(device),
      m_cameras(cameras), m_modeMap(new KRPropertyMap()) {
    KRPropertyMap::SetInt(*m_modeMap, StringToken("InputMode"), kGeneralMode);
    KRPropertyMap::SetInt(*m_modeMap, StringToken("PlayerID"), player);
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ThrowItem, this);
    }
    Remake();
}

ThrowHandler::~ThrowHandler() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::ThrowItem, this);
    }
}

// Builds the impulse sources anew from the settings, so Refresh picks up changed values. Without a
// factory or device there are no sources, and Update then never ends a carry by itself; a
// ThrowItem message still can.
void ThrowHandler::Remake() {
    m_sources.reset();
    if (m_factory != nullptr && m_device != nullptr) {
        m_sources = m_factory->Make(*m_settings, *m_device);
    }
    if (m_sources != nullptr) {
        m_sources->Reset(false);
    }
}

void ThrowHandler::Activate() {
    if (m_sources != nullptr) {
        m_sources->Reset(false);
    }
}

void ThrowHandler::Deactivate() {
    if (m_sources != nullptr) {
        m_sources->Reset(false);
    }
}

void ThrowHandler::Refresh() {
    Remake();
}

// Sends the mode switch and then the take-off. An empty handle matches no carried entity in
// PickUpHandler, so in that case only the mode request counts.
void ThrowHandler::EndThrow(const EntityHandle& carried) {
    Send(GetManager(), new KRPropertyMapMessage(MsgType::SetInputMode, m_modeMap.Get()));
    KRIntrusivePointer<KRPropertyMap> off(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*off, StringToken("EntityHandle"), carried);
    Send(GetManager(), new KRPropertyMapMessage(MsgType::TakeEntityOffCursor, off.Get()));
}

bool ThrowHandler::PrimaryHeld() const {
    return m_device != nullptr && m_device->IsKeyDown(kInputKeyLeftMouse);
}

// False when there is no GUI or no device, so the cursor then counts as being over the park.
bool ThrowHandler::CursorOverGui() const {
    const IGUISystem* gui = m_input != nullptr ? m_input->GetGUISystem() : nullptr;
    if (gui == nullptr || m_device == nullptr) {
        return false;
    }
    int32_t x = 0;
    int32_t y = 0;
    m_device->GetCursorPosition(x, y);
    return gui->TakesClickAt(x, y);
}

// Runs in stages: nothing carried, a new item, waiting for a press, then the sources' answer. For
// example, a click on a button is released and brings an item: the button is up and the cursor
// over the GUI, so it waits. The next press ends the wait, and the carry goes on until Compute
// reports an impulse.
void ThrowHandler::Update() {
    Entity* carried = CarriedBy(m_latch);
    if (carried == nullptr) {
        m_carrying = EntityHandle();
        m_waitForPress = false;
        // Sent again every frame until the mode switch takes effect.
        EndThrow(EntityHandle());
        return;
    }
    const bool held = PrimaryHeld();
    // True once for each new item, also when one replaces another without an empty frame between,
    // so the wait is decided afresh for it.
    if (m_carrying.Get() != carried) {
        m_carrying = EntityHandle(carried, nullptr);
        // A click on a button brought it: the press that lets it go is still to come. Let go
        // over the park before the carry began, it is put down at once.
        m_waitForPress = !held && CursorOverGui();
    }
    if (m_waitForPress) {
        if (!held) {
            return;
        }
        m_waitForPress = false;
        // The sources start over at this press, so what they gathered while the item waited does
        // not shape the throw.
        if (m_sources != nullptr) {
            m_sources->Reset(false);
        }
    }
    Vector3 impulse;
    // False from Compute means the throw is not finished; the item stays in hand and is asked
    // about again next frame.
    if (m_sources == nullptr || !m_sources->Compute(impulse)) {
        return;
    }
    const IKRPropertyContainer* properties = carried->GetPropertyMap();
    const KRPropertyValueRef* fromWell =
        properties != nullptr ? properties->Get(StringToken("ToolWellSource")) : nullptr;
    if (fromWell != nullptr && fromWell->HasValue()) {
        // Let go over a button (the click on the well's own, held a moment), it stays on the
        // cursor for the next click; the well takes back what is let go over its button.
        if (CursorOverGui()) {
            m_waitForPress = true;
            return;
        }
        PutDownWhereLetGo(*carried);
        return;
    }
    // The sources' impulse is turned into the frame of the pick ray under the cursor. Without
    // cameras or a device it is used as computed.
    if (m_cameras != nullptr && m_device != nullptr) {
        int32_t x = 0;
        int32_t y = 0;
        m_device->GetCursorPosition(x, y);
        impulse = PickRayFrame(*m_cameras, static_cast<float>(x), static_cast<float>(y), impulse);
    }
    Throw(impulse);
}

// Reads the entity from the latch, not from the caller, and must do so before EndThrow, which may
// empty it. A ThrowResponse on the entity replaces the plain impulse altogether. With neither a
// response nor physics, the entity is simply put down.
void ThrowHandler::Throw(const Vector3& impulse) {
    Entity* entity = CarriedBy(m_latch);
    if (entity == nullptr) {
        return;
    }
    // Held across the put-down, which may let the last other reference go.
    KRIntrusivePointer<Entity> keep(entity);
    // Taken off the cursor before the impulse: applied earlier, it would act on bodies the mover
    // still holds.
    EndThrow(EntityHandle(entity, nullptr));
    const KRPropertyValueRef* held =
        entity->GetPropertyMap() != nullptr
            ? entity->GetPropertyMap()->Get(StringToken("ThrowResponse"))
            : nullptr;
    const auto* response =
        PayloadAs<ThrowResponseValue>(held != nullptr ? held->GetValue() : nullptr);
    if (response != nullptr && response->Get() != nullptr) {
        response->Get()->Throw(*entity, impulse);
        return;
    }
    if (IPhysicsComponent* physics = entity->GetPhysicsComponent()) {
        physics->ApplyImpulse(impulse);
    }
}

// A fling's speed would carry the well's item off where the player never sees it land.
void ThrowHandler::PutDownWhereLetGo(Entity& entity) {
    KRIntrusivePointer<Entity> keep(&entity);
    EndThrow(EntityHandle(&entity, nullptr));
    if (IPhysicsComponent* physics = entity.GetPhysicsComponent()) {
        // Adds the opposite of the average velocity: at (3, 0, -1) the change is (-3, 0, 1), which
        // brings the average to zero. It follows the take-off, so speed gained from being carried
        // is cancelled too.
        physics->ApplyVelocityChange(-physics->AverageLinearVelocity());
    }
}

void ThrowHandler::OnMessage(KRMessage* message) {
    const KRPropertyMap* payload = PayloadOf(message);
    Entity* carried = CarriedBy(m_latch);
    // Only the item in hand can be thrown this way; a message for any other entity is ignored.
    if (payload == nullptr || carried == nullptr || HandleOf(*payload).Get() != carried) {
        return;
    }
    const Vector3* impulse = KRPropertyMap::FindValue<Vector3>(*payload, StringToken("Impulse"));
    // The impulse is used as sent, without the pick-ray turn that Update makes. A message without
    // one still ends the carry.
    Throw(impulse != nullptr ? *impulse : Vector3());
}

PointerForceListener::PointerForceListener(KRMessageManager* messages,
                                           IPointerEntityLookup* entities, const HitRecord* record)
    : KRUListener(messages), m_entities(entities), m_record(record) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ApplyPointerForceToObject, this);
    }
}

PointerForceListener::~PointerForceListener() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::ApplyPointerForceToObject, this);
    }
}

// Pushes the entity named by GUID against the normal of the recorded hit: normal (0, 1, 0) with
// magnitude 5 gives the impulse (0, -5, 0). The record must still hold a living entity, or nothing
// is pushed. A missing ForceMagnitude leaves 0 and so a zero impulse.
void PointerForceListener::OnMessage(KRMessage* message) {
    const KRPropertyMap* payload = PayloadOf(message);
    Entity* entity = payload != nullptr ? FindByGuid(m_entities, *payload) : nullptr;
    if (entity == nullptr || m_record == nullptr || m_record->entity.Get() == nullptr) {
        return;
    }
    float magnitude = 0.0f;
    KRPropertyMap::GetFloat(*payload, StringToken("ForceMagnitude"), magnitude);
    if (IPhysicsComponent* physics = entity->GetPhysicsComponent()) {
        physics->ApplyImpulse(-m_record->normal * magnitude);
    }
}

namespace {

// The event under key in the first "EntitySoundData" entry that has it.
bool FindEntitySound(Entity& entity, const StringToken& key, StringToken& event) {
    IKRPropertyContainer* map = entity.GetPropertyMap();
    if (map == nullptr) {
        return false;
    }
    KRIntrusivePointer<KRPropertyVector> list =
        rule_description::ReadVector(*map, StringToken("EntitySoundData"));
    if (list == nullptr) {
        return false;
    }
    // Entries are tried in list order and the first with the key wins; those that hold no map are
    // passed over.
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = rule_description::HeldMap(list->HolderAt(i));
        if (entry != nullptr && KRPropertyMap::GetStringToken(*entry, key, event)) {
            return true;
        }
    }
    return false;
}

} // namespace

EntitySoundListener::EntitySoundListener(KRMessageManager* messages, ISoundSystem* sound,
                                         IPointerEntityLookup* entities)
    : KRUListener(messages), m_sound(sound), m_entities(entities) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::PutEntityOnCursor, this);
        messages->Subscribe(MsgType::PlaySoundFromEntityData, this);
        messages->Subscribe(MsgType::ApplyGlobalSoundEventFromEntityData, this);
    }
}

EntitySoundListener::~EntitySoundListener() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::PutEntityOnCursor, this);
        GetManager()->Unsubscribe(MsgType::PlaySoundFromEntityData, this);
        GetManager()->Unsubscribe(MsgType::ApplyGlobalSoundEventFromEntityData, this);
    }
}

void EntitySoundListener::OnMessage(KRMessage* message) {
    const KRPropertyMap* payload = PayloadOf(message);
    if (payload == nullptr || m_sound == nullptr) {
        return;
    }
    StringToken event;
    // This message names its entity under "Entity" and the sound key is fixed, whereas the other
    // two give a GUID and the key to look up. Hence it is handled before the GUID lookup. The
    // player is not checked, so any player's pick-up is heard.
    if (message->GetTypeId() == MsgType::PutEntityOnCursor) {
        Entity* entity = EntityNamedIn(*payload, StringToken("Entity"));
        if (entity != nullptr &&
            FindEntitySound(*entity, StringToken("EntityPickUpSound"), event)) {
            m_sound->PostGlobalEvent(event);
        }
        return;
    }
    Entity* entity = FindByGuid(m_entities, *payload);
    StringToken key;
    if (entity == nullptr ||
        !KRPropertyMap::GetStringToken(*payload, StringToken("EntitySoundDataKey"), key) ||
        !FindEntitySound(*entity, key, event)) {
        return;
    }
    if (message->GetTypeId() == MsgType::ApplyGlobalSoundEventFromEntityData) {
        m_sound->PostGlobalEvent(event);
        return;
    }
    const Matrix44* transform =
        KRPropertyMap::FindValue<Matrix44>(*payload, StringToken("Transform"));
    // Without a "Transform" the identity is used, which puts the sound at (0, 0, 0) with (0, 0, 1)
    // as the second vector. Row 3 is the position and row 2 the matrix's z axis.
    const Matrix44& at = transform != nullptr ? *transform : Matrix44::Identity();
    m_sound->PostEvent(event, Vector3{at.At(3, 0), at.At(3, 1), at.At(3, 2)},
                       Vector3{at.At(2, 0), at.At(2, 1), at.At(2, 2)});
}
