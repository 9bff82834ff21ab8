/*
 * Turns a caller's list of vertex elements into a compact plan, then uses it to unpack raw vertex
 * bytes into floats. Create checks the list up to its end marker, records which inputs it supplies
 * and how many bytes each stream must hold, and resolves each element that is read to a byte
 * position inside FetchedVertex. Fetch then runs those steps for one vertex without looking at
 * usages again. DecodeElement does the format conversion, and Fetch repeats the commonest cases
 * inline for speed.
 */
#include "platform/gpu/VertexDeclaration.h"

#include "platform/gpu/raster/ColourCodec.h"

#include <cstring>

namespace amv::gpu {

namespace {

// Bounds the scan in Create, so a list with no end marker is not followed without limit.
constexpr uint32_t kMaxElements = 64;

template <typename T>
T Read(const uint8_t* source, uint32_t index) {
    T value;
    // Copied rather than dereferenced, because vertex data need not be aligned for T. The index
    // counts in units of T, not bytes.
    std::memcpy(&value, source + index * sizeof(T), sizeof(T));
    return value;
}

// Signed formats have one more negative step than positive: -32768 / 32767 falls just below -1 and
// is raised to -1.
float ClampSnorm(float value) {
    return value < -1.0f ? -1.0f : value;
}

// Byte b as b / 255, looked up rather than divided per channel of every vertex.
struct UnitBytes {
    float value[256] = {};
    constexpr UnitBytes() {
        for (int b = 0; b < 256; ++b) {
            value[b] = static_cast<float>(b) / 255.0f;
        }
    }
};

// Built at compile time, so there is no start-up order to worry about.
constexpr UnitBytes kUnitBytes;

float UnitByte(uint8_t b) {
    return kUnitBytes.value[b];
}

} // namespace

// Size in bytes of one element in the stream, or 0 for a type not listed. Create adds it to the
// offset to find a stream's extent, so a new type needs an entry here as well as in DecodeElement.
uint32_t DeclTypeSize(uint8_t type) {
    switch (type) {
    case DeclType::Float1:
    case DeclType::Color:
    case DeclType::UByte4:
    case DeclType::Short2:
    case DeclType::UByte4N:
    case DeclType::Short2N:
    case DeclType::UShort2N:
    case DeclType::UDec3:
    case DeclType::Dec3N:
    case DeclType::Float16x2:
        return 4;
    case DeclType::Float2:
    case DeclType::Short4:
    case DeclType::Short4N:
    case DeclType::UShort4N:
    case DeclType::Float16x4:
        return 8;
    case DeclType::Float3:
        return 12;
    case DeclType::Float4:
        return 16;
    default:
        return 0;
    }
}

void DecodeElement(uint8_t type, const uint8_t* source, float out[4]) {
    // Components the type does not carry keep these values, so a Float2 of (5, 7) becomes (5, 7,
    // 0, 1). An unknown type yields the defaults alone.
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 0.0f;
    out[3] = 1.0f;
    switch (type) {
    case DeclType::Float4:
        // Each case reads its last component and falls through to the smaller types, so the case
        // order matters.
        out[3] = Read<float>(source, 3);
        [[fallthrough]];
    case DeclType::Float3:
        out[2] = Read<float>(source, 2);
        [[fallthrough]];
    case DeclType::Float2:
        out[1] = Read<float>(source, 1);
        [[fallthrough]];
    case DeclType::Float1:
        out[0] = Read<float>(source, 0);
        break;
    case DeclType::Color:
        // Packed A R G B: blue is the first byte in memory.
        out[0] = UnitByte(source[2]);
        out[1] = UnitByte(source[1]);
        out[2] = UnitByte(source[0]);
        out[3] = UnitByte(source[3]);
        break;
    case DeclType::UByte4:
        for (int i = 0; i < 4; ++i) {
            // Not normalised: byte 255 becomes 255.0, where UByte4N gives 1.0.
            out[i] = static_cast<float>(source[i]);
        }
        break;
    case DeclType::UByte4N:
        for (int i = 0; i < 4; ++i) {
            out[i] = UnitByte(source[i]);
        }
        break;
    case DeclType::Short2:
    case DeclType::Short4: {
        const uint32_t count = type == DeclType::Short2 ? 2 : 4;
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = static_cast<float>(Read<int16_t>(source, i));
        }
        break;
    }
    case DeclType::Short2N:
    case DeclType::Short4N: {
        const uint32_t count = type == DeclType::Short2N ? 2 : 4;
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = ClampSnorm(static_cast<float>(Read<int16_t>(source, i)) / 32767.0f);
        }
        break;
    }
    case DeclType::UShort2N:
    case DeclType::UShort4N: {
        const uint32_t count = type == DeclType::UShort2N ? 2 : 4;
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = static_cast<float>(Read<uint16_t>(source, i)) / 65535.0f;
        }
        break;
    }
    case DeclType::UDec3: {
        const uint32_t packed = Read<uint32_t>(source, 0);
        // Three unsigned 10-bit fields from the low bits up, left as whole numbers from 0 to 1023.
        // The top two bits are ignored and out[3] stays 1.
        out[0] = static_cast<float>(packed & 0x3ffu);
        out[1] = static_cast<float>((packed >> 10) & 0x3ffu);
        out[2] = static_cast<float>((packed >> 20) & 0x3ffu);
        break;
    }
    case DeclType::Dec3N: {
        const uint32_t packed = Read<uint32_t>(source, 0);
        for (uint32_t i = 0; i < 3; ++i) {
            int32_t value = static_cast<int32_t>((packed >> (10 * i)) & 0x3ffu);
            // Sign-extends a 10-bit field: 1023 becomes -1 and 512 becomes -512, which the clamp
            // below then holds at -1.0 after dividing by 511.
            if (value >= 512) {
                value -= 1024;
            }
            out[i] = ClampSnorm(static_cast<float>(value) / 511.0f);
        }
        break;
    }
    case DeclType::Float16x2:
    case DeclType::Float16x4: {
        const uint32_t count = type == DeclType::Float16x2 ? 2 : 4;
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = HalfToFloat(Read<uint16_t>(source, i));
        }
        break;
    }
    default:
        break;
    }
}

