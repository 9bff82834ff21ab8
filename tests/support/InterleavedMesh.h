/*
 * Backs a mesh with one float buffer whose layout and stream addresses are worked out once, in the
 * constructor. GetStreamLayout and ReadPosition both go through that layout and those addresses,
 * so values written into the buffer later are seen without another set-up step.
 */
#pragma once

#include "core/strings/StringToken.h"
#include "render/morph/MeshGeometry.h"
#include "render/util/VertexStreamLayout.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// A baked mesh over interleaved floats that its user fills in (data, floatsPerVertex apart),
// with the given slots of 4-byte components; no indices unless set. Tests, benchmarks and fuzz
// targets of the morph code share it.
class InterleavedMesh final : public MeshGeometry {
public:
    struct Slot {
        uint32_t slot;
        uint32_t components;
    };

    // floatsPerVertex must cover the components of all slots together: two slots of 3 need 6, so
    // 10 vertices take 60 floats.
    InterleavedMesh(int32_t count, size_t floatsPerVertex, std::initializer_list<Slot> slots,
                    const char* key, int32_t section)
        : data(static_cast<size_t>(count) * floatsPerVertex), m_count(count), m_key(key),
          m_section(section) {
        layout.Reset();
        for (const Slot& s : slots) {
            layout.SetSlot(s.slot, 4, s.components, 1);
        }
        layout.Arrange(VertexArrangement::Interleaved, count);
        layout.vertexCount = count;
        layout.vertexCapacity = count;
        addresses.data = reinterpret_cast<uint8_t*>(data.data());
        addresses.Recompute(layout);
    }

    void SetIndices(std::vector<uint16_t> indices) { m_indices = std::move(indices); }

    int32_t GetVertexCount() const override { return m_count; }
    MeshStreamView GetStreamLayout() override { return MeshStreamView{&layout, &addresses}; }
    int32_t GetIndexCount() const override { return static_cast<int32_t>(m_indices.size()); }
    const uint16_t* GetIndexData() const override {
        // An empty vector's data() need not be null, so a mesh without indices answers null
        // explicitly.
        return m_indices.empty() ? nullptr : m_indices.data();
    }
    bool IsBaked() const override { return true; }
    const StringToken& GetMorphKey() const override { return m_key; }
    int32_t GetMorphSection() const override { return m_section; }
    bool ReadPosition(int32_t vertex, uint32_t slot, IVertexReadBuffer& out) override {
        return addresses.ReadPosition(layout, vertex, slot, out);
    }
    // Refuses every request, as the buffer is sized at construction.
    bool MakeVertexData(uint32_t /*bytes*/) override { return false; }
    void ApplyMorphs() override {}

    // Write elements in place: addresses.data points into this storage, and a resize that
    // reallocates would leave it dangling.
    std::vector<float> data;
    VertexStreamLayout layout{};
    VertexStreamAddresses addresses;

private:
    int32_t m_count;
    StringToken m_key;
    int32_t m_section;
    std::vector<uint16_t> m_indices;
};
