/*
 * Builds a list of key pairs and uses it to copy properties between containers.
 * ConvertToPropCopier reads the pairs from a vector of maps and wraps the finished copier in a
 * value; Apply then walks the pairs in the order they were added. AddPair keeps destinations
 * unique, which both the conversion and direct callers rely on.
 */
#include "properties/xml/PropCopier.h"

#include "core/refs/KRIntrusivePointer.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"

#include <new>

// Only destinations have to differ: after (A, x), the pair (A, y) is refused but (B, x) is
// accepted, so one source can feed several keys.
bool PropCopier::AddPair(const StringToken& destination, const StringToken& source) {
    for (const Pair& pair : m_pairs) {
        if (pair.destination == destination) {
            return false;
        }
    }
    m_pairs.push_back(Pair{destination, source});
    return true;
}

void PropCopier::Apply(const IKRPropertyContainer& source,
                       IKRPropertyContainer& destination) const {
    for (const Pair& pair : m_pairs) {
        const KRPropertyValueRef* holder = source.Get(pair.source);
        // A source counts as missing in three forms: the map's shared null holder, a null pointer,
        // and a holder without a value.
        if (holder == KRPropertyMap::NullValue() || holder == nullptr || !holder->HasValue()) {
            continue;
        }
        // Cloned so that the two containers do not share one holder.
        destination.Set(pair.destination, KRPropertyValueRef::Clone(holder));
    }
}

KRPropertyValueRef* ConvertToPropCopier(int32_t /*sourceKind*/, const KRPropertyValueRef* source) {
    // A null source, an empty holder and a value of another class all reach the one check below,
    // as dynamic_cast passes null through.
    const KRPropertyValue* value = source != nullptr ? source->GetValue() : nullptr;
    const auto* vectorValue = dynamic_cast<const VectorPropertyValue*>(value);
    if (vectorValue == nullptr || vectorValue->Get() == nullptr) {
        return nullptr;
    }
    static const StringToken destKey("destKey");
    static const StringToken sourceKey("sourceKey");
    // The counted pointer keeps the copier alive while the pairs are added and releases it on
    // return.
    KRIntrusivePointer<PropCopier> copier(new (std::nothrow) PropCopier());
    if (copier.Get() == nullptr) {
        return KRPropertyValueRef::Make(nullptr);
    }
    const KRPropertyVector& elements = *vectorValue->Get();
    for (int32_t i = 0; i < elements.Count(); ++i) {
        const KRPropertyValueRef* holder = elements.HolderAt(i);
        const auto* mapValue =
            dynamic_cast<const MapPropertyValue*>(holder != nullptr ? holder->GetValue() : nullptr);
        const IKRPropertyContainer* map = mapValue != nullptr ? mapValue->Payload().Get() : nullptr;
        const StringToken* destination =
            map != nullptr ? KRPropertyMap::FindValue<StringToken>(*map, destKey) : nullptr;
        const StringToken* from =
            map != nullptr ? KRPropertyMap::FindValue<StringToken>(*map, sourceKey) : nullptr;
        // The reported index counts from 0 in the source vector; after a skip, pair indexes no
        // longer match it.
        if (destination == nullptr || from == nullptr) {
            ReportPropertyError("PropCopier element %d is not a map with \"destKey\" and "
                                "\"sourceKey\"; skipped",
                                static_cast<int>(i));
            continue;
        }
        // For a repeated destination the first element wins, and the later one is dropped without
        // a report.
        copier->AddPair(*destination, *from);
    }
    return MakePropCopierValue(copier.Get());
}
