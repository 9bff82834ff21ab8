/*
 * Builds small navigation graphs by hand and checks how NavGraph cuts, splits, joins, links and
 * searches its spheres. Adding a sphere, cutter, anchor or shape has some effects at once, such as
 * marking a node cut, while splitting nodes and making edges and links wait for Rebuild, so it
 * matters on which side of that call a check stands. The graph owns its nodes and hands out raw
 * pointers, which a test may hold for added nodes across Rebuild but not across Clear. The last
 * tests push it to its node and edge limits and collect its reports.
 */
#include "NavTestSupport.h"

#include "core/math/Matrix44.h"
#include "properties/PropertyErrorSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Gives each test an empty graph, a scripted probe and three live entities: one to own nodes and
// two to own cutters. The owners must differ, because a cutter leaves the nodes of its own entity
// alone.
class NavGraphTest : public ::testing::Test {
protected:
    NavGraphTest() : graph(nullptr) {
        owner = registry.Spawn(1);
        cutterOwner = registry.Spawn(2);
        otherCutterOwner = registry.Spawn(3);
    }

    void Rebuild() { graph.Rebuild(&probe, nullptr, &registry); }

    // Collects the children that splitting made and that are still in force. The enabled check
    // matters because a node can stay in the list after it is disabled.
    std::vector<NavSphere*> Generated() const {
        std::vector<NavSphere*> out;
        for (const auto& node : graph.GetNodes()) {
            if (node->generated && node->enabled) {
                out.push_back(node.get());
            }
        }
        return out;
    }

    NavTestRegistry registry;
    ScriptedFeelerProbe probe;
    NavGraph graph;
    EntityHandle owner;
    EntityHandle cutterOwner;
    EntityHandle otherCutterOwner;
};

// Returns the cost of the edge from one node to the other, or -1 when there is none, so a test can
// read the sign as joined or not. Asking in both directions tells a one-way link from a two-way
// one.
float EdgeCost(const NavSphere& from, const NavSphere& to) {
    for (const NavEdge& edge : from.edges) {
        if (edge.node == to.index) {
            return edge.cost;
        }
    }
    return -1.0f;
}

} // namespace

TEST_F(NavGraphTest, CutNodeIsReplacedByChildrenThatAvoidTheCutter) {
    NavSphere* node = graph.AddNavSphere(NodeAt({0, 0, 0}, 2.0f, owner));
    const Vector3 cutter{1.2f, 0.0f, 1.2f};
    graph.AddCullingSphere(cutterOwner, cutterOwner, cutter, 0.5f);
    // The cut shows at once, but the split is only queued: one node is pending until Rebuild.
    EXPECT_TRUE(node->cut);
    EXPECT_EQ(graph.GetPendingCount(), 1u);
    Rebuild();

    EXPECT_TRUE(node->cut);
    EXPECT_TRUE(node->edges.empty());
    const std::vector<NavSphere*> children = Generated();
    // Halving radius 2 gives quadrants of radius 1. Three stay clear of the cutter and are kept;
    // the fourth is split again at radius 0.5 and yields one child, so 3 + 1 = 4.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(node->children.size(), 4u);
    int32_t whole = 0;
    int32_t small = 0;
    for (const NavSphere* child : children) {
        // Clearance is measured with the grown radius: at least 1.05 + 0.5 = 1.55 from the cutter
        // for a large child and 0.525 + 0.5 = 1.025 for the small one.
        EXPECT_GE(Vector3Distance(child->centre, cutter), child->radius + 0.5f);
        EXPECT_TRUE(node->Contains(child->centre));
        EXPECT_FALSE(child->edges.empty());
        // The exact comparison relies on the graph forming the same float product, half radius
        // times 1.05.
        if (child->radius == 1.0f * 1.05f) {
            ++whole;
            EXPECT_EQ(child->bias, 0.0f);
        } else {
            // The quadrant towards the cutter, split once more; its small child is avoided.
            EXPECT_FLOAT_EQ(child->radius, 0.5f * 1.05f);
            EXPECT_EQ(child->bias, 1.0f);
            ++small;
        }
    }
    EXPECT_EQ(whole, 3);
    EXPECT_EQ(small, 1);
    EXPECT_EQ(graph.GetPendingCount(), 0u);
}

