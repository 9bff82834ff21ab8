/*
 * Runs one animal's performance at the point held in its perception slot, from the start message
 * through rewards to the end or a timeout. Messages enter through HandleMessage, which starts,
 * ends or triggers the performance, while Update counts the time since the start. The slot's
 * record is shared with other code, and the handlers of a sent message may remove it, so the
 * methods copy what they need first and look the slot up again afterwards. Two property maps are
 * refilled for each interaction or adjustment sent, so their values hold only for the message at
 * hand. A timer below zero means that no attempt is being timed.
 */
#include "ai/care/PerformanceController.h"

#include "ai/needs/NeedTracker.h"
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"
#include "world/OperatorEntityInteraction.h"

#include <cmath>
#include <cstdio>
#include <new>

using namespace rule_description;

namespace {

const StringToken kPerfKeyFirstEntity("FirstEntity");
const StringToken kPerfKeySecondEntity("SecondEntity");
const StringToken kPerfKeyInteractionType("EntityInteractionType");
const StringToken kPerfKeyValueFloat("VarValueFloat");
const StringToken kPerfKeyNeedToAdjust("NeedToAdjust");
const StringToken kPerfKeySwipe("SwipeMagnitude");
const StringToken kPerfKeyClickTransform("ClickTransform");
const StringToken kPerfKeyCheck("CheckPerformanceInteraction");
const StringToken kPerfKeySucceeded("BehaviorSucceeded");
const StringToken kPerfKeyHunger("HungerNeed");
const StringToken kPerfKeyPlay("PlayNeed");
const StringToken kPerfKeyRest("RestNeed");
const StringToken kPerfKeyEntityHandle("EntityHandle");
const StringToken kPerfKeyIntValue("IntValue");
const StringToken kPerfIdle("Idle");
const StringToken kPerfReactToObject("ReactToObject");
const char16_t* const kPerfHeartSystem = u"particles/HeartFeedback_Medium.psys";

// An id of 0 matches nothing, so two handles that both have id 0 do not count as the same entity.
bool SameEntity(const EntityHandle& a, const EntityHandle& b) {
    return a.GetId() != 0 && a.GetId() == b.GetId();
}

// Null when the message carries no property map, the payload is null or the key is absent, so
// callers need just one test. The pointer comes from the payload and is for use while the message
// is being handled.
const EntityHandle* FirstEntityOf(const KRMessage& message) {
    if (!message.IsPropertyMapMessage()) {
        return nullptr;
    }
    const KRPropertyMap* payload = static_cast<const KRPropertyMapMessage&>(message).GetPayload();
    return payload != nullptr
               ? payload->GetValueOrDefault<EntityHandle>(kPerfKeyFirstEntity, nullptr)
               : nullptr;
}

} // namespace

