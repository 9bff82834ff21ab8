#pragma once

#include "platform/gpu/Adapter.h"
#include "platform/gpu/CallLog.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/RefCounted.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/ZeroedBytes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace amv::gpu {

class Buffer;
class CubeTexture;
class FixedFunctionPipeline;
class ProgramPipeline;
class IndexBuffer;
class Rasterizer;
class Resource;
class ShaderProgram;
class Surface;
class Texture;
class VertexBuffer;
class VertexDeclaration;
struct FetchedVertex;
struct RasterVertex;

inline constexpr uint32_t kMaxTextureStages = 8;
inline constexpr uint32_t kVertexFloatConstants = 256;
inline constexpr uint32_t kPixelFloatConstants = 224;
inline constexpr uint32_t kIntConstants = 16;
inline constexpr uint32_t kBoolConstants = 16;
// Largest draw: every vertex of a draw is transformed into memory at once.
inline constexpr uint32_t kMaxPrimitivesPerDraw = 0xffff;
// 16-bit indices reach no further.
inline constexpr uint32_t kMaxIndexedVertices = 0x10000;
// Draws the rasteriser may hold at once, each with its own shading set-up (the rasteriser's
// queue slots).
inline constexpr int kDrawSlots = 64;

// The CPU graphics device: resources, states, draws rasterised in memory, and presentation
// into the SDL window when there is one. Main thread only.
//
// Loss: the device never loses itself; Lose() and the fault plan do. While lost, draws and
// clears are skipped and presents fail; default-pool contents are dropped at the loss (managed
// and system-memory resources keep theirs). Reset brings it back with new swap settings; in
// strict mode it is refused while any default-pool resource of the caller's lives.
class Device final : public RefCounted {
public:
    // --- Health and reset
    Health TestCooperativeLevel();
    // Scripted loss, as a driver would report it.
    void Lose();
    bool IsLost() const { return m_lost; }
    Result Reset(const SwapSettings& settings);
    void SetStrictReset(bool strict) { m_strictReset = strict; }
    const SwapSettings& GetSwapSettings() const { return m_settings; }
    // Living default-pool resources (the swap chain's own surfaces not counted).
    uint32_t CountDefaultPoolResources() const;
    Adapter* GetAdapter() const { return m_adapter; }

    void EvictManagedResources();
    uint32_t GetEvictCount() const { return m_evictCount; }

