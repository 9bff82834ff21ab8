/*
 * Carries out build-mode messages by placing, replacing and removing items in the slots of world
 * entities. OnMessage finds the slot, BuildWithChooser tests it, asks a chooser for a name and
 * clears the old item, and the placer creates the new one, records it and sees to its child slots.
 * Slot and item are tied only by properties: the slot holds the item's handle, the item holds the
 * slot's GUID. Operators and message listeners run in the middle of these steps and may remove
 * entities, so code that follows them resolves handles again instead of trusting earlier pointers.
 */
#include "world/build/BuildSlotController.h"

#include "core/math/Matrix44.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/build/BuildKeys.h"
#include "world/build/BuildOptionNode.h"
#include "world/build/BuildWorld.h"

#include <new>
#include <unordered_set>

namespace {

using rule_description::ReadBool;
using rule_description::ReadInt;
using rule_description::ReadMap;
using rule_description::ReadUnsigned;

// Function-local statics build each key on its first use, so no token is constructed during static
// initialisation.
const StringToken& SlotKeyBuildSlot() {
    static const StringToken key("BuildSlot");
    return key;
}
const StringToken& SlotKeyBuildFromAttachment() {
    static const StringToken key("BuildFromAttachment");
    return key;
}
const StringToken& SlotKeyOnExplicitSpawn() {
    static const StringToken key("OnExplicitSpawn");
    return key;
}

// Applies the operator the holder holds, if any, to the target.
void RunHeldOperator(const KRPropertyValueRef* holder, IKRPropertyContainer& target) {
    // A holder without a value, or with a value that is not an operator, gives null here and the
    // call does nothing.
    const auto* value = holder != nullptr && holder->HasValue()
                            ? dynamic_cast<const OperatorObjectValue*>(holder->GetValue())
                            : nullptr;
    if (value != nullptr && value->Get() != nullptr) {
        // The operator may drop the last other reference to itself.
        KRIntrusivePointer<IPropertyMapOperator> keep(value->Get());
        keep->Apply(target);
    }
}

// Looks up in two steps: the entity's map under effectsKey, then the operator under eventKey in
// that map. The entity itself is what the operator is applied to.
void RunOperatorOf(Entity& entity, const StringToken& effectsKey, const StringToken& eventKey) {
    KRIntrusivePointer<IKRPropertyContainer> effects = ReadMap(entity, effectsKey);
    if (effects != nullptr) {
        RunHeldOperator(effects->Get(eventKey), entity);
    }
}

// Runs the operator on the item, then walks what is attached to it. The visited set makes an
// entity reached twice run once and ends the walk if attachments form a loop.
void ApplyTo(IBuildWorld* world, const StringToken& effectsKey, const StringToken& eventKey,
             Entity* item, bool recurse, std::unordered_set<Entity*>& visited) {
    if (item == nullptr || !visited.insert(item).second) {
        return;
    }
    RunOperatorOf(*item, effectsKey, eventKey);
    std::vector<EntityHandle> attached;
    // Handles are collected before descending, and each is resolved when its turn comes, because
    // an operator run for one child may remove another.
    world->GetAttached(item, attached);
    for (const EntityHandle& handle : attached) {
        Entity* child = world->Resolve(handle);
        if (child == nullptr) {
            continue;
        }
        // When recursing, a slot is only passed through: its own operator does not run, but that
        // of the item built in it does. With item A, slot S on A and item B in S, the operators of
        // A and B run. Without recursion S is treated like any other child and runs only if it is
        // flagged as a build attachment.
        if (recurse && rule_description::Has(*child, BuildKeyBuildingPoint())) {
            Entity* built = world->Resolve(BuildReadHandle(*child, BuildKeySpawnedEntity()));
            if (built != nullptr) {
                ApplyTo(world, effectsKey, eventKey, built, true, visited);
            }
            continue;
        }
        if (ReadBool(*child, BuildKeyBuildAttachment(), false)) {
            // Attachments are walked without recursion, so slots found below an attachment do not
            // lead on to the items built in them.
            ApplyTo(world, effectsKey, eventKey, child, false, visited);
        }
    }
}

void SendSlotMessage(KRMessageManager* messages, int32_t type, uint32_t guid) {
    if (messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    if (payload == nullptr) {
        return;
    }
    KRPropertyMap::SetUnsignedIntValue(*payload, BuildKeyGuid(), guid);
    KRPropertyMap::SetInt(*payload, BuildKeyPlayerId(), 0);
    KRPropertyMapMessage message(type, payload.Get());
    messages->Send(&message);
}

// Keeps the order and the count of the list, one name for each holder; a null list gives an empty
// result.
std::vector<UnicodeStringToken> NamesOf(const KRPropertyVector* list) {
    std::vector<UnicodeStringToken> names;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        names.push_back(BuildNameOfValue(list->HolderAt(i)));
    }
    return names;
}

} // namespace

