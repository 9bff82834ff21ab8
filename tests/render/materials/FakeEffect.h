/*
 * Stands in for a compiled effect so that code using IRALEffect can run without a device. Tests
 * declare parameters and textures with AddParam and AddTexture, which lay the values out in one
 * byte block, and then look at what was handed over. Applying a block copies each parameter's
 * bytes into the applied buffer at the same offset, and textures remember the last pointer and the
 * number of calls. The technique, pass and device-loss calls simply succeed or do nothing.
 */
#pragma once

#include "core/strings/KRUnicodeString.h"
#include "render/ral/IRALEffect.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// An effect without a device: value parameters laid out one after the other (all used
// unless told), texture slots, and the values the effect was last handed.
class FakeEffect final : public IRALEffect {
public:
    class Param final : public RALEffectParamInfo {
    public:
        void Apply(IRALEffect* effect, const void* data) override {
            // The cast is unchecked, so a Param may be applied only to the FakeEffect that made
            // it. AddParam has already grown the applied buffer to cover offset + size.
            auto* fake = static_cast<FakeEffect*>(effect);
            std::memcpy(fake->applied.data() + offset, data, size);
        }
        // Takes the start of the whole block; the offset is added here for the source and again in
        // Apply for the destination, so both share one layout.
        void ApplyFromBlock(IRALEffect* effect, const uint8_t* block) override {
            Apply(effect, block + offset);
        }
        // Gives back the defaults, not the values last applied; a test that wants other starting
        // values changes defaults.
        void ReadToBlock(IRALEffect* /*effect*/, uint8_t* block) override {
            std::memcpy(block + offset, defaults.data(), size);
        }
        // Does nothing, so the used flag stays as AddParam or the test set it.
        void UpdateUsed(IRALEffect* /*effect*/) override {}
        std::vector<uint8_t> defaults;
    };
    class Texture final : public RALEffectTextureInfo {
    public:
        void UpdateUsed(IRALEffect* /*effect*/) override {}
        // Repeated calls with the same texture count too, which lets a test notice redundant
        // binding. The pointer is only remembered, not owned.
        bool SetTexture(IRALTexture* texture) override {
            current = texture;
            ++sets;
            return true;
        }
        IRALTexture* current = nullptr;
        int sets = 0;
    };

    // The returned reference survives later additions: the vector may move its unique_ptrs, but
    // the Param they point to stays where it is.
    Param& AddParam(const char* semantic, uint32_t size, bool used = true) {
        auto param = std::make_unique<Param>();
        param->name = MakeParamName(semantic);
        param->offset = m_next;
        param->size = size;
        param->used = used;
        param->defaults.assign(size, 0);
        // Rounds up to a multiple of four so the next parameter starts aligned: a size of 6 takes
        // 8 bytes, while 16 stays 16.
        m_next += (size + 3u) & ~3u;
        applied.resize(m_next, 0);
        params.push_back(std::move(param));
        return *params.back();
    }
    Texture& AddTexture(const char* semantic, const char16_t* defaultTexture = u"",
                        bool used = true) {
        auto texture = std::make_unique<Texture>();
        texture->name = MakeParamName(semantic);
        texture->defaultTexture = UnicodeStringToken(defaultTexture);
        // Read before the push, so the first texture gets index 0.
        texture->index = static_cast<int32_t>(textures.size());
        texture->used = used;
        textures.push_back(std::move(texture));
        return *textures.back();
    }

    void OnLostDevice() override {}
    void OnResetDevice() override {}
    bool Create(const RALEffectSource& /*source*/) override { return true; }
    void Release() override {}
    void BuildParameterInfos() override {}
    // Any quality level is accepted, and callers may pass null when they do not care about
    // noRender.
    bool SelectTechnique(int32_t /*qualityLevel*/, bool* noRender) override {
        if (noRender != nullptr) {
            *noRender = false;
        }
        return true;
    }
    bool GetGlobalBool(const char* /*name*/, bool defaultValue) override { return defaultValue; }
    bool CommitChanges() override { return true; }
    // Writes parameters marked unused as well. The block must be at least as long as the layout,
    // as one from Block() is.
    void ApplyParameterBlock(const uint8_t* block) override {
        for (auto& param : params) {
            param->ApplyFromBlock(this, block);
        }
    }
    uint32_t GetParamCount() const override { return static_cast<uint32_t>(params.size()); }
    // With duplicate names the first added wins. When nothing matches, index is left untouched.
    RALEffectParamInfo* FindParam(const StringToken& name, uint32_t* index) override {
        for (uint32_t i = 0; i < params.size(); ++i) {
            if (params[i]->name == name) {
                if (index != nullptr) {
                    *index = i;
                }
                return params[i].get();
            }
        }
        return nullptr;
    }
    // An index past the end gives null instead of reading outside the vector.
    RALEffectParamInfo* GetParam(uint32_t index) override {
        return index < params.size() ? params[index].get() : nullptr;
    }
    RALEffectParamInfo* GetParamAt(uint32_t index) override { return GetParam(index); }
    uint32_t GetTextureCount() const override { return static_cast<uint32_t>(textures.size()); }
    RALEffectTextureInfo* FindTexture(const StringToken& name, uint32_t* index) override {
        for (uint32_t i = 0; i < textures.size(); ++i) {
            if (textures[i]->name == name) {
                if (index != nullptr) {
                    *index = i;
                }
                return textures[i].get();
            }
        }
        return nullptr;
    }
    RALEffectTextureInfo* GetTexture(uint32_t index) override {
        return index < textures.size() ? textures[index].get() : nullptr;
    }
    RALEffectTextureInfo* GetTextureAt(uint32_t index) override { return GetTexture(index); }
    uint32_t GetTextureInfoSize() const override { return 40; }
    uint32_t GetParamInfoSize() const override { return 32; }
    const UnicodeStringToken& GetTranslationFileName() const override { return m_trn; }
    uint32_t Begin() override { return 1; }
    bool BeginPass(uint32_t /*pass*/) override { return true; }
    bool EndPass() override { return true; }
    bool End() override { return true; }

    // A block of the effect's size.
    std::vector<uint8_t> Block() const { return std::vector<uint8_t>(m_next, 0); }

    std::vector<std::unique_ptr<Param>> params;
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<uint8_t> applied;

private:
    // End of the layout so far: the offset of the next parameter and the size of a full block.
    uint32_t m_next = 0;
    UnicodeStringToken m_trn{u"Effects/ParamTrans.trn"};
};

// Copies the bytes out, so the offset need not be aligned for T. T must be trivially copyable, and
// offset + sizeof(T) must lie within the block.
template <typename T>
T ReadAt(const std::vector<uint8_t>& block, uint32_t offset) {
    T value{};
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}
