/*
 * Opens the graphics device and carries the engine's rendering calls to it. Init obtains an
 * adapter, then a device, then a state cache built on that device; device calls made earlier are
 * dropped or answered with a failure value. Render, sampler and texture-stage states go through
 * the cache, while transforms, shaders, textures and draws go straight to the device. m_present
 * keeps the swap settings, which Reset and the full-screen switch use again. TestCooperativeLevel
 * raises m_lost, which holds back draws until Reset succeeds or Init opens the device anew.
 */
#include "render/ral/d3d/RALDeviceD3D.h"

#include "app/StartupConfig.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/IErrorTextProvider.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/raster/Rasterizer.h"
#include "platform/os/PhysicalMemory.h"
#include "platform/os/Signals.h"
#include "platform/os/SystemInfo.h"
#include "render/ral/RALMeshBuffers.h"
#include "render/ral/d3d/RALBuffersD3D.h"
#include "render/ral/d3d/RALEffectD3D.h"
#include "render/ral/d3d/RALLightingD3D.h"
#include "render/ral/d3d/RALShapeDrawD3D.h"
#include "render/ral/d3d/RALStateCache.h"
#include "render/ral/d3d/RALTextureD3D.h"
#include "render/ral/d3d/RALTextureLoaderD3D.h"
#include "render/ral/d3d/RALVertexDescriptionD3D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using amv::gpu::Format;
using amv::gpu::Result;

