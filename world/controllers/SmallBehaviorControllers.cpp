/*
 * Builds and runs small controllers that wait for something, such as a message, a nearby animal, a
 * timer or a change of spin, and answer with an action, an operator, a particle event or a sound.
 * SmallBehaviorControllerFactory is set to one controller type; it reads the description and hands
 * back a new controller, or null when something required is absent. Message-driven controllers
 * subscribe in their constructors and work in HandleMessage, while those that watch the world poll
 * in Update. AnimalProximityTracker does the distance search for both proximity controllers and,
 * through an adapter, for users of IAnimalProximityTracker.
 */
#include "world/controllers/SmallBehaviorControllers.h"

#include "core/math/Matrix44.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/rules/RuleWorldServices.h"
#include "resources/system/ResourceRequests.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/ControllerBuildingBlocks.h"
#include "world/controllers/ControllerTypes.h"
#include "world/controllers/DescriptionReads.h"
#include "world/controllers/OwnerReads.h"

#include <cmath>
#include <new>
#include <utility>

namespace {

// Spelling and letter case must match the data: "triggerMessage" and "responseList" start in lower
// case, most other keys do not.
struct SmallKeys {
    StringToken useEntity{"UseEntity"};
    StringToken triggerMessage{"triggerMessage"};
    StringToken triggerMessages{"triggerMessages"};
    StringToken responseList{"responseList"};
    StringToken resources{"Resources"};
    StringToken resourceName{"ResourceName"};
    StringToken resourceType{"ResourceType"};
    StringToken particleSystem{"ParticleSystem"};
    StringToken propertyKey{"PropertyKey"};
    StringToken dataSource{"DataSource"};
    StringToken boneForHead{"BoneForHeadPosition"};
    StringToken maxDistance{"MaxDistance"};
    StringToken minDistance{"MinDistance"};
    StringToken actionDescription{"ActionDescription"};
    StringToken timeout{"Timeout"};
    StringToken insideCheck{"InsideRadiusCheck"};
    StringToken op{"Operator"};
    StringToken ourEntity{"OurEntity"};
    StringToken otherEntity{"OtherEntity"};
    StringToken closestGuid{"ClosestEntityGUID"};
    StringToken useRandom{"UseRandom"};
    StringToken soundKey{"EntitySoundDataKey"};
    StringToken minChange{"MinChange"};
};

// The static is built at the first call, not at program start, so the tokens do not depend on the
// order in which other files' globals are set up.
const SmallKeys& SmallControllerKeys() {
    static const SmallKeys keys;
    return keys;
}

// Gives an empty string, not null, once the entity is gone, since the result is printed through
// "%s".
const char* SmallOwnerName(const EntityHandle& owner) {
    Entity* entity = owner.Get();
    return entity != nullptr ? entity->GetName().CStr() : "";
}

// The text in "what" must read well between the colon and the semicolon, as in: MessageResponder
// of 'Ball': no "responseList"; no controller is made. This just reports; the caller still has to
// return null itself.
void SmallReportMissing(const char* type, const EntityHandle& owner, const char* what) {
    ReportPropertyError("%s of '%s': %s; no controller is made.", type, SmallOwnerName(owner),
                        what);
}

// Data may hold a GUID as an unsigned or a signed integer, so both are tried, unsigned first. An
// unsigned value that differs settles the matter without a look at the signed form; a key with
// neither form answers false.
bool SmallValueIsGuid(const IKRPropertyContainer& source, const StringToken& key, uint32_t guid) {
    if (const uint32_t* value = KRPropertyMap::FindValue<uint32_t>(source, key)) {
        return *value == guid;
    }
    // The cast compares bit patterns, so a GUID above 2147483647 that was stored as a negative
    // number still matches: -1 equals 4294967295.
    if (const int32_t* value = owner_reads::FindInt(source, key)) {
        return static_cast<uint32_t>(*value) == guid;
    }
    return false;
}

Vector3 SmallPositionOf(const Entity& entity) {
    Vector3 p;
    entity.GetPosition(p.x, p.y, p.z);
    return p;
}

// A finder seen as the toys' tracker: its update searches.
class FinderAsProximityTracker final : public IAnimalProximityTracker {
public:
    // Takes over the finder, which must not be null: Update and GetAnimal use it unchecked.
    // AnimalProximityFinderMaker::Make tests it beforehand.
    explicit FinderAsProximityTracker(std::unique_ptr<AnimalProximityTracker> finder)
        : m_finder(std::move(finder)) {}
    // The found flag is dropped because a failed search leaves the closest handle cleared, which
    // GetAnimal then shows.
    void Update() override { m_finder->Search(); }
    const EntityHandle& GetAnimal() const override { return m_finder->GetClosest(); }

private:
    std::unique_ptr<AnimalProximityTracker> m_finder;
};

// A trigger as data gives it: a message name, or the id a "MessageTypeID" entry loads as; 0
// for anything else.
int32_t SmallTriggerId(const KRPropertyValueRef* holder) {
    KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (const StringToken* name = PayloadAs<StringTokenValue>(value)) {
        // The name is turned into an id once, when the controller is made, so later messages are
        // matched by number and not by name.
        return KRMessageTypeRegistry::Instance().FindIdByName(*name);
    }
    if (const uint32_t* id = PayloadAs<UnsignedIntPropertyValue>(value)) {
        return static_cast<int32_t>(*id);
    }
    return 0;
}

} // namespace

