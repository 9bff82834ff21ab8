#pragma once

#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/ISceneRenderSystem.h"
#include "render/scene/SceneObjects.h"

class RenderSystem;
class ResourceSystem;

// The scene renderer's view of the render system: frames, transforms, viewport, blocks,
// light rigs and particles for the frame driver, the queues and the cameras.
class RenderSystemSceneAdapter final : public ISceneRenderSystem,
                                       public ICameraRenderTarget,
                                       public ISceneParticles {
public:
    explicit RenderSystemSceneAdapter(RenderSystem* renderSystem) : m_renderSystem(renderSystem) {}

    IRALDevice* GetDevice() const override;
    IRALShadowMap* CreateShadowMap() override;
    bool BeginFrame() override;
    bool EndFrame(bool present) override;
    void Clear(bool target, bool depth, bool stencil, const RALColor& color, float z,
               int32_t stencilValue) override;
    void SetWorldTransform(const Matrix44& world) override;
    void GetViewport(RALViewport* viewport) override;
    void SetViewport(const RALViewport& viewport) override;
    bool FlushDebugDraw() override;
    bool FlushDevText() override;
    void CommitStates() override;
    const ParamBlockSet& GetSceneBlocks() const override;
    const ParamBlockSet& GetObjectBlocks() const override;
    int32_t GetShaderLevel() const override;
    bool IsDeviceLost() const override;
    void PushLightRig(LightRig* rig) override;
    void PopLightRig() override;
    bool GetShadowDirection(Vector3& direction) const override;

    void SetViewTransform(const Matrix44& view, const Vector3& eye) override;
    void SetProjectionTransform(const Matrix44& projection) override;
    void GetBackBufferSize(uint32_t& width, uint32_t& height) const override;

    // The render system's particle manager draws into the stage's queue.
    void Render(QueueStage& stage) override;

private:
    RenderSystem* m_renderSystem;
};

// Materials requested through the resource system (resource type 8).
class ResourceMaterialSource final : public IMaterialSource {
public:
    explicit ResourceMaterialSource(ResourceSystem* resources) : m_resources(resources) {}
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char* name) override;

private:
    ResourceSystem* m_resources;
};
