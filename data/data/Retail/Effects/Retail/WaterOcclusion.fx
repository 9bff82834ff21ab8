// What stands in the water seen through its surface: one flat colour, the setting's
// WaterOcclusionColor. The water stage has drawn only the water surfaces, so the object is
// drawn where it lies behind one of them; the main stage then draws it over what is above.
#include "Common.fxh"

float4 WaterOcclusionColor : WATEROCCLUSIONCOLOR = {0.0, 0.0, 0.8, 1.0};

technique WaterOcclusion < float Quality = 0.0; > {
    pass P0 {
        ZEnable = true;
        ZWriteEnable = false;
        ZFunc = Greater;
        // The cameras are right-handed and models wind counter-clockwise seen from outside,
        // so their front faces show counter-clockwise: the clockwise ones are the backs.
        CullMode = CW;
        AlphaBlendEnable = false;
        Lighting = false;
        TextureFactor = <WaterOcclusionColor>;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
        ColorOp[1] = Disable;
        VertexShader = NULL;
        PixelShader = NULL;
    }
}