TEST_F(NavGraphTest, RefinementStopsBelowTheSmallestHalfRadius) {
    // Half of 0.78 is 0.39, too small for a child, whereas the test above got one from a half
    // radius of 0.5. The cutter still counts, so the node stays cut with nothing in its place.
    NavSphere* node = graph.AddNavSphere(NodeAt({0, 0, 0}, 0.78f, owner));
    graph.AddCullingSphere(cutterOwner, cutterOwner, {0.6f, 0, 0}, 0.3f);
    Rebuild();
    EXPECT_TRUE(node->cut);
    EXPECT_TRUE(node->children.empty());
    EXPECT_TRUE(Generated().empty());
}

TEST_F(NavGraphTest, OwnCullingSpheresDoNotCutTheirEntitysNodes) {
    NavSphere* node = graph.AddNavSphere(NodeAt({0, 0, 0}, 2.0f, owner));
    // This cutter lies wholly inside the node and would cut it if it belonged to another entity.
    graph.AddCullingSphere(owner, owner, {0.5f, 0, 0}, 0.5f);
    Rebuild();
    EXPECT_FALSE(node->cut);
    EXPECT_TRUE(Generated().empty());
}

// Covers the other answer to a cut: a node of class 3 is lowered to class 2 and gets no children
// from the first Rebuild, though it still reads as cut.
TEST_F(NavGraphTest, LargerClassNodeIsClosedToLargeAnimalsInsteadOfRefined) {
    NavSphereDesc desc = NodeAt({0, 0, 0}, 2.0f, owner);
    desc.sizeClass = 3;
    NavSphere* node = graph.AddNavSphere(desc);
    graph.AddCullingSphere(cutterOwner, cutterOwner, {1.2f, 0, 1.2f}, 0.5f);
    Rebuild();
    EXPECT_TRUE(node->cut);
    EXPECT_TRUE(node->children.empty());
    EXPECT_EQ(node->sizeClass, 2);
    // The lowering used up the cutter, which is why the same sphere has to be added again before
    // the node is split.
    EXPECT_TRUE(node->cutters.empty());

    // Cut again, the lowered class no longer stops the split.
    graph.AddCullingSphere(cutterOwner, cutterOwner, {1.2f, 0, 1.2f}, 0.5f);
    Rebuild();
    EXPECT_EQ(node->children.size(), 4u);
}

TEST_F(NavGraphTest, RemovingACuttersEntityUncutsOrRefinesAgainstTheRest) {
    NavSphere* node = graph.AddNavSphere(NodeAt({0, 0, 0}, 2.0f, owner));
    // The neighbour overlaps the node, 3 apart against 2 + 1.5, but the cutter misses it, about
    // 2.16 away against 1.5 + 0.5. It stays whole and so can show that the node gets its edges
    // back.
    NavSphere* neighbour = graph.AddNavSphere(NodeAt({3, 0, 0}, 1.5f, owner));
    graph.AddCullingSphere(cutterOwner, cutterOwner, {1.2f, 0, 1.2f}, 0.5f);
    Rebuild();
    ASSERT_FALSE(Generated().empty());

    graph.RemoveEntity(cutterOwner);
    // With its last cutter gone the node is whole at once and nothing is pending. The old children
    // are checked only after the next Rebuild.
    EXPECT_FALSE(node->cut);
    EXPECT_EQ(node->sizeClass, 2);
    EXPECT_EQ(graph.GetPendingCount(), 0u);
    Rebuild();
    EXPECT_TRUE(Generated().empty());
    EXPECT_GT(EdgeCost(*node, *neighbour), 0.0f);

    // Two cutters: removing one leaves the node cut and pending against the other.
    graph.AddCullingSphere(cutterOwner, cutterOwner, {1.2f, 0, 1.2f}, 0.5f);
    graph.AddCullingSphere(otherCutterOwner, otherCutterOwner, {-1.2f, 0, -1.2f}, 0.5f);
    Rebuild();
    graph.RemoveEntity(cutterOwner);
    EXPECT_TRUE(node->cut);
    EXPECT_EQ(node->cutters.size(), 1u);
    EXPECT_EQ(graph.GetPendingCount(), 1u);
    Rebuild();
    const std::vector<NavSphere*> children = Generated();
    ASSERT_EQ(children.size(), 4u);
    // The children now fill the corner the removed cutter held.
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [](const NavSphere* child) {
        // While its cutter stood, this corner had room only for a small child of radius 0.525. A
        // radius above 1 therefore proves that the split was done anew and not kept.
        return child->centre.x > 0.0f && child->centre.z > 0.0f && child->radius > 1.0f;
    }));
}

