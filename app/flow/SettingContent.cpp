/*
 * Runs the world of one setting from creation to teardown. The constructor has a factory make the
 * members in a fixed order, passing a context that gains the physics water, the entity manager and
 * the cap pool as they come into being. LoadEntities does nothing until SetSettingMap has supplied
 * the map, and Activate announces the id read from it. Update drives the members frame by frame.
 * UnloadStep takes the content apart in phases, over several calls or in one, and the destructor
 * completes an unload that has not finished. Members may be null, since the factory may make none.
 */
#include "app/flow/SettingContent.h"

#include "app/IKRUpdatable.h"
#include "app/flow/SettingServices.h"
#include "app/flow/StoryDataReads.h"
#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"

namespace {

using story_data::ReadBool;
using story_data::ReadInt;
using story_data::ReadPath;
using story_data::ReadToken;

// Entities that carry the flag get it set to false; the others are left without it.
class ClearEntityFlagVisitor final : public IEntityVisitor {
public:
    explicit ClearEntityFlagVisitor(const StringToken& key) : m_key(key) {}
    void Visit(IKRPropertyContainer& entityProperties) override {
        const KRPropertyValueRef* holder = entityProperties.Get(m_key);
        if (holder != nullptr && holder->HasValue()) {
            KRPropertyMap::SetBool(entityProperties, m_key, false);
        }
    }

private:
    StringToken m_key;
};

KRIntrusivePointer<KRPropertyVector> ReadList(const IKRPropertyContainer& map,
                                              const StringToken& key) {
    KRIntrusivePointer<KRPropertyVector> list;
    // With null as the default, a missing list comes out as a null pointer, which the callers test
    // for.
    map.GetVectorOr(list, key, nullptr);
    return list;
}

// The reset empties the pointer before it deletes the object, so code that runs during the
// destruction finds the member already null. Destroying an empty member does nothing, which lets
// the teardown skip the null checks.
template <class T>
void Destroy(std::unique_ptr<T>& member) {
    member.reset();
}

} // namespace

SettingContent::SettingContent(const Services& services, const SettingWorldContext& context,
                               const std::vector<IKRUpdatable*>* updatables)
    : m_services(services), m_context(context), m_updatables(updatables) {
    ISettingWorldFactory* world = m_services.world;
    // Without a factory the members are never made and the wiring at the end is skipped as well.
    if (world == nullptr) {
        return;
    }
    m_deletion = world->CreateEntityDeletion(m_context);
    m_sceneHookBox = Make(SettingMemberKind::SceneHookBox);
    m_physicsWater = world->CreatePhysicsWater(m_context);
    // Set as soon as the water exists, because each later factory call receives the context as
    // filled so far. The same goes for the entity manager and the cap pool below, so moving a
    // creation line can change what a member gets to see.
    m_context.physicsWater = m_physicsWater.get();
    m_physicsStep = Make(SettingMemberKind::PhysicsStep);
    m_particleEvents = Make(SettingMemberKind::ParticleEvents);
    m_attachmentCleanup = Make(SettingMemberKind::AttachmentCleanup);
    m_entityAssets = Make(SettingMemberKind::EntityAssets);
    // Members in this vector receive the setting map in SetSettingMap and live until the
    // destructor, past the phased unload. An entry can be null, so loops over the vector must test
    // it.
    m_embedded.push_back(Make(SettingMemberKind::GuiLink));
    m_builder = world->CreateEntityBuilder(m_context);
    m_entities = world->CreateEntityManager(m_context);
    m_context.entities = m_entities.get();
    m_operateOnEntities = Make(SettingMemberKind::OperateOnEntities);
    m_physicsSupport = Make(SettingMemberKind::PhysicsSupport);
    m_updaterA = Make(SettingMemberKind::PhysicsUpdaterA);
    m_updaterB = Make(SettingMemberKind::PhysicsUpdaterB);
    m_embedded.push_back(Make(SettingMemberKind::SettingDataAccessor));
    // A second, non-owning view of the entry just pushed. It is null when there is no such member
    // or it lacks this interface, and the readers then fall back to the setting map.
    m_settingData = dynamic_cast<ISettingDataAccessor*>(m_embedded.back().get());
    m_embedded.push_back(Make(SettingMemberKind::EntityRemovalListener));
    m_aiWorld = Make(SettingMemberKind::AnimalAIWorld);
    m_embedded.push_back(Make(SettingMemberKind::Foliage));
    m_embedded.push_back(Make(SettingMemberKind::AnimalFlagOperators));
    m_antiGravity = Make(SettingMemberKind::AntiGravity);
    m_controllerFactories = Make(SettingMemberKind::ControllerFactories);
    m_collisionManager = Make(SettingMemberKind::CollisionManager);
    m_directedMessages = Make(SettingMemberKind::DirectedMessages);
    m_embedded.push_back(Make(SettingMemberKind::Interactions));
    // The raw pointer stays good while the vector grows, since growth moves the owning pointers
    // and not the objects.
    m_interactions = m_embedded.back().get();
    m_environment = world->CreateEnvironment(m_context);
    m_embedded.push_back(Make(SettingMemberKind::LocationProxies));
    m_capPool = world->CreateInstanceCapPool(m_context);
    m_context.capPool = m_capPool.get();
    m_embedded.push_back(Make(SettingMemberKind::EntityTeleporter));
    m_spawner = world->CreateSpawner(m_context);
    m_touch = Make(SettingMemberKind::Touch);
    m_waterVolumes = Make(SettingMemberKind::WaterVolumes);
    m_serviceRecord = Make(SettingMemberKind::ServiceRecord);
    m_waterOcclusion = world->CreateWaterOcclusion(m_context);
    m_waterLink = Make(SettingMemberKind::WaterLink);
    m_embedded.push_back(Make(SettingMemberKind::Launch));
    m_embedded.push_back(Make(SettingMemberKind::BehaviorMap));
    m_navigation = Make(SettingMemberKind::Navigation);
    m_updatableList = Make(SettingMemberKind::UpdatableList);
    m_cameraPush = Make(SettingMemberKind::CameraPush);

    // These three were created before the entity manager, so the context they got did not carry it
    // yet and it is handed over here.
    for (ISettingMember* early :
         {m_particleEvents.get(), m_attachmentCleanup.get(), m_entityAssets.get()}) {
        if (early != nullptr) {
            early->SetEntityManager(m_entities.get());
        }
    }
    if (m_services.waterWakes != nullptr) {
        m_services.waterWakes->SetPhysicsWater(m_physicsWater.get());
    }
    if (m_services.instanceDisplay != nullptr && !m_context.instanceName.IsEmpty()) {
        m_services.instanceDisplay->ShowInstance(m_context.instanceName);
    }
}

