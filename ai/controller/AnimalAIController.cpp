/*
 * Runs one animal's perception and the messages and behaviour events that follow from it, frame by
 * frame. Create refuses an animal whose variable table lacks what the steps rely on, and only then
 * builds the controller and calls Construct, which reads the tuning values, fills reusable payload
 * maps, subscribes and spawns the location proxies. Update then takes the steps in a fixed order,
 * with the attention controller updated from the records after the perception step. The steps
 * share state through the variable table, the list of records and the slot table of current
 * records by type. What they conclude goes out mainly as messages aimed at the animal's own id.
 */
#include "ai/controller/AnimalAIController.h"

#include "ai/attention/AttentionController.h"
#include "ai/controller/SensesKeys.h"
#include "ai/touch/MovementInfo.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "render/system/ParamBlock.h"
#include "world/Entity.h"
#include "world/EntitySpawner.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

using namespace senses_keys;
using rule_description::ReadFloat;
using rule_description::ReadInt;
using rule_description::ReadToken;

namespace {

// Create demands that each of these is already a bool in the variable table, so the false that
// Shared falls back on is not taken for a real value when the controller starts.
const StringToken* const kSharedBools[] = {&kOtherAnimalInMagicMoment, &kInMagicMoment,
                                           &kInTransition, &kInWater, &kFalling};

// A missing key is passed on as a null value, so it ends up the same as a value of another type:
// both give false.
bool HoldsFloat(const IKRPropertyContainer& table, const StringToken& key) {
    const KRPropertyValueRef* holder = table.Get(key);
    return PayloadAs<FloatPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr) !=
           nullptr;
}

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

} // namespace

// Handles whose entity is gone are skipped, so the result is the first one that still resolves:
// for a dead handle followed by B and C it is B. Null means nothing live is held.
Entity* IAttachmentQuery::FindHeld(Entity& holder) {
    std::vector<EntityHandle> held;
    CollectHeld(holder, held);
    for (const EntityHandle& handle : held) {
        if (Entity* entity = handle.Get()) {
            return entity;
        }
    }
    return nullptr;
}

// Having no spawner gives null, so callers test one result for failure.
Entity* EntitiesSpawnService::Spawn(IKRPropertyContainer& payload) {
    return m_entities != nullptr ? m_entities->CreateEntity(payload) : nullptr;
}

// The caller owns the record and has to hand it back to Destroy. Null means the allocation failed;
// otherwise the perception set has already initialised it for the entity.
PerceptionInfo* PerceptionInfoFactory::Create(const EntityHandle& entity) const {
    auto* record = new (std::nothrow) PerceptionInfo();
    if (record != nullptr) {
        m_set.InitRecord(*record, entity);
    }
    return record;
}

// Nothing is unlinked here, so the record must first be taken out of any table that still points
// to it. A null record is harmless.
void PerceptionInfoFactory::Destroy(PerceptionInfo* record) const {
    delete record;
}

