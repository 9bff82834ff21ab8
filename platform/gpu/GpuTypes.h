#pragma once

#include "platform/gpu/raster/RasterTypes.h"

#include <cstdint>

// Numbers of the graphics device; primitive types and decoded state values live beside the
// rasteriser. Material files, the state cache and saved settings carry these as plain numbers,
// so every value here is the one the original graphics API documents.
namespace amv::gpu {

// The widest and highest texture, surface or back buffer the device makes (a fault plan may
// ask for less): the start-up file's window size is bounded by it.
constexpr uint32_t kMaxSurfaceSize = 4096;

enum class Result : int32_t {
    Ok = 0,
    DeviceLost,
    DeviceNotReset,
    DriverInternalError,
    InvalidCall,
    NotAvailable,
    OutOfVideoMemory,
    NotFound,
    WasStillDrawing,
};

// The five answers of TestCooperativeLevel.
enum class Health : uint8_t { Ok, Lost, Resettable, DriverError, Other };

enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    A4R4G4B4 = 26,
    A8 = 28,
    A8B8G8R8 = 32,
    L8 = 50,
    A8L8 = 51,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D24X4S4 = 79,
    D16 = 80,
    D24FS8 = 83,
    Index16 = 101,
    R16F = 111,
    A16B16G16R16F = 113,
    R32F = 114,
    Dxt1 = 0x31545844, // four characters "DXT1", low byte first
    Dxt3 = 0x33545844,
    Dxt5 = 0x35545844,
};

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

namespace Usage {
inline constexpr uint32_t RenderTarget = 0x1;
inline constexpr uint32_t DepthStencil = 0x2;
inline constexpr uint32_t WriteOnly = 0x8;
inline constexpr uint32_t Dynamic = 0x200;
inline constexpr uint32_t AutoGenMipMap = 0x400;
} // namespace Usage

namespace LockFlag {
inline constexpr uint32_t ReadOnly = 0x10;
inline constexpr uint32_t NoSysLock = 0x800;
inline constexpr uint32_t NoOverwrite = 0x1000;
inline constexpr uint32_t Discard = 0x2000;
} // namespace LockFlag

enum class ResourceKind : uint8_t { Surface, Texture, CubeTexture, VertexBuffer, IndexBuffer };

enum class CubeFace : uint32_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

namespace ClearFlag {
inline constexpr uint32_t Target = 0x1;
inline constexpr uint32_t ZBuffer = 0x2;
inline constexpr uint32_t Stencil = 0x4;
} // namespace ClearFlag

namespace PresentInterval {
inline constexpr uint32_t Default = 0;
inline constexpr uint32_t One = 1;
inline constexpr uint32_t Immediate = 0x80000000u;
} // namespace PresentInterval

enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };

// Vertex declaration element vocabulary.
namespace DeclType {
inline constexpr uint8_t Float1 = 0;
inline constexpr uint8_t Float2 = 1;
inline constexpr uint8_t Float3 = 2;
inline constexpr uint8_t Float4 = 3;
inline constexpr uint8_t Color = 4; // packed ARGB, read as B G R A bytes
inline constexpr uint8_t UByte4 = 5;
inline constexpr uint8_t Short2 = 6;
inline constexpr uint8_t Short4 = 7;
inline constexpr uint8_t UByte4N = 8;
inline constexpr uint8_t Short2N = 9;
inline constexpr uint8_t Short4N = 10;
inline constexpr uint8_t UShort2N = 11;
inline constexpr uint8_t UShort4N = 12;
inline constexpr uint8_t UDec3 = 13;
inline constexpr uint8_t Dec3N = 14;
inline constexpr uint8_t Float16x2 = 15;
inline constexpr uint8_t Float16x4 = 16;
inline constexpr uint8_t Unused = 17;
} // namespace DeclType

namespace DeclMethod {
inline constexpr uint8_t Default = 0;
inline constexpr uint8_t PartialU = 1;
inline constexpr uint8_t PartialV = 2;
inline constexpr uint8_t CrossUV = 3;
inline constexpr uint8_t UV = 4;
inline constexpr uint8_t Lookup = 5;
inline constexpr uint8_t LookupPresampled = 6;
} // namespace DeclMethod

namespace DeclUsage {
inline constexpr uint8_t Position = 0;
inline constexpr uint8_t BlendWeight = 1;
inline constexpr uint8_t BlendIndices = 2;
inline constexpr uint8_t Normal = 3;
inline constexpr uint8_t PSize = 4;
inline constexpr uint8_t TexCoord = 5;
inline constexpr uint8_t Tangent = 6;
inline constexpr uint8_t Binormal = 7;
inline constexpr uint8_t TessFactor = 8;
inline constexpr uint8_t PositionT = 9;
inline constexpr uint8_t Color = 10;
inline constexpr uint8_t Fog = 11;
inline constexpr uint8_t Depth = 12;
inline constexpr uint8_t Sample = 13;
} // namespace DeclUsage

struct VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = DeclType::Unused;
    uint8_t method = DeclMethod::Default;
    uint8_t usage = DeclUsage::Position;
    uint8_t usageIndex = 0;
};

// Ends every element list.
inline constexpr VertexElement kDeclEnd{0xFF, 0, DeclType::Unused, 0, 0, 0};

namespace TransformState {
inline constexpr uint32_t View = 2;
inline constexpr uint32_t Projection = 3;
inline constexpr uint32_t Texture0 = 16; // to Texture0 + 7
inline constexpr uint32_t World = 256;   // world matrices 0 to 3 follow
} // namespace TransformState

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct ColorValue {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

namespace LightType {
inline constexpr uint32_t Point = 1;
inline constexpr uint32_t Spot = 2;
inline constexpr uint32_t Directional = 3;
} // namespace LightType

struct Light {
    uint32_t type = LightType::Directional;
    ColorValue diffuse;
    ColorValue specular;
    ColorValue ambient;
    Vec3 position;
    Vec3 direction;
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;
};

struct Material {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power = 0.0f;
};

} // namespace amv::gpu
