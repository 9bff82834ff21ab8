#include "core/refs/NotifyList.h"

NotifyList::~NotifyList() = default;

void NotifyList::NotifyAll() {
    // By index, so that a Notify that adds to the list cannot leave us on freed storage.
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i] != nullptr) {
            m_objects[i]->Notify();
        }
    }
}
