/*
 * Two controllers drop entities at scene nodes of their owner, picked at random whenever a timer
 * elapses; the second also answers messages and takes its drops back. Their factories read the
 * node transforms, timer periods and launch operator once, at creation. SceneNodeSpawner moves
 * credits between three places: the budget (free to launch), the list of spawned GUIDs (out in the
 * world) and the pool (taken back, waiting to reappear). A launch spends budget, pooling a listed
 * drop turns its entry into a pool credit, and a listed entity's removal message refills the
 * budget.
 */
#include "world/controllers/SpawnerControllers.h"

#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/RandomSource.h"
#include "world/WorldKeys.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <new>

namespace {

// Room for this many drops is made at once; more as they come.
constexpr uint32_t kSpawnedReservedUpFront = 64;

// As a function-local static, the key is built on the first call rather than during start-up, and
// the returned reference stays valid until the program exits.
const StringToken& SpawnerKeyMinimumBlockingTime() {
    static const StringToken key("MinimumBlockingTime");
    return key;
}

// A missing key or a payload that is not an operator gives null, which the spawners take as "no
// launch step". The pointer is borrowed from the description's value, so whoever keeps it needs a
// reference of its own, as SceneNodeSpawnerFactory takes with KRIntrusivePointer.
IPropertyMapOperator* SpawnerOperator(const IKRPropertyContainer& description) {
    const KRPropertyValueRef* held = description.Get(kWorldKeyLaunchOperator);
    const auto* value =
        PayloadAs<OperatorObjectValue>(held != nullptr ? held->GetValue() : nullptr);
    return value != nullptr ? value->Get() : nullptr;
}

// Both timers start paused; the default period differs by type.
std::unique_ptr<IRandomIntervalTimer> SpawnerTimer(const EffectControllerServices& effects,
                                                   const FrameClock* clock,
                                                   const IKRPropertyContainer& description,
                                                   float minimum, float maximum) {
    static NullRandomIntervalTimerMaker none;
    IRandomIntervalTimerMaker* timers = effects.timers != nullptr ? effects.timers : &none;
    // The two arguments only fill in for keys the description lacks: a RandomObjectSpawner
    // description with just a minimum of 0.3 gets the range 0.3 to 0.5.
    return timers->Make(
        clock, owner_reads::Float(description, SpawnerKeyMinimumBlockingTime(), minimum),
        owner_reads::Float(description, kWorldKeyMaximumBlockingTime, maximum), true);
}

// The named null outlives every spawner that keeps it.
NullSpawnedEntityWorld& NoSpawnWorld() {
    static NullSpawnedEntityWorld none;
    return none;
}

// The spawn-from-pool turn: y up becomes z back, so pooled objects rise out of the node.
Matrix44 PoolTurn() {
    // Only the four y/z entries are written; the others keep what Matrix44's default constructor
    // gives. With row vectors, local z (0, 0, 1) becomes (0, 1, 0) and local y (0, 1, 0) becomes
    // (0, 0, -1).
    Matrix44 turn;
    turn.At(1, 1) = 0.0f;
    turn.At(1, 2) = -1.0f;
    turn.At(2, 1) = 1.0f;
    turn.At(2, 2) = 0.0f;
    return turn;
}

} // namespace

// The description supplies the node names and the owner supplies the matrices. The result holds
// copies in the order of the names, so later changes to the owner's nodes do not reach a spawner
// already made.
std::vector<Matrix44> ReadSpawnTransforms(const IKRPropertyContainer& description,
                                          const IKRPropertyContainer& owner) {
    std::vector<Matrix44> out;
    KRIntrusivePointer<KRPropertyVector> names =
        rule_description::ReadVector(description, kWorldKeySpawnNodeList);
    KRIntrusivePointer<IKRPropertyContainer> nodes =
        rule_description::ReadMap(owner, kWorldKeyAdditionalSceneNodes);
    if (names == nullptr || nodes == nullptr) {
        return out;
    }
    for (int32_t i = 0; i < names->Count(); ++i) {
        const KRPropertyValueRef* holder = names->HolderAt(i);
        const StringToken* name =
            PayloadAs<StringTokenValue>(holder != nullptr ? holder->GetValue() : nullptr);
        // Entries that are not names, and names the owner has no matrix for, are skipped, so the
        // result can be shorter than the list. Duplicates stay: names A, B, A give three
        // transforms, two of them A's.
        if (name == nullptr) {
            continue;
        }
        if (const Matrix44* node = nodes->GetValueOrDefault<Matrix44>(*name, nullptr)) {
            out.push_back(*node);
        }
    }
    return out;
}

