/*
 * Puts one graphics device behind two sets of calls: the IRALDevice overrides, which deal in
 * engine types and RAL wrappers, and a lower set that takes native gpu objects for use by the
 * other RAL objects. The adapter and device pointers start null and the state cache and effect
 * helpers start empty, so their accessors can return null. Effects take their native device,
 * include handler and state sink from here, and their states come back through the lower set or
 * the state cache. A fault plan or sleeper meant to shape device creation has to be set before
 * Init.
 */
#pragma once

#include "platform/gpu/Adapter.h"
#include "platform/gpu/FaultPlan.h"
#include "platform/gpu/GpuTypes.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/d3d/RALStringToEnumConverterD3D.h"

#include <cstdint>
#include <functional>
#include <memory>

// Forward declarations are enough here because the header holds these types by pointer or
// unique_ptr; code that calls into them needs their own headers.
class RALEffectIncMgrD3D;
class RALEffectStateManagerD3D;
class RALStateCache;
class ResourceDatabase;

namespace amv::gpu {
class Device;
class ShaderProgram;
class Surface;
class VertexDeclaration;
class Resource;
} // namespace amv::gpu

// The reverse, FromD3DFormat, can answer Unknown, so a device format does not necessarily survive
// a round trip through RALFormat.
amv::gpu::Format ToD3DFormat(RALFormat format);
// Unknown for any device format without a code.
RALFormat FromD3DFormat(amv::gpu::Format format);

// The RAL device over the CPU graphics device.
class RALDeviceD3D final : public RALDeviceBase {
public:
    using Sleeper = std::function<void(uint32_t milliseconds)>;

    // The observer is optional. The constructor is explicit so that a RALDrawObserver pointer does
    // not silently convert to a device.
    explicit RALDeviceD3D(RALDrawObserver* observer = nullptr);
    // Must be defined where RALStateCache, RALEffectStateManagerD3D and RALEffectIncMgrD3D are
    // complete types, because the unique_ptr members cannot delete incomplete ones.
    ~RALDeviceD3D() override;

    // Where effects find their include files (and the include loader is registered); without
    // one every include is missing.
    void SetResourceDatabase(ResourceDatabase* database);

