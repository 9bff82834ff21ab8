/*
 * Keeps a setting's controllers in a pending list, an active list and a map by owner id. New
 * controllers wait in the pending list until Update moves them to the end of the active one and
 * walks it. The map stores each controller's slot in the active list, so the EntityDeleting
 * listener can drop an owner's controllers without a search; code that moves a slot must write the
 * new index back. Controllers dropped during the walk go to a doomed list that Update empties
 * afterwards, and DestroyAll takes down all three lists.
 */
#include "world/controllers/ControllerManager.h"

#include "core/util/IFrameTimeSource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "world/controllers/ControllerRegistry.h"

#include <algorithm>

void ControllerManager::DeletionListener::OnMessage(KRMessage* message) {
    const auto* named = dynamic_cast<const EntityHandleMessage*>(message);
    if (named == nullptr || named->GetTypeId() != MsgType::EntityDeleting) {
        return;
    }
    m_manager.OnOwnerDeleting(static_cast<uint32_t>(named->GetEntityHandle().GetId()));
}

ControllerManager::ControllerManager(KRMessageManager* messages, ControllerRegistry* registry,
                                     IFrameTimeSource* clock)
    : m_listener(messages, *this), m_messages(messages), m_registry(registry), m_clock(clock) {
    // Without a message manager no deletion is heard, so controllers then stay until DestroyAll.
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::EntityDeleting, &m_listener);
    }
}

ControllerManager::~ControllerManager() {
    // Passing true ignores the clock, so nothing is left over when the members go.
    DestroyAll(true);
}

void ControllerManager::Update() {
    for (const Slot& slot : m_pending) {
        // A controller that came through AddPending alone has no owner entry, hence the null
        // check.
        if (Owned* owned = FindOwned(slot.owner, slot.controller)) {
            // This is the index the push below will fill: with five slots in use, holes included,
            // the controller gets slot 5.
            owned->slot = m_active.size();
        }
        m_active.push_back(slot);
    }
    m_pending.clear();
    m_updating = true;
    // The vector neither grows nor shrinks during the walk: controllers made meanwhile go to
    // the pending ones, and those whose owner goes only leave a hole.
    Slot* const slots = m_active.data();
    const size_t count = m_active.size();
    for (size_t i = 0; i < count; ++i) {
        // The slot is read afresh on each step, so a controller whose owner was deleted earlier in
        // the same walk is already null and is not updated.
        if (KRController* controller = slots[i].controller) {
            controller->Update();
        }
    }
    m_updating = false;
    for (KRController* controller : m_doomed) {
        delete controller;
    }
    m_doomed.clear();
    // Compaction shifts slots, so it has to wait until the walk is over.
    CompactIfSparse();
}

KRController* ControllerManager::CreateController(const EntityHandle& owner,
                                                  IKRPropertyContainer& description) {
    if (m_registry == nullptr) {
        return nullptr;
    }
    KRController* controller = m_registry->Create(m_messages, owner, description);
    if (controller != nullptr) {
        AddController(controller, static_cast<uint32_t>(owner.GetId()));
    }
    return controller;
}

// Makes no owner entry: a controller added only this way is not dropped with its owner and lives
// until DestroyAll.
void ControllerManager::AddPending(KRController* controller, uint32_t ownerId) {
    if (controller != nullptr) {
        m_pending.push_back({controller, ownerId});
    }
}

void ControllerManager::AddController(KRController* controller, uint32_t ownerId) {
    if (controller == nullptr) {
        return;
    }
    AddPending(controller, ownerId);
    // The marker stands until the next Update replaces it with a real index.
    m_byOwner[ownerId].push_back({controller, kPendingSlot});
}

std::vector<KRController*> ControllerManager::ControllersOf(uint32_t ownerId) const {
    std::vector<KRController*> found;
    if (const auto owned = m_byOwner.find(ownerId); owned != m_byOwner.end()) {
        for (const Owned& entry : owned->second) {
            found.push_back(entry.controller);
        }
    }
    return found;
}

