// The movies' material: every draw of the interface goes through this one effect. The game
// writes the per-draw values below; GFxUI.trn turns the blend, mask, clamp and sample codes
// into the device states the pass reads, and the GFxUI programs do the rest: positions through
// the shape transform, texture coordinates through TextureTransform0/1 (row vectors, from the
// positions after the view when UVGenEnable is set), and the colour as TextureCombiner says.
string TranslatorId : TranslatorIdentifier < string filename = "Effects/GFxUI.trn"; >;

float4x4 WorldViewProj : WORLDVIEWPROJ;
float4x4 WorldView : WORLDVIEW;

// What the game writes, each found by its semantic.
int TextureCombiner : TEXTURECOMBINER = 0;
int BlendMode : BLENDMODE = 0;
bool AlphaBlending : ALPHABLENDING = false;
int SampleMode : SAMPLEMODE = 1;
int ClampMode0 : CLAMPMODE0 = 1;
int ClampMode1 : CLAMPMODE1 = 1;
float4 ColorFactor : COLORFACTOR = {1.0, 1.0, 1.0, 1.0}; // r, g, b, a
float MipmapBias : MIPMAPBIAS = -0.5;
bool WriteZ : WRITEZ = false;
int ZMode : ZMODE = 0;
float4x4 TextureTransform0 : TEXTURETRANSFORM0;
float4x4 TextureTransform1 : TEXTURETRANSFORM1;
bool UVGenEnable0 : UVGENENABLE0 = false;
bool UVGenEnable1 : UVGENENABLE1 = false;
int ColorWrite : COLORWRITE = 2;
bool StencilEnable : STENCILENABLE = false;
int StencilState : STENCILSTATE = 0;
int StencilRef : STENCILREF = 0;
texture Texture0 : TEXTURE0;
texture Texture1 : TEXTURE1;

// What the translation table derives from them (the defaults are those of code 0).
int BlendOpState : BLENDOPSTATE = 1;
int SrcBlendState : SRCBLENDSTATE = 5;
int DestBlendState : DESTBLENDSTATE = 6;
bool SeparateAlphaState : SEPARATEALPHASTATE = false;
int ColorWriteState : COLORWRITESTATE = 15;
bool ZEnableState : ZENABLESTATE = false;
int ZFuncState : ZFUNCSTATE = 8;
int StencilFuncState : STENCILFUNCSTATE = 8;
int StencilPassState : STENCILPASSSTATE = 1;
int AddressState0 : ADDRESSSTATE0 = 3;
int AddressState1 : ADDRESSSTATE1 = 3;
int FilterState : FILTERSTATE = 2;

sampler Stage0 = sampler_state { Texture = <Texture0>; };
sampler Stage1 = sampler_state { Texture = <Texture1>; };

struct VertexOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float4 factor : COLOR1;
    float4 uv0 : TEXCOORD0;
    float4 uv1 : TEXCOORD1;
};

VertexOut GFxUIVS(float4 position : POSITION, float4 colour : COLOR0, float4 factor : COLOR1,
                  float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) {
    VertexOut o;
    o.position = mul(position, WorldViewProj);
    o.colour = colour;
    o.factor = factor;
    float4 viewPosition = mul(position, WorldView);
    o.uv0 = mul(UVGenEnable0 ? viewPosition : float4(uv0, 0.0, 1.0), TextureTransform0);
    o.uv1 = mul(UVGenEnable1 ? viewPosition : float4(uv1, 0.0, 1.0), TextureTransform1);
    return o;
}

// The combiner values: 1 factor; 2 texture x factor; 3, 9, 11 a second pass's add terms;
// 4 as 2 faded to white by alpha; 5 vertex colour over the texture's alpha; 6 texture x
// vertex colour; 7 as 6 faded to white; 8, 10 vertex colour x factor; 0 vertex colour.
float4 GFxUIPS(VertexOut i) : COLOR0 {
    float4 factor = ColorFactor;
    float4 texel = tex2D(Stage0, i.uv0.xy);
    float4 c = i.colour;
    if (TextureCombiner == 1) c = factor;
    else if (TextureCombiner == 2 || TextureCombiner == 4) c = texel * factor;
    else if (TextureCombiner == 3) c = float4(factor.rgb, texel.a * max(factor.r, max(factor.g, factor.b)));
    else if (TextureCombiner == 9 || TextureCombiner == 11) c = float4(factor.rgb, i.colour.a * max(factor.r, max(factor.g, factor.b)));
    else if (TextureCombiner == 5) c = float4(i.colour.rgb, i.colour.a * texel.a);
    else if (TextureCombiner == 6 || TextureCombiner == 7) c = texel * i.colour;
    else if (TextureCombiner == 8 || TextureCombiner == 10) c = i.colour * factor;
    if (TextureCombiner == 4 || TextureCombiner == 7) c.rgb = c.a * (c.rgb - 1.0) + 1.0;
    return c;
}

technique GFxUI < float Quality = 0.0; > {
    pass P0 {
        CullMode = None;
        Lighting = false;
        AlphaBlendEnable = <AlphaBlending>;
        BlendOp = <BlendOpState>;
        SrcBlend = <SrcBlendState>;
        DestBlend = <DestBlendState>;
        // Into a target kept for compositing, the alpha adds up as coverage.
        SeparateAlphaBlendEnable = <SeparateAlphaState>;
        SrcBlendAlpha = One;
        DestBlendAlpha = InvSrcAlpha;
        BlendOpAlpha = Add;
        ColorWriteEnable = <ColorWriteState>;
        ZEnable = <ZEnableState>;
        ZWriteEnable = <WriteZ>;
        ZFunc = <ZFuncState>;
        StencilEnable = <StencilEnable>;
        StencilFunc = <StencilFuncState>;
        StencilPass = <StencilPassState>;
        StencilFail = Keep;
        StencilZFail = Keep;
        StencilRef = <StencilRef>;
        StencilMask = 0xFF;
        StencilWriteMask = 0xFF;
        Texture[0] = <Texture0>;
        AddressU[0] = <AddressState0>;
        AddressV[0] = <AddressState0>;
        MinFilter[0] = <FilterState>;
        MagFilter[0] = <FilterState>;
        MipFilter[0] = None;
        MipMapLodBias[0] = <MipmapBias>;
        Texture[1] = <Texture1>;
        AddressU[1] = <AddressState1>;
        AddressV[1] = <AddressState1>;
        MinFilter[1] = <FilterState>;
        MagFilter[1] = <FilterState>;
        MipFilter[1] = None;
        MipMapLodBias[1] = <MipmapBias>;
        VertexShader = compile vs_2_0 GFxUIVS();
        PixelShader = compile ps_2_0 GFxUIPS();
    }
}
