#define SCALE(a, b) ((a) * (b))
#if defined(KRR) && KRR > 0
float Ref : REF = SCALE(2, 64);
#else
float Ref : REF = 1;
#endif
float4 Fog : FOG = float4(1, 0.5, 0, 1);
float4x4 Tex[2] : TEX;
texture T : DIFFUSEMAP < string DefaultTexture = "a.dds"; >;
sampler S = sampler_state { Texture = <T>; MinFilter = Linear; AddressU = MirrorOnce; };
struct V { float4 p : POSITION; };
V VS(float4 p : POSITION) { V o; o.p = p; return o; }
float4 PS() : COLOR { return 1; }
technique A < float Quality = 1; bool NoRender = false; > {
    pass P0 < string Note = "n"; > {
        AlphaRef = <Ref>; FogColor = (Fog); ColorWriteEnable = RED | GREEN | BLUE;
        ColorOp[0] = Modulate4x; ColorArg1[0] = Texture | Complement; Sampler[1] = (S);
        TextureTransform[0] = <Tex>; LightType[0] = Directional; LightDiffuse[0] = {1, 1, 1, 1};
        MaterialPower = 8; VertexShaderConstantF[4] = <Fog>; PixelShaderConstantB[0] = <Ref>;
        VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();
    }
    pass P1 { VertexShader = NULL; Texture[0] = NULL; }
}
technique B { pass { PixelShader = compile ps_2_0 PS(); } }