// Starts a walk with a visited set of its own, so a later call may run the same entities again. A
// null item is accepted, which lets callers pass the result of Resolve straight in.
void ApplyBuildItemOperator(IBuildWorld* world, const StringToken& key, Entity* item,
                            bool recurse) {
    if (world == nullptr || item == nullptr) {
        return;
    }
    // The first item decides for the whole walk, so a preview's children run preview effects.
    const StringToken& effectsKey = ReadBool(*item, BuildKeyPreviewBuildItem(), false)
                                        ? BuildKeyBuildPreviewEffects()
                                        : BuildKeyBuildItemEffects();
    std::unordered_set<Entity*> visited;
    ApplyTo(world, effectsKey, key, item, recurse, visited);
}

// Each collected item starts its own walk, so previews and real items each pick their own effects
// map. Recursion is off because items in child slots are collected by themselves when they carry
// the tags key.
void BuildSlotWalker::ApplyToAllBuildItems(const StringToken& key) {
    if (m_world == nullptr) {
        return;
    }
    std::vector<Entity*> items;
    m_world->CollectWithKey(BuildKeyBuildingTags(), items);
    for (Entity* item : items) {
        ApplyBuildItemOperator(m_world, key, item, false);
    }
}

void BuildSlotWalker::SendToSlots(ISlotTest& test, int32_t messageId) {
    if (m_world == nullptr) {
        return;
    }
    std::vector<Entity*> slots;
    m_world->CollectWithKey(BuildKeyBuildingPoint(), slots);
    for (Entity* slot : slots) {
        if (test.Test(*slot)) {
            SendSlotMessage(m_messages, messageId, slot->GetGUID());
        }
    }
}

// The GUID names the slot, but the walk begins at the item built in it. GUID 0, an unknown GUID
// and an empty slot all do nothing.
void BuildSlotWalker::ApplyRecursively(uint32_t slotGuid, const StringToken& key, bool recurse) {
    Entity* slot = m_world != nullptr && slotGuid != 0 ? m_world->FindByGuid(slotGuid) : nullptr;
    if (slot == nullptr) {
        return;
    }
    Entity* item = m_world->Resolve(BuildReadHandle(*slot, BuildKeySpawnedEntity()));
    if (item != nullptr) {
        ApplyBuildItemOperator(m_world, key, item, recurse);
    }
}

// Prepares the two payloads that ScheduleChildren reuses for each item: the delayed one carries a
// ready SpawnChildBuildItems message built on the child payload, so later only the item's handle
// and the delay have to be written.
BuildItemPlacer::BuildItemPlacer(const BuildModeServices& services)
    : m_services(services), m_childPayload(new KRPropertyMap()),
      m_delayedPayload(new KRPropertyMap()) {
    // Looked up by name once. Place sends the announcement only when this id is greater than 0.
    m_entityBuiltId = KRMessageTypeRegistry::Instance().FindIdByName(StringToken("EntityBuilt"));
    if (m_childPayload != nullptr && m_delayedPayload != nullptr) {
        KRIntrusivePointer<KRMessage> spawn(new (std::nothrow) KRPropertyMapMessage(
            MsgType::SpawnChildBuildItems, m_childPayload.Get()));
        if (spawn != nullptr) {
            m_delayedPayload->Set(StringToken("Message"), MakeMessageValue(spawn.Get()));
        }
    }
}

BuildItemPlacer::~BuildItemPlacer() = default;

