// Particles of systems that name no material: each particle's own colour, blended farthest
// first, depth-tested but leaving the depth alone.
#include "Common.fxh"

bool AlphaBlendEnable = true;
bool AlphaSort = true;

technique Particle < float Quality = 0.0; > {
    pass P0 {
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = <AlphaBlendEnable>;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        Lighting = false;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
        ColorOp[1] = Disable;
        VertexShader = NULL;
        PixelShader = NULL;
    }
}
