/*
 * Copies a list of property maps into a weight set, one SetWeight call per usable entry. The set
 * is not cleared first, so weights for targets the list does not name stay as they were.
 */
#include "render/morph/MorphInstanceDescReader.h"

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "render/morph/IMorphWeightSet.h"

namespace {

const StringToken& KeyList() {
    static const StringToken key("MorphInstanceDesc");
    return key;
}
const StringToken& KeyTarget() {
    static const StringToken key("MorphTargetName");
    return key;
}
const StringToken& KeyWeight() {
    static const StringToken key("MorphWeight");
    return key;
}
const StringToken& KeyBase() {
    static const StringToken key("MorphBaseName");
    return key;
}

} // namespace

int32_t MorphInstanceDescReader::Read(const IKRPropertyContainer& description,
                                      IMorphWeightSet& weights) const {
    KRIntrusivePointer<KRPropertyVector> list;
    // An absent list is not an error: nothing changes and the answer is 0.
    if (!description.GetVectorOr(list, KeyList(), KRIntrusivePointer<KRPropertyVector>()) ||
        list == nullptr) {
        return 0;
    }
    const StringToken empty;
    const float zero = 0.0f;
    int32_t added = 0;
    for (int32_t i = 0; i < list->Count(); ++i) {
        const KRPropertyValueRef* holder = list->HolderAt(i);
        // Entries that are empty or not maps are skipped and not counted.
        const auto* value =
            holder != nullptr ? dynamic_cast<const MapPropertyValue*>(holder->GetValue()) : nullptr;
        const IKRPropertyContainer* entry = value != nullptr ? value->Get() : nullptr;
        if (entry == nullptr) {
            continue;
        }
        // SetWeight replaces by target name, so the last of several entries for one target wins.
        // Each still counts: three entries, two of them for the same target, answer 3 though they
        // name only two targets.
        weights.SetWeight(*entry->GetValueOrDefault<StringToken>(KeyTarget(), &empty),
                          *entry->GetValueOrDefault<float>(KeyWeight(), &zero),
                          *entry->GetValueOrDefault<StringToken>(KeyBase(), &empty));
        ++added;
    }
    return added;
}
