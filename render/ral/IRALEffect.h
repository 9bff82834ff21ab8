#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

class IRALEffect;
class IRALTexture;
class KRString;

// The effect source as a material hands it over.
struct RALEffectSource {
    uint32_t size = 0;
    const void* bytes = nullptr;
};

// A value parameter: where its value lies in a material's parameter block.
class RALEffectParamInfo {
public:
    virtual ~RALEffectParamInfo() = default;
    // When used, from the data with the info's size.
    virtual void Apply(IRALEffect* effect, const void* data) = 0;
    // When used, from block + offset.
    virtual void ApplyFromBlock(IRALEffect* effect, const uint8_t* block) = 0;
    // Into block + offset, used or not.
    virtual void ReadToBlock(IRALEffect* effect, uint8_t* block) = 0;
    // Whether the current technique reads the parameter.
    virtual void UpdateUsed(IRALEffect* effect) = 0;

    StringToken name; // the upper-cased semantic
    uint32_t offset = 0;
    uint32_t size = 0;
    bool used = false;
};

class RALEffectTextureInfo {
public:
    virtual ~RALEffectTextureInfo() = default;
    virtual void UpdateUsed(IRALEffect* effect) = 0;
    // Null clears; answers whether the effect took it.
    virtual bool SetTexture(IRALTexture* texture) = 0;

    StringToken name; // the upper-cased semantic
    UnicodeStringToken defaultTexture;
    int32_t index = 0;
    bool used = true;
};

// A compiled effect: techniques by quality, value and texture parameters by upper-cased
// semantic, and begin/pass/end. Its render states go through the device's state cache.
class IRALEffect {
public:
    // Does not release the compiled effect's device side: owners call Release first.
    virtual ~IRALEffect() = default;

    virtual void OnLostDevice() = 0;
    virtual void OnResetDevice() = 0;
    // Compiles; the parameter tables come from BuildParameterInfos.
    virtual bool Create(const RALEffectSource& source) = 0;
    // Why the last Create failed, as the compiler put it; empty when it did not say.
    virtual const char* GetCompileErrors() const { return ""; }
    // Back to uncompiled; the texture infos stay until destruction.
    virtual void Release() = 0;
    virtual void BuildParameterInfos() = 0;
    // The best technique of quality below level + 1 that the device takes. False (and
    // noRender true) when none does.
    virtual bool SelectTechnique(int32_t qualityLevel, bool* noRender) = 0;
    virtual bool GetGlobalBool(const char* name, bool defaultValue) = 0;
    virtual bool CommitChanges() = 0;
    virtual void ApplyParameterBlock(const uint8_t* block) = 0;

    virtual uint32_t GetParamCount() const = 0;
    virtual RALEffectParamInfo* FindParam(const StringToken& name, uint32_t* index) = 0;
    virtual RALEffectParamInfo* GetParam(uint32_t index) = 0;
    virtual RALEffectParamInfo* GetParamAt(uint32_t index) = 0;
    virtual uint32_t GetTextureCount() const = 0;
    virtual RALEffectTextureInfo* FindTexture(const StringToken& name, uint32_t* index) = 0;
    virtual RALEffectTextureInfo* GetTexture(uint32_t index) = 0;
    virtual RALEffectTextureInfo* GetTextureAt(uint32_t index) = 0;
    virtual uint32_t GetTextureInfoSize() const = 0;
    virtual uint32_t GetParamInfoSize() const = 0;
    virtual const UnicodeStringToken& GetTranslationFileName() const = 0;

    // Pass count; 0 when the effect cannot begin.
    virtual uint32_t Begin() = 0;
    virtual bool BeginPass(uint32_t pass) = 0;
    virtual bool EndPass() = 0;
    virtual bool End() = 0;
};

// Effect parameter and texture names: upper-cased and interned, so
// lookups ignore case.
StringToken MakeParamName(const char* name);
StringToken MakeParamNameFromString(const KRString& name);
