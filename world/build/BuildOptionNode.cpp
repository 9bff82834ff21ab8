/*
 * Holds one build slot: its parent's name, the options known for it and the index of the chosen
 * one. Each option has its own list of child slots, so nodes and lists call each other in turn to
 * load, save, search and update the tree. Updates and searches follow only the chosen option,
 * while the children of the others stay stored for a later choice. Entity id, owner id and preview
 * state are not saved, so a loaded node has no entity until one is set.
 */
#include "world/build/BuildOptionNode.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/RuleDescription.h"

#include <new>

namespace {

// Loading and saving share these keys, so changing a string makes existing saves unreadable in
// that place. StringValue and ChildBuildItems belong to an option's map, the other three to a
// node's map.
AMV_RULE_KEY(NodeKeyParentName, "ParentEntityName")
AMV_RULE_KEY(NodeKeyIntValue, "IntValue")
AMV_RULE_KEY(NodeKeyBuildOptions, "BuildOptions")
AMV_RULE_KEY(NodeKeyStringValue, "StringValue")
AMV_RULE_KEY(NodeKeyChildBuildItems, "ChildBuildItems")

UnicodeStringToken ReadOptionName(const IKRPropertyContainer& map) {
    // Option names are narrow strings in the map and wide tokens in memory; BuildOption::ToMap
    // converts the other way. A missing name gives an empty token, and the option is still loaded.
    const KRString* text = map.GetValueOrDefault<KRString>(NodeKeyStringValue(), nullptr);
    if (text == nullptr) {
        return UnicodeStringToken();
    }
    KRUnicodeString wide;
    wide.AssignNarrow(text->CStr());
    return UnicodeStringToken(wide);
}

} // namespace

KRIntrusivePointer<IKRPropertyContainer> BuildOption::ToMap() const {
    KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
    if (map == nullptr) {
        return nullptr;
    }
    KRString narrow;
    narrow.AssignWide(m_name.CStr());
    map->Set(NodeKeyStringValue(), NewStringPropertyValue(narrow));
    KRIntrusivePointer<KRPropertyVector> children = m_children.Save();
    // If the child list cannot be made, the option is still written, just without its children.
    if (children != nullptr) {
        KRPropertyMap::SetObject(*map, NodeKeyChildBuildItems(), children.Get());
    }
    return map;
}

BuildOptionNode::BuildOptionNode(const BuildOptionRequest& request)
    : m_parentName(request.parentName), m_entityId(request.entityId), m_ownerId(request.ownerId),
      m_keepOptions(request.keepOptions), m_preview(request.preview) {
    // A request without an option name creates a node with nothing chosen, which FromMap uses to
    // start from an empty node.
    if (request.optionName.HasText()) {
        Select(request.optionName);
    }
}

BuildOptionNode::~BuildOptionNode() = default;