// Creates the item, ties it to the slot, then runs its start effects. A name without text gives an
// empty handle and leaves the slot as it was. While chained, the bounce, the scheduling of
// children, the start operator and the built announcement are all skipped, since PlaceChained
// fills the child slots itself. The returned handle may no longer resolve, so callers must check
// it.
EntityHandle BuildItemPlacer::Place(Entity& slot, const UnicodeStringToken& name,
                                    const StringToken& startKey, int32_t playerId, bool preview) {
    IBuildWorld* world = m_services.world;
    if (!name.HasText() || world == nullptr) {
        return EntityHandle();
    }
    KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
    if (instance == nullptr) {
        return EntityHandle();
    }
    KRPropertyMap::SetStringToken(*instance, BuildKeyName(), StringToken());
    if (const Matrix44* transform =
            slot.GetValueOrDefault<Matrix44>(BuildKeyTransform(), nullptr)) {
        KRPropertyMap::SetTransform(*instance, BuildKeyTransform(), *transform);
    }
    KRPropertyMap::SetUnicodeString(*instance, BuildKeyDescriptionName(), name.GetString());
    KRPropertyMap::SetBool(*instance, BuildKeyPreviewBuildItem(), preview);
    KRPropertyMap::SetBool(*instance, StringToken("DoNotDupeEntityInstance"), true);
    // The way back from item to slot: OnDelete finds the slot through this GUID, and
    // PropagateToChildSlots hands it to the child slots as their parent slot.
    KRPropertyMap::SetUnsignedIntValue(*instance, BuildKeyParentGuid(), slot.GetGUID());
    const EntityHandle handle = world->CreateEntity(*instance);
    Entity* item = world->Resolve(handle);
    if (item == nullptr) {
        return handle;
    }
    world->Attach(item, &slot);
    // RemoveSpawned and the operator walks find the item through this handle, so it has to be set
    // before any operator runs.
    KRPropertyMap::SetEntityHandle(slot, BuildKeySpawnedEntity(), handle);
    const uint32_t now =
        m_services.clock != nullptr ? m_services.clock->GetRunningMilliseconds() : 0;
    KRPropertyMap::SetUnsignedIntValue(slot, BuildKeyLastBuildTime(), now);
    // The item takes over its slot's depth and its child slots get one less. From a slot without
    // the key, items built by scheduling have depths 3, 2, 1 and 0, and the one at 0 schedules no
    // children.
    const int32_t depth = ReadInt(slot, BuildKeyMaxDepth(), 3);
    KRPropertyMap::SetInt(*item, BuildKeyMaxDepth(), depth);
    KRPropertyMap::SetUnsignedIntValue(*item, BuildKeyRootPreviewGuid(),
                                       ReadUnsigned(slot, BuildKeyRootPreviewGuid(), 0));
    KRPropertyMap::SetBool(*item, StringToken("InBuildMode"), m_inBuildMode);
    KRPropertyMap::SetBool(*item, BuildKeyCanCycleToNothing(),
                           ReadBool(slot, BuildKeyCanCycleToNothing(), true));
    KRPropertyMap::SetInt(*item, BuildKeyPlayerId(), playerId);
    KRPropertyMap::SetBool(slot, BuildKeyInteractionDisabled(), true);
    RememberBuild(slot, name, preview);
    // Must come before ScheduleChildren: an item that is not drawn sends its spawn message at
    // once, and the child slots need their parent, depth and preview root by then.
    PropagateToChildSlots(*item);
    if (!m_chained) {
        if (m_services.descriptions != nullptr && !preview) {
            KRIntrusivePointer<IKRPropertyContainer> bounce = m_services.descriptions->Find(
                UnicodeStringToken(u"Scripts/PlacementBounceController.dsc"));
            if (bounce != nullptr) {
                world->CreateController(handle, *bounce);
            }
        }
        if (depth > 0) {
            ScheduleChildren(*item, handle);
        }
        // An empty start key skips this step; SpawnChildItems passes one, so items in child slots
        // get no start operator. The handle is resolved again because the messages sent above may
        // have removed the item.
        if (!startKey.IsEmpty()) {
            ApplyBuildItemOperator(world, startKey, world->Resolve(handle), false);
        }
    }
    // A preview runs OnSpawn even while chained; a real item runs it only when it is placed on its
    // own.
    if (preview || !m_chained) {
        ApplyBuildItemOperator(world, StringToken("OnSpawn"), world->Resolve(handle), false);
    }
    // The listeners may have removed the item meanwhile.
    item = world->Resolve(handle);
    if (!preview && !m_chained && item != nullptr && m_services.messages != nullptr &&
        m_entityBuiltId > 0) {
        // The item's own handle goes in first, so it is announced before its attached entities.
        // Each handle is resolved just before its message, as an earlier listener may have removed
        // that entity.
        std::vector<EntityHandle> announced{handle};
        world->GetAttached(item, announced);
        for (const EntityHandle& each : announced) {
            Entity* built = world->Resolve(each);
            if (built == nullptr) {
                continue;
            }
            KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
            if (payload == nullptr) {
                continue;
            }
            KRPropertyMap::SetTransform(*payload, BuildKeyTransform(), built->GetWorldMatrix());
            // Each entity's own handle: copies of an item share their children's names.
            KRPropertyMap::SetEntityHandle(*payload, BuildKeyEntityHandle(), each);
            KRPropertyMapMessage message(m_entityBuiltId, payload.Get());
            m_services.messages->Send(&message);
        }
    }
    return handle;
}

