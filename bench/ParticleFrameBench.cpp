// A headless frame's particle work and its two inner loops, each beside its yardstick:
// - Update + Render of 20 systems of 500 live particles each (spawning, ageing, moving, fading,
//   sorted back to front and queued; with and without writing the queued quads), against the
//   1 ms that a headless frame may spend on particles (report the time / 1 ms);
// - the back-to-front sort of 10,000 particles against std::sort of the same (index, distance)
//   pairs (the floor: the records themselves move in ours);
// - filling 10,000 billboards (vertices and indices) against memcpy of the same bytes.
#include "NullQueueObjects.h"
#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "core/xml/KRUXMLDocument.h"
#include "render/particles/BillboardRenderer.h"
#include "render/particles/ParticleAttribute.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleDistanceSorter.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Three fixtures feed the benchmarks. Frame parses a small XML definition, places twenty instances
// before a camera and updates them until births and deaths balance; a timed frame then runs
// Update, clears the queue and calls Render, in that order, and one variant also writes the quads
// of the resulting batches. SortBlock keeps a byte copy of its scattered records so that each sort
// starts from the same disorder. FillBlock holds random particles and output buffers of the size
// the memcpy yardstick copies.
constexpr int kSystems = 20;
constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kSortCount = 10000;
constexpr uint32_t kFillCount = 10000;
// Size of one vertex in the output buffers. FillVertices receives a bare pointer without a length,
// so this must be no smaller than the vertex the renderer writes.
constexpr size_t kVertexBytes = 24;

// Reports the same 1/60 s whatever the real time, so the number of updates alone decides how far
// the simulation has come and slow machines simulate the same frames.
class StepClock final : public FrameClock {
public:
    StepClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return kStep; }
};

// 250 particles a second that live 2 s: 500 alive once the first two seconds have passed.
constexpr const char* kSmoke = R"(<layer>
  <emitter name="Cone"><param id="8">250</param><param id="4">1</param><param id="5">2</param>
    <param id="13">0,0,-1</param></emitter>
  <modifier name="Age"><param id="0">2</param><param id="1">2</param></modifier>
  <modifier name="Velocity"/>
  <modifier name="Gravity"><param id="0">-0.5</param></modifier>
  <modifier name="Fade"/>
  <modifier name="Size"/>
  <renderer name="Basic"><param id="5">true</param></renderer>
</layer>)";

// Twenty systems in front of a camera, run until each holds its 500 particles.
struct Frame {
    Frame() {
        KRUXMLDocument document;
        document.Parse(kSmoke);
        definition.ReadDocument(document, nullptr);
        for (int i = 0; i < kSystems; ++i) {
            KRIntrusivePointer<ParticleSystemInstance> instance = definition.CreateInstance();
            Matrix44 place;
            // Five columns 4 apart, centred on x = 0, and four rows 3 apart in height: system 7
            // has column 2 and row 1, so it stands at x = 0, z = 3.
            place.Translation(static_cast<float>(i % 5) * 4.0f - 8.0f, 0.0f,
                              static_cast<float>(i / 5) * 3.0f);
            instance->SetTransform(place);
            for (ParticleLayer* layer : instance->GetLayers()) {
                // The cast is unchecked and holds because the one layer in kSmoke names the Basic
                // renderer. Changing that name means changing the casts here and in FillQueued.
                static_cast<BasicRenderer*>(layer->GetRenderer())->SetMaterial(&material);
            }
            manager.AddInstance(instance.Get());
            instances.push_back(instance);
        }
        // The systems lie in the plane y = 0, with x from -8 to 8 and z from 0 to 9; the eye
        // stands 30 units in front of them, with z as up.
        camera.LookAt({0.0f, -30.0f, 6.0f}, {0.0f, 0.0f, 6.0f}, {0.0f, 0.0f, 1.0f}, true);
        camera.Apply();
        // 180 steps of 1/60 s are 3 s, one second beyond the 2 s life, so the count has settled at
        // about 250 * 2 = 500 per system, 10,000 in all, before timing starts.
        for (int i = 0; i < 180; ++i) {
            manager.Update();
        }
    }

    // Counts what is alive now rather than what the definition promises, so the reported counter
    // shows whether the population is really the intended one.
    uint32_t LiveParticles() const {
        uint32_t count = 0;
        for (const auto& instance : instances) {
            for (ParticleLayer* layer : instance->GetLayers()) {
                count += layer->GetParticleCount();
            }
        }
        return count;
    }

