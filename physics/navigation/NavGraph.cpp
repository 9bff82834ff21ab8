/*
 * Maintains a graph of overlapping spheres for route searches. Adding or removing spheres only
 * changes flags and queues nodes as pending or dirty; Rebuild then splits cut nodes into smaller
 * children, joins overlapping nodes with edges, finds jump, teleport and climb links again for
 * dirty nodes, and posts a message that routes need rebuilding. A removed sphere is disabled and
 * not erased, so node indices and the raw pointers kept in the lookup tables, links and feelers
 * hold until Clear. Edges name nodes by their index in m_nodes, and the epoch tells outside
 * holders when a generation has ended.
 */
#include "physics/navigation/NavGraph.h"

#include "core/math/Matrix44.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace {

// The cosine of 45 degrees: a diagonal of length 2 reaches 1.414 along each of its two axes.
constexpr float kHalfSqrt2 = 0.70710677f;
// A half radius below this makes children that searches avoid.
constexpr float kSmallChildHalfRadius = 0.7f;
constexpr float kSmallChildBias = 1.0f;
constexpr float kNearestGapStart = 10000.0f;
constexpr float kNearestVerticalLimit = 1.0f;
constexpr float kNearestGapMargin = 0.1f;
constexpr float kCoverageSlack = 1.025f;

// Compares ids only, so it also works for handles whose entity is gone; two handles with id 0
// count as the same.
bool SameEntity(const EntityHandle& a, const EntityHandle& b) {
    return a.GetId() == b.GetId();
}

template <class T>
void EraseValue(std::vector<T>& list, const T& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// Searches the whole list on each call and keeps the order of first insertion.
template <class T>
void PushUnique(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(value);
    }
}

// The area of the lens in which two circles overlap.
float LensArea(float d, float r0, float r1) {
    // Needs d and both radii above zero. IsAreaCovered sends concentric circles down its
    // containment branch, so d is not zero here. Two circles of radius 1 at distance 1 give a0 =
    // a1 = 0.5 and an area of about 1.228. The clamp keeps rounding from pushing acos out of its
    // domain.
    const float a0 = std::clamp((d * d + r0 * r0 - r1 * r1) / (2.0f * d * r0), -1.0f, 1.0f);
    const float a1 = std::clamp((d * d + r1 * r1 - r0 * r0) / (2.0f * d * r1), -1.0f, 1.0f);
    // Heron's product for the triangle of the two centres and a crossing point. It falls to zero
    // when the circles just touch, where rounding could make it negative, hence the max before the
    // root.
    const float k = (-d + r0 + r1) * (d + r0 - r1) * (d - r0 + r1) * (d + r0 + r1);
    return r0 * r0 * std::acos(a0) + r1 * r1 * std::acos(a1) - 0.5f * std::sqrt(std::max(k, 0.0f));
}

} // namespace

NavGraph::NavGraph(KRMessageManager* target) : m_target(target), m_epoch(new NavGraphEpoch()) {}

// Holders of the epoch learn from this that the nodes and links of the graph are gone.
NavGraph::~NavGraph() {
    m_epoch->Retire();
}

size_t NavGraph::SphereKeyHash::operator()(const SphereKey& key) const {
    // Keys are compared as numbers: -0 hashes as 0.
    size_t hash = 0;
    for (const float value : {key.x, key.y, key.z, key.radius}) {
        const uint32_t bits = std::bit_cast<uint32_t>(value + 0.0f);
        // The multiply makes the order of the fields count; with a plain xor, swapped coordinates
        // would always collide.
        hash = (hash ^ bits) * 0x100000001b3ull;
    }
    return hash;
}

// Matches centre and radius exactly, without tolerance. Disabled and cut nodes are found too,
// which lets the callers revive a sphere instead of storing a second one.
NavSphere* NavGraph::FindNode(const Vector3& centre, float radius) const {
    const auto found = m_nodeIndex.find({centre.x, centre.y, centre.z, radius});
    return found != m_nodeIndex.end() ? found->second : nullptr;
}

// Reports the full graph once; the flag is reset only by Clear.
bool NavGraph::NodeBudgetLeft() {
    if (m_nodes.size() < kMaxNodes) {
        return true;
    }
    if (!m_reportedNodes) {
        m_reportedNodes = true;
        ReportPropertyError("Navigation graph: it holds %zu nodes, the most it may; further "
                            "spheres and refinements are left out.",
                            kMaxNodes);
    }
    return false;
}

// The caller must have looked with FindNode first: emplace keeps an existing key, so a second node
// with the same sphere would be missing from the index. Null means that the graph is full.
NavSphere* NavGraph::MakeNode(const Vector3& centre, float radius) {
    if (!NodeBudgetLeft()) {
        return nullptr;
    }
    auto node = std::make_unique<NavSphere>();
    // The index is the node's place in m_nodes. Edges and m_lastFound rely on it, so nodes must
    // not be reordered or erased singly.
    node->index = static_cast<int32_t>(m_nodes.size());
    node->epoch = m_epoch.Get();
    node->centre = centre;
    node->radius = radius;
    m_nodeIndex.emplace(SphereKey{centre.x, centre.y, centre.z, radius}, node.get());
    m_nodes.push_back(std::move(node));
    return m_nodes.back().get();
}

