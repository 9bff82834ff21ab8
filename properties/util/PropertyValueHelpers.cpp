/*
 * Two visitors that are handed entries one by one and write to an object the caller owns. One
 * clones entries into a destination, the other looks inside vector values for maps that have a
 * value under a wanted key.
 */
#include "properties/util/PropertyValueHelpers.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"

#include <algorithm>

void ExcludingCopyVisitor::Visit(const StringToken& key, int32_t typeCode,
                                 KRPropertyValueRef* holder) {
    if (std::find(m_excluded.begin(), m_excluded.end(), key) != m_excluded.end()) {
        return;
    }
    KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder);
    // An entry whose clone comes back null is left out, and the visits after it go on.
    if (copy != nullptr) {
        m_destination.Set(key, typeCode, copy);
    }
}

void KeyMapCollector::Visit(const StringToken& /*key*/, int32_t /*typeCode*/,
                            KRPropertyValueRef* holder) {
    const auto* value =
        holder != nullptr ? dynamic_cast<const VectorPropertyValue*>(holder->GetValue()) : nullptr;
    if (value == nullptr || value->Get() == nullptr) {
        return;
    }
    // Holds a reference of its own so that the vector stays alive for the whole walk.
    const KRIntrusivePointer<KRPropertyVector> vector(value->Get());
    for (int32_t i = 0; i < vector->Count(); ++i) {
        const KRPropertyValueRef* element = vector->HolderAt(i);
        const auto* map = element != nullptr
                              ? dynamic_cast<const MapPropertyValue*>(element->GetValue())
                              : nullptr;
        if (map == nullptr || map->Get() == nullptr) {
            continue;
        }
        // Get also looks through a layered map's layers, so a map that merely inherits the key is
        // collected too.
        const KRPropertyValueRef* entry = map->Get()->Get(m_key);
        if (entry != nullptr && entry->HasValue()) {
            // No check for duplicates: a map that stands twice in the vector is listed twice.
            m_output.emplace_back(map->Get());
        }
    }
}
