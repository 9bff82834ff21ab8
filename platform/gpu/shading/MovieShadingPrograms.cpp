// The movie player's pixel programs: three 8-bit planes (luma, chroma red, chroma blue, each
// in its texture's alpha) turned into colour with the video-range conversion of standard
// definition television, times constant register 0. The alpha form takes coverage from a
// fourth plane and premultiplies, for the player's one-and-inverse-alpha blending.
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"

#include <algorithm>
#include <memory>

namespace amv::gpu {

namespace {

constexpr uint32_t kLumaSampler = 0;
constexpr uint32_t kChromaRedSampler = 1;
constexpr uint32_t kChromaBlueSampler = 2;
constexpr uint32_t kAlphaSampler = 3;
constexpr uint32_t kRegScale = 0;

class MoviePlanesProgram final : public ShadingProgram {
public:
    // Found by source name (the player compiles its lone shaders by it); the entry only keeps
    // the programs apart from every effect's.
    MoviePlanesProgram(const char* entry, const char* sourceName, bool alpha)
        : ShadingProgram(ProgramKind::Pixel, entry, sourceName, {}), m_alpha(alpha) {}

    bool RunPixel(const float* /*attributes*/, const ProgramConstants& c,
                  const ISamplerAccess& samplers, float colour[4]) const override {
        float texels[4][4];
        for (uint32_t s = 0; s < GetSetZeroSamplerCount(); ++s) {
            samplers.SampleSet(s, 0, texels[s]);
        }
        return CombineTexels(texels, c, colour);
    }

    uint32_t GetSetZeroSamplerCount() const override { return m_alpha ? 4 : 3; }

    bool CombineTexels(const float (*texels)[4], const ProgramConstants& c,
                       float colour[4]) const override {
        const float y = texels[kLumaSampler][3];
        const float cr = texels[kChromaRedSampler][3];
        const float cb = texels[kChromaBlueSampler][3];
        const float alpha = m_alpha ? texels[kAlphaSampler][3] : 1.0f;
        const float luma = 1.164123535f * y;
        colour[0] = luma + 1.595794678f * cr - 0.87065506f;
        colour[1] = luma - 0.813476563f * cr - 0.391448975f * cb + 0.529705048f;
        colour[2] = luma + 2.017822266f * cb - 1.081668854f;
        colour[3] = alpha;
        for (int i = 0; i < 3; ++i) {
            colour[i] = std::clamp(colour[i], 0.0f, 1.0f) * alpha;
        }
        static const float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float* scale =
            c.floats != nullptr && c.floatCount4 > kRegScale ? c.floats + kRegScale * 4 : kOne;
        for (int i = 0; i < 4; ++i) {
            colour[i] *= scale[i];
        }
        return true;
    }

private:
    bool m_alpha;
};

} // namespace

void RegisterMoviePrograms(ShadingProgramRegistry& registry) {
    registry.Register(
        std::make_unique<MoviePlanesProgram>("MoviePlanesPlainPS", "MoviePlanesPlain.psh", false));
    registry.Register(
        std::make_unique<MoviePlanesProgram>("MoviePlanesAlphaPS", "MoviePlanesAlpha.psh", true));
}

} // namespace amv::gpu
