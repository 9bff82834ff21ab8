#pragma once

#include "platform/gpu/RefCounted.h"
#include "platform/gpu/effects/EffectData.h"
#include "platform/gpu/effects/EffectTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace amv::gpu {

class Device;
class DeviceStateSink;
class ShadingProgram;
class ShadingProgramRegistry;

struct EffectCreateOptions {
    const EffectMacro* macros = nullptr; // ends with a null name
    IEffectInclude* include = nullptr;
    const char* sourceName = "effect";
    // Null takes the global registry.
    const ShadingProgramRegistry* registry = nullptr;
};

// A compiled effect: named parameters with values, annotations, techniques and passes whose
// states go to a state sink (the device when none is set). Programs are C++ shading programs
// found by entry name; a pass naming one nobody registered makes its technique invalid, while
// the rest of the effect works. Main thread only.
class Effect final : public RefCounted {
public:
    // Null with the compiler's messages for a source that does not compile.
    static Result Create(Device* device, const void* source, size_t size,
                         const EffectCreateOptions& options, Effect** out, std::string* errors);

    void GetDesc(EffectDesc& out) const;
    const EffectData& GetData() const { return m_data; }

    // --- Parameters (top level; parent must be kNoHandle)
    EffectHandle GetParameter(EffectHandle parent, uint32_t index) const;
    EffectHandle GetParameterByName(EffectHandle parent, const char* name) const;
    // Semantics compare without regard to case.
    EffectHandle GetParameterBySemantic(EffectHandle parent, const char* semantic) const;
    Result GetParameterDesc(EffectHandle parameter, ParameterDesc& out) const;

    // --- Techniques, passes, annotations
    EffectHandle GetTechnique(uint32_t index) const;
    EffectHandle GetTechniqueByName(const char* name) const;
    Result GetTechniqueDesc(EffectHandle technique, TechniqueDesc& out) const;
    EffectHandle GetPass(EffectHandle technique, uint32_t index) const;
    EffectHandle GetPassByName(EffectHandle technique, const char* name) const;
    Result GetPassDesc(EffectHandle pass, PassDesc& out) const;
    // Annotations of a parameter, technique or pass.
    EffectHandle GetAnnotation(EffectHandle object, uint32_t index) const;
    EffectHandle GetAnnotationByName(EffectHandle object, const char* name) const;

    // --- Values (getters also read annotations). Numbers convert between bool, int and float.
    Result SetValue(EffectHandle parameter, const void* data, uint32_t bytes);
    Result GetValue(EffectHandle handle, void* data, uint32_t bytes) const;
    Result SetBool(EffectHandle parameter, bool value);
    Result GetBool(EffectHandle handle, bool& out) const;
    Result SetInt(EffectHandle parameter, int32_t value);
    Result GetInt(EffectHandle handle, int32_t& out) const;
    Result SetFloat(EffectHandle parameter, float value);
    Result GetFloat(EffectHandle handle, float& out) const;
    Result SetVector(EffectHandle parameter, const float value[4]);
    Result GetVector(EffectHandle handle, float out[4]) const;
    Result SetMatrix(EffectHandle parameter, const Matrix& value);
    Result GetMatrix(EffectHandle handle, Matrix& out) const;
    Result GetString(EffectHandle handle, const char** out) const;
    // The effect holds a reference to the texture; null clears.
    Result SetTexture(EffectHandle parameter, Resource* texture);
    // Without a reference for the caller.
    Result GetTexture(EffectHandle parameter, Resource** out) const;

    // Whether the technique's passes read the parameter: states naming it, samplers whose block
    // names it, and the uniforms of its programs.
    bool IsParameterUsed(EffectHandle parameter, EffectHandle technique) const;

    // Ok for a technique whose every program resolved; InvalidCall otherwise.
    Result ValidateTechnique(EffectHandle technique) const;
    // Why the technique is invalid (empty when it is valid).
    const std::string& GetTechniqueError(EffectHandle technique) const;
    Result SetTechnique(EffectHandle technique);
    EffectHandle GetCurrentTechnique() const { return m_technique; }

    // Null puts the device back.
    void SetStateSink(IEffectStateSink* sink) { m_sink = sink; }
    IEffectStateSink* GetStateSink() const { return m_sink; }

    Result Begin(uint32_t* passes, uint32_t flags);
    Result BeginPass(uint32_t pass);
    // Sends parameter changes made inside the pass.
    Result CommitChanges();
    Result EndPass();
    Result End();

    // Across a device reset. The effect owns nothing the loss takes, but it refuses to begin
    // between the two calls, when drawing cannot happen anyway.
    Result OnLostDevice();
    Result OnResetDevice();
    bool IsLost() const { return m_lost; }

private:
    struct ResolvedProgram;
    struct SavedState;

    Effect(Device* device, EffectData data);
    ~Effect() override;

    bool Resolve(const ShadingProgramRegistry& registry, std::string& warnings);
    const ResolvedProgram* FindProgram(const EffectProgramRef* ref) const;
    void MarkUsed(std::vector<uint8_t>& used, uint32_t parameter) const;
    void MarkProgram(std::vector<uint8_t>& used, const ResolvedProgram& program) const;
    int32_t ParameterIndex(EffectHandle handle) const;
    int32_t TechniqueIndex(EffectHandle handle) const;
    const EffectAnnotation* AnnotationOf(EffectHandle handle) const;
    const std::vector<EffectAnnotation>* AnnotationsOf(EffectHandle object, uint32_t& first) const;
    bool ReadNumbers(EffectHandle handle, std::vector<float>& out) const;
    Result WriteNumbers(EffectHandle parameter, const float* values, size_t count);

    IEffectStateSink& Sink();
    void ApplyPass(const EffectPass& pass);
    void ApplyState(const EffectStateAssignment& state, uint32_t samplerRegister);
    void ApplySampler(uint32_t parameter, uint32_t samplerRegister);
    void ApplyProgram(const ResolvedProgram& program);
    uint32_t DwordOf(const EffectStateAssignment& state) const;
    void FloatsOf(const EffectStateAssignment& state, float* out, size_t count) const;
    void SaveStates(uint32_t flags);
    void RestoreStates();

    Device* m_device;
    EffectData m_data;
    std::unique_ptr<DeviceStateSink> m_deviceSink;
    IEffectStateSink* m_sink = nullptr;

    std::vector<std::vector<uint8_t>> m_values; // numeric parameters
    // Register values as a program's constants are set, kept between passes so that a pass
    // makes no allocation.
    std::vector<float> m_floatRegisters;
    std::vector<int32_t> m_intRegisters;
    std::vector<Resource*> m_textures; // texture parameters (a reference each)
    std::vector<std::unique_ptr<ResolvedProgram>> m_programs;
    std::vector<std::string> m_techniqueErrors;             // empty for valid techniques
    std::vector<std::vector<uint8_t>> m_used;               // [technique][parameter]
    std::vector<std::pair<uint32_t, uint32_t>> m_passes;    // pass handle -> (technique, pass)
    std::vector<const EffectAnnotation*> m_annotationTable; // annotation handle -> annotation
    std::vector<uint32_t> m_parameterAnnotations;           // first table index of each parameter's
    std::vector<uint32_t> m_techniqueAnnotations;
    std::vector<uint32_t> m_passAnnotations; // by pass handle

    EffectHandle m_technique = kNoHandle;
    bool m_inBegin = false;
    bool m_inPass = false;
    bool m_dirty = false;
    bool m_lost = false;
    uint32_t m_currentPass = 0;
    Light m_lights[8];
    Material m_material;
    std::vector<SavedState> m_saved;
};

} // namespace amv::gpu
