#pragma once

#include "app/IKRUpdatable.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/IRenderMaterial.h"
#include "render/system/ParamBlock.h"
#include "resources/database/IKRUResourceFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

class FrameClock;
class IUpdatableList;
class MaterialParam;
class RALEffectTextureInfo;
class RenderMaterial;
class ITextureResource;

// Scrolls up to two texture stages of a material by its "ScrollSpeedU0/V0" and "ScrollSpeedU1/V1"
// values; the offsets reach the effect as "TextureTransform0/1" matrices.
class TextureScroller final : public IKRUpdatable {
public:
    struct Stage {
        uint32_t number = 0;
        float speedU = 0.0f;
        float speedV = 0.0f;
        float offsetU = 0.0f;
        float offsetV = 0.0f;
        MaterialParam* transform = nullptr;
    };

    // Null when no stage of the material scrolls faster than 0.0055 either way.
    static std::unique_ptr<TextureScroller> Create(RenderMaterial& material, FrameClock* clock);
    void Update() override;
    // Writes each stage's translation matrix into its parameter.
    void Apply() const;
    const std::vector<Stage>& GetStages() const { return m_stages; }

    // Into [0, 1]: as stepping by whole units until the value is neither above 1 nor below 0;
    // a value that is not finite gives 0.
    static float Wrap(float value);

private:
    std::vector<Stage> m_stages;
    FrameClock* m_clock = nullptr;
};

// What a prepared parameter binder hands over: a parameter index, a byte count and a flag.
struct PreparedParamRecord {
    int32_t index = -1;
    uint32_t size = 0;
    bool valid = false;
};

// A material (".krmat", type 8): an effect, the values of its parameters in one block, its
// textures, the render-mode alternatives and how the queue sorts it.
class RenderMaterial : public IRenderMaterial, public IParamBlockMaterial {
public:
    static constexpr int32_t kResourceType = 8;
    static constexpr uint8_t kAlphaBlended = 1;
    static constexpr uint8_t kPolygonAlphaSort = 2;

    RenderMaterial(const UnicodeStringToken& name, FrameClock* clock, IUpdatableList* updaters);
    ~RenderMaterial() override;
    RenderMaterial(const RenderMaterial&) = delete;
    RenderMaterial& operator=(const RenderMaterial&) = delete;

    uint32_t GetSize() const override { return static_cast<uint32_t>(m_block.size()); }

    // Takes the effect, copies its defaults, makes the parameters and reads the sort flags.
    virtual void SetEffect(EffectInstance* effect);
    // After loading: makes the texture scroller when a stage scrolls.
    virtual void CreateScroller();
    virtual MaterialParam* FindParam(const StringToken& name) const;
    // The first four bytes of the named parameter's value (a flag's, say); false when the
    // material has no such parameter.
    bool ReadParameterWord(const StringToken& name, uint32_t& out) const;
    virtual MaterialParam* GetParameterAt(int32_t index) const;
    virtual uint32_t GetParameterCount() const;
    virtual void GiveTexture(IRenderMaterial& receiver, int32_t receiverSlot, int32_t ownSlot);
    virtual uint32_t GetEffectTextureCount() const;
    virtual RALEffectTextureInfo* GetEffectTextureInfo(uint32_t index) const;
    virtual bool IsPolygonAlphaSorted() const {
        return (m_flags & (kAlphaBlended | kPolygonAlphaSort)) ==
               (kAlphaBlended | kPolygonAlphaSort);
    }
    virtual bool SetParameterFromRecord(const PreparedParamRecord& record, const void* data);
    virtual uint32_t GetSubmaterialCount() const { return 1; }
    virtual RenderMaterial* GetSubmaterial(uint32_t /*index*/) { return this; }
    virtual uint32_t GetSubmaterialKey(uint32_t /*index*/) const { return 1; }

    // IRenderMaterial
    EffectInstance* GetEffect() const override { return m_effect.Get(); }
    bool IsEffectMissing() const override;
    bool IsAlphaSorted() const override { return (m_flags & kAlphaBlended) != 0; }
    float GetSortPriority() const override { return m_sortPriority; }
    bool UsesAlpha() const override;
    int32_t FindTextureSlot(const StringToken& name) const override;
    ITextureResource* GetTexture(int32_t slot) const override;
    void SetTexture(int32_t slot, ITextureResource* texture) override;
    IRenderMaterial* GetModeMaterial(int32_t modeId) const override;
    void SetModeMaterial(int32_t modeId, IRenderMaterial* material) override;
    ParamBlock* GetParamBlock(ParamBlockIdAllocator* allocator) override;
    RenderMaterial* Clone() const override;
    bool BindBlocks(const ParamBlockSet& blocks, const Matrix44* world) override;
    // Brings the scroller's matrices up to date and hands block and textures to the effect.
    void Commit() override;
    int32_t FindParameter(const StringToken& name) override;
    bool SetParameterValue(int32_t index, const void* data, uint32_t size) override;
    // IParamBlockMaterial: a block's value into the bound parameter.
    void SetParameterValue(const ParamBlockBinding& binding, const void* data) override;

