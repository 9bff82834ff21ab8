#pragma once

#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/effects/EffectTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::gpu {

struct StateInfo;

// What an effect source declares, before any device is involved: the compiler's output.

struct EffectValueType {
    ParameterClass cls = ParameterClass::Scalar;
    ParameterType type = ParameterType::Void;
    uint32_t rows = 0;
    uint32_t columns = 0;
};

struct EffectAnnotation {
    std::string name;
    EffectValueType valueType;
    std::vector<uint8_t> bytes; // numbers as the type's elements (bool and int as int32)
    std::string text;           // strings
};

struct EffectProgramRef {
    ProgramKind kind = ProgramKind::Vertex;
    std::string profile;
    std::string entry;
    std::vector<float> arguments; // constant arguments of the compile statement
};

enum class StateValueKind : uint8_t { Literal, Parameter, Program, Null };

struct EffectStateAssignment {
    const StateInfo* state = nullptr;
    uint32_t index = 0;
    StateValueKind kind = StateValueKind::Literal;
    uint32_t dword = 0;        // literal as the state's number
    std::vector<float> floats; // literal vectors and matrices
    uint32_t parameter = 0;    // index of the referenced parameter
    EffectProgramRef program;
    uint32_t line = 0;
};

struct EffectParameter {
    std::string name;
    std::string semantic;
    EffectValueType valueType;
    uint32_t elements = 0;
    uint32_t bytes = 0;
    uint32_t structMembers = 0;
    std::vector<uint8_t> initial; // numeric parameters: the default value, `bytes` long
    std::string text;             // string parameters
    std::vector<EffectAnnotation> annotations;
    std::vector<EffectStateAssignment> samplerStates; // sampler_state blocks
    bool hasProgram = false;                          // shader parameters
    EffectProgramRef program;
};

struct EffectPass {
    std::string name;
    std::vector<EffectAnnotation> annotations;
    std::vector<EffectStateAssignment> states;
};

struct EffectTechnique {
    std::string name;
    std::vector<EffectAnnotation> annotations;
    std::vector<EffectPass> passes;
};

struct EffectData {
    std::vector<EffectParameter> parameters;
    std::vector<EffectTechnique> techniques;
    std::vector<std::string> functions;
};

// Byte size of one element of a value type (objects are pointer-sized).
uint32_t ElementBytes(const EffectValueType& type);

} // namespace amv::gpu