// Builds a record of the slot's choice from the slot's own properties and hands it to the store.
// ParentSlotGuid, 0 when the slot has none, becomes the owner that links the record to the slot
// above.
void BuildItemPlacer::RememberBuild(Entity& slot, const UnicodeStringToken& name, bool preview) {
    if (m_services.store == nullptr) {
        return;
    }
    BuildOptionRequest request;
    request.parentName = rule_description::ReadToken(slot, BuildKeyName(), StringToken());
    request.entityId = slot.GetGUID();
    request.ownerId = ReadUnsigned(slot, BuildKeyParentSlotGuid(), 0);
    request.keepOptions = ReadBool(slot, BuildKeyBuildItemsRemembered(), false);
    // True only for the slot the preview was started on. If slot 7 is the root, it carries 7 and
    // matches; its child slot 9 also carries 7 and does not.
    request.preview = ReadUnsigned(slot, BuildKeyRootPreviewGuid(), 0) == slot.GetGUID();
    // For a preview the record takes the name the slot holds as its build item resource, not the
    // name of the preview item being placed.
    request.optionName = preview ? BuildReadName(slot, BuildKeyBuildItemResource()) : name;
    KRIntrusivePointer<BuildOptionNode> record(new (std::nothrow) BuildOptionNode(request));
    if (record != nullptr) {
        m_services.store->StoreBuildRecord(*record);
    }
}

// Passes the placement context from a fresh item to the slots attached to it. The parent handed on
// is the slot that holds the item, not the item: if slot 5 holds item 6 with child slot 8, slot 8
// gets 5.
void BuildItemPlacer::PropagateToChildSlots(Entity& item) {
    std::vector<EntityHandle> attached;
    m_services.world->GetAttached(&item, attached);
    const uint32_t parent = ReadUnsigned(item, BuildKeyParentGuid(), 0);
    const int32_t depth = ReadInt(item, BuildKeyMaxDepth(), 3) - 1;
    const uint32_t root = ReadUnsigned(item, BuildKeyRootPreviewGuid(), 0);
    for (const EntityHandle& handle : attached) {
        Entity* child = m_services.world->Resolve(handle);
        if (child == nullptr || !rule_description::Has(*child, BuildKeyBuildingPoint())) {
            continue;
        }
        KRPropertyMap::SetUnsignedIntValue(*child, BuildKeyParentSlotGuid(), parent);
        KRPropertyMap::SetInt(*child, BuildKeyMaxDepth(), depth);
        KRPropertyMap::SetUnsignedIntValue(*child, BuildKeyRootPreviewGuid(), root);
    }
}

// A drawn item gets its children after a delay, 200 unless the item sets another; an item that is
// not drawn asks for them at once. Either way SpawnChildBuildItems comes back to OnMessage, which
// fills one level of slots.
void BuildItemPlacer::ScheduleChildren(Entity& item, const EntityHandle& handle) {
    if (m_childPayload == nullptr || m_delayedPayload == nullptr ||
        m_services.messages == nullptr) {
        return;
    }
    KRPropertyMap::SetEntityHandle(*m_childPayload, BuildKeyEntityHandle(), handle);
    if (m_services.world->IsDrawn(&item)) {
        KRPropertyMap::SetInt(*m_delayedPayload, StringToken("Delay"),
                              ReadInt(item, StringToken("BuildChildDelay"), 200));
        KRPropertyMapMessage delayed(MsgType::SendDelayedMessage, m_delayedPayload.Get());
        m_services.messages->Send(&delayed);
        return;
    }
    KRPropertyMapMessage spawn(MsgType::SpawnChildBuildItems, m_childPayload.Get());
    m_services.messages->Send(&spawn);
}

