/*
 * Walks a two-level list of groups and terms and turns each term it can read into one builder
 * call. A group is announced first; then a map term goes out as a comparison or a description, and
 * any other term as a name if it has one. Finish closes the walk and supplies its result. Terms
 * that cannot be read are dropped without a call, so the builder cannot count them.
 */
#include "properties/rules/ConditionListWalker.h"

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyTextForms.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

intptr_t ConditionListWalker::Walk(IConditionBuilder& builder, void* contextA,
                                   KRIntrusivePointer<KRPropertyVector> list,
                                   void* contextB) const {
    if (!list) {
        return 0;
    }
    static const StringToken comparisonKey("ComparisonType");
    const int32_t groupCount = list->Count();
    for (int32_t g = 0; g < groupCount; ++g) {
        // Called before the element is examined, so the number of calls equals the count passed
        // in: a list of three elements, one of them not a group, still gives three calls.
        builder.BeginGroup(groupCount);
        const KRPropertyValueRef* groupHolder = list->HolderAt(g);
        // A dynamic_cast of null is null, so a missing holder, an empty one and a value of another
        // class all end in the same null group.
        const auto* groupValue = dynamic_cast<const VectorPropertyValue*>(
            groupHolder != nullptr ? groupHolder->GetValue() : nullptr);
        const KRPropertyVector* group = groupValue != nullptr ? groupValue->Get() : nullptr;
        if (group == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < group->Count(); ++i) {
            const KRPropertyVectorElement* element = group->ElementAt(i);
            const KRPropertyValue* value = element != nullptr && element->holder != nullptr
                                               ? element->holder->GetValue()
                                               : nullptr;
            if (value == nullptr) {
                continue;
            }
            // A term kept in a file of its own is recorded as the reference that loaded it.
            if (element->typeCode == KRPropertyType::PropertyMap ||
                element->typeCode == KRPropertyType::XMLRef) {
                // The recorded type code does not prove the class of the value, above all for a
                // reference, so the cast decides and a value that is not a map is dropped.
                const auto* mapValue = dynamic_cast<const MapPropertyValue*>(value);
                IKRPropertyContainer* map = mapValue != nullptr ? mapValue->Get() : nullptr;
                if (map == nullptr) {
                    continue;
                }
                // Only the presence of a value matters here; what it says is left to the builder.
                // The shared null value and an entry without a value both count as absent, which
                // makes the term a description.
                const KRPropertyValueRef* kind = map->Find(comparisonKey);
                KRIntrusivePointer<IKRPropertyContainer> description(map);
                if (kind != nullptr && kind != KRPropertyMap::NullValue() && kind->HasValue()) {
                    builder.AddComparison(contextA, description, contextB);
                } else {
                    builder.AddDescription(contextA, description, contextB);
                }
            } else {
                // A condition named by its name, in whichever text type the file wrote it.
                StringToken name;
                // A value that yields no name is passed over without a report.
                if (property_text::NameOf(value, name)) {
                    builder.AddNamedCondition(name);
                }
            }
        }
    }
    // An empty list gets here too, so the builder is finished even when no group was announced;
    // only a null list skips this.
    return builder.Finish();
}
