/*
 * Checks the tree of build choices: a list holds nodes, a node holds options with one of them
 * chosen or none, and each option has its own list of child nodes. The first tests read nodes from
 * property maps and write them back, covering the order of saved options, bad indexes and the
 * depth limit. The later ones feed requests into a list, which finds a place for each by owner id
 * or parent name. The last two walk a list to send placement messages, using a small world that
 * turns parent names into entity handles.
 */
#include "world/build/BuildOptionList.h"
#include "world/build/BuildOptionNode.h"

#include "core/strings/KRString.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/RuleDescription.h"
#include "tests/world/setting/StoreDoubles.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

using Map = KRIntrusivePointer<IKRPropertyContainer>;
using Node = KRIntrusivePointer<BuildOptionNode>;

const StringToken kNodeParent("ParentEntityName");
const StringToken kNodeIntValue("IntValue");
const StringToken kNodeOptions("BuildOptions");
const StringToken kNodeString("StringValue");
const StringToken kNodeChildren("ChildBuildItems");

// Requests carry wide option names while the saved maps hold narrow ones, so test names are
// widened here and narrowed again in Chosen.
UnicodeStringToken WideName(const char* text) {
    KRUnicodeString wide;
    wide.AssignNarrow(text);
    return UnicodeStringToken(wide);
}

// Serves both levels of the data: a list of nodes and the list of options within a node.
KRIntrusivePointer<KRPropertyVector> NodeList(std::initializer_list<Map> maps) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const Map& map : maps) {
        list->AppendValue(16, MakeRefObjectValue(map.Get()));
    }
    return list;
}

// The child key is written when there are children or when withList is false. With the defaults,
// an option without children has no such key at all.
Map OptionMap(const char* name, std::initializer_list<Map> children = {}, bool withList = true) {
    Map map(new KRPropertyMap());
    map->Set(kNodeString, NewStringPropertyValue(KRString(name)));
    if (children.size() != 0 || !withList) {
        KRPropertyMap::SetObject(*map, kNodeChildren, NodeList(children).Get());
    }
    return map;
}

// selected < -100 leaves "IntValue" out.
Map NodeMap(const char* parent, int32_t selected, std::initializer_list<Map> options) {
    Map map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, kNodeParent, StringToken(parent));
    // The limit lies well below -1 so that negative indexes such as -1 and -7 can still be written
    // as data; -101 is the value that leaves the key out.
    if (selected > -100) {
        KRPropertyMap::SetInt(*map, kNodeIntValue, selected);
    }
    KRPropertyMap::SetObject(*map, kNodeOptions, NodeList(options).Get());
    return map;
}

// A null option gives an empty option name, which stands for a request without a choice. The ids
// default to 0, which FindById and Matches never find.
Node Request(const char* parent, const char* option, uint32_t entity = 0, uint32_t owner = 0,
             bool keep = false) {
    BuildOptionRequest request;
    request.parentName = StringToken(parent);
    request.optionName = option != nullptr ? WideName(option) : UnicodeStringToken();
    request.entityId = entity;
    request.ownerId = owner;
    request.keepOptions = keep;
    return Node(new BuildOptionNode(request));
}

// The selected option is read before the index is checked, so SelectedOption must return a
// readable option even when nothing is chosen. The result is copied into a std::string before the
// narrow buffer goes away.
std::string Chosen(const BuildOptionNode& node) {
    KRString narrow;
    narrow.AssignWide(node.SelectedOption().GetName().CStr());
    return node.GetSelected() < 0 ? "<none>" : narrow.CStr();
}

// Gives the names in stored order, with "?" for an option without a text, so that a gap shows up
// in the comparison instead of being skipped.
std::vector<std::string> OptionNames(const IKRPropertyContainer& nodeMap) {
    std::vector<std::string> names;
    auto list = rule_description::ReadVector(nodeMap, kNodeOptions);
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const KRString* text = rule_description::HeldMap(list->HolderAt(i))
                                   ->GetValueOrDefault<KRString>(kNodeString, nullptr);
        names.emplace_back(text != nullptr ? text->CStr() : "?");
    }
    return names;
}

