/*
 * Builds a rectangular grid of textured quads in registry vertex and index buffers and draws it
 * through a material's effect in viewport pixels. SetUp must succeed before anything shows; until
 * then the draw calls find null buffers and return early. DrawInScreenSpace swaps the render
 * system's projection and view for a pixel mapping, hands this grid to the effect once per pass,
 * then puts both transforms back. Prepare and Draw are the overrides through which the grid binds
 * its buffers and issues the indexed draw.
 */
#include "render/scene/ScreenGrid.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "render/ral/IRALBuffers.h"
#include "render/ral/IRALDevice.h"
#include "render/scene/IEffectInstance.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/OrthoRenderCamera.h"
#include "render/system/MeshBufferRegistry.h"
#include "render/system/ParamBlock.h"
#include "render/system/RenderSystem.h"
#include "render/util/VertexFormat.h"

#include <cstring>

namespace {

constexpr uint32_t kTriangleList = 4;

} // namespace

ScreenGrid::~ScreenGrid() {
    ReleaseAll();
}

// The buffer handles are owned here, so they are released and then deleted, while the material is
// shared and just gives up its reference. Each pointer is nulled, so repeated calls are harmless.
void ScreenGrid::ReleaseAll() {
    if (m_vertices != nullptr) {
        m_vertices->Release();
        delete m_vertices;
        m_vertices = nullptr;
    }
    if (m_indices != nullptr) {
        m_indices->Release();
        delete m_indices;
        m_indices = nullptr;
    }
    if (m_material != nullptr) {
        m_material->Release();
        m_material = nullptr;
    }
}

bool ScreenGrid::SetUp(float left, float top, float right, float bottom, uint32_t columns,
                       uint32_t rows, IRenderMaterial* material) {
    if (material != nullptr) {
        material->AddRef(); // before the release, in case it is the material held now
    }
    ReleaseAll();
    m_material = material;
    // These values are stored before the checks, so after a failed call GetColumns and GetRows
    // still report the requested size; the null buffers are what stop drawing.
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_columns = columns;
    m_rows = rows;
    // Neighbouring cells share their corners, so 2 columns by 1 row need 3 * 2 = 6 vertices. The
    // product is taken in 64 bits because 65535 by 65535 cells gives 65536 * 65536, which would
    // wrap to 0 in 32 bits and pass the limit.
    const uint64_t vertexCount = (static_cast<uint64_t>(columns) + 1) * (rows + 1ull);
    // Zero cells would divide by zero below; more vertices than 16-bit indices reach would
    // draw garbage.
    if (columns == 0 || rows == 0 || vertexCount > kMaxVertices || m_renderSystem == nullptr) {
        return false;
    }
    MeshBufferRegistry* registry = m_renderSystem->GetMeshBufferRegistry();
    if (registry == nullptr) {
        return false;
    }
    const auto vertexTotal = static_cast<uint32_t>(vertexCount);
    // Two triangles of three indices per cell. This cannot overflow, since the vertex limit
    // already keeps the cell count below 65536.
    const uint32_t indexTotal = columns * rows * 6u;
    m_vertices = registry->CreateVertexBuffer(VertexFormats::PosTransformedUV(), vertexTotal, true);
    m_indices = registry->CreateIndexBuffer(indexTotal, true);
    // If just one buffer could be had, it is freed too, so the grid holds both or neither. Unlike
    // the earlier failure returns, this one also drops the material.
    if (m_vertices == nullptr || m_indices == nullptr) {
        ReleaseAll();
        m_material = nullptr;
        return false;
    }

    auto* vertices = static_cast<float*>(m_vertices->Lock(0, vertexTotal, RALLockMode::None));
    auto* indices = static_cast<uint16_t*>(m_indices->Lock(0, indexTotal, RALLockMode::None));
    if (vertices != nullptr) {
        const float stepX = (right - left) / static_cast<float>(columns);
        const float stepY = (bottom - top) / static_cast<float>(rows);
        const float stepU = 1.0f / static_cast<float>(columns);
        const float stepV = 1.0f / static_cast<float>(rows);
        float y = top;
        float v = 0.0f;
        // Both loops include their upper bound because a grid has one more line of vertices than
        // it has cells. Rows are written top to bottom and left to right, the order the index
        // arithmetic below relies on.
        for (uint32_t i = 0; i <= rows; ++i) {
            float x = left;
            float u = 0.0f;
            for (uint32_t j = 0; j <= columns; ++j) {
                // Position with z = 0 and w = 1, then the texture coordinates, which run from 0 to
                // 1 over the whole grid rather than per cell.
                const float vertex[6] = {x, y, 0.0f, 1.0f, u, v};
                std::memcpy(vertices, vertex, sizeof(vertex));
                vertices += 6;
                x += stepX;
                u += stepU;
            }
            y += stepY;
            v += stepV;
        }
        m_vertices->Unlock();
    }
    if (indices != nullptr) {
        for (uint32_t row = 0; row < rows; ++row) {
            for (uint32_t column = 0; column < columns; ++column) {
                // A row of vertices is columns + 1 long, which is the step from a top corner to
                // the one below it. With 2 columns, cell (row 0, column 1) has tl = 1, tr = 2, bl
                // = 4 and br = 5, giving triangles 2, 1, 4 and 5, 2, 4.
                const auto tl = static_cast<uint16_t>(row * (columns + 1) + column);
                const auto tr = static_cast<uint16_t>(tl + 1);
                const auto bl = static_cast<uint16_t>(tl + columns + 1);
                const auto br = static_cast<uint16_t>(bl + 1);
                const uint16_t cell[6] = {tr, tl, bl, br, tr, bl};
                std::memcpy(indices, cell, sizeof(cell));
                indices += 6;
            }
        }
        m_indices->Unlock();
    }
    return true;
}