// The flag keeps a node in the queue at most once; Rebuild clears it just before refining the
// node.
void NavGraph::MakePending(NavSphere& node) {
    if (!node.pending) {
        node.pending = true;
        m_pending.push_back(&node);
    }
}

// Null does not always mean failure: a blocking sphere is stored in m_blocking, outside the nodes,
// and also returns null. So do a sphere with non-finite numbers and one that no longer fits the
// budget.
NavSphere* NavGraph::AddNavSphere(const NavSphereDesc& desc) {
    if (desc.blocking) {
        NavSphere* blocker = nullptr;
        for (const auto& existing : m_blocking) {
            if (existing->IsSameSphere(desc.centre, desc.radius)) {
                blocker = existing.get();
                break;
            }
        }
        // The same blocking sphere added again is enabled and handed to the new entity, not stored
        // twice.
        if (blocker != nullptr) {
            blocker->SetEnabled(true);
            blocker->entity = desc.entity;
        } else {
            auto made = std::make_unique<NavSphere>();
            made->centre = desc.centre;
            made->radius = desc.radius;
            made->entity = desc.entity;
            made->source = desc.source;
            made->blocking = true;
            made->sizeClass = 0;
            made->minSizeClass = 0;
            blocker = made.get();
            m_blocking.push_back(std::move(made));
        }
        for (const auto& node : m_nodes) {
            if (SphereVolume::Overlaps(*node, *blocker)) {
                MakePending(*node);
            }
        }
        return nullptr;
    }

    // A NaN would break the lookup, since it equals nothing, not even itself. An infinite radius
    // is let through.
    if (!std::isfinite(desc.centre.x) || !std::isfinite(desc.centre.y) ||
        !std::isfinite(desc.centre.z) || std::isnan(desc.radius)) {
        return nullptr; // cuts, joins and is found by nothing
    }
    NavSphere* node = FindNode(desc.centre, desc.radius);
    // An existing node with this exact sphere is enabled and given the new entity. Its terrain,
    // classes, bias, destinations and sets stay as they were, and the rest of the description is
    // ignored.
    if (node != nullptr) {
        node->SetEnabled(true);
        node->entity = desc.entity;
        MarkDirty(*node);
    } else {
        node = MakeNode(desc.centre, desc.radius);
        if (node == nullptr) {
            return nullptr;
        }
        node->entity = desc.entity;
        node->source = desc.source;
        node->anchor = desc.anchor;
        node->terrainType = desc.terrainType;
        node->interactable = desc.interactable;
        node->sizeClass = desc.sizeClass;
        node->minSizeClass = desc.minSizeClass;
        node->bias = desc.bias;
        node->doNotCut = desc.doNotCut;
        node->teleportId = desc.teleportId;
        node->climbSetId = desc.climbSetId;
        // Comes after terrain and interactable are set, because MarkDirty reads them to decide
        // whether feelers that point at this node must look again.
        MarkDirty(*node);
        node->destinations = desc.destinations;
        // The reverse table lets LinkTeleports find the nodes that lead here when only this end is
        // dirty.
        for (int32_t destination : node->destinations) {
            m_byDestination[destination].push_back(node);
        }
        if (node->teleportId >= 0) {
            m_byTeleportId[node->teleportId].push_back(node);
            // The arrival point comes from the description if it has one, otherwise from where the
            // entity stands.
            if (desc.direction != nullptr) {
                node->teleportPoint = *desc.direction;
            } else if (const Entity* owner = desc.entity.Get()) {
                Vector3 at;
                owner->GetPosition(at.x, at.y, at.z);
                node->teleportPoint = at;
            } else {
                // No entity to stand at: the node itself is the arrival point.
                node->teleportPoint = node->centre;
            }
        }
        if (node->climbSetId >= 0) {
            m_byClimbSet[node->climbSetId].push_back(node);
            // Walking backwards gives the node the anchor added last among those in reach.
            // AddClimbAnchor overwrites earlier anchors, so both orders of adding end the same
            // way.
            for (auto it = m_climbAnchors.rbegin(); it != m_climbAnchors.rend(); ++it) {
                if (HorizontalDistanceSquared(it->position, node->centre) <
                    kClimbAnchorReachSquared) {
                    node->climbAnchor = {it->climbingRadius, it->position};
                    break;
                }
            }
        }
        node->climbSets = desc.climbSets;
    }

    m_scratch.clear();
    // The node's entity is passed so that its own culling spheres do not cut it. CollectCutters
    // appends, which is why the scratch list is cleared first.
    const CutterScan scan = CollectCutters(node->centre, node->radius, m_cullingView, false, true,
                                           node->entity, m_scratch);
    if (scan.any) {
        DropChildren(*node);
        for (SphereVolume* sphere : m_scratch) {
            if (sphere->enabled && !sphere->cut) {
                PushUnique(node->cutters, sphere);
                node->cut = true;
            }
        }
        // A cut node takes no edges itself; the children that Rebuild makes for it stand in for
        // it.
        if (node->enabled && node->cut) {
            MakePending(*node);
        }
    }
    return node;
}

