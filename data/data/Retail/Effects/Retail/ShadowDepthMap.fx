// Shadow casters as the sun sees them: only their depth matters, so every pixel is written
// black over the map's white and nothing is lit or textured.
#include "Common.fxh"

technique ShadowDepthMap < float Quality = 0.0; > {
    pass P0 {
        ZEnable = true;
        ZWriteEnable = true;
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
