// Bodies that interpenetrate and bodies that leave: crates dropped all at one place, stepped
// at 1/30 s, with the world's pair count and the process's peak resident size; and the time
// to remove every body of a resting field of crates, against building the same world alone.
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

using amv::physics::Body;
using amv::physics::BodyDesc;
using amv::physics::MotionType;
using amv::physics::PhysRef;
using amv::physics::Shape;
using amv::physics::Vec3;

constexpr float kPileStep = 1.0f / 30.0f;

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Crates {
    // count crates, at one point when piled, else side by side on the ground, 1 cm apart, each
    // paired with the ground and its eight neighbours.
    Crates(int count, bool piled) {
        BodyDesc ground;
        ground.shape = Shape::MakeBox({500, 1, 500});
        ground.motion = MotionType::Fixed;
        ground.transform = amv::physics::TranslationOf({0, -1, 0});
        bodies.push_back(Body::Create(ground));
        const PhysRef<Shape> crate = Shape::MakeBox({0.4f, 0.4f, 0.4f});
        const int side = 100;
        for (int i = 0; i < count; ++i) {
            BodyDesc desc;
            desc.shape = crate;
            desc.mass = 20.0f;
            const Vec3 at = piled ? Vec3{0, 2, 0}
                                  : Vec3{0.81f * static_cast<float>(i % side - side / 2), 0.4f,
                                         0.81f * static_cast<float>(i / side - side / 2)};
            desc.transform = amv::physics::TranslationOf(at);
            bodies.push_back(Body::Create(desc));
        }
        for (PhysRef<Body>& body : bodies) {
            world.AddBody(*body);
        }
    }
    amv::physics::World world;
    std::vector<PhysRef<Body>> bodies;
};

// 60 steps of a pile; the peak resident size is the process's, so run one size per process
// (--benchmark_filter) to read it for that size alone.
void BM_InterpenetratingPile(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    int64_t pairs = 0;
    for (auto _ : state) {
        Crates pile(count, true);
        for (int i = 0; i < 60; ++i) {
            pile.world.Step(kPileStep);
        }
        pairs = pile.world.GetPairCount();
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

// Every body of a resting field removed one by one, as a setting's teardown does.
void BM_RemoveEveryBody(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    int64_t pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto field = std::make_unique<Crates>(count, false);
        field->world.Step(kPileStep);
        pairs = field->world.GetPairCount();
        state.ResumeTiming();
        for (PhysRef<Body>& body : field->bodies) {
            field->world.RemoveBody(*body);
        }
        state.PauseTiming();
        field.reset();
        state.ResumeTiming();
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}

BENCHMARK(BM_InterpenetratingPile)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveEveryBody)->Arg(1000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
