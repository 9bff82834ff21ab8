#pragma once

#include <cstdint>

// The fixed-function texture stages: per stage one colour and one alpha operation over up to
// three arguments, results saturated to 0-1 and written to the current or the temporary
// register.

namespace amv::gpu {

inline constexpr uint32_t kCombinerStages = 8;

struct StageSetup {
    uint32_t colourOp = 1;             // TextureOp values
    uint32_t colourArg[3] = {2, 1, 1}; // arguments 0, 1 and 2 (TextureArg values and modifiers)
    uint32_t alphaOp = 1;
    uint32_t alphaArg[3] = {2, 1, 1};
    uint32_t resultArg = 1; // TextureArg::Current or TextureArg::Temp
    float constant[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// What the stages read besides their own texture.
struct CombinerInputs {
    float diffuse[4];
    float specular[4];
    float factor[4]; // the texture factor render state
};

// Whether any of the stage's live arguments reads its texture; stages that do not never sample.
bool StageReadsTexture(const StageSetup& stage);

// Rewrites a stage that has no texture bound: each of its colour and alpha operations that
// would read the texture passes the current value on instead (SELECTARG1 of CURRENT, still
// written to the stage's result register), and the cascade goes on. In stage 0 the current
// value is the diffuse colour, so untextured geometry under the default stage shows its vertex
// or lit colour and alpha.
void PassCurrentWithoutTexture(StageSetup& stage);

// Runs the stages up to the first whose colour operation is DISABLE (stageCount at most) and
// writes the resulting colour. textures[s] is stage s's sample (read only when the stage
// reads its texture).
void CombineStages(const StageSetup* stages, uint32_t stageCount, const CombinerInputs& inputs,
                   const float (*textures)[4], float out[4]);

// One operation on three arguments (r, g, b, a each); colour operations write out[0..2],
// alpha operations out[3]. Exposed for the tests' table.
void ApplyColourOp(uint32_t op, const float* const args[3], const float diffuse[4],
                   const float texture[4], const float factor[4], const float current[4],
                   float out[4]);
void ApplyAlphaOp(uint32_t op, const float* const args[3], const float diffuse[4],
                  const float texture[4], const float factor[4], const float current[4],
                  float out[4]);

} // namespace amv::gpu
