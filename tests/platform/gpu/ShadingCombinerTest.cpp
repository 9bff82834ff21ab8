/*
 * Runs the texture stage arithmetic on plain numbers, with no device or drawing. Inputs supplies
 * fixed diffuse, specular and factor colours, Stage builds one stage's settings, and CombineStages
 * carries a colour through the stages into four output channels that are compared with values
 * worked out by hand. The first test takes the operations one at a time, the second chains stages
 * through CURRENT and TEMP, and the last asks StageReadsTexture which settings need a sample at
 * all.
 */
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/shading/StageCombiner.h"

#include <gtest/gtest.h>

namespace amv::gpu {
namespace {

// Values such as 0.1 and 0.35 have no exact float form, so results are compared within a small
// margin.
constexpr float kTolerance = 1e-5f;

// The channels differ within each colour, and the alphas differ between the colours, so mixing up
// a source or a channel changes the result.
CombinerInputs Inputs() {
    CombinerInputs in{};
    const float diffuse[4] = {0.5f, 0.25f, 1.0f, 0.5f};
    const float specular[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float factor[4] = {0.2f, 0.4f, 0.6f, 0.75f};
    for (int k = 0; k < 4; ++k) {
        in.diffuse[k] = diffuse[k];
        in.specular[k] = specular[k];
        in.factor[k] = factor[k];
    }
    return in;
}

constexpr float kTexture[4] = {0.5f, 1.0f, 0.0f, 0.25f};

// Gives the colour and alpha halves the same operation and arguments; tests that want them to
// differ change the fields afterwards. Index 0 holds the third operand, which MultiplyAdd and Lerp
// use, and that is why it comes last here and has a default.
StageSetup Stage(uint32_t op, uint32_t arg1, uint32_t arg2, uint32_t arg0 = TextureArg::Current) {
    StageSetup s;
    s.colourOp = op;
    s.colourArg[0] = arg0;
    s.colourArg[1] = arg1;
    s.colourArg[2] = arg2;
    s.alphaOp = op;
    s.alphaArg[0] = arg0;
    s.alphaArg[1] = arg1;
    s.alphaArg[2] = arg2;
    s.resultArg = TextureArg::Current;
    return s;
}

// One stage over texture (arg 1) and diffuse (arg 2) unless the case says otherwise; the
// expected colour is r, g, b, a after saturation.
TEST(StageCombiner, OperationTable) {
    using namespace TextureOp;
    constexpr uint32_t T = TextureArg::Texture;
    constexpr uint32_t D = TextureArg::Diffuse;
    constexpr uint32_t F = TextureArg::TFactor;
    constexpr uint32_t S = TextureArg::Specular;
    constexpr uint32_t C = TextureArg::Complement;
    constexpr uint32_t R = TextureArg::AlphaReplicate;
    struct Case {
        uint32_t op, arg1, arg2, arg0;
        float expected[4];
        const char* what;
    };
    // Worked for red, where texture and diffuse are both 0.5: AddSigned is 0.5 + 0.5 - 0.5 = 0.5
    // and AddSmooth is 0.5 + 0.5 - 0.25 = 0.75. MultiplyAdd adds arg0 to the product, 0.1 + 0.25 =
    // 0.35. Lerp weighs arg1 by arg0, in green 0.4 * 1 + 0.6 * 0.25 = 0.55. With both modifiers
    // the alpha is replicated first and then complemented, 1 - 0.25 = 0.75. DotProduct3 is four
    // times the sum of (a - 0.5)(b - 0.5) over r, g and b, so diffuse with itself gives 1.25,
    // saturated to 1 in all four channels.
    const Case cases[] = {
        {SelectArg1, T, D, 0, {0.5f, 1.0f, 0.0f, 0.25f}, "select 1"},
        {SelectArg2, T, D, 0, {0.5f, 0.25f, 1.0f, 0.5f}, "select 2"},
        {Modulate, T, D, 0, {0.25f, 0.25f, 0.0f, 0.125f}, "modulate"},
        {Modulate2x, T, D, 0, {0.5f, 0.5f, 0.0f, 0.25f}, "modulate 2x"},
        {Modulate4x, T, D, 0, {1.0f, 1.0f, 0.0f, 0.5f}, "modulate 4x saturates"},
        {Add, T, D, 0, {1.0f, 1.0f, 1.0f, 0.75f}, "add saturates"},
        {AddSigned, T, D, 0, {0.5f, 0.75f, 0.5f, 0.25f}, "add signed"},
        {AddSigned2x, T, D, 0, {1.0f, 1.0f, 1.0f, 0.5f}, "add signed 2x"},
        {Subtract, T, D, 0, {0.0f, 0.75f, 0.0f, 0.0f}, "subtract clamps at 0"},
        {AddSmooth, T, D, 0, {0.75f, 1.0f, 1.0f, 0.625f}, "add smooth"},
        {BlendDiffuseAlpha, T, F, 0, {0.35f, 0.7f, 0.3f, 0.5f}, "blend diffuse alpha"},
        {BlendTextureAlpha, D, F, 0, {0.275f, 0.3625f, 0.7f, 0.6875f}, "blend texture alpha"},
        {BlendFactorAlpha, T, D, 0, {0.5f, 0.8125f, 0.25f, 0.3125f}, "blend factor alpha"},
        {BlendCurrentAlpha, T, F, 0, {0.35f, 0.7f, 0.3f, 0.5f}, "blend current alpha"},
        {BlendTextureAlphaPm, T, D, 0, {0.875f, 1.0f, 0.75f, 0.625f}, "blend texture alpha pm"},
        {MultiplyAdd, T, D, S, {0.35f, 0.45f, 0.3f, 0.525f}, "multiply add"},
        {Lerp, T, D, F, {0.5f, 0.55f, 0.4f, 0.3125f}, "lerp by factor"},
        {Modulate, T | C, D, 0, {0.25f, 0.0f, 1.0f, 0.375f}, "complement"},
        {Modulate, T | R, D, 0, {0.125f, 0.0625f, 0.25f, 0.125f}, "alpha replicate"},
        {Modulate, T | R | C, D, 0, {0.375f, 0.1875f, 0.75f, 0.375f}, "both modifiers"},
        {DotProduct3, T, D, 0, {0.0f, 0.0f, 0.0f, 0.0f}, "dot3 negative saturates to 0"},
        {DotProduct3, TextureArg::Diffuse, D, 0, {1.0f, 1.0f, 1.0f, 1.0f}, "dot3 with itself"},
    };
    const CombinerInputs in = Inputs();
    // Texture colours are passed as one row per stage, so a single stage needs a single row.
    const float textures[1][4] = {{kTexture[0], kTexture[1], kTexture[2], kTexture[3]}};
    for (const Case& c : cases) {
        const StageSetup stage = Stage(c.op, c.arg1, c.arg2, c.arg0);
        float out[4];
        // On the first stage CURRENT is the diffuse colour, which is why blending by current alpha
        // and by diffuse alpha expect the same numbers above.
        CombineStages(&stage, 1, in, textures, out);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(out[k], c.expected[k], kTolerance) << c.what << " channel " << k;
        }
    }
}

TEST(StageCombiner, CascadeTempConstantAndDisable) {
    const CombinerInputs in = Inputs();
    // Rows go by stage number. Stage 3 has none because it is disabled; giving it a live operation
    // that reads the texture would need a fourth row.
    const float textures[3][4] = {{0.5f, 0.5f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {}};
    StageSetup stages[4];
    // Stage 0 puts texture 0 into TEMP and leaves CURRENT as the diffuse colour.
    stages[0] = Stage(TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current);
    stages[0].resultArg = TextureArg::Temp;
    // Stage 1: CURRENT (still diffuse) times TEMP.
    stages[1] = Stage(TextureOp::Modulate, TextureArg::Current, TextureArg::Temp);
    // Stage 2 adds its own constant.
    stages[2] = Stage(TextureOp::Add, TextureArg::Current, TextureArg::Constant);
    // The expected green and blue rely on the other two constant elements being zero. Red comes to
    // 0.5 * 0.5 + 0.25 = 0.5, and alpha stays at 0.5 * 1 + 0 = 0.5.
    stages[2].constant[0] = 0.25f;
    stages[2].constant[3] = 0.0f;
    // Stage 3 is disabled: nothing after it counts, whatever it says.
    stages[3] = Stage(TextureOp::Disable, TextureArg::Texture, TextureArg::Texture);
    float out[4];
    CombineStages(stages, 4, in, textures, out);
    EXPECT_NEAR(out[0], 0.5f * 0.5f + 0.25f, kTolerance);
    EXPECT_NEAR(out[1], 0.25f * 0.5f, kTolerance);
    EXPECT_NEAR(out[2], 0.5f, kTolerance);
    EXPECT_NEAR(out[3], 0.5f, kTolerance);

    // With stage 0 disabled the result is the diffuse colour.
    stages[0].colourOp = TextureOp::Disable;
    CombineStages(stages, 4, in, textures, out);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(out[k], in.diffuse[k], kTolerance);
    }

    // A live colour operation over a disabled alpha operation keeps the alpha so far.
    StageSetup colourOnly = Stage(TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current);
    colourOnly.alphaOp = TextureOp::Disable;
    CombineStages(&colourOnly, 1, in, textures, out);
    EXPECT_NEAR(out[0], 0.5f, kTolerance);
    // The texture's alpha is 1, so 0.5 can only be the diffuse alpha carried through.
    EXPECT_NEAR(out[3], 0.5f, kTolerance);
}

TEST(StageCombiner, OnlyStagesWhoseLiveArgumentsReadTheTextureSample) {
    StageSetup s = Stage(TextureOp::SelectArg2, TextureArg::Texture, TextureArg::Diffuse);
    EXPECT_FALSE(StageReadsTexture(s)); // argument 1 is not read by SELECTARG2
    // The alpha half still selects argument 2, so one half reading the texture is enough.
    s.colourOp = TextureOp::Modulate;
    EXPECT_TRUE(StageReadsTexture(s));
    s = Stage(TextureOp::BlendTextureAlpha, TextureArg::Diffuse, TextureArg::Current);
    EXPECT_TRUE(StageReadsTexture(s)); // reads the texture's alpha by itself
    s = Stage(TextureOp::Disable, TextureArg::Texture, TextureArg::Texture);
    EXPECT_FALSE(StageReadsTexture(s));
    // The texture appears only as the third operand here, and with a modifier bit set, so the
    // check has to cover argument 0 and look past the modifiers.
    s = Stage(TextureOp::Lerp, TextureArg::Diffuse, TextureArg::Current,
              TextureArg::Texture | TextureArg::AlphaReplicate);
    EXPECT_TRUE(StageReadsTexture(s));
}

} // namespace
} // namespace amv::gpu
