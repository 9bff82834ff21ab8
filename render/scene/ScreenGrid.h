#pragma once

#include "render/scene/IScreenQuad.h"
#include "render/scene/Renderable.h"

#include <cstdint>

class IndexBufferHandle;
class IRenderMaterial;
class RenderSystem;
class VertexBufferHandle;

// A grid of textured quads in screen pixels, drawn with a material: full-screen and
// rectangle overlays. Its buffers come from the render system's registry.
class ScreenGrid : public Renderable {
public:
    // Above this a grid's vertices no longer fit 16-bit indices.
    static constexpr uint32_t kMaxVertices = 65536;

    explicit ScreenGrid(RenderSystem* renderSystem) : m_renderSystem(renderSystem) {}
    ~ScreenGrid() override;
    ScreenGrid(const ScreenGrid&) = delete;
    ScreenGrid& operator=(const ScreenGrid&) = delete;

    // Rebuilds the grid over (left, top)-(right, bottom). False, with no geometry, for zero
    // columns or rows, a grid past 16-bit indices or buffers that could not be had.
    bool SetUp(float left, float top, float right, float bottom, uint32_t columns, uint32_t rows,
               IRenderMaterial* material);
    bool Prepare(IRALDevice* device, uint32_t pass) override;
    void Draw(IRALDevice* device) override;
    // Through every pass of the material's effect, in pixel coordinates of the viewport; the
    // render system's projection and view are left as they were.
    bool DrawInScreenSpace(IRALDevice* device);

    uint32_t GetColumns() const { return m_columns; }
    uint32_t GetRows() const { return m_rows; }
    IRenderMaterial* GetMaterial() const { return m_material; }
    VertexBufferHandle* GetVertices() const { return m_vertices; }
    IndexBufferHandle* GetIndices() const { return m_indices; }

private:
    void ReleaseAll();

    RenderSystem* m_renderSystem;
    VertexBufferHandle* m_vertices = nullptr;
    IndexBufferHandle* m_indices = nullptr;
    IRenderMaterial* m_material = nullptr;
    float m_left = 0.0f;
    float m_top = 0.0f;
    float m_right = 0.0f;
    float m_bottom = 0.0f;
    uint32_t m_columns = 1;
    uint32_t m_rows = 1;
};

// The screen grid as the post blur's full-screen quad.
class ScreenGridQuad final : public IScreenQuad {
public:
    explicit ScreenGridQuad(RenderSystem* renderSystem) : m_grid(renderSystem) {}

    void SetRectangle(float left, float top, float right, float bottom, uint32_t cellsAcross,
                      uint32_t cellsDown, IRenderMaterial* material) override {
        m_grid.SetUp(left, top, right, bottom, cellsAcross, cellsDown, material);
    }
    bool Draw(IRALDevice* device) override { return m_grid.DrawInScreenSpace(device); }
    ScreenGrid& GetGrid() { return m_grid; }

private:
    ScreenGrid m_grid;
};