    // What the adapter that Init makes will fail; tests script losses and refusals with it.
    void SetFaultPlan(const amv::gpu::FaultPlan& plan) { m_plan = plan; }
    // The waits between creation attempts; a real sleep unless replaced.
    void SetSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }

    // --- IRALDevice
    IRALShapeDraw* CreateShapeDraw() override;
    IRALDevText* CreateDevText() override;
    IRALVertexDescription* CreateVertexDescription() override;
    using RALDeviceBase::CreateMeshBuffers;
    using RALDeviceBase::CreateVertexBuffer;
    // The two using-declarations above keep the base class's other overloads callable; without
    // them, the overrides declared here would hide those overloads by name.
    IRALVertexBuffer* CreateVertexBuffer() override;
    IRALIndexBuffer* CreateIndexBuffer() override;
    RALMeshBuffers* CreateMeshBuffers(uint32_t vertexCount, uint32_t indexCount,
                                      IRALVertexDescription* description, uint32_t vertexStride,
                                      bool isStatic) override;
    IRALTexture* CreateTexture() override;
    IRALTexture* CreateRenderTarget() override;
    IRALTextureLoader* CreateTextureLoader() override;
    IRALEffect* CreateEffect() override;
    IRALFogApplier* CreateFogApplier() override;
    IRALLight* CreateDirectionalLight(const Vector3& direction) override;
    IRALLight* CreatePointLight(const Vector3& position, float attenuation0, float attenuation1,
                                float attenuation2) override;
    IRALLight* CreateSpotLight(const Vector3& position, const Vector3& direction,
                               float attenuation0, float attenuation1, float attenuation2,
                               float innerCone, float outerCone) override;
    // Points into the device itself, so the converter lives exactly as long as the device and must
    // not be deleted by the caller.
    StringToEnumConverter* GetStringToEnumConverter() override { return &m_stateNames; }
    // Null when no shadow target size and format can be had.
    IRALShadowMap* CreateShadowMap() override;
    IRALScreenBlur* CreateScreenBlur() override;

    void Clear(bool target, bool depth, bool stencil, const RALColor& color, float z,
               int32_t stencilValue) override;
    RALStatus Init(const RALWindowContext* context, RALDeviceSettings* settings,
                   bool retry) override;
    void Release() override;
    bool GetCaps(RALDeviceCaps* caps) override;
    bool CheckDepthFormat(int32_t depthBits, int32_t stencilBits, RALFormat targetFormat) override;
    RALFormat GetDepthFormat() override;
    RALStatus TestCooperativeLevel() override;
    bool Reset() override;
    void* GetReserved() override { return nullptr; }
    void SetViewport(const RALViewport& viewport) override;
    void GetViewport(RALViewport* viewport) override;
    bool BeginScene() override;
    bool EndScene() override;
    bool Present(const RALRect* source, const RALRect* destination) override;
    void ResetStates() override;
    void CommitStates() override;
    void SetWorldTransform(const Matrix44& matrix) override;
    void SetViewTransform(const Matrix44& matrix) override;
    void SetProjectionTransform(const Matrix44& matrix) override;
    void SetZEnable(bool enable) override;
    void SetWireframe(bool wireframe) override;
    bool IsWireframe() override;
    void SetAmbient(const RALColor& color) override;
    void GetAmbient(RALColor* color) override;
    void LightEnable(uint32_t index, bool enable) override;
    void DrawIndexedPrimitive(uint32_t primitiveType, int32_t baseVertex, uint32_t minIndex,
                              uint32_t vertexCount, uint32_t startIndex,
                              uint32_t primitiveCount) override;
    void DrawPrimitive(uint32_t primitiveType, uint32_t startVertex,
                       uint32_t primitiveCount) override;
    void EvictManagedResources() override;
    // The frame, loading and drawn hints do nothing on this device and exist to satisfy the
    // interface.
    void BeginFrameHint() override {}
    void SetTexture(uint32_t stage, IRALTexture* texture) override;
    // A constant, so it says nothing about a lost device; IsLost and TestCooperativeLevel are the
    // calls for that.
    bool IsReady() override { return true; }
    void SetLoadingHint(bool /*loading*/) override {}
    void MarkDrawn() override {}
    void EndFrameHint() override {}
    void SetReservedValue(int32_t /*value*/) override {}
    bool SetFullScreen(bool fullScreen) override;
    void SetReservedMode(int32_t /*value*/) override {}
    bool HasReservedFeature() override { return false; }

    // --- What the other RAL objects call directly
    bool SetVertexDeclaration(amv::gpu::VertexDeclaration* declaration);
    // From a list ending with the end marker; null on failure.
    amv::gpu::VertexDeclaration* CreateVertexDeclaration(const amv::gpu::VertexElement* elements);
    // Vertices come from the caller's memory instead of a vertex buffer. The size is not passed,
    // so the memory must cover what the primitives use: a list of 2 triangles reads 6 vertices, or
    // 6 * stride bytes.
    void DrawPrimitiveUP(amv::gpu::VertexDeclaration* declaration, uint32_t primitiveType,
                         uint32_t primitiveCount, const void* vertices, uint32_t stride);
    // Indices are 16 bits wide, so one call can address vertices 0 to 65535 at most.
    void DrawIndexedPrimitiveUP(amv::gpu::VertexDeclaration* declaration, uint32_t primitiveType,
                                uint32_t vertexCount, uint32_t primitiveCount,
                                const uint16_t* indices, const void* vertices, uint32_t stride);
    // RALEffectStateManagerD3D does not use this or the two setters below; it writes those states
    // to the state cache instead.
    void SetRenderState(uint32_t state, uint32_t value);
    void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    // Effects reach the shader and constant setters directly, without passing through the state
    // cache.
    void SetVertexShader(amv::gpu::ShaderProgram* shader);
    void SetPixelShader(amv::gpu::ShaderProgram* shader);
    void SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count);
    void SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count4);
    void SetVertexShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4);
    void SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count);
    void SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count4);
    void SetPixelShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4);
    // Takes the native resource where SetTexture takes a RAL wrapper. The effect state manager
    // needs this form because effects hold native resources.
    void SetNativeTexture(uint32_t stage, amv::gpu::Resource* texture);
    void SetMaterial(const amv::gpu::Material* material);
    void SetLight(uint32_t index, const amv::gpu::Light& light);
    // Skipped while lost.
    void SetTransform(uint32_t state, const amv::gpu::Matrix& matrix);
    bool SetRenderTarget(uint32_t index, amv::gpu::Surface* target);
    // With a reference for the caller, or null.
    amv::gpu::Surface* GetRenderTarget(uint32_t index);
    bool SetDepthStencilSurface(amv::gpu::Surface* depth);
    amv::gpu::Surface* GetDepthStencilSurface();
    void ResetTextureTransforms();

    // Null until a device exists; RALEffectD3D::Create refuses to work without one.
    amv::gpu::Device* GetNativeDevice() const { return m_device; }
    amv::gpu::Adapter* GetAdapter() const { return m_adapter; }
    // Can be null, so callers test the result before use. The device keeps ownership.
    RALStateCache* GetStateCache() const { return m_stateCache.get(); }
    // Effects receive this bare pointer as their state sink while the device keeps ownership, so
    // effects still in use must not outlive it.
    RALEffectStateManagerD3D* GetEffectStateManager() const { return m_effectStates.get(); }
    RALEffectIncMgrD3D* GetEffectIncludeHandler() const { return m_effectIncludes.get(); }
    // A reference to the live member and not a copy, so a reference held by a caller shows later
    // changes to the settings.
    const amv::gpu::SwapSettings& GetPresentParameters() const { return m_present; }
    // Reads the stored flag without asking the native device.
    bool IsLost() const { return m_lost; }

private:
    void ChooseMultisampling(bool wanted);
    bool TrySwitch(bool fullScreen, bool fallback);

    amv::gpu::SwapSettings m_present;
    amv::gpu::Adapter* m_adapter = nullptr;
    amv::gpu::Device* m_device = nullptr;
    SDL_Window* m_window = nullptr;
    amv::gpu::DeviceCaps m_caps;
    // Members are destroyed in reverse order, so the include handler and the effect state manager
    // below go before this cache, which the manager reaches through the device.
    std::unique_ptr<RALStateCache> m_stateCache;
    bool m_lost = false;
    RALStringToEnumConverterD3D m_stateNames;
    std::unique_ptr<RALEffectStateManagerD3D> m_effectStates;
    std::unique_ptr<RALEffectIncMgrD3D> m_effectIncludes;
    RALDeviceSettings* m_settings = nullptr;

    // Kept by value, so a plan can be handed over before there is an adapter to apply it to.
    amv::gpu::FaultPlan m_plan;
    // A default-constructed std::function throws when called, so a sleep has to be put in, or
    // emptiness tested, before the first wait.
    Sleeper m_sleeper;
};

// Shows the fatal box with the localized texts of the two categories.
void ShowRALFatalMessage(const char* captionCategory, const char* textCategory);
