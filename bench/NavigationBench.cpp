/*
 * Times the rebuild of a navigation graph after one culling sphere moves, and path searches for
 * twenty animals, each beside a plain loop working on the same nodes. The scenes are built before
 * the timed loops from a generator with a fixed start, so a benchmark and its floor work on the
 * same layout. Changes to a graph's spheres are followed by a rebuild before its nodes are read or
 * searched. The searches report how many paths were completed per iteration, which shows whether
 * both sides did comparable work.
 */
#include "core/refs/EntityHandle.h"
#include "physics/navigation/NavGraph.h"
#include "physics/navigation/NavQuery.h"
#include "physics/navigation/NavRoute.h"
#include "physics/navigation/NavZone.h"
#include "properties/KRPropertyMap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <queue>
#include <vector>

namespace {

// A small fixed generator, so that every run builds the same scene.
class SceneRandom {
public:
    // The state wraps modulo 2^32. Its top 24 bits, which a float holds exactly, are divided by
    // 2^24, so the result is at least 0 and below 1. The first call takes the state to 87628868
    // and returns about 0.0204.
    float Next() {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<float>(m_state >> 8) / static_cast<float>(1u << 24);
    }

private:
    uint32_t m_state = 12345u;
};

// Spheres are told apart by these ids: 1 for the land, 100 upwards for the cutters and 200 upwards
// for the walls, so removing one cutter's owner does not name the land.
EntityHandle Owner(uintptr_t id) {
    EntityHandle handle;
    handle.Assign(id, nullptr);
    return handle;
}

// Land spheres of radius 1 on a grid 1.5 apart: each touches its four neighbours.
void AddGrid(NavGraph& graph, int32_t columns, int32_t rows) {
    // Radii sum to 2, so neighbours 1.5 apart overlap, while diagonal ones, about 2.12 apart, do
    // not.
    for (int32_t z = 0; z < rows; ++z) {
        for (int32_t x = 0; x < columns; ++x) {
            NavSphereDesc desc;
            desc.centre = {1.5f * static_cast<float>(x), 0.0f, 1.5f * static_cast<float>(z)};
            desc.radius = 1.0f;
            desc.entity = Owner(1);
            graph.AddNavSphere(desc);
        }
    }
}

// 500 nodes (25 x 20) and 50 culling spheres of other entities; one of them moves back and
// forth between two places.
struct CutScene {
    static constexpr int32_t kCutters = 50;

    CutScene() : graph(nullptr) {
        AddGrid(graph, 25, 20);
        SceneRandom random;
        for (int32_t i = 0; i < kCutters; ++i) {
            // The ranges are the grid's own extent, 24 * 1.5 = 36 by 19 * 1.5 = 28.5. Braces
            // evaluate left to right, so x always draws before z and the layout stays repeatable.
            const Vector3 at{random.Next() * 36.0f, 0.0f, random.Next() * 28.5f};
            places.push_back(at);
            graph.AddCullingSphere(Owner(100 + i), Owner(100 + i), at, 0.4f);
        }
        graph.Rebuild(nullptr, nullptr, nullptr);
    }
    // Takes out the first cutter and adds it again under the same owner, either at its recorded
    // place or two grid cells along both axes. Removal goes by owner, so it has to come before the
    // add. The graph still needs a Rebuild afterwards.
    void MoveCutter(bool away) {
        const Vector3 at = away ? places[0] + Vector3{3.0f, 0, 3.0f} : places[0];
        graph.RemoveEntity(Owner(100));
        graph.AddCullingSphere(Owner(100), Owner(100), at, 0.4f);
    }

