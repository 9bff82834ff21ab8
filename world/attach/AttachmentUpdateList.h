#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

class IAttachment;

// Every live attachment, in order of arrival. Additions and removals asked for while the
// manager walks the list wait for the next Flush, so records can come and go from inside
// other records' updates. Holds no record.
class AttachmentUpdateList {
public:
    AttachmentUpdateList() = default;
    virtual ~AttachmentUpdateList() = default;
    AttachmentUpdateList(const AttachmentUpdateList&) = delete;
    AttachmentUpdateList& operator=(const AttachmentUpdateList&) = delete;

    // Additions first (each pointer once), then removals.
    virtual void Flush();
    virtual void AddDeferred(IAttachment* attachment);
    virtual void RemoveDeferred(IAttachment* attachment);
    virtual IAttachment* FindActiveById(uint32_t id) { return FindActive(id); }
    // The first active entity attachment with the id that is not waiting for removal.
    virtual IAttachment* FindActive(uint32_t id);
    virtual const std::vector<IAttachment*>& GetActiveList() const { return m_active; }

    bool IsPendingRemoval(const IAttachment* attachment) const;
    // Forgets the active records without touching them.
    void ClearActive();
    size_t GetPendingAdditionCount() const { return m_additions.size(); }
    size_t GetPendingRemovalCount() const { return m_removals.size(); }

private:
    std::vector<IAttachment*> m_additions;
    std::vector<IAttachment*> m_removals;
    std::vector<IAttachment*> m_active;
    // Membership of m_active: a flush into thousands of records stays linear.
    std::unordered_set<const IAttachment*> m_activeSet;
};
