/*
 * Files modifiers under their entity's GUID together with one shared state, and hands that state's
 * amount and direction to them at each Update. Register fills m_entries, Apply changes the state,
 * and an entry ends when its last modifier is removed or its entity leaves the world. Find and the
 * insertion in Register both rely on m_entries staying sorted by GUID. Modifiers from
 * RegisterOwned are listed a second time in m_owned, which decides what is deleted here; their
 * destructors call back into RemoveModifier, so the order of the clean-up steps matters.
 */
#include "render/entity/MeshModificationManager.h"

#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "render/entity/IRenderEntity.h"

#include <algorithm>

// The unsigned form is tried first, then the signed one, whose bits are kept: -1 becomes
// 4294967295. The 0 for a missing GUID gets no special treatment in this class and is looked up
// like any other key.
uint32_t ReadEntityGuid(const IKRPropertyContainer& map) {
    static const StringToken kGuid("GUID");
    if (const uint32_t* guid = map.GetValueOrDefault<uint32_t>(kGuid, nullptr)) {
        return *guid;
    }
    if (const int32_t* guid = map.GetValueOrDefault<int32_t>(kGuid, nullptr)) {
        return static_cast<uint32_t>(*guid);
    }
    return 0;
}

MeshModificationManager::MeshModificationManager(KRMessageManager* manager, const FrameClock* clock)
    : KRUListener(manager), m_clock(clock) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::EntityRemovedFromWorld, this);
        manager->Subscribe(MsgType::ApplyMeshTransformModification, this);
    }
}

MeshModificationManager::~MeshModificationManager() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::EntityRemovedFromWorld, this);
        GetManager()->Unsubscribe(MsgType::ApplyMeshTransformModification, this);
    }
    // Owned modifiers go first, while m_entries still exists: each one's destructor takes it out
    // of its entry, so the second loop meets modifiers that are still alive. The swap keeps
    // m_owned from listing deleted ones meanwhile.
    for (auto& [guid, owned] : m_owned) {
        std::vector<TransformModifier*> targets;
        targets.swap(owned);
        for (TransformModifier* target : targets) {
            delete target;
        }
    }
    m_owned.clear();
    // Targets of instances that outlive the manager must not report to it when they go.
    KRPropertyMap noOwner;
    for (auto& [guid, entry] : m_entries) {
        for (TransformModifier* target : entry.targets) {
            target->Attach(noOwner, nullptr, nullptr);
        }
    }
    m_entries.clear();
}

void MeshModificationManager::Register(IRenderEntity& entity,
                                       const std::vector<TransformModifier*>& targets) {
    if (targets.empty()) {
        return;
    }
    IKRPropertyContainer* map = entity.GetPropertyMap();
    if (map == nullptr) {
        return;
    }
    const uint32_t guid = ReadEntityGuid(*map);
    KRIntrusivePointer<IKRPropertyContainer> params;
    map->GetMapOr(params, StringToken("MeshModificationParams"), nullptr);
    auto found = Find(guid);
    if (found == m_entries.end()) {
        // The maximum time is read only while the entry is being made, which is why a later
        // registration cannot change it.
        float maxTime = kDefaultMaxTime;
        if (params != nullptr) {
            if (const float* value =
                    params->GetValueOrDefault<float>(StringToken("MaxTimeModified"), nullptr)) {
                maxTime = *value;
            }
        }
        // This is the place that keeps the list sorted: with GUIDs 4 and 9 present, 7 goes in
        // before 9. The insertion can move the other entries, so found must be taken from its
        // result.
        auto place = std::lower_bound(m_entries.begin(), m_entries.end(), guid,
                                      [](const std::pair<uint32_t, Entry>& entry, uint32_t key) {
                                          return entry.first < key;
                                      });
        found = m_entries.insert(place, {guid, Entry{{}, MeshModificationEntry(maxTime)}});
    }
    // Unlike the maximum time, the parameters are loaded at every registration, also into targets
    // the entry already holds.
    if (params != nullptr) {
        for (TransformModifier* target : targets) {
            target->Load(*params);
        }
    }
    for (TransformModifier* target : targets) {
        // An instance handed out again (a kept appearance, one GUID on two entities) brings
        // targets the entry holds already: a second copy would outlive the target, which
        // reports its end once.
        std::vector<TransformModifier*>& held = found->second.targets;
        if (std::find(held.begin(), held.end(), target) == held.end()) {
            held.push_back(target);
        }
        // Runs for targets already held as well, so they are given the property map and world
        // matrix of the entity registered last.
        target->Attach(*map, this, &entity.GetWorldMatrix());
    }
}

void MeshModificationManager::RegisterOwned(IRenderEntity& entity,
                                            const std::vector<TransformModifier*>& targets) {
    Register(entity, targets);
    // Nothing is taken over when the entity has no property map; the caller then still owns the
    // targets. Otherwise hand each target over once, since every pointer listed in m_owned is
    // deleted.
    IKRPropertyContainer* map = entity.GetPropertyMap();
    if (map == nullptr || targets.empty()) {
        return;
    }
    std::vector<TransformModifier*>& owned = m_owned[ReadEntityGuid(*map)];
    owned.insert(owned.end(), targets.begin(), targets.end());
}