// Either allocation may fail without throwing, and both failures reach the caller as an empty
// pointer. If the adapter cannot be allocated, the finder is freed on the way out.
std::unique_ptr<IAnimalProximityTracker>
AnimalProximityFinderMaker::Make(KRMessageManager* messages, uint32_t context,
                                 const EntityHandle& owner, IAnimalList* animals, float minDistance,
                                 float maxDistance) {
    std::unique_ptr<AnimalProximityTracker> finder(new (std::nothrow) AnimalProximityTracker(
        messages, context, owner, animals, minDistance, maxDistance));
    if (finder == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<IAnimalProximityTracker>(
        new (std::nothrow) FinderAsProximityTracker(std::move(finder)));
}

// The distances are stored squared so that Search can compare them without a square root: a range
// of 2 to 10 is kept as 4 to 100.
AnimalProximityTracker::AnimalProximityTracker(KRMessageManager* messages, uint32_t context,
                                               const EntityHandle& owner, IAnimalList* animals,
                                               float minDistance, float maxDistance)
    : KRController(messages, context), m_owner(owner), m_maxSquared(maxDistance * maxDistance),
      m_minSquared(minDistance * minDistance), m_animals(animals) {}

// Finds the animal nearest to the owner with a distance strictly between the two limits. With
// limits 2 and 10 and animals at 1, 6, 4 and 10, the squares are 1, 36, 16 and 100: 1 is too near,
// 36 is taken, 16 replaces it and 100 loses. An animal at exactly 2 or 10 does not count, and of
// two equally near ones the earlier in the list wins.
bool AnimalProximityTracker::Search() {
    // Cleared before the early return, so that a lost owner or an absent list cannot leave the
    // animal of an earlier search in place.
    m_closest.Clear();
    const Entity* owner = m_owner.Get();
    if (owner == nullptr || m_animals == nullptr) {
        return false;
    }
    const Vector3 here = SmallPositionOf(*owner);
    // Starting at the upper limit lets the one test d < best serve both as the range check and as
    // the search for the minimum.
    float best = m_maxSquared;
    Entity* closest = nullptr;
    const int32_t count = m_animals->Count();
    for (int32_t i = 0; i < count; ++i) {
        Entity* animal = m_animals->At(i);
        if (animal == nullptr) {
            continue;
        }
        const float d = Vector3DistanceSquared(here, SmallPositionOf(*animal));
        // The lower test is strict and a square is at least 0, so an entity at distance 0, such as
        // the owner itself if it is in the list, is passed over even with a minimum of 0.
        if (m_minSquared < d && d < best) {
            best = d;
            closest = animal;
        }
    }
    if (closest != nullptr) {
        m_closest = EntityHandle(closest, nullptr);
    }
    return closest != nullptr;
}

// Subscribes to each usable trigger. Without a message manager the responder is still made but
// subscribes to nothing.
MessageResponder::MessageResponder(KRMessageManager* messages, uint32_t context,
                                   const EntityHandle& owner, std::vector<int32_t> triggers,
                                   IPropertyMapOperator* responses, bool useEntity)
    : KRController(messages, context), m_owner(owner), m_triggers(std::move(triggers)),
      m_responses(responses), m_useEntity(useEntity) {
    if (messages == nullptr) {
        return;
    }
    // Walks the member and not the parameter, which has been moved from by now.
    for (const int32_t type : m_triggers) {
        // An unknown name is id 0, which no message has.
        if (type != 0) {
            messages->Subscribe(type, Listener());
        }
    }
}

// Applies the responses to one target: the message's own property map, or the owner. The message
// type is not tested here, so the subscriptions made in the constructor decide what gets a
// response.
void MessageResponder::HandleMessage(KRMessage* message) {
    if (message == nullptr || m_responses == nullptr) {
        return;
    }
    if (!m_useEntity && message->IsPropertyMapMessage()) {
        // The responses work on the payload itself and not on a copy. A map message with a null
        // payload falls through to the owner, while the return after Apply keeps the owner from
        // being changed as well.
        if (KRPropertyMap* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload()) {
            m_responses->Apply(*map);
            return;
        }
    }
    // The handle is resolved for each message, so one that arrives after the owner is gone does
    // nothing.
    if (Entity* owner = m_owner.Get()) {
        m_responses->Apply(*owner);
    }
}

AchievementTrackerController::AchievementTrackerController(KRMessageManager* messages,
                                                           uint32_t context,
                                                           IDataSourceRegistry* sources,
                                                           const EntityHandle& owner,
                                                           const UnicodeStringToken& particleSystem)
    : KRController(messages, context), m_sources(sources), m_owner(owner),
      m_particleSystem(particleSystem) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::AchievementCompleted, Listener());
    }
}

