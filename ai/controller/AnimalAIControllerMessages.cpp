/*
 * Turns the messages an animal hears into changes to its perception records, shared values and
 * spawned things, and into further messages. A message is offered to four groups of handlers in
 * turn, and the first that claims its type ends the search. Subjects arrive as a handle, a GUID or
 * a perception type, which small readers resolve to an entity or record. Sending can run handlers
 * that drop a record, so the put-down and eating steps look it up again by id before going on.
 * Several payload maps are members that are refilled for each send.
 */
#include "ai/controller/AnimalAIController.h"
#include "ai/controller/SensesKeys.h"
#include "ai/touch/MovementInfo.h"
#include "core/util/IRandomGenerator.h"
#include "messages/AnimalMessages.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "messages/TwoEntityMessage.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/HeadlookInfo.h"
#include "world/controllers/DescriptionReads.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>

using namespace senses_keys;
using rule_description::ReadBool;
using rule_description::ReadFloat;
using rule_description::ReadInt;
using rule_description::ReadToken;

namespace {

// The flag is tested before the static cast, which checks nothing itself. A null result means
// either another kind of message or a map message without a map; callers treat both as a missing
// payload.
KRPropertyMap* PayloadOf(const KRMessage& message) {
    return message.IsPropertyMapMessage()
               ? static_cast<const KRPropertyMapMessage&>(message).GetPayload()
               : nullptr;
}

Vector3 PositionOf(const Entity& entity) {
    Vector3 p;
    entity.GetPosition(p.x, p.y, p.z);
    return p;
}

} // namespace

// Accepts either of two message classes. The range is checked here because callers use the result
// as an index into the update types. The out value is already written when an out-of-range type is
// refused, so it counts only when the result is true.
bool AnimalAIController::TypeFromMessage(const KRMessage& message, int32_t& type) {
    if (const auto* interest = dynamic_cast<const InterestTypeMessage*>(&message)) {
        type = interest->GetInterestType();
    } else if (const auto* value = dynamic_cast<const IntMessage*>(&message)) {
        type = value->GetValue();
    } else {
        return false;
    }
    if (type < 0 || type >= kPerceptionInfoSlotCount) {
        ReportPropertyError("Perception type %d is out of range; the message is ignored", type);
        return false;
    }
    return true;
}

// A handle takes precedence: when the message carries one that no longer resolves, the result is
// null and the payload is not consulted. Without a handle, the payload's "GUID" is looked up in
// the world, which gives null when there is no world service.
Entity* AnimalAIController::EntityOf(const KRMessage& message) const {
    if (const auto* handle = dynamic_cast<const EntityHandleMessage*>(&message)) {
        return handle->GetEntityHandle().Get();
    }
    const KRPropertyMap* payload = PayloadOf(message);
    if (payload == nullptr || !rule_description::Has(*payload, kGUID)) {
        return nullptr;
    }
    const uint32_t guid = rule_description::ReadUnsigned(*payload, kGUID, 0);
    return m_services.world != nullptr ? m_services.world->FindEntityByGUID(guid) : nullptr;
}

// A group answers true for a type it owns even when it found the contents unusable, so a malformed
// message is not offered to the groups after it. A type that no group claims is dropped silently.
void AnimalAIController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (HandleCursorAndObjects(type, *message) || HandlePointsAndBody(type, *message) ||
        HandleFoodAndSpawns(type, *message)) {
        return;
    }
    HandleWorldNotices(type, *message);
}