// Forces the rest of the unload when the owner has not stepped it to its end, so that the entities
// are still saved and the scene is released.
SettingContent::~SettingContent() {
    if (!m_unloadDone) {
        UnloadStep(true);
    }
    // The long-lived members go newest first, as members of an object would.
    while (!m_embedded.empty()) {
        // A vector's own destructor promises no order for its elements, hence the loop.
        m_embedded.pop_back();
    }
}

// Uses the factory unchecked, so a caller must have tested it first, as the constructor does with
// its early return.
std::unique_ptr<ISettingMember> SettingContent::Make(SettingMemberKind kind) {
    return m_services.world->CreateMember(kind, m_context);
}

// Members are tested for null on each call, so an update between two unload steps reaches just
// those that are still there.
void SettingContent::Update() {
    // An entity put in the graveyard before the flush (by the message delivery, an earlier
    // frame step or a controller) goes this frame; one put there later goes next frame.
    for (ISettingMember* early :
         {m_physicsStep.get(), static_cast<ISettingMember*>(m_deletion.get()),
          m_attachmentCleanup.get()}) {
        if (early != nullptr) {
            early->Update();
        }
    }
    if (m_entities != nullptr) {
        m_entities->FlushGraveyard();
    }
    for (ISettingMember* late :
         {m_navigation.get(), m_updatableList.get(), m_cameraPush.get(), m_physicsSupport.get()}) {
        if (late != nullptr) {
            late->Update();
        }
    }
    // The list belongs to the caller and is read afresh each frame, so it must outlive the
    // content; null entries are skipped.
    if (m_updatables != nullptr) {
        for (IKRUpdatable* updatable : *m_updatables) {
            if (updatable != nullptr) {
                updatable->Update();
            }
        }
    }
    if (m_interactions != nullptr) {
        m_interactions->Update();
    }
}

KRURefCounted* SettingContent::GetLightRig() const {
    return m_environment != nullptr ? m_environment->GetLightRig() : nullptr;
}

StringToken SettingContent::GetEnvironmentEntryName() const {
    return m_environment != nullptr ? m_environment->GetEnvironmentEntryName() : StringToken();
}

