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
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::EntityDeleting, &m_listener);
    }
}

ControllerManager::~ControllerManager() {
    DestroyAll(true);
}

void ControllerManager::Update() {
    m_active.insert(m_active.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
    m_updating = true;
    // The vector neither grows nor shrinks during the walk: controllers made meanwhile go to
    // the pending ones, and those whose owner goes only lose their slot's pointer.
    Slot* const slots = m_active.data();
    const size_t count = m_active.size();
    for (size_t i = 0; i < count; ++i) {
        if (KRController* controller = slots[i].controller) {
            controller->Update();
        }
    }
    m_updating = false;
    if (!m_doomed.empty()) {
        std::erase_if(m_active, [](const Slot& slot) { return slot.controller == nullptr; });
        for (KRController* controller : m_doomed) {
            delete controller;
        }
        m_doomed.clear();
    }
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
    m_byOwner[ownerId].push_back(controller);
}

bool ControllerManager::Drop(std::vector<Slot>& slots, KRController* controller) {
    auto at = std::find_if(slots.begin(), slots.end(), [controller](const Slot& slot) {
        return slot.controller == controller;
    });
    if (at == slots.end()) {
        return false;
    }
    slots.erase(at);
    return true;
}

void ControllerManager::OnOwnerDeleting(uint32_t ownerId) {
    auto entry = m_byOwner.find(ownerId);
    if (entry == m_byOwner.end()) {
        return;
    }
    const std::vector<KRController*> owned = std::move(entry->second);
    m_byOwner.erase(entry);
    for (KRController* controller : owned) {
        if (Drop(m_pending, controller)) {
            delete controller;
            continue;
        }
        auto at = std::find_if(m_active.begin(), m_active.end(), [controller](const Slot& slot) {
            return slot.controller == controller;
        });
        if (at == m_active.end()) {
            continue;
        }
        if (m_updating) {
            at->controller = nullptr;
            m_doomed.push_back(controller);
        } else {
            m_active.erase(at);
            delete controller;
        }
    }
}

void ControllerManager::ForgetOwned(const Slot& slot) {
    auto entry = m_byOwner.find(slot.owner);
    if (entry == m_byOwner.end()) {
        return;
    }
    std::erase(entry->second, slot.controller);
    if (entry->second.empty()) {
        m_byOwner.erase(entry);
    }
}

bool ControllerManager::DestroyAll(bool finish) {
    const uint32_t start = m_clock != nullptr ? m_clock->GetMilliseconds() : 0;
    while (!m_active.empty()) {
        const Slot slot = m_active.back();
        m_active.pop_back();
        if (slot.controller != nullptr) {
            // Out of the owner map first, so a later "EntityDeleting" cannot find it again.
            ForgetOwned(slot);
            delete slot.controller;
        }
        if (!finish && m_clock != nullptr &&
            m_clock->GetMilliseconds() - start > kDestroySliceMilliseconds) {
            return false;
        }
    }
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