void NavGraph::AddCullingSphere(const EntityHandle& source, const EntityHandle& entity,
                                const Vector3& centre, float radius) {
    SphereVolume* sphere = nullptr;
    for (const auto& existing : m_culling) {
        if (existing->IsSameSphere(centre, radius)) {
            sphere = existing.get();
            break;
        }
    }
    if (sphere != nullptr) {
        sphere->SetEnabled(true);
        sphere->entity = entity;
    } else {
        auto made = std::make_unique<SphereVolume>(centre, radius);
        made->entity = entity;
        made->source = source;
        made->sizeClass = 2;
        made->minSizeClass = 0;
        sphere = made.get();
        m_culling.push_back(std::move(made));
        m_cullingView.push_back(sphere);
    }
    // Remembered until the next Rebuild, because RemoveEntity compares nodes only with the culling
    // spheres that changed since the last one.
    PushUnique(m_changedCulling, sphere);
    for (const auto& node : m_nodes) {
        // Generated children are passed over because they are dropped and remade through the node
        // they came from.
        if (SameEntity(node->entity, entity) || node->generated || !node->enabled ||
            !SphereVolume::Overlaps(*node, *sphere)) {
            continue;
        }
        PushUnique(node->cutters, sphere);
        node->cut = true;
        // A node already in the queue only gains the cutter: Rebuild refines it against all
        // culling spheres anyway.
        if (!node->pending) {
            DropChildren(*node);
            MakePending(*node);
        }
    }
}

// Disables the entity's spheres first and then looks at the nodes, so that the scan below can tell
// the culling spheres that went by their cleared flag. Nodes of other entities that were cut by
// them are made whole or queued to be split anew.
void NavGraph::RemoveEntity(const EntityHandle& entity) {
    for (const auto& sphere : m_culling) {
        if (SameEntity(sphere->entity, entity)) {
            sphere->SetEnabled(false);
            PushUnique(m_changedCulling, sphere.get());
        }
    }
    for (const auto& blocker : m_blocking) {
        if (SameEntity(blocker->entity, entity)) {
            blocker->SetEnabled(false);
        }
    }
    std::vector<SphereVolume*> overlapping;
    for (const auto& owned : m_nodes) {
        NavSphere& node = *owned;
        if (node.generated) {
            continue;
        }
        if (SameEntity(node.entity, entity)) {
            // Must come before the node is disabled: MarkDirty wakes the feelers that point at a
            // node only while it is enabled, and those feelers may have to find another landing
            // place.
            MarkDirty(node);
            node.SetEnabled(false);
            DropChildren(node);
            continue;
        }
        if (!node.enabled || !node.cut) {
            continue;
        }
        overlapping.clear();
        CollectCutters(node.centre, node.radius, m_changedCulling, false, true, node.entity,
                       overlapping);
        // Only the spheres that went leave the node: a sphere added in the same frame still
        // cuts it.
        overlapping.erase(std::remove_if(overlapping.begin(), overlapping.end(),
                                         [](const SphereVolume* s) { return s->enabled; }),
                          overlapping.end());
        if (overlapping.empty()) {
            continue;
        }
        DropChildren(node);
        for (SphereVolume* gone : overlapping) {
            EraseValue(node.cutters, gone);
        }
        // With the last cutter gone the node itself is back in use. Refine may have lowered its
        // sizeClass, so that is set to 2 again.
        if (node.cutters.empty()) {
            node.cut = false;
            node.sizeClass = 2;
        }
        if (node.enabled && node.cut) {
            MakePending(node);
        }
    }
}

// Appends each sphere that overlaps the area, disabled ones included, and sums them up in flags:
// any for an overlap, anyLive for an enabled and uncut one, containing for a live one that
// swallows the area. Spheres that only touch do not count.
NavGraph::CutterScan NavGraph::CollectCutters(const Vector3& centre, float radius,
                                              const std::vector<SphereVolume*>& candidates,
                                              bool containmentTest, bool collectAll,
                                              const EntityHandle& entity,
                                              std::vector<SphereVolume*>& out) const {
    CutterScan scan;
    // With no entity, or one that is gone, no sphere is exempt.
    const bool anyEntity = entity.GetId() == 0 || entity.Get() == nullptr;
    for (SphereVolume* sphere : candidates) {
        if (!anyEntity && SameEntity(sphere->entity, entity)) {
            continue;
        }
        const float distance = Vector3Distance(centre, sphere->centre);
        // A centre or radius that is not a number cuts nothing.
        if (!(distance < radius + sphere->radius)) {
            continue;
        }
        out.push_back(sphere);
        scan.any = true;
        const bool live = sphere->enabled && !sphere->cut;
        if (live) {
            scan.anyLive = true;
            // The area lies wholly inside when the distance is below the difference of the radii:
            // an area of radius 2 in a sphere of radius 5 has to be nearer than 3.
            if (containmentTest && radius < sphere->radius && distance < sphere->radius - radius) {
                scan.containing = true;
            }
        }
        // Without collectAll the scan ends once further spheres could not change the flags.
        if (!collectAll && scan.any && scan.anyLive && (!containmentTest || scan.containing)) {
            break;
        }
    }
    return scan;
}