// Gives null when the animal is already gone or there is no table, because the constructor takes
// the table by reference. The non-throwing new also turns a failed allocation of the controller
// into null.
std::unique_ptr<PerformanceController>
PerformanceController::Create(const PerformanceServices& services, uint32_t owner,
                              const EntityHandle& animal, IKRPropertyContainer* table) {
    if (animal.Get() == nullptr || table == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<PerformanceController>(
        new (std::nothrow) PerformanceController(services, owner, animal, *table));
}

PerformanceController::PerformanceController(const PerformanceServices& services, uint32_t owner,
                                             const EntityHandle& animal,
                                             IKRPropertyContainer& table)
    : KRController(services.messages, owner), m_services(services), m_animal(animal),
      m_table(&table), m_performance(services.messages), m_adjustment(new KRPropertyMap()),
      m_interaction(new KRPropertyMap()), m_reaction(new KRPropertyMap()) {
    if (Entity* entity = animal.Get()) {
        // The "GUID" property wins over the entity's own id, which is just the fallback. The same
        // number is used to subscribe and to address the need, trust and energy adjustments, so
        // both must keep using m_guid.
        m_guid = ReadInt(*entity, StringToken("GUID"), static_cast<int32_t>(entity->GetGUID()));
        m_slots = KRIntrusivePointer<IPerceptionInfoContainer>(FindPerceptionContainer(entity));
        m_behavior = KRIntrusivePointer<IBehaviorComponent>(FindBehaviorComponent(entity));
        m_headlook = KRIntrusivePointer<HeadlookInfo>(FindHeadlookInfo(entity));
    }
    KRPropertyMap::SetFloat(*m_adjustment, kPerfKeyValueFloat, 0.0f);
    KRPropertyMap::SetInt(*m_adjustment, kPerfKeyNeedToAdjust, 0);
    // The animal is written here once as the first entity; SendInteraction later changes just the
    // second entity and the kind.
    KRPropertyMap::SetEntityHandle(*m_interaction, kPerfKeyFirstEntity, m_animal);
    KRPropertyMap::SetEntityHandle(*m_interaction, kPerfKeySecondEntity, EntityHandle());
    KRPropertyMap::SetInt(*m_interaction, kPerfKeyInteractionType, kInteractionPerform);
    KRPropertyMap::SetFloat(*m_reaction, kPerfKeySwipe, 0.5f);
    KRPropertyMap::SetTransform(*m_reaction, kPerfKeyClickTransform, Matrix44());

    if (KRMessageManager* messages = Messages()) {
        // These three types are subscribed for this animal's id, so their handlers do not check
        // whom the message is for.
        for (const int32_t type : {MsgType::InitiatePerformance, MsgType::TerminatePerformance,
                                   MsgType::BeginEatingPerformance}) {
            messages->SubscribeTarget(m_guid, type, Listener());
        }
        // These two are subscribed without a target, so triggers about other animals and objects
        // arrive too. Their handlers must compare the message's first entity before acting.
        messages->Subscribe(MsgType::TriggerObjectReaction, Listener());
        messages->Subscribe(MsgType::TriggerObjectInteraction, Listener());
    }
}

PerformanceController::~PerformanceController() = default;

float PerformanceController::Now() const {
    return m_services.clock != nullptr ? m_services.clock->GetTime() : 0.0f;
}

PerceptionInfo* PerformanceController::Slot(int32_t type) const {
    return m_slots != nullptr ? m_slots->Find(type) : nullptr;
}

// A point with an empty or "Idle" event name has nothing to perform and counts as no point.
// Initiate and Terminate both rely on this test; the trigger handlers and Update read the slot
// directly.
PerceptionInfo* PerformanceController::ValidPoint() const {
    PerceptionInfo* point = Slot(kPerformancePointSlot);
    if (point == nullptr || point->performanceEventName.IsEmpty() ||
        point->performanceEventName == kPerfIdle) {
        return nullptr;
    }
    return point;
}

// The flag goes on the animal's entity, not into the table that "BehaviorSucceeded" is read from.
// If the entity is gone, nothing is written.
void PerformanceController::SetCheckFlag(bool value) {
    if (Entity* entity = m_animal.Get()) {
        KRPropertyMap::SetBool(*entity, kPerfKeyCheck, value);
    }
}

// Refills the shared interaction map and sends it at once. The handle passed in may belong to a
// perception record that the handlers remove, so it must not be read after the send.
void PerformanceController::SendInteraction(int32_t typeId, const EntityHandle& entity,
                                            int32_t kind) {
    KRMessageManager* messages = Messages();
    if (messages == nullptr || m_animal.Get() == nullptr) {
        return;
    }
    KRPropertyMap::SetEntityHandle(*m_interaction, kPerfKeySecondEntity, entity);
    KRPropertyMap::SetInt(*m_interaction, kPerfKeyInteractionType, kind);
    KRPropertyMapMessage message(typeId, m_interaction.Get());
    messages->Send(&message);
}

void PerformanceController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::InitiatePerformance) {
        Initiate();
    } else if (type == MsgType::TerminatePerformance) {
        Terminate();
    } else if (type == MsgType::BeginEatingPerformance) {
        BeginEating();
    } else if (type == MsgType::TriggerObjectReaction) {
        OnTriggerReaction(*message);
    } else if (type == MsgType::TriggerObjectInteraction) {
        OnTriggerInteraction(*message);
    }
}

