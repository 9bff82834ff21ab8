#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Weights at or below this count as zero: such targets are neither collected nor applied.
inline constexpr float kMorphWeightEpsilon = 0.0055f;

// Meshes are drawn with 16-bit indices, so no section has more vertices than this; a larger
// count in a file cannot be real and would only cost memory.
inline constexpr int32_t kMaxMorphSectionVertices = 65536;

// One section of a morph target: position offsets for some vertices of one mesh section.
class MorphTarget {
public:
    // An empty section: no vertices.
    MorphTarget() = default;
    MorphTarget(const MorphTarget&) = delete;
    MorphTarget& operator=(const MorphTarget&) = delete;

    // Arrays for vertexCount vertices, zeroed. A count below 0 or above the largest section,
    // or memory that cannot be had, leaves the section empty (false); the size stays.
    bool Allocate(int32_t sectionSize, int32_t vertexCount);

    int32_t GetSectionSize() const { return m_sectionSize; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    bool HasVertices() const { return m_vertexCount > 0; }
    // Three floats (x, y, z) per vertex.
    float* GetOffsets() { return m_offsets.get(); }
    const float* GetOffsets() const { return m_offsets.get(); }
    // Ascending indices into the mesh section, one per vertex.
    uint32_t* GetIndices() { return m_indices.get(); }
    const uint32_t* GetIndices() const { return m_indices.get(); }
    // The bytes its arrays take.
    uint32_t GetDataSize() const;

private:
    int32_t m_sectionSize = 0;
    int32_t m_vertexCount = 0;
    std::unique_ptr<float[]> m_offsets;
    std::unique_ptr<uint32_t[]> m_indices;
};

// The sections of one morph target, by section index.
class MorphTargetList {
public:
    MorphTargetList() = default;
    MorphTargetList(const MorphTargetList&) = delete;
    MorphTargetList& operator=(const MorphTargetList&) = delete;

    // Null for an index out of range.
    const MorphTarget* TargetAt(int32_t index) const;
    // Takes the section; null appends an empty one, so later sections keep their index.
    void Append(std::unique_ptr<MorphTarget> target);
    int32_t Count() const { return static_cast<int32_t>(m_targets.size()); }
    uint32_t GetDataSize() const;

private:
    std::vector<std::unique_ptr<MorphTarget>> m_targets;
};