    // --- Resources (each created with one reference for the caller)
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** out);
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                             IndexBuffer** out);
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         Format format, Pool pool, Texture** out);
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, CubeTexture** out);
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, bool lockable,
                              Surface** out);
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, Surface** out);
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       Surface** out);
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out);
    Result CreateVertexShader(const void* code, size_t size, ShaderProgram** out);
    Result CreatePixelShader(const void* code, size_t size, ShaderProgram** out);

    // Copies a render target into a system-memory surface of the same size and format.
    Result GetRenderTargetData(Surface* target, Surface* destination);

    // --- Targets
    // The back buffer with a reference for the caller.
    Result GetBackBuffer(Surface** out);
    Result SetRenderTarget(uint32_t index, Surface* target);
    Result GetRenderTarget(uint32_t index, Surface** out);
    Result SetDepthStencilSurface(Surface* depth);
    Result GetDepthStencilSurface(Surface** out);

    // --- States
    Result SetRenderState(uint32_t state, uint32_t value);
    uint32_t GetRenderState(uint32_t state) const;
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    uint32_t GetTextureStageState(uint32_t stage, uint32_t type) const;
    // Samplers 0 to 15, the displacement-map sampler (256) and vertex samplers 257 to 260.
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    uint32_t GetSamplerState(uint32_t sampler, uint32_t type) const;
    // Binds to a sampler, numbered as for sampler states; the texture stages read samplers 0
    // to 7. Null unbinds; a texture or cube texture.
    Result SetTexture(uint32_t sampler, Resource* texture);
    Resource* GetTexture(uint32_t sampler) const;

    Result SetTransform(uint32_t state, const Matrix& matrix);
    Result GetTransform(uint32_t state, Matrix& out) const;
    Result SetLight(uint32_t index, const Light& light);
    Result GetLight(uint32_t index, Light& out) const;
    Result LightEnable(uint32_t index, bool enable);
    bool IsLightEnabled(uint32_t index) const;
    // Lights at this index and above have never been set, so none of them is on.
    uint32_t GetLightSlotCount() const { return static_cast<uint32_t>(m_lightEnabled.size()); }
    Result SetMaterial(const Material& material);
    const Material& GetMaterial() const { return m_material; }

    Result SetVertexShader(ShaderProgram* program);
    ShaderProgram* GetVertexShader() const { return m_vertexShader; }
    Result SetPixelShader(ShaderProgram* program);
    ShaderProgram* GetPixelShader() const { return m_pixelShader; }
    Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count4);
    Result GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count4) const;
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4);
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count);
    Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count4);
    Result GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count4) const;
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4);
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count);
    const float* GetVertexShaderConstantsF() const { return m_vsConstF.data(); }
    const float* GetPixelShaderConstantsF() const { return m_psConstF.data(); }
    const int32_t* GetVertexShaderConstantsI() const { return m_vsConstI.data(); }
    const int32_t* GetVertexShaderConstantsB() const { return m_vsConstB.data(); }
    const int32_t* GetPixelShaderConstantsI() const { return m_psConstI.data(); }
    const int32_t* GetPixelShaderConstantsB() const { return m_psConstB.data(); }

    // --- Geometry
    Result SetVertexDeclaration(VertexDeclaration* declaration);
    VertexDeclaration* GetVertexDeclaration() const { return m_declaration; }
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    Result SetIndices(IndexBuffer* buffer);

    // --- Frame
    Result SetViewport(const Viewport& viewport);
    const Viewport& GetViewport() const { return m_viewport; }
    Result SetScissorRect(const Rect& rect);
    const Rect& GetScissorRect() const { return m_scissor; }
    Result BeginScene();
    Result EndScene();
    bool InScene() const { return m_inScene; }
    // Rectangles in target pixels, clipped to the viewport and, with the scissor test on, to
    // the scissor rectangle; a null list clears the whole viewport whatever the count, an empty
    // one nothing. Colour as A R G B.
    Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                 uint32_t stencil);
    // Copies the source rectangle of the back buffer (all of it when null) into the destination
    // rectangle of the presented frame (all of it when null), stretching with nearest pixels,
    // and shows the frame in the window.
    Result Present(const Rect* source, const Rect* destination);
    // The last presented frame, B G R A rows of the back buffer's size, tightly packed.
    // A copy; GetPresentedBits reads it in place (GetPresentedFrameSize bytes).
    std::vector<uint8_t> GetPresentedFrame() const {
        return std::vector<uint8_t>(m_frontBuffer.data(),
                                    m_frontBuffer.data() + m_frontBuffer.size());
    }
    const uint8_t* GetPresentedBits() const { return m_frontBuffer.data(); }
    size_t GetPresentedFrameSize() const { return m_frontBuffer.size(); }
    uint32_t GetPresentCount() const { return m_presentCount; }
    // Writes the last presented frame as PNG.
    bool SavePresentedFrame(const char* path) const;

    // --- Draws
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);
    // From user memory; the stream 0 binding is cleared afterwards, as on the real platform.
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                           uint32_t stride);
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                  uint32_t primitiveCount, const void* indices, Format indexFormat,
                                  const void* vertices, uint32_t stride);

    CallLog& GetCallLog() { return m_log; }
    Rasterizer& GetRasterizer() { return *m_rasterizer; }
    // Returns when every draw made so far is in its targets. The device does this itself
    // wherever pixels are read or written other than by a draw (locks, clears, copies,
    // presents, target changes), so callers need it only to read Surface::Bits directly.
    void FinishDrawing() const;