RandomObjectSpawner::RandomObjectSpawner(KRMessageManager* messages, uint32_t context,
                                         const EntityHandle& owner,
                                         std::unique_ptr<IRandomIntervalTimer> timer,
                                         std::unique_ptr<IDropTracker> tracker,
                                         std::vector<Matrix44> transforms,
                                         IPropertyMapOperator* launch, RandomSource* random)
    : KRController(messages, context), m_owner(owner), m_timer(std::move(timer)),
      m_tracker(std::move(tracker)), m_transforms(std::move(transforms)), m_launch(launch),
      m_random(random) {}

// The timer is asked before the other conditions, so it is polled on every update even when there
// is nothing to spawn. The emptiness check must stay ahead of the index draw, whose clamp needs a
// count of at least 1.
void RandomObjectSpawner::Update() {
    if (m_timer == nullptr || !m_timer->CheckElapsed() || m_transforms.empty() ||
        m_tracker == nullptr) {
        return;
    }
    const Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return;
    }
    const auto count = static_cast<int32_t>(m_transforms.size());
    const int32_t index =
        m_random != nullptr ? std::clamp(m_random->RandomIndex(count), 0, count - 1) : 0;
    // The node's matrix is relative to the owner, so it goes on the left, and the owner's current
    // world matrix is read at the moment of the drop.
    const Matrix44 world = m_transforms[static_cast<size_t>(index)] * owner->GetWorldMatrix();
    Entity* spawned = m_tracker->SpawnAt(world);
    if (spawned != nullptr && m_launch != nullptr) {
        m_launch->Apply(*spawned);
    }
}

// The budget is computed from m_setup, not from the moved-from parameter, so m_setup has to be
// declared before m_budget in the class. Clamping at 0 comes before the cast because -1 would
// otherwise become 4294967295 drops.
SceneNodeSpawner::SceneNodeSpawner(KRMessageManager* messages, uint32_t context,
                                   const EntityHandle& owner,
                                   std::unique_ptr<IRandomIntervalTimer> timer,
                                   ISpawnedEntityWorld* entities, RandomSource* random, Setup setup)
    : KRController(messages, context), m_owner(owner), m_timer(std::move(timer)),
      m_entities(entities), m_random(random), m_setup(std::move(setup)),
      m_removed(MsgType::RemoveSpawnedEntity),
      m_budget(static_cast<uint32_t>(std::max(m_setup.maxDrops, 0))) {
    // "MaxDrops" may be anything up to INT32_MAX: the budget holds it, the list grows as
    // drops come.
    m_spawned.reserve(std::min(m_budget, kSpawnedReservedUpFront));
    if (messages != nullptr) {
        for (const int32_t type :
             {m_setup.launchType, m_setup.addToPoolType, m_setup.spawnFromPoolType,
              MsgType::EntityRemovedFromWorld, MsgType::ToolWellRemoveAll}) {
            // Type 0 marks a message the description did not configure. HandleMessage repeats this
            // test, so a message whose id is 0 cannot match an unset type.
            if (type != 0) {
                messages->Subscribe(type, Listener());
            }
        }
    }
}

// Creates one entity from a randomly drawn description and records it. It touches neither budget
// nor pool: callers check their counter first and lower it only when this returns true, so a
// failed creation costs nothing.
bool SceneNodeSpawner::SpawnAt(const Matrix44& world, float impulseScale) {
    const KRPropertyVector* list = m_setup.descriptions.Get();
    if (list == nullptr || list->Count() == 0 || m_entities == nullptr) {
        return false;
    }
    const int32_t index = m_random != nullptr ? m_random->RandomInt(0, list->Count()) : 0;
    IKRPropertyContainer* description =
        rule_description::HeldMap(list->HolderAt(std::clamp(index, 0, list->Count() - 1)));
    if (description == nullptr) {
        return false;
    }
    // Both values are written into the map that stays in the list, so they must be set again for
    // every spawn; otherwise the entity would start with those of the previous one.
    KRPropertyMap::SetTransform(*description, kWorldKeyTransform, world);
    KRPropertyMap::SetFloat(*description, kWorldKeyImpulseScale, impulseScale);
    Entity* entity = m_entities->CreateEntity(*description);
    if (entity == nullptr) {
        return false;
    }
    // The GUID is kept instead of the pointer because the entity can be deleted elsewhere;
    // RemoveAll looks it up again.
    m_spawned.push_back(entity->GetGUID());
    if (m_setup.launch != nullptr) {
        m_setup.launch->Apply(*entity);
    }
    return true;
}

