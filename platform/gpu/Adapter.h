#pragma once

#include "platform/gpu/FaultPlan.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/RefCounted.h"

#include <cstdint>

struct SDL_Window;

namespace amv::gpu {

class Device;

// What the device sets up with: the swap chain and its depth buffer.
struct SwapSettings {
    // 0 in windowed mode takes the window's client size.
    uint32_t width = 0;
    uint32_t height = 0;
    Format backBufferFormat = Format::X8R8G8B8;
    bool windowed = true;
    bool autoDepthStencil = true;
    Format autoDepthStencilFormat = Format::D24S8;
    uint32_t presentInterval = PresentInterval::Default;
    SwapEffect swapEffect = SwapEffect::Discard;
    // Multisampling is answered "unsupported": only 0 is accepted.
    uint32_t multisampleType = 0;
    uint32_t multisampleQuality = 0;
    // Null draws headless; the frame is then only kept in memory.
    SDL_Window* window = nullptr;
};

struct DeviceCaps {
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t numSimultaneousRenderTargets = 0;
    uint32_t maxStreams = 0;
    uint32_t maxPrimitiveCount = 0;
    uint32_t maxVertexIndex = 0;
    uint32_t maxActiveLights = 0;
    uint32_t maxVertexShaderConstants = 0;
    // Major << 8 | minor.
    uint32_t vertexShaderVersion = 0;
    uint32_t pixelShaderVersion = 0;
    bool hardwareTransformAndLight = false;
    bool wFog = false;
    bool cubeMaps = false;
    bool nonPowerOfTwoTextures = false;
    bool scissorTest = false;
    bool twoSidedStencil = false;
    bool separateAlphaBlend = false;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::Unknown;
};

// The one graphics adapter: answers capability and format questions and makes devices.
class Adapter final : public RefCounted {
public:
    // Null when the fault plan says so.
    static Adapter* Create(const FaultPlan& plan = FaultPlan{});

    // Tests may change the plan between calls; devices made later read it.
    FaultPlan& GetFaultPlan() { return m_plan; }
    const FaultPlan& GetFaultPlan() const { return m_plan; }

    void GetCaps(DeviceCaps& out) const;

    // Ok when a resource of the kind, usage and format can be made; NotAvailable otherwise.
    Result CheckDeviceFormat(Format adapterFormat, uint32_t usage, ResourceKind kind,
                             Format format) const;
    // Ok when the depth format can be used with the colour target format.
    Result CheckDepthStencilMatch(Format adapterFormat, Format targetFormat,
                                  Format depthFormat) const;
    // Only "no multisampling" (type 0) is supported; quality levels answer 1 for it.
    Result CheckMultiSampleType(Format format, bool windowed, uint32_t type,
                                uint32_t* qualityLevels) const;

    // The desktop mode of the first display, or 1024 x 768 at 60 Hz when headless.
    Result GetDisplayMode(DisplayMode& out) const;
    uint32_t GetDisplayModeCount(Format format) const;
    Result EnumDisplayMode(Format format, uint32_t index, DisplayMode& out) const;

    // A device on the window (or headless), with one reference for the caller.
    Result CreateDevice(const SwapSettings& settings, Device** out);
    uint32_t GetDeviceCreationAttempts() const { return m_creationAttempts; }

    bool IsFormatRefused(Format format) const;

private:
    explicit Adapter(const FaultPlan& plan) : m_plan(plan) {}

    FaultPlan m_plan;
    uint32_t m_creationAttempts = 0;
};

} // namespace amv::gpu