    // What drawing the queue asks of the renderers: every queued quad written.
    void FillQueued(std::vector<uint8_t>& vertices, std::vector<uint16_t>& indices) {
        // Must follow Render, whose batches it reads. Each batch is written from the start of the
        // same two buffers, overwriting the one before, so only the cost of writing is kept and
        // not the result.
        for (const auto& instance : instances) {
            for (ParticleLayer* layer : instance->GetLayers()) {
                auto* renderer = static_cast<BasicRenderer*>(layer->GetRenderer());
                for (const ParticleRenderBatch& batch : renderer->GetBatches()) {
                    const uint32_t count = batch.GetParticleCount();
                    // The buffers grow to the largest batch and never shrink, so later frames
                    // seldom allocate. A batch of 500 needs 500 * 4 * 24 = 48,000 vertex bytes and
                    // 3,000 indices.
                    vertices.resize(std::max<size_t>(vertices.size(), count * 4 * kVertexBytes));
                    indices.resize(std::max<size_t>(indices.size(), count * 6));
                    renderer->FillVertices(batch.GetFirstParticle(), count, vertices.data(),
                                           batch.GetTransform());
                    renderer->FillIndices(batch.GetFirstParticle(), count, 0, indices.data());
                }
            }
        }
    }

    // Declaration order matters: the clock exists before the manager that takes its address, and
    // context and ids before the queue. Destruction runs backwards, so the instances release their
    // layers while the material and the manager are still there.
    StepClock clock;
    ParticleManager manager{&clock};
    ParticleSystemDef definition{UnicodeStringToken(u"bench.psys")};
    NullMaterial material{nullptr, true};
    std::vector<KRIntrusivePointer<ParticleSystemInstance>> instances;
    PerspectiveRenderCamera camera;
    NullContext context;
    ParamBlockIdAllocator ids;
    RenderQueue queue{&context, &ids, nullptr};
};

void FrameCounters(benchmark::State& state, const Frame& frame) {
    // Called after the timed loop. Since a frame clears the queue before Render and not after it,
    // the items of the last frame are still there to be counted.
    state.counters["particles"] = frame.LiveParticles();
    state.counters["queued"] = static_cast<double>(frame.queue.GetItems().size());
}

void BM_UpdateRender20x500(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) {
        frame.manager.Update();
        // Without this the queue would gather the items of every earlier iteration, and both the
        // time and the queued counter would climb with the iteration count.
        frame.queue.Clear();
        frame.manager.Render(&frame.queue, &frame.camera);
        benchmark::ClobberMemory();
    }
    FrameCounters(state, frame);
}
BENCHMARK(BM_UpdateRender20x500)->Unit(benchmark::kMicrosecond);

