/*
 * Declares the effect side of the Direct3D render layer. RALEffectD3D owns one compiled effect
 * together with the info objects for its parameters and textures. Drawing brackets the passes with
 * Begin, BeginPass, EndPass and End. While a pass is applied, its states arrive at
 * RALEffectStateManagerD3D, which passes them on to the RAL device. While an effect is compiled,
 * its includes are opened and closed through RALEffectIncMgrD3D. Callers see the IRALEffect
 * interface and the info base classes, while the D3D types add the native handles.
 */
#pragma once

#include "platform/gpu/effects/EffectTypes.h"
#include "render/ral/IRALEffect.h"
#include "resources/database/ResourceHandle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RALDeviceD3D;
// Declared ahead because RALEffectTextureInfoD3D keeps a pointer to its effect before that class
// is defined.
class RALEffectD3D;
class ResourceDatabase;

namespace amv::gpu {
class Effect;
}

// Routes an effect's pass states to the RAL device: render, stage and sampler states into the
// state cache (not forced, so repeats cost nothing and the next commit restores them),
// textures, transforms, lights and shaders to the device. Not counted: one per device.
class RALEffectStateManagerD3D final : public amv::gpu::IEffectStateSink {
public:
    // The device is borrowed: no reference is taken here and the defaulted destructor gives none
    // back, so it must outlive this sink.
    explicit RALEffectStateManagerD3D(RALDeviceD3D* device) : m_device(device) {}
    virtual ~RALEffectStateManagerD3D() = default;

    // A fixed number stands in for a reference count. Release therefore does not reach zero and
    // does not delete the sink, whose lifetime is left to whoever holds it.
    uint32_t AddRef() const { return 2; }
    uint32_t Release() const { return 2; }

    using Result = amv::gpu::Result;
    Result SetTransform(uint32_t state, const amv::gpu::Matrix& matrix) override;
    Result SetMaterial(const amv::gpu::Material& material) override;
    Result SetLight(uint32_t index, const amv::gpu::Light& light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result SetRenderState(uint32_t state, uint32_t value) override;
    Result SetTexture(uint32_t sampler, amv::gpu::Resource* texture) override;
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    // Accepted and dropped. Returning Ok lets a pass that sets this state carry on as if it had
    // been applied, and the same goes for SetFVF below.
    Result SetNPatchMode(float /*segments*/) override { return Result::Ok; }
    Result SetFVF(uint32_t /*fvf*/) override { return Result::Ok; }
    Result SetVertexShader(amv::gpu::ShaderProgram* program) override;
    Result SetPixelShader(amv::gpu::ShaderProgram* program) override;
    Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count4) override;
    // Here count4 counts groups of four values, so a count4 of 2 means eight integers; the boolean
    // variants take a plain count instead.
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* values,
                                    uint32_t count4) override;
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count4) override;
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4) override;
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) override;

private:
    RALDeviceD3D* m_device;
};

// Hands effects their "#include" files: "effects/" + the name, an include resource (type 5)
// from the resource database. The resource is held until the compiler closes it, so its bytes
// cannot go with a cache purge in between.
class RALEffectIncMgrD3D final : public amv::gpu::IEffectInclude {
public:
    // Registers the include loader and factory with the database (which may be null: then
    // every include is missing).
    explicit RALEffectIncMgrD3D(ResourceDatabase* database);
    virtual ~RALEffectIncMgrD3D();
    // Not copyable, since a second copy would hold the same open includes and each could be asked
    // to close them.
    RALEffectIncMgrD3D(const RALEffectIncMgrD3D&) = delete;
    RALEffectIncMgrD3D& operator=(const RALEffectIncMgrD3D&) = delete;

    amv::gpu::Result Open(amv::gpu::IncludeKind kind, const char* fileName, const void* parentData,
                          const void** data, uint32_t* bytes) override;
    // Gets nothing but the data pointer, so that pointer has to be the very one Open handed out
    // for the matching entry in m_open to be found.
    amv::gpu::Result Close(const void* data) override;

    // Number of includes opened and not yet closed; zero once each Open has had its Close.
    size_t GetOpenCount() const { return m_open.size(); }

private:
    ResourceDatabase* m_database;
    // Pairs the bytes handed to the compiler with the handle that keeps them loaded. Removing an
    // entry lets go of the handle, so it must stay until Close.
    std::vector<std::pair<const void*, ResourceHandle>> m_open;
};

