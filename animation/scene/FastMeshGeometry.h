#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "render/morph/MeshGeometry.h"
#include "render/util/VertexStreamLayout.h"

#include <cstdint>
#include <string>
#include <vector>

class HkxContainerResource;

// The packed vertex block of a section: a word, the renderer's layout record, four spare
// bytes and the vertex data from byte 272. The layout's data word holds 44, the distance from
// it to the data.
inline constexpr uint32_t kPackedBlockHeader = 272;
inline constexpr uint32_t kPackedDataWord = 44;

// Whether the block can be drawn as it is: long enough for its header, its data word 44, every
// present stream of every vertex inside the data (with strides no shorter than the stream's
// vertex, and as much as the game reads of each), the whole vertices the device copies inside
// the data, and every index below the vertex count. `reason` says what is wrong otherwise.
bool CheckPackedBlock(const std::vector<uint8_t>& block, const std::vector<uint16_t>& indices,
                      std::string& reason);

// One section's geometry over the packed block of a loaded container, which it keeps loaded.
// The block is not written: the stream addresses live in the geometry.
class FastMeshGeometry final : public MeshGeometry {
public:
    // Null, with `reason`, when the section object is missing or its block fails the check.
    static KRIntrusivePointer<FastMeshGeometry> Create(HkxContainerResource& container,
                                                       uint32_t sectionObject,
                                                       const StringToken& name,
                                                       int32_t sectionIndex, std::string& reason);
    ~FastMeshGeometry() override;

    int32_t GetVertexCount() const override { return m_layout->vertexCount; }
    MeshStreamView GetStreamLayout() override { return {m_layout, &m_addresses}; }
    int32_t GetIndexCount() const override { return static_cast<int32_t>(m_indices->size()); }
    const uint16_t* GetIndexData() const override { return m_indices->data(); }
    bool IsBaked() const override { return true; }
    const StringToken& GetMorphKey() const override { return m_name; }
    int32_t GetMorphSection() const override { return m_sectionIndex; }
    // False for a vertex not below the count.
    bool ReadPosition(int32_t vertex, uint32_t slot, IVertexReadBuffer& out) override;
    bool MakeVertexData(uint32_t /*bytes*/) override { return false; }
    void ApplyMorphs() override {}

private:
    FastMeshGeometry(HkxContainerResource& container, const VertexStreamLayout* layout,
                     const std::vector<uint16_t>* indices, const StringToken& name,
                     int32_t sectionIndex);

    KRIntrusivePointer<HkxContainerResource> m_container;
    const VertexStreamLayout* m_layout;
    VertexStreamAddresses m_addresses;
    const std::vector<uint16_t>* m_indices;
    StringToken m_name;
    int32_t m_sectionIndex;
};
