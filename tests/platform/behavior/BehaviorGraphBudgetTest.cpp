/*
 * Checks that reading a behavior graph refuses one whose root would run too many nodes in a frame
 * or whose nodes nest too deep, and accepts one that sits exactly at either limit. Small builders
 * add nodes bottom up to an AssetBuilder and return the graph's object index, which the tests hand
 * to ReadGraph. A graph within the limits must still bind, update and pose as usual. The last test
 * measures the check itself through a static counter, which has to be reset before the read.
 */
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Character.h"
#include "tests/platform/behavior/BehaviorAssetBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using amv::behavior::kMaxGraphDepth;
using amv::behavior::kMaxGraphUnfoldedNodes;
using amv::behavior::ReadGraph;
using behavior_test::AssetBuilder;
using behavior_test::Num;
using behavior_test::Objs;
using behavior_test::Txt;

// `levels` blenders, each blending two children that both play the level below; the bottom
// level plays one clip. Its root runs 2^(levels + 1) - 1 nodes a frame.
uint32_t SharedBlenderLevels(AssetBuilder& b, int levels) {
    // Both children of a level hold the same index, so a level adds three objects to the file but
    // doubles what runs below it: 1 node for the clip alone, 3 with one level, 7 with two.
    uint32_t below = b.Node("ClipGenerator", "Clip", {Txt("animationName", "bob")});
    for (int i = 0; i < levels; ++i) {
        const uint32_t first =
            b.Node("BlenderChild", "", {Objs("generator", {below}), Num("weight", 0.0f)});
        const uint32_t second =
            b.Node("BlenderChild", "", {Objs("generator", {below}), Num("weight", 1.0f)});
        below = b.Node("Blender", "Level" + std::to_string(i),
                       {Num("blendParameter", 0.5f), Objs("children", {first, second})});
    }
    return b.Graph("Shared", below, {"Go"});
}

// One blender whose `count` children all play the same clip: its root runs count + 1 nodes.
uint32_t FanOut(AssetBuilder& b, uint32_t count) {
    const uint32_t clip = b.Node("ClipGenerator", "Clip", {Txt("animationName", "bob")});
    std::vector<uint32_t> children;
    for (uint32_t i = 0; i < count; ++i) {
        // The BlenderChild objects do not count as nodes run; the blender and each playing of the
        // clip do, hence count + 1.
        children.push_back(b.Node("BlenderChild", "", {Objs("generator", {clip})}));
    }
    return b.Graph("Fan", b.Node("Blender", "Fan", {Objs("children", children)}), {});
}

// A chain of `count` modifier generators over one clip: the clip lies count + 1 deep.
uint32_t ModifierChain(AssetBuilder& b, uint32_t count) {
    uint32_t below = b.Node("ClipGenerator", "Clip", {Txt("animationName", "bob")});
    for (uint32_t i = 0; i < count; ++i) {
        // No modifier is set: the generator link alone makes the depth.
        below = b.Node("ModifierGenerator", "", {Objs("generator", {below})});
    }
    return b.Graph("Chain", below, {});
}

} // namespace

// Both limits are tried from either side. kMaxGraphUnfoldedNodes - 1 children and their blender
// make exactly the budget, and kMaxGraphDepth - 1 modifiers put the clip exactly at the deepest
// level allowed; one more of either must be refused.
TEST(BehaviorGraphBudgetTest, RootsThatWouldRunTooManyNodesAFrameAreRefused) {
    struct Case {
        const char* name;
        uint32_t (*build)(AssetBuilder&);
        bool loads;
    };
    const Case cases[] = {
        {"40 levels of blenders sharing their children",
         [](AssetBuilder& b) { return SharedBlenderLevels(b, 40); }, false},
        {"13 levels (16,383 nodes a frame)",
         [](AssetBuilder& b) { return SharedBlenderLevels(b, 13); }, false},
        {"12 levels (8,191 nodes a frame)",
         [](AssetBuilder& b) { return SharedBlenderLevels(b, 12); }, true},
        {"a clip shared by as many children as the budget allows",
         [](AssetBuilder& b) { return FanOut(b, kMaxGraphUnfoldedNodes - 1); }, true},
        {"one child more", [](AssetBuilder& b) { return FanOut(b, kMaxGraphUnfoldedNodes); },
         false},
        {"nodes nested as deep as allowed",
         [](AssetBuilder& b) { return ModifierChain(b, kMaxGraphDepth - 1); }, true},
        {"one level deeper", [](AssetBuilder& b) { return ModifierChain(b, kMaxGraphDepth); },
         false},
    };
    for (const Case& c : cases) {
        AssetBuilder b;
        const uint32_t index = c.build(b);
        std::string error;
        const auto graph = ReadGraph(b.file, b.file.objects[index], error);
        EXPECT_EQ(static_cast<bool>(graph), c.loads) << c.name << ": " << error;
        // The text has to agree with the result: empty when the graph loads, filled when it does
        // not.
        EXPECT_EQ(error.empty(), c.loads) << c.name << ": " << error;
    }
    AssetBuilder b;
    std::string error;
    // The builder call is the subscript, so all its nodes are in the file before an element of
    // objects is looked up.
    ReadGraph(b.file, b.file.objects[SharedBlenderLevels(b, 40)], error);
    EXPECT_EQ(error, "graph Shared: its root runs more than 10000 nodes a frame (a node shared "
                     "by several parents runs once for each); the graph is not loaded");
    AssetBuilder chain;
    // The string still holds the first message here, so the comparison below also requires
    // ReadGraph to replace the text and not add to it.
    ReadGraph(chain.file, chain.file.objects[ModifierChain(chain, kMaxGraphDepth)], error);
    EXPECT_EQ(error, "graph Chain: its nodes nest more than 1000 deep; the graph is not loaded");
}

