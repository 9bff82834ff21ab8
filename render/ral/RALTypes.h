#pragma once

#include <cstdint>

struct SDL_Window;

// Result of opening and watching the device.
enum class RALStatus : uint32_t {
    Ok = 0x20000,
    // No window, no device, or an unlisted device error.
    Failed = 0x28000,
    NoGraphicsObject = 0x28001,
    NoDevice = 0x28002,
    DeviceLost = 0x28003,
    DriverInternalError = 0x28004,
    DeviceNotReset = 0x28005,
};

// Pixel formats; the numbers are stored in settings and texture descriptions.
enum class RALFormat : uint32_t {
    A8R8G8B8 = 0,
    A8B8G8R8 = 1,
    R8G8B8 = 2,
    A4R4G4B4 = 3,
    Short16 = 4, // 16 bits, no device counterpart
    X8R8G8B8 = 5,
    R32F = 6,
    R16F = 7,
    A16B16G16R16F = 8,
    A8 = 9,
    L8 = 10,
    A8L8 = 11,
    DXT1 = 12,
    DXT3 = 13,
    DXT5 = 14,
    D32 = 15,
    D15S1 = 16,
    D24S8 = 17,
    D24X8 = 18,
    D24X4S4 = 19,
    D16 = 20,
    D24FS8 = 21,
    Unknown = 22,
};

// Colour channels, nominally 0 to 1.
struct RALColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    // From packed A R G B, each byte over 255.
    void FromD3DColor(uint32_t argb);
    RALColor Scale(float factor) const { return {r * factor, g * factor, b * factor, a * factor}; }
};

// Packs to A R G B: each channel times 255 plus a half, truncated and clamped to a byte.
uint32_t ToD3DColor(const RALColor& color);

struct RALViewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct RALRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The video settings the device opens with; the caller owns them, the device writes the
// back-buffer size back.
struct RALDeviceSettings {
    int32_t unused = 0;
    int32_t backBufferWidth = 0;
    int32_t backBufferHeight = 0;
    RALFormat backBufferFormat = RALFormat::X8R8G8B8;
    bool multisample = false;
    bool windowed = true;
    bool vsync = true;
    bool wireframe = false;
};

struct RALDeviceCaps {
    int32_t extraRenderTargets = 0;
    int32_t maxSimultaneousTextures = 0;
    int32_t maxTextureWidth = 0;
    int32_t maxTextureHeight = 0;
    bool softwareVertexProcessing = false;
    bool lowMemory = false;
    bool wFogSupported = false;
    bool dxt1Supported = false;
};

// What the window layer hands the device: the second field is the game window.
struct RALWindowContext {
    uintptr_t reserved = 0;
    SDL_Window* window = nullptr;
};

// Primitive types, numbered as the device numbers them.
namespace RALPrimitive {
inline constexpr uint32_t PointList = 1;
inline constexpr uint32_t LineList = 2;
inline constexpr uint32_t LineStrip = 3;
inline constexpr uint32_t TriangleList = 4;
inline constexpr uint32_t TriangleStrip = 5;
inline constexpr uint32_t TriangleFan = 6;
} // namespace RALPrimitive

// Receives every present and draw; no observer is installed in the game.
class RALDrawObserver {
public:
    virtual ~RALDrawObserver() = default;
    virtual void OnPresent() = 0;
    virtual void OnDraw(bool indexed, uint32_t primitiveType, uint32_t primitiveCount) = 0;
};
