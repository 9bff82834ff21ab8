#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/RefCounted.h"

#include <cstdint>
#include <vector>

namespace amv::gpu {

inline constexpr uint32_t kMaxStreams = 16;
inline constexpr uint32_t kMaxTexCoords = 8;

// One vertex as read through a declaration, before transformation. Attributes the declaration
// lacks keep the defaults below (white diffuse, black specular, (0, 0, 0, 1) elsewhere).
struct FetchedVertex {
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float texCoord[kMaxTexCoords][4] = {};
    float fog = 0.0f;
};

// What the declaration reads, for the draw path.
namespace VertexHas {
inline constexpr uint32_t Position = 0x1;
inline constexpr uint32_t PositionT = 0x2;
inline constexpr uint32_t Normal = 0x4;
inline constexpr uint32_t Diffuse = 0x8;
inline constexpr uint32_t Specular = 0x10;
inline constexpr uint32_t Fog = 0x20;
} // namespace VertexHas

// A checked list of vertex elements. Declarations are plain descriptions: they survive loss.
class VertexDeclaration final : public RefCounted {
public:
    // Reads up to the end marker; null for a list without one within 64 elements, an UNUSED
    // element before it, an unknown type, method or usage, a stream past 15, or the same usage
    // and index twice.
    static VertexDeclaration* Create(const VertexElement* elements);

    // The elements with the end marker.
    const std::vector<VertexElement>& GetElements() const { return m_elements; }
    uint32_t GetHasMask() const { return m_has; }
    // Texture coordinate sets read (bit i for set i).
    uint32_t GetTexCoordMask() const { return m_texCoordMask; }
    // Bytes of one vertex that each stream's elements reach; 0 for unused streams.
    uint32_t GetStreamExtent(uint32_t stream) const {
        return stream < kMaxStreams ? m_extent[stream] : 0;
    }

    // Reads the vertex whose elements start at streamVertex[stream] (one pointer per used
    // stream, already offset to the vertex) into out, which holds a fresh vertex or one this
    // declaration filled before: the fields it reads are written whole and the others keep
    // their defaults, so a draw resets its vertex once rather than once per vertex. The caller
    // checked the extents.
    void Fetch(const uint8_t* const streamVertex[kMaxStreams], FetchedVertex& out) const;

private:
    VertexDeclaration() = default;

    // An element the vertex keeps, resolved once: where it reads and the bytes of
    // FetchedVertex it writes, so that a fetch neither looks usages up nor skips the rest.
    struct FetchStep {
        uint32_t stream;
        uint32_t offset;
        uint32_t target; // byte offset into FetchedVertex
        uint8_t type;
        uint8_t floats;
    };

    std::vector<VertexElement> m_elements;
    std::vector<FetchStep> m_steps;
    uint32_t m_has = 0;
    uint32_t m_texCoordMask = 0;
    uint32_t m_extent[kMaxStreams] = {};
};

// Bytes of one element of the type; 0 for UNUSED and unknown types.
uint32_t DeclTypeSize(uint8_t type);
// Expands an element to four floats, (0, 0, 0, 1) filling what the type lacks.
void DecodeElement(uint8_t type, const uint8_t* source, float out[4]);

} // namespace amv::gpu
