// The modifier pass over a layer's particles and cone emission. The pass is measured the way
// the layer runs it (ranges of 100, every modifier per range), beside one modifier over all
// particles at a time and a plain struct-of-arrays loop of the same arithmetic (the floor).

#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleModifier.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Five modifiers and a cone emitter share one ParticleDataBlock owned by BenchLayer. ModifierSet
// binds them, lays the block out, emits once and initialises the particles, all outside the timed
// loops. A timed frame clears the kill list, calls BeginFrame on a modifier before its Process,
// and leaves the records as they are, so ages and positions run on from one iteration to the next.
// Emission is timed on its own, by rewinding the layer's count so that the same records are filled
// again.
constexpr uint32_t kParticles = 10000;
constexpr uint32_t kRange = 100;
constexpr float kStep = 1.0f / 60.0f;

class BenchLayer final : public IParticleLayer {
public:
    uint32_t AllocateParticle() override {
        if (count >= block.GetCapacity()) {
            // Rounds up to the next hundred strictly above count: a full block of 1,000 asks for
            // 1,100, so the index returned below lies within the new capacity.
            block.Layout((count / 100 + 1) * 100);
        }
        return count++;
    }

    ParticleDataBlock block;
    uint32_t count = 0;
};

struct ModifierSet {
    AgeModifier age;
    VelocityModifier velocity;
    GravityModifier gravity;
    FadeModifier fade;
    SizeModifier size;
    BenchLayer layer;
    ConeEmitter cone;

    ModifierSet() {
        // Binding comes before Layout, and attributes such as life are looked up only after it,
        // once the records have their final shape.
        for (ParticleModifier* modifier : Ordered()) {
            modifier->Bind(&layer.block);
        }
        cone.Bind(&layer.block);
        layer.block.Layout(kParticles);
        cone.ratetospawn = static_cast<float>(kParticles);
        cone.Emit(1.0f, layer);
        for (uint32_t i = 0; i < layer.count; ++i) {
            for (ParticleModifier* modifier : Ordered()) {
                modifier->InitParticle(i, kStep);
            }
            // Long lives keep the population steady while it is measured.
            layer.block.FindAttribute("life")->Float(i) = 1e9f;
        }
    }

    // Age comes first because fade and size work from the time it derives, as in the plain loop
    // below; velocity precedes gravity, so a particle moves by its old speed before that speed
    // changes. The pointers lead into this set and die with it.
    std::vector<ParticleModifier*> Ordered() { return {&age, &fade, &velocity, &gravity, &size}; }
};

void BM_ProcessInRanges(benchmark::State& state) {
    ModifierSet set;
    const std::vector<ParticleModifier*> modifiers = set.Ordered();
    ParticleKillList kills;
    for (auto _ : state) {
        kills.Clear();
        // Once per frame for each modifier, not once per range: 10,000 particles make 100 ranges
        // but one BeginFrame.
        for (ParticleModifier* modifier : modifiers) {
            modifier->BeginFrame(kStep);
        }
        for (uint32_t first = 0; first < set.layer.count; first += kRange) {
            // The last range is shortened when the count is no multiple of 100: 250 particles
            // would give 100, 100 and 50.
            const uint32_t count = std::min(kRange, set.layer.count - first);
            for (ParticleModifier* modifier : modifiers) {
                modifier->Process(kStep, first, count, kills);
            }
        }
        benchmark::DoNotOptimize(set.layer.block.GetRecords());
    }
    state.SetItemsProcessed(state.iterations() * set.layer.count);
}
BENCHMARK(BM_ProcessInRanges);

void BM_ProcessModifierAtATime(benchmark::State& state) {
    ModifierSet set;
    const std::vector<ParticleModifier*> modifiers = set.Ordered();
    ParticleKillList kills;
    for (auto _ : state) {
        kills.Clear();
        for (ParticleModifier* modifier : modifiers) {
            modifier->BeginFrame(kStep);
            modifier->Process(kStep, 0, set.layer.count, kills);
        }
        benchmark::DoNotOptimize(set.layer.block.GetRecords());
    }
    state.SetItemsProcessed(state.iterations() * set.layer.count);
}
BENCHMARK(BM_ProcessModifierAtATime);

// The same arithmetic over plain arrays: age, time, position, velocity, alpha, size.
void BM_PlainArrays(benchmark::State& state) {
    // With lives of 1e9 the kill branch is tested but not taken, and time stays close to zero: the
    // first step gives (1/60) / 1e9, about 1.7e-11.
    std::vector<float> age(kParticles, 0.0f), life(kParticles, 1e9f), time(kParticles, 0.0f);
    std::vector<float> px(kParticles), py(kParticles), pz(kParticles);
    std::vector<float> vx(kParticles, 1.0f), vy(kParticles, 2.0f), vz(kParticles, 3.0f);
    std::vector<float> alpha(kParticles), size(kParticles), initsize(kParticles, 1.0f);
    const Envelope4 fade{{0.0f, 0.75f, 1.0f, 0.0f}, {0.1f, 0.5f}};
    const Envelope4 grow{{0.0f, 0.5f, 0.75f, 1.0f}, {0.25f, 0.5f}};
    std::vector<uint32_t> kills;
    for (auto _ : state) {
        kills.clear();
        for (uint32_t i = 0; i < kParticles; ++i) {
            const float a = age[i] + kStep;
            if (life[i] < a) {
                kills.push_back(i);
                continue;
            }
            age[i] = a;
            time[i] = a / life[i];
        }
        for (uint32_t i = 0; i < kParticles; ++i) {
            alpha[i] = fade.Evaluate(time[i]);
        }
        for (uint32_t i = 0; i < kParticles; ++i) {
            px[i] += vx[i] * kStep;
            py[i] += vy[i] * kStep;
            pz[i] += vz[i] * kStep;
        }
        // -9 / 60 is -0.15 per step, applied after the move, so the first step moves y by 2/60 and
        // leaves vy at 1.85.
        const float change = -9.0f * kStep;
        for (uint32_t i = 0; i < kParticles; ++i) {
            vy[i] += change;
        }
        for (uint32_t i = 0; i < kParticles; ++i) {
            size[i] = grow.Evaluate(time[i]) * initsize[i];
        }
        benchmark::DoNotOptimize(px.data());
        benchmark::DoNotOptimize(alpha.data());
        benchmark::DoNotOptimize(size.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PlainArrays);

void BM_ConeEmission(benchmark::State& state) {
    ConeEmitter cone;
    cone.ratetospawn = 1000.0f;
    BenchLayer layer;
    cone.Bind(&layer.block);
    // Room for the 1,000 particles of one step, so that growing the block stays out of the timing.
    layer.block.Layout(1000);
    for (auto _ : state) {
        layer.count = 0; // reuse the records: each step emits 1,000 particles
        cone.Emit(1.0f, layer);
        benchmark::DoNotOptimize(layer.block.GetRecords());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ConeEmission);

} // namespace

BENCHMARK_MAIN();
