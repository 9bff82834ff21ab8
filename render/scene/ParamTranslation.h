#pragma once

#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"
#include "render/scene/ParamValue.h"
#include "resources/database/KRUResourceLoader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class IRALEffect;
class KRUXMLElement;
class RALEffectParamInfo;
class StringToEnumConverter;

// Turns a material-side value into the bytes of one or more effect parameters in a material's
// parameter block, and back. Bound to one effect, whose parameter records it keeps.
class ParamTranslator {
public:
    virtual ~ParamTranslator() = default;
    virtual void Write(const StringToken& name, const ParamValueRef& value, uint8_t* block) = 0;
    virtual void Read(const StringToken& name, ParamValueRef& value, const uint8_t* block) = 0;
    virtual void Bind(IRALEffect* effect) = 0;
    // The (first) target parameter was found and the effect's technique reads it.
    virtual bool IsBound() const = 0;
    virtual uint32_t GetMetaSize() const = 0;
    virtual ParamTranslator* Clone() const = 0;
};

// Copies the bytes unchanged into one parameter; a longer value is clipped to it.
class PassThroughTranslator final : public ParamTranslator {
public:
    explicit PassThroughTranslator(const StringToken& platformName) : m_platform(platformName) {}
    void Write(const StringToken& name, const ParamValueRef& value, uint8_t* block) override;
    void Read(const StringToken& name, ParamValueRef& value, const uint8_t* block) override;
    void Bind(IRALEffect* effect) override;
    bool IsBound() const override;
    uint32_t GetMetaSize() const override;
    ParamTranslator* Clone() const override { return new PassThroughTranslator(*this); }
    const StringToken& GetPlatformName() const { return m_platform; }

private:
    StringToken m_platform;
    RALEffectParamInfo* m_info = nullptr;
};

// Four floats in, one packed 32-bit colour out.
class ColorTranslator final : public ParamTranslator {
public:
    explicit ColorTranslator(const StringToken& platformName) : m_platform(platformName) {}
    void Write(const StringToken& name, const ParamValueRef& value, uint8_t* block) override;
    void Read(const StringToken& name, ParamValueRef& value, const uint8_t* block) override;
    void Bind(IRALEffect* effect) override;
    bool IsBound() const override;
    uint32_t GetMetaSize() const override { return 16; }
    ParamTranslator* Clone() const override { return new ColorTranslator(*this); }

private:
    StringToken m_platform;
    RALEffectParamInfo* m_info = nullptr;
};

// One row of the 64-byte light-rig block into a colour parameter (four floats or packed).
class LightRigTranslator final : public ParamTranslator {
public:
    LightRigTranslator(const StringToken& platformName, uint32_t colorOffset, bool pack)
        : m_platform(platformName), m_offset(colorOffset), m_pack(pack) {}
    // 16 "Diffuse", 32 "Specular", 48 "Ambient", 0 otherwise.
    static uint32_t OffsetFor(const char* metaSemantic);
    void Write(const StringToken& name, const ParamValueRef& value, uint8_t* block) override;
    void Read(const StringToken& name, ParamValueRef& value, const uint8_t* block) override;
    void Bind(IRALEffect* effect) override;
    bool IsBound() const override;
    uint32_t GetMetaSize() const override { return 64; }
    ParamTranslator* Clone() const override { return new LightRigTranslator(*this); }
    uint32_t GetColorOffset() const { return m_offset; }
    bool GetPack() const { return m_pack; }

private:
    StringToken m_platform;
    uint32_t m_offset;
    bool m_pack;
    RALEffectParamInfo* m_info = nullptr;
};

// A texel step into the eight texture-generation matrices "GXTexGenMtx[0]" to "[7]"; the
// multi form writes seven taps of 1/256, alternating horizontal and vertical.
class BlurUVTranslator final : public ParamTranslator {
public:
    static constexpr uint32_t kMatrices = 8;
    explicit BlurUVTranslator(bool multi) : m_multi(multi) {}
    void Write(const StringToken& name, const ParamValueRef& value, uint8_t* block) override;
    void Read(const StringToken& name, ParamValueRef& value, const uint8_t* block) override;
    void Bind(IRALEffect* effect) override;
    bool IsBound() const override;
    uint32_t GetMetaSize() const override { return 16; }
    ParamTranslator* Clone() const override { return new BlurUVTranslator(*this); }
    bool IsMulti() const { return m_multi; }

private:
    void WriteTap(uint8_t* block, uint32_t index, float x, float y) const;

