// The default material: one directional light over a diffuse texture, as the game draws any
// mesh whose material names no effect of its own. Included with DIRT_LAYER defined
// (DefaultDirt.fx), it lays a dirt colour over the texture by the "BlendAlphaMap" texture's
// alpha: the map an animal's dirt controller makes and its cleaning washes out.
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

#ifdef DIRT_LAYER
// Mud; its alpha is how much of it the dirtiest spot shows.
float4 DirtColor : DIRTCOLOR = {0.33, 0.24, 0.15, 0.85};

// Clean until the material is given its dirt map.
texture BlendAlphaTexture : BLENDALPHAMAP < string DefaultTexture = "Textures/Clear.dds"; >;

sampler BlendAlphaSampler = sampler_state {
    Texture = <BlendAlphaTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};
#endif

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

#ifdef DIRT_LAYER
float4 DirtLayerPS(VertexOut i) : COLOR0 {
    float4 texel = tex2D(DiffuseSampler, i.uv);
    float dirt = tex2D(BlendAlphaSampler, i.uv).a * DirtColor.a;
    return float4(lerp(texel.rgb, DirtColor.rgb, dirt), texel.a) * i.colour;
}
#define MATERIAL_PS DirtLayerPS
#else
#define MATERIAL_PS DefaultMaterialPS
#endif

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
        PixelShader = compile ps_2_0 MATERIAL_PS();
    }
}