namespace {

// A pause follows each failed attempt, so four failures take 4 x 2000 ms: a start-up can wait 8
// seconds before it gives up or makes the extra attempt that Init's retry flag allows.
constexpr uint32_t kCreationAttempts = 4;
constexpr uint32_t kCreationPauseMs = 2000;
constexpr uint32_t kMultisamples = 4;
constexpr uint64_t kLowMemoryMiB = 300;

struct FormatRow {
    RALFormat ral;
    Format device;
};

// Searched in both directions with the first match winning, so each format must stand here only
// once for a conversion there and back to give the same value. Short16 and Unknown have no row and
// both become the device's Unknown.
constexpr FormatRow kFormats[] = {
    {RALFormat::A8R8G8B8, Format::A8R8G8B8},
    {RALFormat::A8B8G8R8, Format::A8B8G8R8},
    {RALFormat::R8G8B8, Format::R8G8B8},
    {RALFormat::A4R4G4B4, Format::A4R4G4B4},
    {RALFormat::X8R8G8B8, Format::X8R8G8B8},
    {RALFormat::R32F, Format::R32F},
    {RALFormat::R16F, Format::R16F},
    {RALFormat::A16B16G16R16F, Format::A16B16G16R16F},
    {RALFormat::A8, Format::A8},
    {RALFormat::L8, Format::L8},
    {RALFormat::A8L8, Format::A8L8},
    {RALFormat::DXT1, Format::Dxt1},
    {RALFormat::DXT3, Format::Dxt3},
    {RALFormat::DXT5, Format::Dxt5},
    {RALFormat::D32, Format::D32},
    {RALFormat::D15S1, Format::D15S1},
    {RALFormat::D24S8, Format::D24S8},
    {RALFormat::D24X8, Format::D24X8},
    {RALFormat::D24X4S4, Format::D24X4S4},
    {RALFormat::D16, Format::D16},
    {RALFormat::D24FS8, Format::D24FS8},
};

// Copies the elements as they lie, without transposing, so both matrix types must keep the same
// element order. The byte count comes from the destination, and the source must hold at least that
// many.
amv::gpu::Matrix ToNative(const Matrix44& matrix) {
    amv::gpu::Matrix out;
    std::memcpy(out.m, matrix.m, sizeof(out.m));
    return out;
}

// A start-up asked to stop must not wait out the pauses between creation attempts.
void PauseUnlessQuitSignal(uint32_t milliseconds) {
    amv::os::SleepUnlessQuitSignal(milliseconds);
}

// Returns fixed strings that nobody has to free. Both lost states share one text, and a result
// without a case of its own reads as "failed".
const char* DescribeResult(Result result) {
    switch (result) {
    case Result::NotAvailable:
        return "not available";
    case Result::OutOfVideoMemory:
        return "out of video memory";
    case Result::InvalidCall:
        return "settings refused";
    case Result::DriverInternalError:
        return "driver error";
    case Result::DeviceLost:
    case Result::DeviceNotReset:
        return "device lost";
    default:
        return "failed";
    }
}

// The box's text is the game's fixed one; this line says what failed.
void ReportCreationFailure(const amv::gpu::SwapSettings& present, const amv::gpu::DeviceCaps& caps,
                           Result last, uint32_t attempts) {
    char reason[96];
    // The size is tested before the result, because a result code alone would not name the limit.
    // A width of 20000 against a limit of 8192 by 8192 gives "larger than the 8192x8192 the device
    // makes".
    if (present.width > caps.maxTextureWidth || present.height > caps.maxTextureHeight) {
        std::snprintf(reason, sizeof(reason), "larger than the %ux%u the device makes",
                      caps.maxTextureWidth, caps.maxTextureHeight);
    } else {
        std::snprintf(reason, sizeof(reason), "%s", DescribeResult(last));
    }
    char line[256];
    std::snprintf(line, sizeof(line),
                  "Render device: a %ux%u %s back buffer could not be made (%s); %u attempt%s.",
                  present.width, present.height, present.windowed ? "windowed" : "full-screen",
                  reason, attempts, attempts == 1 ? "" : "s");
    ReportStartupLine(line);
}

// Turns a position and a size into two corners: x 10, y 20, width 100, height 50 becomes 10, 20,
// 110, 70.
amv::gpu::Rect ToNativeRect(const RALRect& rect) {
    return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

} // namespace

Format ToD3DFormat(RALFormat format) {
    for (const FormatRow& row : kFormats) {
        if (row.ral == format) {
            return row.device;
        }
    }
    return Format::Unknown;
}

RALFormat FromD3DFormat(Format format) {
    for (const FormatRow& row : kFormats) {
        if (row.device == format) {
            return row.ral;
        }
    }
    return RALFormat::Unknown;
}

// Looks up both texts by category name; without a provider they stay empty and the box is still
// asked for. Boxes are switched on first, so that an earlier switch-off cannot hide this one, and
// they stay on afterwards.
void ShowRALFatalMessage(const char* captionCategory, const char* textCategory) {
    KRUnicodeString caption;
    KRUnicodeString text;
    if (IErrorTextProvider* provider = GetErrorTextProvider()) {
        provider->GetErrorText(StringToken(captionCategory), caption);
        provider->GetErrorText(StringToken(textCategory), text);
    }
    if (KRPlatform* platform = GetPlatform()) {
        platform->SetMessageBoxesEnabled(true);
        platform->MessageBox(caption.CStr(), text.CStr(), kMessageBoxOk, kMessageBoxIconError);
    }
}

// The include manager starts without a database until SetResourceDatabase supplies one. The pause
// is held as a function in m_sleeper, and Init waits through that member, not by a direct call.
RALDeviceD3D::RALDeviceD3D(RALDrawObserver* observer)
    : RALDeviceBase(observer), m_effectStates(std::make_unique<RALEffectStateManagerD3D>(this)),
      m_effectIncludes(std::make_unique<RALEffectIncMgrD3D>(nullptr)),
      m_sleeper(PauseUnlessQuitSignal) {}

// Destroys the old include manager, so a pointer to it that was taken earlier is no longer valid.
void RALDeviceD3D::SetResourceDatabase(ResourceDatabase* database) {
    m_effectIncludes = std::make_unique<RALEffectIncMgrD3D>(database);
}

RALDeviceD3D::~RALDeviceD3D() {
    // The cache was built on the device pointer, so it goes before Release gives the device back.
    m_stateCache.reset();
    // An owner that forgot Release still gives the graphics objects back.
    Release();
}

// --- Factories

IRALShapeDraw* RALDeviceD3D::CreateShapeDraw() {
    // Like the factories below, this returns a plain new object and keeps no pointer to it, so
    // disposing of it falls to the caller.
    return new RALShapeDrawD3D(this);
}

IRALDevText* RALDeviceD3D::CreateDevText() {
    return new RALDevTextD3D(this);
}

IRALVertexDescription* RALDeviceD3D::CreateVertexDescription() {
    return new RALVertexDescriptionD3D();
}

IRALVertexBuffer* RALDeviceD3D::CreateVertexBuffer() {
    return new RALVertexBufferD3D(this);
}

IRALIndexBuffer* RALDeviceD3D::CreateIndexBuffer() {
    return new RALIndexBufferD3D(this);
}

RALMeshBuffers* RALDeviceD3D::CreateMeshBuffers(uint32_t vertexCount, uint32_t indexCount,
                                                IRALVertexDescription* description,
                                                uint32_t vertexStride, bool isStatic) {
    IRALVertexBuffer* vertices = CreateVertexBuffer();
    IRALIndexBuffer* indices = CreateIndexBuffer();
    // Static meshes get write-only managed buffers, which come back by themselves after a device
    // loss. The others get dynamic unmanaged ones, which are marked for re-creation. Indices are
    // 16 bits wide, hence the factor 2: 100 vertices of 32 bytes with 300 indices need 3200 and
    // 600 bytes.
    if (isStatic) {
        vertices->Create(vertexCount * vertexStride, true, true);
        indices->Create(indexCount * 2, true, true);
    } else {
        vertices->CreateDynamic(vertexCount * vertexStride);
        indices->CreateDynamic(indexCount * 2);
    }
    return new RALMeshBuffers(vertices, indices, description, vertexCount, indexCount,
                              vertexStride);
}

IRALTexture* RALDeviceD3D::CreateTexture() {
    return new RALTextureD3D(this);
}

IRALTexture* RALDeviceD3D::CreateRenderTarget() {
    return new RALRenderTargetD3D(this);
}

IRALTextureLoader* RALDeviceD3D::CreateTextureLoader() {
    return new RALTextureLoaderD3D(this);
}

IRALEffect* RALDeviceD3D::CreateEffect() {
    return new RALEffectD3D(this);
}

IRALFogApplier* RALDeviceD3D::CreateFogApplier() {
    return new RALFogApplierD3D(this);
}

IRALLight* RALDeviceD3D::CreateDirectionalLight(const Vector3& direction) {
    // The light classes take plain float arrays, so the vector is unpacked in x, y, z order.
    const float d[3] = {direction.x, direction.y, direction.z};
    return new RALDirectionalLightD3D(d);
}

IRALLight* RALDeviceD3D::CreatePointLight(const Vector3& position, float attenuation0,
                                          float attenuation1, float attenuation2) {
    const float p[3] = {position.x, position.y, position.z};
    return new RALPointLightD3D(p, attenuation0, attenuation1, attenuation2);
}

IRALLight* RALDeviceD3D::CreateSpotLight(const Vector3& position, const Vector3& direction,
                                         float attenuation0, float attenuation1, float attenuation2,
                                         float innerCone, float outerCone) {
    const float p[3] = {position.x, position.y, position.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    return new RALSpotLightD3D(p, d, attenuation0, attenuation1, attenuation2, innerCone,
                               outerCone);
}

IRALShadowMap* RALDeviceD3D::CreateShadowMap() {
    auto* map = new RALShadowMapD3D();
    // A shadow map without its target is of no use, so it is deleted here and the caller sees
    // null.
    if (!map->CreateTarget(this)) {
        delete map;
        return nullptr;
    }
    return map;
}

IRALScreenBlur* RALDeviceD3D::CreateScreenBlur() {
    // Before Init there is no back-buffer size to blur at.
    if (m_settings == nullptr) {
        return nullptr;
    }
    return new RALScreenBlurD3D(this);
}

// --- Opening and health

void RALDeviceD3D::ChooseMultisampling(bool wanted) {
    // Starts from no multisampling, so each way of not getting it, whether unwanted, without an
    // adapter or refused, ends in the same plain settings. It reads m_present.windowed, which must
    // therefore be set before the call.
    m_present.multisampleType = 0;
    m_present.multisampleQuality = 0;
    uint32_t qualityLevels = 0;
    if (wanted && m_adapter != nullptr &&
        m_adapter->CheckMultiSampleType(Format::X8R8G8B8, m_present.windowed, kMultisamples,
                                        &qualityLevels) == Result::Ok) {
        m_present.multisampleType = kMultisamples;
        // Quality counts from 0, so the best one is the number of levels less one: 4 levels give
        // quality 3.
        m_present.multisampleQuality = qualityLevels - 1;
    }
}

// Opens the device and returns Failed for missing arguments, NoGraphicsObject without an adapter
// and NoDevice when no attempt succeeds. The settings pointer is kept, and a later full-screen
// switch reads and writes through it, so the settings must live as long as the device is used.
RALStatus RALDeviceD3D::Init(const RALWindowContext* context, RALDeviceSettings* settings,
                             bool retry) {
    // Tested before anything is released, so a call with missing arguments leaves an open device
    // as it was.
    if (context == nullptr || context->window == nullptr || settings == nullptr) {
        return RALStatus::Failed;
    }
    // Opening again gives up the device opened before.
    m_stateCache.reset();
    Release();
    m_adapter = amv::gpu::Adapter::Create(m_plan);
    if (m_adapter == nullptr) {
        return RALStatus::NoGraphicsObject;
    }

    // Starts from fresh settings so that nothing from an earlier opening remains.
    m_present = amv::gpu::SwapSettings{};
    m_present.width = static_cast<uint32_t>(settings->backBufferWidth);
    m_present.height = static_cast<uint32_t>(settings->backBufferHeight);
    m_present.backBufferFormat = ToD3DFormat(settings->backBufferFormat);
    m_present.swapEffect = amv::gpu::SwapEffect::Discard;
    m_present.window = context->window;
    m_present.windowed = settings->windowed;
    m_present.autoDepthStencil = true;
    m_present.autoDepthStencilFormat = Format::D24S8;
    m_present.presentInterval =
        settings->vsync ? amv::gpu::PresentInterval::Default : amv::gpu::PresentInterval::Immediate;
    // Comes after the windowed flag is filled in, because the adapter's answer can differ between
    // the two modes.
    ChooseMultisampling(settings->multisample);

    amv::gpu::DeviceCaps caps;
    m_adapter->GetCaps(caps);
    // No wait makes a back buffer beyond the adapter's sizes possible.
    const bool tooLarge =
        m_present.width > caps.maxTextureWidth || m_present.height > caps.maxTextureHeight;
    Result last = Result::Ok;
    bool created = false;
    uint32_t attempts = 0;
    // Up to four attempts, since a failure may pass with time. The loop ends early on success, on
    // a size the adapter cannot make, or when a quit signal arrives during the pause.
    for (uint32_t attempt = 0; attempt < kCreationAttempts && !created; ++attempt) {
        last = m_adapter->CreateDevice(m_present, &m_device);
        ++attempts;
        created = last == Result::Ok;
        // Tested before the pause, so a hopeless size is reported at once after a single attempt.
        if (!created && tooLarge) {
            break;
        }
        if (!created) {
            m_sleeper(kCreationPauseMs);
            if (amv::os::IsQuitSignalPending()) {
                break;
            }
        }
    }
    // Read once after the loop, so that the extra attempt and the failure report below act on the
    // same answer.
    const bool stopping = amv::os::IsQuitSignalPending();
    // One attempt more, after the last pause of the loop. With retry set, a lasting failure is
    // thus reported as 5 attempts, not 4.
    if (!created && retry && !tooLarge && !stopping) {
        last = m_adapter->CreateDevice(m_present, &m_device);
        ++attempts;
        created = last == Result::Ok;
    }
    if (!created) {
        // Cleared whatever the failed call left in it, because the other methods take a non-null
        // m_device to mean an open device.
        m_device = nullptr;
        // A start-up asked to stop ends in order, without a box to wait on.
        if (!stopping) {
            ReportCreationFailure(m_present, caps, last, attempts);
            // Only this result brings up the box; the other failures leave the report line and the
            // NoDevice status.
            if (last == Result::NotAvailable) {
                ShowRALFatalMessage("FatalError", "D3DError");
            }
        }
        // A failed Init keeps no adapter either, so GetCaps and CheckDepthFormat return false
        // afterwards.
        m_adapter->Release();
        m_adapter = nullptr;
        return RALStatus::NoDevice;
    }

    // The device fills a size of 0 from the window.
    m_present = m_device->GetSwapSettings();
    // The granted size goes back to the caller: a request of 0 by 0 in a 1280 by 720 window comes
    // back as 1280 by 720.
    settings->backBufferWidth = static_cast<int32_t>(m_present.width);
    settings->backBufferHeight = static_cast<int32_t>(m_present.height);
    // A graphics card draws in parallel; the CPU device does so on every core it may use (a
    // taskset or a container may allow fewer than the machine has). The picture is the same
    // whatever the count.
    m_device->GetRasterizer().SetThreadCount(amv::os::GetUsableProcessorCount());
    // Must exist before the wireframe setting below is applied, because SetWireframe does nothing
    // without a cache.
    m_stateCache = std::make_unique<RALStateCache>(m_device);
    m_window = context->window;
    ResetTextureTransforms();
    if (settings->wireframe) {
        SetWireframe(true);
    }
    // Kept only once the device is open; CreateScreenBlur and SetFullScreen test this pointer
    // before they go on.
    m_settings = settings;
    m_lost = false;
    return RALStatus::Ok;
}

// Gives back the device before the adapter that made it. Clearing both pointers makes a second
// call do nothing. Init and the destructor drop the state cache before they come here.
void RALDeviceD3D::Release() {
    if (m_device != nullptr) {
        m_device->Release();
        m_device = nullptr;
    }
    if (m_adapter != nullptr) {
        m_adapter->Release();
        m_adapter = nullptr;
    }
}

bool RALDeviceD3D::GetCaps(RALDeviceCaps* caps) {
    // A null argument returns false with nothing written. Otherwise modest values go in first: one
    // extra target, one texture, 256 by 256, low memory, no fog and no DXT1. The caller can read
    // these even when the answer is false for want of a device.
    if (caps == nullptr) {
        return false;
    }
    *caps = RALDeviceCaps{1, 1, 256, 256, true, true, false, false};
    if (m_device == nullptr || m_adapter == nullptr) {
        return false;
    }
    // Shifting by 20 turns bytes into whole mebibytes. 256 counts as low memory and 300 does not;
    // a reading of 0 is not taken as low either.
    const uint64_t mebibytes = amv::os::GetPhysicalMemoryBytes() >> 20;
    caps->lowMemory = mebibytes >= 1 && mebibytes < kLowMemoryMiB;
    m_adapter->GetCaps(m_caps);
    caps->softwareVertexProcessing = !m_caps.hardwareTransformAndLight;
    // The main target is not counted as extra, so a device with 4 simultaneous targets reports 3.
    caps->extraRenderTargets = static_cast<int32_t>(m_caps.numSimultaneousRenderTargets) - 1;
    caps->wFogSupported = m_caps.wFog;
    caps->maxSimultaneousTextures = static_cast<int32_t>(m_caps.maxSimultaneousTextures);
    caps->maxTextureWidth = static_cast<int32_t>(m_caps.maxTextureWidth);
    caps->maxTextureHeight = static_cast<int32_t>(m_caps.maxTextureHeight);
    caps->dxt1Supported =
        m_adapter->CheckDeviceFormat(Format::X8R8G8B8, 0, amv::gpu::ResourceKind::Texture,
                                     Format::Dxt1) == Result::Ok;
    return true;
}

bool RALDeviceD3D::CheckDepthFormat(int32_t depthBits, int32_t stencilBits,
                                    RALFormat targetFormat) {
    if (m_adapter == nullptr) {
        return false;
    }
    // Only five pairs of bit counts have a format: 24 and 8 give D24S8, 24 and 0 give D24X8. Any
    // other pair stays Unknown and is still put to the adapter, whose answer decides.
    Format depth = Format::Unknown;
    if (depthBits == 16 && stencilBits == 0) {
        depth = Format::D16;
    } else if (depthBits == 15 && stencilBits == 1) {
        depth = Format::D15S1;
    } else if (depthBits == 24 && stencilBits == 0) {
        depth = Format::D24X8;
    } else if (depthBits == 24 && stencilBits == 8) {
        depth = Format::D24S8;
    } else if (depthBits == 32 && stencilBits == 0) {
        depth = Format::D32;
    }
    // The match is asked for the current display format, so the answer can change with the desktop
    // mode.
    amv::gpu::DisplayMode mode;
    if (m_adapter->GetDisplayMode(mode) != Result::Ok) {
        return false;
    }
    return m_adapter->CheckDepthStencilMatch(mode.format, ToD3DFormat(targetFormat), depth) ==
           Result::Ok;
}

RALFormat RALDeviceD3D::GetDepthFormat() {
    amv::gpu::Surface* depth = GetDepthStencilSurface();
    if (depth == nullptr) {
        return RALFormat::Unknown;
    }
    const RALFormat format = FromD3DFormat(depth->GetFormat());
    // The surface came with a reference that must be given back; the format was read first because
    // the surface may be gone after this.
    depth->Release();
    return format;
}

// Translates the device's health into a status and notes a loss on the way. Callers have to poll
// it, because apart from this call nothing here sets m_lost.
RALStatus RALDeviceD3D::TestCooperativeLevel() {
    if (m_device == nullptr) {
        return RALStatus::Failed;
    }
    switch (m_device->TestCooperativeLevel()) {
    case amv::gpu::Health::Ok:
        return RALStatus::Ok;
    case amv::gpu::Health::Lost:
        // From here on the buffer draws, the draws from memory and SetTransform are skipped until
        // a Reset succeeds or Init runs again.
        m_lost = true;
        return RALStatus::DeviceLost;
    case amv::gpu::Health::DriverError:
        return RALStatus::DriverInternalError;
    // The device can be reset now, but m_lost stays as it was; Reset clears it.
    case amv::gpu::Health::Resettable:
        return RALStatus::DeviceNotReset;
    case amv::gpu::Health::Other:
        break;
    }
    return RALStatus::Failed;
}

// Resets with the settings in m_present, so a caller that wants another size or mode changes those
// first. On failure m_lost keeps its value and draws stay held back if they were before.
bool RALDeviceD3D::Reset() {
    if (m_device == nullptr || m_device->Reset(m_present) != Result::Ok) {
        return false;
    }
    m_lost = false;
    return true;
}

// Writes the wanted mode into the caller's settings and m_present, resets, and on failure tries
// the opposite mode once. The fallback flag stops the second try from calling a third.
bool RALDeviceD3D::TrySwitch(bool fullScreen, bool fallback) {
    m_settings->windowed = !fullScreen;
    m_present.windowed = !fullScreen;
    // Chosen again for each mode, since multisampling may be offered in a window and not in full
    // screen, or the other way round.
    ChooseMultisampling(m_settings->multisample);
    m_present.width = static_cast<uint32_t>(m_settings->backBufferWidth);
    m_present.height = static_cast<uint32_t>(m_settings->backBufferHeight);
    if (Reset()) {
        // The device may have settled on another size, so its own settings replace the requested
        // ones and the size goes back to the caller.
        m_present = m_device->GetSwapSettings();
        m_settings->backBufferWidth = static_cast<int32_t>(m_present.width);
        m_settings->backBufferHeight = static_cast<int32_t>(m_present.height);
        return true;
    }
    // If full screen fails, this call tries windowed with fallback set; if that fails too, the
    // result is false. A fallback that works returns true.
    return !fallback && TrySwitch(!fullScreen, true);
}

// True means that a mode was set, not that it was the wanted one. After a refused full screen and
// a working fallback, the settings' windowed flag is true, and that flag tells the caller which
// mode is on.
bool RALDeviceD3D::SetFullScreen(bool fullScreen) {
    if (m_device == nullptr || m_settings == nullptr) {
        return false;
    }
    if (TrySwitch(fullScreen, false)) {
        return true;
    }
    // Neither mode could be set: the owner of the toggle ends the run in order.
    ShowRALFatalMessage("FatalError", "RALError");
    return false;
}

// --- Frame

void RALDeviceD3D::Clear(bool target, bool depth, bool stencil, const RALColor& color, float z,
                         int32_t stencilValue) {
    if (m_device == nullptr) {
        return;
    }
    // Each chosen plane adds its own flag, so one call can clear colour, depth and stencil
    // together. The 0 and null in the call name no single rectangles.
    uint32_t flags = 0;
    flags |= target ? amv::gpu::ClearFlag::Target : 0;
    flags |= depth ? amv::gpu::ClearFlag::ZBuffer : 0;
    flags |= stencil ? amv::gpu::ClearFlag::Stencil : 0;
    m_device->Clear(0, nullptr, flags, ToD3DColor(color), z, static_cast<uint32_t>(stencilValue));
}

void RALDeviceD3D::SetViewport(const RALViewport& viewport) {
    if (m_device != nullptr) {
        m_device->SetViewport({viewport.x, viewport.y, viewport.width, viewport.height,
                               viewport.minZ, viewport.maxZ});
    }
}

void RALDeviceD3D::GetViewport(RALViewport* viewport) {
    // Without a device the caller's viewport keeps its earlier values, so it should hold something
    // sensible beforehand.
    if (m_device == nullptr || viewport == nullptr) {
        return;
    }
    const amv::gpu::Viewport& native = m_device->GetViewport();
    *viewport = {native.x, native.y, native.width, native.height, native.minZ, native.maxZ};
}

bool RALDeviceD3D::BeginScene() {
    return m_device != nullptr && m_device->BeginScene() == Result::Ok;
}

bool RALDeviceD3D::EndScene() {
    return m_device != nullptr && m_device->EndScene() == Result::Ok;
}

bool RALDeviceD3D::Present(const RALRect* source, const RALRect* destination) {
    // The observer hears of the present before the device is tested, so it is told even when
    // nothing can be shown.
    NotifyPresent();
    if (m_device == nullptr) {
        return false;
    }
    amv::gpu::Rect sourceRect;
    amv::gpu::Rect destinationRect;
    // Source and destination are optional independently of each other. The converted rectangles
    // are locals that last until the call below returns, and a missing one is passed on as null.
    if (source != nullptr) {
        sourceRect = ToNativeRect(*source);
    }
    if (destination != nullptr) {
        destinationRect = ToNativeRect(*destination);
    }
    return m_device->Present(source != nullptr ? &sourceRect : nullptr,
                             destination != nullptr ? &destinationRect : nullptr) == Result::Ok;
}

// --- States

void RALDeviceD3D::ResetStates() {
    // The cache appears with a successful Init; before that, resetting, committing and setting
    // states do nothing.
    if (m_stateCache) {
        m_stateCache->Reset();
    }
}

void RALDeviceD3D::CommitStates() {
    if (m_stateCache) {
        m_stateCache->Commit();
    }
}

void RALDeviceD3D::SetWorldTransform(const Matrix44& matrix) {
    if (m_device != nullptr) {
        m_device->SetTransform(amv::gpu::TransformState::World, ToNative(matrix));
    }
}

void RALDeviceD3D::SetViewTransform(const Matrix44& matrix) {
    if (m_device != nullptr) {
        m_device->SetTransform(amv::gpu::TransformState::View, ToNative(matrix));
    }
}

void RALDeviceD3D::SetProjectionTransform(const Matrix44& matrix) {
    if (m_device != nullptr) {
        m_device->SetTransform(amv::gpu::TransformState::Projection, ToNative(matrix));
    }
}

void RALDeviceD3D::SetZEnable(bool enable) {
    SetRenderState(amv::gpu::RenderState::ZEnable, enable ? 1 : 0);
}

// Without a cache the request is dropped and not remembered. Init therefore applies the wireframe
// setting only after it has built the cache.
void RALDeviceD3D::SetWireframe(bool wireframe) {
    if (!m_stateCache) {
        return;
    }
    const uint32_t mode = static_cast<uint32_t>(wireframe ? amv::gpu::FillMode::Wireframe
                                                          : amv::gpu::FillMode::Solid);
    // Both the default and the current value are written. IsWireframe reads the default, so it
    // reports this choice even if a draw sets another fill mode for itself.
    m_stateCache->SetRenderStateDefault(amv::gpu::RenderState::FillMode, mode);
    m_stateCache->SetRenderState(amv::gpu::RenderState::FillMode, mode);
}

bool RALDeviceD3D::IsWireframe() {
    return m_stateCache && m_stateCache->GetRenderStateDefault(amv::gpu::RenderState::FillMode) ==
                               static_cast<uint32_t>(amv::gpu::FillMode::Wireframe);
}

void RALDeviceD3D::SetAmbient(const RALColor& color) {
    if (!m_stateCache) {
        return;
    }
    // Packed to bytes and stored as default and current value. GetAmbient unpacks the default, so
    // a channel comes back rounded: 0.5 is stored as 128 and read as 128 / 255, about 0.502.
    const uint32_t packed = ToD3DColor(color);
    m_stateCache->SetRenderStateDefault(amv::gpu::RenderState::Ambient, packed);
    m_stateCache->SetRenderState(amv::gpu::RenderState::Ambient, packed);
}

void RALDeviceD3D::GetAmbient(RALColor* color) {
    if (color != nullptr) {
        // Without a cache the packed value is 0, so all four channels come back as 0, alpha
        // included.
        color->FromD3DColor(
            m_stateCache ? m_stateCache->GetRenderStateDefault(amv::gpu::RenderState::Ambient) : 0);
    }
}

void RALDeviceD3D::LightEnable(uint32_t index, bool enable) {
    if (m_device != nullptr) {
        m_device->LightEnable(index, enable);
    }
}

void RALDeviceD3D::SetRenderState(uint32_t state, uint32_t value) {
    if (m_stateCache) {
        m_stateCache->SetRenderState(state, value);
    }
}

void RALDeviceD3D::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    if (m_stateCache) {
        m_stateCache->SetTextureStageState(stage, type, value);
    }
}

void RALDeviceD3D::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    if (m_stateCache) {
        m_stateCache->SetSamplerState(sampler, type, value);
    }
}

