// A live morphed mesh asked for its layout: 20,000 interleaved vertices (position, normal,
// texture coordinates: 32 bytes) rebuilt from the shared mesh and moved by 10 targets that each
// name every vertex, half of them against a reference target. The floor is one memcpy of the
// same vertices into aligned memory, which every request has to do anyway.

#include "../tests/support/InterleavedMesh.h"
#include "core/util/AlignedAllocator.h"
#include "render/morph/IMorphWeightSet.h"
#include "render/morph/MorphInstance.h"
#include "render/morph/MorphSpaceResource.h"
#include "render/morph/MorphedMeshInstance.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kVertices = 20000;
constexpr int32_t kTargets = 10;
constexpr uint32_t kStride = 32;

class Weights final : public IMorphWeightSet {
public:
    int32_t Count() const override { return kTargets; }
    void GetEntry(int32_t index, StringToken& target, float& weight,
                  StringToken& base) const override {
        target = Name(index);
        weight = 0.1f * static_cast<float>(index + 1);
        // Odd targets are shaped against the even one before them.
        base = index % 2 == 1 ? Name(index - 1) : StringToken();
    }
    bool FindWeight(const StringToken& /*target*/, float& weight) const override {
        weight = 0.5f;
        return true;
    }
    void SetWeight(const StringToken&, float, const StringToken&) override {}

    static StringToken Name(int32_t index) {
        char name[16];
        std::snprintf(name, sizeof name, "t%d", static_cast<int>(index));
        return StringToken(name);
    }
};

// Positions, normals and texture coordinates, 32 bytes a vertex.
InterleavedMesh* MakeSharedMesh() {
    auto* mesh = new InterleavedMesh(
        kVertices, kStride / sizeof(float),
        {{VertexSlot::Position, 3}, {VertexSlot::Normal, 3}, {VertexSlot::TexCoord, 2}}, "Body", 0);
    for (size_t i = 0; i < mesh->data.size(); ++i) {
        mesh->data[i] = static_cast<float>(i % 97) * 0.01f;
    }
    return mesh;
}

KRIntrusivePointer<MorphSpaceResource> MakeSpace() {
    KRIntrusivePointer<MorphSpaceResource> space(
        new MorphSpaceResource(UnicodeStringToken(u"bench.morph")));
    for (int32_t t = 0; t < kTargets; ++t) {
        auto section = std::make_unique<MorphTarget>();
        section->Allocate(kVertices, kVertices);
        for (int32_t j = 0; j < kVertices; ++j) {
            section->GetIndices()[j] = static_cast<uint32_t>(j);
            section->GetOffsets()[3 * j] = 0.001f * static_cast<float>(t);
            section->GetOffsets()[3 * j + 1] = 0.002f;
            section->GetOffsets()[3 * j + 2] = -0.001f;
        }
        auto list = std::make_unique<MorphTargetList>();
        list->Append(std::move(section));
        space->Add("Body", Weights::Name(t), std::move(list));
    }
    return space;
}

void BM_MorphedLayout(benchmark::State& state) {
    const KRIntrusivePointer<MorphSpaceResource> space = MakeSpace();
    const KRIntrusivePointer<InterleavedMesh> mesh(MakeSharedMesh());
    const KRIntrusivePointer<MorphInstance> morphs(new MorphInstance(space.Get(), new Weights()));
    const KRIntrusivePointer<MorphedMeshInstance> instance(
        new MorphedMeshInstance(mesh.Get(), morphs.Get()));
    for (auto _ : state) {
        const MeshStreamView view = instance->GetStreamLayout();
        benchmark::DoNotOptimize(view.addresses->slots[VertexSlot::Position]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MorphedLayout);

void BM_MemcpyVertices(benchmark::State& state) {
    const KRIntrusivePointer<InterleavedMesh> mesh(MakeSharedMesh());
    const size_t bytes = static_cast<size_t>(kVertices) * kStride;
    AlignedAllocator allocator;
    auto* copy = static_cast<uint8_t*>(allocator.Allocate(static_cast<uint32_t>(bytes), 0));
    for (auto _ : state) {
        std::memcpy(copy, mesh->data.data(), bytes);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
    allocator.Free(copy);
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MemcpyVertices);

} // namespace

BENCHMARK_MAIN();