// Children stay in m_nodes as disabled nodes, where Refine finds them by their sphere and enables
// them again.
void NavGraph::DropChildren(NavSphere& node) {
    for (NavSphere* child : node.children) {
        if (child->enabled && !child->cut) {
            child->SetEnabled(false);
        }
    }
    node.children.clear();
}

// Returns true when the area is free of live cutters, so that the caller places a child there.
// False means that it is covered, too small to split, closed by class, or already split into
// children. Those of every depth are added to the node the refinement began with, not to a tree.
bool NavGraph::Refine(NavSphere& node, const Vector3& centre, float radius) {
    // The scratch list is shared by all depths of the recursion, so it may be read only before the
    // first recursive call below.
    m_scratch.clear();
    const CutterScan scan =
        CollectCutters(centre, radius, m_cullingView, true, true, node.entity, m_scratch);
    for (SphereVolume* sphere : m_scratch) {
        if (sphere->enabled && !sphere->cut && sphere->sizeClass < node.sizeClass) {
            // Animals of the node's larger classes do not fit beside it: the node is closed to
            // them instead of being split.
            EraseValue(node.cutters, sphere);
            node.sizeClass = sphere->sizeClass;
            return false;
        }
    }
    if (!scan.any || !scan.anyLive) {
        return true;
    }
    // Inside a live culling sphere no smaller part could be free, so splitting is pointless.
    if (scan.containing) {
        return false;
    }
    const float half = radius * 0.5f;
    // The least size ends the recursion; a full graph ends it as well.
    if (half < kMinHalfRadius || !NodeBudgetLeft()) {
        return false;
    }
    // The offset along x and z. For a radius of 4, half is 2 and m is 1.414 times kChildGrowth,
    // which puts each child's centre 2 times kChildGrowth from the middle on the diagonal.
    const float m = half * kHalfSqrt2 * kChildGrowth;
    const float childBias = half < kSmallChildHalfRadius ? kSmallChildBias : node.bias;
    const float childRadius = half * kChildGrowth;
    for (int32_t i = 0; i < 4; ++i) {
        // The split is horizontal, y stays: i = 0 to 3 gives (+x, +z), (+x, -z), (-x, +z) and (-x,
        // -z).
        const Vector3 at{centre.x + (i < 2 ? m : -m), centre.y, centre.z + (i % 2 == 0 ? m : -m)};
        // Centres outside the node being refined are skipped. The recursion tests the plain half
        // radius, while the child made below has the grown one.
        if (!node.Contains(at) || !Refine(node, at, half)) {
            continue;
        }
        NavSphere* child = FindNode(at, childRadius);
        // A node with this sphere is used again. One already enabled and uncut keeps its bias.
        if (child != nullptr) {
            if (!child->enabled || child->cut) {
                child->SetEnabled(true);
                child->bias = childBias;
            }
        } else {
            child = MakeNode(at, childRadius);
            if (child == nullptr) {
                return false;
            }
            child->generated = true;
            child->terrainType = node.terrainType;
            child->interactable = node.interactable;
            child->sizeClass = node.sizeClass;
            child->minSizeClass = node.minSizeClass;
            child->doNotCut = node.doNotCut;
            child->bias = childBias;
            // Marked only after terrain and interactable are copied, which MarkDirty reads. It
            // also brings the child into the link search of the same Rebuild.
            MarkDirty(*child);
        }
        // Two branches can lead to the same sphere, and the set keeps it from being listed twice.
        if (m_refinedChildren.insert(child).second) {
            node.children.push_back(child);
        }
    }
    return false;
}

// Queues the node for a new link search and passes this on to the nodes whose jumps may depend on
// it. The flag is set before the recursion, so nodes that refer to each other do not loop.
void NavGraph::MarkDirty(NavSphere& node) {
    if (node.dirty) {
        return;
    }
    node.dirty = true;
    m_dirty.push_back(&node);
    const bool target = node.enabled && !node.cut && (node.terrainType == 1 || node.interactable);
    if (target) {
        // The node is a possible landing place, so the owners of feelers whose downward ray meets
        // it have to cast again.
        for (const auto& feeler : m_feelers) {
            if (feeler->owner != nullptr && feeler->owner != &node &&
                DownwardRayMeets(feeler->probePoint, node)) {
                MarkDirty(*feeler->owner);
            }
        }
    }
    for (NavShapeFeeler* feeler : node.feelers) {
        NavLink* link = feeler->link;
        if (link == nullptr) {
            continue;
        }
        if (link->from == &node) {
            // DiscoverJumpLinks skips a feeler that has a link; forgetting it here makes the
            // feeler cast again.
            feeler->link = nullptr;
        } else if (link->to == &node && link->from != nullptr) {
            MarkDirty(*link->from);
        }
    }
}

