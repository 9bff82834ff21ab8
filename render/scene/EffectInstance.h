#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "render/scene/IEffectInstance.h"
#include "render/system/ParamBlock.h"
#include "render/system/TransformState.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KRUResourceLoader.h"

#include <cstdint>
#include <vector>

class IRALDevice;
class IRALEffect;
class ParamTranslationTable;
class RALEffectParamInfo;
class RALEffectTextureInfo;
class ResourceDatabase;
class ITextureResource;

// A loaded effect ("fx", type 6) as materials share it: the compiled effect, its default
// parameter block, the translation table bound to it, the standard transform semantics and the
// annotations that decide sorting.
class EffectInstance : public IEffectInstance, public KRUListener {
public:
    static constexpr int32_t kResourceType = 6;
    // The standard semantics in the order of their table.
    enum Semantic {
        kWorld,
        kWorldInverse,
        kWorldInverseTranspose,
        kViewInverseTranspose,
        kWorldView,
        kWorldViewProjection,
        kView,
        kViewInverse,
        kProjection,
        kViewProjection,
        kCameraPosition,
        kSemanticCount
    };
    static const char* const kSemanticNames[kSemanticCount];

    // The manager, when given, delivers "DeviceLostOrReset".
    EffectInstance(const UnicodeStringToken& name, KRMessageManager* manager);
    ~EffectInstance() override;

    // Compiles the bytes, builds the defaults, reads the annotations, takes a bound copy of the
    // translation file and selects the technique. False (and no-render set) when compiling
    // fails; false when no technique fits the level.
    bool Load(IRALDevice* device, const void* bytes, uint32_t size, int32_t qualityLevel,
              ResourceDatabase* database);
    bool ApplyTechnique(int32_t qualityLevel);
    // Takes an effect object for Load to compile into, in place of one from the device.
    void AdoptEffect(IRALEffect* effect);

    uint32_t Begin() override;
    void BeginPass(uint32_t pass) override;
    void DrawItem(IRALDevice* device, Renderable* renderable, const Matrix44* world) override;
    void EndPass() override;
    void End() override;
    bool IsNoRender() const override { return m_noRender; }
    bool IsAlphaSort() const override { return m_alphaSort; }
    // Where draws take their transforms while no render system exists.
    TransformState& GetFallbackTransforms() { return m_fallbackTransforms; }
    // Writes the standard semantics the effect has.
    void BindSemantics(TransformState& transforms);
    // Lets every block of the set that names parameters or textures of this effect write its
    // values into the material; true when any block wrote. Bindings are kept per block until
    // the block goes ("RemoveGlobalMaterialCallback").
    bool BindBlocks(IParamBlockMaterial& material, const ParamBlockSet& blocks,
                    const Matrix44* world);
    size_t GetBindingCount() const { return m_bindings.size(); }
    void CommitChanges();

    // A material's block into the effect; every settable texture slot gets the material's
    // texture (or none). textures may be shorter than the slot count.
    void ApplyMaterial(const std::vector<uint8_t>& block,
                       const std::vector<KRIntrusivePointer<ITextureResource>>& textures);
    void CopyDefaults(std::vector<uint8_t>& block) const { block = m_defaults; }
    const std::vector<uint8_t>& GetDefaults() const { return m_defaults; }

    uint32_t GetParamCount() const;
    RALEffectParamInfo* GetParamInfo(uint32_t index) const;
    // Index of the parameter of that (upper-cased) name, or -1.
    int32_t FindParameterBySemantic(const StringToken& name) const;
    void SetParam(int32_t index, const void* value) const;
    uint32_t GetTextureCount() const;
    RALEffectTextureInfo* GetTextureInfo(uint32_t index) const;
    int32_t FindTextureIndex(const StringToken& name) const;
    ParamTranslationTable* GetTranslations() const { return m_translations.Get(); }
    int32_t GetSemanticIndex(Semantic semantic) const { return m_semantics[semantic]; }

    bool GetAlphaSort() const { return m_alphaSort; }
    bool GetPolygonAlphaSort() const { return m_polygonAlphaSort; }
    bool IsInBegin() const { return m_inBegin; }
    bool IsInPass() const { return m_inPass; }
    IRALEffect* GetEffect() const { return m_effect; }
    uint32_t ReportSize() const;
    uint32_t GetSize() const override { return ReportSize(); }

    void OnMessage(KRMessage* message) override;

private:
    void LookUpSemantics();
    void CommitDeviceStates();
    // Commits the device states once per pass, before its first item draws.
    void CommitPassStates();

    std::vector<uint8_t> m_defaults;
    IRALEffect* m_effect = nullptr;
    IRALDevice* m_device = nullptr;
    TransformState m_fallbackTransforms;
    // One per block drawn with this effect, sorted by block address.
    struct BlockBinding {
        ParamBlock* block = nullptr;
        std::vector<ParamBlockBinding> params;
        std::vector<ParamBlockBinding> textures;
        bool anything = false;
    };
    std::vector<BlockBinding> m_bindings;
    uint32_t m_pass = 0;
    KRIntrusivePointer<ParamTranslationTable> m_translations;
    int32_t m_semantics[kSemanticCount];
    int32_t m_qualityLevel = 2;
    bool m_alphaSort = false;
    bool m_noRender = false;
    bool m_polygonAlphaSort = false;
    bool m_inBegin = false;
    bool m_inPass = false;
    bool m_changesToCommit = false;
    bool m_statesToCommit = false;
    bool m_passStatesPending = false;
    bool m_deviceLost = false;
};

// The "fx" loader (type 6): reads the file whole and loads an EffectInstance at the quality
// level it was registered with.
class EffectLoader final : public KRUResourceLoader {
public:
    EffectLoader(IRALDevice* device, int32_t qualityLevel);
    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;
    bool ReloadFromStream(IKRUResource& resource, IKRStream& stream,
                          ResourceDatabase& database) override;

private:
    IRALDevice* m_device;
    int32_t m_qualityLevel;
};

// Makes empty effect instances that listen on the manager.
class EffectInstanceFactory final : public IKRUResourceFactory {
public:
    explicit EffectInstanceFactory(KRMessageManager* manager) : m_manager(manager) {}
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t extra) override;

private:
    KRMessageManager* m_manager;
};