void RALDeviceD3D::SetVertexShader(amv::gpu::ShaderProgram* shader) {
    if (m_device != nullptr) {
        // The shader is set on the device at once, and the cache is then told which one it is, so
        // that its record matches. Setting a shader on the device by another route would leave the
        // cache uninformed.
        m_device->SetVertexShader(shader);
    }
    if (m_stateCache) {
        m_stateCache->MarkVertexShader(shader);
    }
}

void RALDeviceD3D::SetPixelShader(amv::gpu::ShaderProgram* shader) {
    if (m_device != nullptr) {
        m_device->SetPixelShader(shader);
    }
    if (m_stateCache) {
        m_stateCache->MarkPixelShader(shader);
    }
}

void RALDeviceD3D::SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
    // The shader constants bypass the state cache: they reach the device at once, and without a
    // device they are dropped and have to be set again after Init.
    if (m_device != nullptr) {
        m_device->SetVertexShaderConstantB(start, values, count);
    }
}

void RALDeviceD3D::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count4) {
    if (m_device != nullptr) {
        m_device->SetVertexShaderConstantF(start, values, count4);
    }
}

void RALDeviceD3D::SetVertexShaderConstantI(uint32_t start, const int32_t* values,
                                            uint32_t count4) {
    if (m_device != nullptr) {
        m_device->SetVertexShaderConstantI(start, values, count4);
    }
}