// Decides whether the completed achievement concerns this owner. The payload names a data source
// and a key, and the value under that key must be the owner's GUID. If the payload says source 3
// and key "Pet", and source 3 holds 42 under "Pet", the tracker whose owner has GUID 42 sends the
// particle event and trackers of other entities stay silent.
void AchievementTrackerController::HandleMessage(KRMessage* message) {
    // The cast to KRPropertyMapMessage below is valid because IsPropertyMapMessage has been asked
    // first.
    if (message == nullptr || message->GetTypeId() != MsgType::AchievementCompleted ||
        !message->IsPropertyMapMessage() || m_sources == nullptr) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    const StringToken* key =
        KRPropertyMap::FindValue<StringToken>(*payload, SmallControllerKeys().propertyKey);
    if (key == nullptr || key->IsEmpty()) {
        return;
    }
    // The table answers null for a number it has no source under (out of range included).
    const int32_t number =
        owner_reads::Int(*payload, SmallControllerKeys().dataSource, kDefaultDataSource);
    KRIntrusivePointer<IKRPropertyContainer> source = m_sources->GetDataSource(number);
    Entity* owner = m_owner.Get();
    if (!source || owner == nullptr || !SmallValueIsGuid(*source, *key, owner->GetGUID())) {
        return;
    }
    // The entity's own matrix is the fallback; it stays in use when the owner names no head bone
    // or the bone is not found.
    Matrix44 transform = owner->GetWorldMatrix();
    if (const StringToken* bone =
            KRPropertyMap::FindValue<StringToken>(*owner, SmallControllerKeys().boneForHead)) {
        // The bone is read into a separate matrix so that a failed lookup cannot disturb the
        // fallback already in transform.
        Matrix44 head;
        if (owner->GetBoneTransformByName(*bone, head)) {
            transform = head;
        }
    }
    // The message is a local object sent by address, so that address is good just until this
    // function returns.
    ParticleTriggerAtTransformEventMessage sparkle(m_particleSystem, transform, true);
    if (KRMessageManager* messages = Messages()) {
        messages->Send(&sparkle);
    }
}

// The finder must not be null, as Update uses it unchecked. A null action or timer is allowed:
// without a timer there is no wait between runs.
AnimalProximityAction::AnimalProximityAction(KRMessageManager* messages, uint32_t context,
                                             std::unique_ptr<AnimalProximityTracker> finder,
                                             std::unique_ptr<IControllerAction> action,
                                             std::unique_ptr<ReactionBlocker> timer,
                                             bool insideCheck)
    : KRController(messages, context), m_finder(std::move(finder)), m_action(std::move(action)),
      m_timer(std::move(timer)), m_insideCheck(insideCheck) {}

