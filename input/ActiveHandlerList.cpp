#include "input/ActiveHandlerList.h"

#include "properties/input/InputHandler.h"

#include <algorithm>

namespace {

bool UpdatesBefore(const InputHandler* a, const InputHandler* b) {
    if (a == b || b == nullptr) {
        return false;
    }
    return a == nullptr || a->GetValue() < b->GetValue();
}

} // namespace

void ActiveHandlerList::Add(InputHandler* handler) {
    m_pending.push_back(handler);
}

void ActiveHandlerList::Remove(InputHandler* handler) {
    const auto pending = std::find(m_pending.begin(), m_pending.end(), handler);
    if (pending != m_pending.end()) {
        m_pending.erase(pending);
    }
    if (handler == nullptr) {
        return;
    }
    const auto active = std::find(m_active.begin(), m_active.end(), handler);
    if (active != m_active.end()) {
        *active = nullptr;
        handler->Deactivate();
    }
}

void ActiveHandlerList::Update() {
    // The length is read at every step: a handler removed meanwhile leaves an empty slot, and
    // one added waits for the commit.
    for (size_t i = 0; i < m_active.size(); ++i) {
        if (InputHandler* handler = m_active[i]) {
            handler->Update();
        }
    }
    Commit();
}

void ActiveHandlerList::Commit() {
    m_active.erase(std::remove(m_active.begin(), m_active.end(), nullptr), m_active.end());
    m_activating.swap(m_pending);
    m_pending.clear();
    bool appended = false;
    for (InputHandler* handler : m_activating) {
        if (handler == nullptr) {
            continue;
        }
        m_active.push_back(handler);
        handler->Activate();
        appended = true;
    }
    m_activating.clear();
    if (appended) {
        // Stable, so that handlers of equal value keep the order they came in; an insertion
        // sort, as the list is short and mostly sorted, and it needs no buffer.
        // A handler's Activate may remove others, whose slots stay empty until the next
        // commit: empty slots sort first.
        for (size_t i = 1; i < m_active.size(); ++i) {
            InputHandler* handler = m_active[i];
            size_t j = i;
            while (j > 0 && UpdatesBefore(handler, m_active[j - 1])) {
                m_active[j] = m_active[j - 1];
                --j;
            }
            m_active[j] = handler;
        }
    }
}

void ActiveHandlerList::Clear() {
    // A copy: deactivation may remove others.
    const std::vector<InputHandler*> active = m_active;
    for (InputHandler* handler : active) {
        if (handler != nullptr) {
            Remove(handler);
        }
    }
    std::vector<InputHandler*>().swap(m_active);
    std::vector<InputHandler*>().swap(m_pending);
    std::vector<InputHandler*>().swap(m_activating);
}

void InputModeLayer::Add(int32_t mode, InputHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    m_handlers[mode].push_back(handler);
    if (mode == m_mode) {
        m_active->Add(handler);
    }
}

void InputModeLayer::SwitchTo(int32_t mode) {
    if (mode == m_mode) {
        return;
    }
    // Copies: deactivating may register handlers, or switch again, which takes lists of its own.
    std::vector<InputHandler*> nestedIncoming;
    std::vector<InputHandler*> nestedOutgoing;
    std::vector<InputHandler*>& incoming = m_depth == 0 ? m_incoming : nestedIncoming;
    std::vector<InputHandler*>& outgoing = m_depth == 0 ? m_outgoing : nestedOutgoing;
    ++m_depth;
    const uint32_t switchId = ++m_switches;
    const auto next = m_handlers.find(mode);
    if (next != m_handlers.end()) {
        incoming.assign(next->second.begin(), next->second.end());
    } else {
        incoming.clear();
    }
    const auto current = m_handlers.find(m_mode);
    if (current != m_handlers.end()) {
        outgoing.assign(current->second.begin(), current->second.end());
    } else {
        outgoing.clear();
    }
    for (InputHandler* handler : outgoing) {
        const auto kept = std::find(incoming.begin(), incoming.end(), handler);
        if (kept != incoming.end()) {
            incoming.erase(kept);
        } else {
            m_active->Remove(handler);
            if (m_switches != switchId) {
                // A deactivated handler switched the layer again, from the mode this switch
                // was leaving: that switch has set the active handlers and the mode already.
                --m_depth;
                return;
            }
        }
    }
    for (InputHandler* handler : incoming) {
        m_active->Add(handler);
    }
    m_mode = mode;
    --m_depth;
}

PlayerInputHandlerSet::~PlayerInputHandlerSet() = default;

InputModeLayer* PlayerInputHandlerSet::FindLayer(int32_t layer) const {
    const auto found = m_layers.find(layer);
    return found != m_layers.end() ? found->second.get() : nullptr;
}

int32_t PlayerInputHandlerSet::GetMode(int32_t layer) const {
    const InputModeLayer* found = FindLayer(layer);
    return found != nullptr ? found->GetMode() : -1;
}

InputModeLayer& PlayerInputHandlerSet::GetOrCreateLayer(int32_t layer) {
    std::unique_ptr<InputModeLayer>& slot = m_layers[layer];
    if (slot == nullptr) {
        slot = std::make_unique<InputModeLayer>(m_active);
    }
    return *slot;
}

void PlayerInputHandlerSet::Add(int32_t mode, InputHandler* handler, int32_t layer) {
    GetOrCreateLayer(layer).Add(mode, handler);
}

void PlayerInputHandlerSet::SetMode(int32_t mode, int32_t layer) {
    GetOrCreateLayer(layer).SwitchTo(mode);
}
