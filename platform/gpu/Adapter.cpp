/*
 * Describes a graphics adapter in software and creates its devices. Capabilities, format support
 * and the mode list come from constants and format tables, and SDL is asked only for the desktop
 * mode. The fault plan cuts across this: it can refuse formats, limit the texture size, or make
 * adapter and device creation fail. The format queries check the display format and the plan's
 * refusals before they look at the resource itself.
 */
#include "platform/gpu/Adapter.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/FormatInfo.h"

#include <SDL.h>

#include <algorithm>

namespace amv::gpu {

namespace {

// Modes offered when there is no display to ask; the same on every machine, so tests agree.
constexpr DisplayMode kHeadlessModes[] = {
    {640, 480, 60, Format::X8R8G8B8},   {800, 600, 60, Format::X8R8G8B8},
    {1024, 768, 60, Format::X8R8G8B8},  {1280, 720, 60, Format::X8R8G8B8},
    {1280, 1024, 60, Format::X8R8G8B8}, {1920, 1080, 60, Format::X8R8G8B8},
};

// Also supplies the format for a real desktop, since GetDisplayMode replaces only the size and
// refresh rate.
constexpr DisplayMode kHeadlessDesktop{1024, 768, 60, Format::X8R8G8B8};

bool IsDisplayFormat(Format format) {
    return format == Format::X8R8G8B8;
}

} // namespace

// The adapter keeps its own copy of the plan, so later changes must go through GetFaultPlan to
// have an effect.
Adapter* Adapter::Create(const FaultPlan& plan) {
    if (plan.failAdapterCreation) {
        return nullptr;
    }
    return new Adapter(plan);
}

bool Adapter::IsFormatRefused(Format format) const {
    return std::find(m_plan.refusedFormats.begin(), m_plan.refusedFormats.end(), format) !=
           m_plan.refusedFormats.end();
}

void Adapter::GetCaps(DeviceCaps& out) const {
    out = DeviceCaps{};
    out.maxTextureWidth = m_plan.maxTextureSize;
    out.maxTextureHeight = m_plan.maxTextureSize;
    out.maxSimultaneousTextures = kMaxTextureStages;
    out.maxTextureBlendStages = kMaxTextureStages;
    out.numSimultaneousRenderTargets = 1;
    out.maxStreams = 16;
    out.maxPrimitiveCount = kMaxPrimitivesPerDraw;
    // The highest index 16 bits can hold, in line with index buffers accepting Index16 alone.
    out.maxVertexIndex = 0xffff;
    out.maxActiveLights = 8;
    out.maxVertexShaderConstants = kVertexFloatConstants;
    out.vertexShaderVersion = 0x0300;
    out.pixelShaderVersion = 0x0300;
    // The device transforms vertices itself, so nothing falls back to the game.
    out.hardwareTransformAndLight = true;
    out.wFog = false;
    out.cubeMaps = true;
    out.nonPowerOfTwoTextures = true;
    out.scissorTest = true;
    out.twoSidedStencil = true;
    out.separateAlphaBlend = true;
}

Result Adapter::CheckDeviceFormat(Format adapterFormat, uint32_t usage, ResourceKind kind,
                                  Format format) const {
    if (!IsDisplayFormat(adapterFormat) || IsFormatRefused(format)) {
        return Result::NotAvailable;
    }
    // Buffers are answered before the format table is consulted; for a vertex buffer any format
    // not refused will do.
    if (kind == ResourceKind::VertexBuffer) {
        return Result::Ok;
    }
    if (kind == ResourceKind::IndexBuffer) {
        return format == Format::Index16 ? Result::Ok : Result::NotAvailable;
    }
    const FormatInfo* info = FindFormatInfo(format);
    if (info == nullptr) {
        return Result::NotAvailable;
    }
    if ((usage & Usage::DepthStencil) != 0) {
        // Only depth formats the rasteriser can test against are offered.
        const bool ok = kind == ResourceKind::Surface && ToDepthFormat(format) != DepthFormat::None;
        return ok ? Result::Ok : Result::NotAvailable;
    }
    // Without the DepthStencil usage a depth format is turned down, so depth cannot be had as a
    // texture or a plain surface.
    if (info->depth) {
        return Result::NotAvailable;
    }
    if ((usage & Usage::RenderTarget) != 0 && ToColourFormat(format) == ColourFormat::Unknown) {
        return Result::NotAvailable;
    }
    // A plain surface needs just a known format, while the remaining kinds must also be marked as
    // usable for textures.
    if (kind != ResourceKind::Surface && !info->texture) {
        return Result::NotAvailable;
    }
    return Result::Ok;
}

Result Adapter::CheckDepthStencilMatch(Format adapterFormat, Format targetFormat,
                                       Format depthFormat) const {
    if (!IsDisplayFormat(adapterFormat) || IsFormatRefused(targetFormat) ||
        IsFormatRefused(depthFormat)) {
        return Result::NotAvailable;
    }
    // The two formats are judged separately: any drawable colour format pairs with any supported
    // depth format, whatever their bit sizes.
    if (ToColourFormat(targetFormat) == ColourFormat::Unknown ||
        ToDepthFormat(depthFormat) == DepthFormat::None) {
        return Result::NotAvailable;
    }
    return Result::Ok;
}

Result Adapter::CheckMultiSampleType(Format format, bool windowed, uint32_t type,
                                     uint32_t* qualityLevels) const {
    static_cast<void>(windowed);
    // Written before the checks, so a refused query reports 0 levels rather than leaving the
    // caller's value.
    if (qualityLevels != nullptr) {
        *qualityLevels = 0;
    }
    if (type != 0 || FindFormatInfo(format) == nullptr || IsFormatRefused(format)) {
        return Result::NotAvailable;
    }
    if (qualityLevels != nullptr) {
        *qualityLevels = 1;
    }
    return Result::Ok;
}

Result Adapter::GetDisplayMode(DisplayMode& out) const {
    // The fallback is filled in first, so the result is Ok and usable when SDL video is not
    // running or its query fails.
    out = kHeadlessDesktop;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
            out.width = static_cast<uint32_t>(mode.w);
            out.height = static_cast<uint32_t>(mode.h);
            // SDL reports 0 for an unknown refresh rate; 60 is used then.
            out.refreshRate = mode.refresh_rate > 0 ? static_cast<uint32_t>(mode.refresh_rate) : 60;
        }
    }
    return Result::Ok;
}

