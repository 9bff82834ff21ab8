/*
 * Declares a vertex layout that keeps an editable element list next to the native declaration made
 * from it. It owns its reference to the declaration, which is why it cannot be copied.
 */
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "render/ral/IRALVertexDescription.h"

#include <vector>

namespace amv::gpu {
class VertexDeclaration;
}

class RALVertexDescriptionD3D final : public IRALVertexDescription {
public:
    RALVertexDescriptionD3D();
    ~RALVertexDescriptionD3D() override;
    RALVertexDescriptionD3D(const RALVertexDescriptionD3D&) = delete;
    RALVertexDescriptionD3D& operator=(const RALVertexDescriptionD3D&) = delete;

    void Clear() override;
    void AddElement(uint32_t stream, uint32_t offset, uint32_t type, uint8_t extra,
                    uint32_t semantic) override;
    bool Create(IRALDevice* device) override;
    bool Apply(IRALDevice* device) override;

    /* After Create the list also holds the end marker as its last element. */
    const std::vector<amv::gpu::VertexElement>& GetElements() const { return m_elements; }
    /* No reference is added; the description gives up its own at the next Create or Clear and on
       destruction. */
    amv::gpu::VertexDeclaration* GetNative() const { return m_declaration; }

private:
    void ReleaseDeclaration();

    amv::gpu::VertexDeclaration* m_declaration = nullptr;
    std::vector<amv::gpu::VertexElement> m_elements;
};