// Keeps a reference to the map, then passes it to the context, the embedded members and the
// environment. Null just replaces the stored map: the id is kept and the members are not told.
void SettingContent::SetSettingMap(IKRPropertyContainer* map) {
    m_settingMap = KRIntrusivePointer<IKRPropertyContainer>(map);
    m_context.settingMap = map;
    if (map == nullptr) {
        return;
    }
    m_settingId = ReadToken(*map, StringToken("SettingID"), StringToken());
    for (const auto& member : m_embedded) {
        if (member != nullptr) {
            member->SetSettingMap(map);
        }
    }
    SetBackdrop(*map);
}

// The three calls are keyed by the setting id, so the id must have been read from the map before
// this runs.
void SettingContent::SetBackdrop(const IKRPropertyContainer& map) {
    if (m_environment == nullptr) {
        return;
    }
    m_environment->LoadBackdrop(m_settingId, ReadPath(map, StringToken("Backdrop")));
    m_environment->SelectEnvironment(m_settingId);
    m_environment->SelectLightRig(m_settingId);
}

// The order carries meaning: the play modes member is there before the first entity spawns, the
// operators run on a populated world, and the caps are set up last.
void SettingContent::LoadEntities() {
    if (m_settingMap == nullptr) {
        return;
    }
    const IKRPropertyContainer& map = *m_settingMap;
    ISettingWorldFactory* world = m_services.world;
    if (world != nullptr) {
        // This member and the two made further down are created here and not in the constructor,
        // so their context already holds the setting map.
        m_playModes = world->CreateMember(SettingMemberKind::PlayModes, m_context);
    }
    if (KRIntrusivePointer<KRPropertyVector> entities = ReadList(map, StringToken("Entities"))) {
        SpawnEntities(*entities);
    }
    ApplyPropertyMapOperators(map);
    if (world != nullptr) {
        // Once the entities that carry the points exist, before the escapes may use them.
        world->RegisterTeleportPoints(m_context);
        m_buildEscape = world->CreateMember(SettingMemberKind::BuildEscape, m_context);
    }
    ApplyWaterOcclusion(map);
    if (world != nullptr) {
        m_entityBuilt = world->CreateMember(SettingMemberKind::EntityBuilt, m_context);
    }
    SetupInventoryCaps();
}

// The data accessor has the last word when there is one. Otherwise the map decides, and without a
// map the answer is no.
bool SettingContent::IsNurserySetting() const {
    if (m_settingData != nullptr) {
        return m_settingData->IsNursery();
    }
    return m_settingMap != nullptr && story_data::IsNurseryExhibit(*m_settingMap);
}

KRIntrusivePointer<IKRPropertyContainer>
SettingContent::RequestSettingResource(const StringToken& key) const {
    if (m_settingData != nullptr) {
        return m_settingData->RequestResource(key);
    }
    // Fallback without an accessor: the map gives the path under the key. No map, an empty path or
    // no requester gives null.
    const UnicodeStringToken path =
        m_settingMap != nullptr ? ReadPath(*m_settingMap, key) : UnicodeStringToken();
    if (path.IsEmpty() || m_services.resources == nullptr) {
        return nullptr;
    }
    return m_services.resources->RequestPropertyMap(path);
}

// The builder learns whether this is a nursery before the first entity is made. Entries that hold
// no map are passed over, as are entities the manager does not create.
void SettingContent::SpawnEntities(const KRPropertyVector& list) {
    if (m_builder != nullptr) {
        m_builder->SetNurserySetting(IsNurserySetting());
    }
    if (m_entities == nullptr) {
        return;
    }
    std::vector<Entity*> created;
    for (int32_t i = 0; i < list.Count(); ++i) {
        IKRPropertyContainer* entityMap = rule_description::HeldMap(list.HolderAt(i));
        if (entityMap == nullptr) {
            continue;
        }
        if (Entity* entity = m_entities->CreateEntity(*entityMap)) {
            created.push_back(entity);
        }
    }
    // Placement gets the new entities as one batch, after the last is created. From five entries,
    // one without a map and one not created, the spawner receives three.
    if (m_spawner != nullptr) {
        m_spawner->PlaceNewEntities(created);
    }
}

void SettingContent::ApplyPropertyMapOperators(const IKRPropertyContainer& map) {
    const KRPropertyValueRef* holder = map.Get(StringToken("PropertyMapOperators"));
    if (holder == nullptr || !holder->HasValue()) {
        return;
    }
    // A value that is not an operator object is ignored, like a missing one.
    const auto* value = dynamic_cast<const OperatorObjectValue*>(holder->GetValue());
    if (value == nullptr || value->Get() == nullptr) {
        return;
    }
    // The operators act through their side effects; what they write is thrown away.
    KRIntrusivePointer<KRPropertyMap> scratch(new KRPropertyMap());
    if (scratch != nullptr) {
        value->Get()->Apply(*scratch);
    }
}