// Takes the item out of the slot; a slot whose handle does not resolve is left alone. The remove
// operators run while the links still stand, because the recursive OnRemove walk reaches nested
// items through them.
void BuildItemPlacer::RemoveSpawned(Entity& slot) {
    IBuildWorld* world = m_services.world;
    Entity* item =
        world != nullptr ? world->Resolve(BuildReadHandle(slot, BuildKeySpawnedEntity())) : nullptr;
    if (item == nullptr) {
        return;
    }
    // Kept locally because the slot's copy is cleared below, before the item is looked up for the
    // last time.
    const EntityHandle handle = world->HandleOf(item);
    ApplyBuildItemOperator(world, StringToken("OnExplicitRemove"), item, false);
    ApplyBuildItemOperator(world, StringToken("OnRemove"), world->Resolve(handle), true);
    if (m_services.messages != nullptr) {
        KRMessage changed(MsgType::NavRepChanged);
        m_services.messages->Send(&changed);
    }
    KRPropertyMap::SetEntityHandle(slot, BuildKeySpawnedEntity(), EntityHandle());
    if (m_services.store != nullptr) {
        m_services.store->ForgetEntity(slot.GetGUID());
    }
    // The operators or the listeners may already have removed the item; then only the link and the
    // stored entry had to be cleared.
    item = world->Resolve(handle);
    if (item == nullptr) {
        return;
    }
    world->Detach(&slot, item);
    world->PutInGraveyard(item);
}

BuildSlotController::BuildSlotController(const BuildModeServices& services)
    : KRUListener(services.messages), m_services(services), m_placer(services),
      m_emptyTest(services.world), m_previewTest(services.world), m_delayTest(services.clock),
      m_walker(services.world, services.messages) {
    IBuildDescriptions* registry = services.descriptions;
    BuildableDescriptionList* list = services.list;
    // The choosers are built once and serve all slots. Each wrapper owns the chooser inside it,
    // while the registry, list and store are only pointed to and must outlive the controller.
    m_previewChooser = std::make_unique<DescriptionResourceChooser>(
        registry,
        std::make_unique<DescriptionSetChooser>(registry, BuildKeyPreviewSet(), 0, list, true));
    m_previewChildChooser = std::make_unique<DescriptionResourceChooser>(
        registry,
        std::make_unique<RememberingChooser>(
            list,
            std::make_unique<DescriptionSetChooser>(registry, BuildKeyDefaultSet(), 0, list, false),
            services.store));
    m_nextChooser = std::make_unique<VariationCycler>(list, 1, true);
    m_childChooser = std::make_unique<RememberingChooser>(
        list,
        std::make_unique<DescriptionSetChooser>(registry, BuildKeyDefaultSet(), 1, list, false),
        services.store);
    // The destructor unsubscribes from this same list. A new message type needs an entry here as
    // well as a branch in OnMessage.
    m_types = {MsgType::BuildNextItemInSlot,
               MsgType::BuildNextMatchingItem,
               MsgType::BuildSpecificItemInSlot,
               MsgType::BuildItemFromThisSequence,
               MsgType::DeleteItemInSlot,
               MsgType::ShowPreviewItemInSlot,
               MsgType::HidePreviewItemInSlot,
               MsgType::SpawnChildBuildItems,
               MsgType::TouchEnded,
               MsgType::PlaceBuildItem,
               MsgType::SettingDeactivated};
    if (services.messages != nullptr) {
        for (int32_t type : m_types) {
            services.messages->Subscribe(type, this);
        }
    }
}

BuildSlotController::~BuildSlotController() {
    if (m_services.messages != nullptr) {
        for (int32_t type : m_types) {
            m_services.messages->Unsubscribe(type, this);
        }
    }
}

// Both copies must change together: the controller's flag makes an empty choice fall back to a
// preview, and the placer's is written to each item it creates. Items already placed keep their
// old value.
void BuildSlotController::SetInBuildMode(bool inBuildMode) {
    m_inBuildMode = inBuildMode;
    m_placer.SetInBuildMode(inBuildMode);
}

// GUID 0 means that no slot was named. The entity found is not checked for being a build slot;
// callers that need this test it themselves.
Entity* BuildSlotController::FindSlotByGUID(const IKRPropertyContainer& payload) {
    const uint32_t guid = ReadUnsigned(payload, BuildKeyGuid(), 0);
    return guid != 0 && m_services.world != nullptr ? m_services.world->FindByGuid(guid) : nullptr;
}

