/*
 * Collects vertex elements in the engine's own type and semantic codes, translates them to the
 * device's declaration codes, and makes a native vertex declaration from the list. AddElement only
 * changes the list. Create closes the list with the end marker and makes the declaration, and
 * Apply sets that declaration on the device, so a change to the list takes effect only after
 * another Create.
 */
#include "render/ral/d3d/RALVertexDescriptionD3D.h"

#include "platform/gpu/VertexDeclaration.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/util/VertexElement.h"

namespace {

using namespace amv::gpu;

// Only a starting capacity; a longer list still works and just reallocates.
constexpr size_t kReservedElements = 17;

// A code outside the table becomes Unused rather than an error, and AddElement still appends the
// element.
uint8_t DeclarationType(uint32_t type) {
    switch (type) {
    case VertexElementType::Float1:
        return DeclType::Float1;
    case VertexElementType::Float2:
        return DeclType::Float2;
    case VertexElementType::Float3:
        return DeclType::Float3;
    case VertexElementType::Float4:
        return DeclType::Float4;
    case VertexElementType::ByteColor:
        return DeclType::Color;
    case VertexElementType::Short2:
        return DeclType::Short2;
    case VertexElementType::Short4:
        return DeclType::Short4;
    default:
        return DeclType::Unused;
    }
}

// The index tells apart elements that share a usage. It is the distance from the first semantic of
// the group: one lying two above TexCoord0 gives TexCoord with index 2.
void DeclarationUsage(uint32_t semantic, uint8_t& usage, uint8_t& index) {
    index = 0;
    switch (semantic) {
    case VertexSemantic::Normal:
        usage = DeclUsage::Normal;
        return;
    case VertexSemantic::Tangent:
        usage = DeclUsage::Tangent;
        return;
    case VertexSemantic::Binormal:
        usage = DeclUsage::Binormal;
        return;
    case VertexSemantic::TransformedPosition:
        usage = DeclUsage::PositionT;
        return;
    case VertexSemantic::Color0:
    case VertexSemantic::Color1:
        usage = DeclUsage::Color;
        index = static_cast<uint8_t>(semantic - VertexSemantic::Color0);
        return;
    default:
        break;
    }
    if (semantic >= VertexSemantic::TexCoord0 && semantic <= VertexSemantic::TexCoord7) {
        usage = DeclUsage::TexCoord;
        index = static_cast<uint8_t>(semantic - VertexSemantic::TexCoord0);
        return;
    }
    // Whatever matched nothing above is taken as a position, unknown codes included.
    usage = DeclUsage::Position;
}

} // namespace

RALVertexDescriptionD3D::RALVertexDescriptionD3D() {
    m_elements.reserve(kReservedElements);
}

RALVertexDescriptionD3D::~RALVertexDescriptionD3D() {
    ReleaseDeclaration();
}

// Setting the pointer to null lets Clear, Create and the destructor call this in any order without
// a second Release.
void RALVertexDescriptionD3D::ReleaseDeclaration() {
    if (m_declaration != nullptr) {
        m_declaration->Release();
        m_declaration = nullptr;
    }
}

void RALVertexDescriptionD3D::Clear() {
    ReleaseDeclaration();
    m_elements.clear();
}

void RALVertexDescriptionD3D::AddElement(uint32_t stream, uint32_t offset, uint32_t type,
                                         uint8_t /*extra*/, uint32_t semantic) {
    // A list that was already ended goes on from where it ended.
    if (!m_elements.empty() && m_elements.back().stream == kDeclEnd.stream) {
        m_elements.pop_back();
    }
    amv::gpu::VertexElement element;
    // Stream and offset are kept in 16 bits, so larger values lose their upper part. A stream
    // equal to the end marker's would be read as the end of the list.
    element.stream = static_cast<uint16_t>(stream);
    element.offset = static_cast<uint16_t>(offset);
    element.type = DeclarationType(type);
    element.method = DeclMethod::Default;
    DeclarationUsage(semantic, element.usage, element.usageIndex);
    m_elements.push_back(element);
}

bool RALVertexDescriptionD3D::Create(IRALDevice* device) {
    auto* d3d = dynamic_cast<RALDeviceD3D*>(device);
    if (d3d == nullptr) {
        return false;
    }
    // The device call below gets no element count, so the list has to carry its own end. A second
    // Create on an unchanged list finds the marker there and adds none.
    if (m_elements.empty() || m_elements.back().stream != kDeclEnd.stream) {
        m_elements.push_back(kDeclEnd);
    }
    // The old declaration goes before the new one is made; if that fails there is none, and Apply
    // returns false.
    ReleaseDeclaration();
    m_declaration = d3d->CreateVertexDeclaration(m_elements.data());
    return m_declaration != nullptr;
}

bool RALVertexDescriptionD3D::Apply(IRALDevice* device) {
    auto* d3d = dynamic_cast<RALDeviceD3D*>(device);
    return d3d != nullptr && m_declaration != nullptr && d3d->SetVertexDeclaration(m_declaration);
}
