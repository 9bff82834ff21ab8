// The behaviour component beside its floors: 20 sample animals' graph update and pose update a
// frame against the runtime's bare update and generate of the same graphs; and stepping 12
// control points' curve by arc length against evaluating the same parameters.
#include "animation/character/BehaviorCharacter.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/component/AnimalBehaviorComponent.h"
#include "animation/nodes/KRBSplineUtils.h"
#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRMessageManager.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "tests/animation/SampleDataAssets.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kAnimals = 20;
constexpr float kFrame = 1.0f / 30.0f;

// Loads one animal and clones the rest, so both benchmarks run the same graphs. The members' order
// matters: they are destroyed from the last up, so the components go before the characters and the
// message manager whose addresses they were set up with.
struct Herd {
    SampleDataAssets assets;
    KRMessageManager messages;
    std::vector<KRIntrusivePointer<BehaviorCharacter>> characters;
    std::vector<KRIntrusivePointer<BehaviorComponent>> components;
    std::vector<Matrix44> worlds;

    explicit Herd(bool withComponents) {
        const ResourceHandle project = assets.Request(
            u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
        KRIntrusivePointer<BehaviorCharacter> first(new BehaviorCharacter(project));
        first->Load(assets, u"Actors/SampleAnimal", u"SampleAnimal_",
                    StringToken("SampleAnimalGraph"), EntityHandle());
        for (int i = 0; i < kAnimals; ++i) {
            // Animal 0 is the loaded character itself and the other 19 are clones of it, so the
            // herd holds 20 characters and no spare pattern.
            KRIntrusivePointer<BehaviorCharacter> character(
                i == 0 ? first.Get() : first->Clone(assets, EntityHandle(), false));
            characters.push_back(character);
            Matrix44 world;
            // The animals stand 3 units apart along x, from 0 to 57.
            world.Translation(static_cast<float>(i) * 3.0f, 0.0f, 0.0f);
            worlds.push_back(world);
            if (withComponents) {
                // The setup carries plain pointers. The herd's own members keep the character and
                // the message manager alive for as long as the component may use them.
                BehaviorComponentSetup setup;
                setup.messages = &messages;
                setup.character = character.Get();
                components.push_back(MakeBehaviorComponent(setup));
                // Sets the animal walking before timing starts. The floor sends the same event to
                // its bare graphs; without that the two would time different states.
                components.back()->SendEventByName("StartWalk");
            }
        }
    }
};

void BM_ComponentFrame(benchmark::State& state) {
    Herd herd(true);
    for (auto _ : state) {
        for (int i = 0; i < kAnimals; ++i) {
            // Update comes first and UpdatePose follows with the same frame time, so the pose
            // belongs to the frame just advanced. Each animal gets its own world matrix.
            herd.components[static_cast<size_t>(i)]->Update(kFrame);
            herd.components[static_cast<size_t>(i)]->UpdatePose(
                kFrame, herd.worlds[static_cast<size_t>(i)]);
        }
        benchmark::DoNotOptimize(herd.worlds.data());
    }
}
BENCHMARK(BM_ComponentFrame)->Unit(benchmark::kMicrosecond);

// Floor: the runtime alone updates and generates the same graphs.
void BM_BareGraphFrame(benchmark::State& state) {
    // Built without components, so this function alone activates and drives the graphs.
    Herd herd(false);
    // Each animal keeps its own context from activation through every later frame.
    std::vector<amv::behavior::Context> contexts(kAnimals);
    std::vector<amv::behavior::GeneratorOutput> outputs(kAnimals);
    for (int i = 0; i < kAnimals; ++i) {
        BehaviorCharacter& character = *herd.characters[static_cast<size_t>(i)];
        contexts[static_cast<size_t>(i)].character = character.GetCharacter();
        // The bone count comes from the character's own pose, so the output fits whatever skeleton
        // the sample has.
        const size_t bones = character.GetCharacter()->GetPose().size();
        outputs[static_cast<size_t>(i)].Size(bones, 0, 0, 0);
        amv::behavior::BehaviorGraph& graph = *character.GetBehaviorGraph();
        // The graph is activated before it is sent the event, so StartWalk reaches a graph that is
        // already running. Neither step is timed.
        graph.Activate(contexts[static_cast<size_t>(i)]);
        // The name is looked up in this graph to get the id that HandleEvent takes, once per
        // animal and outside the loop.
        graph.HandleEvent(contexts[static_cast<size_t>(i)],
                          {graph.FindEvent("StartWalk"), nullptr});
    }
    for (auto _ : state) {
        for (int i = 0; i < kAnimals; ++i) {
            amv::behavior::BehaviorGraph& graph =
                *herd.characters[static_cast<size_t>(i)]->GetBehaviorGraph();
            graph.Update(contexts[static_cast<size_t>(i)], kFrame);
            // The outputs are reused every frame, so the old pose is marked stale between Update
            // and Generate.
            outputs[static_cast<size_t>(i)].Invalidate();
            graph.Generate(contexts[static_cast<size_t>(i)], outputs[static_cast<size_t>(i)]);
        }
        benchmark::DoNotOptimize(outputs.data());
    }
}
BENCHMARK(BM_BareGraphFrame)->Unit(benchmark::kMicrosecond);

// Lays out a flat, winding curve: z goes from 0 to 11 in whole units while x swings within 3 units
// either side. Point 3, for example, has a = 1.5 and lies at about (2.99, 0, 3). Both spline
// benchmarks use it, so they walk the same curve.
void TwelvePoints(KRBSplineUtils& spline) {
    std::vector<AnimVec3> points;
    for (int i = 0; i < 12; ++i) {
        const float a = static_cast<float>(i) * 0.5f;
        points.push_back({std::sin(a) * 3.0f, 0.0f, static_cast<float>(i)});
    }
    spline.setControlPoints(points);
}

// The parameter runs from 0 to 1, so crossing the whole curve takes about 2,000 of these steps.
constexpr float kStepParameter = 0.0005f;
constexpr float kWalk = 0.04f; // one frame at 1.2 units a second

void BM_AdvanceByDistance(benchmark::State& state) {
    KRBSplineUtils spline;
    TwelvePoints(spline);
    float u = 0.0f;
    AnimVec3 position;
    AnimVec3 tangent;
    float travelled = 0.0f;
    for (auto _ : state) {
        // The returned parameter is fed back in, so each iteration carries on where the last one
        // stopped and the time is an average over the whole curve.
        u = spline.advanceByDistance(u, kStepParameter, kWalk, position, tangent, travelled);
        // At the end of the curve the walk starts again from 0, which lets the benchmark run for
        // any number of iterations.
        if (u >= 1.0f) {
            u = 0.0f;
        }
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_AdvanceByDistance);

// Floor: the evaluations the walk makes (its start, each step, the point it backs up to).
void BM_EvaluateSameParameters(benchmark::State& state) {
    KRBSplineUtils spline;
    TwelvePoints(spline);
    float u = 0.0f;
    AnimVec3 position;
    AnimVec3 tangent;
    float travelled = 0.0f;
    // One list of parameters for each advance, gathered before timing so that the loop below does
    // nothing but evaluate them.
    std::vector<std::vector<float>> walks;
    // Follows the curve once from start to end. It finishes because each advance returns a larger
    // parameter, until 1 is reached.
    while (u < 1.0f) {
        const float next =
            spline.advanceByDistance(u, kStepParameter, kWalk, position, tangent, travelled);
        std::vector<float> parameters{u};
        // Goes up to one step beyond the result, because the walk passes its distance before
        // backing up. From u = 0 with next = 0.0012 the list is 0, 0.0005, 0.001, 0.0015 and then
        // 0.0012.
        for (float t = std::min(u + kStepParameter, 1.0f); t <= next + kStepParameter;
             t += kStepParameter) {
            parameters.push_back(t);
        }
        parameters.push_back(next);
        walks.push_back(std::move(parameters));
        u = next;
    }
    size_t walk = 0;
    for (auto _ : state) {
        for (const float t : walks[walk]) {
            spline.evaluate(t, position, tangent);
            benchmark::DoNotOptimize(position);
        }
        // One list an iteration matches one advance in BM_AdvanceByDistance. After the last list
        // it returns to the first, as that benchmark returns to 0.
        walk = walk + 1 < walks.size() ? walk + 1 : 0;
    }
}
BENCHMARK(BM_EvaluateSameParameters);

} // namespace

BENCHMARK_MAIN();
