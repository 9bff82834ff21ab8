/*
 * Keeps replacement objects under material names and, for a material being bound, yields a clone
 * whose diffuse texture is the replacement. SetOverride fills two lists: entries sorted by name
 * token, and fallbacks in call order. FindOverride cuts the extension off a material's name,
 * searches the entries, then tries the fallback at the default index. The resolver reaches the
 * table through Map and ResolveMaterial, and holds the clones Map hands out.
 */
#include "world/setting/MaterialOverrideTable.h"

#include "core/strings/KRUnicodeString.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ITextureResource.h"

#include <algorithm>
#include <cstring>

namespace {

// Compared without its terminator: the length is 6 characters, while the array holds 7.
constexpr char16_t kMaterialExtension[] = u".krmat";
constexpr size_t kMaterialExtensionLength = 6;
// Ordinary material names fit: the cut name is made on the stack.
constexpr size_t kOverrideScratchLength = 255;

// Where ".krmat" first occurs in the text (exact case), or length when it does not.
size_t FindMaterialExtension(const char16_t* text, size_t length) {
    if (length < kMaterialExtensionLength) {
        return length;
    }
    for (size_t i = 0; i + kMaterialExtensionLength <= length; ++i) {
        if (text[i] == u'.' && std::memcmp(text + i, kMaterialExtension,
                                           kMaterialExtensionLength * sizeof(char16_t)) == 0) {
            return i;
        }
    }
    return length;
}

const StringToken& DiffuseMapName() {
    static const StringToken name("DiffuseMap");
    return name;
}

} // namespace

void MaterialOverrideTable::SetOverride(KRIntrusivePointer<KRURefCounted> object,
                                        const std::vector<UnicodeStringToken>& materialNames) {
    // Stored even when no names are given, because the default index counts calls: after two
    // calls, index 1 picks the second object.
    m_fallbacks.push_back(object);
    for (const UnicodeStringToken& name : materialNames) {
        // Names are stored uncut while lookups cut at the first ".krmat", so a name given with
        // that extension is never matched.
        InsertOrReplace(name, object);
    }
}

void MaterialOverrideTable::InsertOrReplace(const UnicodeStringToken& name,
                                            const KRIntrusivePointer<KRURefCounted>& object) {
    for (Entry& entry : m_entries) {
        if (entry.first == name) {
            // The key is unchanged, so the order holds without sorting.
            entry.second = object;
            return;
        }
    }
    m_entries.emplace_back(name, object);
    // FindOverride's binary search needs this same token order; an entry left unsorted at the end
    // could be missed.
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.first < b.first; });
}

void MaterialOverrideTable::Clear() {
    m_entries.clear();
    m_fallbacks.clear();
    m_defaultIndex = 0;
}

KRIntrusivePointer<KRURefCounted>
MaterialOverrideTable::FindOverride(const UnicodeStringToken& materialName) const {
    const KRUnicodeString& text = materialName.GetString();
    const char16_t* chars = materialName.CStr();
    // A null text counts as length 0, so the extension search returns before it reads a character.
    const size_t length = chars != nullptr ? text.GetLength() : 0;
    const size_t cut = FindMaterialExtension(chars, length);

    auto lookUp = [this](const UnicodeStringToken& key) -> const Entry* {
        auto found = std::lower_bound(
            m_entries.begin(), m_entries.end(), key,
            [](const Entry& a, const UnicodeStringToken& b) { return a.first < b; });
        return found != m_entries.end() && found->first == key ? &*found : nullptr;
    };

    const Entry* entry = nullptr;
    if (cut == length) {
        // Nothing to cut: the name's own token is the key, and nothing is allocated.
        entry = lookUp(materialName);
    } else if (cut <= kOverrideScratchLength) {
        // For "fur.krmat" the cut is 3, so "fur" and a terminator are copied; the extra element
        // leaves room for the terminator at a cut of 255.
        char16_t scratch[kOverrideScratchLength + 1];
        std::memcpy(scratch, chars, cut * sizeof(char16_t));
        scratch[cut] = u'\0';
        entry = lookUp(UnicodeStringToken(scratch));
    } else {
        KRUnicodeString longName;
        longName.AssignChars(chars, static_cast<uint32_t>(cut));
        entry = lookUp(UnicodeStringToken(longName));
    }
    if (entry != nullptr) {
        // A found entry wins even when its object is null; the fallback is not tried then.
        return entry->second;
    }
    // A default outside the list (the filler keeps it inside) gives no override rather than
    // reading past the list.
    if (m_defaultIndex >= 0 && static_cast<size_t>(m_defaultIndex) < m_fallbacks.size()) {
        return m_fallbacks[static_cast<size_t>(m_defaultIndex)];
    }
    return nullptr;
}

MaterialOverrideResolver::~MaterialOverrideResolver() = default;

KRIntrusivePointer<IRenderMaterial>
MaterialOverrideResolver::ResolveMaterial(KRIntrusivePointer<IRenderMaterial> material) {
    if (material == nullptr || m_table == nullptr) {
        return material;
    }
    KRIntrusivePointer<KRURefCounted> found = m_table->FindOverride(material->GetName());
    // Anything in the table that is not a texture counts as no override. The raw pointer stays
    // valid because found holds its reference until the method returns.
    auto* texture = dynamic_cast<ITextureResource*>(found.Get());
    if (texture == nullptr || material->FindTextureSlot(DiffuseMapName()) < 0) {
        return material;
    }
    // The texture goes into a clone, so other users of the original material keep their diffuse
    // map.
    KRIntrusivePointer<IRenderMaterial> copy(material->Clone());
    if (copy == nullptr) {
        return material;
    }
    const int32_t slot = copy->FindTextureSlot(DiffuseMapName());
    if (slot >= 0) {
        copy->SetTexture(slot, texture);
    }
    return copy;
}

IRenderMaterial* MaterialOverrideResolver::Map(IRenderMaterial* material) {
    KRIntrusivePointer<IRenderMaterial> resolved =
        ResolveMaterial(KRIntrusivePointer<IRenderMaterial>(material));
    if (resolved.Get() != material) {
        // The caller gets a raw pointer, so the clone needs this reference to outlive the local
        // one. Nothing is looked up here: mapping the same material twice makes two clones.
        m_made.push_back(resolved);
    }
    return resolved.Get();
}