TEST_F(NavGraphTest, RemovingANodesEntityDisablesItAndItsChildren) {
    NavSphere* node = graph.AddNavSphere(NodeAt({0, 0, 0}, 2.0f, owner));
    graph.AddCullingSphere(cutterOwner, cutterOwner, {1.2f, 0, 1.2f}, 0.5f);
    Rebuild();
    // The node object stays in the graph and is only disabled, so the pointer remains usable
    // below.
    graph.RemoveEntity(owner);
    Rebuild();
    EXPECT_FALSE(node->enabled);
    EXPECT_TRUE(Generated().empty());

    // The same sphere again enables the same node.
    const size_t count = graph.GetNodes().size();
    // The count above includes the disabled node, so an equal count proves that the sphere was
    // matched to it and not added a second time.
    EXPECT_EQ(graph.AddNavSphere(NodeAt({0, 0, 0}, 2.0f, owner)), node);
    EXPECT_TRUE(node->enabled);
    EXPECT_EQ(graph.GetNodes().size(), count);
}

// Nodes are joined when they overlap and share a terrain type, at the squared distance as cost:
// 1.5 * 1.5 = 2.25 for the first two. The water node is just as near to the first but differs in
// type, and the last is 3.5 from its nearest neighbour against radii that sum to 2.
TEST_F(NavGraphTest, EdgesJoinOverlappingNodesOfOneTerrain) {
    NavSphere* a = graph.AddNavSphere(NodeAt({0, 0, 0}, 1.0f));
    NavSphere* b = graph.AddNavSphere(NodeAt({1.5f, 0, 0}, 1.0f));
    NavSphereDesc water = NodeAt({0, 0, 1.5f}, 1.0f);
    water.terrainType = 1;
    NavSphere* w = graph.AddNavSphere(water);
    NavSphere* far = graph.AddNavSphere(NodeAt({5, 0, 0}, 1.0f));
    Rebuild();
    EXPECT_FLOAT_EQ(EdgeCost(*a, *b), 2.25f);
    EXPECT_FLOAT_EQ(EdgeCost(*b, *a), 2.25f);
    EXPECT_LT(EdgeCost(*a, *w), 0.0f);
    EXPECT_TRUE(far->edges.empty());
}

// The nodes stand 20 apart and do not overlap, so an edge between them can only come from the
// link. When each lists the other, the two entries become a single link with oneWay off, not two
// opposite links.
TEST_F(NavGraphTest, TeleportLinksAreOneWayUnlessTheTargetListsTheSource) {
    struct Case {
        bool targetListsSource;
        bool oneWay;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        graph.Clear();
        NavSphereDesc from = NodeAt({0, 0, 0}, 1.0f);
        from.teleportId = 1;
        from.destinations = {2};
        NavSphereDesc to = NodeAt({20, 0, 0}, 1.0f);
        to.teleportId = 2;
        if (c.targetListsSource) {
            to.destinations = {1};
        }
        NavSphere* a = graph.AddNavSphere(from);
        NavSphere* b = graph.AddNavSphere(to);
        Rebuild();
        ASSERT_EQ(graph.GetActiveLinks().size(), 1u) << c.targetListsSource;
        const NavLink& link = *graph.GetActiveLinks()[0];
        EXPECT_EQ(link.kind, NavLink::kTeleport);
        EXPECT_EQ(link.from, a);
        EXPECT_EQ(link.to, b);
        EXPECT_EQ(link.oneWay, c.oneWay);
        // A link costs a flat 0.1 and not the squared distance, which would be 400 here.
        EXPECT_FLOAT_EQ(EdgeCost(*a, *b), 0.1f);
        EXPECT_EQ(EdgeCost(*b, *a) > 0.0f, !c.oneWay);
        // Without a direction the teleport arrives where the node's entity stands; here none.
        ASSERT_TRUE(b->teleportPoint.has_value());
    }
}