bool AnimalAIController::HandleCursorAndObjects(int32_t type, KRMessage& message) {
    if (type == MsgType::CursorIsOverEntity) {
        if (const KRPropertyMap* payload = PayloadOf(message)) {
            OnCursorOver(*payload);
        }
    } else if (type == MsgType::EntityLookingAtMe || type == MsgType::EntityNotLookingAtMe) {
        // The looker as its handle, or as the payload's "GUID".
        const KRPropertyMap* payload = PayloadOf(message);
        // Separates two failures: a message that names nobody is reported, while a looker that is
        // named but has left the world or has no record is passed over silently below.
        if (dynamic_cast<const EntityHandleMessage*>(&message) == nullptr &&
            (payload == nullptr || !rule_description::Has(*payload, kGUID))) {
            ReportPropertyError("A look at an animal names no \"GUID\"; it is ignored");
            return true;
        }
        Entity* looker = EntityOf(message);
        if (PerceptionInfo* record =
                looker != nullptr ? FindPerceptionInfo(looker->GetGUID()) : nullptr) {
            record->lookingAtMe = type == MsgType::EntityLookingAtMe;
        }
    } else if (type == MsgType::PlayerClickedGeneral) {
        OnPlayerClicked(message, 10);
    } else if (type == MsgType::PlayerClickedScanning) {
        OnPlayerClicked(message, 51);
    } else if (type == MsgType::PlayerClickedWithTool) {
        OnPlayerClicked(message, 54);
    } else if (type == MsgType::PlayerClickedSleepThoughtBubble) {
        StringTokenMessage reaction(MsgType::TriggerReaction, kForceSleep);
        SendToAnimal(reaction);
    } else if (type == MsgType::SolicitGrooming) {
        RaiseAttentionEvent(23);
    } else if (type == MsgType::SolicitWashing) {
        RaiseAttentionEvent(24);
    } else if (type == MsgType::ExitGrooming || type == MsgType::GeneratedBigRoar) {
        // Heard, and nothing to do.
    } else if (type == MsgType::AttentionActivated) {
        ShowAlert();
    } else if (type == MsgType::ObjectPickedUp || type == MsgType::ObjectPutDown) {
        Entity* entity = EntityOf(message);
        if (entity == nullptr) {
            return true;
        }
        // Collected before the entity itself is handled, because a put-down can raise an attention
        // event whose handlers may change what is attached. Handles are kept instead of pointers,
        // so a child that is gone by its turn is skipped.
        std::vector<EntityHandle> attached;
        if (m_services.attachments != nullptr) {
            m_services.attachments->CollectHeld(*entity, attached);
        }
        if (type == MsgType::ObjectPickedUp) {
            OnPickedUp(*entity);
        } else {
            OnPutDown(*entity, true);
        }
        for (const EntityHandle& handle : attached) {
            if (Entity* child = handle.Get()) {
                if (type == MsgType::ObjectPickedUp) {
                    OnPickedUp(*child);
                } else {
                    OnPutDown(*child, true);
                }
            }
        }
    } else if (type == MsgType::IncomingObject) {
        Entity* entity = EntityOf(message);
        if (PerceptionInfo* record =
                entity != nullptr ? FindPerceptionInfo(entity->GetGUID()) : nullptr) {
            // Also clears the flag: an object reported at speed 0.9 ends up not incoming, one at
            // exactly 1.0 does.
            record->incoming = record->speed >= 1.0f;
        }
    } else if (type == MsgType::WorldWasTouched) {
        const auto* touched = dynamic_cast<const WorldTouchedMessage*>(&message);
        const KRPropertyMap* payload = PayloadOf(message);
        if (payload == nullptr || !rule_description::Has(*payload, kGUID)) {
            return true;
        }
        if (PerceptionInfo* record =
                FindPerceptionInfo(rule_description::ReadUnsigned(*payload, kGUID, 0))) {
            // The tap count becomes the strength as it is, so three recent taps give 3.0. A
            // message of another class that still names a "GUID" resets the strength to 0.
            record->TouchStrength =
                touched != nullptr ? static_cast<float>(touched->GetRecentTapCount()) : 0.0f;
        }
    } else if (type == MsgType::CollisionDetected) {
        if (const auto* contact = dynamic_cast<const TwoEntityMessage*>(&message)) {
            OnCollision(*contact);
        }
    } else if (type == MsgType::EntityAddedToWorld) {
        if (const auto* added = dynamic_cast<const EntityHandleMessage*>(&message)) {
            ConsiderEntity(added->GetEntityHandle());
        }
    } else if (type == MsgType::EntityRemovedFromWorld) {
        if (const auto* removed = dynamic_cast<const EntityHandleMessage*>(&message)) {
            RemovePerceptionsOf(removed->GetEntityHandle());
        }
    } else if (type == MsgType::EntityPutInGraveyard) {
        Entity* entity = EntityOf(message);
        Entity* animal = Animal();
        // Only the entity this animal holds matters; any other one put in the graveyard leaves the
        // attachment alone.
        if (entity != nullptr && animal != nullptr && m_services.attachments != nullptr &&
            m_services.attachments->FindHeld(*animal) == entity) {
            SendEvent(kAttachmentDisable);
        }
    } else if (type == MsgType::AddPerceptionInfoUpdateTypes ||
               type == MsgType::RemovePerceptionInfoUpdateTypes) {
        if (const KRPropertyMap* payload = PayloadOf(message)) {
            SetUpdateTypes(*payload, type == MsgType::AddPerceptionInfoUpdateTypes);
        }
    } else if (type == MsgType::TopNeedIsCritical) {
        const auto* value = dynamic_cast<const BoolMessage*>(&message);
        const bool critical = value != nullptr && value->GetValue();
        // The type is refreshed only while the need is critical. Its current record is dropped
        // when that ends, since the slot would otherwise go on naming a record chosen for a need
        // that has passed. A message that is not a bool counts as not critical.
        m_updateTypes[kTypeNeedSatisfyingAmbient] = critical;
        if (!critical) {
            SetCurrent(kTypeNeedSatisfyingAmbient, nullptr);
        }
    } else if (type == MsgType::OperateOnMe) {
        OnOperateOnMe(message);
    } else if (type == MsgType::AnimalShakingToy) {
        OnShakingToy();
    } else if (type == MsgType::NavRepChanged) {
        m_navigationChanged = true;
    } else if (type == MsgType::SetDockingDistancesFromObject) {
        OnDockingDistances(message);
    } else if (type == MsgType::PartialRouteComplete) {
        OnPartialRouteComplete();
    } else {
        return false;
    }
    return true;
}