AnimalProximityAction::~AnimalProximityAction() = default;

// Runs the action when the search result equals the inside flag: with true, when an animal is in
// range; with false, when none is. While the timer is closed the search is skipped too, which
// saves walking the animal list.
void AnimalProximityAction::Update() {
    if (m_timer != nullptr && !m_timer->IsOpen()) {
        return;
    }
    const bool found = m_finder->Search();
    if (found != m_insideCheck) {
        return;
    }
    if (m_action != nullptr) {
        m_action->Run();
    }
    // Restarted just after a run, not after a failed check. Once the timer is open, the condition
    // is therefore tested at every update until it holds.
    if (m_timer != nullptr) {
        m_timer->Restart();
    }
}

// One argument map is made here and reused by every update. The owner's handle goes in once, since
// it stays the same for the controller's life.
AnimalProximityOperator::AnimalProximityOperator(KRMessageManager* messages, uint32_t context,
                                                 const EntityHandle& owner,
                                                 std::unique_ptr<AnimalProximityTracker> finder,
                                                 IPropertyMapOperator* op)
    : KRController(messages, context), m_finder(std::move(finder)), m_operator(op),
      m_arguments(new KRPropertyMap()) {
    if (m_arguments != nullptr) {
        KRPropertyMap::SetEntityHandle(*m_arguments, SmallControllerKeys().ourEntity, owner);
    }
}

AnimalProximityOperator::~AnimalProximityOperator() = default;

// Fills in the animal found and then applies the operator to the map, so both entries must be
// written before Apply. When nothing is found the operator does not run, and the map keeps the
// entries of the last animal. Whatever an operator leaves in the map is still there at the next
// update.
void AnimalProximityOperator::Update() {
    if (!m_finder->Search() || m_arguments == nullptr) {
        return;
    }
    const EntityHandle& closest = m_finder->GetClosest();
    // Written in place once present: no allocation per frame.
    if (const Entity* animal = closest.Get()) {
        if (uint32_t* guid = KRPropertyMap::FindValue<uint32_t>(
                *m_arguments, SmallControllerKeys().closestGuid)) {
            *guid = animal->GetGUID();
        } else {
            KRPropertyMap::SetUnsignedIntValue(*m_arguments, SmallControllerKeys().closestGuid,
                                               animal->GetGUID());
        }
    }
    // The first update that finds an animal adds the entry; later ones overwrite the stored handle
    // through the pointer, as with the GUID above.
    if (EntityHandle* other = KRPropertyMap::FindValue<EntityHandle>(
            *m_arguments, SmallControllerKeys().otherEntity)) {
        *other = closest;
    } else {
        KRPropertyMap::SetEntityHandle(*m_arguments, SmallControllerKeys().otherEntity, closest);
    }
    if (m_operator != nullptr) {
        m_operator->Apply(*m_arguments);
    }
}

PeriodicAction::PeriodicAction(KRMessageManager* messages, uint32_t context,
                               std::unique_ptr<ReactionBlocker> timer,
                               std::unique_ptr<IControllerAction> action)
    : KRController(messages, context), m_timer(std::move(timer)), m_action(std::move(action)) {}

PeriodicAction::~PeriodicAction() = default;

// A null timer means that the action does not run at all, unlike in AnimalProximityAction, where
// it means no waiting.
void PeriodicAction::Update() {
    if (m_timer == nullptr || !m_timer->IsOpen()) {
        return;
    }
    // Restarted before the action, so the timer is already running again while the action does its
    // work.
    m_timer->Restart();
    if (m_action != nullptr) {
        m_action->Run();
    }
}

AngularChangeSoundPlayer::AngularChangeSoundPlayer(
    KRMessageManager* messages, uint32_t context, IPhysicsComponent* physics,
    std::vector<std::unique_ptr<EntitySoundMessage>> sounds, float minChange)
    : KRController(messages, context), m_physics(physics), m_sounds(std::move(sounds)),
      m_minChangeSquared(minChange * minChange) {}

AngularChangeSoundPlayer::~AngularChangeSoundPlayer() = default;