void SceneNodeSpawner::Update() {
    if (m_timer == nullptr || !m_timer->CheckElapsed() || m_pool == 0 ||
        m_setup.transforms.empty()) {
        return;
    }
    const Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return;
    }
    const auto count = static_cast<int32_t>(m_setup.transforms.size());
    const int32_t index = m_random != nullptr ? m_random->RandomInt(0, count) : 0;
    const Matrix44& node = m_setup.transforms[static_cast<size_t>(std::clamp(index, 0, count - 1))];
    // Timed spawns draw on the pool, not the budget. After a failed spawn the credit remains for
    // the next time the timer elapses.
    if (SpawnAt(node * owner->GetWorldMatrix(), m_setup.jumpScale)) {
        --m_pool;
    }
}

void SceneNodeSpawner::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // The branches are tried in order, so if two configured types share an id, adding to the pool
    // wins over spawning from it, and that wins over launching.
    if (type == MsgType::EntityRemovedFromWorld) {
        const auto* removed = dynamic_cast<const EntityHandleMessage*>(message);
        if (removed == nullptr) {
            return;
        }
        const auto guid = static_cast<uint32_t>(removed->GetEntityHandle().GetId());
        const auto it = std::find(m_spawned.begin(), m_spawned.end(), guid);
        // Only drops on the list give budget back. Erasing the entry keeps a second removal
        // message for the same GUID from refunding it twice.
        if (it != m_spawned.end()) {
            m_spawned.erase(it);
            ++m_budget;
        }
    } else if (type == MsgType::ToolWellRemoveAll) {
        RemoveAll();
    } else if (type != 0 && type == m_setup.addToPoolType) {
        const auto* pooled = dynamic_cast<const GuidMessage*>(message);
        const int32_t guid = pooled != nullptr ? pooled->GetGUID() : 0;
        const auto it = std::find(m_spawned.begin(), m_spawned.end(), static_cast<uint32_t>(guid));
        // The entry leaves the list before the removal request is sent. When the entity then
        // leaves the world its GUID is no longer found, so the drop counts as a pool credit and
        // not as budget too.
        if (it != m_spawned.end()) {
            m_spawned.erase(it);
        }
        ++m_pool;
        if (Messages() != nullptr) {
            m_removed.SetGUID(guid);
            Messages()->Send(&m_removed);
        }
    } else if (type != 0 && type == m_setup.spawnFromPoolType) {
        // The pool is unsigned, so this check also keeps the decrement below from wrapping around.
        if (m_pool == 0) {
            return;
        }
        const auto* payload = dynamic_cast<const KRPropertyMapMessage*>(message);
        const Matrix44* at =
            payload != nullptr && payload->GetPayload() != nullptr
                ? payload->GetPayload()->GetValueOrDefault<Matrix44>(kWorldKeyTransform, nullptr)
                : nullptr;
        // The message's transform is used as a world matrix, without the owner's; lacking one, the
        // object appears at the world origin.
        Matrix44 world = PoolTurn() * (at != nullptr ? *at : Matrix44::Identity());
        // Added after the multiplication, the lift follows the world's y axis however the node is
        // turned: a node at height 2 spawns at 2.5.
        world.At(3, 1) += 0.5f;
        if (SpawnAt(world, m_setup.jumpScale)) {
            --m_pool;
        }
    } else if (type != 0 && type == m_setup.launchType) {
        const Entity* owner = m_owner.Get();
        if (m_budget == 0 || owner == nullptr) {
            return;
        }
        // Without a launch transform of its own, the owner launches from its own world matrix.
        const Matrix44* launch =
            owner->GetValueOrDefault<Matrix44>(kWorldKeyLaunchTransform, &Matrix44::Identity());
        if (SpawnAt(*launch * owner->GetWorldMatrix(), m_setup.launchScale)) {
            --m_budget;
        }
    }
}

