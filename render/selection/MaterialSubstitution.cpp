/*
 * Puts clones in place of scene materials and carries chosen values over to them. The override
 * queue swaps each item's material for a prepared clone of one override material, while the tint
 * cache makes a tinted clone per material and files it in the origin registry. A later registry
 * lookup copies the listed values from the source into that clone again. The queue and the
 * registry both rest on the sorted pair table, which holds references to its keys and values, so
 * an address it sorts by is not reused while its entry exists.
 */
#include "render/selection/MaterialSubstitution.h"

#include "render/entity/TintModifier.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ParamValue.h"
#include "render/scene/RenderMaterial.h"

#include <algorithm>
#include <array>

// Moves the value as raw bytes through a buffer. Only the sizes are compared, not the types, so
// the caller must name parameters whose bytes mean the same.
bool CopyParamValue(const MaterialParam& from, MaterialParam& to) {
    const uint32_t size = from.GetMetaSize();
    if (size == 0 || size != to.GetMetaSize()) {
        return false;
    }
    // Parameters are at most a few matrices; larger ones take the heap.
    std::array<uint8_t, 256> local{};
    std::vector<uint8_t> large;
    uint8_t* bytes = local.data();
    // A value of 256 bytes still fits the local array; one of 300 sizes the vector to 300 and goes
    // there. The vector must live until the write below is done.
    if (size > local.size()) {
        large.resize(size);
        bytes = large.data();
    }
    ParamValueRef value{bytes, size};
    from.Read(value);
    to.Write(value);
    return true;
}

bool CopyMaterialValue(RenderMaterial& source, RenderMaterial& target, const StringToken& name) {
    MaterialParam* from = source.FindParam(name);
    MaterialParam* to = target.FindParam(name);
    return from != nullptr && to != nullptr && CopyParamValue(*from, *to);
}

// --- MaterialPairVector

std::vector<MaterialPairVector::Pair>::const_iterator
MaterialPairVector::LowerBound(const IRenderMaterial* key) const {
    return std::lower_bound(
        m_pairs.begin(), m_pairs.end(), key, [](const Pair& pair, const IRenderMaterial* wanted) {
            // std::less gives a total order even for pointers to unrelated objects, which the
            // plain operator does not promise.
            return std::less<const IRenderMaterial*>()(pair.first.Get(), wanted);
        });
}

bool MaterialPairVector::Contains(const IRenderMaterial* key) const {
    const auto found = LowerBound(key);
    // The search gives the first key that is not less than the wanted one, which may be a
    // different key, so equality is tested as well.
    return found != m_pairs.end() && found->first.Get() == key;
}

IRenderMaterial* MaterialPairVector::Find(const IRenderMaterial* key) const {
    const auto found = LowerBound(key);
    return found != m_pairs.end() && found->first.Get() == key ? found->second.Get() : nullptr;
}

// The returned reference points into the vector, so it holds only until the next insertion; assign
// through it at once.
KRIntrusivePointer<IRenderMaterial>& MaterialPairVector::FindOrInsert(IRenderMaterial* key) {
    const auto found = LowerBound(key);
    // Kept as an index because inserting may move the storage and invalidate the iterator. With
    // keys at 0x10 and 0x30, a new key 0x20 gets index 1, the old entry moves to 2, and slot 1 is
    // returned.
    const auto index = static_cast<size_t>(found - m_pairs.begin());
    if (found == m_pairs.end() || found->first.Get() != key) {
        // Inserting at the lower bound keeps the order a full sort would give.
        m_pairs.insert(m_pairs.begin() + static_cast<std::ptrdiff_t>(index),
                       Pair(KRIntrusivePointer<IRenderMaterial>(key), nullptr));
    }
    return m_pairs[index].second;
}

// --- MaterialCopySpec

void MaterialCopySpec::Copy(IRenderMaterial* source, IRenderMaterial* target) const {
    if (source == nullptr || target == nullptr) {
        return;
    }
    // Values need the concrete class on both sides. Textures go through the interface, so they are
    // still copied when either cast fails.
    auto* sourceValues = dynamic_cast<RenderMaterial*>(source);
    auto* targetValues = dynamic_cast<RenderMaterial*>(target);
    if (sourceValues != nullptr && targetValues != nullptr) {
        for (const StringToken& name : m_values) {
            CopyMaterialValue(*sourceValues, *targetValues, name);
        }
    }
    for (const StringToken& name : m_textures) {
        // Slots are searched by name in each material because the same name may sit at different
        // indices, say 2 in the source and 0 in the target.
        const int32_t from = source->FindTextureSlot(name);
        if (from < 0) {
            continue;
        }
        const int32_t to = target->FindTextureSlot(name);
        if (to < 0) {
            continue;
        }
        // An empty source slot leaves the target's own texture in place.
        if (ITextureResource* texture = source->GetTexture(from)) {
            target->SetTexture(to, texture);
        }
    }
}

// --- OverrideMaterialQueue

OverrideMaterialQueue::OverrideMaterialQueue(IQueueDrawContext* context,
                                             ParamBlockIdAllocator* allocator,
                                             RenderModeTable* modes,
                                             IRenderMaterial* overrideMaterial,
                                             const MaterialCopySpec* copies)
    : RenderQueue(context, allocator, modes), m_spec(copies), m_override(overrideMaterial) {}

OverrideMaterialQueue::~OverrideMaterialQueue() = default;

