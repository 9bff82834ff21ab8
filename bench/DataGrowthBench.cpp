// How the cost of building a light rig's times of day and a morph space's targets grows with
// their number: each case runs at four sizes, doubling, and the per-item time shows whether the
// growth is linear (the fitted complexity is printed after each case).
//   - a rig file whose times of day come latest first, with a light keyed at every one of them;
//   - the same file with its times of day in order;
//   - targets added to a morph space in the reverse of their tokens' order, against the
//     yardstick of appending the same targets to a plain vector.
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/lighting/LightRig.h"
#include "render/morph/MorphSpaceResource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string RigText(int64_t count, bool latestFirst) {
    std::string tods;
    std::string keys;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t t = latestFirst ? count - 1 - i : i;
        const std::string name = "tod" + std::to_string(t);
        tods += "<" + name + " t=\"" + std::to_string(t) + "\" ambient=\"0.5 0.5 0.5\"/>";
        keys += "<" + name + " intensity=\"2\"/>";
    }
    return "<objectLights><tods>" + tods + "</tods><lights><sun>" + keys +
           "</sun></lights></objectLights>";
}

void LoadRig(benchmark::State& state, bool latestFirst) {
    const std::string text = RigText(state.range(0), latestFirst);
    KRUXMLDocument document;
    if (!document.Parse(text.c_str())) {
        state.SkipWithError("the rig does not parse");
        return;
    }
    const KRUXMLNode* node = document.FirstChildElement("objectLights");
    const KRUXMLElement* root = node != nullptr ? node->ToElement() : nullptr;
    for (auto _ : state) {
        LightRigData rig;
        benchmark::DoNotOptimize(rig.LoadFromXml(*root));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RigLatestFirst(benchmark::State& state) {
    LoadRig(state, true);
}
void BM_RigInOrder(benchmark::State& state) {
    LoadRig(state, false);
}

// Tokens made in order lie in their order; the targets come in the reverse of it.
std::vector<StringToken> Names(int64_t count) {
    std::vector<StringToken> names;
    names.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        names.emplace_back(("target" + std::to_string(i)).c_str());
    }
    std::sort(names.begin(), names.end());
    std::reverse(names.begin(), names.end());
    return names;
}

void BM_MorphTargetsReversed(benchmark::State& state) {
    const std::vector<StringToken> names = Names(state.range(0));
    const StringToken group("body");
    for (auto _ : state) {
        MorphSpaceResource space(u"bench.morph");
        for (const StringToken& name : names) {
            space.Add(group, name, std::make_unique<MorphTargetList>());
        }
        benchmark::DoNotOptimize(space.TargetCount(group));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The yardstick: the same targets appended to a plain vector.
void BM_MorphTargetsPlainVector(benchmark::State& state) {
    const std::vector<StringToken> names = Names(state.range(0));
    for (auto _ : state) {
        std::vector<std::pair<StringToken, std::unique_ptr<MorphTargetList>>> targets;
        for (const StringToken& name : names) {
            targets.emplace_back(name, std::make_unique<MorphTargetList>());
        }
        benchmark::DoNotOptimize(targets.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_RigLatestFirst)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_RigInOrder)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_MorphTargetsReversed)
    ->Arg(6250)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_MorphTargetsPlainVector)
    ->Arg(6250)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
