#pragma once

#include <cstdint>

// Values the rasteriser takes, already decoded from the device's render states. The numbers are
// the ones material files and the state cache store, so the device can cast without a table.

namespace amv::gpu {

enum class CompareFunc : std::uint8_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class BlendFactor : std::uint8_t {
    Zero = 1,
    One = 2,
    SrcColour = 3,
    InvSrcColour = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColour = 9,
    InvDestColour = 10,
    SrcAlphaSat = 11,
    BothSrcAlpha = 12,
    BothInvSrcAlpha = 13,
    BlendFactor = 14,
    InvBlendFactor = 15,
};

enum class BlendOp : std::uint8_t {
    Add = 1,
    Subtract = 2,
    RevSubtract = 3,
    Min = 4,
    Max = 5,
};

enum class StencilOp : std::uint8_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

enum class CullMode : std::uint8_t {
    None = 1,
    Clockwise = 2,
    CounterClockwise = 3,
};

enum class FillMode : std::uint8_t {
    Point = 1,
    Wireframe = 2,
    Solid = 3,
};

enum class ShadeMode : std::uint8_t {
    Flat = 1,
    Gouraud = 2,
    Phong = 3, // drawn as Gouraud, like every card of the time
};

enum class PrimitiveType : std::uint8_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Colour write mask bits.
constexpr std::uint32_t kWriteRed = 1;
constexpr std::uint32_t kWriteGreen = 2;
constexpr std::uint32_t kWriteBlue = 4;
constexpr std::uint32_t kWriteAlpha = 8;
constexpr std::uint32_t kWriteAll = 15;

// Formats the rasteriser can draw into. Byte orders are those of the device's locks:
// A8R8G8B8 / X8R8G8B8 as B G R A in memory, A8B8G8R8 as R G B A.
enum class ColourFormat : std::uint8_t {
    Unknown = 0,
    A8R8G8B8,
    X8R8G8B8,
    A8B8G8R8,
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    A4R4G4B4,
    A8,
    L8,
    R16F,
    R32F,
    A16B16G16R16F,
};

// Depth formats: D24S8 / D24X8 as one 32-bit word each, depth in the top 24 bits and stencil in
// the low 8; D16 as one 16-bit word.
enum class DepthFormat : std::uint8_t {
    None = 0,
    D24S8,
    D24X8,
    D16,
};

struct RasterRect {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
};

struct RasterViewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct StencilFace {
    StencilOp fail = StencilOp::Keep;
    StencilOp depthFail = StencilOp::Keep;
    StencilOp pass = StencilOp::Keep;
    CompareFunc func = CompareFunc::Always;
};

// Layout of a vertex's attribute floats. Colours are 0-1 floats (r, g, b, a).
constexpr int kAttrDiffuse = 0;
constexpr int kAttrSpecular = 4;
constexpr int kAttrTexCoord0 = 8; // set i at kAttrTexCoord0 + 4 * i, 8 sets of 4
constexpr int kMaxTexCoordSets = 8;
constexpr int kAttrFog = kAttrTexCoord0 + 4 * kMaxTexCoordSets;
constexpr int kMaxAttributes = kAttrFog + 1;
// Flat shading holds these (the two colours) at the provoking vertex; the rest still vary.
constexpr int kFlatAttributeCount = 8;

struct PipelineState {
    // Depth.
    bool depthEnable = true;
    bool depthWrite = true;
    CompareFunc depthFunc = CompareFunc::LessEqual;
    float depthBias = 0.0f;
    float slopeScaleDepthBias = 0.0f;

    // Stencil; the back face is used only with two-sided stencil.
    bool stencilEnable = false;
    bool twoSidedStencil = false;
    StencilFace stencilFront;
    StencilFace stencilBack;
    std::uint32_t stencilRef = 0;
    std::uint32_t stencilMask = 0xffffffffu;
    std::uint32_t stencilWriteMask = 0xffffffffu;

    // Alpha test against an 8-bit reference.
    bool alphaTestEnable = false;
    CompareFunc alphaFunc = CompareFunc::Always;
    std::uint32_t alphaRef = 0;

    // Blending.
    bool blendEnable = false;
    BlendFactor srcBlend = BlendFactor::One;
    BlendFactor destBlend = BlendFactor::Zero;
    BlendOp blendOp = BlendOp::Add;
    bool separateAlphaBlend = false;
    BlendFactor srcBlendAlpha = BlendFactor::One;
    BlendFactor destBlendAlpha = BlendFactor::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    std::uint32_t blendFactor = 0xffffffffu; // A R G B

    std::uint32_t colourWriteMask = kWriteAll;

    CullMode cull = CullMode::CounterClockwise;
    FillMode fill = FillMode::Solid;
    ShadeMode shade = ShadeMode::Gouraud;

    bool scissorEnable = false;
    RasterRect scissor;

    // Lines draw their end pixel (line strips then share the joint pixel).
    bool lastPixel = true;

