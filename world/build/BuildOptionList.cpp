/*
 * Keeps an ordered list of build slot nodes and merges, finds, saves and places them. The lists
 * form a tree: a node's options have child lists of this same type, and searches by id go down
 * through the chosen options only. An incoming request is copied into the tree, so the list holds
 * its own nodes and hands out plain pointers to them. The record store functions near the end pass
 * their work to the same searches and merges.
 */
#include "world/build/BuildOptionList.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/RuleDescription.h"
#include "world/build/BuildOptionNode.h"

#include <new>

// The resolver is borrowed and never deleted here, so it must outlive the list.
BuildOptionList::BuildOptionList(IBuildItemResolver* resolver) : m_resolver(resolver) {}

BuildOptionList::~BuildOptionList() = default;

BuildOptionNode* BuildOptionList::FindByName(const BuildOptionNode& node) const {
    return FindByParentName(node.GetParentName());
}

BuildOptionNode* BuildOptionList::FindByParentName(const StringToken& parentName) const {
    for (const auto& node : m_nodes) {
        if (node->GetParentName() == parentName) {
            return node.Get();
        }
    }
    return nullptr;
}

// Unresolved nodes hold the id 0, so a search for 0 has to fail early. Otherwise AddOrUpdate would
// take a request without an owner for the child of some unresolved node.
BuildOptionNode* BuildOptionList::FindById(uint32_t id) const {
    if (id == 0) {
        return nullptr;
    }
    for (const auto& node : m_nodes) {
        if (node->GetEntityId() == id) {
            return node.Get();
        }
        if (BuildOptionNode* nested = node->FindNestedById(id)) {
            return nested;
        }
    }
    return nullptr;
}

// Two requests with the same parent name, first with option X and then with Y, leave one node that
// holds both options with Y chosen. When the owner is found but has no chosen option, the result
// is null and the request is not stored by name instead.
BuildOptionNode* BuildOptionList::AddOrUpdate(const BuildOptionNode& request) {
    if (BuildOptionNode* owner = FindById(request.GetOwnerId())) {
        return owner->AddOrUpdateNested(request);
    }
    if (BuildOptionNode* named = FindByName(request)) {
        named->CopyFrom(request);
        return named;
    }
    KRIntrusivePointer<BuildOptionNode> made(new (std::nothrow)
                                                 BuildOptionNode(BuildOptionRequest{}));
    if (made == nullptr) {
        return nullptr;
    }
    // CopyFrom takes the name of the request's chosen option but not its child slots, so a new
    // node starts without children.
    made->CopyFrom(request);
    m_nodes.push_back(made);
    return made.Get();
}

// Adds to the nodes already present and does not merge equal parent names; a search by name then
// finds the earlier one. Elements that hold no map, and nodes that FromMap refuses, are skipped.
void BuildOptionList::Load(const KRPropertyVector& list, int32_t depth) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        IKRPropertyContainer* map = rule_description::HeldMap(list.HolderAt(i));
        if (map == nullptr) {
            continue;
        }
        KRIntrusivePointer<BuildOptionNode> node = BuildOptionNode::FromMap(*map, depth);
        if (node != nullptr) {
            m_nodes.push_back(std::move(node));
        }
    }
}

KRIntrusivePointer<KRPropertyVector> BuildOptionList::Save() const {
    KRIntrusivePointer<KRPropertyVector> list(new (std::nothrow) KRPropertyVector());
    if (list != nullptr) {
        Write(*list);
    }
    return list;
}

void BuildOptionList::Write(KRPropertyVector& out) const {
    for (const auto& node : m_nodes) {
        KRIntrusivePointer<IKRPropertyContainer> map = node->ToMap();
        if (map != nullptr) {
            out.AppendValue(16, MakeRefObjectValue(map.Get()));
        }
    }
}

void BuildOptionList::Clear() {
    m_nodes.clear();
}

// Not a plain query: the node that matches has its selection reset by the call.
bool BuildOptionList::AnyMatches(uint32_t id) {
    for (const auto& node : m_nodes) {
        if (node->Matches(id)) {
            return true;
        }
    }
    return false;
}

void BuildOptionList::SendPlaceBuildItem(KRMessageManager* messages, IBuildItemResolver* resolver) {
    if (resolver == nullptr) {
        return;
    }
    // Placing builds at once, and the build is recorded in this list (a slot the walk has not
    // met is appended, the list may be cleared): the walk keeps the nodes it started with.
    const std::vector<KRIntrusivePointer<BuildOptionNode>> nodes = m_nodes;
    for (const auto& node : nodes) {
        const EntityHandle handle = resolver->ResolveBuildItem(*node);
        // The id is stored before the message goes out, so a build recorded during Send can find
        // this node by it. A node whose entity does not exist still gets its id updated but sends
        // nothing. Child lists are not walked here.
        node->SetEntityId(static_cast<uint32_t>(handle.GetId()));
        if (messages != nullptr && handle.Get() != nullptr) {
            KRIntrusivePointer<KRMessage> place(
                new (std::nothrow) EntityHandleMessage(MsgType::PlaceBuildItem, handle));
            if (place != nullptr) {
                messages->Send(place.Get());
            }
        }
    }
}

IBuildRecord* BuildOptionList::StoreRecord(IBuildRecord& record) {
    // A record of another type is refused with null. Otherwise the result is the list's own node,
    // not the record passed in.
    auto* request = dynamic_cast<BuildOptionNode*>(&record);
    return request != nullptr ? AddOrUpdate(*request) : nullptr;
}

IBuildRecord* BuildOptionList::FindRecordById(uint32_t slotGuid) {
    return FindById(slotGuid);
}

IBuildRecord* BuildOptionList::FindRecordByName(const StringToken& slotName) {
    return FindByParentName(slotName);
}

void BuildOptionList::Settle(IBuildRecord& record) {
    if (auto* node = dynamic_cast<BuildOptionNode*>(&record)) {
        node->SetPreview(false);
    }
}

void BuildOptionList::Place(KRMessageManager* messages, IEntityCollection& /*entities*/,
                            IEntityResolver* /*resolver*/) {
    // Which entity a slot stands for is build mode's to say.
    SendPlaceBuildItem(messages, m_resolver);
}

std::unique_ptr<IBuildRecordSet> BuildOptionListFactory::Create(KRMessageManager* /*messages*/) {
    // The sets made here share the factory's resolver, which has to outlive them all.
    return std::make_unique<BuildOptionList>(m_resolver);
}
