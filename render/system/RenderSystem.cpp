/*
 * Owns the device and the render helpers built on it, and carries them through start-up, frames,
 * device loss and shutdown. Init must succeed before the global instance is set and the debug and
 * text drawing exist. Each frame runs from BeginFrame, which first tests the device and recovers
 * it if possible, to EndFrame, which can present the result. The m_deviceLost flag links these
 * paths: while it is set, frames do not start and transforms are ignored. Other parts of the game
 * learn of a loss or reset through messages.
 */
#include "render/system/RenderSystem.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "render/lighting/FogParamBlock.h"
#include "render/lighting/LightRigManager.h"
#include "render/particles/ParticleManager.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/system/DevTextWriter.h"
#include "render/system/DynamicBuffers.h"
#include "render/system/MeshBufferRegistry.h"
#include "render/util/RenderHelpers.h"

#include <cstdio>
#include <new>

namespace {

RenderSystem* g_instance = nullptr;
KRUResource* g_defaultMaterial = nullptr;

void WriteRALErrorToStderr(RALStatus status) {
    const auto code = static_cast<uint32_t>(status);
    std::fprintf(stderr, "RAL error 0x%05X: %s\n", static_cast<unsigned>(code),
                 RALResultText(code));
}

RALErrorReporter g_reporter = &WriteRALErrorToStderr;

} // namespace

// Null brings back the stderr writer, so g_reporter is never null and ReportRALError can call it
// without a test.
void SetRALErrorReporter(RALErrorReporter reporter) {
    g_reporter = reporter != nullptr ? reporter : &WriteRALErrorToStderr;
}

void ReportRALError(RALStatus status) {
    g_reporter(status);
}

RenderSystem::RenderSystem(KRMessageManager* manager, IRALDevice* device,
                           ParamBlockIdAllocator* allocator, const FrameClock* gameClock)
    : m_listener(manager, *this), m_manager(manager),
      m_meshBuffers(std::make_unique<MeshBufferRegistry>(device)), m_sceneParameters(manager),
      m_lightRigs(std::make_unique<LightRigManager>(device, allocator, &m_sceneParameters)),
      m_fog(std::make_unique<FogParamBlock>(device, allocator, &m_sceneParameters)),
      m_indices(std::make_unique<DynamicIndexBuffer>(device)),
      m_vertices(std::make_unique<DynamicVertexBuffer>(device)),
      m_particles(std::make_unique<ParticleManager>(gameClock)),
      m_previousFormatOwner(GetVertexFormatOwner()), m_device(device) {
    // Modest values that stand until Init fills in the device's own capabilities.
    m_caps.extraRenderTargets = 1;
    m_caps.maxSimultaneousTextures = 1;
    m_caps.maxTextureWidth = 256;
    m_caps.maxTextureHeight = 256;
    m_caps.softwareVertexProcessing = true;
    m_caps.lowMemory = true;
    m_caps.wFogSupported = false;
    m_caps.dxt1Supported = false;
    SetVertexFormatOwner(this);
    // The listener is a member, so the destructor has to unsubscribe it before this object is
    // gone.
    if (manager != nullptr) {
        manager->Subscribe(MsgType::DisplayDevText, &m_listener);
    }
}