namespace {

// Where an element lands in a fetched vertex, and how many floats of its four; null for an
// element nothing reads.
template <typename Vertex>
auto Destination(const VertexElement& element, Vertex& out, size_t& floats) -> decltype(&out.fog) {
    // The return type follows the constness of the vertex, so Create can pass a const probe.
    // Position and PositionT share one destination; if a declaration has both, the later element
    // wins in Fetch. Fog ignores its usage index.
    switch (element.usage) {
    case DeclUsage::Position:
    case DeclUsage::PositionT:
        floats = 4;
        return element.usageIndex == 0 ? out.position : nullptr;
    case DeclUsage::Normal:
        floats = 3;
        return element.usageIndex == 0 ? out.normal : nullptr;
    case DeclUsage::Color:
        floats = 4;
        return element.usageIndex == 0   ? out.diffuse
               : element.usageIndex == 1 ? out.specular
                                         : nullptr;
    case DeclUsage::TexCoord:
        floats = 4;
        // Higher texture coordinate sets are legal in a declaration but get no fetch step.
        return element.usageIndex < kMaxTexCoords ? out.texCoord[element.usageIndex] : nullptr;
    case DeclUsage::Fog:
        floats = 1;
        return &out.fog;
    default:
        return nullptr;
    }
}

} // namespace