// Starts from nothing, so the edges that came from links are lost too. Rebuild adds them again
// afterwards from m_activeLinks.
void NavGraph::BuildEdges() {
    for (const auto& node : m_nodes) {
        node->edges.clear();
    }
    // A sweep along x over compact copies: only spheres whose x extents meet are compared.
    m_edgeScratch.clear();
    for (const auto& node : m_nodes) {
        if (node->enabled && !node->cut) {
            m_edgeScratch.push_back({node->centre, node->radius, node->centre.x - node->radius,
                                     node->terrainType, node->index});
        }
    }
    // The index settles equal positions, so the order, and with it the choice of pairs when the
    // limit is reached, is the same on each run.
    std::sort(m_edgeScratch.begin(), m_edgeScratch.end(),
              [](const EdgeCandidate& a, const EdgeCandidate& b) {
                  return a.minX < b.minX || (a.minX == b.minX && a.index < b.index);
              });
    const size_t count = m_edgeScratch.size();
    size_t stored = 0;
    for (size_t i = 0; i < count; ++i) {
        const EdgeCandidate& a = m_edgeScratch[i];
        const float maxX = a.centre.x + a.radius;
        if (stored >= kMaxEdges) {
            if (!m_reportedEdges) {
                m_reportedEdges = true;
                ReportPropertyError("Navigation graph: more than %zu pairs of its spheres "
                                    "overlap; only the first %zu are joined.",
                                    kMaxEdges / 2, kMaxEdges / 2);
            }
            break;
        }
        // Sorting by minX lets the inner loop end at the first sphere that starts beyond a. With a
        // spanning x 0 to 4, a sphere that starts at 5 ends it, as later ones start no earlier.
        for (size_t j = i + 1; j < count && m_edgeScratch[j].minX <= maxX && stored < kMaxEdges;
             ++j) {
            const EdgeCandidate& b = m_edgeScratch[j];
            // Overlap joins only nodes of the same terrain; crossing to another takes a link.
            if (a.terrain != b.terrain) {
                continue;
            }
            const float d2 = Vector3DistanceSquared(a.centre, b.centre);
            const float sum = a.radius + b.radius;
            // Spheres that just touch are joined, unlike in CollectCutters, where touching does
            // not cut.
            if (d2 > sum * sum) {
                continue;
            }
            // Each pair is stored at both ends with the squared distance, so two entries count
            // against the limit.
            m_nodes[static_cast<size_t>(a.index)]->edges.push_back({b.index, d2});
            m_nodes[static_cast<size_t>(b.index)]->edges.push_back({a.index, d2});
            stored += 2;
        }
    }
    // Neighbours in node order, as a walk over every pair would list them: the search breaks
    // ties in this order.
    for (const auto& node : m_nodes) {
        std::sort(node->edges.begin(), node->edges.end(),
                  [](const NavEdge& x, const NavEdge& y) { return x.node < y.node; });
    }
}

// The order matters: refinement settles which nodes exist, edges need those nodes, spreading the
// dirt needs the edges, and the link search needs the probe brought up to date. Link edges come
// after BuildEdges, which would wipe them.
void NavGraph::Rebuild(INavFeelerProbe* probe, amv::physics::World* world,
                       IEntityResolver* registry) {
    for (size_t i = 0; i < m_pending.size(); ++i) {
        NavSphere& node = *m_pending[i];
        node.pending = false;
        // A node whose entity went while it waited has nothing to refine.
        if (node.enabled) {
            // A refined node may gain many children: they are kept unique through a set.
            m_refinedChildren.clear();
            m_refinedChildren.insert(node.children.begin(), node.children.end());
            Refine(node, node.centre, node.radius);
        }
    }
    m_pending.clear();
    m_refinedChildren.clear();
    m_changedCulling.clear();

    BuildEdges();

    // Marking makes the list longer while it is walked. The count taken beforehand limits the edge
    // walk to the neighbours of the nodes that were dirty at the start.
    const size_t dirtyBefore = m_dirty.size();
    for (size_t i = 0; i < dirtyBefore; ++i) {
        NavSphere& node = *m_dirty[i];
        for (size_t e = 0; e < node.edges.size(); ++e) {
            MarkDirty(*m_nodes[static_cast<size_t>(node.edges[e].node)]);
        }
    }

    if (probe != nullptr) {
        probe->Rebuild(world, registry);
    }

    for (size_t i = 0; i < m_dirty.size(); ++i) {
        NavSphere& node = *m_dirty[i];
        // Links that leave a dirty node are switched off and must be found again below to stay.
        // Walking backwards keeps the erase from skipping an entry.
        for (size_t l = m_activeLinks.size(); l-- > 0;) {
            if (m_activeLinks[l]->from == &node) {
                m_activeLinks[l]->active = false;
                m_activeLinks.erase(m_activeLinks.begin() + static_cast<ptrdiff_t>(l));
            }
        }
        if (node.enabled && !node.cut) {
            DiscoverJumpLinks(node, probe);
            LinkTeleports(node);
            LinkClimbSets(node);
        }
    }
    // The flags are cleared only after the whole list is done, so a node cannot be queued again
    // meanwhile.
    for (NavSphere* node : m_dirty) {
        node->dirty = false;
    }
    m_dirty.clear();

    // Covers links of clean nodes too, since their edges were cleared as well. A pair that already
    // has an edge keeps it, and a one-way link gives no edge back.
    for (NavLink* link : m_activeLinks) {
        if (!link->from->HasEdgeTo(link->to->index)) {
            link->from->edges.push_back({link->to->index, kLinkCost});
        }
        if (!link->oneWay && !link->to->HasEdgeTo(link->from->index)) {
            link->to->edges.push_back({link->from->index, kLinkCost});
        }
    }

    // Posted last, when edges and links are complete.
    if (m_target != nullptr) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(MsgType::RebuildRoutes));
        m_target->Post(message.Get());
    }
}