TEST_F(NavGraphTest, ClimbSetsLinkBothWaysAndTakeTheNearestAnchor) {
    // The anchor is there before the nodes, so both pick it up when they are added: one is 0.5
    // away, the other about 6.02.
    graph.AddClimbAnchor({0.5f, 0, 0}, 0.3f);
    NavSphereDesc low = NodeAt({0, 0, 0}, 1.0f);
    low.climbSetId = 1;
    // Only the low node names the other's set, yet the link comes out two-way, unlike a teleport
    // listed on one side.
    low.climbSets = {2};
    NavSphereDesc high = NodeAt({0, 6, 0}, 1.0f);
    high.climbSetId = 2;
    NavSphere* a = graph.AddNavSphere(low);
    NavSphere* b = graph.AddNavSphere(high);
    EXPECT_FLOAT_EQ(a->climbAnchor.climbingRadius, 0.3f);
    // This anchor is about 11.66 from the high node, farther than the one it already has, so it
    // changes nothing there.
    graph.AddClimbAnchor({10, 0, 0}, 0.4f);
    EXPECT_FLOAT_EQ(b->climbAnchor.climbingRadius, 0.3f);
    Rebuild();
    ASSERT_EQ(graph.GetActiveLinks().size(), 1u);
    EXPECT_EQ(graph.GetActiveLinks()[0]->kind, NavLink::kClimb);
    EXPECT_FALSE(graph.GetActiveLinks()[0]->oneWay);
    EXPECT_FLOAT_EQ(EdgeCost(*a, *b), 0.1f);
    EXPECT_FLOAT_EQ(EdgeCost(*b, *a), 0.1f);
}

// A feeler looks out past an edge of its node and uses the ground height the probe reports, here
// -2. The rows vary what lies there: water or an interactable node gets a link, plain ground does
// not, and neither does the node in the last row, which overlaps the ledge at about 2.45 against 2
// + 1.5.
TEST_F(NavGraphTest, FeelersLinkToWhatLiesBelowTheirProbe) {
    struct Case {
        const char* name;
        int32_t surface;
        int32_t belowTerrain;
        bool belowInteractable;
        Vector3 belowCentre;
        bool linked;
        int32_t kind;
    };
    const Case cases[] = {
        {"water surface", 4, 1, false, {3, -3, 0}, true, NavLink::kWater},
        {"ledge onto an interactable", 0, 0, true, {3, -3, 0}, true, NavLink::kJump},
        {"plain ground is no target", 0, 0, false, {3, -3, 0}, false, 0},
        {"the owner's own neighbourhood", 0, 0, true, {2.4f, -0.5f, 0}, false, 0},
    };
    for (const Case& c : cases) {
        graph.Clear();
        probe.surface = c.surface;
        probe.groundHeight = -2.0f;
        NavSphereDesc ledge = NodeAt({0, 0, 0}, 2.0f);
        ledge.interactable = true;
        // Both nodes go in before the shape, because AddNavShape gives the feeler to its node at
        // once; the check on it comes before Rebuild.
        NavSphere* top = graph.AddNavSphere(ledge);
        NavSphereDesc below = NodeAt(c.belowCentre, 1.5f);
        below.terrainType = c.belowTerrain;
        below.interactable = c.belowInteractable;
        NavSphere* bottom = graph.AddNavSphere(below);
        // A segment along -z at the ledge's edge, its side facing away from the node.
        graph.AddNavShape({{1.5f, 0, 1}, {0, 0, -2}}, 1.0f, Matrix44::Identity(), false);
        ASSERT_EQ(top->feelers.size(), 1u) << c.name;
        EXPECT_GT(top->feelers[0]->probePoint.x, 1.5f) << c.name;
        Rebuild();
        ASSERT_EQ(graph.GetActiveLinks().size(), c.linked ? 1u : 0u) << c.name;
        if (c.linked) {
            const NavLink& link = *graph.GetActiveLinks()[0];
            EXPECT_EQ(link.kind, c.kind) << c.name;
            EXPECT_EQ(link.from, top) << c.name;
            EXPECT_EQ(link.to, bottom) << c.name;
            // The landing point takes the probed ground height of -2, not the height of the lower
            // node's centre at -3.
            EXPECT_FLOAT_EQ(link.toCentre.y, -2.0f) << c.name;
            EXPECT_EQ(top->feelers[0]->link, &link) << c.name;
        }
    }
}

