#pragma once

#include "app/IRenderSystem.h"
#include "core/math/Matrix44.h"
#include "messages/KRUListener.h"
#include "render/ral/RALTypes.h"
#include "render/system/DebugDraw.h"
#include "render/system/ParamBlock.h"
#include "render/system/TransformState.h"
#include "render/util/VertexFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

class DevTextWriter;
class DynamicIndexBuffer;
class DynamicVertexBuffer;
class FogParamBlock;
class FrameClock;
class IRALDevice;
class KRMessageManager;
class KRUResource;
class LightRigManager;
class MeshBufferRegistry;
class ParticleManager;
class ResourceDatabase;

// A failure status is reported here by the frame that skips itself; the report changes
// nothing. The default writes the device's text of the status to the standard error.
using RALErrorReporter = void (*)(RALStatus status);
void SetRALErrorReporter(RALErrorReporter reporter);
void ReportRALError(RALStatus status);

inline bool IsRALFailure(RALStatus status) {
    return (static_cast<uint32_t>(status) & 0x8000u) != 0;
}

// Counts the frames the render update has seen.
class RenderFrameStatistics {
public:
    void OnFrame() { ++m_frames; }
    uint64_t GetFrameCount() const { return m_frames; }

private:
    uint64_t m_frames = 0;
};

// The one scene renderer: owns the device and the helpers every drawing path shares, wraps
// the device's frame, clear, present, transforms and viewport, survives device loss and
// shows developer text. Reached through GetInstance from Init to destruction.
class RenderSystem : public IRenderSystem, public IWorldTransformTarget, public IVertexFormatOwner {
public:
    // Takes the device. Builds everything but the debug drawer and the developer text, which
    // need the opened device.
    RenderSystem(KRMessageManager* manager, IRALDevice* device, ParamBlockIdAllocator* allocator,
                 const FrameClock* gameClock);
    ~RenderSystem() override;
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    // Opens the device on the window with a copy of the settings. 0x28002 when the device or
    // its capabilities cannot be had (the process-wide pointer then stays unset).
    RALStatus Init(const RALWindowContext* window, const RALDeviceSettings& settings, bool retry);

    virtual bool BeginFrame();
    // True at once while the device is lost, so that a lost frame is no error.
    virtual bool EndFrame(bool present);
    virtual RALStatus Clear(bool target, bool depth, bool stencil, const RALColor* color, float z,
                            int32_t stencilValue);
    void SetWorldTransform(const Matrix44& world) override;
    virtual void SetViewTransform(const Matrix44& view, const Vector3& eye);
    virtual void SetProjectionTransform(const Matrix44& projection);
    const Matrix44& GetWorldTransform() const override;
    virtual const Matrix44& GetViewTransform() const;
    virtual const Matrix44& GetProjectionTransform() const;
    virtual void GetViewport(RALViewport* viewport);
    virtual void SetViewport(const RALViewport& viewport);
    virtual DebugDraw* GetDebugDraw() const { return m_debugDraw.get(); }
    virtual LightRigManager* GetLightRigManager() const { return m_lightRigs.get(); }
    virtual MeshBufferRegistry* GetMeshBufferRegistry() const { return m_meshBuffers.get(); }
    virtual IRALDevice* GetDevice() const { return m_device; }
    virtual const RALDeviceSettings& GetDeviceSettings() const { return m_settings; }
    virtual bool FlushDebugDraw();
    // Sends "PrintDevText" with the writer and draws what the receivers printed; false unless
    // developer text is shown and the writer is ready.
    virtual bool FlushDevText();

    RALStatus CheckDevice();
    void OnDeviceLost();
    void OnDeviceReset();
    bool SetFullScreen(bool fullScreen);
    void CommitStates();
    bool ApplyVertexFormat(VertexFormat* format);
    // Shared formats are deleted with the render system.
    void RegisterVertexFormat(VertexFormat* format) override;
    static void TransformPoint(const Matrix44& matrix, float x, float y, float z, float out[4]);
    // (u, v) of the point through the stored view and projection.
    void ProjectToScreenUV(const Vector3& point, float& u, float& v);

    // --- IRenderSystem
    void SetLoadingHint(bool loading) override;
    IKRUpdatable* GetParticleManager() override;
    void ReleaseDefaultMaterial() override;

    KRMessageManager* GetMessageManager() const { return m_manager; }
    DevTextWriter* GetDevTextWriter() const { return m_devText.get(); }
    SceneParameters& GetSceneParameters() { return m_sceneParameters; }
    TransformState& GetTransformState() { return m_transforms; }
    ParticleManager* GetParticles() const { return m_particles.get(); }
    FogParamBlock* GetFogBlock() const { return m_fog.get(); }
    DynamicVertexBuffer* GetDynamicVertexBuffer() const { return m_vertices.get(); }
    DynamicIndexBuffer* GetDynamicIndexBuffer() const { return m_indices.get(); }
    DebugShapeLists& GetDebugShapeLists() { return m_debugShapes; }
    const RALDeviceCaps& GetDeviceCaps() const { return m_caps; }
    RenderFrameStatistics& GetFrameStatistics() { return m_statistics; }
    bool IsDeviceLost() const { return m_deviceLost; }
    bool IsInScene() const { return m_inScene; }
    bool IsShowingDevText() const { return m_showDevText; }
    size_t GetVertexFormatCount() const { return m_vertexFormats.size(); }

    // The render system between a successful Init and its destruction; null otherwise.
    static RenderSystem* GetInstance();

private:
    class DisplayListener final : public KRUListener {
    public:
        DisplayListener(KRMessageManager* manager, RenderSystem& owner)
            : KRUListener(manager), m_owner(owner) {}
        void OnMessage(KRMessage* message) override;

    private:
        RenderSystem& m_owner;
    };

    void SendDeviceLostOrReset(bool reset);

    DisplayListener m_listener;
    KRMessageManager* m_manager;
    std::unique_ptr<DevTextWriter> m_devText;
    std::unique_ptr<MeshBufferRegistry> m_meshBuffers;
    SceneParameters m_sceneParameters;
    std::unique_ptr<LightRigManager> m_lightRigs;
    std::unique_ptr<FogParamBlock> m_fog;
    std::unique_ptr<DynamicIndexBuffer> m_indices;
    std::unique_ptr<DynamicVertexBuffer> m_vertices;
    std::unique_ptr<ParticleManager> m_particles;
    std::unique_ptr<DebugDraw> m_debugDraw;
    DebugShapeLists m_debugShapes;
    TransformState m_transforms;
    RALRect* m_presentSource = nullptr;
    RALRect* m_presentDestination = nullptr;
    RALDeviceCaps m_caps;
    RALDeviceSettings m_settings;
    RenderFrameStatistics m_statistics;
    std::vector<VertexFormat*> m_vertexFormats;
    IVertexFormatOwner* m_previousFormatOwner;
    bool m_deviceLost = false;
    bool m_inScene = false;
    bool m_showDevText = false;
    IRALDevice* m_device;
};

// A render system over a new CPU device that finds its effect includes in the resource
// database; null only when memory runs out.
RenderSystem* CreateRenderSystem(KRMessageManager* manager, ResourceDatabase* database,
                                 ParamBlockIdAllocator* allocator, const FrameClock* gameClock);

// The material drawn when an item names none: one counted reference in a process-wide slot.
KRUResource* GetDefaultMaterial();
// Takes a reference on the new one and gives up the old one.
void SetDefaultMaterial(KRUResource* material);
void ReleaseDefaultMaterialSlot();