// The direction counts, and inactive links are found too. That way a link switched off by Rebuild
// is used again at the same address.
NavLink* NavGraph::FindLink(const NavSphere* from, const NavSphere* to) const {
    for (const auto& link : m_links) {
        if (link->from == from && link->to == to) {
            return link.get();
        }
    }
    return nullptr;
}

NavLink* NavGraph::NewLink() {
    m_links.push_back(std::make_unique<NavLink>());
    m_links.back()->epoch = m_epoch.Get();
    return m_links.back().get();
}

// The flag keeps a link from entering m_activeLinks twice, which matters because Rebuild switches
// it off there by erasing one entry.
void NavGraph::Activate(NavLink& link) {
    if (!link.active) {
        link.active = true;
        m_activeLinks.push_back(&link);
    }
}

// Only nodes of terrain 0 look for jumps. Each feeler without a link casts from its probe point,
// and the first fitting node in index order whose sphere the downward ray meets becomes the
// target.
void NavGraph::DiscoverJumpLinks(NavSphere& node, INavFeelerProbe* probe) {
    if (node.terrainType != 0 || probe == nullptr) {
        return;
    }
    for (NavShapeFeeler* feeler : node.feelers) {
        if (feeler->link != nullptr) {
            continue;
        }
        Vector3 ground;
        int32_t surface = 0;
        if (!probe->CastFeeler(feeler->probePoint, ground, surface)) {
            continue;
        }
        // The kind is compared with terrainType below, so it sets both the sort of link and the
        // terrain on which the jump has to end.
        const int32_t kind = surface == kJumpSurfaceType ? NavLink::kWater : NavLink::kJump;
        NavSphere* target = nullptr;
        for (const auto& candidate : m_nodes) {
            NavSphere& other = *candidate;
            if (&other == &node || !other.enabled || other.cut || other.terrainType != kind ||
                !DownwardRayMeets(feeler->probePoint, other)) {
                continue;
            }
            if (other.terrainType == node.terrainType && SphereVolume::Overlaps(other, node)) {
                // The ground below is the node's own neighbourhood: a walk, not a jump.
                break;
            }
            if (other.terrainType == 1 || other.interactable) {
                target = &other;
                break;
            }
        }
        if (target == nullptr) {
            continue;
        }
        NavLink* link = FindLink(&node, target);
        if (link == nullptr) {
            link = NewLink();
            link->from = &node;
            link->to = target;
        }
        link->kind = kind;
        // The ends are the feeler's midpoint and the ground that was hit, not the centres of the
        // two spheres.
        link->fromCentre = feeler->midpoint;
        link->toCentre = ground;
        link->MakeFree();
        link->oneWay = false;
        Activate(*link);
        feeler->link = link;
    }
}

// Makes or renews one link. If the pair already has a link stored the other way round, active or
// not, nothing is done, so this method does not give a pair two.
void NavGraph::LinkNodes(NavSphere& from, NavSphere& to, int32_t kind, bool oneWay,
                         bool refreshActive) {
    if (FindLink(&to, &from) != nullptr) {
        return;
    }
    NavLink* link = FindLink(&from, &to);
    if (link != nullptr) {
        // Teleports leave an active link as it is; climb sets pass refreshActive and write its
        // kind, ends and direction again.
        if (link->active && !refreshActive) {
            return;
        }
    } else {
        link = NewLink();
        link->from = &from;
        link->to = &to;
    }
    link->kind = kind;
    link->fromCentre = from.centre;
    link->toCentre = to.centre;
    link->oneWay = oneWay;
    link->MakeFree();
    Activate(*link);
}

// Looks both ways, at the nodes this one leads to and at those that lead here, so the link is
// found whichever end is dirty.
void NavGraph::LinkTeleports(NavSphere& node) {
    for (int32_t destination : node.destinations) {
        auto found = m_byTeleportId.find(destination);
        if (found == m_byTeleportId.end()) {
            continue;
        }
        for (NavSphere* other : found->second) {
            if (other != &node && other->enabled && !other->cut) {
                // The link is one-way unless the other end lists this node's id. If node 1 lists 2
                // and node 2 lists nothing, only 1 to 2 gets an edge; once 2 also lists 1, both
                // do.
                LinkNodes(node, *other, NavLink::kTeleport,
                          !other->ListsDestination(node.teleportId), false);
            }
        }
    }
    if (node.teleportId < 0) {
        return;
    }
    auto found = m_byDestination.find(node.teleportId);
    if (found == m_byDestination.end()) {
        return;
    }
    for (NavSphere* other : found->second) {
        if (other != &node && other->enabled && !other->cut) {
            LinkNodes(*other, node, NavLink::kTeleport, !node.ListsDestination(other->teleportId),
                      false);
        }
    }
}