// Plays the sounds when the spin axis has swung far enough since the last update with any spin.
// Both directions have length 1, so their dot product is the cosine of the angle between them: 1
// for no change, 0 for a right angle, -1 for a reversal.
void AngularChangeSoundPlayer::Update() {
    if (m_physics == nullptr) {
        return;
    }
    Vector3 direction = m_physics->AverageAngularVelocity();
    // A body at rest has no spin direction to normalize. Returning here also keeps the last
    // direction, so when the body spins again it is compared with the spin it had before it
    // stopped.
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) {
        return;
    }
    direction.Normalize();
    // The square of the threshold against a cosine, as the sound data was tuned for.
    const float c = Vector3::Dot(direction, m_previous);
    // A larger MinChange makes the sounds easier to set off. With 0.5 the stored square is 0.25,
    // so a swing of more than about 75.5 degrees plays them; with 0 it takes more than 90 degrees.
    if (m_minChangeSquared > c) {
        for (const auto& sound : m_sounds) {
            sound->Send();
        }
    }
    // Stored whether or not a sound played, so change does not add up over time: with MinChange
    // 0.5, an axis drifting 10 degrees per update has a cosine near 0.98 each time and stays
    // silent.
    m_previous = direction;
}

// The timer maker is built from the services parameter and not from m_services, so it does not
// depend on the order in which the members are initialized.
SmallBehaviorControllerFactory::SmallBehaviorControllerFactory(int32_t type,
                                                               const ControllerServices& services)
    : m_type(type), m_services(services), m_timers(services.clock, services.random) {}

uint32_t SmallBehaviorControllerFactory::TimeoutMilliseconds(float seconds) {
    // Adding a half before the cast, which cuts off the fraction, rounds to the nearest
    // millisecond: 0.0007 s becomes 1.2 and then 1, where a plain cast would give 0.
    const float ms = seconds * 1000.0f + 0.5f;
    // Negative and NaN times wait for nothing; the longest wait is what 32 bits hold.
    if (!(ms >= 0.0f)) {
        return 0;
    }
    // 4294967040 is the largest float below 2 to the 32nd; the next one no longer fits, and
    // casting it to uint32_t would be undefined. A timeout of 5000000 s, or 5000000000 ms, is
    // therefore cut to this value, as is infinity.
    if (ms >= 4294967040.0f) {
        return 4294967040u;
    }
    return static_cast<uint32_t>(ms);
}

// Either distance may be absent and then takes the tracker's default. The two are not checked
// against each other: a minimum of 8 with a maximum of 5 asks for squares above 64 and below 25,
// so nothing is ever found.
std::unique_ptr<AnimalProximityTracker>
SmallBehaviorControllerFactory::MakeFinder(KRMessageManager* messages, uint32_t context,
                                           const EntityHandle& owner, IAnimalList* animals,
                                           const IKRPropertyContainer& description) {
    const float maxDistance = owner_reads::Float(description, SmallControllerKeys().maxDistance,
                                                 AnimalProximityTracker::kDefaultMaxDistance);
    const float minDistance = owner_reads::Float(description, SmallControllerKeys().minDistance,
                                                 AnimalProximityTracker::kDefaultMinDistance);
    return std::unique_ptr<AnimalProximityTracker>(new (std::nothrow) AnimalProximityTracker(
        messages, context, owner, animals, minDistance, maxDistance));
}

// Null when the description has no action map or the services have no action maker. The callers
// check the map first and pass a null action on, which their controllers accept and simply do not
// run.
std::unique_ptr<IControllerAction>
SmallBehaviorControllerFactory::MakeAction(const EntityHandle& owner,
                                           const IKRPropertyContainer& description) {
    const IKRPropertyContainer* map =
        DescriptionMapIn(description.Get(SmallControllerKeys().actionDescription));
    if (map == nullptr || m_services.actions == nullptr) {
        return nullptr;
    }
    return m_services.actions->MakeAction(*map, owner);
}

