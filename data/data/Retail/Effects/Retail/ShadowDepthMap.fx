// Shadow casters as the sun sees them: only where they stand matters, so every pixel is written
// black over the map's white and nothing is lit or textured. With one colour for all of them
// the nearest caster and any other leave the same pixel, so the map tests and keeps no depth.
#include "Common.fxh"

technique ShadowDepthMap < float Quality = 0.0; > {
    pass P0 {
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        Lighting = false;
        TextureFactor = 0xFF000000;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
        ColorOp[1] = Disable;
        VertexShader = NULL;
        PixelShader = NULL;
    }
}