// Starts from the sets this node lists and links it to the members of those sets, open in both
// directions.
void NavGraph::LinkClimbSets(NavSphere& node) {
    for (int32_t set : node.climbSets) {
        auto found = m_byClimbSet.find(set);
        if (found == m_byClimbSet.end()) {
            continue;
        }
        for (NavSphere* other : found->second) {
            if (other != &node && other->enabled && !other->cut) {
                LinkNodes(node, *other, NavLink::kClimb, false, true);
            }
        }
    }
}

void NavGraph::AddNavShape(const NavShapeSegment& segment, float radius, const Matrix44& matrix,
                           bool transform) {
    // Segments shorter than 0.5 are ignored, as 0.25 is that length squared.
    if (segment.direction.LengthSquared() < 0.25f) {
        return;
    }
    Vector3 start;
    Vector3 end;
    matrix.RotateVector(segment.start, start);
    matrix.RotateVector(segment.start + segment.direction, end);
    Vector3 along = end - start;
    along.NormalizeSafe();
    // Horizontal and at a right angle to the segment: along (1, 0, 0) gives side (0, 0, 1).
    // Swapping the segment's ends would turn the side, and with it the probe, the other way.
    const Vector3 side{-along.z, 0.0f, along.x};
    Vector3 midpoint = (start + end) * 0.5f;
    // Both ends were only rotated so far. The translation is needed for the midpoint alone, since
    // the direction does not depend on it.
    if (transform) {
        midpoint += Vector3{matrix.At(3, 0), matrix.At(3, 1), matrix.At(3, 2)};
    }
    std::vector<NavSphere*> gathered;
    CollectInteractableAt(midpoint, gathered);
    const float reach = radius * kHalfSqrt2;
    // The probe stands out to the side and up by the same reach. For a radius of 1 and a level
    // segment that is 0.707 each, one unit from the midpoint.
    Vector3 probe = midpoint + side * reach;
    probe.y += reach;

    NavShapeFeeler* feeler = nullptr;
    for (const auto& existing : m_feelers) {
        // A shape added again matches by midpoint and side; its feeler stays and only the probe
        // point is renewed.
        if (existing->midpoint == midpoint && existing->sideNormal == side) {
            feeler = existing.get();
            break;
        }
    }
    // A new feeler is held here until a node takes it. If none does, it is freed on return and
    // nothing refers to it.
    std::unique_ptr<NavShapeFeeler> made;
    if (feeler == nullptr) {
        made = std::make_unique<NavShapeFeeler>();
        feeler = made.get();
        feeler->midpoint = midpoint;
        feeler->sideNormal = side;
    }
    feeler->probePoint = probe;
    for (NavSphere* node : gathered) {
        // The owner has to lie on the side away from the probe, so that the feeler looks outward
        // from it. The first such node is taken and the loop ends.
        if (Vector3::Dot(side, node->centre - midpoint) >= 0.0f) {
            continue;
        }
        node->hasFeeler = true;
        PushUnique(node->feelers, feeler);
        feeler->owner = node;
        if (made != nullptr) {
            m_feelers.push_back(std::move(made));
        }
        break;
    }
}

// Nodes in reach change to this anchor even if they had one; the stored copy serves nodes that are
// added later.
void NavGraph::AddClimbAnchor(const Vector3& position, float climbingRadius) {
    m_climbAnchors.push_back({position, climbingRadius});
    for (const auto& node : m_nodes) {
        if (node->climbSetId >= 0 &&
            HorizontalDistanceSquared(node->centre, position) < kClimbAnchorReachSquared) {
            node->climbAnchor = {climbingRadius, position};
        }
    }
}

void NavGraph::Clear() {
    // Routes that still hold nodes or links of this generation leave them alone from now on.
    m_epoch->Retire();
    m_epoch = KRIntrusivePointer<NavGraphEpoch>(new NavGraphEpoch());
    // The lists of raw pointers have to be emptied along with the owners, or the next Rebuild
    // would follow pointers to freed nodes.
    m_pending.clear();
    m_changedCulling.clear();
    m_dirty.clear();
    m_scratch.clear();
    m_activeLinks.clear();
    m_feelers.clear();
    m_links.clear();
    m_nodeIndex.clear();
    m_nodes.clear();
    m_reportedNodes = false;
    m_reportedEdges = false;
    m_cullingView.clear();
    m_culling.clear();
    m_blocking.clear();
    m_climbAnchors.clear();
    m_byTeleportId.clear();
    m_byDestination.clear();
    m_byClimbSet.clear();
    m_lastFound = -1;
}