bool AnimalAIController::HandlePointsAndBody(int32_t type, KRMessage& message) {
    if (type == MsgType::ActivatePointOfInterest) {
        OnActivatePointOfInterest(message);
    } else if (type == MsgType::DeactivatePointOfInterest) {
        // Clears the flee point together with the point of interest, but switches off refreshing
        // for the point of interest alone.
        SetCurrent(kTypePointOfInterest, nullptr);
        SetCurrent(kTypeFleePoint, nullptr);
        m_updateTypes[kTypePointOfInterest] = false;
    } else if (type == MsgType::ActivateLocomotionStartPoint) {
        OnActivateLocomotionStart(message);
    } else if (type == MsgType::DeactivateLocomotionStartPoint) {
        SetCurrent(kTypeLocomotionStart, nullptr);
        m_updateTypes[kTypeLocomotionStart] = false;
    } else if (type == MsgType::StartFall) {
        // The start position is taken when the fall begins, as the animal moves away from it
        // afterwards. With the animal gone the old position stays, though the fall still counts as
        // started.
        if (Entity* animal = Animal()) {
            m_fallStart = PositionOf(*animal);
        }
        m_fallStarted = true;
    } else if (type == MsgType::EndFall) {
        // Both fall flags are lowered before the event is raised, so its handlers already see the
        // animal as landed.
        SetShared(kFalling, false);
        m_fallStarted = false;
        RaiseAttentionEvent(44);
    } else if (type == MsgType::EntityInWater) {
        OnEntityInWater();
    } else if (type == MsgType::EntityOutOfWater) {
        // Testing the shared value first makes the sound play once per stay in the water, however
        // often the message is repeated.
        if (Shared(kInWater)) {
            PlaySoundFromEntityMessage emerge(kEmergeSound, m_animalId);
            SendToAnimal(emerge);
            SetShared(kInWater, false);
        }
    } else if (type == MsgType::TouchWorld) {
        OnTouchWorld(message);
    } else if (type == MsgType::EntityBuiltOn) {
        OnEntityBuiltOn(message);
    } else {
        return false;
    }
    return true;
}

bool AnimalAIController::HandleFoodAndSpawns(int32_t type, KRMessage& message) {
    if (type == MsgType::CheckAttachFood) {
        OnCheckAttachFood();
    } else if (type == MsgType::FoodAboutToBeEaten) {
        OnFoodAboutToBeEaten();
    } else if (type == MsgType::SpawnStolenEntity) {
        SpawnFromList(m_steal, m_stealBone);
    } else if (type == MsgType::SpawnOfferedEntity) {
        OnSpawnOffered();
    } else if (type == MsgType::SpawnPoopEntity) {
        DropPoop();
    } else if (type == MsgType::EnableGrabOffering) {
        // The handle is cleared after use, so one offer is answered once and a second message does
        // nothing. A message that carries no bool disables grabbing.
        if (Entity* offered = m_offered.Get()) {
            const auto* value = dynamic_cast<const BoolMessage*>(&message);
            KRPropertyMap::SetBool(*offered, kGrabObjectEnabled,
                                   value != nullptr && value->GetValue());
            m_offered.Clear();
        }
    } else if (type == MsgType::EnableGrabPerceptionObject) {
        const KRPropertyMap* payload = PayloadOf(message);
        const int32_t perception = payload != nullptr
                                       ? ReadInt(*payload, kPerceptionInfoType, kPerceptionInfoNone)
                                       : kPerceptionInfoNone;
        // A missing payload or a payload without a type reads as none and ends here without a
        // report. This also guarantees that the payload is not null where it is dereferenced
        // below.
        if (perception == kPerceptionInfoNone) {
            return true;
        }
        if (perception < 0 || perception >= kPerceptionInfoSlotCount) {
            ReportPropertyError("Perception type %d is out of range; the message is ignored",
                                perception);
            return true;
        }
        if (Entity* entity = CurrentEntity(perception)) {
            KRPropertyMap::SetBool(*entity, kGrabObjectEnabled,
                                   ReadBool(*payload, kBoolValue, true));
        }
    } else if (type == MsgType::ShowOfferingResults) {
        // Works from the description kept when the offer was spawned, not from the entity, so the
        // text can still be shown after the offered handle has been cleared.
        if (!m_offeredDescription.IsEmpty() && m_general) {
            KRPropertyMap::SetStringToken(*m_general, kDescriptionLocID, m_offeredDescription);
            KRPropertyMapMessage popup(MsgType::ShowTextPopUp, m_general.Get());
            Send(popup);
        }
    } else if (type == MsgType::EnterTugOfWar) {
        OnTugOfWar(message, true);
    } else if (type == MsgType::GrabAttachedObject) {
        // Outside a magic moment the grab is ignored. Inside one it makes the same checks as a tug
        // of war, but raises no attention event.
        if (Shared(kInMagicMoment)) {
            OnTugOfWar(message, false);
        }
    } else if (type == MsgType::DeleteAttachedObject) {
        Entity* animal = Animal();
        // Once the exhibit is being left, the held object is neither detached nor removed.
        if (m_exitingExhibit || animal == nullptr || m_services.attachments == nullptr) {
            return true;
        }
        if (Entity* held = m_services.attachments->FindHeld(*animal)) {
            SendEvent(kAttachmentDisable);
            GuidMessage remove(MsgType::RemoveSpawnedEntity, static_cast<int32_t>(held->GetGUID()));
            Send(remove);
        }
    } else {
        return false;
    }
    return true;
}

