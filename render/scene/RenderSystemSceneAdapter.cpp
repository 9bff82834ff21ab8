/*
 * Passes the scene code's calls on to one RenderSystem and looks up materials by name in the
 * resource system. The adapter keeps no state beyond its pointer, which it neither owns nor
 * checks, so the render system must exist for as long as the adapter is used. What may be absent
 * below it (the device, the light rig manager, a current rig, the particle manager) is checked at
 * each use, and the call then does nothing or reports null or false.
 */
#include "render/scene/RenderSystemSceneAdapter.h"

#include "core/math/Vector3.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/enums/KRUResourceType.h"
#include "render/lighting/LightRig.h"
#include "render/lighting/LightRigManager.h"
#include "render/particles/ParticleManager.h"
#include "render/ral/IRALDevice.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/RenderQueue.h"
#include "render/system/RenderSystem.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceSystem.h"

IRALDevice* RenderSystemSceneAdapter::GetDevice() const {
    return m_renderSystem->GetDevice();
}

// Null when there is no device yet, so callers must be ready for a missing shadow map.
IRALShadowMap* RenderSystemSceneAdapter::CreateShadowMap() {
    IRALDevice* device = m_renderSystem->GetDevice();
    return device != nullptr ? device->CreateShadowMap() : nullptr;
}

bool RenderSystemSceneAdapter::BeginFrame() {
    return m_renderSystem->BeginFrame();
}

bool RenderSystemSceneAdapter::EndFrame(bool present) {
    return m_renderSystem->EndFrame(present);
}

void RenderSystemSceneAdapter::Clear(bool target, bool depth, bool stencil, const RALColor& color,
                                     float z, int32_t stencilValue) {
    m_renderSystem->Clear(target, depth, stencil, &color, z, stencilValue);
}

void RenderSystemSceneAdapter::SetWorldTransform(const Matrix44& world) {
    m_renderSystem->SetWorldTransform(world);
}

void RenderSystemSceneAdapter::GetViewport(RALViewport* viewport) {
    m_renderSystem->GetViewport(viewport);
}

void RenderSystemSceneAdapter::SetViewport(const RALViewport& viewport) {
    m_renderSystem->SetViewport(viewport);
}

bool RenderSystemSceneAdapter::FlushDebugDraw() {
    return m_renderSystem->FlushDebugDraw();
}

bool RenderSystemSceneAdapter::FlushDevText() {
    return m_renderSystem->FlushDevText();
}

void RenderSystemSceneAdapter::CommitStates() {
    m_renderSystem->CommitStates();
}

const ParamBlockSet& RenderSystemSceneAdapter::GetSceneBlocks() const {
    return m_renderSystem->GetSceneParameters().GetSceneBlocks();
}

const ParamBlockSet& RenderSystemSceneAdapter::GetObjectBlocks() const {
    return m_renderSystem->GetSceneParameters().GetObjectBlocks();
}

// The level reported is the device's limit of simultaneous textures, not a shader version number.
int32_t RenderSystemSceneAdapter::GetShaderLevel() const {
    return m_renderSystem->GetDeviceCaps().maxSimultaneousTextures;
}

bool RenderSystemSceneAdapter::IsDeviceLost() const {
    return m_renderSystem->IsDeviceLost();
}

// Without a manager both push and pop do nothing, so a caller's pairs stay balanced either way.
void RenderSystemSceneAdapter::PushLightRig(LightRig* rig) {
    if (LightRigManager* rigs = m_renderSystem->GetLightRigManager()) {
        rigs->PushLightRig(rig);
    }
}

void RenderSystemSceneAdapter::PopLightRig() {
    if (LightRigManager* rigs = m_renderSystem->GetLightRigManager()) {
        rigs->PopLightRig();
    }
}

// On false the caller's vector is left untouched and must not be read as a direction.
bool RenderSystemSceneAdapter::GetShadowDirection(Vector3& direction) const {
    LightRigManager* rigs = m_renderSystem->GetLightRigManager();
    const LightRig* rig = rigs != nullptr ? rigs->TopLightRig() : nullptr;
    if (rig == nullptr) {
        return false;
    }
    direction = rig->GetMainLightDirection();
    return true;
}

void RenderSystemSceneAdapter::SetViewTransform(const Matrix44& view, const Vector3& eye) {
    m_renderSystem->SetViewTransform(view, eye);
}

void RenderSystemSceneAdapter::SetProjectionTransform(const Matrix44& projection) {
    m_renderSystem->SetProjectionTransform(projection);
}

void RenderSystemSceneAdapter::GetBackBufferSize(uint32_t& width, uint32_t& height) const {
    const RALDeviceSettings& settings = m_renderSystem->GetDeviceSettings();
    // Sizes of zero or less are reported as 0; a plain cast would turn -1 into 4294967295.
    width = settings.backBufferWidth > 0 ? static_cast<uint32_t>(settings.backBufferWidth) : 0;
    height = settings.backBufferHeight > 0 ? static_cast<uint32_t>(settings.backBufferHeight) : 0;
}

// The particles go into the stage's queue, so they are sorted and drawn with whatever else it
// holds rather than at once.
void RenderSystemSceneAdapter::Render(QueueStage& stage) {
    if (ParticleManager* particles = m_renderSystem->GetParticles()) {
        particles->Render(stage.GetQueue(), stage.GetCamera());
    }
}

// A null result covers every failure alike: no resource system, no name, or nothing usable under
// that name.
KRIntrusivePointer<IRenderMaterial> ResourceMaterialSource::RequestMaterial(const char* name) {
    if (m_resources == nullptr || name == nullptr) {
        return nullptr;
    }
    KRUnicodeString wide;
    // The token that identifies the resource is made from a wide string, so the narrow name is
    // converted first.
    wide.AssignNarrow(name);
    ResourceHandle handle;
    m_resources->Request(handle, UnicodeStringToken(wide), true, KRUResourceType::Mat);
    // The cast yields null both for an empty handle and for a resource that is not a material. The
    // returned pointer is made while the local handle still exists.
    return KRIntrusivePointer<IRenderMaterial>(dynamic_cast<IRenderMaterial*>(handle.AsResource()));
}
