/*
 * Turns what the player does with the cursor into stored flags, attention events and need
 * adjustments, and spawns entities at one of the animal's bones. Cursor and click payloads are
 * checked first, and one without its required key changes nothing. Both spawn paths run through
 * SelectSpawn, which leaves its choice in the shared m_spawnPayload and m_spawnDescription, so a
 * caller has to spawn before the next selection overwrites them. The thrown cluster likewise
 * travels in a member map, m_throw, that is refilled for each message.
 */
#include "ai/controller/AnimalAIController.h"
#include "ai/controller/SensesKeys.h"
#include "core/util/IRandomGenerator.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "render/system/ParamBlock.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/IPhysicsComponent.h"
#include "world/ParticleService.h"
#include "world/controllers/OwnerReads.h"

using namespace senses_keys;
using rule_description::ReadBool;
using rule_description::ReadFloat;
using rule_description::ReadInt;
using rule_description::ReadToken;

namespace {

constexpr int32_t kNeedHunger = 1;
constexpr int32_t kNeedPlay = 2;
// The highest trust that still shows the alert: at exactly 0.3 it appears, above that it does not.
constexpr float kAlertTrust = 0.3f;
// World height at which the downward ray of ProjectToGround ends, so a surface lower than this is
// not found.
constexpr float kGroundY = -1.0f;

} // namespace

// Resolves which entity the cursor brings, then either ends the contact or starts one and names
// the event after what is held. A payload without the cursor key says nothing about the cursor and
// leaves all state as it was.
void AnimalAIController::OnCursorOver(const IKRPropertyContainer& payload) {
    if (!rule_description::Has(payload, kCursorOver)) {
        return;
    }
    const bool over = ReadBool(payload, kCursorOver, false);
    if (over && !rule_description::Has(payload, kButtonIsDown)) {
        ReportPropertyError("\"CursorIsOverEntity\" without \"ButtonIsDown\" is ignored");
        return;
    }
    const bool down = ReadBool(payload, kButtonIsDown, false);

    Entity* entity = nullptr;
    PerceptionInfo* record = nullptr;
    if (rule_description::Has(payload, kEntityInHandGUID) && m_services.world != nullptr) {
        entity = m_services.world->FindEntityByGUID(
            rule_description::ReadUnsigned(payload, kEntityInHandGUID, 0));
        if (entity != nullptr) {
            record = FindPerceptionInfo(entity->GetGUID());
        }
    }
    // Reached when no GUID was given or it matched no entity. The cursor's own record then stands
    // in, and it may be missing too, so both pointers can still be null below.
    if (entity == nullptr) {
        record = Current(kTypeCursor);
        entity = record != nullptr ? record->entity.Get() : nullptr;
    }

    // Both flags have to hold: hovering with the button up ends the contact just as leaving the
    // animal does.
    if (!(over && down)) {
        if (record != nullptr) {
            record->CursorOver = false;
        }
        m_cursorOver = false;
        return;
    }
    StringToken name = kCursorOver;
    if (entity != nullptr) {
        if (record != nullptr) {
            record->CursorOver = true;
            record->timeSinceMouseOver = 0.0f;
        }
        m_cursorWithToy = false;
        m_cursorWithFood = false;
        // The type comes from the entity's own property and not from the record, so food and toys
        // are recognised even when the animal has no record of them.
        const int32_t type = ReadInt(*entity, kPerceptionInfoType, kPerceptionInfoNone);
        if (type == kTypeFood) {
            name = kCursorOverWithFood;
            Solicit(kNeedHunger, kNeedPlay, kSolicitHungerNeedAdjustment);
            m_cursorWithFood = true;
        } else if (type == kTypeToy) {
            name = kCursorOverWithToy;
            // A toy without a record still raises the event, but with an empty handle.
            const EntityHandle toy = record != nullptr ? record->entity : EntityHandle();
            RaiseAttentionEvent(17, &toy);
            Solicit(kNeedPlay, kNeedHunger, kSolicitPlayNeedAdjustment);
            m_cursorWithToy = true;
        }
    }
    // Runs without an entity as well; the event then keeps the plain cursor name chosen above.
    m_cursorOver = true;
    SendEvent(name);
}

void AnimalAIController::Solicit(int32_t need, int32_t other, const StringToken& key) {
    // The solicited need rises by the tuned amount, the other falls by a tenth of it.
    const float amount = ReadFloat(*m_variables, key, 0.0f);
    // With an amount of 0.5 the solicited need gets 0.5 and the other -0.05. An untuned key reads
    // as 0, and both messages still go out. The request to re-evaluate follows last, after both
    // adjustments.
    SendNeedAdjustment(need, amount);
    SendNeedAdjustment(other, -0.1f * amount);
    KRMessage reevaluate(MsgType::ReevaluateNeeds);
    SendToAnimal(reevaluate);
}

void AnimalAIController::OnPlayerClicked(const KRMessage& message, int32_t event) {
    if (Shared(kOtherAnimalInMagicMoment)) {
        return;
    }
    // The cast is valid only once the message has said that it carries a property map; any other
    // message leaves the payload null and is reported below.
    const KRPropertyMap* payload =
        message.IsPropertyMapMessage()
            ? static_cast<const KRPropertyMapMessage&>(message).GetPayload()
            : nullptr;
    if (payload == nullptr || !rule_description::Has(*payload, kPlayerID)) {
        ReportPropertyError("A click on an animal names no \"PlayerID\"; it is ignored");
        return;
    }
    // Stored before the event is raised, so that whatever reacts to the event can already read
    // which player clicked.
    if (Entity* animal = Animal()) {
        KRPropertyMap::SetInt(*animal, kLastPlayerClicked, ReadInt(*payload, kPlayerID, 0));
    }
    RaiseAttentionEvent(event);
}

