#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/util/AlignedAllocator.h"
#include "render/morph/MeshGeometry.h"
#include "render/morph/MorphInstance.h"
#include "render/util/VertexStreamLayout.h"

#include <cstdint>
#include <vector>

// One entity's copy of a shared mesh, its positions moved by the entity's morph targets. Live
// until baked: every layout request rebuilds the positions from the shared mesh and applies
// the current weights; baking applies them once more and keeps the result.
class MorphedMeshInstance final : public MeshGeometry {
public:
    // Keeps a reference to both; the layout starts empty.
    MorphedMeshInstance(MeshGeometry* source, MorphInstance* morphs);
    ~MorphedMeshInstance() override;
    MorphedMeshInstance(const MorphedMeshInstance&) = delete;
    MorphedMeshInstance& operator=(const MorphedMeshInstance&) = delete;

    int32_t GetVertexCount() const override;
    // Applies the morphs first while live.
    MeshStreamView GetStreamLayout() override;
    int32_t GetIndexCount() const override;
    const uint16_t* GetIndexData() const override;
    bool IsBaked() const override { return m_baked; }
    const StringToken& GetMorphKey() const override;
    int32_t GetMorphSection() const override;
    // From the instance's own layout.
    bool ReadPosition(int32_t vertex, uint32_t slot, IVertexReadBuffer& out) override;
    bool MakeVertexData(uint32_t bytes) override;
    void ApplyMorphs() override;

    // Applies the morphs, then lets go of the morph instance and its entries for good.
    void Bake();

    MeshGeometry* GetSource() const { return m_source.Get(); }
    MorphInstance* GetMorphInstance() const { return m_morphs.Get(); }
    const std::vector<MorphEntry>& GetEntries() const { return m_entries; }
    const uint8_t* GetVertexData() const { return m_data; }

private:
    void FreeVertexData();

    KRIntrusivePointer<MeshGeometry> m_source;
    // Vertex copies start on 32 bytes, for vector code.
    AlignedAllocator m_allocator;
    uint8_t* m_data = nullptr;
    uint32_t m_dataSize = 0;
    KRIntrusivePointer<MorphInstance> m_morphs;
    std::vector<MorphEntry> m_entries;
    bool m_baked = false;
    VertexStreamLayout m_layout{};
    VertexStreamAddresses m_addresses;
};