// The checks come before construction because the constructor takes the table by reference and
// Construct uses the animal without testing it. On each refusal the result is null and the
// attention controller passed in is destroyed with the argument.
std::unique_ptr<AnimalAIController>
AnimalAIController::Create(const Services& services, const EntityHandle& animal,
                           std::unique_ptr<AttentionController> attention) {
    Entity* entity = animal.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    const char* name = entity->GetName().CStr();
    KRIntrusivePointer<IKRPropertyContainer> table;
    // A failed read and a null map are treated alike, since everything after this dereferences the
    // table.
    if (!entity->GetMapOr(table, kVariableTable, nullptr) || table == nullptr) {
        ReportPropertyError("The animal [%s] has no \"VariableTable\"; it has no AI controller",
                            name);
        return nullptr;
    }
    for (const StringToken* key : kSharedBools) {
        if (owner_reads::FindBool(*table, *key) == nullptr) {
            ReportPropertyError("The animal [%s] has no bool \"%s\" in its variable table; it has "
                                "no AI controller",
                                name, key->CStr());
            return nullptr;
        }
    }
    // Update counts this float down in the table itself, so it has to be there as a float from the
    // start.
    if (!HoldsFloat(*table, kPartialPathCountdown)) {
        ReportPropertyError("The animal [%s] has no float \"%s\" in its variable table; it has no "
                            "AI controller",
                            name, kPartialPathCountdown.CStr());
        return nullptr;
    }
    // The cast gives null when there is no container or it is of another kind. That is no reason
    // to refuse the animal: Current then finds nothing and SetCurrent does nothing.
    auto* slots = dynamic_cast<PerceptionInfoContainer*>(FindPerceptionContainer(entity));
    MovementInfo* movement = FindMovementInfo(entity);
    std::unique_ptr<AnimalAIController> controller(new (std::nothrow) AnimalAIController(
        services, animal, *table, slots, movement, std::move(attention)));
    // Construct hands out the controller as a listener, so it is called on the finished object and
    // not from within the constructor.
    if (controller != nullptr) {
        controller->Construct();
    }
    return controller;
}

// Only stores its arguments and names the proxies' description files; subscribing and spawning
// wait for Construct. The base class gets the animal's GUID as its owner value, or 0 if the handle
// no longer resolves.
AnimalAIController::AnimalAIController(const Services& services, const EntityHandle& animal,
                                       IKRPropertyContainer& table, PerceptionInfoContainer* slots,
                                       MovementInfo* movement,
                                       std::unique_ptr<AttentionController> attention)
    : KRController(services.messages, animal.Get() != nullptr ? animal.Get()->GetGUID() : 0u),
      m_services(services), m_attention(std::move(attention)), m_table(slots), m_animal(animal),
      m_movement(movement), m_variables(&table),
      m_pointOfInterest(u"Objects/LocationProxy/Data/PointOfInterestProxy.dsc",
                        "PointOfInterestProxy"),
      m_locomotionStart(u"Objects/LocationProxy/Data/LocomotionStartPointProxy.dsc",
                        "LocomotionStartPointProxy"),
      m_activeCamera(u"Objects/LocationProxy/Data/ActiveCameraProxy.dsc", "ActiveCameraProxy") {}