// The result is a bare pointer from new, so the caller has to take charge of it. Null means that
// no controller was made, whether for a type not handled here, for absent data or for lack of
// memory.
KRController* SmallBehaviorControllerFactory::Create(KRMessageManager* messages,
                                                     const EntityHandle& owner,
                                                     IKRPropertyContainer& description) {
    switch (m_type) {
    case kControllerMessageResponder:
        return MakeResponder(messages, owner, description);
    case kControllerResourcePrecacher:
        return MakePrecacher(messages, description);
    case kControllerAchievementTracker:
        // Unlike the makers below, this case checks no required key and reports nothing; a null
        // data source registry is caught later, in HandleMessage.
        return new (std::nothrow) AchievementTrackerController(
            messages, m_services.context, m_services.dataSources, owner,
            DescriptionResourceNameIn(description.Get(SmallControllerKeys().particleSystem)));
    case kControllerAnimalProximityAction:
        return MakeProximityAction(messages, owner, description);
    case kControllerAnimalProximityOperator:
        return MakeProximityOperator(messages, owner, description);
    case kControllerPeriodicAction:
        return MakePeriodic(messages, owner, description);
    case kControllerAngularChangeSound:
        return MakeAngular(messages, owner, description);
    default:
        return nullptr;
    }
}

// Requires "responseList", while the triggers are optional. The single and the list form add up:
// one "triggerMessage" and two "triggerMessages" give three ids, the single one first. With
// neither, the responder is made but subscribes to nothing.
KRController* SmallBehaviorControllerFactory::MakeResponder(KRMessageManager* messages,
                                                            const EntityHandle& owner,
                                                            IKRPropertyContainer& description) {
    IPropertyMapOperator* responses =
        DescriptionOperator(description, SmallControllerKeys().responseList);
    if (responses == nullptr) {
        SmallReportMissing("MessageResponder", owner, "no \"responseList\"");
        return nullptr;
    }
    std::vector<int32_t> triggers;
    if (const KRPropertyValueRef* first = description.Get(SmallControllerKeys().triggerMessage);
        first != nullptr && first->HasValue()) {
        // An entry that cannot be read goes in as 0, which the MessageResponder constructor leaves
        // out when it subscribes.
        triggers.push_back(SmallTriggerId(first));
    }
    KRIntrusivePointer<KRPropertyVector> list;
    if (KRPropertyMap::GetObjectRef(description, SmallControllerKeys().triggerMessages, list) &&
        list) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            triggers.push_back(SmallTriggerId(list->HolderAt(i)));
        }
    }
    return new (std::nothrow)
        MessageResponder(messages, m_services.context, owner, std::move(triggers), responses,
                         owner_reads::Bool(description, SmallControllerKeys().useEntity, false));
}

// Requests each listed resource and gives the resulting handles to the controller. A bad entry
// costs just itself, and with no resource database or no list the controller is still made,
// holding nothing.
KRController* SmallBehaviorControllerFactory::MakePrecacher(KRMessageManager* messages,
                                                            IKRPropertyContainer& description) {
    std::vector<ResourceHandle> kept;
    KRIntrusivePointer<KRPropertyVector> list;
    if (m_services.resources != nullptr &&
        KRPropertyMap::GetObjectRef(description, SmallControllerKeys().resources, list) && list) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            // An entry that is not a map yields an empty name and a null type, so the one test
            // below catches it together with maps that lack a key.
            const IKRPropertyContainer* entry = DescriptionMapIn(list->HolderAt(i));
            const UnicodeStringToken name =
                entry != nullptr
                    ? DescriptionResourceNameIn(entry->Get(SmallControllerKeys().resourceName))
                    : UnicodeStringToken();
            const int32_t* type =
                entry != nullptr ? owner_reads::FindInt(*entry, SmallControllerKeys().resourceType)
                                 : nullptr;
            if (name.IsEmpty() || type == nullptr) {
                ReportPropertyError("ResourcePrecacher: entry %d of \"Resources\" lacks its "
                                    "\"ResourceName\" or \"ResourceType\"; it is skipped.",
                                    i);
                continue;
            }
            ResourceHandle handle;
            RequestResourceRef(*m_services.resources, handle, name, true, *type);
            // A request that leaves the handle empty is dropped without a report, so the
            // controller holds filled handles alone.
            if (handle) {
                kept.push_back(std::move(handle));
            }
        }
    }
    return new (std::nothrow) ResourcePrecacher(messages, m_services.context, std::move(kept));
}

