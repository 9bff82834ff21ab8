// A missing key searched through archetype layers. Yardstick: a plain chain, one parent per
// level. Against it, each level naming the level below twice (one archetype file listed twice),
// which reaches the same layers through 2^depth paths: the search is to cost about what the
// chain of the same layers costs, not double with every level.
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyMapFactory.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

KRIntrusivePointer<IKRPropertyContainer> BuildLayers(int64_t depth, int32_t copies) {
    PropertyMapFactory factory;
    KRIntrusivePointer<KRPropertyMap> bottom;
    bottom.AssignFrom(factory.CreateWithPropertyMapName(0));
    KRPropertyMap::SetInt(*bottom, StringToken("Legs"), 4);
    KRIntrusivePointer<IKRPropertyContainer> level(bottom.Get());
    for (int64_t i = 0; i < depth; ++i) {
        KRIntrusivePointer<LayeredPropertyMap> next(
            new LayeredPropertyMap(UnicodeStringToken(u"archetype")));
        KRPropertyMap::SetInt(*next->GetOwnMap(), StringToken("Level"), static_cast<int32_t>(i));
        for (int32_t c = 0; c < copies; ++c) {
            next->AddParent(level.Get());
        }
        level = KRIntrusivePointer<IKRPropertyContainer>(next.Get());
    }
    return level;
}

void SearchMissingKey(benchmark::State& state, int32_t copies) {
    const KRIntrusivePointer<IKRPropertyContainer> top = BuildLayers(state.range(0), copies);
    const StringToken missing("NotInAnyLayer");
    for (auto _ : state) {
        benchmark::DoNotOptimize(top->Get(missing));
    }
}

void BM_LayeredChainMissingKey(benchmark::State& state) {
    SearchMissingKey(state, 1);
}
BENCHMARK(BM_LayeredChainMissingKey)->Arg(8)->Arg(16)->Arg(24);

void BM_LayeredFanOutMissingKey(benchmark::State& state) {
    SearchMissingKey(state, 2);
}
BENCHMARK(BM_LayeredFanOutMissingKey)->Arg(8)->Arg(16)->Arg(24);

} // namespace

BENCHMARK_MAIN();
