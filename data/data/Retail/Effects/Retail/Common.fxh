// Shared by the sample effects: the scene values every effect binds by semantic.
#ifndef COMMON_FXH
#define COMMON_FXH

float4x4 WorldViewProj : WORLDVIEWPROJ;
float4x4 World : WORLD;
float3 LightDirection : LIGHTDIRECTION = {0.0, -1.0, 0.0};
float4 LightDiffuse : LIGHTDIFFUSE = {1.0, 1.0, 1.0, 1.0};
float4 LightAmbient : LIGHTAMBIENT = {0.25, 0.25, 0.25, 1.0};

string TranslatorId : TranslatorIdentifier < string filename = "Effects/ParamTrans.trn"; >;

#endif