// Meant to run once, straight after construction, while the animal that Create resolved is still
// there: the pointer is used below without a test.
void AnimalAIController::Construct() {
    // 1 and 2: the arguments, the behaviour component.
    Entity* animal = Animal();
    // Set before anything else because the targeted subscriptions, the general payload and
    // SendToAnimal all use this id.
    m_animalId = static_cast<int32_t>(animal->GetGUID());
    m_behavior = KRIntrusivePointer<IBehaviorComponent>(FindBehaviorComponent(animal));
    // The factory is built on this set and initialises records through it, so the set has to be
    // created first.
    m_set = std::make_unique<PerceptionSet>(m_services.navigation, m_variables.Get(),
                                            m_services.guids, m_services.random);
    m_factory = std::make_unique<PerceptionInfoFactory>(*m_set);
    IKRPropertyContainer& table = *m_variables;

    // 4: tuning values; the shared ones are read at each use.
    m_fallDistance = ReadFloat(table, kDistanceYRequiredForFall, 1.0f);
    m_stealBone = ReadToken(table, kStolenEntityBone, StringToken());
    m_offerBone = ReadToken(table, kOfferedEntityBone, StringToken());
    m_poopBone = ReadToken(table, kPoopEntityBone, StringToken());
    // The name may be stored as wide or narrow text. The wide form wins; a narrow one is widened,
    // and if both are missing the name stays empty.
    m_splash = owner_reads::WideName(table, kSplashParticleSystemName);
    if (m_splash.IsEmpty()) {
        const StringToken narrow = ReadToken(table, kSplashParticleSystemName, StringToken());
        if (!narrow.IsEmpty()) {
            KRUnicodeString wide;
            wide.AssignNarrow(narrow.CStr());
            m_splash = UnicodeStringToken(wide);
        }
    }
    // A negative amount dirties by its negation, which the lowest int has not.
    m_cleanAmount =
        std::max(ReadInt(table, kCleanAmountWhileInWater, 5), -std::numeric_limits<int32_t>::max());

    // 5: the payloads, filled once and refreshed before each send.
    m_general = NewMap();
    m_interaction = NewMap();
    m_needs = NewMap();
    m_cursor = NewMap();
    m_throw = NewMap();
    m_attentionPayload = NewMap();
    m_spawnPayload = NewMap();
    // If one of the seven payloads is missing, construction stops here: no subscriptions, no world
    // listener, no proxies and no spawn lists. The destructor still works, since the factory
    // already exists and it checks m_listening.
    if (!m_general || !m_interaction || !m_needs || !m_cursor || !m_throw || !m_attentionPayload ||
        !m_spawnPayload) {
        return;
    }
    // Each key is given its type and a neutral or fixed value here, so a send only has to
    // overwrite the fields that vary.
    KRPropertyMap::SetStringToken(*m_general, kDialogType, kOffering);
    KRPropertyMap::SetInt(*m_general, kGUID, m_animalId);
    KRPropertyMap::SetEntityHandle(*m_interaction, kFirstEntity, m_animal);
    KRPropertyMap::SetEntityHandle(*m_interaction, kSecondEntity, EntityHandle());
    KRPropertyMap::SetInt(*m_interaction, kEntityInteractionType, 0);
    KRPropertyMap::SetFloat(*m_needs, kVarValueFloat, 0.0f);
    KRPropertyMap::SetInt(*m_needs, kNeedToAdjust, 0);
    KRPropertyMap::SetEntityHandle(*m_cursor, kEntityHandle, EntityHandle());
    KRPropertyMap::SetVector3(*m_throw, kImpulse, Vector3());
    KRPropertyMap::SetEntityHandle(*m_throw, kEntityHandle, EntityHandle());
    KRPropertyMap::SetInt(*m_attentionPayload, kAttentionEventType, 0);
    KRPropertyMap::SetEntityHandle(*m_attentionPayload, kInitiator, m_animal);
    KRPropertyMap::SetEntityHandle(*m_attentionPayload, kSecondEntity, EntityHandle());
    KRPropertyMap::SetStringToken(*m_spawnPayload, kName, StringToken());
    KRPropertyMap::SetTransform(*m_spawnPayload, kTransform, Matrix44::Identity());
    KRPropertyMap::SetUnicodeString(*m_spawnPayload, kDescription, KRUnicodeString());

    // 6: subscriptions.
    if (KRMessageManager* messages = Messages()) {
        // These are subscribed without a target id, so they are not limited to messages aimed at
        // this animal.
        for (const int32_t type :
             {MsgType::EntityAddedToWorld, MsgType::EntityRemovedFromWorld,
              MsgType::EntityPutInGraveyard, MsgType::CollisionDetected, MsgType::ObjectPickedUp,
              MsgType::ObjectPutDown, MsgType::WorldWasTouched, MsgType::SettingActivated,
              MsgType::AboutToSaveEntities, MsgType::EnterTugOfWar, MsgType::GrabAttachedObject,
              MsgType::MagicMomentStarted, MsgType::SwitchToStageViewCamera, MsgType::NavRepChanged,
              MsgType::BroadcastDynamicBoolVarChange, MsgType::ExitingExhibit,
              MsgType::SetupAnimalsForChallenge}) {
            messages->Subscribe(type, Listener());
        }
        // These are subscribed under the animal's own id. CollisionDetected stands in both lists,
        // so it is heard both with and without a target.
        for (const int32_t type : {MsgType::CursorIsOverEntity,
                                   MsgType::EntityLookingAtMe,
                                   MsgType::EntityNotLookingAtMe,
                                   MsgType::PlayerClickedGeneral,
                                   MsgType::PlayerClickedScanning,
                                   MsgType::PlayerClickedWithTool,
                                   MsgType::PlayerClickedSleepThoughtBubble,
                                   MsgType::SolicitGrooming,
                                   MsgType::SolicitWashing,
                                   MsgType::ExitGrooming,
                                   MsgType::AttentionActivated,
                                   MsgType::IncomingObject,
                                   MsgType::CollisionDetected,
                                   MsgType::AddPerceptionInfoUpdateTypes,
                                   MsgType::RemovePerceptionInfoUpdateTypes,
                                   MsgType::TopNeedIsCritical,
                                   MsgType::OperateOnMe,
                                   MsgType::AnimalShakingToy,
                                   MsgType::SetDockingDistancesFromObject,
                                   MsgType::PartialRouteComplete,
                                   MsgType::ActivatePointOfInterest,
                                   MsgType::DeactivatePointOfInterest,
                                   MsgType::ActivateLocomotionStartPoint,
                                   MsgType::DeactivateLocomotionStartPoint,
                                   MsgType::StartFall,
                                   MsgType::EndFall,
                                   MsgType::EntityInWater,
                                   MsgType::EntityOutOfWater,
                                   MsgType::TouchWorld,
                                   MsgType::EntityBuiltOn,
                                   MsgType::CheckAttachFood,
                                   MsgType::FoodAboutToBeEaten,
                                   MsgType::SpawnStolenEntity,
                                   MsgType::SpawnOfferedEntity,
                                   MsgType::SpawnPoopEntity,
                                   MsgType::EnableGrabOffering,
                                   MsgType::EnableGrabPerceptionObject,
                                   MsgType::ShowOfferingResults,
                                   MsgType::DeleteAttachedObject,
                                   MsgType::PlayerAccept,
                                   MsgType::GeneratedBigRoar,
                                   MsgType::TriggerAnimalScare}) {
            messages->SubscribeTarget(m_animalId, type, Listener());
        }
    }

    // 7: the list and the types refreshed in their turn.
    m_records.reserve(kReservedRecords);
    m_refreshCounts.reserve(kReservedRecords);
    // The numbers are perception types used directly as indexes into m_updateTypes, so a type
    // added here must be smaller than that array's size.
    for (const int32_t type : {9, 29, 23, 3, 6, 2, 10, 22}) {
        m_updateTypes[static_cast<size_t>(type)] = true;
    }

    // 8: every entity already in the world, then each new one.
    if (m_services.world != nullptr) {
        m_services.world->AddEntityAddedListener(this);
        // The world now holds a pointer to this object. The flag tells the destructor that it has
        // to be withdrawn.
        m_listening = true;
    }

    // 9: the proxies; spawning makes this animal perceive them.
    if (m_services.entities != nullptr) {
        struct Proxy {
            LocationProxy* proxy;
            PerceptionInfo** record;
        };
        // Pairs each proxy with the member that will point to its record, so that one loop serves
        // all three.
        for (const Proxy& p : {Proxy{&m_pointOfInterest, &m_pointOfInterestRecord},
                               Proxy{&m_locomotionStart, &m_locomotionStartRecord},
                               Proxy{&m_activeCamera, &m_activeCameraRecord}}) {
            // A proxy that fails to spawn is passed over and its record member is not assigned;
            // the other proxies are still tried.
            if (!p.proxy->Spawn(*m_services.entities)) {
                continue;
            }
            if (Entity* entity = p.proxy->Get(*m_services.entities)) {
                // This has to come before the lookup on the next line, which only searches records
                // already in the list and gives null if none was made for the proxy.
                ConsiderEntity(EntityHandle(entity, nullptr));
                *p.record = FindPerceptionInfo(entity->GetGUID());
            }
        }
    }

    // 11: the spawn lists.
    m_steal.Read(*animal, kEntitiesToSteal);
    m_offer.Read(*animal, kEntitiesToOffer);
    m_poop.Read(*animal, kEntitiesToPoop);
}