void RALDeviceD3D::SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
    if (m_device != nullptr) {
        m_device->SetPixelShaderConstantB(start, values, count);
    }
}

void RALDeviceD3D::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count4) {
    if (m_device != nullptr) {
        m_device->SetPixelShaderConstantF(start, values, count4);
    }
}

void RALDeviceD3D::SetPixelShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4) {
    if (m_device != nullptr) {
        m_device->SetPixelShaderConstantI(start, values, count4);
    }
}

void RALDeviceD3D::SetTexture(uint32_t stage, IRALTexture* texture) {
    // The cast gives null both for a null texture and for one that is not a device texture; in
    // either case the stage is handed null instead of keeping its old texture.
    auto* native = dynamic_cast<IRALTextureD3D*>(texture);
    SetNativeTexture(stage, native != nullptr ? native->GetNative() : nullptr);
}

void RALDeviceD3D::SetNativeTexture(uint32_t stage, amv::gpu::Resource* texture) {
    if (m_device != nullptr) {
        m_device->SetTexture(stage, texture);
    }
}

void RALDeviceD3D::SetMaterial(const amv::gpu::Material* material) {
    // A null material is ignored, and the one set before stays in force.
    if (m_device != nullptr && material != nullptr) {
        m_device->SetMaterial(*material);
    }
}

