#pragma once

#include "core/strings/KRString.h"

#include <cstdint>

// Data types of vertex elements, with the byte sizes elements take from them.
namespace VertexElementType {
inline constexpr uint32_t Float1 = 0;
inline constexpr uint32_t Float2 = 1;
inline constexpr uint32_t Float3 = 2;
inline constexpr uint32_t Float4 = 3;
inline constexpr uint32_t ByteColor = 4;
inline constexpr uint32_t Short2 = 5;
inline constexpr uint32_t Short2Alt = 6;
inline constexpr uint32_t Short3 = 7;
inline constexpr uint32_t Short3Alt = 8;
inline constexpr uint32_t Byte3 = 9;
inline constexpr uint32_t Byte3Alt = 10;
inline constexpr uint32_t Short4 = 11;
inline constexpr uint32_t Byte2 = 12;
inline constexpr uint32_t Byte2Alt = 13;

// 0 for an unknown code.
uint32_t SizeOf(uint32_t type);
} // namespace VertexElementType

namespace VertexSemantic {
inline constexpr uint32_t Position = 0;
inline constexpr uint32_t Normal = 1;
inline constexpr uint32_t Tangent = 2;
inline constexpr uint32_t Binormal = 3;
// Screen space, already transformed.
inline constexpr uint32_t TransformedPosition = 4;
inline constexpr uint32_t Color0 = 5;
inline constexpr uint32_t Color1 = 6;
inline constexpr uint32_t TexCoord0 = 7; // to TexCoord7 = 14
inline constexpr uint32_t TexCoord7 = 14;
} // namespace VertexSemantic

// How an element is transformed with its vertex.
namespace VertexTransformRole {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t Point = 1;
inline constexpr uint32_t Direction = 2;
} // namespace VertexTransformRole

// One named kind of vertex data. The named ones are process-wide, made on first use.
class VertexElement {
public:
    VertexElement(const char* name, uint32_t type, uint32_t semantic, uint32_t transformRole,
                  uint8_t extra = 0);

    const KRString& GetName() const { return m_name; }
    uint32_t GetSize() const { return m_size; }
    uint32_t GetType() const { return m_type; }
    uint32_t GetSemantic() const { return m_semantic; }
    uint32_t GetTransformRole() const { return m_transformRole; }
    uint8_t GetExtra() const { return m_extra; }

private:
    KRString m_name;
    uint32_t m_size;
    uint32_t m_type;
    uint32_t m_semantic;
    uint32_t m_transformRole;
    uint8_t m_extra;
};

namespace VertexElements {
const VertexElement* Position3D();
const VertexElement* Position2D();
const VertexElement* TransformedPosition();
const VertexElement* PositionShorts();
const VertexElement* Normal();
const VertexElement* Tangent();
const VertexElement* Binormal();
const VertexElement* Color0();
const VertexElement* Color1();
const VertexElement* TexCoord0();
const VertexElement* TexCoord1();
const VertexElement* TexCoord2();
} // namespace VertexElements