private:
    friend class Adapter;
    friend class Resource;

    struct Stream {
        VertexBuffer* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
    };

    Device(Adapter* adapter, const SwapSettings& settings);
    ~Device() override;

    Result BuildSwapChain(const SwapSettings& settings);
    void ResetStatesToDefaults();
    void UnbindAll();
    void DropDefaultPoolContents();
    Result CheckSize(uint32_t width, uint32_t height) const;
    Result CheckFormat(Format format) const;
    // The checks shared by 2D and cube textures: format, size, usage against pool, and the
    // adapter's answer for the kind.
    Result CheckTextureRequest(uint32_t width, uint32_t height, uint32_t usage, Format format,
                               Pool pool, ResourceKind kind) const;
    void Track(Resource* resource);
    void Untrack(Resource* resource);

    bool PrepareRasterizer(uint32_t hasMask, uint32_t texCoordMask);
    // Fetches vertexCount vertices (streamBase points at the first one of each used stream),
    // transforms them and rasterises them, through the indices when given.
    Result DrawFromStreams(PrimitiveType type, const uint8_t* const streamBase[],
                           const uint32_t strides[], uint32_t vertexCount, const uint16_t* indices,
                           uint32_t indexCount);
    void TransformVertex(const FetchedVertex& in, bool pretransformed, int attributeCount,
                         RasterVertex& out) const;

    Adapter* m_adapter;
    SwapSettings m_settings;
    CallLog m_log;
    std::unique_ptr<Rasterizer> m_rasterizer;
    // Texture stages, lighting and fog of the draws.
    // The shading of each draw slot, and the textures its draw reads, kept until the slot is
    // taken again (the draw is done by then).
    std::unique_ptr<FixedFunctionPipeline> m_fixedFunction[kDrawSlots];
    std::unique_ptr<ProgramPipeline> m_programs[kDrawSlots];
    mutable std::vector<Resource*> m_slotTextures[kDrawSlots];

    // Health.
    bool m_lost = false;
    bool m_strictReset = false;
    uint32_t m_lostAnswersLeft = 0;
    size_t m_scriptedHealthNext = 0;
    uint32_t m_presentsSinceReset = 0;
    uint32_t m_evictCount = 0;

    Resource* m_resources = nullptr;

    // Swap chain: back buffer, automatic depth buffer, presented frame.
    Surface* m_backBuffer = nullptr;
    Surface* m_autoDepth = nullptr;
    ZeroedBytes m_frontBuffer;
    PageWarmer m_pageWarmer;
    uint32_t m_presentCount = 0;

    // Bindings (each holds a reference).
    Surface* m_renderTarget = nullptr;
    Surface* m_depthStencil = nullptr;
    Resource* m_textures[SamplerState::SlotCount] = {}; // by sampler slot
    Stream m_streams[16];
    IndexBuffer* m_indices = nullptr;
    VertexDeclaration* m_declaration = nullptr;
    ShaderProgram* m_vertexShader = nullptr;
    ShaderProgram* m_pixelShader = nullptr;

    // States.
    uint32_t m_renderStates[RenderState::Count] = {};
    uint32_t m_stageStates[kMaxTextureStages][StageState::Count] = {};
    uint32_t m_samplerStates[SamplerState::SlotCount][SamplerState::Count] = {};
    Matrix m_world[4];
    Matrix m_view;
    Matrix m_projection;
    Matrix m_textureTransforms[kMaxTextureStages];
    std::vector<Light> m_lights;
    std::vector<uint8_t> m_lightEnabled;
    std::vector<uint8_t> m_lightSet;
    Material m_material;
    std::vector<float> m_vsConstF;
    std::vector<int32_t> m_vsConstI;
    std::vector<int32_t> m_vsConstB;
    std::vector<float> m_psConstF;
    std::vector<int32_t> m_psConstI;
    std::vector<int32_t> m_psConstB;
    Viewport m_viewport;
    Rect m_scissor;
    bool m_inScene = false;
    Matrix m_wvp; // world * view * projection of the current draw

    // Scratch for draws, kept to spare allocations.
    std::vector<RasterVertex> m_rasterVertices;
    std::vector<uint16_t> m_rebasedIndices;
};

} // namespace amv::gpu
