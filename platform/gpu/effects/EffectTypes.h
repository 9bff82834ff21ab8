#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstddef>
#include <cstdint>

// Vocabulary of the effect front end: handles, descriptions, the include callback and the state
// sink. The numbers of the classes and types follow the original effect framework's, since
// tools and saved data compare them.
namespace amv::gpu {

class Resource;
class ShaderProgram;

// Parameters, annotations, techniques and passes are named by handles; 0 names nothing.
using EffectHandle = uint32_t;
inline constexpr EffectHandle kNoHandle = 0;

enum class ParameterClass : uint8_t { Scalar, Vector, MatrixRows, MatrixColumns, Object, Struct };

enum class ParameterType : uint8_t {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
    PixelShader = 15,
    VertexShader = 16,
};

struct ParameterDesc {
    const char* name = nullptr;
    const char* semantic = nullptr; // null without one
    ParameterClass cls = ParameterClass::Scalar;
    ParameterType type = ParameterType::Void;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t elements = 0; // 0 for a parameter that is not an array
    uint32_t annotations = 0;
    uint32_t structMembers = 0;
    uint32_t bytes = 0;
};

struct TechniqueDesc {
    const char* name = nullptr;
    uint32_t passes = 0;
    uint32_t annotations = 0;
};

struct PassDesc {
    const char* name = nullptr;
    uint32_t annotations = 0;
    // The registered program names the pass binds (null without a program).
    const char* vertexProgram = nullptr;
    const char* pixelProgram = nullptr;
};

struct EffectDesc {
    uint32_t parameters = 0;
    uint32_t techniques = 0;
    uint32_t functions = 0;
};

// A macro handed to the compiler; lists end with a null name.
struct EffectMacro {
    const char* name = nullptr;
    const char* definition = nullptr;
};

enum class IncludeKind : uint8_t { Local, System };

// The system's include handler: Open hands out the bytes of a named file, which stay valid
// until the matching Close.
class IEffectInclude {
public:
    virtual Result Open(IncludeKind kind, const char* fileName, const void* parentData,
                        const void** data, uint32_t* bytes) = 0;
    virtual Result Close(const void* data) = 0;

protected:
    ~IEffectInclude() = default;
};

// Where an effect's pass states go. Without one the effect sets them on its device; the
// renderer installs one that routes them through its state cache.
class IEffectStateSink {
public:
    virtual Result SetTransform(uint32_t state, const Matrix& matrix) = 0;
    virtual Result SetMaterial(const Material& material) = 0;
    virtual Result SetLight(uint32_t index, const Light& light) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result SetTexture(uint32_t sampler, Resource* texture) = 0;
    virtual Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual Result SetNPatchMode(float segments) = 0;
    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result SetVertexShader(ShaderProgram* program) = 0;
    virtual Result SetPixelShader(ShaderProgram* program) = 0;
    virtual Result SetVertexShaderConstantF(uint32_t start, const float* values,
                                            uint32_t count4) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t start, const int32_t* values,
                                            uint32_t count4) = 0;
    virtual Result SetVertexShaderConstantB(uint32_t start, const int32_t* values,
                                            uint32_t count) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t start, const float* values,
                                           uint32_t count4) = 0;
    virtual Result SetPixelShaderConstantI(uint32_t start, const int32_t* values,
                                           uint32_t count4) = 0;
    virtual Result SetPixelShaderConstantB(uint32_t start, const int32_t* values,
                                           uint32_t count) = 0;

protected:
    ~IEffectStateSink() = default;
};

namespace EffectBegin {
// The renderer's cache knows the device state; saving and restoring it would only cost.
inline constexpr uint32_t DoNotSaveState = 0x1;
inline constexpr uint32_t DoNotSaveShaderState = 0x2;
inline constexpr uint32_t DoNotSaveSamplerState = 0x4;
} // namespace EffectBegin

// Limits that keep hostile sources from exhausting memory or the stack.
inline constexpr uint32_t kMaxIncludeDepth = 32;
inline constexpr uint32_t kMaxArrayElements = 65536;
inline constexpr uint32_t kMaxParameterBytes = 1u << 20;

} // namespace amv::gpu