// The order matters. The world listener goes first, so no new entity is reported during the
// teardown, and the attention controller goes before the records that its Update is given. The
// factory is a member, so it outlives this body and can still destroy the records.
AnimalAIController::~AnimalAIController() {
    if (m_listening && m_services.world != nullptr) {
        m_services.world->RemoveEntityAddedListener(this);
    }
    m_attention.reset();
    for (PerceptionInfo* record : m_records) {
        // The slot table can hold plain pointers to these records, so each one is forgotten there
        // before it is destroyed.
        if (m_table) {
            m_table->Forget(record);
        }
        // Records of type 10 are also taken out of the movement info, which would otherwise keep a
        // pointer to a destroyed record.
        if (m_movement && record->type == 10) {
            m_movement->RemoveAnimal(record);
        }
        m_factory->Destroy(record);
    }
    m_records.clear();
    // The proxies' entities stay with the setting.
    for (LocationProxy* proxy : {&m_pointOfInterest, &m_locomotionStart, &m_activeCamera}) {
        proxy->Release();
    }
}

bool AnimalAIController::Shared(const StringToken& key) const {
    return owner_reads::Bool(*m_variables, key, false);
}

// Writes to the variable table and not to a member, so whatever else reads that table sees the
// change too.
void AnimalAIController::SetShared(const StringToken& key, bool value) {
    KRPropertyMap::SetBool(*m_variables, key, value);
}