// Six levels unfold to 127 nodes a frame but are only seven node objects, so binding the one clip
// node serves every path to it. After an update of zero seconds the clip stands at its first key,
// y 0.5, and an even blend of 0.5 with 0.5 gives 0.5 at each level.
TEST(BehaviorGraphBudgetTest, SharedNodesWithinTheBudgetRunAsBefore) {
    AssetBuilder b;
    const uint32_t clip = b.Clip("bob", 1.0f, {{1, {{0, 0, 0.5f, 0}, {1, 0, 1.5f, 0}}}});
    const uint32_t index = SharedBlenderLevels(b, 6);
    std::string error;
    const auto graph = ReadGraph(b.file, b.file.objects[index], error);
    ASSERT_TRUE(graph) << error;
    auto played = std::make_shared<amv::anim::Clip>();
    ASSERT_TRUE(amv::anim::ReadClip(b.file.objects[clip], *played));
    std::vector<amv::behavior::Node*> nodes;
    graph->CollectNodes(nodes);
    EXPECT_EQ(nodes.size(), 7u); // six blenders and the clip, each once
    for (amv::behavior::Node* node : nodes) {
        if (auto* generator = dynamic_cast<amv::behavior::ClipGenerator*>(node)) {
            generator->Bind(played);
        }
    }
    amv::behavior::PlainCharacter character;
    amv::behavior::Context context;
    context.character = &character;
    amv::behavior::GeneratorOutput out;
    out.Size(2, 0, 0, 0);
    graph->Update(context, 0.0f);
    // The graph has no state machine to act on "Go"; the event must pass through the shared nodes
    // and leave the pose as it was.
    graph->HandleEvent(context, {graph->FindEvent("Go"), nullptr});
    graph->Generate(context, out);
    // Every level blends the clip with itself: the clip's own pose.
    EXPECT_NEAR(out.Pose()[1].translation.y, 0.5f, 1e-5f);
}

namespace {

// A generator that counts how often its children are asked for.
class CountedLink final : public amv::behavior::Generator {
public:
    // Static because the registry's factory makes the links and the test holds none of them. It
    // adds up over all links and all reads until it is set back to zero.
    static inline size_t childrenAsked = 0;
    Generator* next = nullptr;

    void Generate(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override {
        (void)context;
        (void)out;
    }
    void Children(std::vector<amv::behavior::Node*>& out) const override {
        // Counted before the null check, so the last link of a chain counts as well.
        ++childrenAsked;
        if (next) {
            out.push_back(next);
        }
    }
};

} // namespace

// The 900 links stay below the depth limit of 1000, so the read succeeds and the count alone is in
// question. Walking the whole chain below every node would ask 900 * 901 / 2 = 405,450 times; the
// bound of 1,800 leaves room for two calls per node.
TEST(BehaviorGraphBudgetTest, ALongChainIsCheckedInOneWalk) {
    amv::behavior::ClassRegistry registry;
    // The runtime classes go in first, because "CountedLink" names "Generator" as its base and
    // Register refuses a base it does not know.
    amv::behavior::RegisterRuntimeClasses(registry);
    ASSERT_TRUE(registry.Register(
        "CountedLink", "Generator", [] { return std::make_unique<CountedLink>(); },
        {amv::behavior::ObjectMember("next", &CountedLink::next, "Generator")}));
    AssetBuilder b;
    constexpr uint32_t kLinks = 900;
    uint32_t below = b.Node("CountedLink", "Last");
    for (uint32_t i = 1; i < kLinks; ++i) {
        below = b.Node("CountedLink", "", {Objs("next", {below})});
    }
    const uint32_t index = b.Graph("Chain", below, {});
    CountedLink::childrenAsked = 0;
    std::string error;
    ASSERT_TRUE(ReadGraph(b.file, b.file.objects[index], error, registry)) << error;
    // Once per node, not once per node for every node above it.
    EXPECT_LE(CountedLink::childrenAsked, 2 * kLinks);
}