bool AnimalAIController::HandleWorldNotices(int32_t type, KRMessage& message) {
    if (type == MsgType::PlayerAccept) {
        SetShared(kInMagicMoment, true);
    } else if (type == MsgType::MagicMomentStarted) {
        // Tells whose moment it is by order: an animal that heard PlayerAccept first has its own
        // flag set and takes the start as its own, while the others note that another animal is in
        // one. The switch to the stage view camera lowers both flags.
        if (!Shared(kInMagicMoment)) {
            SetShared(kOtherAnimalInMagicMoment, true);
        }
    } else if (type == MsgType::SwitchToStageViewCamera) {
        SetShared(kInMagicMoment, false);
        SetShared(kOtherAnimalInMagicMoment, false);
    } else if (type == MsgType::TriggerAnimalScare) {
        OnTriggerScare();
    } else if (type == MsgType::BroadcastDynamicBoolVarChange) {
        OnBroadcastBool(message);
    } else if (type == MsgType::SettingActivated) {
        OnSettingActivated();
    } else if (type == MsgType::ExitingExhibit) {
        m_exitingExhibit = true;
    } else if (type == MsgType::SetupAnimalsForChallenge) {
        OnSetupForChallenge(message);
    } else if (type == MsgType::AboutToSaveEntities) {
        OnAboutToSave();
    } else {
        return false;
    }
    return true;
}

void AnimalAIController::OnPickedUp(Entity& entity) {
    // Listed by id even when no record exists, because putting the entity down is accepted only
    // for ids in this list. Each pick-up adds an entry, and each put-down removes one.
    m_held.push_back(entity.GetGUID());
    if (PerceptionInfo* record = FindPerceptionInfo(entity.GetGUID())) {
        // The time restarts only on the change from not held to held, so a repeated pick-up does
        // not lose the time already counted.
        if (!record->HeldByPlayer) {
            record->timeHeldByPlayer = 0.0f;
        }
        record->LastHeldByPlayer = true;
        record->HeldByPlayer = true;
    }
}

void AnimalAIController::OnPutDown(Entity& entity, bool toyEvents) {
    PutDown(entity.GetGUID(), toyEvents);
}

// An id that was not picked up is ignored, so a stray put-down raises no toy event and changes no
// record. The id leaves the list before the event is raised, so a handler that puts the same
// entity down again, after a single pick-up, returns at once.
void AnimalAIController::PutDown(uintptr_t id, bool toyEvents) {
    auto held = std::find(m_held.begin(), m_held.end(), id);
    if (held == m_held.end()) {
        return;
    }
    m_held.erase(held);
    PerceptionInfo* record = FindPerceptionInfo(id);
    if (record == nullptr) {
        return;
    }
    if (toyEvents && record->type == kTypeToy) {
        // Copied out of the record, since the event is given its address and must not depend on a
        // record that its handlers may drop.
        const EntityHandle toy = record->entity;
        RaiseAttentionEvent(18, &toy);
        // The event's handlers may have dropped the record.
        record = FindPerceptionInfo(id);
        if (record == nullptr) {
            return;
        }
    }
    // Mirrors the pick-up: the same timer restarts when holding ends, so it measures the time
    // since the last change in either direction.
    if (record->HeldByPlayer) {
        record->timeHeldByPlayer = 0.0f;
    }
    record->LastHeldByPlayer = false;
    record->HeldByPlayer = false;
}