class RALEffectParamInfoD3D final : public RALEffectParamInfo {
public:
    void Apply(IRALEffect* effect, const void* data) override;
    // Takes the start of a whole parameter block, unlike Apply, which takes the value itself.
    // ReadToBlock is the opposite direction and writes into the caller's block.
    void ApplyFromBlock(IRALEffect* effect, const uint8_t* block) override;
    void ReadToBlock(IRALEffect* effect, uint8_t* block) override;
    void UpdateUsed(IRALEffect* effect) override;

    // Stays kNoHandle until the parameter has been looked up in a compiled effect. It belongs to
    // that effect and means nothing to another one.
    amv::gpu::EffectHandle handle = amv::gpu::kNoHandle;
};

class RALEffectTextureInfoD3D final : public RALEffectTextureInfo {
public:
    // The owner is a plain back pointer. The effect holds its texture infos through unique_ptr, so
    // they go when it does and do not keep it alive.
    explicit RALEffectTextureInfoD3D(RALEffectD3D* owner) : m_owner(owner) {}
    void UpdateUsed(IRALEffect* effect) override;
    bool SetTexture(IRALTexture* texture) override;

    amv::gpu::EffectHandle handle = amv::gpu::kNoHandle;

private:
    RALEffectD3D* m_owner;
};

class RALEffectD3D : public IRALEffect {
public:
    explicit RALEffectD3D(RALDeviceD3D* device);
    ~RALEffectD3D() override;
    // Copying is barred because m_effect is a raw pointer: two copies would both think they had to
    // release it.
    RALEffectD3D(const RALEffectD3D&) = delete;
    RALEffectD3D& operator=(const RALEffectD3D&) = delete;

    void OnLostDevice() override;
    void OnResetDevice() override;
    bool Create(const RALEffectSource& source) override;
    // Points into m_compileErrors, so the text is good only until that string changes or the
    // effect is destroyed. It is an empty string, not null, when there is nothing to report.
    const char* GetCompileErrors() const override { return m_compileErrors.c_str(); }
    void Release() override;
    void BuildParameterInfos() override;
    bool SelectTechnique(int32_t qualityLevel, bool* noRender) override;
    bool GetGlobalBool(const char* name, bool defaultValue) override;
    bool CommitChanges() override;
    void ApplyParameterBlock(const uint8_t* block) override;
    uint32_t GetParamCount() const override { return static_cast<uint32_t>(m_params.size()); }
    RALEffectParamInfo* FindParam(const StringToken& name, uint32_t* index) override;
    RALEffectParamInfo* GetParam(uint32_t index) override;
    RALEffectParamInfo* GetParamAt(uint32_t index) override { return GetParam(index); }
    uint32_t GetTextureCount() const override { return static_cast<uint32_t>(m_textures.size()); }
    RALEffectTextureInfo* FindTexture(const StringToken& name, uint32_t* index) override;
    RALEffectTextureInfo* GetTexture(uint32_t index) override;
    RALEffectTextureInfo* GetTextureAt(uint32_t index) override { return GetTexture(index); }
    // Size of the concrete D3D type, not of the base class. The infos are separate heap objects,
    // so this size cannot be used to step from one to the next.
    uint32_t GetTextureInfoSize() const override { return sizeof(RALEffectTextureInfoD3D); }
    uint32_t GetParamInfoSize() const override { return sizeof(RALEffectParamInfoD3D); }
    const UnicodeStringToken& GetTranslationFileName() const override { return m_translationFile; }
    uint32_t Begin() override;
    bool BeginPass(uint32_t pass) override;
    bool EndPass() override;
    bool End() override;

    // Lends the pointer without adding a reference; null while no effect has been created.
    amv::gpu::Effect* GetNative() const { return m_effect; }
    amv::gpu::EffectHandle GetCurrentTechnique() const { return m_technique; }

protected:
    // Asks the compiled effect; tests count the calls.
    virtual bool ValidateTechnique(amv::gpu::EffectHandle technique);

private:
    bool IsQualityValid(float quality);
    void Forget();

    amv::gpu::Effect* m_effect = nullptr;
    amv::gpu::EffectHandle m_technique = amv::gpu::kNoHandle;
    // A quality number with the technique that serves it.
    std::vector<std::pair<float, amv::gpu::EffectHandle>> m_qualities;
    // A quality number with a yes or no for it, kept apart from m_qualities, which holds the
    // handles.
    std::vector<std::pair<float, bool>> m_validations;
    RALDeviceD3D* m_device;
    // Held by pointer so that an info keeps its address when the vector grows; pointers given to
    // callers last as long as the entry itself.
    std::vector<std::unique_ptr<RALEffectParamInfoD3D>> m_params;
    std::vector<std::unique_ptr<RALEffectTextureInfoD3D>> m_textures;
    UnicodeStringToken m_translationFile;
    std::string m_compileErrors;
};