RenderSystem::~RenderSystem() {
    if (m_manager != nullptr) {
        m_manager->Unsubscribe(MsgType::DisplayDevText, &m_listener);
    }
    // Every object made by the device goes before the device lets go of its memory.
    if (m_vertices) {
        m_vertices->Release();
    }
    if (m_indices) {
        m_indices->Release();
    }
    if (m_devText) {
        m_devText->ReleaseDeviceResources();
    }
    m_lightRigs.reset();
    m_meshBuffers.reset();
    m_debugShapes.Clear();
    m_debugDraw.reset();
    m_particles.reset();
    m_vertices.reset();
    m_indices.reset();
    m_devText.reset();
    m_fog.reset();
    // The system owns the registered formats. They are deleted after the helpers above, which may
    // still refer to them.
    for (VertexFormat* format : m_vertexFormats) {
        delete format;
    }
    if (!m_vertexFormats.empty()) {
        VertexFormats::ClearSharedSlots();
    }
    m_vertexFormats.clear();
    // Cleared only if this system is still the owner, so that another one which has taken over
    // keeps its place.
    if (GetVertexFormatOwner() == this) {
        SetVertexFormatOwner(nullptr);
    }
    delete m_presentSource;
    delete m_presentDestination;
    // The device passed to the constructor belongs to this system and is deleted here, not by the
    // caller.
    if (m_device != nullptr) {
        m_device->Release();
        delete m_device;
        m_device = nullptr;
    }
    // Done last, so that a parameter block destroyed in the steps above still finds the instance
    // and can send its removal message. A different system that has become the instance is left in
    // place.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

RALStatus RenderSystem::Init(const RALWindowContext* window, const RALDeviceSettings& settings,
                             bool retry) {
    // The device works with the system's own copy, so the caller's settings need not outlive the
    // call.
    m_settings = settings;
    if (m_device == nullptr) {
        return RALStatus::NoDevice;
    }
    // Any failure of the device or its capability query is returned as NoDevice, whatever status
    // the device gave, and leaves the global instance unset.
    if (IsRALFailure(m_device->Init(window, &m_settings, retry))) {
        return RALStatus::NoDevice;
    }
    if (!m_device->GetCaps(&m_caps)) {
        return RALStatus::NoDevice;
    }
    // The instance is published before the helpers are set up, so code they run can already reach
    // it through GetInstance.
    g_instance = this;
    m_debugDraw = std::make_unique<DebugDraw>(m_device->CreateShapeDraw(), this);
    m_devText = std::make_unique<DevTextWriter>(m_manager, m_device);
    m_devText->Init("Arial", 20, 0);
    m_lightRigs->Init();
    m_fog->Init();
    return RALStatus::Ok;
}

// False means that no scene was opened and the frame should be skipped. If CheckDevice manages to
// reset the device, the flag is already clear again and this same call goes on to open the scene.
bool RenderSystem::BeginFrame() {
    const RALStatus status = CheckDevice();
    if (IsRALFailure(status)) {
        ReportRALError(status);
        return false;
    }
    if (m_deviceLost || m_device == nullptr || !m_device->BeginScene()) {
        return false;
    }
    m_inScene = true;
    m_indices->ResetOffset();
    m_vertices->ResetOffset();
    return true;
}

bool RenderSystem::EndFrame(bool present) {
    // BeginFrame opens no scene on a lost device, so there is nothing to end; this counts as
    // success and the next BeginFrame tests the device again.
    if (m_deviceLost) {
        return true;
    }
    if (m_device == nullptr || !m_device->EndScene()) {
        return false;
    }
    if (present) {
        m_device->Present(m_presentSource, m_presentDestination);
    }
    m_inScene = false;
    return true;
}

RALStatus RenderSystem::Clear(bool target, bool depth, bool stencil, const RALColor* color, float z,
                              int32_t stencilValue) {
    if (m_device == nullptr) {
        return RALStatus::Failed;
    }
    m_device->Clear(target, depth, stencil, color != nullptr ? *color : RALColor{}, z,
                    stencilValue);
    return RALStatus::Ok;
}

// While the device is lost neither the device nor the stored copy changes, so GetWorldTransform
// returns the last matrix that was passed on. The view and projection setters follow the same
// rule.
void RenderSystem::SetWorldTransform(const Matrix44& world) {
    if (m_deviceLost) {
        return;
    }
    m_device->SetWorldTransform(world);
    m_transforms.SetWorld(world);
}

void RenderSystem::SetViewTransform(const Matrix44& view, const Vector3& eye) {
    if (m_deviceLost) {
        return;
    }
    m_device->SetViewTransform(view);
    // The eye is a position, hence the fourth component of 1.
    const float eye4[4] = {eye.x, eye.y, eye.z, 1.0f};
    m_transforms.SetView(view, eye4);
}

void RenderSystem::SetProjectionTransform(const Matrix44& projection) {
    if (m_deviceLost) {
        return;
    }
    m_device->SetProjectionTransform(projection);
    m_transforms.SetProjection(projection);
}

const Matrix44& RenderSystem::GetWorldTransform() const {
    return m_transforms.World();
}
const Matrix44& RenderSystem::GetViewTransform() const {
    return m_transforms.View();
}
const Matrix44& RenderSystem::GetProjectionTransform() const {
    return m_transforms.Projection();
}

void RenderSystem::GetViewport(RALViewport* viewport) {
    m_device->GetViewport(viewport);
}

void RenderSystem::SetViewport(const RALViewport& viewport) {
    m_device->SetViewport(viewport);
}

bool RenderSystem::FlushDebugDraw() {
    if (!m_debugDraw) {
        // Shapes are dropped even when nothing can draw them; otherwise they would pile up until
        // Init has made the drawer.
        m_debugShapes.Clear();
        return false;
    }
    m_debugDraw->Flush(m_debugShapes);
    m_debugShapes.Clear();
    return true;
}

bool RenderSystem::FlushDevText() {
    if (!m_devText || !m_showDevText || !m_devText->IsReady()) {
        return false;
    }
    m_devText->Begin();
    // Whoever listens for this message prints through the writer it carries, so it has to be sent
    // between Begin and End.
    if (m_manager != nullptr) {
        KRIntrusivePointer<KRMessage> message(new PrintDevTextMessage(m_devText.get()));
        m_manager->Send(message.Get());
    }
    return m_devText->End();
}

// Turns the device's state into one of three courses. Ready to be reset: the loss is announced if
// that has not happened yet, then the device is reset and everything restored. Still lost: the
// loss is announced and the status returned. Otherwise the status is passed on unchanged.
RALStatus RenderSystem::CheckDevice() {
    const RALStatus status = m_device->TestCooperativeLevel();
    if (status == RALStatus::DeviceNotReset) {
        // Direct3D 9 refuses a reset while default-pool resources exist, so they must be released
        // first, even if the lost state itself was never seen.
        if (!m_deviceLost) {
            OnDeviceLost();
        }
        // After a failed reset m_deviceLost stays set, so the next frame tries again without
        // repeating the announcement.
        if (!m_device->Reset()) {
            return RALStatus::Failed;
        }
        OnDeviceReset();
        return RALStatus::Ok;
    }
    if (status == RALStatus::DeviceLost) {
        // Every lost frame tells the listeners again; they must take repeated notices.
        OnDeviceLost();
    }
    return status;
}

// May run many times during one loss, so each step has to tolerate being repeated. Listeners are
// told last, when the system's own buffers have been dealt with.
void RenderSystem::OnDeviceLost() {
    m_deviceLost = true;
    m_indices->Release();
    m_vertices->Release();
    m_meshBuffers->OnDeviceLost();
    m_lightRigs->OnDeviceLost();
    SendDeviceLostOrReset(false);
}

void RenderSystem::OnDeviceReset() {
    // Cleared first because the transform setters ignore calls while it is set; listeners told at
    // the end can then set transforms at once.
    m_deviceLost = false;
    m_inScene = false;
    m_indices->Restore();
    m_vertices->Restore();
    m_meshBuffers->OnDeviceReset();
    m_lightRigs->MarkLightsDirty();
    m_device->ResetStates();
    // Sent after the buffers and states are back, so that listeners can use them while rebuilding
    // their own resources.
    SendDeviceLostOrReset(true);
}

void RenderSystem::SendDeviceLostOrReset(bool reset) {
    if (m_manager == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new RALDeviceLostOrResetMessage(reset, m_device));
    m_manager->Send(message.Get());
}

// A change of mode takes the same steps as a lost device: resources are let go before the switch
// and restored after it.
bool RenderSystem::SetFullScreen(bool fullScreen) {
    OnDeviceLost();
    if (!m_device->SetFullScreen(fullScreen)) {
        return false;
    }
    OnDeviceReset();
    return !m_deviceLost;
}

void RenderSystem::CommitStates() {
    m_device->CommitStates();
}

bool RenderSystem::ApplyVertexFormat(VertexFormat* format) {
    return format != nullptr && format->Apply(m_device);
}

// Takes ownership: the destructor deletes each entry, so a format must be registered once only and
// not deleted elsewhere.
void RenderSystem::RegisterVertexFormat(VertexFormat* format) {
    if (format != nullptr) {
        m_vertexFormats.push_back(format);
    }
}

// Treats the point as a row vector with w = 1, so row 3 of the matrix adds the translation: with
// (5, 0, 0) there and otherwise identity, (1, 2, 3) becomes (6, 2, 3, 1).
void RenderSystem::TransformPoint(const Matrix44& matrix, float x, float y, float z, float out[4]) {
    for (int c = 0; c < 4; ++c) {
        out[c] = x * matrix.At(0, c) + y * matrix.At(1, c) + z * matrix.At(2, c) + matrix.At(3, c);
    }
}

void RenderSystem::ProjectToScreenUV(const Vector3& point, float& u, float& v) {
    float p[4];
    TransformPoint(m_transforms.ViewProjection(), point.x, point.y, point.z, p);
    // A point in the eye's plane has no place on screen: the centre is as good as any.
    const float w = p[3] != 0.0f ? p[3] : 1.0f;
    // Clip space runs from -1 to 1 with y upwards, while v runs from 0 at the top to 1 at the
    // bottom, hence the reversed sign. A result with x = 1, y = 1 and w = 2 gives u = 0.75 and v =
    // 0.25.
    u = (p[0] / w + 1.0f) * 0.5f;
    v = (1.0f - p[1] / w) * 0.5f;
}

void RenderSystem::SetLoadingHint(bool loading) {
    if (m_device != nullptr) {
        m_device->SetLoadingHint(loading);
    }
}

IKRUpdatable* RenderSystem::GetParticleManager() {
    return m_particles.get();
}

void RenderSystem::ReleaseDefaultMaterial() {
    ReleaseDefaultMaterialSlot();
}

RenderSystem* RenderSystem::GetInstance() {
    return g_instance;
}

void RenderSystem::DisplayListener::OnMessage(KRMessage* message) {
    // A data file or movie may send the type without the flag; that leaves the flag as it is.
    const auto* flag = dynamic_cast<const BoolMessage*>(message);
    if (flag != nullptr && flag->GetTypeId() == MsgType::DisplayDevText) {
        m_owner.m_showDevText = flag->GetValue();
    }
}

// The caller receives a system that is not yet initialised: GetInstance does not return it until
// its Init has succeeded. The new system takes over the device, which is deleted here only if no
// system could be allocated.
RenderSystem* CreateRenderSystem(KRMessageManager* manager, ResourceDatabase* database,
                                 ParamBlockIdAllocator* allocator, const FrameClock* gameClock) {
    auto* device = new (std::nothrow) RALDeviceD3D();
    if (device == nullptr) {
        return nullptr;
    }
    device->SetResourceDatabase(database);
    auto* renderSystem = new (std::nothrow) RenderSystem(manager, device, allocator, gameClock);
    if (renderSystem == nullptr) {
        delete device;
    }
    return renderSystem;
}

KRUResource* GetDefaultMaterial() {
    return g_defaultMaterial;
}

// The new reference is taken before the old one is dropped, so setting the current material again
// cannot destroy it: a count of 1 goes to 2 and back to 1. The slot changes before Release, so
// code run by that release no longer finds the old material.
void SetDefaultMaterial(KRUResource* material) {
    if (material != nullptr) {
        material->AddRef();
    }
    KRUResource* old = g_defaultMaterial;
    g_defaultMaterial = material;
    if (old != nullptr) {
        old->Release();
    }
}

// The render system's destructor does not touch the slot, so its reference lasts until this call
// or the next SetDefaultMaterial.
void ReleaseDefaultMaterialSlot() {
    SetDefaultMaterial(nullptr);
}
