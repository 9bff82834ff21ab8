#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "render/morph/RenderModel.h"
#include "render/scene/IRenderMaterial.h"

#include <cstdint>
#include <utility>
#include <vector>

// The generated textures of one animal, by material base name: a model binding its materials
// asks the table which texture replaces each material's diffuse map. Names are kept sorted by
// token identity, so a lookup is a binary search.
class MaterialOverrideTable {
public:
    MaterialOverrideTable() = default;
    ~MaterialOverrideTable() = default;
    MaterialOverrideTable(const MaterialOverrideTable&) = delete;
    MaterialOverrideTable& operator=(const MaterialOverrideTable&) = delete;

    // The object becomes the next fallback; each name is set to it (a name that had an
    // object keeps its place and takes the new one).
    void SetOverride(KRIntrusivePointer<KRURefCounted> object,
                     const std::vector<UnicodeStringToken>& materialNames);
    // Counts SetOverride calls: the fallback answered for names without an entry.
    void SetDefaultIndex(int32_t index) { m_defaultIndex = index; }
    int32_t GetDefaultIndex() const { return m_defaultIndex; }

    // The entry of the name with a trailing ".krmat" (and whatever follows it) cut off; else
    // the fallback at the default index; null when neither exists.
    KRIntrusivePointer<KRURefCounted> FindOverride(const UnicodeStringToken& materialName) const;

    // Forgets every entry and fallback; the default index goes back to 0.
    void Clear();

    size_t GetEntryCount() const { return m_entries.size(); }
    size_t GetFallbackCount() const { return m_fallbacks.size(); }
    bool HasFallbacks() const { return !m_fallbacks.empty(); }

private:
    using Entry = std::pair<UnicodeStringToken, KRIntrusivePointer<KRURefCounted>>;

    void InsertOrReplace(const UnicodeStringToken& name,
                         const KRIntrusivePointer<KRURefCounted>& object);

    int32_t m_defaultIndex = 0;
    std::vector<Entry> m_entries;
    std::vector<KRIntrusivePointer<KRURefCounted>> m_fallbacks;
};

// Answers, while a model binds its materials, the material to draw instead of each one: a
// copy whose "DiffuseMap" is the table's texture. Copies it makes stay alive as long as the
// resolver, for the model to take its own reference.
class MaterialOverrideResolver : public MaterialMapper {
public:
    // The table is not owned and outlives the resolver.
    explicit MaterialOverrideResolver(const MaterialOverrideTable* table) : m_table(table) {}
    ~MaterialOverrideResolver() override;
    MaterialOverrideResolver(const MaterialOverrideResolver&) = delete;
    MaterialOverrideResolver& operator=(const MaterialOverrideResolver&) = delete;

    // The input comes back whenever no texture applies (no override, no "DiffuseMap", no
    // copy to be had).
    virtual KRIntrusivePointer<IRenderMaterial>
    ResolveMaterial(KRIntrusivePointer<IRenderMaterial> material);

    IRenderMaterial* Map(IRenderMaterial* material) override;

private:
    const MaterialOverrideTable* m_table;
    std::vector<KRIntrusivePointer<IRenderMaterial>> m_made;
};
