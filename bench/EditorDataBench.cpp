// Opening the animal editor over a large layout: a fresh layout object, then for each of the
// animal's part selections the lookups the editor model makes (the part's morph name and level,
// its attachment, the texture group), as many selections as the layout has parts.

#include "progression/economy/ProgressionData.h"
#include "progression/editor/EditorData.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// `parts[i]` and `groups[i]` come from the same pass of MakeLayout, so both vectors have the same
// length and the benchmark can index them with one `i`.
struct Layout {
    KRIntrusivePointer<IKRPropertyContainer> map;
    std::vector<StringToken> parts;
    std::vector<StringToken> groups;
};

// Builds one category, Body, holding two lists of `count` entries. With `count` 2, the parts are
// Part0 and Part1, their morphs Morph0 and Morph1, and the texture groups Coat0 and Coat1.
Layout MakeLayout(int count) {
    Layout layout;
    KRIntrusivePointer<KRPropertyVector> parts(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyVector> groups(new KRPropertyVector());
    // One buffer serves all three names of a pass. The longest, "Morph" with ten digits and the
    // terminator, needs 16 of the 32 bytes.
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "Part%d", i);
        layout.parts.emplace_back(name);
        KRIntrusivePointer<IKRPropertyContainer> part = NewDataMap();
        KRPropertyMap::SetStringToken(*part, StringToken("EditorPartName"), layout.parts.back());
        KRIntrusivePointer<IKRPropertyContainer> morph = NewDataMap();
        std::snprintf(name, sizeof name, "Morph%d", i);
        KRPropertyMap::SetStringToken(*morph, StringToken("EditorMorphName"), StringToken(name));
        KRPropertyMap::SetFloat(*morph, StringToken("EditorMorphEffectLevel"), 0.5f);
        KRPropertyMap::SetMapValue(*part, StringToken("EditorBaseMorph"), morph.Get());
        AppendListMap(*parts, part.Get());
        std::snprintf(name, sizeof name, "Coat%d", i);
        layout.groups.emplace_back(name);
        KRIntrusivePointer<IKRPropertyContainer> group = NewDataMap();
        KRPropertyMap::SetStringToken(*group, StringToken("EditorTextureName"),
                                      layout.groups.back());
        AppendListMap(*groups, group.Get());
    }
    KRIntrusivePointer<IKRPropertyContainer> category = NewDataMap();
    // Has to stay the same name as the `body` token in the benchmark, which is the category each
    // lookup asks for.
    KRPropertyMap::SetStringToken(*category, StringToken("EditorCategoryName"),
                                  StringToken("Body"));
    KRPropertyMap::SetObject(*category, StringToken("EditorPartList"), parts.Get());
    KRPropertyMap::SetObject(*category, StringToken("EditorTextureGroupList"), groups.Get());
    KRIntrusivePointer<KRPropertyVector> categories(new KRPropertyVector());
    AppendListMap(*categories, category.Get());
    layout.map = NewDataMap();
    KRPropertyMap::SetObject(*layout.map, StringToken("EditorCategoryList"), categories.Get());
    return layout;
}

void BM_EditorOpenLookups(benchmark::State& state) {
    const Layout layout = MakeLayout(static_cast<int>(state.range(0)));
    const StringToken body("Body");
    for (auto _ : state) {
        // Made anew in each iteration, so whatever work the constructor does on the layout is part
        // of the measured time.
        const EditorData data(layout.map);
        float levels = 0.0f;
        for (size_t i = 0; i < layout.parts.size(); ++i) {
            // MakeLayout gives a part a name and a base morph but no attachment entry, so this
            // times the question for a part without one.
            benchmark::DoNotOptimize(data.GetPartAttachmentName(body, layout.parts[i]));
            benchmark::DoNotOptimize(data.GetPartMorphName(body, layout.parts[i]));
            levels += data.GetPartMorphLevel(body, layout.parts[i]);
            benchmark::DoNotOptimize(data.FindTextureGroup(body, layout.groups[i]));
        }
        benchmark::DoNotOptimize(levels);
    }
    // An item is one part selection, so the rate covers four lookups plus a share of the
    // constructor.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The sizes are ten times apart to show growth: constant-time lookups take about ten times longer
// in total, while a scan of the list per lookup would take about a hundred times longer.
BENCHMARK(BM_EditorOpenLookups)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