Entity* BuildSlotController::FindSlot(const IKRPropertyContainer& payload) {
    if (m_services.world == nullptr) {
        return nullptr;
    }
    // The presence of the BuildSlot key decides, so a handle that no longer resolves gives no slot
    // even if the payload also has a GUID.
    Entity* target = rule_description::Has(payload, SlotKeyBuildSlot())
                         ? m_services.world->Resolve(BuildReadHandle(payload, SlotKeyBuildSlot()))
                         : FindSlotByGUID(payload);
    const StringToken attachment =
        rule_description::ReadToken(payload, SlotKeyBuildFromAttachment(), StringToken());
    if (target != nullptr && !attachment.IsEmpty()) {
        // A named attachment that holds no entity leaves the message without a slot.
        target = m_services.world->FindAttachedByName(target, attachment);
    }
    return target;
}

// The common path for filling or emptying a slot. A refused test changes nothing; with choose
// false the item is only removed. Null is returned for both, and also when no real item could be
// placed.
Entity* BuildSlotController::BuildWithChooser(Entity& slot, IBuildItemChooser& chooser,
                                              ISlotTest& test, const StringToken& startKey,
                                              bool preview, bool choose, int32_t playerId) {
    if (!test.Test(slot)) {
        return nullptr;
    }
    UnicodeStringToken name;
    // The name is chosen before the old item goes, since RemoveSpawned clears the slot's link and
    // has the store forget the slot, and a chooser may depend on either.
    if (choose) {
        name = chooser.Choose(slot);
    }
    m_placer.RemoveSpawned(slot);
    if (!choose) {
        return nullptr;
    }
    return SpawnInSlot(slot, name, startKey, preview, playerId);
}

// In build mode a real build without a name shows the preview instead and still returns null.
// ShowPreview comes back here with preview set, which skips this branch, so the two do not call
// each other endlessly.
Entity* BuildSlotController::SpawnInSlot(Entity& slot, const UnicodeStringToken& name,
                                         const StringToken& startKey, bool preview,
                                         int32_t playerId) {
    if (m_inBuildMode && !preview && !name.HasText()) {
        ShowPreview(slot);
        return nullptr;
    }
    const EntityHandle handle = m_placer.Place(slot, name, startKey, playerId, preview);
    return m_services.world != nullptr ? m_services.world->Resolve(handle) : nullptr;
}

void BuildSlotController::ShowPreview(Entity& slot) {
    // Set before placing, because Place copies it to the item and its child slots and
    // RememberBuild compares it with the slot's GUID. It is reset right after, so a later real
    // build in this slot is not recorded as a preview.
    KRPropertyMap::SetUnsignedIntValue(slot, BuildKeyRootPreviewGuid(), slot.GetGUID());
    PlaceChained(slot, *m_previewChooser, true);
    KRPropertyMap::SetUnsignedIntValue(slot, BuildKeyRootPreviewGuid(), 0);
    if (m_services.store != nullptr) {
        // Runs last, when the records of the whole preview tree have been handed to the store.
        m_services.store->SettlePreviewRecords();
    }
}

// Builds an item and its nested items in one go. The chained flag stops Place from scheduling
// children that the direct walk fills here.
void BuildSlotController::PlaceChained(Entity& slot, IBuildItemChooser& chooser, bool preview) {
    // Restored rather than cleared, because calls can nest: a chained real build without a name in
    // build mode ends in ShowPreview, which comes here again, and the outer walk must stay chained
    // afterwards.
    const bool wasChained = m_placer.IsChained();
    m_placer.SetChained(true);
    Entity* item =
        BuildWithChooser(slot, chooser, m_emptyTest, SlotKeyOnExplicitSpawn(), preview, true, -1);
    if (item != nullptr) {
        SpawnChildItems(item, true);
    }
    m_placer.SetChained(wasChained);
}

