#pragma once

#include "platform/gpu/ShaderProgram.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::gpu {

struct FetchedVertex;
struct RasterVertex;
struct DiffuseForm;

// Which effect parameter feeds a program register.
enum class UniformMatch : uint8_t {
    Name,        // the parameter of that name
    Semantic,    // the parameter with that semantic (case ignored)
    FirstSampler // the effect's first sampler parameter (name unused)
};

enum class RegisterSet : uint8_t { Float4, Int4, Bool, Sampler };

struct UniformBinding {
    const char* parameter;
    UniformMatch match;
    RegisterSet set;
    uint32_t reg; // first register
};

// The constant registers a program reads (floats and ints four per register), and the constant
// arguments of the compile statement that named it.
struct ProgramConstants {
    const float* floats = nullptr;
    uint32_t floatCount4 = 0;
    const int32_t* ints = nullptr;
    uint32_t intCount4 = 0;
    const int32_t* bools = nullptr;
    uint32_t boolCount = 0;
    const float* arguments = nullptr;
    uint32_t argumentCount = 0;
};

// The samplers a pixel program reads, 0 to 15: a sampler with no texture gives opaque black, one
// past them transparent black.
class ISamplerAccess {
public:
    // Filtered texel of sampler `sampler` at coord (u, v, w, q) as r, g, b, a, from the most
    // detailed level: a computed coordinate carries no rate of change to pick a level by.
    virtual void Sample(uint32_t sampler, const float coord[4], float out[4]) const = 0;
    // Filtered texel at the pixel's interpolated texture coordinate set `set`, its screen-space
    // rate of change choosing the level as the fixed stages do.
    virtual void SampleSet(uint32_t sampler, uint32_t set, float out[4]) const = 0;

protected:
    ~ISamplerAccess() = default;
};

// A shading program of our own, written in C++, standing in for a compiled shader: effects and
// the movie player name it by entry (or source) name, the effect uploads the parameters of its
// bindings into its registers, and the device's program runner calls Run*. Matrices sit in four
// float registers, one row each, and multiply row vectors (position times matrix).
class ShadingProgram {
public:
    ShadingProgram(ProgramKind kind, std::string entry, std::string sourceName,
                   std::vector<UniformBinding> uniforms)
        : m_kind(kind), m_entry(std::move(entry)), m_sourceName(std::move(sourceName)),
          m_uniforms(std::move(uniforms)) {}
    virtual ~ShadingProgram() = default;
    ShadingProgram(const ShadingProgram&) = delete;
    ShadingProgram& operator=(const ShadingProgram&) = delete;

    ProgramKind GetKind() const { return m_kind; }
    const std::string& GetEntry() const { return m_entry; }
    // Empty unless the program is looked up by the name of its source too.
    const std::string& GetSourceName() const { return m_sourceName; }
    const std::vector<UniformBinding>& GetUniforms() const { return m_uniforms; }

    // Vertex programs: one vertex into a clip-space position and raster attributes. The
    // attributes arrive zeroed, with the fog factor at 1 (no fog); a program writes those it
    // outputs.
    virtual void RunVertex(const FetchedVertex& in, const ProgramConstants& constants,
                           RasterVertex& out) const;
    // Pixel programs: the colour from the interpolated attributes; false discards the pixel.
    // Called from both raster threads at once.
    virtual bool RunPixel(const float* attributes, const ProgramConstants& constants,
                          const ISamplerAccess& samplers, float colour[4]) const;
    // Whether RunPixel is the texel of sampler 0 at coordinate set 0 (SampleSet) times the
    // interpolated diffuse colour, channel by channel, never discarding: the device then
    // shades its pixels a run at a time.
    virtual bool IsTextureTimesDiffuse() const { return false; }
    // Programs whose colour is a function of the texels of their first samplers at coordinate
    // set 0 (SampleSet(s, 0)) and of the constants alone: how many samplers, 0 for any other.
    // The device then samples a run of pixels at a time and calls CombineTexels per pixel, with
    // texels[s] what SampleSet(s, 0) would have given; false discards the pixel.
    virtual uint32_t GetSetZeroSamplerCount() const { return 0; }
    virtual bool CombineTexels(const float (* /*texels*/)[4], const ProgramConstants& /*constants*/,
                               float /*colour*/[4]) const {
        return false;
    }
    // Programs whose colour is a function of the interpolated diffuse colour (the attributes at
    // kAttrDiffuse), of the texel of sampler 0 at coordinate set 0 where
    // SamplesForDiffuse(constants) says so, and of the constants alone: the device then shades
    // a run of pixels at a time through CombineDiffuseRun, texels[i] and diffuse[i] being pixel
    // i's (the texel what SampleSet(0, 0) would have given, white where none is sampled). It
    // answers a bit per pixel kept.
    virtual bool CombinesDiffuse() const { return false; }
    virtual bool SamplesForDiffuse(const ProgramConstants& /*constants*/) const { return false; }
    virtual uint32_t CombineDiffuseRun(const float (* /*texels*/)[4],
                                       const float (* /*diffuse*/)[4], int /*count*/,
                                       const ProgramConstants& /*constants*/,
                                       float (* /*colour*/)[4]) const {
        return 0;
    }
    // Whether RunPixel never discards a pixel, whatever the constants.
    virtual bool KeepsEveryPixel() const { return false; }
    // Programs whose colour, for these constants, is a form of the interpolated diffuse colour
    // alone (see DiffuseForm) write it and answer true.
    virtual bool GetDiffuseForm(const ProgramConstants& /*constants*/,
                                DiffuseForm& /*form*/) const {
        return false;
    }

private:
    ProgramKind m_kind;
    std::string m_entry;
    std::string m_sourceName;
    std::vector<UniformBinding> m_uniforms;
};

} // namespace amv::gpu