    NavGraph graph;
    std::vector<Vector3> places;
};

void BM_RebuildAfterOneCutterMoved(benchmark::State& state) {
    CutScene scene;
    bool away = false;
    for (auto _ : state) {
        // Flipping on each pass means every rebuild follows a real move; the removal and the add
        // are timed along with it.
        away = !away;
        scene.MoveCutter(away);
        scene.graph.Rebuild(nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(scene.graph.GetNodes().data());
    }
    state.counters["nodes"] = static_cast<double>(scene.graph.GetNodes().size());
}
BENCHMARK(BM_RebuildAfterOneCutterMoved);

// The floor: the final graph's edges alone, found over plain records.
void BM_FinalGraphEdgesFloor(benchmark::State& state) {
    CutScene scene;
    scene.MoveCutter(true);
    scene.graph.Rebuild(nullptr, nullptr, nullptr);
    struct Plain {
        Vector3 centre;
        float radius;
        int32_t terrain;
        bool usable;
    };
    std::vector<Plain> nodes;
    for (const auto& node : scene.graph.GetNodes()) {
        // Copied into one contiguous array so that the timed loop follows no node pointers. A node
        // that is disabled or cut gets no edges.
        nodes.push_back(
            {node->centre, node->radius, node->terrainType, node->enabled && !node->cut});
    }
    std::vector<std::vector<std::pair<int32_t, float>>> edges(nodes.size());
    for (auto _ : state) {
        for (auto& list : edges) {
            // Clearing keeps each list's capacity, so later iterations mostly avoid allocating.
            list.clear();
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (!nodes[i].usable) {
                continue;
            }
            // Starting at i + 1 visits each pair once, and the edge is then written to both ends.
            for (size_t j = i + 1; j < nodes.size(); ++j) {
                if (!nodes[j].usable || nodes[i].terrain != nodes[j].terrain) {
                    continue;
                }
                // Compared squared to avoid a root: grid neighbours give 2.25 against 4 and join,
                // diagonals give 4.5 and do not. The edge keeps the squared distance.
                const float d2 = Vector3DistanceSquared(nodes[i].centre, nodes[j].centre);
                const float sum = nodes[i].radius + nodes[j].radius;
                if (d2 <= sum * sum) {
                    edges[i].push_back({static_cast<int32_t>(j), d2});
                    edges[j].push_back({static_cast<int32_t>(i), d2});
                }
            }
        }
        benchmark::DoNotOptimize(edges.data());
    }
    state.counters["nodes"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_FinalGraphEdgesFloor);

// A setting where routes reserve nothing: every animal searches the graph the floor searches.
class OpenZone final : public INavZone {
public:
    OpenZone() : m_map(new KRPropertyMap()) {
        KRPropertyMap::SetBool(*m_map, StringToken("AdultsProhibitedFromExhibit"), true);
    }
    // The caller gets a borrowed pointer; the zone keeps its own reference to the map.
    IKRPropertyContainer* GetPropertyMap() override { return m_map.Get(); }
    bool IsPointInWater(const Vector3&) override { return false; }
    RayCastService* GetRayCastService() override { return nullptr; }

private:
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// A grid of the given size with a few holes, and 20 animals with a start and a goal each.
struct PathScene {
    static constexpr int32_t kAnimals = 20;

    explicit PathScene(int32_t nodes) : query(nullptr) {
        // 1000 nodes make 40 columns by 25 rows; any other size gets 60 columns, so 3000 makes 50
        // rows. A size that is not a multiple of 60 loses the remainder.
        const int32_t columns = nodes == 1000 ? 40 : 60;
        const int32_t rows = nodes / columns;
        AddGrid(query.GetGraph(), columns, rows);
        SceneRandom random;
        // Walls the searches have to go round.
        for (int32_t i = 0; i < nodes / 40; ++i) {
            const Vector3 at{random.Next() * 1.5f * static_cast<float>(columns), 0.0f,
                             random.Next() * 1.5f * static_cast<float>(rows)};
            query.GetGraph().AddCullingSphere(Owner(200 + i), Owner(200 + i), at, 0.5f);
        }
        query.GetGraph().Rebuild(nullptr, nullptr, nullptr);
        query.EnsureSearch();
        query.SetZone(&zone);
        // For 1000 nodes the width is 58.5: starts fall below x = 11.7 and goals from 46.8 on, so
        // at least 35 units lie between them.
        const float width = 1.5f * static_cast<float>(columns - 1);
        const float depth = 1.5f * static_cast<float>(rows - 1);
        for (int32_t i = 0; i < kAnimals; ++i) {
            // Starts on the near side, goals on the far side: long searches.
            starts.push_back({random.Next() * width * 0.2f, 0.0f, random.Next() * depth});
            goals.push_back({width * (0.8f + random.Next() * 0.2f), 0.0f, random.Next() * depth});
            routes.push_back(std::make_unique<NavRoute>(nullptr, &jumpScale, false, false));
        }
    }

    // The routes are given the address of this value and the query that of the zone, so both are
    // declared ahead of their users and outlive them. The scene must also stay where it was built.
    float jumpScale = 1.0f;
    OpenZone zone;
    NavQuery query;
    std::vector<Vector3> starts;
    std::vector<Vector3> goals;
    std::vector<std::unique_ptr<NavRoute>> routes;
};

void BM_FindPathTwentyAnimals(benchmark::State& state) {
    PathScene scene(static_cast<int32_t>(state.range(0)));
    int64_t complete = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < PathScene::kAnimals; ++i) {
            int32_t status = 0;
            // Each animal lets go of its old route before it searches again.
            scene.routes[static_cast<size_t>(i)]->SetStatus(NavRoute::kArrived);
            scene.query.FindPath(
                scene.starts[static_cast<size_t>(i)], scene.goals[static_cast<size_t>(i)],
                *scene.routes[static_cast<size_t>(i)], status, 0, 0.0f, 2, {1, 0, 0}, true);
            // Averaged over the iterations below, so 20 means that every animal's search ended
            // with status 1.
            complete += status == 1 ? 1 : 0;
        }
    }
    state.counters["complete"] =
        benchmark::Counter(static_cast<double>(complete), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindPathTwentyAnimals)->Arg(1000)->Arg(3000);

// The floor: a textbook A* with a binary heap over the same graph's edges, from the same
// start and goal nodes, writing the node path.
void BM_HeapAStarFloor(benchmark::State& state) {
    PathScene scene(static_cast<int32_t>(state.range(0)));
    const auto& nodes = scene.query.GetGraph().GetNodes();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < PathScene::kAnimals; ++i) {
        NavSphere* start = nullptr;
        NavSphere* goal = nullptr;
        // The end nodes are looked up once, outside the timing, whereas FindPath is handed the
        // points themselves. An animal lacking either node is dropped, which lowers the completed
        // count.
        scene.query.GetGraph().FindStartEnd(scene.starts[static_cast<size_t>(i)],
                                            scene.goals[static_cast<size_t>(i)], 0, 0, start, goal);
        if (start != nullptr && goal != nullptr) {
            pairs.push_back({start->index, goal->index});
        }
    }
    const size_t count = nodes.size();
    std::vector<float> g(count);
    // Not cleared between searches: it is read only back from a goal that was reached, and every
    // entry on that way was written by the same search.
    std::vector<int32_t> parent(count);
    std::vector<uint8_t> closed(count);
    std::vector<int32_t> path;
    using Entry = std::pair<float, int32_t>;
    int64_t complete = 0;
    for (auto _ : state) {
        for (const auto& [from, to] : pairs) {
            std::fill(g.begin(), g.end(), INFINITY);
            std::fill(closed.begin(), closed.end(), 0);
            const Vector3 target = nodes[static_cast<size_t>(to)]->centre;
            // std::greater puts the lowest estimated total on top, with ties going to the lower
            // node index.
            std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
            g[static_cast<size_t>(from)] = 0.0f;
            parent[static_cast<size_t>(from)] = -1;
            open.push({Vector3Distance(nodes[static_cast<size_t>(from)]->centre, target), from});
            bool found = false;
            while (!open.empty()) {
                const int32_t current = open.top().second;
                open.pop();
                // A node is pushed again whenever a cheaper way to it turns up, instead of having
                // its entry changed. The cheapest entry comes out first and closes the node; the
                // leftovers are skipped here.
                if (closed[static_cast<size_t>(current)] != 0) {
                    continue;
                }
                closed[static_cast<size_t>(current)] = 1;
                // Tested when the goal is taken out, not when it is first seen, because a cheaper
                // way may still be waiting. The straight-line estimate never exceeds the remaining
                // edge lengths, so the first time out is the shortest.
                if (current == to) {
                    found = true;
                    break;
                }
                const NavSphere& here = *nodes[static_cast<size_t>(current)];
                for (const NavEdge& edge : here.edges) {
                    const NavSphere& next = *nodes[static_cast<size_t>(edge.node)];
                    if (!next.enabled || next.cut) {
                        continue;
                    }
                    const float cost =
                        g[static_cast<size_t>(current)] + Vector3Distance(here.centre, next.centre);
                    if (cost < g[static_cast<size_t>(edge.node)]) {
                        g[static_cast<size_t>(edge.node)] = cost;
                        parent[static_cast<size_t>(edge.node)] = current;
                        open.push({cost + Vector3Distance(next.centre, target), edge.node});
                    }
                }
            }
            path.clear();
            // Walks from the goal back to the start, whose parent of -1 ends the loop, so the path
            // is in reverse order. A failed search begins at -1 and leaves it empty.
            for (int32_t at = found ? to : -1; at >= 0; at = parent[static_cast<size_t>(at)]) {
                path.push_back(at);
            }
            complete += found ? 1 : 0;
            benchmark::DoNotOptimize(path.data());
        }
    }
    state.counters["complete"] =
        benchmark::Counter(static_cast<double>(complete), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HeapAStarFloor)->Arg(1000)->Arg(3000);

} // namespace

BENCHMARK_MAIN();
