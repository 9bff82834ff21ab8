/*
 * Keeps a tree of items in which each node has its own new flag and a count of its new children; a
 * changed flag climbs through the parents. BuildNodes has to run before Load and before messages
 * arrive, because marks for unknown ids are dropped. The listener turns unlock and item-used
 * messages into MarkNew and ClearNew.
 */
#include "progression/economy/NewItemTracker.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/ProgressionData.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"

namespace {

const StringToken kUnlockableId("UnlockableID");
const StringToken kParentId("ParentID");
const StringToken kNewList("NewList");

constexpr int32_t kFirstVersionWithNewItems = 11;

} // namespace

NewItemNode* NewItemTracker::FindNode(const StringToken& id) {
    auto found = m_nodes.Find(id);
    return found != m_nodes.end() ? found->second : nullptr;
}

const NewItemNode* NewItemTracker::FindNode(const StringToken& id) const {
    auto found = m_nodes.Find(id);
    return found != m_nodes.end() ? found->second : nullptr;
}

bool NewItemTracker::IsNew(const StringToken& id) const {
    const NewItemNode* node = FindNode(id);
    return node != nullptr && node->IsNew();
}

void NewItemTracker::MarkNew(const StringToken& id) {
    SetOwnFlag(id, true);
}

void NewItemTracker::ClearNew(const StringToken& id) {
    SetOwnFlag(id, false);
}

void NewItemTracker::SetOwnFlag(const StringToken& id, bool value) {
    NewItemNode* node = FindNode(id);
    if (node == nullptr) {
        return;
    }
    // Taken before the flag is written: setting the same value twice then ends the loop at once,
    // and the parent's count is not raised again.
    bool before = node->IsNew();
    node->ownNew = value;
    // A change climbs only as long as it changes whether the node above is new.
    while (node != nullptr && node->IsNew() != before) {
        const bool now = node->IsNew();
        NewItemNode* parent = node->parent;
        if (parent == nullptr) {
            break;
        }
        // Read before the count changes, for the next test of the loop. Marking a first child
        // makes the parent new and climbs on; marking a second raises the count to 2 and stops
        // there.
        before = parent->IsNew();
        parent->newChildren += now ? 1 : -1;
        node = parent;
    }
}

// The first node with an id stays; a later duplicate is destroyed here.
void NewItemTracker::InsertNode(std::unique_ptr<NewItemNode> node) {
    if (node == nullptr || node->id.IsEmpty() || FindNode(node->id) != nullptr) {
        return;
    }
    m_nodes.Set(node->id, node.get(), true);
    m_owned.push_back(std::move(node));
}

void NewItemTracker::BuildNodes(const KRPropertyVector& entries) {
    for (int32_t i = 0; i < entries.Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(entries, i);
        if (entry == nullptr) {
            continue;
        }
        auto node = std::make_unique<NewItemNode>();
        const StringToken parent = ReadToken(*entry, kParentId);
        // A parent is found only if its entry came earlier in the list; otherwise the node becomes
        // a root. Linking only to nodes already inserted also rules out cycles, so the climb in
        // SetOwnFlag ends.
        node->parent = parent.IsEmpty() ? nullptr : FindNode(parent);
        node->id = ReadToken(*entry, kUnlockableId);
        InsertNode(std::move(node));
    }
}

void NewItemTracker::Load(const IKRPropertyContainer& map, int32_t version) {
    // The counts are cleared with the flags because MarkNew below builds them up again from 0.
    for (auto& pair : m_nodes) {
        pair.second->ownNew = false;
        pair.second->newChildren = 0;
    }
    if (version < kFirstVersionWithNewItems) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(map, kNewList);
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        MarkNew(ListTokenAt(*list, i));
    }
}

// Only own flags are written. A parent that is new through a child gets its count back in Load;
// saved as a flag, it would stay new after the child was cleared.
void NewItemTracker::Save(IKRPropertyContainer& map) const {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& pair : m_nodes) {
        if (pair.second->ownNew) {
            AppendListIdentifier(*list, pair.first);
        }
    }
    KRPropertyMap::SetObject(map, kNewList, list.Get());
}

StringToken UnlockableIdOf(const KRMessage& message) {
    // The cast below is valid only for this kind of message.
    if (!message.IsPropertyMapMessage()) {
        return StringToken();
    }
    const KRPropertyMap* payload = static_cast<const KRPropertyMapMessage&>(message).GetPayload();
    return payload != nullptr ? ReadToken(*payload, kUnlockableId) : StringToken();
}

NewItemListener::NewItemListener(NewItemTracker* tracker, KRMessageManager* messages)
    : KRUListener(messages), m_tracker(tracker) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::UnlockEvent, this);
        messages->Subscribe(MsgType::NewItemUsed, this);
    }
}

void NewItemListener::OnMessage(KRMessage* message) {
    if (message == nullptr || m_tracker == nullptr) {
        return;
    }
    const StringToken id = UnlockableIdOf(*message);
    if (id.IsEmpty()) {
        return;
    }
    if (message->GetTypeId() == MsgType::UnlockEvent) {
        m_tracker->MarkNew(id);
    } else if (message->GetTypeId() == MsgType::NewItemUsed) {
        m_tracker->ClearNew(id);
    }
}
