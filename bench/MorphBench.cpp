// A live morphed mesh asked for its layout: 20,000 interleaved vertices (position, normal,
// texture coordinates: 32 bytes) rebuilt from the shared mesh and moved by 10 targets that each
// name every vertex, half of them against a reference target. The floor is one memcpy of the
// same vertices into aligned memory, which every request has to do anyway.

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

class SharedMesh final : public MeshGeometry {
public:
    SharedMesh() : m_data(static_cast<size_t>(kVertices) * kStride / sizeof(float)) {
        for (size_t i = 0; i < m_data.size(); ++i) {
            m_data[i] = static_cast<float>(i % 97) * 0.01f;
        }
        m_layout.Reset();
        m_layout.SetSlot(VertexSlot::Position, 4, 3, 1);
        m_layout.SetSlot(VertexSlot::Normal, 4, 3, 1);
        m_layout.SetSlot(VertexSlot::TexCoord, 4, 2, 1);
        m_layout.Arrange(VertexArrangement::Interleaved, kVertices);
        m_layout.vertexCount = kVertices;
        m_layout.vertexCapacity = kVertices;
        m_addresses.data = reinterpret_cast<uint8_t*>(m_data.data());
        m_addresses.Recompute(m_layout);
    }
    int32_t GetVertexCount() const override { return kVertices; }
    MeshStreamView GetStreamLayout() override { return MeshStreamView{&m_layout, &m_addresses}; }
    int32_t GetIndexCount() const override { return 0; }
    const uint16_t* GetIndexData() const override { return nullptr; }
    bool IsBaked() const override { return true; }
    const StringToken& GetMorphKey() const override {
        static const StringToken key("Body");
        return key;
    }
    int32_t GetMorphSection() const override { return 0; }
    bool ReadPosition(int32_t, uint32_t, IVertexReadBuffer&) override { return false; }
    bool MakeVertexData(uint32_t) override { return false; }
    void ApplyMorphs() override {}
    const uint8_t* Data() const { return m_addresses.data; }

private:
    std::vector<float> m_data;
    VertexStreamLayout m_layout{};
    VertexStreamAddresses m_addresses;
};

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
    const KRIntrusivePointer<SharedMesh> mesh(new SharedMesh());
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
    const KRIntrusivePointer<SharedMesh> mesh(new SharedMesh());
    const size_t bytes = static_cast<size_t>(kVertices) * kStride;
    AlignedAllocator allocator;
    auto* copy = static_cast<uint8_t*>(allocator.Allocate(static_cast<uint32_t>(bytes), 0));
    for (auto _ : state) {
        std::memcpy(copy, mesh->Data(), bytes);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
    allocator.Free(copy);
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_MemcpyVertices);

} // namespace

BENCHMARK_MAIN();