void RALDeviceD3D::SetLight(uint32_t index, const amv::gpu::Light& light) {
    if (m_device != nullptr) {
        m_device->SetLight(index, light);
    }
}

void RALDeviceD3D::SetTransform(uint32_t state, const amv::gpu::Matrix& matrix) {
    // While the device is lost the matrix is dropped, not stored, so it has to be set again after
    // a Reset.
    if (m_device != nullptr && !m_lost) {
        m_device->SetTransform(state, matrix);
    }
}

void RALDeviceD3D::ResetTextureTransforms() {
    const amv::gpu::Matrix identity;
    for (uint32_t stage = 0; stage < amv::gpu::kMaxTextureStages; ++stage) {
        // The stages are reached by adding to Texture0, which needs their state numbers to follow
        // one another: stage 2 is Texture0 + 2.
        SetTransform(amv::gpu::TransformState::Texture0 + stage, identity);
    }
}

bool RALDeviceD3D::SetRenderTarget(uint32_t index, amv::gpu::Surface* target) {
    return m_device != nullptr && m_device->SetRenderTarget(index, target) == Result::Ok;
}

amv::gpu::Surface* RALDeviceD3D::GetRenderTarget(uint32_t index) {
    amv::gpu::Surface* target = nullptr;
    // A missing device and a slot the device gives no surface for both end in null, so callers
    // test the pointer before use.
    if (m_device == nullptr || m_device->GetRenderTarget(index, &target) != Result::Ok) {
        return nullptr;
    }
    return target;
}