void PerformanceController::Initiate() {
    PerceptionInfo* point = ValidPoint();
    if (point == nullptr) {
        return;
    }
    point->SetEngaged(true, Now());
    // The timer starts before the first message, so the early returns below leave it running and
    // Update can clean up. It keeps counting through the performance until EndInteraction stops
    // it.
    m_timer = 0.0f;
    if (point->HeadlookAtParent && m_headlook != nullptr) {
        m_headlook->SetTarget(point->ParentEntity);
    }
    // Copied because the first message may remove the record that holds it.
    const EntityHandle parent = point->ParentEntity;
    SendInteraction(MsgType::BeginEntityInteraction, point->entity, kInteractionPerform);
    // The interaction's start may take the point away; the timeout then ends the attempt.
    if (!StillThePoint(point)) {
        return;
    }
    // Set between the two sends, once the point's own interaction has begun and the record is
    // known to be still in the slot.
    point->partOfMyInteraction = true;
    SendInteraction(MsgType::BeginEntityInteraction, parent, kInteractionPerform);
    if (!StillThePoint(point)) {
        return;
    }
    // Reached only when both interactions were sent and the slot still holds the same record, so
    // an attempt cut short neither announces a performance nor raises the check flag.
    m_performance.NotifyPerformance(true, *point);
    SetCheckFlag(true);
}

// Compares addresses without reading through the argument, so it can be asked about a record that
// may already have been removed.
bool PerformanceController::StillThePoint(const PerceptionInfo* point) const {
    return Slot(kPerformancePointSlot) == point;
}

void PerformanceController::Terminate() {
    PerceptionInfo* point = ValidPoint();
    if (point == nullptr) {
        return;
    }
    // Taken before the rewards are paid, since the end messages need both entities even if the
    // record has gone by then.
    const PointLinks links = LinksOf(*point);
    // Rewards need both an engaged point and a "BehaviorSucceeded" flag in the table. Without
    // either one, the interactions are still ended, but nothing is paid.
    if (point->engaged && ReadBool(*m_table, kPerfKeySucceeded, false)) {
        PayRewards(*point);
    }
    // Paying may have sent the point away: its interactions end all the same.
    EndInteraction(StillThePoint(point) ? point : nullptr, links);
}

PerformanceController::PointLinks PerformanceController::LinksOf(const PerceptionInfo& point) {
    return PointLinks{point.entity, point.ParentEntity, point.HeadlookAtParent};
}

// Shared by Terminate and the timeout in Update. The record may be null, in which case the
// messages, the headlook and the timer are still dealt with from the links alone. The parent's
// interaction ends before the point's, the reverse of the order in Initiate.
void PerformanceController::EndInteraction(PerceptionInfo* record, const PointLinks& links) {
    SetCheckFlag(false);
    SendInteraction(MsgType::EndEntityInteraction, links.parent, kInteractionPerform);
    SendInteraction(MsgType::EndEntityInteraction, links.point, kInteractionPerform);
    // Ending an interaction may drop the point's record.
    if (record != nullptr && StillThePoint(record)) {
        record->partOfMyInteraction = false;
        record->SetEngaged(false, Now());
    }
    // Uses the copied flag rather than the record, so a gaze turned to the parent is released even
    // when the point has vanished.
    if (links.lookedAtParent && m_headlook != nullptr) {
        m_headlook->SetTarget(EntityHandle());
    }
    m_timer = -1.0f;
}