// Fills each child slot of the item. The recursive form descends at once; the other handles one
// level and leaves deeper ones to the scheduling in Place.
void BuildSlotController::SpawnChildItems(Entity* item, bool recursive, int32_t depth) {
    IBuildWorld* world = m_services.world;
    if (item == nullptr || world == nullptr) {
        return;
    }
    // The depth property only limits scheduling in Place and is not read here, so this count is
    // what ends a recursive walk.
    if (depth >= kMaxBuildNesting) {
        // Data whose child slots build their own parents again would never end.
        world->Diagnostic(
            "build mode: child slots nest deeper than 32 levels; the rest stay empty");
        return;
    }
    // Building in one slot may remove the item that carries the others. Its handle is checked
    // after each slot, and the preview flag is read before the loop so that the item is not
    // touched again.
    const EntityHandle self = world->HandleOf(item);
    std::vector<EntityHandle> attached;
    world->GetAttached(item, attached);
    const bool preview = ReadBool(*item, BuildKeyPreviewBuildItem(), false);
    IBuildItemChooser& chooser = preview ? *m_previewChildChooser : *m_childChooser;
    for (const EntityHandle& handle : attached) {
        Entity* slot = world->Resolve(handle);
        if (slot == nullptr || !rule_description::Has(*slot, BuildKeyBuildingPoint())) {
            continue;
        }
        Entity* child =
            BuildWithChooser(*slot, chooser, m_emptyTest, StringToken(), preview, true, -1);
        if (recursive && child != nullptr) {
            SpawnChildItems(child, true, depth + 1);
        }
        if (world->Resolve(self) == nullptr) {
            return;
        }
    }
}

// The slot comes from the GUID alone, and this is the only request that passes on the payload's
// player id; the others use -1.
void BuildSlotController::OnBuildNext(IKRPropertyContainer& payload) {
    Entity* slot = FindSlotByGUID(payload);
    if (slot == nullptr) {
        return;
    }
    Entity* item = BuildWithChooser(*slot, *m_nextChooser, m_delayTest, SlotKeyOnExplicitSpawn(),
                                    false, true, ReadInt(payload, BuildKeyPlayerId(), -1));
    if (item == nullptr && m_services.messages != nullptr) {
        KRMessage nothing(MsgType::BuildCycledToNothing);
        m_services.messages->Send(&nothing);
    }
    if (item != nullptr && ReadBool(payload, StringToken("BuildItemSelected"), false)) {
        ApplyBuildItemOperator(m_services.world, StringToken("StartSelection"), item, false);
    }
}

// Does not go through BuildWithChooser because it must know the name before removing anything:
// when no variation is found, the current item stays in place.
void BuildSlotController::OnBuildMatching(IKRPropertyContainer& payload) {
    Entity* slot = FindSlot(payload);
    static const StringToken tagKey("MatchingTag");
    if (slot == nullptr || !rule_description::Has(*slot, BuildKeyBuildingPoint()) ||
        !rule_description::Has(payload, tagKey)) {
        return;
    }
    const StringToken tag = rule_description::ReadToken(payload, tagKey, StringToken());
    TaggedVariationCycler chooser(m_services.list, 1, true, tag);
    BuildingTagTest notTagged(m_services.world, BuildKeySpawnedEntity(), tag, false);
    const bool replace = ReadBool(payload, StringToken("AllowReplacement"), false);
    // Without AllowReplacement the slot must pass the tag test, so a refused request ends before a
    // name is chosen.
    if (!replace && !notTagged.Test(*slot)) {
        return;
    }
    const UnicodeStringToken name = chooser.Choose(*slot);
    if (!name.HasText()) {
        return;
    }
    m_placer.RemoveSpawned(*slot);
    Entity* item = SpawnInSlot(*slot, name, SlotKeyOnExplicitSpawn(), false, -1);
    if (item == nullptr) {
        return;
    }
    // Applied to the message payload, not to the new item, and only once an item stands in the
    // slot.
    RunHeldOperator(payload.Get(StringToken("SuccessOperator")), payload);
}

// Relies on OnMessage having checked the world. Deleting is a build with m_nothing as its chooser,
// so in build mode a choice without a name brings up the slot's preview.
void BuildSlotController::OnDelete(IKRPropertyContainer& payload) {
    // A named item's own slot wins over the payload's "GUID".
    Entity* item = m_services.world->Resolve(BuildReadHandle(payload, BuildKeyEntityHandle()));
    // An item that carries a parent GUID settles the matter: if that slot cannot be found, the
    // payload's GUID is not tried.
    Entity* slot = item != nullptr && rule_description::Has(*item, BuildKeyParentGuid())
                       ? m_services.world->FindByGuid(ReadUnsigned(*item, BuildKeyParentGuid(), 0))
                       : FindSlotByGUID(payload);
    if (slot != nullptr) {
        BuildWithChooser(*slot, m_nothing, m_alwaysTrue, SlotKeyOnExplicitSpawn(), false, true, -1);
    }
}

