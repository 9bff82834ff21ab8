#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/shading/FogModel.h"
#include "platform/gpu/shading/StageCombiner.h"
#include "platform/gpu/shading/TextureSampler.h"
#include "platform/gpu/shading/VertexLighting.h"

#include <cstdint>

// The fixed-function shading of a draw: the vertex half (lighting, texture coordinate choice,
// generation and transforms, vertex fog) and the pixel half (texture stages over the sampled
// textures, specular add, fog), the latter as the rasteriser's pixel colour callback.
//
// Only a DISABLE colour operation ends the cascade. An operation of a stage without a texture
// that would read the texture passes the current value on instead (PassCurrentWithoutTexture),
// as the real platform's drivers do, and the stages after it still run: untextured geometry
// under the default stage 0 (texture times diffuse, texture alpha) shows its lit or vertex
// colour with its own alpha, which the debug shapes and the developer text rely on, and a
// texture factor, constant or temporary register of a later stage still reaches the output.
// TextureView::Sample itself, which shading programs use, gives opaque black for an empty
// sampler.

namespace amv::gpu {

class Device;
class VertexDeclaration;
struct FetchedVertex;
struct RasterVertex;

class FixedFunctionPipeline {
public:
    // Reads every state the draw needs from the device. Returns the number of leading vertex
    // attributes the rasteriser must interpolate.
    int Begin(const Device& device, const VertexDeclaration& declaration, bool pretransformed);

    // Fills out's attributes from the fetched vertex (out's position is the caller's).
    void ProcessVertex(const FetchedVertex& in, RasterVertex& out) const;

    // The pixel colour callback; context is the pipeline.
    static bool ShadePixel(void* context, const PixelInput& in, float colour[4]);
    // Fog alone, as it follows a pixel program too: table fog from the pixel's depth, vertex
    // fog from its interpolated fog factor.
    void FogPixel(const PixelInput& in, float colour[4]) const;

    // Fog from a pixel's interpolated depth z, its w and its interpolated fog factor, as
    // FogPixel has it.
    void FogValues(float z, float w, float fogFactor, float colour[4]) const {
        if (m_fogOn) {
            ApplyFogOf(z, w, fogFactor, colour);
        }
    }
    bool FogsByVertex() const { return m_fogOn && !m_tableFog; }
    bool FogOn() const { return m_fogOn; }

    // Whether the stages give every pixel the same colour (the texture factor, selected by one
    // stage, nothing after it); fills colour (r, g, b, a) when they do.
    bool GetConstantColour(float colour[4]) const;

    // The span colour function for the draw's stages (ShadePixel's values a run at a time),
    // context this pipeline; null where the stages have none.
    SpanColourFn GetSpanColour() const;
    // Whether that function samples a mip-mapped texture.
    bool SpanColourMipMapped() const;

    // Whether the pixel half is one A8R8G8B8 texture times the diffuse colour and alpha, which
    // the rasteriser may shade by spans; fills span when it is.
    bool GetTexturedSpan(TexturedSpan& span) const;
    // Whether the pixel half gives the diffuse colour and alpha, clamped to [0, 1], as they
    // are: stages that only select them, no specular, no fog.
    bool ShadesDiffuseOnly() const;

    uint32_t GetActiveStageCount() const { return m_stageCount; }
    const VertexLighting& GetLighting() const { return m_lighting; }

private:
    struct StageCoords {
        bool sampled = false;
        uint32_t set = 0;      // vertex texture coordinate set
        uint32_t generate = 0; // TexCoordIndexFlag value, 0 to pass the set through
        uint32_t count = 0;    // transform output count, 0 for no transform
        bool projected = false;
        uint32_t divisor = 0; // component the projected divide reads
        Matrix matrix;
    };

    void ShadeOne(const PixelInput& in, float colour[4]) const;
    void ApplyFogOf(float z, float w, float fogFactor, float colour[4]) const;
    static std::uint32_t ShadeRun(const void* context, const SpanPixels& in, float (*colour)[4]);
    template <std::uint32_t kColourOp, std::uint32_t kColourArg, std::uint32_t kAlphaOp,
              std::uint32_t kAlphaArg, bool kFog>
    static std::uint32_t ShadeRunOneStage(const void* context, const SpanPixels& in,
                                          float (*colour)[4]);

    StageSetup m_stages[kCombinerStages];
    StageCoords m_coords[kCombinerStages];
    SamplerSetup m_samplers[kCombinerStages];
    TextureView m_views[kCombinerStages];
    uint32_t m_stageCount = 0;
    uint32_t m_setComponents[8] = {};
    float m_textureFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    bool m_pretransformed = false;
    uint32_t m_has = 0;
    bool m_lightingOn = false;
    VertexLighting m_lighting;
    Matrix m_worldView;
    float m_normalMatrix[3][3] = {};
    bool m_normalize = false;
    bool m_localViewer = true;

    bool m_specularAdd = false;
    bool m_fogOn = false;
    bool m_tableFog = false;
    bool m_tableFogUsesW = false;
    bool m_vertexFogComputed = false;
    bool m_rangeFog = false;
    FogParams m_tableFogParams;
    FogParams m_vertexFogParams;
    float m_fogColour[4] = {};
};

} // namespace amv::gpu