// Pool credits return to the budget at once, while credits for entities still in the world return
// through their removal messages, which is why the list is not cleared here. With 3 drops, 1
// unused, 1 pooled and 1 in the world, the budget goes to 2 here and to 3 once that entity is
// removed.
void SceneNodeSpawner::RemoveAll() {
    m_budget += m_pool;
    m_pool = 0;
    if (m_entities == nullptr) {
        return;
    }
    for (const uint32_t guid : m_spawned) {
        // An entity already gone has nothing left to delete.
        if (Entity* entity = m_entities->FindEntity(guid)) {
            m_entities->PutInGraveyard(entity);
        }
    }
}

KRController* RandomObjectSpawnerFactory::Create(KRMessageManager* messages,
                                                 const EntityHandle& owner,
                                                 IKRPropertyContainer& description) {
    const Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    IDropTrackerMaker* drops = m_effects.drops != nullptr ? m_effects.drops : &m_noDrops;
    KRIntrusivePointer<KRPropertyVector> descriptions =
        rule_description::ReadVector(description, kWorldKeyDescriptions);
    // Left null without descriptions; the controller is still created, and its Update returns
    // before spawning.
    std::unique_ptr<IDropTracker> tracker;
    // Without descriptions there is nothing to drop.
    if (descriptions != nullptr && descriptions->Count() > 0) {
        tracker = drops->Make(m_services.random, descriptions.Get(), messages, m_services.clock,
                              owner_reads::Int(description, kWorldKeyMaxDrops, 0));
    }
    return new (std::nothrow) RandomObjectSpawner(
        messages, m_services.context, owner,
        SpawnerTimer(m_effects, m_services.clock, description, 0.2f, 0.5f), std::move(tracker),
        ReadSpawnTransforms(description, *entity), SpawnerOperator(description), m_services.random);
}

KRController* SceneNodeSpawnerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                              IKRPropertyContainer& description) {
    const Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    // Missing numbers fall back to 0: no "MaxDrops" means no launch is possible, and an absent
    // message type is not subscribed to.
    SceneNodeSpawner::Setup setup;
    setup.jumpScale = owner_reads::Float(description, kWorldKeyJumpScale, 0.0f);
    setup.launchScale = owner_reads::Float(description, kWorldKeyLaunchScale, 0.0f);
    setup.maxDrops = owner_reads::Int(description, kWorldKeyMaxDrops, 0);
    setup.launchType = owner_reads::Int(description, kWorldKeyLaunchMessageType, 0);
    setup.addToPoolType = owner_reads::Int(description, kWorldKeyAddToPoolMessageType, 0);
    setup.spawnFromPoolType = owner_reads::Int(description, kWorldKeySpawnFromPoolMessageType, 0);
    setup.descriptions = rule_description::ReadVector(description, kWorldKeyDescriptions);
    setup.launch = KRIntrusivePointer<IPropertyMapOperator>(SpawnerOperator(description));
    setup.transforms = ReadSpawnTransforms(description, *entity);
    return new (std::nothrow)
        SceneNodeSpawner(messages, m_services.context, owner,
                         SpawnerTimer(m_effects, m_services.clock, description, 0.0f, 0.0f),
                         m_effects.entities != nullptr ? m_effects.entities : &NoSpawnWorld(),
                         m_services.random, std::move(setup));
}

// Without a manager this returns null, which SpawnAt reports as a failed spawn, leaving the
// counters unchanged.
Entity* ManagerSpawnedEntityWorld::CreateEntity(IKRPropertyContainer& description) {
    return m_manager != nullptr ? m_manager->CreateEntity(description) : nullptr;
}

Entity* ManagerSpawnedEntityWorld::FindEntity(uint32_t guid) {
    return m_manager != nullptr ? m_manager->GetEntities().FindByGUID(guid) : nullptr;
}

void ManagerSpawnedEntityWorld::PutInGraveyard(Entity* entity) {
    if (m_manager != nullptr && entity != nullptr) {
        m_manager->PutInGraveyard(entity);
    }
}