    // How many leading attribute floats vary across a primitive; the rest read as 0.
    int attributeCount = kAttrSpecular + 4;
};

// A vertex as the device hands it over: clip space (x, y, z, w) for transformed draws, or
// screen space (x, y, z, 1/w) for pre-transformed ones.
struct RasterVertex {
    float position[4];
    float attributes[kMaxAttributes];
};

enum class VertexSpace : std::uint8_t {
    Clip,
    Screen,
};

// What a pixel colour callback sees. Attributes are perspective-corrected.
struct PixelInput {
    int x;
    int y;
    float z; // as interpolated, before the depth test clamps it to 0-1 (table fog reads it)
    bool frontFacing;
    int attributeCount;
    const float* attributes;
    // Screen-space rates of change, for texture level selection: attribute k changes by
    // (gradX[k] - attributes[k] * invWGradX) * w per pixel along x (y likewise). Lines and
    // points report no change.
    float w = 1.0f;
    const float* gradX = nullptr;
    const float* gradY = nullptr;
    float invWGradX = 0.0f;
    float invWGradY = 0.0f;
};

// Four attributes from `base` at the pixel and their rates of change along x and y (zeros for
// lines and points).
inline void AttributeRates(const PixelInput& in, int base, float value[4], float dx[4],
                           float dy[4]) {
    for (int k = 0; k < 4; ++k) {
        value[k] = in.attributes[base + k];
        if (in.gradX != nullptr) {
            dx[k] = (in.gradX[base + k] - value[k] * in.invWGradX) * in.w;
            dy[k] = (in.gradY[base + k] - value[k] * in.invWGradY) * in.w;
        } else {
            dx[k] = dy[k] = 0.0f;
        }
    }
}

// Writes the colour (r, g, b, a as 0-1 floats) and answers false to discard the pixel. Called
// from both raster threads when two are used, so it must not write shared state.
using PixelColourFn = bool (*)(void* context, const PixelInput& in, float colour[4]);

// Up to kShadeRunPixels pixels of one row of a triangle, all inside it and past its depth
// test, for a span colour function: pixel i is at x[i] with barycentric weights f1[i], f2[i]
// and w[i] (1 over the interpolated 1/w), its depth z[i] as interpolated. An attribute k is
// (q0[k] + f1 * d1[k] + f2 * d2[k]) * w, its rates along x and y as PixelInput has them.
constexpr int kShadeRunPixels = 8;
struct SpanPixels {
    int count;
    int y;
    bool frontFacing;
    int attributeCount;
    const int* x;
    const float* f1;
    const float* f2;
    const float* w;
    const float* z;
    const float* q0;
    const float* d1;
    const float* d2;
    const float* gradX;
    const float* gradY;
    float invWGradX;
    float invWGradY;
};

// The colour function of a whole run at once, exactly the colour callback's values pixel by
// pixel: writes colour[i] and answers the pixels kept (bit i), the others discarded. Chosen at
// draw set-up for the draw's states; called from every raster thread at once.
using SpanColourFn = std::uint32_t (*)(const void* context, const SpanPixels& in,
                                       float (*colour)[4]);

// What a colour callback computes when its colour follows the interpolated diffuse colour
// alone and it never discards: channel k is constant[k] where bit k of constantChannels is set,
// else the diffuse channel times scale[k]. The rasteriser then draws the draw's triangles as it
// draws plain diffuse ones.
struct DiffuseForm {
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float constant[4] = {};
    std::uint32_t constantChannels = 0;
};

// One level of an A8R8G8B8 texture (bytes B G R A).
struct SpanLevel {
    const std::uint8_t* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

constexpr int kMaxSpanLevels = 16;

// The most common textured draw, described so that the rasteriser can shade whole spans without
// the colour callback: one A8R8G8B8 texture filtered bilinearly on level 0 or on the mip levels
// each pixel picks, wrapped (power-of-two sides) or clamped, times the diffuse colour and
// alpha. The callback still shades the pixels a span cannot (coordinates or colours out of
// range). The target is A8R8G8B8 or X8R8G8B8.
struct TexturedSpan {
    const std::uint8_t* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    bool bilinear = false;
    bool clampU = false; // else wrap
    bool clampV = false;
    int coordBase = kAttrTexCoord0; // attribute of u; v follows
    // With a mip filter, each pixel picks its levels as the sampler does: from the level of
    // detail plus lodBias, no more detailed than firstLevel, blended between two levels when
    // mipLinear.
    bool mip = false;
    bool mipLinear = false;
    int levelCount = 1;
    int firstLevel = 0;
    float lodBias = 0.0f;
    // Every level halves the one before down to 1 (power-of-two sides, shiftU and shiftV their
    // logarithms): a position on level k is the level-0 one shifted right by min(k, shift).
    bool halvingLevels = false;
    int shiftU = 0;
    int shiftV = 0;
    SpanLevel levels[kMaxSpanLevels];
};

// The level of detail texture-coordinate rates per pixel (du, dv: along x, along y) ask of a
// level-0 size, before bias: log2 of texels per pixel along the faster axis.
float TextureLod(const float du[2], const float dv[2], std::uint32_t width, std::uint32_t height);
// TextureLod from the four rates and the level-0 sides: the squared lengths in single precision
// and a fast logarithm where they are normal floats, else TextureLodExact. The span path's
// vector form gives the same bits.
float TextureLodOfRates(float du0, float dv0, float du1, float dv1, float width, float height);
// The same in double precision throughout; no change (or NaN) gives -1000, an infinite one
// 1000.
float TextureLodExact(float du0, float dv0, float du1, float dv1, float width, float height);

struct RasterStats {
    std::uint64_t primitivesIn = 0;
    std::uint64_t primitivesDrawn = 0; // reached the pixel stage (in whole or in part)
    std::uint64_t culled = 0;
    std::uint64_t clippedAway = 0;
    std::uint64_t rejected = 0; // bad input: NaN, degenerate, indices out of range
    std::uint64_t pixelsTested = 0;
    std::uint64_t pixelsWritten = 0;
    std::uint64_t pixelsSpanShaded = 0;    // tested pixels the textured span path shaded
    std::uint64_t pixelsMipSpanShaded = 0; // of those, the ones of a mip-mapped texture
    // Tested pixels the general path shaded one at a time; the rest went a span at a time.
    std::uint64_t pixelsGeneral = 0;
};

} // namespace amv::gpu
