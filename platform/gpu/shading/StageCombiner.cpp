/*
 * Evaluates a chain of fixed-function texture stages for one pixel. CombineStages starts from the
 * diffuse colour and, stage by stage, reads the arguments, applies the colour and alpha operations
 * and stores the clamped result in the current or the temporary register for later stages.
 * StageReadsTexture tells whether a stage needs its texture, and PassCurrentWithoutTexture
 * rewrites one that has none, so both serve to prepare the setups beforehand. There is no shared
 * state: everything arrives through parameters.
 */
#include "platform/gpu/shading/StageCombiner.h"

#include "platform/gpu/StateNumbers.h"

namespace amv::gpu {

namespace {

// Clamps to the range 0 to 1. The order of the comparison matters: a NaN fails v > 0 and so
// becomes 0, where the opposite test would let it through.
float Saturate(float v) {
    v = v > 0.0f ? v : 0.0f; // NaN too
    return v < 1.0f ? v : 1.0f;
}

// The mask strips the modifier bits, so a complemented or alpha-replicated texture argument still
// counts as texture.
bool ArgIsTexture(uint32_t arg) {
    return (arg & TextureArg::SelectMask) == TextureArg::Texture;
}

// Which arguments an operation reads (bit k for argument k).
uint32_t ArgsUsed(uint32_t op) {
    // The masks read bit by bit: 2 is argument 1 alone, 4 is argument 2 alone, 6 is both, and 7
    // adds argument 0 for the three-operand forms. An operation not named here counts as reading
    // arguments 1 and 2.
    switch (op) {
    case TextureOp::Disable:
        return 0;
    case TextureOp::SelectArg1:
        return 2;
    case TextureOp::SelectArg2:
        return 4;
    case TextureOp::MultiplyAdd:
    case TextureOp::Lerp:
        return 7;
    default:
        return 6;
    }
}

// Operations that read the stage's texture alpha whatever their arguments are.
bool OpReadsTexture(uint32_t op) {
    return op == TextureOp::BlendTextureAlpha || op == TextureOp::BlendTextureAlphaPm;
}

// Whether one half of a stage (its colour or its alpha operation) reads the stage's texture.
bool OperationReadsTexture(uint32_t op, const uint32_t args[3]) {
    // Tested before the arguments, because these blends take the texture's alpha as their weight
    // even if no argument names the texture.
    if (OpReadsTexture(op)) {
        return true;
    }
    // Arguments the operation ignores are skipped: a texture selected in argument 2 of SelectArg1
    // does not count.
    const uint32_t used = ArgsUsed(op);
    for (int k = 0; k < 3; ++k) {
        if (((used >> k) & 1u) != 0 && ArgIsTexture(args[k])) {
            return true;
        }
    }
    return false;
}

// What an argument can select from during one stage. The pointers are borrowed, and current and
// temp refer to the live registers, so arguments must be read before the stage's result is stored.
struct StageRegisters {
    const CombinerInputs* inputs;
    const float* current;
    const float* temp;
    const float* texture;
    const float* constant;
};

// The argument's value with its modifiers applied.
void ReadArg(uint32_t arg, const StageRegisters& r, float out[4]) {
    // Also the fallback: a selector that matches no case reads the current register.
    const float* source = r.current;
    switch (arg & TextureArg::SelectMask) {
    case TextureArg::Diffuse:
        source = r.inputs->diffuse;
        break;
    case TextureArg::Current:
        source = r.current;
        break;
    case TextureArg::Texture:
        source = r.texture;
        break;
    case TextureArg::TFactor:
        source = r.inputs->factor;
        break;
    case TextureArg::Specular:
        source = r.inputs->specular;
        break;
    case TextureArg::Temp:
        source = r.temp;
        break;
    case TextureArg::Constant:
        source = r.constant;
        break;
    default:
        break;
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = source[k];
    }
    // Replicating before or after the complement gives the same: both act on every channel.
    if ((arg & TextureArg::AlphaReplicate) != 0) {
        out[0] = out[1] = out[2] = out[3];
    }
    // With both modifiers and a source alpha of 0.25, the replication above sets the four channels
    // to 0.25 and this makes them 0.75.
    if ((arg & TextureArg::Complement) != 0) {
        for (int k = 0; k < 4; ++k) {
            out[k] = 1.0f - out[k];
        }
    }
}

// Channel-wise result of op for channel k; a = args, and the alpha factors of the blends.
float Combine(uint32_t op, const float* const a[3], int k, const float diffuse[4],
              const float texture[4], const float factor[4], const float current[4]) {
    // The three arguments are read whatever the operation is, so each pointer must be valid and
    // filled. CombineStages passes zeroed arrays for the unused ones.
    const float a0 = a[0][k];
    const float a1 = a[1][k];
    const float a2 = a[2][k];
    switch (op) {
    case TextureOp::SelectArg1:
        return a1;
    case TextureOp::SelectArg2:
        return a2;
    case TextureOp::Modulate:
        return a1 * a2;
    case TextureOp::Modulate2x:
        return a1 * a2 * 2.0f;
    case TextureOp::Modulate4x:
        return a1 * a2 * 4.0f;
    case TextureOp::Add:
        return a1 + a2;
    case TextureOp::AddSigned:
        return a1 + a2 - 0.5f;
    case TextureOp::AddSigned2x:
        // Results are not clamped here and may leave 0 to 1; the callers saturate them. Arguments
        // of 0.75 and 0.5 give (1.25 - 0.5) * 2 = 1.5, which ends as 1.
        return (a1 + a2 - 0.5f) * 2.0f;
    case TextureOp::Subtract:
        return a1 - a2;
    case TextureOp::AddSmooth:
        return a1 + a2 - a1 * a2;
    case TextureOp::BlendDiffuseAlpha:
        return a1 * diffuse[3] + a2 * (1.0f - diffuse[3]);
    case TextureOp::BlendTextureAlpha:
        return a1 * texture[3] + a2 * (1.0f - texture[3]);
    case TextureOp::BlendFactorAlpha:
        return a1 * factor[3] + a2 * (1.0f - factor[3]);
    case TextureOp::BlendTextureAlphaPm:
        // The premultiplied form: argument 1 is added in full because its colour is taken to
        // contain the alpha already, and only argument 2 is weighted.
        return a1 + a2 * (1.0f - texture[3]);
    case TextureOp::BlendCurrentAlpha:
        return a1 * current[3] + a2 * (1.0f - current[3]);
    case TextureOp::ModulateAlphaAddColor:
        // In the four mixed operations a[1][3] is argument 1's alpha, whichever channel is being
        // computed. The colour arguments therefore need a valid fourth channel.
        return a1 + a[1][3] * a2;
    case TextureOp::ModulateColorAddAlpha:
        return a1 * a2 + a[1][3];
    case TextureOp::ModulateInvAlphaAddColor:
        return (1.0f - a[1][3]) * a2 + a1;
    case TextureOp::ModulateInvColorAddAlpha:
        return (1.0f - a1) * a2 + a[1][3];
    case TextureOp::MultiplyAdd:
        return a0 + a1 * a2;
    case TextureOp::Lerp:
        // Argument 0 is the weight of argument 1. With 0.25, 0.8 and 0.4 the result is 0.2 + 0.3 =
        // 0.5.
        return a0 * a1 + (1.0f - a0) * a2;
    default:
        // Bump mapping and pre-modulation need the next stage's coordinates, which this
        // device does not perturb: the stage passes the current value on.
        return current[k];
    }
}

// Dot product of two vectors stored as colours, where 0.5 stands for zero. Taking 0.5 off both
// sides halves each component, and the factor 4 restores the product: two colours of (0.5, 0.5, 1)
// give 0.25 * 4 = 1. The range is -3 to 3, so the callers saturate it.
float Dot3(const float* const a[3]) {
    const float d = (a[1][0] - 0.5f) * (a[2][0] - 0.5f) + (a[1][1] - 0.5f) * (a[2][1] - 0.5f) +
                    (a[1][2] - 0.5f) * (a[2][2] - 0.5f);
    return d * 4.0f;
}

} // namespace

// Writes the three colour channels and leaves out[3] alone, except for the dot product. The caller
// has to supply the alpha in the other cases.
void ApplyColourOp(uint32_t op, const float* const args[3], const float diffuse[4],
                   const float texture[4], const float factor[4], const float current[4],
                   float out[4]) {
    if (op == TextureOp::DotProduct3) {
        // The dot product goes to all four channels, alpha included.
        const float d = Saturate(Dot3(args));
        out[0] = out[1] = out[2] = out[3] = d;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        out[k] = Saturate(Combine(op, args, k, diffuse, texture, factor, current));
    }
}

// Writes out[3] only, so it can follow ApplyColourOp on the same array.
void ApplyAlphaOp(uint32_t op, const float* const args[3], const float diffuse[4],
                  const float texture[4], const float factor[4], const float current[4],
                  float out[4]) {
    if (op == TextureOp::DotProduct3) {
        out[3] = Saturate(Dot3(args));
        return;
    }
    // The colour-only mixes read as their plainer alpha forms.
    uint32_t alphaOp = op;
    // In the alpha channel a1 and a[1][3] are the same number, so the mixed formula would count it
    // twice: for two alphas of 0.5 it would give 0.5 + 0.25 = 0.75, where SelectArg1 gives 0.5.
    if (op == TextureOp::ModulateAlphaAddColor || op == TextureOp::ModulateInvAlphaAddColor) {
        alphaOp = TextureOp::SelectArg1;
    } else if (op == TextureOp::ModulateColorAddAlpha ||
               op == TextureOp::ModulateInvColorAddAlpha) {
        alphaOp = TextureOp::Modulate;
    }
    out[3] = Saturate(Combine(alphaOp, args, 3, diffuse, texture, factor, current));
}

bool StageReadsTexture(const StageSetup& stage) {
    // A disabled colour operation ends the chain in CombineStages, so the alpha operation of such
    // a stage never runs and is not looked at.
    if (stage.colourOp == TextureOp::Disable) {
        return false;
    }
    return OperationReadsTexture(stage.colourOp, stage.colourArg) ||
           OperationReadsTexture(stage.alphaOp, stage.alphaArg);
}

// Makes a stage independent of its texture. The colour and alpha halves are judged separately, so
// a half that does not use the texture keeps its own operation.
void PassCurrentWithoutTexture(StageSetup& stage) {
    if (stage.colourOp == TextureOp::Disable) {
        return;
    }
    if (OperationReadsTexture(stage.colourOp, stage.colourArg)) {
        // SelectArg1 reads argument 1 alone, so the other arguments may go on naming the texture
        // without effect. Argument 1 is replaced whole, which also drops its modifiers and passes
        // the current value on unchanged.
        stage.colourOp = TextureOp::SelectArg1;
        stage.colourArg[1] = TextureArg::Current;
    }
    if (OperationReadsTexture(stage.alphaOp, stage.alphaArg)) {
        stage.alphaOp = TextureOp::SelectArg1;
        stage.alphaArg[1] = TextureArg::Current;
    }
}

// Runs the stages in order and returns the current register. Without a live stage the result is
// the diffuse colour as it came in, not clamped.
void CombineStages(const StageSetup* stages, uint32_t stageCount, const CombinerInputs& inputs,
                   const float (*textures)[4], float out[4]) {
    float current[4];
    float temp[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        // The current register starts as the diffuse colour, so a first stage that reads Current
        // gets diffuse.
        current[k] = inputs.diffuse[k];
    }
    static const float kNoTexture[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t s = 0; s < stageCount; ++s) {
        const StageSetup& stage = stages[s];
        if (stage.colourOp == TextureOp::Disable) {
            // The first disabled colour operation ends the whole chain; later stages are ignored
            // even if they are enabled.
            break;
        }
        // With no texels supplied, texture reads as ones, so modulating by it leaves the other
        // argument as it was.
        const float* texture = textures != nullptr ? textures[s] : kNoTexture;
        const StageRegisters r{&inputs, current, temp, texture, stage.constant};
        // Only the arguments the operations read; the others stay 0 and change nothing.
        float colourArgs[3][4] = {};
        float alphaArgs[3][4] = {};
        const uint32_t colourUsed = ArgsUsed(stage.colourOp);
        const uint32_t alphaUsed = ArgsUsed(stage.alphaOp);
        for (int k = 0; k < 3; ++k) {
            if (((colourUsed >> k) & 1u) != 0) {
                ReadArg(stage.colourArg[k], r, colourArgs[k]);
            }
            if (((alphaUsed >> k) & 1u) != 0) {
                ReadArg(stage.alphaArg[k], r, alphaArgs[k]);
            }
        }
        const float* const ca[3] = {colourArgs[0], colourArgs[1], colourArgs[2]};
        const float* const aa[3] = {alphaArgs[0], alphaArgs[1], alphaArgs[2]};
        // A separate buffer, because the operations still read current while the channels are
        // written. Writing in place would feed new colour values into the alpha step.
        float result[4];
        ApplyColourOp(stage.colourOp, ca, inputs.diffuse, texture, inputs.factor, current, result);
        // The dot product has already filled the alpha, so the stage's alpha operation is skipped.
        if (stage.colourOp != TextureOp::DotProduct3) {
            if (stage.alphaOp == TextureOp::Disable) {
                // Alpha disabled under a live colour operation keeps the alpha it had.
                result[3] = current[3];
            } else {
                ApplyAlphaOp(stage.alphaOp, aa, inputs.diffuse, texture, inputs.factor, current,
                             result);
            }
        }
        // A stage that writes to Temp leaves current untouched for the next one. Its result
        // reaches the output only if a later stage reads Temp, since only current is returned.
        float* destination =
            (stage.resultArg & TextureArg::SelectMask) == TextureArg::Temp ? temp : current;
        for (int k = 0; k < 4; ++k) {
            destination[k] = result[k];
        }
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = current[k];
    }
}

} // namespace amv::gpu