ControllerManager::Owned* ControllerManager::FindOwned(uint32_t owner,
                                                       const KRController* controller) {
    auto entry = m_byOwner.find(owner);
    if (entry == m_byOwner.end()) {
        return nullptr;
    }
    for (Owned& owned : entry->second) {
        if (owned.controller == controller) {
            return &owned;
        }
    }
    return nullptr;
}

void ControllerManager::OnOwnerDeleting(uint32_t ownerId) {
    auto entry = m_byOwner.find(ownerId);
    if (entry == m_byOwner.end()) {
        return;
    }
    // The list is moved out and its entry erased before any delete, so a destructor that leads
    // back here for the same owner finds nothing to delete twice.
    const std::vector<Owned> owned = std::move(entry->second);
    m_byOwner.erase(entry);
    for (const Owned& one : owned) {
        if (one.slot == kPendingSlot) {
            auto at = std::find_if(m_pending.begin(), m_pending.end(), [&one](const Slot& slot) {
                return slot.controller == one.controller;
            });
            if (at != m_pending.end()) {
                m_pending.erase(at);
                // Deleting at once is fine even during Update, because the walk does not touch the
                // pending list.
                delete one.controller;
            }
            continue;
        }
        // The stored index is trusted only while that slot still holds this very controller.
        if (one.slot >= m_active.size() || m_active[one.slot].controller != one.controller) {
            continue;
        }
        m_active[one.slot].controller = nullptr;
        ++m_holes;
        if (m_updating) {
            m_doomed.push_back(one.controller);
        } else {
            delete one.controller;
        }
    }
}

void ControllerManager::ForgetOwned(const Slot& slot) {
    auto entry = m_byOwner.find(slot.owner);
    if (entry == m_byOwner.end()) {
        return;
    }
    std::erase_if(entry->second,
                  [&slot](const Owned& owned) { return owned.controller == slot.controller; });
    // Dropping the empty entry keeps OwnerCount to owners that still have controllers.
    if (entry->second.empty()) {
        m_byOwner.erase(entry);
    }
}

void ControllerManager::CompactIfSparse() {
    // With eight slots, one hole returns here (4 < 8), while two holes go on to compact (8 < 8 is
    // false).
    if (m_holes == 0 || m_holes * 4 < m_active.size()) {
        return;
    }
    size_t kept = 0;
    for (size_t i = 0; i < m_active.size(); ++i) {
        const Slot slot = m_active[i];
        if (slot.controller == nullptr) {
            continue;
        }
        // Slots before the first hole keep their index and need no lookup. For A, hole, C, the
        // last moves from slot 2 to 1 and its owner entry is set to 1.
        if (kept != i) {
            if (Owned* owned = FindOwned(slot.owner, slot.controller)) {
                owned->slot = kept;
            }
        }
        m_active[kept++] = slot;
    }
    m_active.resize(kept);
    m_holes = 0;
}

bool ControllerManager::DestroyAll(bool finish) {
    const uint32_t start = m_clock != nullptr ? m_clock->GetMilliseconds() : 0;
    while (!m_active.empty()) {
        const Slot slot = m_active.back();
        m_active.pop_back();
        if (slot.controller == nullptr) {
            // Keeps ActiveCount right between slices, since it subtracts the holes from the size.
            --m_holes;
            continue;
        }
        // Out of the owner map first, so a later "EntityDeleting" cannot find it again.
        ForgetOwned(slot);
        delete slot.controller;
        // The time is checked after a deletion, so each call with a controller left makes
        // progress. False can follow even the last active one; the next call then deals with the
        // pending ones.
        if (!finish && m_clock != nullptr &&
            m_clock->GetMilliseconds() - start > kDestroySliceMilliseconds) {
            return false;
        }
    }
    m_holes = 0;
    for (const Slot& slot : m_pending) {
        ForgetOwned(slot);
        delete slot.controller;
    }
    m_pending.clear();
    for (KRController* controller : m_doomed) {
        delete controller;
    }
    m_doomed.clear();
    return true;
}
