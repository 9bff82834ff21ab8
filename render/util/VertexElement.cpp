/*
 * Gives the byte size of each vertex data type and supplies the shared element descriptions built
 * on it. The constructor looks the size up once from the type, and vertex formats later add these
 * sizes up for offsets and strides. Each getter makes its element on the first call and returns
 * the same address from then on, so callers must not delete it.
 */
#include "render/util/VertexElement.h"

// The sizes are packed, without padding: Short3 takes 6 bytes and Byte3 takes 3. An unknown type
// yields 0, so such an element would not move the offset of the one after it.
uint32_t VertexElementType::SizeOf(uint32_t type) {
    switch (type) {
    case Float1:
    case ByteColor:
    case Short2:
    case Short2Alt:
        return 4;
    case Float2:
    case Short4:
        return 8;
    case Float3:
        return 12;
    case Float4:
        return 16;
    case Short3:
    case Short3Alt:
        return 6;
    case Byte3:
    case Byte3Alt:
        return 3;
    case Byte2:
    case Byte2Alt:
        return 2;
    default:
        return 0;
    }
}

VertexElement::VertexElement(const char* name, uint32_t type, uint32_t semantic,
                             uint32_t transformRole, uint8_t extra)
    : m_name(name), m_size(VertexElementType::SizeOf(type)), m_type(type), m_semantic(semantic),
      m_transformRole(transformRole), m_extra(extra) {}

namespace VertexElements {

using namespace VertexElementType;
namespace Semantic = VertexSemantic;
namespace Role = VertexTransformRole;

const VertexElement* Position3D() {
    static const VertexElement element("3D position", Float3, Semantic::Position, Role::Point);
    return &element;
}

const VertexElement* Position2D() {
    static const VertexElement element("2D position", Float2, Semantic::Position, Role::Point);
    return &element;
}

// Four floats, 16 bytes, with role None, where the 3D and 2D positions carry role Point.
const VertexElement* TransformedPosition() {
    static const VertexElement element("transformed position", Float4,
                                       Semantic::TransformedPosition, Role::None);
    return &element;
}

// Shares the Position semantic with the float positions but takes 4 bytes and has no transform
// role.
const VertexElement* PositionShorts() {
    static const VertexElement element("position (shorts)", Short2, Semantic::Position, Role::None);
    return &element;
}

// Normal, tangent and binormal carry role Direction, which sets them apart from positions.
const VertexElement* Normal() {
    static const VertexElement element("normal", Float3, Semantic::Normal, Role::Direction);
    return &element;
}

const VertexElement* Tangent() {
    static const VertexElement element("tangent", Float3, Semantic::Tangent, Role::Direction);
    return &element;
}

const VertexElement* Binormal() {
    static const VertexElement element("binormal", Float3, Semantic::Binormal, Role::Direction);
    return &element;
}

const VertexElement* Color0() {
    static const VertexElement element("color0", ByteColor, Semantic::Color0, Role::None);
    return &element;
}

const VertexElement* Color1() {
    static const VertexElement element("color1", ByteColor, Semantic::Color1, Role::None);
    return &element;
}

const VertexElement* TexCoord0() {
    static const VertexElement element("2D texture coords set 0", Float2, Semantic::TexCoord0,
                                       Role::None);
    return &element;
}

// Further sets count up from TexCoord0, so this one has semantic 7 + 1 = 8.
const VertexElement* TexCoord1() {
    static const VertexElement element("2D texture coords set 1", Float2, Semantic::TexCoord0 + 1,
                                       Role::None);
    return &element;
}

const VertexElement* TexCoord2() {
    static const VertexElement element("2D texture coords set 2", Float2, Semantic::TexCoord0 + 2,
                                       Role::None);
    return &element;
}

} // namespace VertexElements