bool RALDeviceD3D::SetDepthStencilSurface(amv::gpu::Surface* depth) {
    return m_device != nullptr && m_device->SetDepthStencilSurface(depth) == Result::Ok;
}

// The surface comes with a reference that the caller must release, as GetDepthFormat does.
amv::gpu::Surface* RALDeviceD3D::GetDepthStencilSurface() {
    amv::gpu::Surface* depth = nullptr;
    if (m_device == nullptr || m_device->GetDepthStencilSurface(&depth) != Result::Ok) {
        return nullptr;
    }
    return depth;
}

// --- Geometry and draws

bool RALDeviceD3D::SetVertexDeclaration(amv::gpu::VertexDeclaration* declaration) {
    return m_device != nullptr && m_device->SetVertexDeclaration(declaration) == Result::Ok;
}

amv::gpu::VertexDeclaration*
RALDeviceD3D::CreateVertexDeclaration(const amv::gpu::VertexElement* elements) {
    amv::gpu::VertexDeclaration* declaration = nullptr;
    // Null stands for no device or elements the device refused.
    if (m_device == nullptr ||
        m_device->CreateVertexDeclaration(elements, &declaration) != Result::Ok) {
        return nullptr;
    }
    return declaration;
}

void RALDeviceD3D::DrawIndexedPrimitive(uint32_t primitiveType, int32_t baseVertex,
                                        uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t primitiveCount) {
    // The observer is told first, so its count includes draws that are then skipped because the
    // device is missing or lost.
    NotifyDraw(true, primitiveType, primitiveCount);
    if (m_device != nullptr && !m_lost) {
        m_device->DrawIndexedPrimitive(static_cast<amv::gpu::PrimitiveType>(primitiveType),
                                       baseVertex, minIndex, vertexCount, startIndex,
                                       primitiveCount);
    }
}

