#pragma once

#include "app/IKRUpdatable.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"
#include "resources/database/IKRUResourceFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

class EffectInstance;
class FrameClock;
class IUpdatableList;
class MaterialParam;
class RALEffectTextureInfo;
class RenderMaterial;
class TextureResource;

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
class RenderMaterial : public KRUResource {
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
    virtual void CreateScroller();
    virtual MaterialParam* FindParameter(const StringToken& name) const;
    virtual int32_t GetParameterIndex(const StringToken& name) const;
    virtual MaterialParam* GetParameterAt(int32_t index) const;
    virtual uint32_t GetParameterCount() const;
    virtual void GiveTexture(RenderMaterial& receiver, int32_t receiverIndex, int32_t ownIndex);
    virtual void SetTexture(int32_t index, TextureResource* texture);
    virtual uint32_t GetEffectTextureCount() const;
    virtual RALEffectTextureInfo* GetEffectTextureInfo(uint32_t index) const;
    virtual int32_t GetTextureIndex(const StringToken& name) const;
    virtual TextureResource* GetTextureAt(int32_t index) const;
    virtual RenderMaterial* GetModeMaterial(uint32_t modeId) const;
    virtual void SetModeMaterial(uint32_t modeId, RenderMaterial* material);
    // A new material with the same effect, values, textures and alternatives; one reference
    // held by the pointer.
    virtual KRIntrusivePointer<RenderMaterial> Clone() const;
    virtual bool IsEffectMissing() const;
    virtual bool UsesAlpha() const;
    virtual EffectInstance* GetEffect() const { return m_effect.Get(); }
    // Brings the scroller's matrices up to date and hands block and textures to the effect.
    virtual void Apply();
    virtual bool IsAlphaBlended() const { return (m_flags & kAlphaBlended) != 0; }
    virtual bool IsPolygonAlphaSorted() const {
        return (m_flags & (kAlphaBlended | kPolygonAlphaSort)) ==
               (kAlphaBlended | kPolygonAlphaSort);
    }
    virtual float GetSortPriority() const { return m_sortPriority; }
    virtual bool SetParameterFromRecord(const PreparedParamRecord& record, const void* data);
    virtual uint32_t GetSubmaterialCount() const { return 1; }
    virtual RenderMaterial* GetSubmaterial(uint32_t /*index*/) { return this; }
    virtual uint32_t GetSubmaterialKey(uint32_t /*index*/) const { return 1; }

    // What the material reader sets besides parameter values.
    void SetMaterialName(const StringToken& name) { m_materialName = name; }
    const StringToken& GetMaterialName() const { return m_materialName; }
    void SetSortPriority(float priority) { m_sortPriority = priority; }
    // bit 0 becomes (value or the effect's "AlphaSort").
    void SetAlphaBlendFromValue(bool value);
    MaterialParam* GetAlphaBlendParam() const { return m_alphaBlendParam; }
    MaterialParam* GetSortPriorityParam() const { return m_sortPriorityParam; }
    const std::vector<uint8_t>& GetBlock() const { return m_block; }
    const std::vector<KRIntrusivePointer<TextureResource>>& GetTextures() const {
        return m_textures;
    }
    bool IsTextureSet(uint32_t index) const;
    TextureScroller* GetScroller() const { return m_scroller.get(); }
    uint8_t GetFlags() const { return m_flags; }
    FrameClock* GetClock() const { return m_clock; }
    IUpdatableList* GetUpdaters() const { return m_updaters; }

private:
    void MakeParams();
    void FindSortParams();

    KRIntrusivePointer<EffectInstance> m_effect;
    StringToken m_materialName;
    std::vector<uint8_t> m_block;
    std::vector<std::unique_ptr<MaterialParam>> m_params;
    std::vector<KRIntrusivePointer<TextureResource>> m_textures;
    uint32_t m_textureCount = 0;
    MaterialParam* m_alphaBlendParam = nullptr;
    MaterialParam* m_sortPriorityParam = nullptr;
    float m_sortPriority = 0.0f;
    std::vector<KRIntrusivePointer<RenderMaterial>> m_modes;
    std::unique_ptr<TextureScroller> m_scroller;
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
    MaterialParam* FindParameter(const StringToken& name) const override;
    int32_t GetParameterIndex(const StringToken& name) const override;
    MaterialParam* GetParameterAt(int32_t index) const override;
    uint32_t GetParameterCount() const override;
    void GiveTexture(RenderMaterial& receiver, int32_t receiverIndex, int32_t ownIndex) override;
    void SetTexture(int32_t index, TextureResource* texture) override;
    uint32_t GetEffectTextureCount() const override;
    RALEffectTextureInfo* GetEffectTextureInfo(uint32_t index) const override;
    int32_t GetTextureIndex(const StringToken& name) const override;
    TextureResource* GetTextureAt(int32_t index) const override;
    RenderMaterial* GetModeMaterial(uint32_t modeId) const override;
    void SetModeMaterial(uint32_t modeId, RenderMaterial* material) override;
    KRIntrusivePointer<RenderMaterial> Clone() const override;
    bool IsEffectMissing() const override;
    bool UsesAlpha() const override;
    EffectInstance* GetEffect() const override;
    void Apply() override;
    bool IsAlphaBlended() const override;
    bool IsPolygonAlphaSorted() const override;
    float GetSortPriority() const override;
    bool SetParameterFromRecord(const PreparedParamRecord& record, const void* data) override;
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
