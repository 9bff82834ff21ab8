// A frame's render queue: 10,000 items (70 % opaque over 20 effects and 60 materials, 30 %
// alpha-sorted at random distances) added, sorted and drawn through null effects and
// materials, beside std::sort of the same items by their plain keys (the floor of sorting
// them). Counters: draw calls per item.
#include "NullQueueObjects.h"
#include "core/math/Matrix44.h"
#include "render/scene/IEffectInstance.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderQueue.h"
#include "render/scene/Renderable.h"
#include "render/system/ParamBlock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kItems = 10000;
constexpr int kEffects = 20;
constexpr int kMaterials = 60;

// Raised by every NullRenderable draw and set back to 0 at the start of BM_QueueAddSortDraw, which
// the library may call several times with different iteration counts.
uint64_t g_draws = 0;

class NullRenderable final : public Renderable {
public:
    void Draw(IRALDevice*) override { ++g_draws; }
};

// Reports a single pass and hands each item straight to its renderable, so nearly all the time
// measured belongs to the queue.
class NullEffect final : public IEffectInstance {
public:
    NullEffect() : IEffectInstance(u"effect", 6) {}
    uint32_t Begin() override { return 1; }
    void BeginPass(uint32_t) override {}
    void DrawItem(IRALDevice* device, Renderable* renderable, const Matrix44*) override {
        renderable->Draw(device);
    }
    void EndPass() override {}
    void End() override {}
    bool IsNoRender() const override { return false; }
    bool IsAlphaSort() const override { return false; }
};

struct Scene {
    Scene() {
        // A fixed seed, so the mix of items does not change from run to run.
        std::mt19937 random(2024);
        for (int i = 0; i < kEffects; ++i) {
            effects.push_back(std::make_unique<NullEffect>());
        }
        for (int i = 0; i < kMaterials; ++i) {
            // Effects are shared in rotation: materials 0, 20 and 40 use effect 0, which makes
            // three materials for each effect.
            materials.push_back(std::make_unique<NullMaterial>(effects[i % kEffects].get(), false));
        }
        glass = std::make_unique<NullMaterial>(effects[0].get(), true);
        // Sized in full before the loop, because the entries keep pointers to the elements and
        // later growth would move them.
        renderables.resize(kItems);
        for (int i = 0; i < kItems; ++i) {
            Entry entry;
            entry.renderable = &renderables[i];
            // Seven of the ten possible remainders pick one of the 60 opaque materials; the other
            // three pick the one alpha-sorted material.
            entry.material =
                random() % 10 < 7 ? materials[random() % kMaterials].get() : glass.get();
            entry.position = Vector3(static_cast<float>(random() % 2000) * 0.1f,
                                     static_cast<float>(random() % 2000) * 0.1f,
                                     static_cast<float>(random() % 200) * 0.1f);
            entries.push_back(entry);
        }
    }

    struct Entry {
        Renderable* renderable = nullptr;
        IRenderMaterial* material = nullptr;
        Vector3 position;
    };

    // Materials hold raw pointers to the effects. With the effects declared first, they are
    // destroyed last.
    std::vector<std::unique_ptr<NullEffect>> effects;
    std::vector<std::unique_ptr<NullMaterial>> materials;
    std::unique_ptr<NullMaterial> glass;
    std::vector<NullRenderable> renderables;
    std::vector<Entry> entries;
    Matrix44 world;
    PerspectiveRenderCamera camera;
};

// One scene for the whole program, so each benchmark sees the same items, and the pointers in
// copied queue items to its renderables and materials stay valid.
Scene& GetScene() {
    static Scene scene;
    return scene;
}

void FillQueue(RenderQueue& queue, Scene& scene) {
    for (const Scene::Entry& entry : scene.entries) {
        queue.Add(entry.renderable, entry.material, &scene.world, &scene.camera, entry.position,
                  nullptr, 0);
    }
}

void BM_QueueAddSortDraw(benchmark::State& state) {
    Scene& scene = GetScene();
    NullContext context;
    ParamBlockIdAllocator ids;
    RenderQueue queue(&context, &ids, nullptr);
    g_draws = 0;
    for (auto _ : state) {
        // Without this, the items of earlier iterations would stay in the queue and each round
        // would work on a longer one.
        queue.Clear();
        FillQueue(queue, scene);
        queue.Draw(nullptr);
    }
    // A result of 1 means that each item was drawn once: 50 iterations should give 500,000 draws,
    // divided by 50 * 10,000.
    state.counters["draws_per_item"] =
        static_cast<double>(g_draws) / (static_cast<double>(state.iterations()) * kItems);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_QueueAddSortDraw)->Unit(benchmark::kMicrosecond);

// The scene's items as the queue keeps them before sorting.
std::vector<QueueItem> AddedItems() {
    NullContext context;
    ParamBlockIdAllocator ids;
    RenderQueue filled(&context, &ids, nullptr);
    FillQueue(filled, GetScene());
    // Returns a copy by value, so the items remain usable after this local queue is gone.
    return filled.GetItems();
}

// The queue's own sort over items already added (copied back each time).
void BM_QueueSort(benchmark::State& state) {
    const std::vector<QueueItem> items = AddedItems();
    std::vector<QueueItem> work;
    for (auto _ : state) {
        // Brings back the unsorted order, as sorting a sorted list would measure something else.
        // The copy is timed, but in the same way in both sort benchmarks, and after the first
        // round it reuses the memory of the vector.
        work = items;
        // A stable sort keeps items that compare equal in the order they were added.
        std::stable_sort(work.begin(), work.end(), [](const QueueItem& a, const QueueItem& b) {
            return QueueItemLess(a, b, false);
        });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_QueueSort)->Unit(benchmark::kMicrosecond);

// The peer: the same items sorted by std::sort on their plain keys.
void BM_StdSortSameKeys(benchmark::State& state) {
    const std::vector<QueueItem> items = AddedItems();
    std::vector<QueueItem> work;
    for (auto _ : state) {
        work = items;
        std::sort(work.begin(), work.end(), [](const QueueItem& a, const QueueItem& b) {
            // Flags decide first, then key1, then key2: an item with flags 0 and key1 9 comes
            // before one with flags 1 and key1 2. Items equal in all three may end up in any
            // order, since std::sort is not stable.
            if (a.flags != b.flags) {
                return a.flags < b.flags;
            }
            if (a.key1 != b.key1) {
                return a.key1 < b.key1;
            }
            return a.key2 < b.key2;
        });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StdSortSameKeys)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
