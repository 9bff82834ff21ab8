/*
 * Keeps which unlockables are still locked and opens them singly, by group or all at once.
 * UnlockDataReader fills it from a data file: each entry is stored by id and, if it has a
 * requirement, also in the group of that requirement. A requirement may be the id of a completed
 * achievement task or of another unlockable, and releasing its group unlocks the members without
 * looking at their cost. Ids that are not registered resolve to a shared null entry that counts as
 * unlocked, so callers need no null checks.
 */
#include "progression/economy/UnlockRegistry.h"

#include "app/services/TokenConstants.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/NewItemTracker.h"
#include "progression/economy/ProgressionData.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"

#include <algorithm>

namespace {

const StringToken kEntryId("UnlockableID");
const StringToken kRequirement("UnlockRequirement");
const StringToken kTitle("TitleLocID");
const StringToken kCostKey("TokenCostKey");
const StringToken kUnlockData("UnlockData");
const StringToken kTaskId("TaskID");
const StringToken kPropertyKeys("PropertyKeys");

constexpr int32_t kFirstVersionWithUnlocks = 11;

// Stands in for unregistered ids. One object is shared by all lookups that miss, so marking and
// resetting do nothing and no lookup can affect another.
class NullUnlockEntry final : public UnlockEntry {
public:
    bool IsUnlocked() const override { return true; }
    void MarkUnlocked() override {}
    void Reset() override {}
};

// The one ordering of m_groups, used for both searching and inserting; the binary searches fail if
// the two ever differ.
bool GroupBefore(const std::pair<StringToken, std::vector<UnlockEntry*>>& group,
                 const StringToken& requirement) {
    return std::less<StringToken>()(group.first, requirement);
}

} // namespace

uint32_t TokenPrice(const TokenConstants* constants, const StringToken& key) {
    if (constants == nullptr || key.IsEmpty()) {
        return 0;
    }
    const int32_t price = constants->Get(key);
    // A negative price counts as free; cast straight to unsigned it would be too high to ever pay.
    return price > 0 ? static_cast<uint32_t>(price) : 0;
}

UnlockEntry::UnlockEntry(const StringToken& id, const StringToken& requirement,
                         const StringToken& title, uint32_t cost)
    : m_id(id), m_requirement(requirement), m_title(title), m_cost(cost) {
    // An entry with a requirement but no cost still starts locked, and so does one with a cost but
    // no requirement.
    m_unlocked = m_requirement.IsEmpty() && m_cost == 0;
}

UnlockEntry& UnlockEntry::Null() {
    static NullUnlockEntry entry;
    return entry;
}

UnlockRegistry::UnlockRegistry(KRMessageManager* messages, const TokenConstants* constants)
    : KRUListener(messages), m_messages(messages), m_constants(constants),
      m_payload(new KRPropertyMap()) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::AchievementCompleted, this);
    }
}

UnlockRegistry::~UnlockRegistry() = default;

UnlockEntry& UnlockRegistry::Find(const StringToken& id) const {
    auto found = m_entries.Find(id);
    return found != m_entries.end() ? *found->second : UnlockEntry::Null();
}

// The payload map is shared by all announcements and its id is overwritten each time, and the
// message lives only for this call, so a listener should take the id while handling it.
void UnlockRegistry::Announce(const StringToken& id) {
    if (m_messages == nullptr) {
        return;
    }
    KRPropertyMap::SetStringToken(*m_payload, kEntryId, id);
    KRPropertyMapMessage event(MsgType::UnlockEvent, m_payload.Get());
    m_messages->Send(&event);
}

void UnlockRegistry::Unlock(const StringToken& id) {
    UnlockEntry& entry = Find(id);
    // An empty id tells the null entry apart, so unknown ids are not announced. An entry that is
    // already unlocked is announced again; callers that mind must check first, as TryUnlock does.
    if (entry.GetId().IsEmpty()) {
        return;
    }
    entry.MarkUnlocked();
    Announce(id);
}

void UnlockRegistry::UnlockGroup(const StringToken& requirement) {
    // A copy: a listener of the announcement may not change the group, but nothing forbids it.
    const std::vector<UnlockEntry*> group = FindGroup(requirement);
    for (UnlockEntry* entry : group) {
        entry->MarkUnlocked();
        Announce(entry->GetId());
    }
}

// Lists the whole group of the requirement, without testing whether its entries are locked.
void UnlockRegistry::FindNew(const StringToken& requirement, std::vector<StringToken>& out) const {
    out.clear();
    for (const UnlockEntry* entry : FindGroup(requirement)) {
        out.push_back(entry->GetId());
    }
}

// Needs m_groups sorted by requirement, which AddEntryFromMap keeps up. The reference points into
// that vector, so adding entries can make it invalid.
const std::vector<UnlockEntry*>& UnlockRegistry::FindGroup(const StringToken& requirement) const {
    auto found = std::lower_bound(m_groups.begin(), m_groups.end(), requirement, GroupBefore);
    if (found == m_groups.end() || found->first != requirement) {
        return m_emptyGroup;
    }
    return found->second;
}

