#pragma once

#include "render/ral/RALTypes.h"

#include <cstdint>

class IRALDevText;
class IRALEffect;
class IRALFogApplier;
class IRALIndexBuffer;
class IRALLight;
class IRALScreenBlur;
class IRALShadowMap;
class IRALShapeDraw;
class IRALTexture;
class IRALTextureLoader;
class IRALVertexBuffer;
class IRALVertexDescription;
class Matrix44;
class RALMeshBuffers;
class StringToEnumConverter;
struct Vector3;

// The one way drawing code reaches the graphics device. The scene renderer makes it, calls
// Init and GetCaps, and keeps it for the run; every object the factories make belongs to the
// caller and goes before the device.
class IRALDevice {
public:
    // Does not release the graphics objects: call Release first.
    virtual ~IRALDevice() = default;

    virtual IRALShapeDraw* CreateShapeDraw() = 0;
    virtual IRALDevText* CreateDevText() = 0;
    // Empty, with room for 17 elements.
    virtual IRALVertexDescription* CreateVertexDescription() = 0;
    // Without storage.
    virtual IRALVertexBuffer* CreateVertexBuffer() = 0;
    virtual IRALVertexBuffer* CreateVertexBuffer(uint32_t ignored, uint32_t ignoredToo) = 0;
    virtual IRALIndexBuffer* CreateIndexBuffer() = 0;
    virtual RALMeshBuffers* CreateMeshBuffers(uint32_t vertexCount, uint32_t indexCount,
                                              IRALVertexDescription* description,
                                              uint32_t vertexStride, bool isStatic) = 0;
    virtual RALMeshBuffers* CreateMeshBuffers(uint32_t vertexCount, uint32_t indexCount,
                                              IRALVertexDescription* description,
                                              uint32_t vertexStride, bool isStatic,
                                              uint32_t ignored) = 0;
    virtual IRALTexture* CreateTexture() = 0;
    virtual IRALTexture* CreateRenderTarget() = 0;
    virtual IRALTextureLoader* CreateTextureLoader() = 0;
    virtual IRALEffect* CreateEffect() = 0;
    virtual IRALFogApplier* CreateFogApplier() = 0;
    virtual IRALLight* CreateDirectionalLight(const Vector3& direction) = 0;
    virtual IRALLight* CreatePointLight(const Vector3& position, float attenuation0,
                                        float attenuation1, float attenuation2) = 0;
    virtual IRALLight* CreateSpotLight(const Vector3& position, const Vector3& direction,
                                       float attenuation0, float attenuation1, float attenuation2,
                                       float innerCone, float outerCone) = 0;
    // The state-name table of material files; owned by the device.
    virtual StringToEnumConverter* GetStringToEnumConverter() = 0;
    virtual IRALShadowMap* CreateShadowMap() = 0;
    virtual IRALScreenBlur* CreateScreenBlur() = 0;

    virtual void Clear(bool target, bool depth, bool stencil, const RALColor& color, float z,
                       int32_t stencilValue) = 0;
    virtual RALStatus Init(const RALWindowContext* context, RALDeviceSettings* settings,
                           bool retry) = 0;
    virtual void Release() = 0;
    virtual bool GetCaps(RALDeviceCaps* caps) = 0;
    virtual bool CheckDepthFormat(int32_t depthBits, int32_t stencilBits,
                                  RALFormat targetFormat) = 0;
    virtual RALFormat GetDepthFormat() = 0;
    virtual RALStatus TestCooperativeLevel() = 0;
    virtual bool Reset() = 0;
    // Always null.
    virtual void* GetReserved() = 0;
    virtual void SetViewport(const RALViewport& viewport) = 0;
    virtual void GetViewport(RALViewport* viewport) = 0;
    virtual bool BeginScene() = 0;
    virtual bool EndScene() = 0;
    virtual bool Present(const RALRect* source, const RALRect* destination) = 0;
    virtual void ResetStates() = 0;
    virtual void CommitStates() = 0;
    // Also while the device is lost.
    virtual void SetWorldTransform(const Matrix44& matrix) = 0;
    virtual void SetViewTransform(const Matrix44& matrix) = 0;
    virtual void SetProjectionTransform(const Matrix44& matrix) = 0;
    virtual void SetZEnable(bool enable) = 0;
    // Holds through commits and resets until changed.
    virtual void SetWireframe(bool wireframe) = 0;
    virtual bool IsWireframe() = 0;
    // Holds through commits; ResetStates puts it back to black.
    virtual void SetAmbient(const RALColor& color) = 0;
    virtual void GetAmbient(RALColor* color) = 0;
    virtual void LightEnable(uint32_t index, bool enable) = 0;
    virtual void DrawIndexedPrimitive(uint32_t primitiveType, int32_t baseVertex, uint32_t minIndex,
                                      uint32_t vertexCount, uint32_t startIndex,
                                      uint32_t primitiveCount) = 0;
    virtual void DrawPrimitive(uint32_t primitiveType, uint32_t startVertex,
                               uint32_t primitiveCount) = 0;
    virtual void EvictManagedResources() = 0;
    // A frame is about to be drawn; nothing to do.
    virtual void BeginFrameHint() = 0;
    // Null unbinds the stage.
    virtual void SetTexture(uint32_t stage, IRALTexture* texture) = 0;
    // Always true.
    virtual bool IsReady() = 0;
    // Loading has begun or ended; nothing to do.
    virtual void SetLoadingHint(bool loading) = 0;
    // Something was drawn; nothing to do.
    virtual void MarkDrawn() = 0;
    virtual void EndFrameHint() = 0;
    virtual void SetReservedValue(int32_t value) = 0;
    // False when the switch and the way back both failed.
    virtual bool SetFullScreen(bool fullScreen) = 0;
    virtual void SetReservedMode(int32_t value) = 0;
    // Always false.
    virtual bool HasReservedFeature() = 0;
};

// Keeps the observer and answers the second factory forms for the implementations.
class RALDeviceBase : public IRALDevice {
public:
    explicit RALDeviceBase(RALDrawObserver* observer) : m_observer(observer) {}
    ~RALDeviceBase() override;
    RALDeviceBase(const RALDeviceBase&) = delete;
    RALDeviceBase& operator=(const RALDeviceBase&) = delete;

    using IRALDevice::CreateMeshBuffers;
    using IRALDevice::CreateVertexBuffer;
    IRALVertexBuffer* CreateVertexBuffer(uint32_t ignored, uint32_t ignoredToo) override;
    RALMeshBuffers* CreateMeshBuffers(uint32_t vertexCount, uint32_t indexCount,
                                      IRALVertexDescription* description, uint32_t vertexStride,
                                      bool isStatic, uint32_t ignored) override;

protected:
    void NotifyPresent();
    void NotifyDraw(bool indexed, uint32_t primitiveType, uint32_t primitiveCount);

private:
    RALDrawObserver* m_observer;
};