void PerformanceController::PayRewards(PerceptionInfo& point) {
    // The messages' handlers may drop the point's record: the rewards are read first.
    const Rewards rewards{point.entity,           point.TrustAdjustment, point.EnergyAdjustment,
                          point.HungerAdjustment, point.RestAdjustment,  point.PlayAdjustment,
                          point.NeedSatisfied,    point.HeartReward};
    m_performance.NotifyPerformance(false, point);
    // Trust and energy have message types of their own and pass need 0, which also overwrites the
    // number left by an earlier adjustment. The three needs share one type and are told apart by
    // number: 1 hunger, 2 play, 3 rest, as in HeartsFor.
    Adjust(rewards.trust, 0, MsgType::AdjustEntityTrust);
    Adjust(rewards.energy, 0, MsgType::AdjustEntityEnergy);
    Adjust(rewards.hunger, 1, MsgType::AdjustNeed);
    Adjust(rewards.rest, 3, MsgType::AdjustNeed);
    Adjust(rewards.play, 2, MsgType::AdjustNeed);
    // Worked out after the adjustments were sent, so the need value read from the table includes
    // any change their handlers have made to it by then.
    const int32_t hearts = HeartsFor(rewards);
    EarnHearts(hearts);
    LogPerformance(rewards.point, hearts);
}

void PerformanceController::Adjust(float amount, int32_t need, int32_t typeId) {
    KRMessageManager* messages = Messages();
    // The size is compared, not the sign, so a negative amount larger than the threshold is sent
    // as well. An amount exactly at the threshold is dropped.
    if (std::fabs(amount) <= kThreshold || messages == nullptr) {
        return;
    }
    KRPropertyMap::SetFloat(*m_adjustment, kPerfKeyValueFloat, amount);
    KRPropertyMap::SetInt(*m_adjustment, kPerfKeyNeedToAdjust, need);
    KRPropertyMapMessage message(typeId, m_adjustment.Get());
    messages->SendToTarget(m_guid, &message);
}

// Multiplies the present value of the satisfied need by the point's reward. For example,
// needSatisfied 1 with hunger at 0.5 and a reward of 4 passes 2.0 to WholeHearts. A need number
// other than 1 to 3 earns 0, and a missing variable reads as 0.
int32_t PerformanceController::HeartsFor(const Rewards& point) const {
    const StringToken* need = nullptr;
    switch (point.needSatisfied) {
    case 1:
        need = &kPerfKeyHunger;
        break;
    case 2:
        need = &kPerfKeyPlay;
        break;
    case 3:
        need = &kPerfKeyRest;
        break;
    default:
        return 0;
    }
    int32_t reward = point.heartReward;
    // A negative reward is reported and then counted as 0; otherwise a negative need times a
    // negative reward would give a positive number of hearts.
    if (reward < 0) {
        Entity* entity = point.point.Get();
        ReportPropertyError("A performance point [%s] has \"HeartReward\" %d; read as 0",
                            entity != nullptr ? entity->GetName().CStr() : "", reward);
        reward = 0;
    }
    const float value = VariableFloat(m_table.Get(), *need, 0.0f);
    // A count can only be as large as the reward; a need below zero earns nothing.
    return WholeHearts(value * static_cast<float>(reward));
}

void PerformanceController::EarnHearts(int32_t hearts) {
    KRMessageManager* messages = Messages();
    if (hearts <= 0 || messages == nullptr) {
        return;
    }
    // Without a behaviour component the effect is placed at the default matrix, and the hearts are
    // still announced.
    Matrix44 head;
    if (m_behavior != nullptr) {
        m_behavior->GetReferenceTransform(head);
    }
    ParticleTriggerAtTransformEventMessage particles(UnicodeStringToken(kPerfHeartSystem), head,
                                                     false);
    messages->Send(&particles);
    // A fresh map for each award, unlike the adjustment and interaction messages, which reuse the
    // controller's own.
    KRIntrusivePointer<KRPropertyMap> earned(new KRPropertyMap());
    if (earned == nullptr) {
        return;
    }
    KRPropertyMap::SetEntityHandle(*earned, kPerfKeyEntityHandle, m_animal);
    KRPropertyMap::SetInt(*earned, kPerfKeyIntValue, hearts);
    KRPropertyMapMessage message(MsgType::EarnedHearts, earned.Get());
    messages->Send(&message);
}