    bool m_multi;
    float m_scale = 1.0f;
    bool m_horizontal = true;
    RALEffectParamInfo* m_infos[kMatrices] = {};
};

// One value of a value set: the parsed bytes and the parameter they go to.
struct ParamSetEntry {
    ParsedParamValue value;
    StringToken name;
    RALEffectParamInfo* info = nullptr;
};

// Groups of values chosen by a number ("DwordSet") or a flag ("BoolSet").
class ValueSetTranslator final : public ParamTranslator {
public:
    explicit ValueSetTranslator(bool isBool) : m_bool(isBool) {}
    void Add(uint32_t key, const ParamSetEntry& entry) { m_sets[key].push_back(entry); }
    void Write(const StringToken& name, const ParamValueRef& value, uint8_t* block) override;
    void Read(const StringToken& name, ParamValueRef& value, const uint8_t* block) override;
    void Bind(IRALEffect* effect) override;
    bool IsBound() const override { return true; }
    uint32_t GetMetaSize() const override { return m_bool ? 1 : 4; }
    ParamTranslator* Clone() const override { return new ValueSetTranslator(*this); }
    bool IsBool() const { return m_bool; }
    const std::map<uint32_t, std::vector<ParamSetEntry>>& GetSets() const { return m_sets; }

private:
    bool m_bool;
    std::map<uint32_t, std::vector<ParamSetEntry>> m_sets;
};

// The translations of "Effects/ParamTrans.trn" (resource type 9): translators by upper-cased
// name. The loaded table is cloned for every effect and the clone bound to it.
class ParamTranslationTable : public KRUResource {
public:
    static constexpr int32_t kResourceType = 9;

    explicit ParamTranslationTable(const UnicodeStringToken& name);
    ~ParamTranslationTable() override;
    ParamTranslationTable(const ParamTranslationTable&) = delete;
    ParamTranslationTable& operator=(const ParamTranslationTable&) = delete;

    // A new table with one reference already added by the caller's pointer; bound to the same
    // effect when this one is.
    ParamTranslationTable* Clone() const;
    void Bind(IRALEffect* effect);
    IRALEffect* GetBoundEffect() const { return m_effect; }
    // Takes the translator; the name is upper-cased; a later one replaces the earlier.
    void Add(const StringToken& name, ParamTranslator* translator);
    // Never null: an unknown name gets a pass-through to the effect parameter of its name.
    ParamTranslator* Get(const StringToken& name);
    ParamTranslator* Find(const StringToken& name) const;
    void CollectNames(std::set<StringToken>& names) const;
    size_t GetCount() const { return m_translators.size(); }

private:
    std::map<StringToken, std::unique_ptr<ParamTranslator>> m_translators;
    IRALEffect* m_effect = nullptr;
};

// A material's named value: its translator (borrowed from the effect's table) and the
// material's parameter block.
class MaterialParam {
public:
    MaterialParam(std::vector<uint8_t>* block, ParamTranslator* translator, const StringToken& name)
        : m_block(block), m_translator(translator), m_name(name) {}
    virtual ~MaterialParam() = default;

    virtual void Write(const ParamValueRef& value);
    virtual void Read(ParamValueRef& value) const;
    virtual const StringToken& GetName() const { return m_name; }
    virtual bool IsBound() const { return m_translator != nullptr && m_translator->IsBound(); }
    virtual uint32_t GetMetaSize() const {
        return m_translator != nullptr ? m_translator->GetMetaSize() : 0;
    }
    ParamTranslator* GetTranslator() const { return m_translator; }

private:
    std::vector<uint8_t>* m_block;
    ParamTranslator* m_translator;
    StringToken m_name;
};

// Reads one translation element of a trn file into the table; false (nothing added) for an
// element without "paramType", of an unknown kind or lacking what its kind needs.
bool ReadParamTranslation(const KRUXMLElement& element, ParamTranslationTable& table,
                          const StringToEnumConverter* enums);

// The "trn" loader (resource type 9): every child element of the root is one translation.
class ParamTranslationLoader final : public KRUResourceLoader {
public:
    // The table is the device's render-state table for "enum" values; may be null.
    explicit ParamTranslationLoader(const StringToEnumConverter* enums);
    int32_t GetOpenKind() const override { return 2; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;
    // The kinds in the order they are registered.
    static const char* const kKinds[7];

private:
    const StringToEnumConverter* m_enums;
};