    // What the material reader sets besides parameter values.
    void SetMaterialName(const StringToken& name) { m_materialName = name; }
    const StringToken& GetMaterialName() const { return m_materialName; }
    void SetSortPriority(float priority) { m_sortPriority = priority; }
    // bit 0 becomes (value or the effect's "AlphaSort").
    void SetAlphaBlendFromValue(bool value);
    MaterialParam* GetAlphaBlendParam() const { return m_alphaBlendParam; }
    MaterialParam* GetSortPriorityParam() const { return m_sortPriorityParam; }
    const std::vector<uint8_t>& GetBlock() const { return m_block; }
    const std::vector<KRIntrusivePointer<ITextureResource>>& GetTextures() const {
        return m_textures;
    }
    bool IsTextureSet(uint32_t index) const;
    TextureScroller* GetScroller() const { return m_scroller.get(); }
    uint8_t GetFlags() const { return m_flags; }
    FrameClock* GetClock() const { return m_clock; }
    IUpdatableList* GetUpdaters() const { return m_updaters; }

private:
    int32_t IndexOf(const StringToken& name) const;
    void MakeParams();
    void FindSortParams();

    KRIntrusivePointer<EffectInstance> m_effect;
    StringToken m_materialName;
    std::vector<uint8_t> m_block;
    std::vector<std::unique_ptr<MaterialParam>> m_params;
    // The translation table the parameters' translators live in: the effect drops its own when
    // it loads again, while this material still writes through the old one.
    KRIntrusivePointer<ParamTranslationTable> m_translations;
    std::vector<KRIntrusivePointer<ITextureResource>> m_textures;
    uint32_t m_textureCount = 0;
    MaterialParam* m_alphaBlendParam = nullptr;
    MaterialParam* m_sortPriorityParam = nullptr;
    float m_sortPriority = 0.0f;
    std::vector<KRIntrusivePointer<IRenderMaterial>> m_modes;
    std::unique_ptr<TextureScroller> m_scroller;
    std::unique_ptr<ParamBlock> m_alphaBlock;
    bool m_alphaBlockAnswered = false;
    FrameClock* m_clock;
    IUpdatableList* m_updaters;
    uint8_t m_flags = 0;
};

// Several materials under keys, as a "multi" krmat file lists them: everything but the
// submaterial queries goes to the first one. Never empty once loaded.
class MultiMaterial final : public RenderMaterial {
public:
    explicit MultiMaterial(const UnicodeStringToken& name);
    uint32_t GetSize() const override { return 0; }

    void Add(uint32_t key, RenderMaterial* material);

    void SetEffect(EffectInstance* effect) override;
    void CreateScroller() override;
    MaterialParam* FindParam(const StringToken& name) const override;
    MaterialParam* GetParameterAt(int32_t index) const override;
    uint32_t GetParameterCount() const override;
    void GiveTexture(IRenderMaterial& receiver, int32_t receiverSlot, int32_t ownSlot) override;
    uint32_t GetEffectTextureCount() const override;
    RALEffectTextureInfo* GetEffectTextureInfo(uint32_t index) const override;
    bool IsPolygonAlphaSorted() const override;
    bool SetParameterFromRecord(const PreparedParamRecord& record, const void* data) override;
    EffectInstance* GetEffect() const override;
    bool IsEffectMissing() const override;
    bool IsAlphaSorted() const override;
    float GetSortPriority() const override;
    bool UsesAlpha() const override;
    int32_t FindTextureSlot(const StringToken& name) const override;
    ITextureResource* GetTexture(int32_t slot) const override;
    void SetTexture(int32_t slot, ITextureResource* texture) override;
    IRenderMaterial* GetModeMaterial(int32_t modeId) const override;
    void SetModeMaterial(int32_t modeId, IRenderMaterial* material) override;
    ParamBlock* GetParamBlock(ParamBlockIdAllocator* allocator) override;
    RenderMaterial* Clone() const override;
    bool BindBlocks(const ParamBlockSet& blocks, const Matrix44* world) override;
    void Commit() override;
    int32_t FindParameter(const StringToken& name) override;
    bool SetParameterValue(int32_t index, const void* data, uint32_t size) override;
    void SetParameterValue(const ParamBlockBinding& binding, const void* data) override;
    uint32_t GetSubmaterialCount() const override {
        return static_cast<uint32_t>(m_entries.size());
    }
    RenderMaterial* GetSubmaterial(uint32_t index) override;
    uint32_t GetSubmaterialKey(uint32_t index) const override;

private:
    RenderMaterial* First() const {
        return m_entries.empty() ? nullptr : m_entries.front().second.Get();
    }

    std::vector<std::pair<uint32_t, KRIntrusivePointer<RenderMaterial>>> m_entries;
};

// Carries a material's values and textures into another material's effect: every parameter
// of the source, and every effect texture that materials may set.
class AlphaParamBlock final : public ParamBlock {
public:
    static constexpr uint32_t kValueBytes = 512;

    AlphaParamBlock(ParamBlockIdAllocator* allocator, RenderMaterial& source);
    void Update(const ParamBlockContext& context) override;

private:
    RenderMaterial& m_source;
    std::vector<MaterialParam*> m_params;
    std::vector<int32_t> m_textureSlots;
};

// Makes empty materials that carry the clock and the updater list.
class RenderMaterialFactory final : public IKRUResourceFactory {
public:
    RenderMaterialFactory(FrameClock* clock, IUpdatableList* updaters)
        : m_clock(clock), m_updaters(updaters) {}
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t extra) override;

private:
    FrameClock* m_clock;
    IUpdatableList* m_updaters;
};