// Saving moves the chosen option to the front and keeps it even without children; of the others,
// only those with children are kept, in their old order. With A and C having children and B chosen
// at index 1, the saved list is B, A, C and the saved index is 0. With nothing chosen, the
// childless B is dropped and the index is -1.
TEST(BuildOptionNode, SavesTheChoiceFirstAndReloadsIt) {
    struct Case {
        const char* what;
        std::vector<bool> withChildren;
        int32_t select;
        std::vector<std::string> saved;
    };
    const std::vector<Case> cases = {
        {"only the chosen one childless", {true, false, true}, 1, {"B", "A", "C"}},
        {"the first chosen, the others childless", {false, false, false}, 0, {"A"}},
        {"the last chosen after childless ones", {false, true, false}, 2, {"C", "B"}},
        {"nothing chosen", {true, false, true}, -1, {"A", "C"}},
    };
    const char* const names[] = {"A", "B", "C"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Map> options;
        for (size_t i = 0; i < 3; ++i) {
            // One nested Gate node is what makes an option count as having children.
            options.push_back(c.withChildren[i]
                                  ? OptionMap(names[i], {NodeMap("Gate", 0, {OptionMap("Iron")})})
                                  : OptionMap(names[i]));
        }
        Node node = BuildOptionNode::FromMap(
            *NodeMap("Fence", c.select, {options[0], options[1], options[2]}));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetOptionCount(), 3u);
        Map saved = node->ToMap();
        EXPECT_EQ(OptionNames(*saved), c.saved);
        // The choice is written first, and that is what comes back.
        EXPECT_EQ(rule_description::ReadInt(*saved, kNodeIntValue, 9), c.select >= 0 ? 0 : -1);
        Node again = BuildOptionNode::FromMap(*saved);
        EXPECT_EQ(Chosen(*again), Chosen(*node));
        EXPECT_EQ(again->GetParentName(), StringToken("Fence"));
        // A node read from a map keeps its options when it is reset, whereas one made from a
        // request does so only if the request asks for it.
        EXPECT_TRUE(again->KeepsOptions());
    }
}

// With two options only 0 and 1 are valid. Other indexes, and a missing one (-101), end up as
// kNone instead of being moved to the nearest option.
TEST(BuildOptionNode, ChoicesOutsideTheOptionsAreNone) {
    for (int32_t selected : {-101, -1, -7, 2, 5, 1000000}) {
        SCOPED_TRACE(selected);
        Node node =
            BuildOptionNode::FromMap(*NodeMap("Fence", selected, {OptionMap("A"), OptionMap("B")}));
        EXPECT_EQ(node->GetSelected(), BuildOptionNode::kNone);
        EXPECT_EQ(Chosen(*node), "<none>");
        // Nested nodes live under the chosen option, so without a choice there is no place for the
        // new node and the call returns null.
        EXPECT_EQ(node->AddOrUpdateNested(*Request("Gate", "Iron")), nullptr);
    }
}

TEST(BuildOptionNode, NestingBeyondThirtyTwoLevelsIsDroppedAndReported) {
    // A chain of 33 levels, the innermost first.
    Map level = NodeMap("Level33", 0, {OptionMap("Leaf")});
    // Each round wraps the chain so far as the only child of a new level's single option. Index 0
    // is chosen at each level, so the whole chain can be followed through the selected options.
    for (int depth = 32; depth >= 1; --depth) {
        level = NodeMap(("Level" + std::to_string(depth)).c_str(), 0, {OptionMap("Item", {level})});
    }
    CountingPropertyErrors reports;
    BuildOptionList list;
    list.Load(*NodeList({level}));
    // Only Level33 lies beyond the limit, so there is one report, and the 32 levels around it
    // stay.
    EXPECT_EQ(reports.count, 1);
    int32_t depth = 0;
    const BuildOptionNode* node = list.Count() > 0 ? list.At(0) : nullptr;
    // Counts the levels that were loaded by going from each node to the first child of its chosen
    // option.
    while (node != nullptr) {
        ++depth;
        const BuildOptionList& children = node->SelectedOption().GetChildren();
        node = children.Count() > 0 ? children.At(0) : nullptr;
    }
    EXPECT_EQ(depth, kMaxBuildOptionDepth);
}