// Trust that was never set reads as 0 and therefore shows the alert. The particle follows the bone
// the animal names for it, or else is triggered once at the animal's placement.
void AnimalAIController::ShowAlert() {
    if (ReadFloat(*m_variables, kTrust, 0.0f) > kAlertTrust) {
        return;
    }
    Entity* animal = Animal();
    if (animal == nullptr) {
        return;
    }
    static const UnicodeStringToken kAlert(u"Particles/Alert_noloop.psys");
    if (rule_description::Has(*animal, kAttentionParticleBoneName)) {
        ParticleAttachRequest attach(animal->GetGUID(), kAlert,
                                     ReadToken(*animal, kAttentionParticleBoneName, StringToken()),
                                     false);
        Send(attach);
        return;
    }
    ParticleTriggerAtTransformEventMessage alert(kAlert, animal->GetWorldMatrix(), false);
    Send(alert);
}

// Throws the whole cluster that a piece of food belongs to, not the piece: the parent GUID leads
// to the cluster, and the cluster's handle goes into the message. A GUID of 0 means no parent, and
// a parent not flagged as a food cluster is left alone.
void AnimalAIController::ReleaseFromCluster(const PerceptionInfo& food) {
    Entity* entity = food.entity.Get();
    if (entity == nullptr || m_services.world == nullptr || !m_throw) {
        return;
    }
    const uint32_t parent = rule_description::ReadUnsigned(*entity, kParentGUID, 0);
    if (parent == 0) {
        return;
    }
    Entity* cluster = m_services.world->FindEntityByGUID(parent);
    if (cluster == nullptr || !ReadBool(*cluster, kIsFoodCluster, false)) {
        return;
    }
    Vector3 eye;
    Vector3 look;
    // A failed pose query may have written to the vector, so it is reset before it serves as the
    // impulse.
    if (m_services.camera == nullptr || !m_services.camera->GetCameraPose(eye, look)) {
        look = Vector3();
    }
    KRPropertyMap::SetVector3(*m_throw, kImpulse, look);
    KRPropertyMap::SetEntityHandle(*m_throw, kEntityHandle, EntityHandle(cluster, nullptr));
    KRPropertyMapMessage thrown(MsgType::ThrowItem, m_throw.Get());
    Send(thrown);
}

// Draws an entry and fills the spawn payload with its description and the bone's transform. The
// payload is written only after every check has passed, so false means this call changed neither
// it nor m_spawnDescription.
bool AnimalAIController::SelectSpawn(const SpawnList& list, const StringToken& bone) {
    // An empty list, or one whose weights are all 0, has nothing to choose.
    if (list.totalWeight <= 0 || !m_spawnPayload) {
        return false;
    }
    // Without a random source the draw is 0, which picks the first entry with a weight above 0.
    const int32_t draw =
        m_services.random != nullptr ? m_services.random->RandomInt(0, list.totalWeight) : 0;
    const SpawnList::Entry* chosen = list.Choose(draw);
    Entity* animal = Animal();
    if (chosen == nullptr || animal == nullptr) {
        return false;
    }
    IBehaviorBones* bones = FindBehaviorBones(*animal);
    Matrix44 at;
    if (bones == nullptr || !bones->GetBoneWorldTransformByName(bone, at)) {
        return false;
    }
    KRPropertyMap::SetTransform(*m_spawnPayload, kTransform, at);
    // The description is kept in two forms: the token is handed to the poop pool directly, while
    // the spawner reads the wide text from the payload.
    m_spawnDescription = chosen->description;
    KRUnicodeString description;
    description.AssignNarrow(chosen->description.CStr());
    KRPropertyMap::SetUnicodeString(*m_spawnPayload, kDescription, description);
    return true;
}

// Returns an empty handle when there is no spawner, nothing could be selected or the spawner made
// nothing.
EntityHandle AnimalAIController::SpawnFromList(const SpawnList& list, const StringToken& bone) {
    if (m_services.spawner == nullptr || !SelectSpawn(list, bone)) {
        return EntityHandle();
    }
    Entity* made = m_services.spawner->Spawn(*m_spawnPayload);
    return made != nullptr ? EntityHandle(made, nullptr) : EntityHandle();
}

void AnimalAIController::DropPoop() {
    if (m_services.poop == nullptr || !SelectSpawn(m_poop, m_poopBone)) {
        return;
    }
    // SelectSpawn stored the bone's transform here; it is read back, lowered to the ground and
    // written again before the pool sees the payload.
    const Matrix44* at = KRPropertyMap::FindValue<Matrix44>(*m_spawnPayload, kTransform);
    Matrix44 transform = at != nullptr ? *at : Matrix44();
    ProjectToGround(transform);
    KRPropertyMap::SetTransform(*m_spawnPayload, kTransform, transform);
    m_services.poop->Spawn(m_spawnDescription, *m_spawnPayload);
}

// Row 3 of the matrix holds the position. Only its height is changed, so the rotation and the
// horizontal place stay those of the bone.
void AnimalAIController::ProjectToGround(Matrix44& transform) const {
    const Vector3 from(transform.At(3, 0), transform.At(3, 1), transform.At(3, 2));
    const Vector3 to(from.x, kGroundY, from.z);
    float fraction = 0.0f;
    // Without a hit the point keeps its height.
    if (m_services.caster == nullptr ||
        !m_services.caster->Cast(kCollisionLayerRayWorldOnly, from, to, fraction)) {
        return;
    }
    // The fraction runs from 0 at the starting point to 1 at kGroundY. From a height of 1 with a
    // hit at 0.25 the result is 1 + (-2) * 0.25 = 0.5.
    transform.At(3, 1) = from.y + (kGroundY - from.y) * fraction;
}
