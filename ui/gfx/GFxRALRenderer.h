#pragma once

#include "core/math/Matrix44.h"
#include "platform/flash/Renderer.h"
#include "render/ral/RALTypes.h"
#include "ui/gfx/GFxMesh.h"

#include <cstdint>
#include <memory>
#include <vector>

class GFxEffectState;
class GFxRALTexture;
class IDisplayProvider;
class IRALDevice;
class KRMessageManager;
class RenderSystem;
class ResourceDatabase;
class VertexFormat;

// The movies' renderer: turns the kit's shapes, strips, glyph and bitmap batches, masks,
// blend modes and colour transforms into draws of the one interface material over the RAL,
// every per-draw value going through the effect state. Main thread only.
class GFxRALRenderer final : public amv::flash::Renderer {
public:
    static constexpr const char16_t* kMaterialName = u"Materials/GFxUI.krmat";
    static constexpr uint32_t kCapabilityBits = 0x104;
    static constexpr uint32_t kVertexFormatMask = 0x1B;
    static constexpr uint32_t kBlendModeMask = 0x36B;
    // Rectangles of one bitmap draw.
    static constexpr uint32_t kBitmapBatch = 192;

    // The combiner values by combiner index (first pass, second pass).
    struct CombinerEntry {
        uint32_t firstPass;
        uint32_t secondPass;
    };
    static const CombinerEntry kCombiners[15];

    // A fill or line style as the kit last set it.
    struct Style {
        enum Mode : uint32_t { kOff = 0, kColor = 1, kBitmap = 2, kGouraud = 3 };
        struct FillRecord {
            GFxRALTexture* texture = nullptr;
            amv::flash::Matrix2D matrix;
            amv::flash::WrapMode wrap = amv::flash::WrapMode::Clamp;
            amv::flash::SampleMode sample = amv::flash::SampleMode::Linear;
        };
        uint32_t mode = kOff;
        uint32_t gouraudType = 0;
        uint32_t color = 0; // A R G B, through the colour transform
        amv::flash::ColorTransform cx;
        bool addTerms = false;
        FillRecord textures[2];
    };

    // The frame's services; none is owned. The render system gives the projection, the
    // view, the largest texture and the shared buffers; null takes the process's one.
    GFxRALRenderer(IDisplayProvider* display, IRALDevice* device, ResourceDatabase* resources,
                   GFxEffectState* effect, RenderSystem* renderSystem, KRMessageManager* messages);

    // Asks for the interface material and binds it to the effect state.
    bool LoadMaterial();
    bool IsMaterialLoaded() const { return m_materialLoaded; }

    // --- the kit's renderer
    amv::flash::Texture* CreateTexture() override;
    uint32_t MaxTextureSize() const override;
    void GetRenderCaps(amv::flash::RenderCaps& out) const override;
    void BeginDisplay(uint32_t backgroundArgb, const amv::flash::Viewport& viewport, float x0,
                      float x1, float y0, float y1) override;
    void EndDisplay() override;
    void SetMatrix(const amv::flash::Matrix2D& m) override { m_shape = m; }
    void SetUserMatrix(const amv::flash::Matrix2D& m) override { m_user = m; }
    void SetColorTransform(const amv::flash::ColorTransform& cx) override { m_cx = cx; }
    void PushBlendMode(amv::flash::BlendMode mode) override;
    void PopBlendMode() override;
    void SetVertexData(const void* vertices, uint32_t count,
                       amv::flash::VertexFormat format) override;
    void SetIndexData(const void* indices, uint32_t count, amv::flash::IndexFormat format) override;
    void DrawIndexedTriList(int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                            uint32_t startIndex, uint32_t triangleCount) override;
    void DrawLineStrip(int32_t baseVertex, uint32_t lineCount) override;
    void LineStyleDisable() override { m_line.mode = Style::kOff; }
    void LineStyleColor(uint32_t argb) override;
    void FillStyleDisable() override { m_fill.mode = Style::kOff; }
    void FillStyleColor(uint32_t argb) override;
    void FillStyleBitmap(const amv::flash::FillTexture& fill) override;
    void FillStyleGouraud(amv::flash::GouraudType type, const amv::flash::FillTexture* texture0,
                          const amv::flash::FillTexture* texture1,
                          const amv::flash::FillTexture* texture2) override;
    void DrawBitmaps(const amv::flash::BitmapDesc* list, uint32_t listSize, uint32_t startIndex,
                     uint32_t count, amv::flash::Texture* texture,
                     const amv::flash::Matrix2D& m) override;
    void BeginSubmitMask(amv::flash::SubmitMaskMode mode) override;
    void EndSubmitMask() override;
    void DisableMask() override;
    void GetRenderStats(amv::flash::RenderStats& out, bool reset) override;

