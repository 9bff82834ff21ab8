// The magic moment's background: the screen blur has already blurred the frame into
// SourceTexture; this lays it over the whole screen as it is.
#include "Common.fxh"

texture SourceTexture : SOURCETEXTURE;
float4 UVOffset : UVOFFSET = {0.00375, 0.00375, 0.0, 0.0};
float BlurStrength : BLURSTRENGTH = 1.0;

technique BlurXY < float Quality = 0.0; > {
    pass P0 {
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        Lighting = false;
        Texture[0] = <SourceTexture>;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        MinFilter[0] = Linear;
        MagFilter[0] = Linear;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Texture;
        ColorOp[1] = Disable;
        VertexShader = NULL;
        PixelShader = NULL;
    }
}
