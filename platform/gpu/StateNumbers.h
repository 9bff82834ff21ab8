/*
 * Names the numbers that configure the graphics device and declares the lookups for their
 * defaults. A setting travels as two plain 32-bit numbers, the state and its value: RenderState,
 * StageState and SamplerState name the states, and the later namespaces name values to store in
 * them. Float values travel as raw bits, made and read back by FloatBits and BitsToFloat. State
 * numbers have gaps, so a render or stage number should be checked with the IsKnown functions and
 * not by range alone, while the Count constants give the room needed to index by number.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Render, texture-stage and sampler state numbers and their value numbers, as the original
// graphics API documents them: material files and the render-state cache store them as plain
// numbers, so they must match to the digit.
namespace amv::gpu {

namespace RenderState {
// Takes a ZBufferType number. Its default depends on whether the device has an automatic depth
// buffer.
inline constexpr uint32_t ZEnable = 7;
inline constexpr uint32_t FillMode = 8;
inline constexpr uint32_t ShadeMode = 9;
inline constexpr uint32_t ZWriteEnable = 14;
inline constexpr uint32_t AlphaTestEnable = 15;
inline constexpr uint32_t LastPixel = 16;
// SrcBlend and DestBlend start as One and Zero, so turning blending on without setting them still
// writes the source colour unchanged.
inline constexpr uint32_t SrcBlend = 19;
inline constexpr uint32_t DestBlend = 20;
inline constexpr uint32_t CullMode = 22;
inline constexpr uint32_t ZFunc = 23;
inline constexpr uint32_t AlphaRef = 24;
// Starts as Always, so switching on AlphaTestEnable alone rejects no pixels.
inline constexpr uint32_t AlphaFunc = 25;
inline constexpr uint32_t DitherEnable = 26;
inline constexpr uint32_t AlphaBlendEnable = 27;
inline constexpr uint32_t FogEnable = 28;
inline constexpr uint32_t SpecularEnable = 29;
inline constexpr uint32_t FogColor = 34;
// Takes a FogMode number, as FogVertexMode does. Both start as None, so FogEnable alone selects no
// fog formula.
inline constexpr uint32_t FogTableMode = 35;
// FogStart, FogEnd and FogDensity hold float bits: a start of 1.0f is stored as 0x3f800000, not as
// 1.
inline constexpr uint32_t FogStart = 36;
inline constexpr uint32_t FogEnd = 37;
inline constexpr uint32_t FogDensity = 38;
inline constexpr uint32_t RangeFogEnable = 48;
inline constexpr uint32_t StencilEnable = 52;
// The three stencil operations start as Keep and StencilFunc as Always, so StencilEnable alone
// leaves the stencil buffer as it was.
inline constexpr uint32_t StencilFail = 53;
inline constexpr uint32_t StencilZFail = 54;
inline constexpr uint32_t StencilPass = 55;
inline constexpr uint32_t StencilFunc = 56;
inline constexpr uint32_t StencilRef = 57;
inline constexpr uint32_t StencilMask = 58;
inline constexpr uint32_t StencilWriteMask = 59;
inline constexpr uint32_t TextureFactor = 60;
// Reached as base plus index, so Wrap0 + 3 is 131. The run stops at 135, and index 8 onwards
// continues from Wrap8, not from here.
inline constexpr uint32_t Wrap0 = 128; // to Wrap7 = 135
inline constexpr uint32_t Clipping = 136;
inline constexpr uint32_t Lighting = 137;
inline constexpr uint32_t Ambient = 139;
inline constexpr uint32_t FogVertexMode = 140;
inline constexpr uint32_t ColorVertex = 141;
inline constexpr uint32_t LocalViewer = 142;
inline constexpr uint32_t NormalizeNormals = 143;
// The four source states take MaterialSource numbers. Diffuse and specular start from the vertex
// colours, ambient and emissive from the material.
inline constexpr uint32_t DiffuseMaterialSource = 145;
inline constexpr uint32_t SpecularMaterialSource = 146;
inline constexpr uint32_t AmbientMaterialSource = 147;
inline constexpr uint32_t EmissiveMaterialSource = 148;
inline constexpr uint32_t VertexBlend = 151;
inline constexpr uint32_t ClipPlaneEnable = 152;
// Holds float bits, as do PointSizeMin, PointSizeMax and the three PointScale factors.
inline constexpr uint32_t PointSize = 154;
inline constexpr uint32_t PointSizeMin = 155;
inline constexpr uint32_t PointSpriteEnable = 156;
inline constexpr uint32_t PointScaleEnable = 157;
inline constexpr uint32_t PointScaleA = 158;
inline constexpr uint32_t PointScaleB = 159;
inline constexpr uint32_t PointScaleC = 160;
inline constexpr uint32_t MultisampleAntialias = 161;
inline constexpr uint32_t MultisampleMask = 162;
inline constexpr uint32_t PatchEdgeStyle = 163;
inline constexpr uint32_t DebugMonitorToken = 165;
inline constexpr uint32_t PointSizeMax = 166;
inline constexpr uint32_t IndexedVertexBlendEnable = 167;
// A mask of ColorWrite bits for the first render target. Targets 1 to 3 have their own masks at
// 190 to 192, not directly after this one.
inline constexpr uint32_t ColorWriteEnable = 168;
inline constexpr uint32_t TweenFactor = 170;
inline constexpr uint32_t BlendOp = 171;
inline constexpr uint32_t PositionDegree = 172;
inline constexpr uint32_t NormalDegree = 173;
inline constexpr uint32_t ScissorTestEnable = 174;
inline constexpr uint32_t SlopeScaleDepthBias = 175;
inline constexpr uint32_t AntialiasedLineEnable = 176;
inline constexpr uint32_t MinTessellationLevel = 178;
inline constexpr uint32_t MaxTessellationLevel = 179;
inline constexpr uint32_t AdaptiveTessX = 180;
inline constexpr uint32_t AdaptiveTessY = 181;
inline constexpr uint32_t AdaptiveTessZ = 182;
inline constexpr uint32_t AdaptiveTessW = 183;
inline constexpr uint32_t EnableAdaptiveTessellation = 184;
inline constexpr uint32_t TwoSidedStencilMode = 185;
// The Ccw states repeat the stencil settings for counter-clockwise faces when TwoSidedStencilMode
// is on, and have the same defaults as the first set.
inline constexpr uint32_t CcwStencilFail = 186;
inline constexpr uint32_t CcwStencilZFail = 187;
inline constexpr uint32_t CcwStencilPass = 188;
inline constexpr uint32_t CcwStencilFunc = 189;
inline constexpr uint32_t ColorWriteEnable1 = 190;
inline constexpr uint32_t ColorWriteEnable2 = 191;
inline constexpr uint32_t ColorWriteEnable3 = 192;
// Shares its name with the enum BlendFactor, whose members are values for SrcBlend and DestBlend.
// The RenderState prefix marks the state number.
inline constexpr uint32_t BlendFactor = 193;
inline constexpr uint32_t SrgbWriteEnable = 194;
inline constexpr uint32_t DepthBias = 195;
// Index 10 of the wrap states is Wrap8 + 2, which is 200.
inline constexpr uint32_t Wrap8 = 198; // to Wrap15 = 205
inline constexpr uint32_t SeparateAlphaBlendEnable = 206;
inline constexpr uint32_t SrcBlendAlpha = 207;
inline constexpr uint32_t DestBlendAlpha = 208;
// The highest render state number. It lies below Count, so an array of Count entries can be
// indexed by the number itself.
inline constexpr uint32_t BlendOpAlpha = 209;
// Room for every state number; unknown numbers below it are refused.
inline constexpr uint32_t Count = 256;
} // namespace RenderState

namespace StageState {
// ColorOp and AlphaOp take TextureOp numbers; the Arg states and ResultArg take TextureArg
// numbers.
inline constexpr uint32_t ColorOp = 1;
inline constexpr uint32_t ColorArg1 = 2;
inline constexpr uint32_t ColorArg2 = 3;
inline constexpr uint32_t AlphaOp = 4;
inline constexpr uint32_t AlphaArg1 = 5;
inline constexpr uint32_t AlphaArg2 = 6;
inline constexpr uint32_t BumpEnvMat00 = 7;
inline constexpr uint32_t BumpEnvMat01 = 8;
inline constexpr uint32_t BumpEnvMat10 = 9;
inline constexpr uint32_t BumpEnvMat11 = 10;
// Combines a coordinate set in the low 16 bits with a TexCoordIndexFlag number above them.
inline constexpr uint32_t TexCoordIndex = 11;
inline constexpr uint32_t BumpEnvLScale = 22;
inline constexpr uint32_t BumpEnvLOffset = 23;
inline constexpr uint32_t TextureTransformFlags = 24;
// The third operand, used by operations such as MultiplyAdd and Lerp. Its number does not sit
// beside ColorArg1 and ColorArg2.
inline constexpr uint32_t ColorArg0 = 26;
inline constexpr uint32_t AlphaArg0 = 27;
inline constexpr uint32_t ResultArg = 28;
inline constexpr uint32_t Constant = 32;
// One past Constant, the highest number, so storage indexed by type also has entries for the gaps.
inline constexpr uint32_t Count = 33;
inline constexpr uint32_t StageCount = 8;
} // namespace StageState

namespace SamplerState {
inline constexpr uint32_t AddressU = 1;
inline constexpr uint32_t AddressV = 2;
inline constexpr uint32_t AddressW = 3;
inline constexpr uint32_t BorderColor = 4;
inline constexpr uint32_t MagFilter = 5;
inline constexpr uint32_t MinFilter = 6;
inline constexpr uint32_t MipFilter = 7;
inline constexpr uint32_t MipMapLodBias = 8;
inline constexpr uint32_t MaxMipLevel = 9;
inline constexpr uint32_t MaxAnisotropy = 10;
inline constexpr uint32_t SrgbTexture = 11;
inline constexpr uint32_t ElementIndex = 12;
inline constexpr uint32_t DMapOffset = 13;
// One past DMapOffset. The names start at 1, so entry 0 of storage indexed by type belongs to no
// state.
inline constexpr uint32_t Count = 14;
// Pixel samplers 0 to 15, then the displacement-map sampler and four vertex samplers.
inline constexpr uint32_t PixelSamplerCount = 16;
// Sampler numbers jump from 15 to 256, so they cannot index storage of SlotCount entries directly.
inline constexpr uint32_t DisplacementMapSampler = 256;
inline constexpr uint32_t VertexSampler0 = 257;
inline constexpr uint32_t VertexSamplerCount = 4;
// 16 + 1 + 4 = 21 slots, although the sampler numbers reach 260.
inline constexpr uint32_t SlotCount = PixelSamplerCount + 1 + VertexSamplerCount;
} // namespace SamplerState

// Value numbers.
namespace ZBufferType {
inline constexpr uint32_t False = 0;
inline constexpr uint32_t True = 1;
inline constexpr uint32_t UseW = 2;
} // namespace ZBufferType

namespace TextureAddress {
// Address modes start at 1, so 0 is none of them and a cleared value is not a usable default.
inline constexpr uint32_t Wrap = 1;
inline constexpr uint32_t Mirror = 2;
inline constexpr uint32_t Clamp = 3;
inline constexpr uint32_t Border = 4;
inline constexpr uint32_t MirrorOnce = 5;
} // namespace TextureAddress

namespace TextureFilter {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t Point = 1;
inline constexpr uint32_t Linear = 2;
inline constexpr uint32_t Anisotropic = 3;
inline constexpr uint32_t PyramidalQuad = 6;
inline constexpr uint32_t GaussianQuad = 7;
} // namespace TextureFilter

namespace TextureArg {
// Cuts the source out of an argument that may carry modifiers: 0x12 is Texture with Complement,
// and 0x12 & 0x0f gives 2.
inline constexpr uint32_t SelectMask = 0x0f;
inline constexpr uint32_t Diffuse = 0;
inline constexpr uint32_t Current = 1;
inline constexpr uint32_t Texture = 2;
inline constexpr uint32_t TFactor = 3;
inline constexpr uint32_t Specular = 4;
inline constexpr uint32_t Temp = 5;
inline constexpr uint32_t Constant = 6;
// Complement and AlphaReplicate are separate bits above SelectMask, so either or both can be added
// to a source.
inline constexpr uint32_t Complement = 0x10;
inline constexpr uint32_t AlphaReplicate = 0x20;
} // namespace TextureArg

namespace TextureOp {
// Off is 1 here, unlike most of the value groups, where 0 means none or disabled.
inline constexpr uint32_t Disable = 1;
inline constexpr uint32_t SelectArg1 = 2;
inline constexpr uint32_t SelectArg2 = 3;
inline constexpr uint32_t Modulate = 4;
inline constexpr uint32_t Modulate2x = 5;
inline constexpr uint32_t Modulate4x = 6;
inline constexpr uint32_t Add = 7;
inline constexpr uint32_t AddSigned = 8;
inline constexpr uint32_t AddSigned2x = 9;
inline constexpr uint32_t Subtract = 10;
inline constexpr uint32_t AddSmooth = 11;
inline constexpr uint32_t BlendDiffuseAlpha = 12;
inline constexpr uint32_t BlendTextureAlpha = 13;
inline constexpr uint32_t BlendFactorAlpha = 14;
inline constexpr uint32_t BlendTextureAlphaPm = 15;
inline constexpr uint32_t BlendCurrentAlpha = 16;
inline constexpr uint32_t PreModulate = 17;
inline constexpr uint32_t ModulateAlphaAddColor = 18;
inline constexpr uint32_t ModulateColorAddAlpha = 19;
inline constexpr uint32_t ModulateInvAlphaAddColor = 20;
inline constexpr uint32_t ModulateInvColorAddAlpha = 21;
inline constexpr uint32_t BumpEnvMap = 22;
inline constexpr uint32_t BumpEnvMapLuminance = 23;
inline constexpr uint32_t DotProduct3 = 24;
inline constexpr uint32_t MultiplyAdd = 25;
inline constexpr uint32_t Lerp = 26;
} // namespace TextureOp

namespace TextureTransformFlag {
inline constexpr uint32_t Disable = 0;
inline constexpr uint32_t Count1 = 1;
inline constexpr uint32_t Count2 = 2;
inline constexpr uint32_t Count3 = 3;
inline constexpr uint32_t Count4 = 4;
// A flag added to a count: Count3 | Projected is 259. It lies clear of the count values, so
// masking it off leaves the count.
inline constexpr uint32_t Projected = 256;
} // namespace TextureTransformFlag

namespace TexCoordIndexFlag {
inline constexpr uint32_t PassThru = 0;
// These are numbers in the upper half, not independent bits: 0x30000 equals the normal and
// position values combined, so compare the whole upper half. 0x20001 means camera-space position
// with set 1.
inline constexpr uint32_t CameraSpaceNormal = 0x10000;
inline constexpr uint32_t CameraSpacePosition = 0x20000;
inline constexpr uint32_t CameraSpaceReflectionVector = 0x30000;
inline constexpr uint32_t SphereMap = 0x40000;
} // namespace TexCoordIndexFlag

namespace ColorWrite {
inline constexpr uint32_t Red = 1;
inline constexpr uint32_t Green = 2;
inline constexpr uint32_t Blue = 4;
inline constexpr uint32_t Alpha = 8;
inline constexpr uint32_t Rgb = Red | Green | Blue;
// All four bits, 15, the default of the four colour write states.
inline constexpr uint32_t Rgba = Rgb | Alpha;
} // namespace ColorWrite

namespace FogMode {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t Exp = 1;
inline constexpr uint32_t Exp2 = 2;
inline constexpr uint32_t Linear = 3;
} // namespace FogMode

namespace MaterialSource {
inline constexpr uint32_t Material = 0;
inline constexpr uint32_t Color1 = 1;
inline constexpr uint32_t Color2 = 2;
} // namespace MaterialSource

// The value a state holds on a new or reset device. Float states hold their float's bits.
uint32_t DefaultRenderState(uint32_t state, bool autoDepthStencil);
// Takes the stage as well, because the operations and TexCoordIndex start differently on different
// stages.
uint32_t DefaultStageState(uint32_t stage, uint32_t type);
uint32_t DefaultSamplerState(uint32_t type);
// Whether the number names a state the device knows.
bool IsKnownRenderState(uint32_t state);
bool IsKnownStageState(uint32_t type);

// A float state's bits.
uint32_t FloatBits(float value);
// Gives back the float whose bits a state holds; a plain cast would convert the number instead.
float BitsToFloat(uint32_t bits);

} // namespace amv::gpu
