#pragma once

#include "core/refs/TokenSortedMap.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <vector>

class IKRPropertyContainer;
class KRPropertyVector;

// One item of the "new" tree: new while its own flag is set or any child is new.
struct NewItemNode {
    bool ownNew = false;
    // How many children are new.
    int32_t newChildren = 0;
    NewItemNode* parent = nullptr;
    StringToken id;

    bool IsNew() const { return ownNew || newChildren > 0; }
};

// The items that were unlocked and not yet used, as a tree of unlockable ids, so that a screen
// can badge an item and every group above it.
class NewItemTracker {
public:
    NewItemTracker() = default;
    NewItemTracker(const NewItemTracker&) = delete;
    NewItemTracker& operator=(const NewItemTracker&) = delete;

    NewItemNode* FindNode(const StringToken& id);
    const NewItemNode* FindNode(const StringToken& id) const;
    bool IsNew(const StringToken& id) const;
    // Unknown ids do nothing.
    void MarkNew(const StringToken& id);
    void ClearNew(const StringToken& id);
    // Nodes without an id are dropped. The first node of an id wins: a later one would leave
    // the children of the first pointing at a destroyed parent.
    void InsertNode(std::unique_ptr<NewItemNode> node);
    // One node per entry map ("UnlockableID" under "ParentID"); a parent must come first.
    void BuildNodes(const KRPropertyVector& entries);

    // "NewList": the ids whose own flag is set. Saves before version 11 hold none.
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;

    size_t NodeCount() const { return m_nodes.size(); }

private:
    void SetOwnFlag(const StringToken& id, bool value);

    TokenSortedMap<StringToken, NewItemNode*> m_nodes;
    std::vector<std::unique_ptr<NewItemNode>> m_owned;
};

// Marks what "UnlockEvent" names new and clears what "NewItemUsed" names.
class NewItemListener final : public KRUListener {
public:
    // Neither is owned; the tracker outlives the listener.
    NewItemListener(NewItemTracker* tracker, KRMessageManager* messages);
    void OnMessage(KRMessage* message) override;

private:
    NewItemTracker* m_tracker;
};

// The "UnlockableID" of a property-map message; the empty token for any other message.
StringToken UnlockableIdOf(const KRMessage& message);