TEST_F(NavGraphTest, ShortSegmentsMakeNoFeeler) {
    NavSphereDesc ledge = NodeAt({0, 0, 0}, 2.0f);
    ledge.interactable = true;
    NavSphere* top = graph.AddNavSphere(ledge);
    // At 0.45 the segment is shorter than a feeler needs, so nothing is stored on the node or in
    // the graph's own list.
    graph.AddNavShape({{1.5f, 0, 0}, {0, 0, 0.45f}}, 1.0f, Matrix44::Identity(), false);
    EXPECT_TRUE(top->feelers.empty());
    EXPECT_TRUE(graph.GetFeelers().empty());
    // A segment whose side faces the node finds no owner and is dropped.
    graph.AddNavShape({{1.5f, 0, -1}, {0, 0, 2}}, 1.0f, Matrix44::Identity(), false);
    // Running along +z where the feeler test runs along -z is what turns the segment's side
    // towards the node.
    EXPECT_TRUE(graph.GetFeelers().empty());
}

TEST_F(NavGraphTest, AreaCoverageCountsContainedNodesAndLenses) {
    graph.AddNavSphere(NodeAt({10, 0, 10}, 3.0f));
    Rebuild();
    // The farthest point of the query circle is 1.5 from the centre of a node of radius 3, so the
    // circle is covered whole. Asking for terrain 1 finds no node to count.
    EXPECT_TRUE(graph.IsAreaCovered({10, 0, 10.5f}, 1.0f, 0, 0.8f));
    EXPECT_FALSE(graph.IsAreaCovered({10, 0, 10.5f}, 1.0f, 1, 0.8f));

    // Each of these overlaps the query circle by a lens of about 1.76 of its 3.14.
    graph.AddNavSphere(NodeAt({0.5f, 0, 0.5f}, 1.0f));
    // One lens is 1.76 / 3.14, about 0.56, and falls short of the 0.8 asked for; two add up to
    // about 1.12 and pass. No Rebuild is needed between the queries.
    EXPECT_FALSE(graph.IsAreaCovered({0, 0, 0}, 1.0f, 0, 0.8f));
    graph.AddNavSphere(NodeAt({-0.5f, 0, -0.5f}, 1.0f));
    EXPECT_TRUE(graph.IsAreaCovered({0, 0, 0}, 1.0f, 0, 0.8f));

    // Small nodes inside the circle add their whole area.
    graph.Clear();
    graph.AddNavSphere(NodeAt({20, 0, 0}, 0.5f));
    // A node of radius 0.5 has a quarter of the query circle's area: 0.25 misses 0.3, while two
    // count 0.5.
    EXPECT_FALSE(graph.IsAreaCovered({20, 0, 0}, 1.0f, 0, 0.3f));
    graph.AddNavSphere(NodeAt({20.2f, 0, 0}, 0.5f));
    EXPECT_TRUE(graph.IsAreaCovered({20, 0, 0}, 1.0f, 0, 0.3f));
}

TEST_F(NavGraphTest, LookupsRememberAndForget) {
    NavSphere* a = graph.AddNavSphere(NodeAt({0, 0, 0}, 1.0f));
    NavSphere* b = graph.AddNavSphere(NodeAt({1, 0, 0}, 1.0f));
    // Only b holds this point, since a ends at x = 1. The lookup makes b the remembered node,
    // which then wins at x = 0.5 although a was added first and holds that point too.
    EXPECT_EQ(graph.FindContaining({1.5f, 0, 0}), b);
    EXPECT_EQ(graph.GetLastFoundIndex(), b->index);
    // The remembered node answers first while it still contains the point.
    EXPECT_EQ(graph.FindContaining({0.5f, 0, 0}), b);
    // b ends at x = 0, so the remembered node fails here and the search goes on to the others.
    EXPECT_EQ(graph.FindContaining({-0.5f, 0, 0}), a);

    graph.Clear();
    // Clear has to reset the remembered index as well, or the next lookup could reach for a node
    // that is gone.
    EXPECT_EQ(graph.GetLastFoundIndex(), -1);
    EXPECT_EQ(graph.FindContaining({0, 0, 0}), nullptr);
    NavSphere* c = graph.AddNavSphere(NodeAt({0, 0, 0}, 1.0f));
    EXPECT_EQ(graph.FindContaining({0, 0, 0}), c);
}