void PerformanceController::LogPerformance(const EntityHandle& point, int32_t hearts) {
    if (m_services.log == nullptr) {
        return;
    }
    Entity* animal = m_animal.Get();
    Entity* where = point.Get();
    char line[256];
    // snprintf cuts a line that is too long to 255 characters plus the terminator, so long entity
    // names cannot overrun the buffer. An entity that is gone is printed as "?".
    std::snprintf(line, sizeof(line), "performance %s at %s: %d hearts",
                  animal != nullptr ? animal->GetName().CStr() : "?",
                  where != nullptr ? where->GetName().CStr() : "?", hearts);
    m_services.log->Line(line);
}

// Eating uses the food slot and leaves the performance timer, the check flag and the point's
// engaged state alone.
void PerformanceController::BeginEating() {
    PerceptionInfo* food = Slot(kFoodSlot);
    if (food == nullptr || food->entity.Get() == nullptr) {
        return;
    }
    SendInteraction(MsgType::BeginEntityInteraction, food->entity, kInteractionEat);
    // The interaction's start may have taken the food away.
    if (Slot(kFoodSlot) == food) {
        food->partOfMyInteraction = true;
    }
}

void PerformanceController::OnTriggerReaction(KRMessage& message) {
    const EntityHandle* first = FirstEntityOf(message);
    if (first == nullptr || first->Get() == nullptr) {
        return;
    }
    const PerceptionInfo* point = Slot(kPerformancePointSlot);
    // The message names the parent object, not the point, so the parent is what gets compared. A
    // point that is not engaged ignores the trigger.
    if (point == nullptr || !point->engaged || !SameEntity(point->ParentEntity, *first)) {
        return;
    }
    if (m_behavior != nullptr) {
        m_behavior->SendEvent(kPerfReactToObject);
    }
}

void PerformanceController::OnTriggerInteraction(KRMessage& message) {
    const EntityHandle* first = FirstEntityOf(message);
    if (first == nullptr || !SameEntity(*first, m_animal) || m_services.interactions == nullptr) {
        return;
    }
    const PerceptionInfo* point = Slot(kPerformancePointSlot);
    if (point == nullptr || !point->engaged || point->ParentEntity.Get() == nullptr) {
        return;
    }
    EntityInteraction* found = nullptr;
    // The perform interaction is looked up first, and the claim interaction is tried only when
    // there is none between the animal and the parent.
    for (const int32_t kind : {kInteractionPerform, kInteractionClaim}) {
        EntityInteractionRegistry::Query query;
        query.initiator = m_animal;
        query.target = point->ParentEntity;
        query.kind = kind;
        found = m_services.interactions->Find(query);
        if (found != nullptr) {
            break;
        }
    }
    // The world's interactions run their "running" operators as the trigger step.
    if (auto* running = dynamic_cast<OperatorEntityInteraction*>(found)) {
        running->OnRunning();
    }
}

void PerformanceController::Update() {
    if (m_timer < 0.0f) {
        return;
    }
    // Without a clock the timer stays at its value, so an attempt never times out.
    m_timer += m_services.clock != nullptr ? m_services.clock->GetDeltaTime() : 0.0f;
    if (m_timer <= kTimeoutSeconds) {
        return;
    }
    PerceptionInfo* point = Slot(kPerformancePointSlot);
    // A timed-out performance ends without rewards, and the behaviour is then sent "Idle". A slot
    // that is empty or holds a point that is not engaged sends nothing.
    if (point != nullptr && point->engaged && point->performanceEventName != kPerfIdle) {
        EndInteraction(point, LinksOf(*point));
        if (m_behavior != nullptr) {
            m_behavior->SendEvent(kPerfIdle);
        }
    }
    // Stops the count also when there was nothing to end; otherwise the check above would run
    // again on each later update.
    m_timer = -1.0f;
}

std::unique_ptr<KRController>
PerformanceControllerFactory::Create(KRMessageManager* messages, const EntityHandle& animal,
                                     IKRPropertyContainer* table) const {
    // Works on a copy so that the message manager given for this animal does not alter the
    // factory's own services.
    PerformanceServices services = m_services;
    services.messages = messages;
    return PerformanceController::Create(services, m_owner, animal, table);
}