// Tries the last hit first, which is quick for a point that moves little. Where spheres overlap,
// the answer depends on it: a point in nodes 2 and 7 gives 7 if that was found last, otherwise 2.
NavSphere* NavGraph::FindContaining(const Vector3& point) {
    if (m_lastFound >= 0 && static_cast<size_t>(m_lastFound) < m_nodes.size() &&
        m_nodes[static_cast<size_t>(m_lastFound)]->Contains(point)) {
        return m_nodes[static_cast<size_t>(m_lastFound)].get();
    }
    for (const auto& node : m_nodes) {
        if (node->Contains(point)) {
            m_lastFound = node->index;
            return node.get();
        }
    }
    return nullptr;
}

// Walks from the newest node back, so the node added last wins among overlapping ones. Both
// results may be the same node, and either stays null when nothing fits.
void NavGraph::FindStartEnd(const Vector3& start, const Vector3& end, int32_t startTerrain,
                            int32_t endTerrain, NavSphere*& startNode, NavSphere*& endNode) const {
    startNode = nullptr;
    endNode = nullptr;
    for (size_t i = m_nodes.size(); i-- > 0;) {
        NavSphere* node = m_nodes[i].get();
        if (!node->enabled || node->cut) {
            continue;
        }
        if (startNode == nullptr && node->terrainType == startTerrain && node->Contains(start)) {
            startNode = node;
        }
        if (endNode == nullptr && node->terrainType == endTerrain && node->Contains(end)) {
            endNode = node;
        }
        if (startNode != nullptr && endNode != nullptr) {
            return;
        }
    }
}

NavSphere* NavGraph::FindNearestNode(const Vector3& position, int32_t terrainType,
                                     Vector3& nodeCentre) const {
    NavSphere* best = nullptr;
    float bestGap = kNearestGapStart;
    float bestVertical = kNearestVerticalLimit;
    for (const auto& owned : m_nodes) {
        NavSphere* node = owned.get();
        if (!node->enabled || node->cut || node->terrainType != terrainType ||
            HorizontalDistanceSquared(node->centre, position) >= kNearestReachSquared) {
            continue;
        }
        // The gap runs to the sphere's surface and is negative inside it. The margin is the same
        // for every node and does not change their order.
        const float gap =
            Vector3Distance(node->centre, position) - (node->radius + kNearestGapMargin);
        const float vertical = std::fabs(node->centre.y - position.y);
        // Once a node less than 1 above or below is the best, one farther off in height cannot
        // replace it: with the best at height 0.5 and gap 3, a node at height 2 and gap 1 is
        // refused. A node close in height must still have the smaller gap to win.
        if (gap < bestGap &&
            (vertical <= kNearestVerticalLimit || bestVertical >= kNearestVerticalLimit)) {
            best = node;
            bestGap = gap;
            bestVertical = vertical;
        }
    }
    // The output centre is left untouched when no node qualifies.
    if (best != nullptr) {
        nodeCentre = best->centre;
    }
    return best;
}

NavSphere* NavGraph::FindGroundNode(const Vector3& point, float tolerance, float height) const {
    for (const auto& node : m_nodes) {
        if (!node->enabled || node->cut || node->centre.y + node->radius <= height) {
            continue;
        }
        Vector3 probe = point;
        // A point above the centre is lowered to it, so only the horizontal distance counts. With
        // radius 2 and tolerance 0.5, a point 10 above and 2.4 aside still matches, while height
        // below the centre counts in full.
        if (probe.y > node->centre.y) {
            probe.y = node->centre.y;
        }
        const float grown = node->radius + tolerance;
        if (Vector3DistanceSquared(node->centre, probe) <= grown * grown) {
            return node.get();
        }
    }
    return nullptr;
}

// Appends in node order without clearing the list; AddNavShape takes the first fit, so this order
// decides who owns a feeler.
void NavGraph::CollectInteractableAt(const Vector3& point, std::vector<NavSphere*>& out) const {
    for (const auto& node : m_nodes) {
        if (node->enabled && !node->cut && node->terrainType == 0 && node->interactable &&
            node->Contains(point)) {
            out.push_back(node.get());
        }
    }
}

// Adds up how much of the circle each node covers and stops at the wanted share. Overlaps between
// nodes are counted once per node, so the sum can exceed the area really covered. With no node in
// reach the answer is false, even for a fraction of 0.
bool NavGraph::IsAreaCovered(const Vector3& centre, float radius, int32_t terrainType,
                             float fraction) const {
    constexpr float kPi = std::numbers::pi_v<float>;
    const float target = fraction * kPi * radius * radius;
    float covered = 0.0f;
    for (const auto& node : m_nodes) {
        if (!node->enabled || node->cut || node->terrainType != terrainType) {
            continue;
        }
        const float d = Vector3Distance(node->centre, centre);
        if (d >= node->radius + radius) {
            continue;
        }
        // One circle lies inside the other when the distance is at most the difference of the
        // radii, here with a little slack: for radii 3 and 1 the limit is 2.05 instead of 2. A
        // larger node then covers everything; a smaller one adds its full area.
        if (d <= std::fabs(node->radius - radius) * kCoverageSlack) {
            if (node->radius >= radius) {
                return true;
            }
            covered += kPi * node->radius * node->radius;
        } else {
            covered += LensArea(d, node->radius, radius);
        }
        if (covered >= target) {
            return true;
        }
    }
    return false;
}