KRIntrusivePointer<BuildOptionNode> BuildOptionNode::FromMap(const IKRPropertyContainer& map,
                                                             int32_t depth) {
    // Read before the depth check so that the report can name the slot that is left out.
    const StringToken parent = rule_description::ReadToken(map, NodeKeyParentName(), StringToken());
    // With the limit of 32, a node at level 32 still loads with its options, but its children
    // arrive here with depth 33 and are refused one by one. This also bounds the recursion between
    // FromMap and Load.
    if (depth > kMaxBuildOptionDepth) {
        ReportPropertyError("Build slot \"%s\" lies deeper than %d levels; it and its slots "
                            "are left out",
                            parent.CStr(), kMaxBuildOptionDepth);
        return nullptr;
    }
    BuildOptionRequest loaded;
    loaded.parentName = parent;
    // Makes ResetSelection keep the loaded options, so the child slots saved under them survive a
    // reset.
    loaded.keepOptions = true;
    KRIntrusivePointer<BuildOptionNode> node(new (std::nothrow) BuildOptionNode(loaded));
    if (node == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> options =
        rule_description::ReadVector(map, NodeKeyBuildOptions());
    for (int32_t i = 0; options != nullptr && i < options->Count(); ++i) {
        IKRPropertyContainer* element = rule_description::HeldMap(options->HolderAt(i));
        if (element == nullptr) {
            continue;
        }
        auto option =
            std::unique_ptr<BuildOption>(new (std::nothrow) BuildOption(ReadOptionName(*element)));
        if (option == nullptr) {
            continue;
        }
        KRIntrusivePointer<KRPropertyVector> children =
            rule_description::ReadVector(*element, NodeKeyChildBuildItems());
        // Children are loaded for unchosen options too, so choosing such an option later brings
        // its slots back.
        if (children != nullptr) {
            option->GetChildren().Load(*children, depth + 1);
        }
        node->m_options.push_back(std::move(option));
    }
    // A choice outside the options would index past them.
    const int32_t selected = rule_description::ReadInt(map, NodeKeyIntValue(), kNone);
    // With two options loaded, a saved 1 is kept, while 2, a negative number or a missing value
    // becomes kNone.
    node->m_selected =
        selected >= 0 && static_cast<size_t>(selected) < node->m_options.size() ? selected : kNone;
    return node;
}

// Writes the chosen option first, then those others that have child slots; an unchosen option
// without children is dropped. With A (no children), B (with children) and C chosen, the list
// becomes C, B and the saved index is 0.
KRIntrusivePointer<IKRPropertyContainer> BuildOptionNode::ToMap() const {
    KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> options(new (std::nothrow) KRPropertyVector());
    if (map == nullptr || options == nullptr) {
        return nullptr;
    }
    KRPropertyMap::SetStringToken(*map, NodeKeyParentName(), m_parentName);
    auto append = [&](const BuildOption& option) {
        KRIntrusivePointer<IKRPropertyContainer> written = option.ToMap();
        if (written != nullptr) {
            options->AppendValue(16, MakeRefObjectValue(written.Get()));
        }
    };
    const BuildOption* chosen = Chosen();
    if (chosen != nullptr) {
        append(*chosen);
    }
    for (const auto& option : m_options) {
        // Comparing addresses keeps the chosen option, already written above, from appearing
        // twice.
        if (option.get() != chosen && option->GetChildren().HasNodes()) {
            append(*option);
        }
    }
    KRPropertyMap::SetObject(*map, NodeKeyBuildOptions(), options.Get());
    // The chosen option is written first, so that is where a reload finds it.
    KRPropertyMap::SetInt(*map, NodeKeyIntValue(), chosen != nullptr ? 0 : kNone);
    return map;
}

// Turns the index into a pointer with a range check, so callers need only test for null, which
// means that nothing is chosen.
BuildOption* BuildOptionNode::Chosen() const {
    return m_selected >= 0 && static_cast<size_t>(m_selected) < m_options.size()
               ? m_options[static_cast<size_t>(m_selected)].get()
               : nullptr;
}

// Chooses by name and adds the option if it is new. An option already present is reused along with
// its child slots: with X and Y stored, choosing Y sets index 1, and choosing Z appends it as
// index 2. If the allocation fails, the earlier choice stands.
void BuildOptionNode::Select(const UnicodeStringToken& name) {
    for (size_t i = 0; i < m_options.size(); ++i) {
        if (m_options[i]->GetName() == name) {
            m_selected = static_cast<int32_t>(i);
            return;
        }
    }
    auto option = std::unique_ptr<BuildOption>(new (std::nothrow) BuildOption(name));
    if (option == nullptr) {
        return;
    }
    m_options.push_back(std::move(option));
    m_selected = static_cast<int32_t>(m_options.size() - 1);
}

// Merges rather than replaces: the ids and flags are overwritten, but this node's own options
// stay. Only the other node's chosen name is taken over, not its child slots, and if it has none
// the current choice remains. Since m_keepOptions is overwritten too, a loaded node can lose its
// options at the next reset after an update.
void BuildOptionNode::CopyFrom(const BuildOptionNode& other) {
    m_parentName = other.m_parentName;
    m_entityId = other.m_entityId;
    m_ownerId = other.m_ownerId;
    m_keepOptions = other.m_keepOptions;
    m_preview = other.m_preview;
    const BuildOption* chosen = other.Chosen();
    if (chosen != nullptr && chosen->GetName().HasText()) {
        Select(chosen->GetName());
    }
}

// The request's owner id normally names this node, not one of its children, so the child list
// finds no owner and goes on to merge by parent name or append. Without a chosen option there is
// no list to put the child in, and the result is null.
BuildOptionNode* BuildOptionNode::AddOrUpdateNested(const BuildOptionNode& request) {
    BuildOption* chosen = Chosen();
    return chosen != nullptr ? chosen->GetChildren().AddOrUpdate(request) : nullptr;
}

BuildOptionNode* BuildOptionNode::FindNestedByName(const BuildOptionNode& other) const {
    const BuildOption* chosen = Chosen();
    return chosen != nullptr ? chosen->GetChildren().FindByName(other) : nullptr;
}

// Together with BuildOptionList::FindById this forms the depth-first search. Slots below an
// unchosen option are not found, even though they are still stored.
BuildOptionNode* BuildOptionNode::FindNestedById(uint32_t id) const {
    const BuildOption* chosen = Chosen();
    return chosen != nullptr ? chosen->GetChildren().FindById(id) : nullptr;
}

const BuildOption& BuildOptionNode::SelectedOption() const {
    // One constant empty option serves all nodes without a choice, so callers get a valid
    // reference and need no null test. A reference to a real option ends when ResetSelection
    // clears the options.
    static const BuildOption empty{UnicodeStringToken()};
    const BuildOption* chosen = Chosen();
    return chosen != nullptr ? *chosen : empty;
}

void BuildOptionNode::ResetSelection() {
    m_selected = kNone;
    m_preview = false;
    // Without m_keepOptions the options are destroyed together with their child slots, so pointers
    // to them must not be kept across a reset. With it, choosing the same name again restores the
    // old subtree.
    if (!m_keepOptions) {
        m_options.clear();
    }
}

bool BuildOptionNode::Matches(uint32_t id) {
    // Nodes whose entity was never resolved hold 0: an unknown id must not reset them.
    if (id != 0 && id == m_entityId) {
        ResetSelection();
        return true;
    }
    // An id that is not this node's own goes on to the chosen option, and this node keeps its
    // selection.
    BuildOption* chosen = Chosen();
    return chosen != nullptr && chosen->Matches(id);
}

// Looks only at the direct children of the chosen option, unlike the search by id, which goes on
// to deeper levels.
IBuildRecord* BuildOptionNode::FindChoiceChild(const StringToken& slotName) {
    BuildOption* chosen = Chosen();
    return chosen != nullptr ? chosen->GetChildren().FindByParentName(slotName) : nullptr;
}
