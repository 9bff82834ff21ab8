/*
 * Renames materials through a list of from/to pairs read from a property map. A request object
 * carries the name through the look-up and caches its tokens, dropping them whenever the text
 * changes. Look-ups use binary search while the pairs are known to be in order and a linear scan
 * otherwise, so each insertion has to keep the order flag truthful.
 */
#include "resources/registry/MaterialRemapTable.h"

#include "core/strings/KRUnicodeString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"

#include <algorithm>

namespace {

const StringToken& RedirectionKey() {
    static const StringToken key("Redirection");
    return key;
}
const StringToken& FromKey() {
    static const StringToken key("From");
    return key;
}
const StringToken& ToKey() {
    static const StringToken key("To");
    return key;
}

// A missing name becomes the token of the empty text, so a pair lacking "From" or "To" is still
// entered in the table.
UnicodeStringToken ReadName(const IKRPropertyContainer& map, const StringToken& key) {
    const KRUnicodeString* text = map.GetValueOrDefault<KRUnicodeString>(key, nullptr);
    return text != nullptr ? UnicodeStringToken(*text) : UnicodeStringToken(u"");
}

bool FromLess(const MaterialRemapTable::Pair& a, const MaterialRemapTable::Pair& b) {
    return a.first < b.first;
}

} // namespace

MaterialRemapTable::MaterialRemapTable(const IKRPropertyContainer* map) {
    if (map == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list;
    if (!map->GetVectorOr(list, RedirectionKey(), KRIntrusivePointer<KRPropertyVector>()) ||
        !list) {
        return;
    }
    // Elements that are not maps are skipped one by one and the rest still count. When two
    // elements share a "From", the later one wins.
    for (int32_t i = 0; i < list->Count(); ++i) {
        const KRPropertyValueRef* holder = list->HolderAt(i);
        if (holder == nullptr) {
            continue;
        }
        const auto* element = dynamic_cast<const MapPropertyValue*>(holder->GetValue());
        if (element == nullptr || element->Get() == nullptr) {
            continue;
        }
        Set(ReadName(*element->Get(), FromKey()), ReadName(*element->Get(), ToKey()), true);
    }
}

MaterialRemapTable::~MaterialRemapTable() = default;

void MaterialRemapTable::Set(const UnicodeStringToken& from, const UnicodeStringToken& to,
                             bool sort) {
    // Replacing only the second half leaves the order untouched, so this path needs neither a sort
    // nor a change of the flag.
    for (Pair& pair : m_pairs) {
        if (pair.first == from) {
            pair.second = to;
            return;
        }
    }
    m_pairs.emplace_back(from, to);
    if (sort) {
        std::stable_sort(m_pairs.begin(), m_pairs.end(), FromLess);
        m_sorted = true;
    } else {
        // An unsorted append keeps the flag only if the new last pair is not less than its
        // neighbour. Once the flag is lost, only adding a new pair with sort set brings it back,
        // as that sorts the whole list.
        m_sorted = m_sorted &&
                   (m_pairs.size() < 2 || !FromLess(m_pairs.back(), m_pairs[m_pairs.size() - 2]));
    }
}

const MaterialRemapTable::Pair* MaterialRemapTable::Find(const UnicodeStringToken& from) const {
    if (m_sorted) {
        // The comparison looks at the first half alone, so the probe's second half can stay empty.
        const Pair probe(from, UnicodeStringToken());
        const auto it = std::lower_bound(m_pairs.begin(), m_pairs.end(), probe, FromLess);
        return it != m_pairs.end() && it->first == from ? &*it : nullptr;
    }
    for (const Pair& pair : m_pairs) {
        if (pair.first == from) {
            return &pair;
        }
    }
    return nullptr;
}

void MaterialRequestName::SetText(const KRUnicodeString& text) {
    m_text = text;
    // -2 means not searched yet, as distinct from -1 for no extension. Both cached tokens must go
    // too, or the next look-up would use the old name.
    m_extension = -2;
    m_hasStem = false;
    m_hasWhole = false;
}

int32_t MaterialRequestName::GetExtension() {
    if (m_extension == -2) {
        m_extension = m_text.FindCString(MaterialRemapTable::kMaterialExtension, 0, false);
    }
    return m_extension;
}

const UnicodeStringToken& MaterialRequestName::GetStem() {
    if (!m_hasStem) {
        const int32_t extension = GetExtension();
        m_stem = UnicodeStringToken(
            m_text.Substring(0, extension > 0 ? static_cast<uint32_t>(extension) : 0));
        m_hasStem = true;
    }
    return m_stem;
}

const UnicodeStringToken& MaterialRequestName::GetWhole() {
    if (!m_hasWhole) {
        m_whole = UnicodeStringToken(m_text);
        m_hasWhole = true;
    }
    return m_whole;
}

// Copies the text back whatever the answer, since a stem hit followed by a whole-name miss changes
// the name and still answers false.
bool MaterialRemapTable::Lookup(KRUnicodeString& name) const {
    MaterialRequestName request(name);
    const bool whole = Lookup(request);
    name = request.GetText();
    return whole;
}

bool MaterialRemapTable::Lookup(MaterialRequestName& name) const {
    if (m_pairs.empty()) {
        return false;
    }
    // Equal texts are the same interned token, so a token look-up is the exact text compare.
    if (name.GetExtension() >= 0) {
        // With the pair "wood" to "stone", "wood.krmat" has its extension at 4 and the stem
        // "wood", so it becomes "stone.krmat". The look-up below then searches for "stone.krmat"
        // as a whole; without such a pair the answer is false and the new name stays.
        const Pair* stem = Find(name.GetStem());
        if (stem == nullptr) {
            return false;
        }
        KRUnicodeString renamed(stem->second.GetString());
        renamed.AppendChars(kMaterialExtension);
        name.SetText(renamed);
    }
    const Pair* whole = Find(name.GetWhole());
    if (whole == nullptr) {
        return false;
    }
    name.SetText(whole->second.GetString());
    return true;
}
