#pragma once

#include <cstdint>

namespace amv::gpu {

// What a state assignment of a pass or sampler_state block sets.
enum class StateTarget : uint8_t {
    Render,
    Stage,
    Sampler,
    Texture,        // Texture[stage], or Texture in a sampler_state block
    SamplerBinding, // Sampler[n] = (a sampler parameter)
    VertexShader,
    PixelShader,
    Transform,
    LightEnable,
    Light,    // one field of a light
    Material, // one field of the material
    VertexConstF,
    VertexConstI,
    VertexConstB,
    PixelConstF,
    PixelConstI,
    PixelConstB,
    FVF,
    NPatchMode,
};

// How a state's value is written and which words it takes.
enum class StateValue : uint8_t {
    Dword,
    Bool,
    Float,
    Colour, // packed A R G B, or four floats packed
    Compare,
    Blend,
    BlendOp,
    Cull,
    Fill,
    Shade,
    StencilOp,
    ZBuffer,
    FogMode,
    MaterialSource,
    TextureOp,
    TextureArg,
    TexCoordIndex,
    TransformFlags,
    Address,
    Filter,
    ColourWrite,
    VertexBlend,
    LightType,
    Vector, // up to four floats
    Matrix,
    Object, // a texture, sampler or program
};

struct StateInfo {
    const char* name;
    StateTarget target;
    uint32_t number; // the device's state number, or the field number for lights and material
    StateValue value;
    uint32_t maxIndex; // highest [index] the state takes; 0 when it takes none
};

// Light fields and material fields, the numbers of StateInfo for those targets.
namespace LightField {
inline constexpr uint32_t Type = 0, Diffuse = 1, Specular = 2, Ambient = 3, Position = 4,
                          Direction = 5, Range = 6, Falloff = 7, Attenuation0 = 8, Attenuation1 = 9,
                          Attenuation2 = 10, Theta = 11, Phi = 12;
}
namespace MaterialField {
inline constexpr uint32_t Diffuse = 0, Ambient = 1, Specular = 2, Emissive = 3, Power = 4;
}

// The state of that name (case ignored), or null.
const StateInfo* FindEffectState(const char* name);
// The value of a value word for the kind of state (case ignored); false for a word the kind does
// not take. "TRUE"/"FALSE" answer for every kind.
bool FindStateWord(StateValue kind, const char* word, uint32_t& value);

} // namespace amv::gpu