void MeshModificationManager::ApplyToEntity(IRenderEntity& entity, float amount,
                                            const Vector3& direction) {
    if (IKRPropertyContainer* map = entity.GetPropertyMap()) {
        Apply(ReadEntityGuid(*map), amount, direction);
    }
}

void MeshModificationManager::ApplyToEntity(const EntityHandle& entity, float amount,
                                            const Vector3& direction) {
    Apply(static_cast<uint32_t>(entity.GetId()), amount, direction);
}

// Only the shared state changes here; the modifiers hear of it at the next Update.
void MeshModificationManager::Apply(uint32_t guid, float amount, const Vector3& direction) {
    auto found = Find(guid);
    if (found != m_entries.end()) {
        found->second.state.SetTarget(amount, direction);
    }
}

void MeshModificationManager::Update() {
    for (auto& [guid, entry] : m_entries) {
        // Amount and direction are read before the state moves on, so the modifiers get this
        // frame's values and the step shows in the next frame. A modifier's Update must not lead
        // to Register or RemoveModifier, which would invalidate the iterators of these loops.
        const float amount = entry.state.GetCurrent();
        const Vector3 direction = entry.state.GetDirection();
        for (TransformModifier* target : entry.targets) {
            target->Update(amount, direction);
        }
        if (m_clock != nullptr) {
            entry.state.Update(*m_clock);
        } else {
            // Without a clock the state is still updated, with a step of zero.
            entry.state.Update(0.0f);
        }
    }
}

void MeshModificationManager::RemoveModifier(uint32_t ownerGuid, TransformModifier* modifier) {
    // A modifier may report after its entity has left and the entry is gone; that is an ordinary
    // case and changes nothing.
    auto found = Find(ownerGuid);
    if (found == m_entries.end()) {
        return;
    }
    std::vector<TransformModifier*>& targets = found->second.targets;
    auto target = std::find(targets.begin(), targets.end(), modifier);
    if (target != targets.end()) {
        targets.erase(target);
    }
    // The state goes with the last modifier, so the next registration of this GUID starts afresh
    // and reads its maximum time again.
    if (targets.empty()) {
        m_entries.erase(found);
    }
}

// The entry is erased before the owned modifiers are deleted, so their reports to RemoveModifier
// find no entry and return early. Modifiers that are not owned are just forgotten here, not
// deleted.
void MeshModificationManager::EntityLeft(uint32_t guid) {
    if (auto found = Find(guid); found != m_entries.end()) {
        m_entries.erase(found);
    }
    auto owned = m_owned.find(guid);
    if (owned == m_owned.end()) {
        return;
    }
    // Out of the map first: a target's destructor reports back to this manager.
    std::vector<TransformModifier*> targets;
    targets.swap(owned->second);
    m_owned.erase(owned);
    for (TransformModifier* target : targets) {
        delete target;
    }
}

void MeshModificationManager::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::EntityRemovedFromWorld) {
        if (auto* handle = dynamic_cast<EntityHandleMessage*>(message)) {
            EntityLeft(static_cast<uint32_t>(handle->GetEntityHandle().GetId()));
        }
    } else if (message->GetTypeId() == MsgType::ApplyMeshTransformModification &&
               message->IsPropertyMapMessage()) {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        if (payload == nullptr) {
            return;
        }
        const float* amount =
            payload->GetValueOrDefault<float>(StringToken("MeshModificationAmount"), nullptr);
        const Vector3* direction =
            payload->GetValueOrDefault<Vector3>(StringToken("MeshModificationDirection"), nullptr);
        // A missing amount counts as 0 and a missing direction as a default Vector3, so a message
        // with nothing but a GUID still sets the state.
        Apply(ReadEntityGuid(*payload), amount != nullptr ? *amount : 0.0f,
              direction != nullptr ? *direction : Vector3());
    }
}

MeshModificationManager::EntryList::iterator MeshModificationManager::Find(uint32_t guid) {
    auto found = std::lower_bound(
        m_entries.begin(), m_entries.end(), guid,
        [](const std::pair<uint32_t, Entry>& entry, uint32_t key) { return entry.first < key; });
    // lower_bound stops at the first GUID that is not smaller, which need not be the one sought:
    // looking for 7 among 4 and 9 lands on 9, and the comparison turns that into end.
    return found != m_entries.end() && found->first == guid ? found : m_entries.end();
}

MeshModificationManager::EntryList::const_iterator
MeshModificationManager::Find(uint32_t guid) const {
    return const_cast<MeshModificationManager*>(this)->Find(guid);
}

// The pointer leads into the m_entries vector, so it holds only until an entry is next added or
// removed.
const MeshModificationEntry* MeshModificationManager::GetState(uint32_t guid) const {
    auto found = Find(guid);
    return found != m_entries.end() ? &found->second.state : nullptr;
}

size_t MeshModificationManager::GetTargetCount(uint32_t guid) const {
    auto found = Find(guid);
    return found != m_entries.end() ? found->second.targets.size() : 0;
}
