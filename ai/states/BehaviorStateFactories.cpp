/*
 * Builds an animal's whole behaviour-state controller from property descriptions. For each
 * sub-controller description a state is made with three groups of lists, and with a parent state
 * when it names one; making a parent goes back through the same Create, so parents can have
 * parents. The finished states are gathered by name, entered in the tree and attached to it before
 * the controller takes both. Failed allocations come back as null and are passed up or skipped.
 */
#include "ai/states/BehaviorStateFactories.h"

#include "ai/rules/ComparisonActionList.h"
#include "ai/rules/ComparisonActionListBuilder.h"
#include "ai/states/BehaviorStateController.h"
#include "ai/states/BehaviorStateNode.h"
#include "core/refs/EntityHandle.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <algorithm>
#include <new>
#include <string>

using namespace rule_description;

namespace {

const StringToken kStateKeySubControllers("SubControllers");
const StringToken kStateKeyName("ControllerName");
const StringToken kStateKeyParent("ParentController");
const StringToken kStateKeyEnter("OnEnterVector");
const StringToken kStateKeyUpdate("OnUpdateVector");
const StringToken kStateKeyExit("OnExitVector");

// For reports only: names are file names, plain ASCII in practice.
std::string Narrow(const UnicodeStringToken& name) {
    std::string out;
    for (const char16_t* c = name.CStr(); c != nullptr && *c != 0; ++c) {
        out += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    return out;
}

} // namespace

ResourceParentDescriptionLookup::ResourceParentDescriptionLookup(IResourceRequester* resources)
    : m_resources(resources) {}

ResourceParentDescriptionLookup::~ResourceParentDescriptionLookup() = default;

IKRPropertyContainer* ResourceParentDescriptionLookup::Find(const UnicodeStringToken& name) {
    const auto known = m_loaded.find(name);
    if (known != m_loaded.end()) {
        return known->second.Get();
    }
    KRIntrusivePointer<IKRPropertyContainer> loaded;
    if (m_resources != nullptr && !name.IsEmpty()) {
        loaded = m_resources->RequestPropertyMap(name, kResourceLoadSynchronous);
    }
    // A missing file is remembered too, so that it is asked for once.
    return m_loaded.emplace(name, loaded).first->second.Get();
}

StateListFactory::StateListFactory(std::unique_ptr<ComparisonActionListBuilder> builder)
    : m_builder(std::move(builder)) {}

StateListFactory::~StateListFactory() = default;

std::unique_ptr<StateListItem> StateListFactory::Create(IKRPropertyContainer& description) {
    // The animal and variable table are read back from the description itself, so the caller must
    // have written them there first. Without a builder the item gets an empty list rather than
    // none.
    std::unique_ptr<ComparisonActionList> list =
        m_builder
            ? ComparisonActionListBuilder::Build(*m_builder, ReadEntity(description), description,
                                                 ReadVariableTable(description))
            : std::unique_ptr<ComparisonActionList>(new (std::nothrow) ComparisonActionList());
    if (!list) {
        return nullptr;
    }
    return std::unique_ptr<StateListItem>(new (std::nothrow) StateListItem(std::move(list)));
}

SubControllerFactory::SubControllerFactory(IParentDescriptionLookup* parents,
                                           StateListFactory* lists)
    : m_parents(parents), m_lists(lists) {}

SubControllerFactory::~SubControllerFactory() = default;

std::unique_ptr<BehaviorStateNode>
SubControllerFactory::Create(const EntityHandle& animal, IKRPropertyContainer& description,
                             IKRPropertyContainer* variableTable) {
    const StringToken name = ReadToken(description, kStateKeyName, StringToken());
    // Each state gets a parent node of its own, even when several name the same description: the
    // description is shared, the built lists and their progress are not.
    std::unique_ptr<BehaviorStateNode> parent = CreateParent(animal, description, variableTable);
    StateListItems lists[3];
    // The order of the keys must match the enter, update and exit arguments of the node's
    // constructor below, since lists[i] is filled from keys[i].
    const StringToken* const keys[3] = {&kStateKeyEnter, &kStateKeyUpdate, &kStateKeyExit};
    for (int i = 0; i < 3; ++i) {
        ForEachDescriptionMap(description, *keys[i], [&](IKRPropertyContainer& listDescription) {
            // A parent's description is shared between states, so the owner is written again right
            // before each list is built; otherwise the list could be built for the owner written
            // last.
            WriteOwner(listDescription, animal, variableTable);
            std::unique_ptr<StateListItem> item =
                m_lists != nullptr ? m_lists->Create(listDescription) : nullptr;
            if (item) {
                lists[i].push_back(std::move(item));
            }
        });
    }
    return std::unique_ptr<BehaviorStateNode>(new (std::nothrow) BehaviorStateNode(
        name, std::move(parent), std::move(lists[0]), std::move(lists[1]), std::move(lists[2])));
}

std::unique_ptr<BehaviorStateNode>
SubControllerFactory::CreateParent(const EntityHandle& animal, IKRPropertyContainer& description,
                                   IKRPropertyContainer* variableTable) {
    const UnicodeStringToken* name =
        description.GetValueOrDefault<UnicodeStringToken>(kStateKeyParent, nullptr);
    if (name == nullptr || name->IsEmpty() || m_parents == nullptr) {
        return nullptr;
    }
    // The chain holds the names of the parents now being built. If a sub-controller names A, A
    // names B and B names A, the second A is found in the chain and cut, leaving the state with
    // parents A and B. Without a repeat, 16 parents are built and the 17th is cut.
    if (m_chain.size() >= kMaxParentDepth ||
        std::find(m_chain.begin(), m_chain.end(), *name) != m_chain.end()) {
        ReportOnce(*name, true);
        return nullptr;
    }
    IKRPropertyContainer* parent = m_parents->Find(*name);
    if (parent == nullptr) {
        ReportOnce(*name, false);
        return nullptr;
    }
    // The lookup keeps the description; this holds it while its state is built.
    const KRIntrusivePointer<IKRPropertyContainer> held(parent);
    // The name stays in the chain only while its own parents are built. Without the pop, the next
    // sub-controller naming the same parent would be taken for a circle.
    m_chain.push_back(*name);
    std::unique_ptr<BehaviorStateNode> state = Create(animal, *parent, variableTable);
    m_chain.pop_back();
    return state;
}

void SubControllerFactory::ReportOnce(const UnicodeStringToken& name, bool cut) {
    // Names are remembered whatever the reason, so a name already reported as cut is not reported
    // again as missing, or the other way round.
    if (!m_reported.insert(name).second) {
        return;
    }
    if (cut) {
        ReportPropertyError("The parent controllers reaching \"%s\" run in a circle or deeper "
                            "than 16; the chain is cut there",
                            Narrow(name).c_str());
    } else {
        ReportPropertyError("The parent controller \"%s\" cannot be loaded; its states run "
                            "without it",
                            Narrow(name).c_str());
    }
}

std::unique_ptr<BehaviorStateController>
BehaviorStateControllerFactory::Create(const EntityHandle& animal,
                                       IKRPropertyContainer& description,
                                       IKRPropertyContainer* variableTable) {
    std::map<StringToken, std::unique_ptr<BehaviorStateNode>> states;
    auto tree = std::unique_ptr<StateTree>(new (std::nothrow) StateTree());
    if (!tree) {
        return nullptr;
    }
    if (m_states != nullptr) {
        ForEachDescriptionMap(description, kStateKeySubControllers, [&](IKRPropertyContainer& sub) {
            std::unique_ptr<BehaviorStateNode> state = m_states->Create(animal, sub, variableTable);
            if (!state) {
                return;
            }
            const StringToken name = state->GetName();
            // A later description with the same name replaces the earlier state and destroys it.
            // No node points to that state yet, because Attach runs only after the loop.
            states[name] = std::move(state);
            tree->Insert(name);
        });
    }
    // Must come before the map is moved below, as a moved-from map would attach nothing. The move
    // itself leaves the attached pointers valid, since each state is a separate heap object.
    tree->Attach(states);
    const Entity* entity = animal.Get();
    IBehaviorComponent* behavior = entity != nullptr ? FindBehaviorComponent(entity) : nullptr;
    return std::unique_ptr<BehaviorStateController>(
        new (std::nothrow) BehaviorStateController(std::move(states), std::move(tree), behavior));
}