void BM_UpdateRenderFill20x500(benchmark::State& state) {
    Frame frame;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    for (auto _ : state) {
        frame.manager.Update();
        frame.queue.Clear();
        frame.manager.Render(&frame.queue, &frame.camera);
        frame.FillQueued(vertices, indices);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    FrameCounters(state, frame);
}
BENCHMARK(BM_UpdateRenderFill20x500)->Unit(benchmark::kMicrosecond);

// 10,000 particles scattered through a 100-unit cube.
struct SortBlock {
    SortBlock() {
        // Bind and the two requests come before Layout, which fixes the record; the position
        // attribute is looked up afterwards. Color and size are not needed for the distance, but
        // make the records that have to be moved larger.
        sorter.Bind(&block);
        block.RequestColor("color");
        block.RequestFloat("size");
        block.Layout(kSortCount);
        position = block.FindAttribute("position");
        // A fixed seed gives the same scatter on every run and to both sort benchmarks.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
        for (uint32_t i = 0; i < kSortCount; ++i) {
            float* p = position->Floats(i);
            p[0] = spread(random);
            p[1] = spread(random);
            p[2] = spread(random);
        }
        // The product is taken as size_t so that it cannot wrap in 32 bits.
        unsorted.assign(block.GetRecords(), block.GetRecords() + static_cast<size_t>(kSortCount) *
                                                                     block.GetRecordSize());
    }
    // Puts the unsorted bytes back. Without it, every iteration after the first would sort
    // particles already in order. It relies on the block keeping the layout it had when the copy
    // was made.
    void Shuffle() { std::memcpy(block.GetRecords(), unsorted.data(), unsorted.size()); }

    ParticleDataBlock block;
    ParticleDistanceSorter sorter;
    ParticleAttribute* position = nullptr;
    std::vector<uint8_t> unsorted;
    const Vector3 eye{0.0f, -120.0f, 10.0f};
};

void BM_DistanceSort10000(benchmark::State& state) {
    SortBlock sort;
    for (auto _ : state) {
        // The restore copies every record, so it is kept out of the measured time.
        state.PauseTiming();
        sort.Shuffle();
        state.ResumeTiming();
        sort.sorter.SortByDistance(kSortCount, sort.eye);
        benchmark::DoNotOptimize(sort.block.GetRecords());
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}
BENCHMARK(BM_DistanceSort10000)->Unit(benchmark::kMicrosecond);

void BM_StdSortPairs10000(benchmark::State& state) {
    SortBlock sort;
    std::vector<ParticleDistanceSorter::Pair> pairs(kSortCount);
    for (uint32_t i = 0; i < kSortCount; ++i) {
        const float* p = sort.position->Floats(i);
        // Squared distances order the same way as distances and save the square root. A particle
        // at (0, 0, 10) is 120 from the eye and gets 14,400; one at (0, -50, 10) gets 4,900 and
        // comes later.
        const Vector3 d = sort.eye - Vector3(p[0], p[1], p[2]);
        pairs[i] = {i, d.LengthSquared()};
    }
    std::vector<ParticleDistanceSorter::Pair> work;
    for (auto _ : state) {
        state.PauseTiming();
        // Copying into the existing vector reuses its storage after the first iteration.
        work = pairs;
        state.ResumeTiming();
        std::sort(work.begin(), work.end(),
                  [](const ParticleDistanceSorter::Pair& a, const ParticleDistanceSorter::Pair& b) {
                      // Greater-than puts the farthest first. It must stay strict: std::sort
                      // requires that equal elements compare false both ways.
                      return a.distanceSquared > b.distanceSquared;
                  });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}
BENCHMARK(BM_StdSortPairs10000)->Unit(benchmark::kMicrosecond);

// 10,000 coloured, tiled particles bound to a basic renderer.
struct FillBlock {
    FillBlock() {
        // Bind, Layout, Link, in that order; the attributes are fetched and filled only once the
        // records exist.
        renderer.Bind(&block);
        block.Layout(kFillCount);
        renderer.Link(nullptr);
        ParticleAttribute* position = block.FindAttribute("position");
        ParticleAttribute* color = block.FindAttribute("color");
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (uint32_t i = 0; i < kFillCount; ++i) {
            float* p = position->Floats(i);
            float* c = color->Floats(i);
            for (int k = 0; k < 3; ++k) {
                p[k] = unit(random) * 10.0f;
            }
            for (int k = 0; k < 4; ++k) {
                c[k] = unit(random);
            }
        }
    }

    ParticleDataBlock block;
    BasicRenderer renderer;
    // 960,000 vertex bytes here and 60,000 indices of 2 bytes below. The 40,000 vertices can still
    // be numbered in 16 bits; beyond 16,384 quads they could not.
    std::vector<uint8_t> vertices = std::vector<uint8_t>(kFillCount * 4 * kVertexBytes);
    std::vector<uint16_t> indices = std::vector<uint16_t>(kFillCount * 6);
};

void BM_FillBillboards10000(benchmark::State& state) {
    FillBlock fill;
    for (auto _ : state) {
        // No transform is passed here, unlike in FillQueued, which hands over that of the batch.
        fill.renderer.FillVertices(0, kFillCount, fill.vertices.data(), nullptr);
        fill.renderer.FillIndices(0, kFillCount, 0, fill.indices.data());
        benchmark::DoNotOptimize(fill.vertices.data());
        benchmark::DoNotOptimize(fill.indices.data());
    }
    // Counts vertices and indices together, 960,000 + 120,000 = 1,080,000 bytes per iteration, the
    // same sum as the memcpy yardstick, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(fill.vertices.size() + fill.indices.size() * 2));
}
BENCHMARK(BM_FillBillboards10000)->Unit(benchmark::kMicrosecond);

void BM_MemcpySameBytes(benchmark::State& state) {
    // The contents are constant because the cost of memcpy depends on the sizes, which repeat
    // those of FillBlock.
    const std::vector<uint8_t> vertexSource(kFillCount * 4 * kVertexBytes, 0x5A);
    const std::vector<uint16_t> indexSource(kFillCount * 6, 7);
    std::vector<uint8_t> vertices(vertexSource.size());
    std::vector<uint16_t> indices(indexSource.size());
    for (auto _ : state) {
        std::memcpy(vertices.data(), vertexSource.data(), vertices.size());
        std::memcpy(indices.data(), indexSource.data(), indices.size() * 2);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(vertices.size() + indices.size() * 2));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
