/*
 * Declares a renderer that draws through one gpu::Device. Matrices, the colour transform,
 * blending, the fill and line styles and the vertex and index arrays are all held as members
 * between calls, so a draw call carries only ranges and its result depends on what was set before
 * it. Callers therefore set state first and draw after, between BeginDisplay and EndDisplay.
 */
#pragma once

#include "platform/flash/Renderer.h"

#include <cstdint>
#include <vector>

namespace amv::gpu {
class Device;
class VertexDeclaration;
} // namespace amv::gpu

// The kit's renderer straight on the CPU graphics device: for the kit's own pictures, the
// launcher's dialogs and measurements.
namespace amv::flash {

class DeviceRenderer final : public Renderer {
public:
    // Keeps a reference to the device.
    explicit DeviceRenderer(gpu::Device* device);

    Texture* CreateTexture() override;
    // A fixed answer, not a query to the device.
    uint32_t MaxTextureSize() const override { return 4096; }
    void BeginDisplay(uint32_t backgroundArgb, const Viewport& viewport, float x0, float x1,
                      float y0, float y1) override;
    void EndDisplay() override;
    // Replaces the stored matrix instead of multiplying onto it. The shape and user matrices have
    // separate members, so setting one leaves the other in force.
    void SetMatrix(const Matrix2D& m) override { m_shape = m; }
    void SetUserMatrix(const Matrix2D& m) override { m_user = m; }
    void SetColorTransform(const ColorTransform& cx) override { m_cx = cx; }
    void PushBlendMode(BlendMode mode) override;
    void PopBlendMode() override;
    void SetVertexData(const void* vertices, uint32_t count, VertexFormat format) override;
    void SetIndexData(const void* indices, uint32_t count, IndexFormat format) override;
    void DrawIndexedTriList(int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                            uint32_t startIndex, uint32_t triangleCount) override;
    void DrawLineStrip(int32_t baseVertex, uint32_t lineCount) override;
    // Only the mode changes; the last colour, texture and transform stay in m_line until
    // overwritten, so the mode has to be checked before they are used.
    void LineStyleDisable() override { m_line.mode = Style::Mode::Off; }
    void LineStyleColor(uint32_t argb) override;
    void FillStyleDisable() override { m_fill.mode = Style::Mode::Off; }
    void FillStyleColor(uint32_t argb) override;
    void FillStyleBitmap(const FillTexture& fill) override;
    void FillStyleGouraud(GouraudType type, const FillTexture* texture0,
                          const FillTexture* texture1, const FillTexture* texture2) override;
    void DrawBitmaps(const BitmapDesc* list, uint32_t listSize, uint32_t startIndex, uint32_t count,
                     Texture* texture, const Matrix2D& m) override;
    void BeginSubmitMask(SubmitMaskMode mode) override;
    void EndSubmitMask() override;
    void DisableMask() override;
    void GetRenderStats(RenderStats& out, bool reset) override;

    gpu::Device* GetDevice() const { return m_device; }

    // 28 bytes without padding: the position in four floats, colour at offset 16, u and v at 20
    // and 24. Reordering fields moves those offsets.
    struct DeviceVertex {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };

private:
    // Private, so outside code can neither put a renderer on the stack nor delete it through this
    // type.
    ~DeviceRenderer() override;

    struct Style {
        enum class Mode : uint8_t { Off, Color, Bitmap, Gouraud };
        Mode mode = Mode::Off;
        uint32_t color = 0;
        FillTexture texture;
        ColorTransform cx;
    };

    void ApplyBlend();
    void UseTexture(Texture* texture, WrapMode wrap, SampleMode sample, bool alphaOnly,
                    const ColorTransform* adds);
    void UseColorOnly();
    uint32_t Shade(uint32_t argb) const;
    void ToScreen(const Matrix2D& m, float x, float y, DeviceVertex& out) const;

    gpu::Device* m_device = nullptr;
    gpu::VertexDeclaration* m_declaration = nullptr;
    Matrix2D m_view, m_user, m_shape;
    ColorTransform m_cx;
    std::vector<BlendMode> m_blendStack;
    BlendMode m_blend = BlendMode::Normal;
    // Untyped, so it means nothing without m_vertexFormat; the two must change together.
    const void* m_vertices = nullptr;
    uint32_t m_vertexCount = 0;
    VertexFormat m_vertexFormat = VertexFormat::None;
    // 16-bit indices reach at most vertex 65535, counted from a draw's baseVertex.
    const uint16_t* m_indices = nullptr;
    uint32_t m_indexCount = 0;
    Style m_fill, m_line;
    uint32_t m_maskDepth = 0;
    bool m_beganScene = false;
    int32_t m_clipLeft = 0, m_clipTop = 0, m_clipRight = 0, m_clipBottom = 0;
    RenderStats m_stats;
    std::vector<DeviceVertex> m_scratch;
    std::vector<uint16_t> m_indexScratch;
    bool m_colorOnly = false; // the stages are set for vertex colours alone
};

} // namespace amv::flash
