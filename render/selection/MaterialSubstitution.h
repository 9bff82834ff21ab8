#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "render/morph/RenderModel.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/RenderQueue.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class MaterialParam;
class RenderMaterial;
class TintModifier;

// Material to material, sorted by the key's address so that a lookup is a binary search.
class MaterialPairVector {
public:
    using Pair =
        std::pair<KRIntrusivePointer<IRenderMaterial>, KRIntrusivePointer<IRenderMaterial>>;

    // Null when the key is not in the table.
    IRenderMaterial* Find(const IRenderMaterial* key) const;
    bool Contains(const IRenderMaterial* key) const;
    // The value slot of the key, added empty when missing.
    KRIntrusivePointer<IRenderMaterial>& FindOrInsert(IRenderMaterial* key);

    size_t GetCount() const { return m_pairs.size(); }
    const std::vector<Pair>& GetPairs() const { return m_pairs; }

private:
    std::vector<Pair>::const_iterator LowerBound(const IRenderMaterial* key) const;

    std::vector<Pair> m_pairs;
};

// Which values and textures a substitute takes over from the material it stands in for.
class MaterialCopySpec {
public:
    // Parameter ids as MakeParamName makes them.
    void AddValueParameter(const StringToken& name) { m_values.push_back(name); }
    void AddTextureParameter(const StringToken& name) { m_textures.push_back(name); }
    // A value is copied only where both materials have the parameter with the same size; a
    // texture only where both have the slot and the source holds a texture in it.
    void Copy(IRenderMaterial* source, IRenderMaterial* target) const;

    const std::vector<StringToken>& GetValueParameters() const { return m_values; }
    const std::vector<StringToken>& GetTextureParameters() const { return m_textures; }

private:
    std::vector<StringToken> m_values;
    std::vector<StringToken> m_textures;
};

// Queues every item with a clone of one override material, prepared once per distinct item
// material through the copy list. Without an override material nothing is queued.
class OverrideMaterialQueue final : public RenderQueue {
public:
    // The copy rules are not owned and must outlive the queue.
    OverrideMaterialQueue(IQueueDrawContext* context, ParamBlockIdAllocator* allocator,
                          RenderModeTable* modes, IRenderMaterial* overrideMaterial,
                          const MaterialCopySpec* copies);
    ~OverrideMaterialQueue() override;

    void Add(Renderable* renderable, IRenderMaterial* material, const Matrix44* world,
             const RenderCamera* camera, const Vector3& position,
             const ParamBlockSet* overrideBlocks, uint32_t userWord) override;
    // The substitute kept for the material, made now when there is none yet.
    IRenderMaterial* SubstituteFor(IRenderMaterial* material);

    IRenderMaterial* GetOverrideMaterial() const { return m_override.Get(); }
    size_t GetSubstituteCount() const { return m_substitutes.GetCount(); }

private:
    MaterialPairVector m_substitutes;
    const MaterialCopySpec* m_spec;
    KRIntrusivePointer<IRenderMaterial> m_override;
};

// A table of material replacements; materials that are not keys stand for themselves.
class MaterialSubstitutionTable {
public:
    virtual ~MaterialSubstitutionTable() = default;
    virtual IRenderMaterial* Lookup(IRenderMaterial* material);
    virtual void Set(IRenderMaterial* key, IRenderMaterial* value);

protected:
    MaterialPairVector m_table;
};

// Maps each clone to the material it was made from. Lookup brings the listed values of a
// clone back to its source's, so that a per-frame change starts from the original each time.
class CloneOriginRegistry final : public MaterialSubstitutionTable {
public:
    // Always answers the material itself.
    IRenderMaterial* Lookup(IRenderMaterial* material) override;
    // A clone filed again forgets the places found in its former source, which may go.
    void Set(IRenderMaterial* key, IRenderMaterial* value) override;
    void AddSyncParameter(const StringToken& name);

    const std::vector<StringToken>& GetSyncParameters() const { return m_sync; }

private:
    // Where a clone's listed values are, found at its first lookup so that later ones search
    // no names: the clone's parameters (a clone is never loaded again) and the source's
    // parameter indices, which are checked by name at each use since a source may reload.
    struct SyncPlace {
        MaterialParam* cloneParam = nullptr;
        int32_t sourceIndex = -1;
    };
    struct SyncEntry {
        RenderMaterial* clone = nullptr;
        RenderMaterial* source = nullptr;
        std::vector<SyncPlace> places;
    };

    std::vector<StringToken> m_sync;
    std::map<const IRenderMaterial*, SyncEntry> m_places;
};

// Hands out one tinted clone per material, tinted with the modifier's value when made, and
// files each clone with its source in the registry.
class TintOverrideCache final : public MaterialMapper {
public:
    // The modifier is not owned and must outlive the cache.
    explicit TintOverrideCache(const TintModifier* modifier);
    ~TintOverrideCache() override;
    TintOverrideCache(const TintOverrideCache&) = delete;
    TintOverrideCache& operator=(const TintOverrideCache&) = delete;

    // Materials that carry no values (not render materials) are kept as they are.
    IRenderMaterial* Map(IRenderMaterial* material) override;

    CloneOriginRegistry& GetRegistry() { return m_registry; }
    size_t GetCloneCount() const { return m_clones.size(); }

private:
    CloneOriginRegistry m_registry;
    const TintModifier* m_modifier;
    std::map<const IRenderMaterial*, KRIntrusivePointer<RenderMaterial>> m_clones;
};

// Copies the value bytes of a parameter into the same-named parameter of another material when
// both have it with the same size; false otherwise.
bool CopyMaterialValue(RenderMaterial& source, RenderMaterial& target, const StringToken& name);
// The same for two parameters already found.
bool CopyParamValue(const MaterialParam& from, MaterialParam& to);
