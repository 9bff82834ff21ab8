// The default material: one directional light over a diffuse texture, as the game draws any
// mesh whose material names no effect of its own.
#include "Common.fxh"

bool AlphaBlendEnable = false;
float SortPriority = 0.0;
float4 MaterialDiffuse : MATERIALDIFFUSE = {1.0, 1.0, 1.0, 1.0};

texture DiffuseTexture : DIFFUSEMAP < string DefaultTexture = "Textures/Default.dds"; >;

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

struct VertexOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

VertexOut DefaultMaterialVS(float4 position : POSITION, float3 normal : NORMAL,
                            float2 uv : TEXCOORD0) {
    VertexOut o;
    o.position = mul(position, WorldViewProj);
    float3 n = normalize(mul(normal, (float3x3)World));
    float lambert = max(0.0, dot(n, -LightDirection));
    o.colour = MaterialDiffuse * (LightAmbient + LightDiffuse * lambert);
    o.uv = uv;
    return o;
}

float4 DefaultMaterialPS(VertexOut i) : COLOR0 {
    return tex2D(DiffuseSampler, i.uv) * i.colour;
}

technique Default < float Quality = 0.0; > {
    pass P0 {
        ZEnable = true;
        ZWriteEnable = true;
        // The cameras are right-handed and models wind counter-clockwise seen from outside,
        // so their front faces show counter-clockwise: the clockwise ones are the backs.
        CullMode = CW;
        AlphaBlendEnable = <AlphaBlendEnable>;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 DefaultMaterialVS();
        PixelShader = compile ps_2_0 DefaultMaterialPS();
    }
}