float AnimalAIController::Now() const {
    return m_services.clock != nullptr ? m_services.clock->GetTime() : 0.0f;
}

// Without a clock no time passes: the partial path countdown, the exhibit delay and the wash timer
// stay where they are.
float AnimalAIController::Delta() const {
    return m_services.clock != nullptr ? m_services.clock->GetDeltaTime() : 0.0f;
}

void AnimalAIController::SendEvent(const StringToken& name) {
    if (m_behavior) {
        m_behavior->SendEvent(name);
    }
}

// The callers here pass messages that live on their own stack, so this relies on the message
// object not being used once the call returns.
void AnimalAIController::SendToAnimal(KRMessage& message) {
    if (KRMessageManager* messages = Messages()) {
        messages->SendToTarget(m_animalId, &message);
    }
}

void AnimalAIController::Send(KRMessage& message) {
    if (KRMessageManager* messages = Messages()) {
        messages->Send(&message);
    }
}

// Null means either that the type has no current record or that the animal has no slot table;
// callers can't tell the two apart.
PerceptionInfo* AnimalAIController::Current(int32_t type) const {
    return m_table ? m_table->Find(type) : nullptr;
}

void AnimalAIController::SetCurrent(int32_t type, PerceptionInfo* record) {
    if (m_table) {
        m_table->Set(type, record);
    }
}

// A record can outlast its entity, so the handle is resolved at each call and null also covers an
// entity that is gone.
Entity* AnimalAIController::CurrentEntity(int32_t type) const {
    PerceptionInfo* record = Current(type);
    return record != nullptr ? record->entity.Get() : nullptr;
}

// One payload serves every attention event, so the fields are written again each time. Without a
// second entity an empty handle is stored, or the one from the previous event would go out again.
void AnimalAIController::RaiseAttentionEvent(int32_t type, const EntityHandle* second) {
    if (!m_attentionPayload) {
        return;
    }
    KRPropertyMap::SetInt(*m_attentionPayload, kAttentionEventType, type);
    KRPropertyMap::SetEntityHandle(*m_attentionPayload, kInitiator, m_animal);
    KRPropertyMap::SetEntityHandle(*m_attentionPayload, kSecondEntity,
                                   second != nullptr ? *second : EntityHandle());
    KRPropertyMapMessage message(MsgType::AttentionEventGenerated, m_attentionPayload.Get());
    SendToAnimal(message);
}

// Searches the list in order and returns the first match. Id 0 is turned away up front, so it
// can't match a record whose handle is empty.
PerceptionInfo* AnimalAIController::FindPerceptionInfo(uintptr_t id) const {
    if (id == 0) {
        return nullptr;
    }
    for (PerceptionInfo* record : m_records) {
        if (record->entity.GetId() == id) {
            return record;
        }
    }
    return nullptr;
}