// The message's type does not name the point itself but the perception whose current entity
// supplies the place. The proxy is moved there once, and its own record then becomes the current
// point of interest. When that perception has no entity, the proxy and the earlier point stay as
// they were.
void AnimalAIController::OnActivatePointOfInterest(const KRMessage& message) {
    int32_t type = 0;
    if (!TypeFromMessage(message, type)) {
        return;
    }
    Entity* target = CurrentEntity(type);
    if (target == nullptr || m_pointOfInterestRecord == nullptr || m_services.entities == nullptr) {
        return;
    }
    m_pointOfInterest.MoveTo(*m_services.entities, PositionOf(*target));
    SetCurrent(kTypePointOfInterest, m_pointOfInterestRecord);
    m_updateTypes[kTypePointOfInterest] = true;
    m_pointOfInterestRecord->PositionChanged = true;
}

void AnimalAIController::OnActivateLocomotionStart(const KRMessage& message) {
    int32_t type = 0;
    if (!TypeFromMessage(message, type)) {
        return;
    }
    Entity* target = CurrentEntity(type);
    if (target == nullptr || m_locomotionStartRecord == nullptr || m_services.entities == nullptr) {
        return;
    }
    // For the animal itself the place comes from the behavior's reference transform, not from the
    // entity's position. The translation sits in row 3 of the matrix. Without a behavior component
    // the entity's position serves for this type too.
    Vector3 at = PositionOf(*target);
    if (type == kPerceptionInfoSelf && m_behavior) {
        Matrix44 reference;
        m_behavior->GetReferenceTransform(reference);
        at = Vector3(reference.At(3, 0), reference.At(3, 1), reference.At(3, 2));
    }
    m_locomotionStart.MoveTo(*m_services.entities, at);
    PerceptionInfo& record = *m_locomotionStartRecord;
    // The proxy has just been moved, so distances measured to its former place no longer hold.
    // Zeros let readers treat the animal as being at the start point before the record is next
    // refreshed.
    record.distance = 0.0f;
    record.headDistance = 0.0f;
    record.headDistanceIgnoreY = 0.0f;
    record.projectedHeadDistance = 0.0f;
    SetCurrent(kTypeLocomotionStart, &record);
    m_updateTypes[kTypeLocomotionStart] = true;
}

void AnimalAIController::OnEntityInWater() {
    Entity* animal = Animal();
    // The splash and its sound belong to the moment of entering, so they are skipped while the
    // shared value is already set. That value is set at the end in any case, also for an animal
    // that has no splash effect or no behavior component.
    if (!Shared(kInWater) && !m_splash.IsEmpty() && m_behavior && animal != nullptr) {
        const Vector3 at = PositionOf(*animal);
        // Starts at the animal's own position, which is where the splash appears when there is no
        // water service.
        Vector3 surface = at;
        if (m_services.water != nullptr) {
            m_services.water->FindWaterSurface(at, surface);
        }
        Matrix44 transform;
        transform.Translation(surface.x, surface.y, surface.z);
        ParticleTriggerAtTransformEventMessage splash(m_splash, transform, false);
        Send(splash);
        PlaySoundFromEntityMessage sound(kSplashSound, m_animalId);
        SendToAnimal(sound);
    }
    SetShared(kInWater, true);
}

void AnimalAIController::OnTouchWorld(const KRMessage& message) {
    const KRPropertyMap* payload = PayloadOf(message);
    Entity* animal = Animal();
    if (payload == nullptr || animal == nullptr || !m_general) {
        return;
    }
    // Clones, so that later writes into the general payload leave the sender's values alone.
    KRIntrusivePointer<KRPropertyMap> copy(
        static_cast<const KRPropertyMapMessage&>(message).CopyPayload());
    // Merges the sender's entries into the general payload: a key that is already there is
    // replaced, and keys the sender did not name keep their earlier values.
    if (copy) {
        for (int32_t i = 0; i < copy->Count(); ++i) {
            const KRPropertyMapEntry& entry = copy->Entries()[i];
            m_general->Set(entry.key, entry.holder);
        }
    }
    // Written after the merge, so the animal's position replaces any position the sender put in
    // the payload.
    KRPropertyMap::SetVector3(*m_general, kPosition, PositionOf(*animal));
    KRPropertyMapMessage touch(MsgType::TouchWorld, m_general.Get());
    Send(touch);
}