// Succeeds even without buffers, because Draw makes its own null check.
bool ScreenGrid::Prepare(IRALDevice* /*device*/, uint32_t /*pass*/) {
    if (m_vertices != nullptr) {
        m_vertices->Bind();
    }
    if (m_indices != nullptr) {
        m_indices->Bind();
    }
    return true;
}

void ScreenGrid::Draw(IRALDevice* device) {
    if (device == nullptr || m_vertices == nullptr || m_indices == nullptr) {
        return;
    }
    // The counts are vertices and triangles, not indices: a 1 by 1 grid passes 4 and 2.
    device->DrawIndexedPrimitive(kTriangleList, 0, 0, (m_columns + 1) * (m_rows + 1), 0,
                                 m_columns * m_rows * 2);
}

bool ScreenGrid::DrawInScreenSpace(IRALDevice* device) {
    if (m_renderSystem == nullptr || m_material == nullptr || m_vertices == nullptr) {
        return false;
    }
    // Every early return comes before the transforms are touched, so a false result leaves nothing
    // to restore.
    IEffectInstance* effect = m_material->GetEffect();
    if (effect == nullptr) {
        return false;
    }
    const Matrix44 savedProjection = m_renderSystem->GetProjectionTransform();
    const Matrix44 savedView = m_renderSystem->GetViewTransform();
    const float* savedEye = m_renderSystem->GetTransformState().EyePosition();
    // The eye is copied by value before the view changes, so the restore does not depend on what
    // the pointer refers to by then.
    const Vector3 eye(savedEye[0], savedEye[1], savedEye[2]);

    RALViewport viewport;
    // Preset in case GetViewport leaves the struct alone, and checked again below, since a zero
    // extent has no usable orthographic projection.
    viewport.width = 640;
    viewport.height = 480;
    m_renderSystem->GetViewport(&viewport);
    if (viewport.width == 0 || viewport.height == 0) {
        viewport.width = 640;
        viewport.height = 480;
    }
    const auto width = static_cast<float>(viewport.width);
    const auto height = static_cast<float>(viewport.height);
    Matrix44 projection;
    BuildOrthoRH(projection, width, height, 0.0f, 1.0f);
    m_renderSystem->SetProjectionTransform(projection);
    // Pixels to the volume: x - w/2, h/2 - y.
    Matrix44 view;
    // For 640 by 480, pixel (0, 0) lands on (-320, 240) and (640, 480) on (320, -240), so y is
    // flipped and the viewport is centred on the origin.
    view.At(1, 1) = -1.0f;
    view.At(3, 0) = -width * 0.5f;
    view.At(3, 1) = height * 0.5f;
    m_renderSystem->SetViewTransform(view, Vector3(0.0f, 0.0f, 0.0f));

    const ParamBlockSet noBlocks;
    m_material->BindBlocks(noBlocks, &Matrix44::Identity());
    m_material->Commit();
    const uint32_t passes = effect->Begin();
    for (uint32_t pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        effect->DrawItem(device, this, &Matrix44::Identity());
        effect->EndPass();
    }
    effect->End();

    // Restored after the last pass, since each pass draws with the pixel mapping in force.
    m_renderSystem->SetProjectionTransform(savedProjection);
    m_renderSystem->SetViewTransform(savedView, eye);
    return true;
}