// Amounts whose size is within kThreshold are dropped, whichever their sign. Larger ones are sent
// with the sign kept, so a need can move either way.
void AnimalAIController::SendNeedAdjustment(int32_t need, float amount) {
    if (std::fabs(amount) <= kThreshold || !m_needs) {
        return;
    }
    KRPropertyMap::SetFloat(*m_needs, kVarValueFloat, amount);
    KRPropertyMap::SetInt(*m_needs, kNeedToAdjust, need);
    KRPropertyMapMessage message(MsgType::AdjustNeed, m_needs.Get());
    SendToAnimal(message);
}

void AnimalAIController::Update() {
    StepDirt();
    StepEnterExhibit();
    // The countdown lives in the variable table, so a new value written there takes effect on the
    // next update. It may end just below zero, as 0.02 less a frame of 0.03 leaves -0.01, and then
    // rests because only positive values are reduced.
    const float countdown = owner_reads::Float(*m_variables, kPartialPathCountdown, 0.0f);
    if (countdown > 0.0f) {
        KRPropertyMap::SetFloat(*m_variables, kPartialPathCountdown, countdown - Delta());
    }
    StepCursor();
    StepPerception();
    StepWashing();
    // Placed after the perception step, since it works on the records and on the flags for the
    // types to refresh.
    if (m_attention) {
        m_attention->Update(m_records, m_updateTypes.data());
    }
    StepContactCleanup();
    StepFall();
    StepCamera();
}

// Tells the behaviour component only when the dirt crosses kThreshold, not on each frame. Readings
// of below, above, above, below send a 1, nothing, then a 0.
void AnimalAIController::StepDirt() {
    Entity* animal = Animal();
    if (animal == nullptr) {
        return;
    }
    float dirt = 0.0f;
    const KRPropertyValueRef* holder = animal->Get(kPctDirty);
    const float* value =
        PayloadAs<FloatPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
    // With no float to read, the last known dirt is kept, so a crossing is still noticed when the
    // value comes back.
    if (value == nullptr) {
        return;
    }
    dirt = *value;
    if (m_behavior) {
        if (m_lastDirt <= kThreshold && dirt > kThreshold) {
            m_behavior->SetInt(kDirtLevel, 1);
        } else if (m_lastDirt > kThreshold && dirt <= kThreshold) {
            m_behavior->SetInt(kDirtLevel, 0);
        }
    }
    // Stored after the comparison, and also when there is no behaviour component to tell.
    m_lastDirt = dirt;
}

// A negative delay means that none is running. The frame that takes it below zero raises event 39
// and, by the same step, switches the timer off: 0.01 less 0.03 gives -0.02, and the next call
// returns at once. A delay of exactly 0 still waits for the next frame that passes time.
void AnimalAIController::StepEnterExhibit() {
    if (m_enterExhibit < 0.0f) {
        return;
    }
    m_enterExhibit -= Delta();
    if (m_enterExhibit < 0.0f) {
        RaiseAttentionEvent(39);
    }
}

// Acts only when the cursor has come or gone since the last step, so a cursor resting on the
// animal raises one event and not one per frame.
void AnimalAIController::StepCursor() {
    if (m_cursorOver == m_cursorOverLastFrame) {
        return;
    }
    KRPropertyMap::SetBool(*m_variables, kCursorOver, m_cursorOver);
    if (m_cursorOver) {
        // The toy is tested first, so it wins if both flags are set. Event 3 is for a cursor with
        // neither.
        RaiseAttentionEvent(m_cursorWithToy ? 4 : (m_cursorWithFood ? 5 : 3));
    } else {
        RaiseAttentionEvent(6);
    }
    m_cursorOverLastFrame = m_cursorOver;
}