void AnimalAIController::OnEntityBuiltOn(const KRMessage& message) {
    if (!m_behavior) {
        return;
    }
    // Sent ahead of the events below, so that behavior events are enabled before the first of them
    // arrives.
    KRMessage enable(MsgType::EnableAllBehaviorEvents);
    SendToAnimal(enable);
    const auto* token = dynamic_cast<const StringTokenMessage*>(&message);
    // A token in the message replaces the whole default pair. Without one, or with an empty one,
    // the animal gets the transition to standing first and idle second.
    if (token == nullptr || token->GetValue().IsEmpty()) {
        SendEvent(kTransitionStand);
        SendEvent(kIdle);
    } else {
        SendEvent(token->GetValue());
    }
}

void AnimalAIController::OnCheckAttachFood() {
    PerceptionInfo* record = Current(kTypeFood);
    Entity* food = record != nullptr ? record->entity.Get() : nullptr;
    if (food == nullptr) {
        return;
    }
    // Both pointers may have changed after this call; on false the food must not be used any more.
    if (!ReleaseFoodFromCluster(record, food)) {
        return;
    }
    Entity* animal = Animal();
    // Stops the behavior when food that should be attached is not on this animal. Without an
    // attachment service it counts as not attached; food that cannot be attached is left alone.
    if (record->attachable && animal != nullptr &&
        (m_services.attachments == nullptr ||
         !m_services.attachments->IsAttachedTo(*food, *animal))) {
        SendEvent(kStop);
    }
}

void AnimalAIController::OnFoodAboutToBeEaten() {
    PerceptionInfo* record = Current(kTypeFood);
    Entity* food = record != nullptr ? record->entity.Get() : nullptr;
    if (food == nullptr) {
        return;
    }
    if (!ReleaseFoodFromCluster(record, food)) {
        return;
    }
    Entity* animal = Animal();
    const bool attached = animal != nullptr && m_services.attachments != nullptr &&
                          m_services.attachments->IsAttachedTo(*food, *animal);
    // Food is eaten only as part of the animal's own interaction, and attachable food must also be
    // attached, unless the animal is in water or the player holds the food. Attachable food lying
    // on dry ground therefore ends in a stop, while the same food in the player's hand is eaten.
    if (record->partOfMyInteraction &&
        (!record->attachable || Shared(kInWater) || record->HeldByPlayer || attached)) {
        EatFood(*record, *food);
    } else {
        SendEvent(kStop);
    }
}

// The record must not be null on entry. The id is noted before the throw and compared afterwards,
// because another food may have become current meanwhile: the record then names the new one, the
// food is null and the result is false, so the caller does not go on with a food it had not
// checked.
bool AnimalAIController::ReleaseFoodFromCluster(PerceptionInfo*& record, Entity*& food) {
    const uintptr_t id = record->entity.GetId();
    ReleaseFromCluster(*record);
    // The throw's handlers may have taken the food out of the world, and its record with it.
    record = Current(kTypeFood);
    food = record != nullptr && record->entity.GetId() == id ? record->entity.Get() : nullptr;
    return food != nullptr;
}

void AnimalAIController::EatFood(PerceptionInfo& record, Entity& food) {
    // Kept by value, because the record may be gone by the time the interaction messages and the
    // last lookup need it.
    const EntityHandle handle = record.entity;
    SendEvent(kAttachmentDisable);
    // The description and the success flag are written before the messages go out, so their
    // handlers can already read them.
    KRPropertyMap::SetUnicodeString(*m_variables, kLastFoodDescription, food.GetDescriptionName());
    KRPropertyMap::SetBool(*m_variables, kBehaviorSucceeded, true);
    KRMessage eaten(MsgType::FoodBeingEaten);
    SendToAnimal(eaten);
    if (m_interaction) {
        KRPropertyMap::SetEntityHandle(*m_interaction, kSecondEntity, handle);
        KRPropertyMapMessage eating(MsgType::EatingFood, m_interaction.Get());
        Send(eating);
        KRPropertyMapMessage end(MsgType::EndEntityInteraction, m_interaction.Get());
        Send(end);
    }
    // The messages' handlers may have dropped the record.
    if (PerceptionInfo* still = FindPerceptionInfo(handle.GetId())) {
        // Ends the food's part in the interaction, so another notice for the same record leads to
        // a stop and not to a second meal.
        still->partOfMyInteraction = false;
    }
}

void AnimalAIController::OnSpawnOffered() {
    m_offered = SpawnFromList(m_offer, m_offerBone);
    Entity* offered = m_offered.Get();
    if (offered == nullptr) {
        return;
    }
    // Read now and kept apart from the handle, since the results text may be asked for after the
    // entity is no longer tracked.
    m_offeredDescription = ReadToken(*offered, kDescriptionLocID, StringToken());
    EntityHandleMessage notice(MsgType::EntityOffered, m_offered);
    Send(notice);
    // Resolved again because the notice's handlers may have removed the entity or already answered
    // with EnableGrabOffering. That answer clears the handle, so its choice is not overwritten
    // here.
    if (Entity* still = m_offered.Get()) {
        KRPropertyMap::SetBool(*still, kGrabObjectEnabled, false);
    }
}