// Counts the fixed table whether or not a display is present. A refused format counts 0, which
// makes EnumDisplayMode reject every index for it.
uint32_t Adapter::GetDisplayModeCount(Format format) const {
    return IsDisplayFormat(format) && !IsFormatRefused(format)
               ? static_cast<uint32_t>(std::size(kHeadlessModes))
               : 0;
}

Result Adapter::EnumDisplayMode(Format format, uint32_t index, DisplayMode& out) const {
    if (index >= GetDisplayModeCount(format)) {
        out = DisplayMode{};
        return Result::InvalidCall;
    }
    out = kHeadlessModes[index];
    return Result::Ok;
}

Result Adapter::CreateDevice(const SwapSettings& settings, Device** out) {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    // Counts failed attempts too, but not calls with a null out pointer.
    ++m_creationAttempts;
    // A planned failure is used up by each call: with 2, the first two calls return creationError
    // and the third builds a device.
    if (m_plan.failDeviceCreations > 0) {
        --m_plan.failDeviceCreations;
        return m_plan.creationError;
    }
    Device* device = new Device(this, settings);
    const Result result = device->BuildSwapChain(settings);
    if (result != Result::Ok) {
        // Gives up the reference from creation; *out is still null, so the caller has nothing to
        // release.
        device->Release();
        return result;
    }
    *out = device;
    return Result::Ok;
}

} // namespace amv::gpu