TEST(BuildOptionNode, SelectionCopiesResetsAndMatches) {
    Node node = Request("Fence", "Wood", 5);
    EXPECT_EQ(Chosen(*node), "Wood");
    // An unknown name is appended as a new option and chosen, giving Wood at 0 and Stone at 1.
    // Choosing Wood again goes back to index 0 and adds nothing.
    node->Select(WideName("Stone"));
    EXPECT_EQ(node->GetOptionCount(), 2u);
    node->Select(WideName("Wood"));
    EXPECT_EQ(node->GetOptionCount(), 2u);
    EXPECT_EQ(node->GetSelected(), 0);

    // An empty choice is not copied; the fields are.
    Node blank = Request("Hedge", nullptr, 9, 3, true);
    node->CopyFrom(*blank);
    EXPECT_EQ(node->GetParentName(), StringToken("Hedge"));
    EXPECT_EQ(node->GetEntityId(), 9u);
    EXPECT_EQ(node->GetOwnerId(), 3u);
    EXPECT_EQ(Chosen(*node), "Wood");

    // Matching its own id resets the choice and keeps the options only when asked.
    EXPECT_FALSE(node->Matches(0));
    EXPECT_TRUE(node->Matches(9));
    EXPECT_EQ(Chosen(*node), "<none>");
    EXPECT_EQ(node->GetOptionCount(), 2u);
    // The first node took the keep flag over from the blank request through CopyFrom. This one has
    // the default of false, so the match also removes its option.
    Node loose = Request("Fence", "Wood", 4);
    EXPECT_TRUE(loose->Matches(4));
    EXPECT_EQ(loose->GetOptionCount(), 0u);
}

// AddOrUpdate looks first for the node whose entity id is the request's owner id, then for a top
// node with the same parent name, and appends only if neither exists. It returns the node that
// took the request.
TEST(BuildOptionList, RequestsMergeByOwnerThenByNameElseAppend) {
    BuildOptionList list;
    // An exhibit slot whose chosen item (entity 10) carries a slot built as entity 20.
    list.AddOrUpdate(*Request("Fence", "Stone", 10));
    // Owner 10 is the entity of the Fence node, so Gate goes under Fence's chosen option Stone and
    // the top of the list still counts one node.
    list.AddOrUpdate(*Request("Gate", "Iron", 20, 10));
    ASSERT_EQ(list.Count(), 1u);
    BuildOptionNode* gate = list.FindById(20);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetParentName(), StringToken("Gate"));
    EXPECT_EQ(list.FindById(10), list.At(0));

    // A request owned by the nested item lands in its slot list, not at the top.
    BuildOptionNode* lamp = list.AddOrUpdate(*Request("Lamp", "Brass", 30, 20));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(gate->SelectedOption().GetChildren().At(0), lamp);
    EXPECT_EQ(list.FindById(30), lamp);
    EXPECT_EQ(gate->FindNestedByName(*Request("Lamp", nullptr)), lamp);

    // The same parent name at the top takes the request; a new one is appended.
    EXPECT_EQ(list.AddOrUpdate(*Request("Fence", "Wood", 11)), list.At(0));
    EXPECT_EQ(Chosen(*list.At(0)), "Wood");
    // No owner is given and no top node is called Bench, so this one is appended.
    list.AddOrUpdate(*Request("Bench", "Oak"));
    EXPECT_EQ(list.Count(), 2u);

    // 0 finds nothing, though the bench's entity id is 0.
    EXPECT_EQ(list.At(1)->GetEntityId(), 0u);
    EXPECT_EQ(list.FindById(0), nullptr);
    // The owner's choice changed to Wood, whose child slots are empty.
    EXPECT_EQ(list.FindById(20), nullptr);
}

TEST(BuildOptionList, OnlyTheFirstMatchingNodeIsReset) {
    BuildOptionList list;
    list.AddOrUpdate(*Request("Fence", "Stone", 7));
    list.AddOrUpdate(*Request("Hedge", "Box", 7));
    // Asking changes the list: the first node with the id loses its choice and the search ends
    // there. Hedge has the same id 7 and therefore keeps Box.
    EXPECT_TRUE(list.AnyMatches(7));
    EXPECT_EQ(Chosen(*list.At(0)), "<none>");
    EXPECT_EQ(Chosen(*list.At(1)), "Box");
    EXPECT_FALSE(list.AnyMatches(99));

    // Save and load keep the order and the choices.
    auto saved = list.Save();
    BuildOptionList again;
    again.Load(*saved);
    ASSERT_EQ(again.Count(), 2u);
    EXPECT_EQ(again.At(1)->GetParentName(), StringToken("Hedge"));
    EXPECT_EQ(Chosen(*again.At(1)), "Box");
    again.Clear();
    EXPECT_FALSE(again.HasNodes());
}