void AnimalAIController::OnTugOfWar(const KRMessage& message, bool attentionEvent) {
    const KRPropertyMap* payload = PayloadOf(message);
    if (payload == nullptr || !rule_description::Has(*payload, kGUID)) {
        ReportPropertyError("A tug of war names no \"GUID\"; it is ignored");
        return;
    }
    Entity* entity = EntityOf(message);
    Entity* animal = Animal();
    // The message may concern something another animal holds, so only an entity attached to this
    // animal goes on.
    if (entity == nullptr || animal == nullptr || m_services.attachments == nullptr ||
        !m_services.attachments->IsAttachedTo(*entity, *animal)) {
        return;
    }
    if (Shared(kInMagicMoment)) {
        KRMessage grabbing(MsgType::PlayerGrabbingAttachedObject);
        SendToAnimal(grabbing);
    }
    if (attentionEvent) {
        RaiseAttentionEvent(50);
    }
}

void AnimalAIController::OnSettingActivated() {
    // The countdown is 1 without an initial behavior. With one it is a random value from 2 to 5,
    // or 2 when there is no random generator, which leaves the behavior more time.
    m_enterExhibit = 1.0f;
    const StringToken initial = ReadToken(*m_variables, kInitialBehavior, StringToken());
    if (!initial.IsEmpty()) {
        SendEvent(initial);
        m_enterExhibit =
            m_services.random != nullptr ? m_services.random->RandomFloat(2.0f, 5.0f) : 2.0f;
    }
    LinkAll();
    m_settingActive = true;
    LogSummary();
}

void AnimalAIController::LinkAll() {
    for (PerceptionInfo* record : m_records) {
        m_set->LinkParent(*record, m_services.movement);
    }
}

void AnimalAIController::OnSetupForChallenge(const KRMessage& message) {
    const KRPropertyMap* payload = PayloadOf(message);
    // A payload without the key leaves the current challenge alone. A key with a value other than
    // 1, 2 or 3 stores the empty token and so removes an earlier challenge.
    if (payload == nullptr || !rule_description::Has(*payload, kPerformanceType)) {
        return;
    }
    StringToken challenge;
    switch (ReadInt(*payload, kPerformanceType, 0)) {
    case 1:
        challenge = kGrooming;
        break;
    case 2:
        challenge = kHealing;
        break;
    case 3:
        challenge = kScavengerHunt;
        break;
    default:
        break;
    }
    KRPropertyMap::SetStringToken(*m_variables, kCurrentChallenge, challenge);
}

void AnimalAIController::OnAboutToSave() {
    IKRPropertyContainer* setting =
        m_services.world != nullptr ? m_services.world->GetSettingMap() : nullptr;
    Entity* animal = Animal();
    if (setting == nullptr || animal == nullptr ||
        !ReadBool(*setting, kAdultsProhibitedFromExhibit, false)) {
        return;
    }
    // Takes the nursery scale back out of the entity's scale: 0.3 with a nursery scale of 0.6
    // becomes 0.5. A missing nursery scale reads as 0 and is caught by the threshold, which also
    // keeps the division away from values near zero.
    const float nursery = owner_reads::Float(*m_variables, kNurseryAnimalScale, 0.0f);
    if (std::fabs(nursery) <= kThreshold) {
        return;
    }
    KRPropertyMap::SetFloat(*animal, kEntityScale,
                            owner_reads::Float(*animal, kEntityScale, 1.0f) / nursery);
}

void AnimalAIController::OnBroadcastBool(const KRMessage& message) {
    const KRPropertyMap* payload = PayloadOf(message);
    if (payload == nullptr) {
        return;
    }
    const StringToken key = ReadToken(*payload, kVarToSet, StringToken());
    if (key.IsEmpty()) {
        return;
    }
    const KRPropertyValueRef* holder = m_variables->Get(key);
    // Only a value of another type is protected from being overwritten. A key that is absent, or
    // present without a value, passes the test and receives the bool.
    if (holder != nullptr && holder->GetValue() != nullptr &&
        PayloadAs<BoolPropertyValue>(holder->GetValue()) == nullptr) {
        ReportPropertyError("\"BroadcastDynamicBoolVarChange\": \"%s\" holds no bool; it is left "
                            "unchanged",
                            key.CStr());
        return;
    }
    // A broadcast that names a variable but carries no value sets it to true.
    KRPropertyMap::SetBool(*m_variables, key, ReadBool(*payload, kVarValueBool, true));
}