// Sends no UnlockEvent, unlike Unlock and UnlockGroup.
void UnlockRegistry::UnlockAll() {
    for (auto& pair : m_entries) {
        pair.second->MarkUnlocked();
    }
}

void UnlockRegistry::AddEntries(const KRPropertyVector& entries) {
    for (int32_t i = 0; i < entries.Count(); ++i) {
        if (const IKRPropertyContainer* entry = ListMapAt(entries, i)) {
            AddEntryFromMap(*entry);
        }
    }
}

void UnlockRegistry::AddEntryFromMap(const IKRPropertyContainer& map) {
    const StringToken id = ReadToken(map, kEntryId);
    // The first entry of an id wins. Replacing it would leave its old pointer behind in a group.
    if (id.IsEmpty() || m_entries.Find(id) != m_entries.end()) {
        return;
    }
    const StringToken requirement = ReadToken(map, kRequirement);
    const uint32_t cost = TokenPrice(m_constants, ReadToken(map, kCostKey));
    // Free and unconditional: never registered, so it always counts as unlocked.
    if (requirement.IsEmpty() && cost == 0) {
        return;
    }
    auto entry = std::make_unique<UnlockEntry>(id, requirement, ReadToken(map, kTitle), cost);
    if (!requirement.IsEmpty()) {
        // The search gives the place where the group belongs, so inserting there keeps the vector
        // sorted. Within a group, entries stay in data order.
        auto group = std::lower_bound(m_groups.begin(), m_groups.end(), requirement, GroupBefore);
        if (group == m_groups.end() || group->first != requirement) {
            group = m_groups.insert(group, {requirement, {}});
        }
        group->second.push_back(entry.get());
    }
    m_entries.Set(id, entry.get(), true);
    // Moving the pointer does not move the entry, so the bare pointers already stored in the group
    // and the map stay valid.
    m_owned.push_back(std::move(entry));
}

// Counts registered entries only; free ones without a requirement were never added and do not show
// up here.
size_t UnlockRegistry::CountLocked() const {
    size_t locked = 0;
    for (const auto& entry : m_owned) {
        locked += entry->IsUnlocked() ? 0 : 1;
    }
    return locked;
}

void UnlockRegistry::Load(const IKRPropertyContainer& map, int32_t version) {
    // Comes before the version test, so loading an old save also takes back what was unlocked in
    // the running game.
    for (auto& pair : m_entries) {
        pair.second->Reset();
    }
    if (version < kFirstVersionWithUnlocks) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(map, kUnlockData);
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        // Saved ids that the data no longer has land on the null entry and are ignored. Nothing is
        // announced, so a load does not mark items as new.
        Find(ListTokenAt(*list, i)).MarkUnlocked();
    }
}

void UnlockRegistry::Save(IKRPropertyContainer& map) const {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& pair : m_entries) {
        // Entries that were opened by group or by payment are saved alike, by id alone; cost and
        // requirement come from the data file again.
        if (pair.second->IsUnlocked()) {
            AppendListIdentifier(*list, pair.first);
        }
    }
    KRPropertyMap::SetObject(map, kUnlockData, list.Get());
}

void UnlockRegistry::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::AchievementCompleted ||
        !message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    // The finished task's id is the requirement to release. An empty token finds no group, since
    // entries without a requirement are never put in one, so a message without a task does
    // nothing.
    UnlockGroup(payload != nullptr ? ReadToken(*payload, kTaskId) : StringToken());
}

bool UnlockDataReader::Read(IResourceRequester& resources, UnlockRegistry& registry,
                            NewItemTracker& tracker) {
    KRIntrusivePointer<IKRPropertyContainer> data =
        resources.RequestPropertyMap(UnicodeStringToken(kFileName), kResourceLoadSynchronous);
    if (data == nullptr) {
        return false;
    }
    ReadMap(*data, registry, tracker);
    return true;
}

// The "PropertyKeys" list names the other lists to read, and its order matters: the first entry of
// an id wins in both the registry and the tracker, and a parent node must be read before its
// children.
void UnlockDataReader::ReadMap(const IKRPropertyContainer& data, UnlockRegistry& registry,
                               NewItemTracker& tracker) {
    KRIntrusivePointer<KRPropertyVector> keys = ReadList(data, kPropertyKeys);
    if (keys == nullptr) {
        return;
    }
    for (int32_t i = 0; i < keys->Count(); ++i) {
        const StringToken key = ListTokenAt(*keys, i);
        KRIntrusivePointer<KRPropertyVector> entries =
            key.IsEmpty() ? nullptr : ReadList(data, key);
        if (entries == nullptr) {
            continue;
        }
        registry.AddEntries(*entries);
        // The tracker gets the full list, including the free entries that the registry skips, so
        // these can still have a place in the tree.
        tracker.BuildNodes(*entries);
    }
}