TEST_F(NavGraphTest, NearestNodePrefersTheSameLevel) {
    // Seen from the origin, the edge of this node is 3 away and that of the one above is 2 away,
    // so distance alone would pick the wrong one.
    NavSphere* level = graph.AddNavSphere(NodeAt({4, 0, 0}, 1.0f));
    NavSphere* above = graph.AddNavSphere(NodeAt({0, 3, 0}, 1.0f));
    graph.AddNavSphere(NodeAt({8, 0, 0}, 1.0f));
    Vector3 centre;
    // The node above has the smaller gap, but lies more than 1 higher.
    EXPECT_EQ(graph.FindNearestNode({0, 0, 0}, 0, centre), level);
    EXPECT_EQ(centre, level->centre);
    EXPECT_EQ(graph.FindNearestNode({0, 2.5f, 0}, 0, centre), above);
    // The nearest edge is at x = 9, a gap of 11, which is beyond the range of the search.
    EXPECT_EQ(graph.FindNearestNode({20, 0, 0}, 0, centre), nullptr);
    EXPECT_EQ(graph.FindNearestNode({4, 0, 0}, 1, centre), nullptr);

    // Start and end are taken from the last node backwards, by terrain.
    NavSphere* start = nullptr;
    NavSphere* end = nullptr;
    NavSphere* over = graph.AddNavSphere(NodeAt({4.5f, 0, 0}, 1.0f));
    // The start point lies in two nodes, 0.2 from the older centre and 0.3 from the newer. The
    // newer wins, so order decides and not closeness.
    graph.FindStartEnd({4.2f, 0, 0}, {0, 3, 0}, 0, 0, start, end);
    EXPECT_EQ(start, over);
    EXPECT_EQ(end, above);
    // The last number is the terrain wanted at the end. No node has type 1, so end is overwritten
    // with null and does not keep its old value.
    graph.FindStartEnd({4.2f, 0, 0}, {0, 3, 0}, 0, 1, start, end);
    EXPECT_EQ(end, nullptr);
}

TEST_F(NavGraphTest, GroundNodeIsTheFirstWhoseTopLiesAboveTheGround) {
    // This node tops out at -2, below the ground at -0.2, and is passed over. The next one reaches
    // 1 + 0.6 = 1.6 sideways, so x = 1.5 is in and 1.7 is out; ground at 2 lies above its top of
    // 1.5 and leaves no node.
    graph.AddNavSphere(NodeAt({0, -3, 0}, 1.0f));
    NavSphere* standing = graph.AddNavSphere(NodeAt({0, 0.5f, 0}, 1.0f));
    // A point above the centre is lowered to it first; the tolerance grows the sphere.
    EXPECT_EQ(graph.FindGroundNode({1.5f, 5, 0}, 0.6f, -0.2f), standing);
    EXPECT_EQ(graph.FindGroundNode({1.7f, 5, 0}, 0.6f, -0.2f), nullptr);
    EXPECT_EQ(graph.FindGroundNode({0, 0, 0}, 0.6f, 2.0f), nullptr);
}

namespace {

// The reports the graph makes, kept while it lives.
class NavBudgetReports final : public IPropertyErrorSink {
public:
    // Takes the place of the current sink and keeps that one for the destructor to put back. The
    // list of texts is declared before m_previous and is therefore ready before the first report
    // can arrive.
    NavBudgetReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~NavBudgetReports() override { SetPropertyErrorSink(m_previous); }
    // A copy would put the previous sink back as soon as it died, while the original was still
    // collecting.
    NavBudgetReports(const NavBudgetReports&) = delete;
    NavBudgetReports& operator=(const NavBudgetReports&) = delete;
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

// Counts entries, not pairs: two overlapping nodes each hold one for the other, so a joined pair
// adds 2.
size_t EdgeEntries(const NavGraph& graph) {
    size_t entries = 0;
    for (const auto& node : graph.GetNodes()) {
        entries += node->edges.size();
    }
    return entries;
}

} // namespace

// Ordered comparisons with NaN are false, so an overlap test that only rejects distant spheres
// would let one through. Both orders are tried because a new cutter meets the nodes already there,
// and a new node meets the cutters already there.
TEST_F(NavGraphTest, CullingSpheresThatAreNotNumbersCutNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        Vector3 centre;
        float radius;
    } cases[] = {
        {"radius nan", {0, 0, 0}, nan},
        {"centre nan", {nan, 0, 0}, 1.0f},
    };
    for (const auto& c : cases) {
        for (const bool cutterFirst : {true, false}) {
            NavGraph fresh(nullptr);
            if (cutterFirst) {
                fresh.AddCullingSphere(cutterOwner, cutterOwner, c.centre, c.radius);
            }
            NavSphere* node = fresh.AddNavSphere(NodeAt({0, 0, 0}, 30.0f, owner));
            NavSphere* beside = fresh.AddNavSphere(NodeAt({40, 0, 0}, 30.0f, owner));
            if (!cutterFirst) {
                fresh.AddCullingSphere(cutterOwner, cutterOwner, c.centre, c.radius);
            }
            fresh.Rebuild(&probe, nullptr, &registry);
            EXPECT_FALSE(node->cut) << c.name << cutterFirst;
            // Two nodes means that nothing was split. The edge between them costs 40 * 40 = 1600.
            EXPECT_EQ(fresh.GetNodes().size(), 2u) << c.name << cutterFirst;
            EXPECT_FLOAT_EQ(EdgeCost(*node, *beside), 1600.0f) << c.name << cutterFirst;
        }
    }
    // A node whose own centre or radius is no number joins nothing and is not kept.
    EXPECT_EQ(graph.AddNavSphere(NodeAt({0, nan, 0}, 1.0f, owner)), nullptr);
    EXPECT_EQ(graph.AddNavSphere(NodeAt({0, 0, 0}, nan, owner)), nullptr);
    EXPECT_TRUE(graph.GetNodes().empty());
    // 0 and -0 are one place.
    NavSphere* zero = graph.AddNavSphere(NodeAt({0, 0, 0}, 1.0f, owner));
    // The two zeros compare equal but differ in their bits, so matching on raw bits would add a
    // second node here.
    EXPECT_EQ(graph.AddNavSphere(NodeAt({-0.0f, 0, -0.0f}, 1.0f, owner)), zero);
}