void AnimalAIController::OnShakingToy() {
    Entity* toy = CurrentEntity(kTypeHeldObject);
    if (toy == nullptr) {
        return;
    }
    m_shakeOperators.clear();
    std::vector<KRPropertyValueRef*> holders;
    toy->CollectIfPresent(kOnAnimalShakeOperator, holders);
    // The operators are gathered with references of their own before the first one runs, since
    // applying one may change the toy's properties, from which they were read.
    for (KRPropertyValueRef* holder : holders) {
        const auto* op =
            PayloadAs<OperatorObjectValue>(holder != nullptr ? holder->GetValue() : nullptr);
        if (op != nullptr && op->Get() != nullptr) {
            m_shakeOperators.emplace_back(op->Get());
        }
    }
    // Holds the toy for the whole loop, as an operator may release the last other reference to it.
    KRIntrusivePointer<Entity> keep(toy);
    for (const auto& op : m_shakeOperators) {
        op->Apply(*toy);
    }
    m_shakeOperators.clear();
}

void AnimalAIController::OnDockingDistances(const KRMessage& message) {
    int32_t type = 0;
    if (!TypeFromMessage(message, type)) {
        return;
    }
    Entity* entity = CurrentEntity(type);
    if (entity == nullptr) {
        return;
    }
    KRPropertyMap::SetFloat(*m_variables, kObjectDockingDistance,
                            owner_reads::Float(*entity, kObjectDockingDistance, 0.0f));
    // The redocking value is looked for in three places: the object, then the animal's default,
    // then 4. An object with 9 gives 9; one without it gives 6 if the animal's default is 6, and 4
    // if there is none.
    const float redock = owner_reads::Float(*m_variables, kDefaultRedockDistanceSqr, 4.0f);
    KRPropertyMap::SetFloat(*m_variables, kObjectRedockDistanceSqr,
                            owner_reads::Float(*entity, kObjectRedockDistanceSqr, redock));
}

void AnimalAIController::OnPartialRouteComplete() {
    PerceptionInfo* record = Current(kTypeMoveTarget);
    // The reach is squared before it is compared: a reach of 2 covers a head distance value of
    // 3.5, since 4 is not less, but not one of 4.5. Only food and toys can pass; without a record,
    // or with one of another type, the event is raised and the countdown starts.
    const bool reachable =
        record != nullptr && (record->type == kTypeFood || record->type == kTypeToy) &&
        static_cast<float>(record->ReachResult) * static_cast<float>(record->ReachResult) >=
            record->headDistanceIgnoreY;
    if (reachable) {
        return;
    }
    RaiseAttentionEvent(52);
    KRPropertyMap::SetFloat(*m_variables, kPartialPathCountdown, 5.0f);
}

void AnimalAIController::OnOperateOnMe(const KRMessage& message) {
    const KRPropertyMap* payload = PayloadOf(message);
    IPropertyMapOperator* op =
        payload != nullptr ? DescriptionOperator(*payload, kOperator) : nullptr;
    if (op == nullptr) {
        ReportPropertyError("\"OperateOnMe\" carries no \"Operator\"; it is ignored");
        return;
    }
    if (Entity* animal = Animal()) {
        // The operator belongs to the payload, which its own work might release, so a reference is
        // held until it returns.
        KRIntrusivePointer<IPropertyMapOperator> keep(op);
        op->Apply(*animal);
    }
}

void AnimalAIController::OnTriggerScare() {
    Entity* other = CurrentEntity(kTypeAnimal);
    if (other == nullptr || !m_attentionPayload) {
        return;
    }
    const EntityHandle otherHandle = Current(kTypeAnimal)->entity;
    // The other animal is entered as the initiator and this one as the second entity, and the
    // event is sent to the other animal alone, which thus hears of a scare that starts with
    // itself.
    KRPropertyMap::SetInt(*m_attentionPayload, kAttentionEventType, 30);
    KRPropertyMap::SetEntityHandle(*m_attentionPayload, kInitiator, otherHandle);
    KRPropertyMap::SetEntityHandle(*m_attentionPayload, kSecondEntity, m_animal);
    KRPropertyMapMessage scare(MsgType::AttentionEventGenerated, m_attentionPayload.Get());
    if (KRMessageManager* messages = Messages()) {
        messages->SendToTarget(static_cast<int32_t>(other->GetGUID()), &scare);
    }
    // The payload is a member that outlives this call, so the initiator is set back to this animal
    // for later events.
    KRPropertyMap::SetEntityHandle(*m_attentionPayload, kInitiator, m_animal);
}
