/*
 * Queues additions and removals of records and applies both in Flush, the one place where the
 * active list grows. A walk over that list therefore stays valid until the next Flush or
 * ClearActive, and a newly added record is not found by FindActive before then.
 */
#include "world/attach/AttachmentUpdateList.h"

#include "world/attach/IAttachment.h"

#include <algorithm>

void AttachmentUpdateList::Flush() {
    for (IAttachment* attachment : m_additions) {
        if (m_activeSet.insert(attachment).second) {
            m_active.push_back(attachment);
        }
    }
    m_additions.clear();
    for (IAttachment* attachment : m_removals) {
        // A removal queued twice, or for a record that never arrived, ends here without the linear
        // search.
        if (m_activeSet.erase(attachment) == 0) {
            continue;
        }
        auto found = std::find(m_active.begin(), m_active.end(), attachment);
        if (found != m_active.end()) {
            m_active.erase(found);
        }
    }
    m_removals.clear();
}

void AttachmentUpdateList::AddDeferred(IAttachment* attachment) {
    if (attachment == nullptr) {
        return;
    }
    // A record made at the address of one deleted since the last flush is a new record: the
    // old one's removal must not take it out again.
    auto removal = std::find(m_removals.begin(), m_removals.end(), attachment);
    if (removal != m_removals.end()) {
        m_removals.erase(removal);
    }
    m_additions.push_back(attachment);
}

void AttachmentUpdateList::RemoveDeferred(IAttachment* attachment) {
    if (attachment != nullptr) {
        m_removals.push_back(attachment);
    }
}

bool AttachmentUpdateList::IsPendingRemoval(const IAttachment* attachment) const {
    return std::find(m_removals.begin(), m_removals.end(), attachment) != m_removals.end();
}

IAttachment* AttachmentUpdateList::FindActive(uint32_t id) {
    for (IAttachment* attachment : m_active) {
        // This test comes before the calls below because a record waiting for removal may already
        // be deleted; only its address is compared.
        if (IsPendingRemoval(attachment)) {
            continue;
        }
        if (attachment->GetKind() == IAttachment::kKindEntity && attachment->GetId() == id) {
            return attachment;
        }
    }
    return nullptr;
}

// Both queues stay, so additions still waiting enter the emptied list at the next Flush.
void AttachmentUpdateList::ClearActive() {
    m_active.clear();
    m_activeSet.clear();
}
