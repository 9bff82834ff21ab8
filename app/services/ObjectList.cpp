/*
 * Keeps presenters in the order they were added and asks them in that order. AllReady and
 * AnyActive stop at the first answer that settles the result, so later presenters may not be
 * asked.
 */
#include "app/services/ObjectList.h"

bool ObjectList::AllReady() {
    for (const auto& [kind, presenter] : m_entries) {
        if (!presenter->IsReady()) {
            return false;
        }
    }
    return true;
}

void ObjectList::NotifyAll() {
    for (const auto& [kind, presenter] : m_entries) {
        presenter->Notify();
    }
}

bool ObjectList::Present(int32_t a, int32_t b) {
    for (const auto& [kind, presenter] : m_entries) {
        if (kind == 0 && presenter->IsActive()) {
            return presenter->Present(a, b);
        }
    }
    // Reached after the whole list was searched for an active kind 0, so a kind 1 added earlier
    // still waits. It is not asked whether it is active.
    for (const auto& [kind, presenter] : m_entries) {
        if (kind == 1) {
            return presenter->Present(a, b);
        }
    }
    return false;
}

bool ObjectList::AnyActive() {
    for (const auto& [kind, presenter] : m_entries) {
        if (presenter->IsActive()) {
            return true;
        }
    }
    return false;
}

void ObjectList::Add(int32_t kind, IFullscreenPresenter* presenter) {
    if (presenter != nullptr) {
        m_entries.emplace_back(kind, presenter);
    }
}