void RALDeviceD3D::DrawPrimitive(uint32_t primitiveType, uint32_t startVertex,
                                 uint32_t primitiveCount) {
    NotifyDraw(false, primitiveType, primitiveCount);
    if (m_device != nullptr && !m_lost) {
        // The cast needs no table because RALPrimitive uses the device's own numbers; a new
        // primitive type has to keep to them.
        m_device->DrawPrimitive(static_cast<amv::gpu::PrimitiveType>(primitiveType), startVertex,
                                primitiveCount);
    }
}

void RALDeviceD3D::DrawPrimitiveUP(amv::gpu::VertexDeclaration* declaration, uint32_t primitiveType,
                                   uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    // Draws from the caller's memory instead of a vertex buffer. The declaration is set as part of
    // the test, so a refused one stops the draw before the vertices are read with the wrong
    // layout. It remains set on the device afterwards.
    if (m_device == nullptr || m_lost || !SetVertexDeclaration(declaration)) {
        return;
    }
    m_device->DrawPrimitiveUP(static_cast<amv::gpu::PrimitiveType>(primitiveType), primitiveCount,
                              vertices, stride);
}

void RALDeviceD3D::DrawIndexedPrimitiveUP(amv::gpu::VertexDeclaration* declaration,
                                          uint32_t primitiveType, uint32_t vertexCount,
                                          uint32_t primitiveCount, const uint16_t* indices,
                                          const void* vertices, uint32_t stride) {
    if (m_device == nullptr || m_lost) {
        return;
    }
    SetVertexDeclaration(declaration);
    // Vertices and indices both come from the caller's memory. The 0 is the lowest vertex index,
    // and the indices are 16 bits wide: two triangles as a list read six indices, or 12 bytes.
    m_device->DrawIndexedPrimitiveUP(static_cast<amv::gpu::PrimitiveType>(primitiveType), 0,
                                     vertexCount, primitiveCount, indices, Format::Index16,
                                     vertices, stride);
}

void RALDeviceD3D::EvictManagedResources() {
    if (m_device != nullptr) {
        m_device->EvictManagedResources();
    }
}