// Entities by id, and the build slots' entities by parent name.
class SlotWorld final : public IEntityResolver, public IBuildItemResolver {
public:
    // An id that was not spawned resolves to null. This is how a handle can exist for a slot whose
    // entity does not.
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        auto it = live.find(static_cast<uint32_t>(handle.GetId()));
        return it != live.end() ? it->second.Get() : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }
    EntityHandle ResolveBuildItem(const BuildOptionNode& node) override {
        // Noted before the lookup, so parent names without a slot are recorded as well.
        asked.emplace_back(node.GetParentName().CStr());
        EntityHandle handle;
        const auto it = slots.find(node.GetParentName().CStr());
        if (it != slots.end()) {
            // The id is assigned whether or not such an entity is live; a parent name without a
            // slot returns the empty handle with id 0.
            handle.Assign(it->second, static_cast<IEntityResolver*>(this));
        }
        return handle;
    }
    // The entity gets the same id as its map key through the "GUID" property.
    void Spawn(uint32_t id) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), id);
        live[id] = KRIntrusivePointer<Entity>(new Entity(map.Get()));
    }

    std::map<uint32_t, KRIntrusivePointer<Entity>> live;
    std::map<std::string, uint32_t> slots;
    std::vector<std::string> asked;

private:
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

TEST(BuildOptionList, OnlySlotsWhoseEntityResolvesAreBuiltAtOnce) {
    KRMessageManager bus;
    PlacementLog log(&bus);
    SlotWorld world;
    world.Spawn(40);
    // Covers the three outcomes: Fence leads to the live entity 40, Hedge to 41, which is not
    // spawned, and Bench has no slot. Only Fence is sent. The ids 5 and 6 that Hedge and Bench
    // start with are replaced by 41 and 0.
    world.slots = {{"Fence", 40}, {"Hedge", 41}};
    BuildOptionList list(&world);
    list.AddOrUpdate(*Request("Fence", "Stone"));
    list.AddOrUpdate(*Request("Hedge", "Box", 5));
    list.AddOrUpdate(*Request("Bench", "Oak", 6));

    list.SendPlaceBuildItem(&bus, &world);
    // Sent, not posted: heard before any update of the bus.
    EXPECT_EQ(log.placed, std::vector<uint32_t>{40});
    EXPECT_EQ(world.asked, (std::vector<std::string>{"Fence", "Hedge", "Bench"}));
    // Every node takes its handle's id, resolving or not.
    EXPECT_EQ(list.At(0)->GetEntityId(), 40u);
    EXPECT_EQ(list.At(1)->GetEntityId(), 41u);
    EXPECT_EQ(list.At(2)->GetEntityId(), 0u);
}

// Placing an item records its build in the list being walked (the slot controller answers the
// message at once): slots it adds at the top wait for the next placement, and the walk goes on
// over the nodes it started with.
TEST(BuildOptionList, SlotsRecordedWhilePlacingDoNotDisturbTheWalk) {
    KRMessageManager bus;
    SlotWorld world;
    // Both entities must be live, since a slot that does not resolve sends no message and the
    // recorder would hear fewer than two.
    world.Spawn(40);
    world.Spawn(41);
    world.slots = {{"Fence", 40}, {"Hedge", 41}};
    BuildOptionList list(&world);
    list.AddOrUpdate(*Request("Fence", "Stone"));
    list.AddOrUpdate(*Request("Hedge", "Box"));

    class Recorder final : public KRUListener {
    public:
        Recorder(KRMessageManager* bus, BuildOptionList& list) : KRUListener(bus), m_list(list) {
            bus->Subscribe(MsgType::PlaceBuildItem, this);
        }
        void OnMessage(KRMessage*) override {
            ++heard;
            // Enough new slots to make the list grow.
            for (int i = 0; i < 16; ++i) {
                // The message count is part of the name so that each request is new to the list. A
                // repeated name would update the existing node, and the list would not grow.
                const std::string name = "Lamp" + std::to_string(heard) + "_" + std::to_string(i);
                m_list.AddOrUpdate(*Request(name.c_str(), "Brass"));
            }
        }
        int heard = 0;

    private:
        BuildOptionList& m_list;
    } recorder(&bus, list);

    list.SendPlaceBuildItem(&bus, &world);
    EXPECT_EQ(recorder.heard, 2);
    EXPECT_EQ(world.asked, (std::vector<std::string>{"Fence", "Hedge"}));
    // The two first nodes plus 16 for each of the two messages. None of the added ones was asked
    // about during the walk.
    EXPECT_EQ(list.Count(), 34u);
    // Hedge gets its id after the list has already grown during Fence's message, so the walk must
    // still reach the right node then.
    EXPECT_EQ(list.At(1)->GetEntityId(), 41u);
}

} // namespace