void OverrideMaterialQueue::Add(Renderable* renderable, IRenderMaterial* material,
                                const Matrix44* world, const RenderCamera* camera,
                                const Vector3& position, const ParamBlockSet* overrideBlocks,
                                uint32_t userWord) {
    if (m_override == nullptr) {
        return;
    }
    IRenderMaterial* substitute = SubstituteFor(material);
    // When no clone can be made the item is left out of the queue, not drawn with its original
    // material.
    if (substitute == nullptr) {
        return;
    }
    RenderQueue::Add(renderable, substitute, world, camera, position, overrideBlocks, userWord);
}

// The copy list is applied once, when the clone is made, so later changes to the item's material
// do not reach its substitute. A null material is a key too and gets a clone with nothing copied.
IRenderMaterial* OverrideMaterialQueue::SubstituteFor(IRenderMaterial* material) {
    if (IRenderMaterial* known = m_substitutes.Find(material)) {
        return known;
    }
    if (m_override == nullptr) {
        return nullptr;
    }
    // Clone gives no reference: the table's slot takes the first.
    KRIntrusivePointer<IRenderMaterial> clone(m_override->Clone());
    if (clone == nullptr) {
        return nullptr;
    }
    if (m_spec != nullptr) {
        m_spec->Copy(material, clone.Get());
    }
    m_substitutes.FindOrInsert(material) = clone;
    return clone.Get();
}

// --- MaterialSubstitutionTable and CloneOriginRegistry

IRenderMaterial* MaterialSubstitutionTable::Lookup(IRenderMaterial* material) {
    IRenderMaterial* mapped = m_table.Find(material);
    // A key whose value is null reads like a missing key, so it also stands for itself.
    return mapped != nullptr ? mapped : material;
}

void MaterialSubstitutionTable::Set(IRenderMaterial* key, IRenderMaterial* value) {
    m_table.FindOrInsert(key) = KRIntrusivePointer<IRenderMaterial>(value);
}

void CloneOriginRegistry::Set(IRenderMaterial* key, IRenderMaterial* value) {
    // The cached places hold a bare pointer to the former source, which the table's reference may
    // have been the last to keep alive.
    m_places.erase(key);
    MaterialSubstitutionTable::Set(key, value);
}

void CloneOriginRegistry::AddSyncParameter(const StringToken& name) {
    m_sync.push_back(name);
    // Each entry has one place per listed name, in the same order. A longer list makes the built
    // entries too short, so they are dropped and rebuilt at the next lookup.
    m_places.clear();
}

// Called for its side effect: the answer is the argument itself, but a filed clone has its listed
// values overwritten from its source first.
IRenderMaterial* CloneOriginRegistry::Lookup(IRenderMaterial* material) {
    IRenderMaterial* origin = m_table.Find(material);
    if (origin == nullptr || m_sync.empty()) {
        return material;
    }
    auto found = m_places.find(material);
    if (found == m_places.end()) {
        SyncEntry entry;
        entry.clone = dynamic_cast<RenderMaterial*>(material);
        entry.source = dynamic_cast<RenderMaterial*>(origin);
        // If either side is no RenderMaterial, the entry is kept without places, so the loop below
        // does nothing and the null pointers are not used.
        if (entry.clone != nullptr && entry.source != nullptr) {
            for (const StringToken& name : m_sync) {
                entry.places.push_back(
                    {entry.clone->FindParam(name), entry.source->FindParameter(name)});
            }
        }
        found = m_places.emplace(material, std::move(entry)).first;
    }
    SyncEntry& entry = found->second;
    for (size_t i = 0; i < entry.places.size(); ++i) {
        SyncPlace& place = entry.places[i];
        // The clone lacks this parameter, so there is nowhere to write the value.
        if (place.cloneParam == nullptr) {
            continue;
        }
        const MaterialParam* from = entry.source->GetParameterAt(place.sourceIndex);
        // A reload may shift the source's parameters. If the cached index is 2 and the parameter
        // now sits at 3, the name at 2 differs, the search gives 3, and that index is kept for the
        // next lookup.
        if (from == nullptr || from->GetName() != place.cloneParam->GetName()) {
            place.sourceIndex = entry.source->FindParameter(m_sync[i]);
            from = entry.source->GetParameterAt(place.sourceIndex);
        }
        // If the source no longer has the parameter, the clone keeps the value it had.
        if (from != nullptr) {
            CopyParamValue(*from, *place.cloneParam);
        }
    }
    return material;
}

// --- TintOverrideCache

TintOverrideCache::TintOverrideCache(const TintModifier* modifier) : m_modifier(modifier) {}

// Defined here because releasing the clones needs the complete RenderMaterial, which the header
// only forward declares.
TintOverrideCache::~TintOverrideCache() = default;

IRenderMaterial* TintOverrideCache::Map(IRenderMaterial* material) {
    if (material == nullptr) {
        return nullptr;
    }
    const auto found = m_clones.find(material);
    if (found != m_clones.end()) {
        return found->second.Get();
    }
    auto* source = dynamic_cast<RenderMaterial*>(material);
    if (source == nullptr) {
        // A material handed back unchanged is not recorded, so the next call tries it again; the
        // same goes for a failed clone.
        return material;
    }
    KRIntrusivePointer<RenderMaterial> clone(source->Clone());
    if (clone == nullptr) {
        return material;
    }
    if (m_modifier != nullptr) {
        KRIntrusivePointer<RenderMaterial> tinted;
        m_modifier->Apply(tinted, *clone);
    }
    // The clone map is keyed by a bare address. The registry entry holds a reference to the
    // source, which keeps that address from passing to another material.
    m_registry.Set(clone.Get(), material);
    m_clones.emplace(material, clone);
    return clone.Get();
}