void SettingContent::ApplyWaterOcclusion(const IKRPropertyContainer& map) {
    // Occlusion counts as enabled when the map does not say, and the physics water and the
    // occlusion settings are given the same answer.
    const bool enabled = ReadBool(map, StringToken("WaterOcclusionEnabled"), true);
    if (m_physicsWater != nullptr) {
        m_physicsWater->SetWaterOcclusionEnabled(enabled);
    }
    if (m_waterOcclusion == nullptr) {
        return;
    }
    m_waterOcclusion->SetEnabled(enabled);
    const Vector3 fallback{0.0f, 0.0f, 0.8f};
    // The result may point at the local fallback, which must therefore live until the colour is
    // set. A map without a colour leads to SetColour(0, 0, 0.8, 1); the last component is fixed at
    // 1.
    const Vector3* colour =
        map.GetValueOrDefault<Vector3>(StringToken("WaterOcclusionColor"), &fallback);
    m_waterOcclusion->SetColour(colour->x, colour->y, colour->z, 1.0f);
}

// Needs both the inventory map and the cap pool; if either is null, no caps are set.
void SettingContent::SetupInventoryCaps() {
    if (m_settingMap == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> inventory =
        RequestSettingResource(StringToken("InventoryResource"));
    if (inventory == nullptr || m_capPool == nullptr) {
        return;
    }
    m_capPool->SetTotalCap(ReadInt(*inventory, StringToken("PlayerInventoryTotalInstanceCap"),
                                   kDefaultTotalInstanceCap));
    // Applies to items without a cap of their own. With a default of 10, an item whose InstanceCap
    // is 3 is registered with 3, and one without the key with 10.
    const int32_t defaultCap =
        ReadInt(*inventory, StringToken("PlayerInventoryDefaultInstanceCap"), kDefaultInstanceCap);
    RegisterInventoryItems(*inventory, StringToken("PlayerInventoryFood"), 0, defaultCap);
    RegisterInventoryItems(*inventory, StringToken("PlayerInventoryToys"), 1, defaultCap);
    // These items are registered in category 1 like the toys; food alone uses 0.
    RegisterInventoryItems(*inventory, StringToken("InstanceCappedNonInventoryList"), 1,
                           defaultCap);
}

void SettingContent::RegisterInventoryItems(const IKRPropertyContainer& inventory,
                                            const StringToken& listKey, int32_t category,
                                            int32_t defaultCap) {
    KRIntrusivePointer<KRPropertyVector> items = ReadList(inventory, listKey);
    if (items == nullptr) {
        return;
    }
    for (int32_t i = 0; i < items->Count(); ++i) {
        const IKRPropertyContainer* item = rule_description::HeldMap(items->HolderAt(i));
        if (item == nullptr) {
            continue;
        }
        const StringToken itemTemplate =
            ReadToken(*item, StringToken("PlayerInventoryItemTemplate"), StringToken());
        // The counts name the item by its unlockable; an item that needs none, by its template,
        // so that the tool well can still tell whose count changed.
        const StringToken unlockable = ReadToken(*item, StringToken("UnlockableID"), StringToken());
        m_capPool->RegisterItem(itemTemplate, unlockable.IsEmpty() ? itemTemplate : unlockable,
                                category, ReadInt(*item, StringToken("InstanceCap"), defaultCap));
    }
}

// The scene is given the entities before the message goes out, and the newly-added flag is cleared
// after it, so a listener called during the send can still tell which animals are new.
void SettingContent::Activate(KRMessageManager* dispatcher) {
    if (m_services.scene != nullptr) {
        m_services.scene->Register(m_entities.get(), this, m_physicsStep.get());
    }
    if (dispatcher != nullptr) {
        KRIntrusivePointer<KRMessage> activated(
            new StringTokenMessage(MsgType::SettingActivated, m_settingId));
        dispatcher->Send(activated.Get());
    }
    if (m_entities != nullptr) {
        ClearEntityFlagVisitor visitor(StringToken("AnimalNewlyAddedToExhibit"));
        m_entities->VisitEntities(visitor);
    }
    if (m_services.input != nullptr) {
        m_services.input->OnSettingActivated();
    }
    // Once the first unload phase has cleared m_activeFlagExists, a late activation leaves the
    // content inactive.
    m_active = m_activeFlagExists;
}

// First part of the teardown. It leaves the entity manager, the deletion service, the builder and
// the physics members standing, because the next two phases still wait for deletions to finish.
void SettingContent::DestroyLeavingPhase0() {
    if (m_services.scene != nullptr) {
        // Done first, since Activate gave the scene pointers to the entity manager and the physics
        // step, which a later phase destroys.
        m_services.scene->Release(this);
    }
    Destroy(m_waterLink);
    Destroy(m_waterOcclusion);
    Destroy(m_entityBuilt);
    Destroy(m_serviceRecord);
    Destroy(m_waterVolumes);
    if (m_entities != nullptr) {
        // Saving has to come before the phase that processes the entity deletions.
        m_entities->SaveEntities();
    }
    Destroy(m_playModes);
    Destroy(m_touch);
    if (m_environment != nullptr) {
        m_environment->Clear();
    }
    Destroy(m_environment);
    Destroy(m_spawner);
    // The context lets go of the pool before it is destroyed, so it is not left with a dangling
    // pointer. The last phase does the same for the entity manager and the physics water.
    m_context.capPool = nullptr;
    Destroy(m_capPool);
    Destroy(m_controllerFactories);
    m_activeFlagExists = false;
    m_active = false;
    Destroy(m_antiGravity);
    Destroy(m_aiWorld);
    Destroy(m_sceneHookBox);
    Destroy(m_directedMessages);
    Destroy(m_collisionManager);
    Destroy(m_attachmentCleanup);
    Destroy(m_operateOnEntities);
    Destroy(m_cameraPush);
    Destroy(m_updatableList);
}

// Last part of the teardown, run once the deletions are done or forced. The entity manager goes
// first, while the physics, the builder and the entity assets still exist. The embedded members
// stay for the destructor.
void SettingContent::DestroyLeavingPhase3() {
    m_context.entities = nullptr;
    Destroy(m_entities);
    Destroy(m_updaterB);
    Destroy(m_updaterA);
    Destroy(m_physicsSupport);
    Destroy(m_builder);
    Destroy(m_particleEvents);
    Destroy(m_physicsStep);
    m_context.physicsWater = nullptr;
    if (m_services.waterWakes != nullptr) {
        // The wake service is not owned here and may live on, so it must drop the water before the
        // water goes.
        m_services.waterWakes->SetPhysicsWater(nullptr);
    }
    Destroy(m_physicsWater);
    Destroy(m_entityAssets);
    Destroy(m_deletion);
    Destroy(m_buildEscape);
    Destroy(m_navigation);
}

// Returns true once the teardown is complete. Without allAtOnce a call advances by one phase at
// most: with nothing to wait for, the first three calls return false and the fourth true. Callers
// should stop there, because the phase is then back at 0 and another call would start over.
bool SettingContent::UnloadStep(bool allAtOnce) {
    // A forced pass always moves on a phase, so the loop ends after four passes at the latest.
    do {
        switch (m_unloadPhase) {
        case 0:
            DestroyLeavingPhase0();
            m_unloadPhase = 1;
            break;
        case 1:
            // All at once, the waits are forced, so that a content never outlives its call.
            if (m_deletion == nullptr || m_deletion->IsFinished(allAtOnce) || allAtOnce) {
                m_unloadPhase = 2;
            }
            break;
        case 2:
            // The manager is asked before allAtOnce is looked at, so a forced unload still has it
            // process the deletions, even though its answer no longer decides anything.
            if (m_entities == nullptr || m_entities->ProcessDeletions(allAtOnce) || allAtOnce) {
                m_unloadPhase = 3;
            }
            break;
        default:
            DestroyLeavingPhase3();
            m_unloadDone = true;
            m_unloadPhase = 0;
            break;
        }
    } while (allAtOnce && !m_unloadDone);
    return m_unloadDone;
}

// Fills the context with what is known before the world exists; the content adds its own members
// and the setting map to its copy later. Each call makes a separate content, owned by the caller,
// from the same services.
std::unique_ptr<SettingContent> SettingContentFactory::CreateContent(
    ISettingManager* manager, IInstanceDataStore* store, IKRPropertyContainer* scratchMap,
    const StringToken& instanceName, const StringToken& behaviorKey,
    IKRPropertyContainer* collisionLayers, const std::vector<IKRUpdatable*>* updatables) {
    SettingWorldContext context;
    context.settingManager = manager;
    context.instanceStore = store;
    context.scratchMap = scratchMap;
    context.instanceName = instanceName;
    context.behaviorKey = behaviorKey;
    context.collisionLayers = collisionLayers;
    return std::make_unique<SettingContent>(m_services, context, updatables);
}