void AnimalAIController::StepWashing() {
    // Refilling the timer while out of the water makes each stay begin with a full wait; time from
    // an earlier, shorter stay does not count.
    if (!Shared(kInWater)) {
        m_washTimer = kWashSeconds;
        return;
    }
    m_washTimer -= Delta();
    if (m_washTimer > 0.0f) {
        return;
    }
    // The sign picks the message and the amount sent is not negative: 5 subtracts 5 from the dirt
    // level, while -5 adds 5.
    if (m_cleanAmount < 0) {
        IntMessage message(MsgType::AddToEntityDirtLevel, -m_cleanAmount);
        SendToAnimal(message);
    } else {
        IntMessage message(MsgType::SubtractFromEntityDirtLevel, m_cleanAmount);
        SendToAnimal(message);
    }
    // Starts again from the full interval, so time by which the last one was overrun is not
    // carried over.
    m_washTimer = kWashSeconds;
}

// Drops contacts whose entity is gone, at most once per kCleanupSeconds, so a dead handle can stay
// in the list for a while and readers have to expect it.
void AnimalAIController::StepContactCleanup() {
    const float now = Now();
    if (now - m_lastCleanup <= kCleanupSeconds) {
        return;
    }
    m_lastCleanup = now;
    for (size_t i = 0; i < m_contacts.size();) {
        if (m_contacts[i].entity.Get() == nullptr) {
            // The last contact fills the gap, which is cheap but does not keep the order. The
            // index stays put because the moved contact is still untested: in A, dead, C, D the D
            // moves to index 1 and is looked at next.
            m_contacts[i] = m_contacts.back();
            m_contacts.pop_back();
        } else {
            ++i;
        }
    }
}

void AnimalAIController::StepFall() {
    // Once kFalling is set this returns early, so a fall is announced once until that bool is
    // cleared. The transition and water bools hold it back in the same way.
    if (!m_fallStarted || Shared(kFalling) || Shared(kInTransition) || Shared(kInWater)) {
        return;
    }
    Entity* animal = Animal();
    if (animal == nullptr) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    animal->GetPosition(x, y, z);
    const bool sliding = owner_reads::Bool(*m_variables, kSliding, false);
    // Sliding counts as falling whatever the height. Otherwise the drop must be greater than the
    // limit: with the default of 1, going from a height of 10 to 8.5 is a fall, but going to 9 is
    // not.
    if (sliding || m_fallStart.y - y > m_fallDistance) {
        SetShared(kFalling, true);
        RaiseAttentionEvent(43);
    }
}

// Needs the record that Construct looked up for the camera proxy, so nothing happens if that proxy
// was never spawned or got no record.
void AnimalAIController::StepCamera() {
    if (m_services.entities == nullptr || m_services.camera == nullptr ||
        m_activeCameraRecord == nullptr) {
        return;
    }
    Vector3 eye;
    Vector3 look;
    if (!m_services.camera->GetCameraPose(eye, look)) {
        return;
    }
    // Moves the proxy to the camera's eye position. Its record becomes the current camera
    // perception only if the move succeeds, so the slot is not set for a proxy left in an old
    // place.
    if (m_activeCamera.MoveTo(*m_services.entities, eye)) {
        SetCurrent(kPerceptionInfoCamera, m_activeCameraRecord);
    }
}

void AnimalAIController::LogSummary() {
    if (m_services.log == nullptr) {
        return;
    }
    Entity* animal = Animal();
    // Counts the animals listed in the movement info, or 0 if there is none.
    const size_t animals = m_movement ? m_movement->GetAnimals().size() : 0;
    char line[160];
    // The line is cut to fit the buffer if the name is long, and snprintf still terminates it. An
    // animal that is gone is logged with an empty name, and only a count of exactly 1 takes the
    // singular.
    std::snprintf(line, sizeof(line), "perception %s: %zu records, %zu %s",
                  animal != nullptr ? animal->GetName().CStr() : "", m_records.size(), animals,
                  animals == 1 ? "animal" : "animals");
    m_services.log->Line(line);
}