void BuildSlotController::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    IBuildWorld* world = m_services.world;
    // This type and the next are handled before the payload check, as neither reads a property
    // map: one needs no data, the other carries its handle in its own message class.
    if (type == MsgType::SettingDeactivated) {
        if (m_services.list != nullptr) {
            m_services.list->Invalidate();
        }
        return;
    }
    if (type == MsgType::PlaceBuildItem) {
        const auto* carried = dynamic_cast<const EntityHandleMessage*>(message);
        Entity* slot = carried != nullptr && world != nullptr
                           ? world->Resolve(carried->GetEntityHandle())
                           : nullptr;
        if (slot != nullptr) {
            PlaceChained(*slot, *m_childChooser, false);
        }
        return;
    }
    // The static_cast below is valid only after this test.
    if (!message->IsPropertyMapMessage()) {
        return;
    }
    // Holds a counted reference, so the payload lives on while handlers run operators and send
    // further messages.
    KRIntrusivePointer<KRPropertyMap> payload(
        static_cast<KRPropertyMapMessage*>(message)->GetPayload());
    if (payload == nullptr || world == nullptr) {
        return;
    }
    if (type == MsgType::BuildNextItemInSlot) {
        OnBuildNext(*payload);
    } else if (type == MsgType::BuildNextMatchingItem) {
        OnBuildMatching(*payload);
    } else if (type == MsgType::BuildSpecificItemInSlot) {
        static const StringToken key("DescriptionResource");
        Entity* slot = FindSlot(*payload);
        if (slot != nullptr && rule_description::Has(*slot, BuildKeyBuildingPoint()) &&
            rule_description::Has(*payload, key)) {
            FixedItemChooser chooser(BuildReadName(*payload, key));
            BuildWithChooser(*slot, chooser, m_alwaysTrue, SlotKeyOnExplicitSpawn(), false, true,
                             -1);
        }
    } else if (type == MsgType::BuildItemFromThisSequence) {
        KRIntrusivePointer<KRPropertyVector> list =
            rule_description::ReadVector(*payload, StringToken("PropertyVectorValue"));
        Entity* slot = FindSlot(*payload);
        if (slot != nullptr && list != nullptr &&
            rule_description::Has(*slot, BuildKeyBuildingPoint())) {
            SequenceChooser chooser(world, NamesOf(list.Get()));
            // m_alwaysTrue places no condition on the slot, so an item already standing there is
            // replaced.
            BuildWithChooser(*slot, chooser, m_alwaysTrue, SlotKeyOnExplicitSpawn(), false, true,
                             -1);
        }
    } else if (type == MsgType::DeleteItemInSlot) {
        OnDelete(*payload);
    } else if (type == MsgType::ShowPreviewItemInSlot) {
        if (Entity* slot = FindSlotByGUID(*payload)) {
            ShowPreview(*slot);
        }
    } else if (type == MsgType::HidePreviewItemInSlot) {
        if (Entity* slot = FindSlotByGUID(*payload)) {
            // With choose false the chooser is not asked and only fills the parameter; the slot is
            // cleared if m_previewTest accepts it.
            BuildWithChooser(*slot, *m_previewChooser, m_previewTest, SlotKeyOnExplicitSpawn(),
                             true, false, -1);
        }
    } else if (type == MsgType::SpawnChildBuildItems) {
        // The item may be gone by the time a delayed message arrives; Resolve then gives null and
        // nothing is spawned.
        SpawnChildItems(world->Resolve(BuildReadHandle(*payload, BuildKeyEntityHandle())), false);
    } else if (type == MsgType::TouchEnded) {
        // Here the entity handle names the slot, whereas in a delete request it names the item.
        Entity* slot = world->Resolve(BuildReadHandle(*payload, BuildKeyEntityHandle()));
        if (slot != nullptr && rule_description::Has(*slot, BuildKeyBuildingPoint())) {
            ApplyBuildItemOperator(world, StringToken("OnTouchEnded"),
                                   world->Resolve(BuildReadHandle(*slot, BuildKeySpawnedEntity())),
                                   false);
        }
    }
}