// The action map is checked before anything is built, so that its absence is reported with the
// owner's name instead of ending in a controller with nothing to run.
KRController* SmallBehaviorControllerFactory::MakeProximityAction(
    KRMessageManager* messages, const EntityHandle& owner, IKRPropertyContainer& description) {
    if (DescriptionMapIn(description.Get(SmallControllerKeys().actionDescription)) == nullptr) {
        SmallReportMissing("AnimalProximityAction", owner, "no \"ActionDescription\"");
        return nullptr;
    }
    std::unique_ptr<AnimalProximityTracker> finder =
        MakeFinder(messages, m_services.context, owner, m_services.animals, description);
    if (finder == nullptr) {
        return nullptr;
    }
    // Given in seconds and handed to the timer in milliseconds: 1.5 becomes 1500. Left out, it is
    // 0.
    const float timeout = owner_reads::Float(description, SmallControllerKeys().timeout, 0.0f);
    return new (std::nothrow) AnimalProximityAction(
        messages, m_services.context, std::move(finder), MakeAction(owner, description),
        m_timers.MakeFixed(TimeoutMilliseconds(timeout)),
        owner_reads::Bool(description, SmallControllerKeys().insideCheck, true));
}

// No timer is involved, so the operator runs at every update that finds an animal in range.
KRController* SmallBehaviorControllerFactory::MakeProximityOperator(
    KRMessageManager* messages, const EntityHandle& owner, IKRPropertyContainer& description) {
    IPropertyMapOperator* op = DescriptionOperator(description, SmallControllerKeys().op);
    if (op == nullptr) {
        SmallReportMissing("AnimalProximityPropertyMapOperator", owner, "no \"Operator\"");
        return nullptr;
    }
    std::unique_ptr<AnimalProximityTracker> finder =
        MakeFinder(messages, m_services.context, owner, m_services.animals, description);
    if (finder == nullptr) {
        return nullptr;
    }
    return new (std::nothrow)
        AnimalProximityOperator(messages, m_services.context, owner, std::move(finder), op);
}

KRController* SmallBehaviorControllerFactory::MakePeriodic(KRMessageManager* messages,
                                                           const EntityHandle& owner,
                                                           IKRPropertyContainer& description) {
    if (DescriptionMapIn(description.Get(SmallControllerKeys().actionDescription)) == nullptr) {
        SmallReportMissing("PeriodicAction", owner, "no \"ActionDescription\"");
        return nullptr;
    }
    // "UseRandom" picks between a ranged and a fixed timer. Either maker gets the whole
    // description and reads its own settings from it.
    std::unique_ptr<ReactionBlocker> timer =
        owner_reads::Bool(description, SmallControllerKeys().useRandom, false)
            ? m_timers.MakeRanged(description)
            : m_timers.MakeFixedFromTime(description);
    return new (std::nothrow) PeriodicAction(messages, m_services.context, std::move(timer),
                                             MakeAction(owner, description));
}

// Needs a living owner, its physics component, a sound key and "MinChange", which has no default
// here. A lost owner gives null without a report; the other gaps are reported.
KRController* SmallBehaviorControllerFactory::MakeAngular(KRMessageManager* messages,
                                                          const EntityHandle& owner,
                                                          IKRPropertyContainer& description) {
    Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    const StringToken* key =
        KRPropertyMap::FindValue<StringToken>(description, SmallControllerKeys().soundKey);
    float minChange = 0.0f;
    const bool hasMinChange =
        KRPropertyMap::GetFloat(description, SmallControllerKeys().minChange, minChange);
    IPhysicsComponent* physics = entity->GetPhysicsComponent();
    if (key == nullptr || !hasMinChange || physics == nullptr) {
        // Names one reason: if the physics component and a key are both absent, the report
        // mentions the component.
        SmallReportMissing("AngularChangeSoundPlayer", owner,
                           physics == nullptr ? "the entity has no PhysicsComponent"
                                              : "no \"EntitySoundDataKey\" or \"MinChange\"");
        return nullptr;
    }
    std::vector<std::unique_ptr<EntitySoundMessage>> sounds;
    // The owner's GUID and the sound key go into the message now, and the same message object is
    // sent again at each change of spin.
    sounds.push_back(std::make_unique<EntitySoundMessage>(messages, entity->GetGUID(), *key));
    return new (std::nothrow) AngularChangeSoundPlayer(messages, m_services.context, physics,
                                                       std::move(sounds), minChange);
}