TEST_F(NavGraphTest, RefinementStopsAtTheNodeBudgetWithOneReport) {
    // Must be in place before the graph is filled, since it hears only what is reported while it
    // is installed.
    NavBudgetReports reports;
    // Refining this ring down to the smallest children would take millions of nodes.
    graph.AddNavSphere(NodeAt({0, 0, 0}, 60000.0f, owner));
    graph.AddCullingSphere(cutterOwner, cutterOwner, {0, 0, 0}, 30000.0f);
    Rebuild();
    EXPECT_EQ(graph.GetNodes().size(), NavGraph::kMaxNodes);
    // So many refined neighbours also fill the edge budget, which says so once.
    ASSERT_EQ(reports.texts.size(), 2u);
    EXPECT_EQ(reports.texts[0], "Navigation graph: it holds 65536 nodes, the most it may; further "
                                "spheres and refinements are left out.");
    EXPECT_EQ(reports.texts[1], "Navigation graph: more than 131072 pairs of its spheres "
                                "overlap; only the first 131072 are joined.");
    // Further spheres are left out, and not reported again.
    EXPECT_EQ(graph.AddNavSphere(NodeAt({100, 0, 0}, 1.0f, owner)), nullptr);
    Rebuild();
    EXPECT_EQ(graph.GetNodes().size(), NavGraph::kMaxNodes);
    // A sphere was refused and the graph rebuilt since the two reports, and neither added another.
    EXPECT_EQ(reports.texts.size(), 2u);
    // A cleared graph starts afresh.
    graph.Clear();
    EXPECT_NE(graph.AddNavSphere(NodeAt({100, 0, 0}, 1.0f, owner)), nullptr);
}

TEST_F(NavGraphTest, EdgesStopAtTheEdgeBudgetWithOneReport) {
    NavBudgetReports reports;
    // 1,500 concentric spheres: every pair overlaps, 2,248,500 edge entries in all.
    for (int32_t i = 1; i <= 1500; ++i) {
        graph.AddNavSphere(NodeAt({0, 0, 0}, static_cast<float>(i), owner));
    }
    Rebuild();
    // Each of the 131072 joined pairs leaves an entry at both ends, 262144 in all.
    EXPECT_EQ(EdgeEntries(graph), NavGraph::kMaxEdges);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "Navigation graph: more than 131072 pairs of its spheres "
                                "overlap; only the first 131072 are joined.");
    // Meets the same limit again but stays silent: the report is made once, not once per Rebuild.
    Rebuild();
    EXPECT_EQ(reports.texts.size(), 1u);
    // Every node still has its edges in node order.
    for (const auto& node : graph.GetNodes()) {
        EXPECT_TRUE(
            std::is_sorted(node->edges.begin(), node->edges.end(),
                           [](const NavEdge& a, const NavEdge& b) { return a.node < b.node; }));
    }
}