    // --- for the textures
    IRALDevice* GetDevice() const { return m_device; }
    ResourceDatabase* GetResources() const { return m_resources; }
    KRMessageManager* GetMessages() const { return m_messages; }
    void LinkTexture(GFxRALTexture* texture);
    void UnlinkTexture(GFxRALTexture* texture);
    size_t GetTextureCount() const { return m_textures.size(); }

    // --- what tests and the frame figures read
    const amv::flash::Matrix2D& GetViewportMatrix() const { return m_viewportMatrix; }
    const Matrix44& GetViewMatrix() const { return m_view; }
    const RALViewport& GetViewportRecord() const { return m_viewport; }
    uint32_t GetBlendMode() const { return m_blendMode; }
    uint32_t GetCombinerIndex() const { return m_combiner; }
    const std::vector<uint32_t>& GetBlendStack() const { return m_blendStack; }
    int32_t GetStencilDepth() const { return m_stencilDepth; }
    bool UsesStencilMasks() const { return m_stencilAvailable; }
    uint32_t GetFormatIndex() const { return m_formatIndex; }
    const Style& GetFillStyle() const { return m_fill; }
    GFxMesh& GetMesh() { return m_mesh; }

    // Colour to the effect's factor, faded to white by its alpha under multiply and darken.
    void ColorToFactor(uint32_t argb, float out[4]) const;

private:
    ~GFxRALRenderer() override;

    RenderSystem* Scene() const;
    uint32_t BlendValue(uint32_t mode) const { return mode + (m_alphaComposite ? 100u : 0u); }
    bool IsMultiplyLike() const { return m_blendMode == 3 || m_blendMode == 6; }
    void ApplyVertexFormat(uint32_t index);
    void ApplyShapeTransform();
    void ApplyStyle(const Style& style);
    void ApplyFillTexture(const Style::FillRecord& fill, uint32_t stage);
    void SetCombiner(uint32_t index);
    void ClearBackground(uint32_t argb, float x0, float y0, float x1, float y1);
    // A new kind of primitive starts from the defaults, but an open mask still holds.
    void ResetForKind(uint32_t kind);
    void ApplyMaskValues();
    void DrawMesh(uint32_t primitives, bool lines);
    static bool HasAddTerms(const amv::flash::ColorTransform& cx);
    Style::FillRecord RecordOf(const amv::flash::FillTexture& fill) const;

    IDisplayProvider* m_display;
    IRALDevice* m_device;
    ResourceDatabase* m_resources;
    GFxEffectState* m_effect;
    RenderSystem* m_renderSystem;
    KRMessageManager* m_messages;

    std::vector<uint32_t> m_blendStack;
    amv::flash::Matrix2D m_user, m_viewportMatrix, m_shape;
    amv::flash::ColorTransform m_cx;
    RALViewport m_viewport;
    RALViewport m_savedViewport;
    amv::flash::RenderStats m_stats;
    uint32_t m_formatIndex = 0;
    bool m_texGen = true;
    Matrix44 m_view;
    Matrix44 m_savedProjection;
    bool m_alphaComposite = false;
    std::vector<GFxRALTexture*> m_textures;
    uint32_t m_blendMode = 0;
    uint32_t m_combiner = 0;
    bool m_secondPass = false;
    bool m_maskChosen = false;
    bool m_stencilAvailable = false;
    bool m_depthMasking = false;
    int32_t m_stencilDepth = 0;
    // The mask's values as last set, the defaults while no mask is open.
    struct MaskValues {
        uint32_t colorWrite = 2;
        bool writeZ = false;
        uint32_t zMode = 0;
        bool stencilEnable = false;
        uint32_t stencilState = 0;
        uint32_t stencilRef = 0;
    } m_maskValues;
    bool m_materialLoaded = false;
    // 0 lines, 1 triangles, 2 bitmaps, 3 just after the start of a display.
    uint32_t m_primitiveKind = 3;
    bool m_inDisplay = false;
    Style m_fill;
    Style m_line;
    GFxMesh m_mesh;
    std::unique_ptr<VertexFormat> m_formats[4];
};