VertexDeclaration* VertexDeclaration::Create(const VertexElement* elements) {
    if (elements == nullptr) {
        return nullptr;
    }
    // Built before the list is checked, so the failure path below has to release it.
    VertexDeclaration* declaration = new VertexDeclaration();
    bool ended = false;
    uint32_t seen[14] = {}; // usage-index bits per usage
    for (uint32_t i = 0; i < kMaxElements; ++i) {
        const VertexElement& element = elements[i];
        // The marker is recognised by its stream number alone, then must also have type Unused or
        // the list is refused.
        if (element.stream == kDeclEnd.stream) {
            ended = element.type == DeclType::Unused;
            break;
        }
        // An UNUSED element before the end marker is refused, as on the real platform.
        const bool bad = element.type >= DeclType::Unused ||
                         element.method > DeclMethod::LookupPresampled ||
                         element.usage > DeclUsage::Sample || element.usageIndex >= 16 ||
                         element.stream >= kMaxStreams ||
                         (seen[element.usage] & (1u << element.usageIndex)) != 0;
        // A repeated usage and index pair counts as bad too. The usage is range-checked earlier in
        // the same || chain, before it indexes seen. Leaving the loop here keeps ended false,
        // which makes Create return null.
        if (bad) {
            break;
        }
        seen[element.usage] |= 1u << element.usageIndex;
        declaration->m_elements.push_back(element);
        // The extent is the furthest byte any element of the stream touches: a Float3 at offset 12
        // reaches 24. It is a maximum, so elements may come in any offset order.
        const uint32_t reach = uint32_t{element.offset} + DeclTypeSize(element.type);
        if (reach > declaration->m_extent[element.stream]) {
            declaration->m_extent[element.stream] = reach;
        }
        switch (element.usage) {
        case DeclUsage::Position:
            declaration->m_has |= element.usageIndex == 0 ? VertexHas::Position : 0u;
            break;
        case DeclUsage::PositionT:
            declaration->m_has |= element.usageIndex == 0 ? VertexHas::PositionT : 0u;
            break;
        case DeclUsage::Normal:
            declaration->m_has |= element.usageIndex == 0 ? VertexHas::Normal : 0u;
            break;
        case DeclUsage::Color:
            declaration->m_has |= element.usageIndex == 0   ? VertexHas::Diffuse
                                  : element.usageIndex == 1 ? VertexHas::Specular
                                                            : 0u;
            break;
        case DeclUsage::Fog:
            declaration->m_has |= VertexHas::Fog;
            break;
        case DeclUsage::TexCoord:
            // Sets at or above kMaxTexCoords leave the mask alone, matching Destination, which
            // gives them no place.
            declaration->m_texCoordMask |=
                element.usageIndex < kMaxTexCoords ? 1u << element.usageIndex : 0u;
            break;
        default:
            break;
        }
    }
    // Reached by a bad element, a malformed end marker, or kMaxElements entries without one.
    if (!ended) {
        declaration->Release();
        return nullptr;
    }
    // Serves only to measure where each field lies, as a byte distance from the start of the
    // object. Fetch adds that distance to its own vertex.
    const FetchedVertex probe;
    for (const VertexElement& element : declaration->m_elements) {
        size_t floats = 0;
        const float* target = Destination(element, probe, floats);
        if (target != nullptr) {
            const auto at = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(target) -
                                                  reinterpret_cast<const uint8_t*>(&probe));
            declaration->m_steps.push_back(
                {element.stream, element.offset, at, element.type, static_cast<uint8_t>(floats)});
        }
    }
    // Put back after the steps are built, so the stored list ends with its marker while the loop
    // above never sees it.
    declaration->m_elements.push_back(kDeclEnd);
    return declaration;
}

void VertexDeclaration::Fetch(const uint8_t* const streamVertex[kMaxStreams],
                              FetchedVertex& out) const {
    // Supplies the value of a field whose stream is missing. Fields with no step at all are not
    // touched, so out must already hold what the caller wants there.
    static const FetchedVertex kDefaults;
    auto* const bytes = reinterpret_cast<uint8_t*>(&out);
    float value[4];
    for (const FetchStep& step : m_steps) {
        auto* const target = reinterpret_cast<float*>(bytes + step.target);
        // One pointer per stream, already advanced to the vertex wanted; only the element's offset
        // is added here.
        const uint8_t* base = streamVertex[step.stream];
        if (base == nullptr) {
            // Unread, as in a fresh vertex.
            std::memcpy(target, reinterpret_cast<const uint8_t*>(&kDefaults) + step.target,
                        step.floats * sizeof(float));
            continue;
        }
        const uint8_t* source = base + step.offset;
        if (step.floats == 4) {
            // Straight into place: copying the four just-written floats as one wide load would
            // stall on store forwarding, which cost more than decoding. The usual types are
            // decoded here, without the call and the defaults written first.
            switch (step.type) {
            case DeclType::Float4:
                std::memcpy(target, source, 4 * sizeof(float));
                break;
            case DeclType::Float3:
                target[0] = Read<float>(source, 0);
                target[1] = Read<float>(source, 1);
                target[2] = Read<float>(source, 2);
                // These inline cases must give the same results as DecodeElement, including the 0
                // and 1 filled in for absent components.
                target[3] = 1.0f;
                break;
            case DeclType::Color:
                // Bytes 00 80 FF FF in memory give red 1.0, green 128 / 255, blue 0.0 and alpha
                // 1.0.
                target[0] = UnitByte(source[2]);
                target[1] = UnitByte(source[1]);
                target[2] = UnitByte(source[0]);
                target[3] = UnitByte(source[3]);
                break;
            case DeclType::Float2:
                target[0] = Read<float>(source, 0);
                target[1] = Read<float>(source, 1);
                target[2] = 0.0f;
                target[3] = 1.0f;
                break;
            default:
                DecodeElement(step.type, source, target);
                break;
            }
            continue;
        }
        // DecodeElement writes four floats whatever the type, so a three-float normal or
        // single-float fog goes through a scratch array; decoding in place would overwrite what
        // follows the field.
        DecodeElement(step.type, source, value);
        std::memcpy(target, value, step.floats * sizeof(float));
    }
}

} // namespace amv::gpu
