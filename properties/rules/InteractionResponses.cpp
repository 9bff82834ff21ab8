#include "properties/rules/InteractionResponses.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"

namespace interaction_responses {

namespace {

bool HoldsValue(const KRPropertyValueRef* holder) {
    return holder != nullptr && holder != KRPropertyMap::NullValue() && holder->HasValue();
}

} // namespace

const InteractableList::Entry* Find(const InteractableList& list, const StringToken& type) {
    for (const InteractableList::Entry& entry : list.GetEntries()) {
        if (entry.interactionType == type) {
            return &entry;
        }
    }
    return nullptr;
}

bool Has(const InteractableList& list, const StringToken& type) {
    return Find(list, type) != nullptr;
}

const InteractableList::Entry* FindWithKey(const InteractableList& list, const StringToken& type,
                                           const StringToken& key) {
    const InteractableList::Entry* entry = Find(list, type);
    if (entry == nullptr || !entry->description || !HoldsValue(entry->description->Get(key))) {
        return nullptr;
    }
    return entry;
}

bool Execute(const InteractableList::Entry& response, IKRPropertyContainer& target,
             const StringToken& operatorKey, int32_t playerId,
             IKRPropertyContainer* interactionData) {
    if (!response.description) {
        return true;
    }
    const KRPropertyValueRef* held = response.description->Get(operatorKey);
    if (!HoldsValue(held)) {
        return true;
    }
    static const StringToken playerKey("PlayerID");
    KRPropertyMap::SetInt(target, playerKey, playerId);
    if (interactionData != nullptr) {
        static const StringToken dataKey("InteractionAdditionalProperties");
        target.Set(dataKey, MakeRefObjectValue(interactionData));
        static const StringToken copied[] = {
            StringToken("SurfaceType"),    StringToken("SoundSurfaceType"),
            StringToken("ClickTransform"), StringToken("SwipeMagnitude"),
            StringToken("SwipeDirection"), StringToken("EntityInHandGUID"),
            StringToken("AnimalClick"),
        };
        for (const StringToken& key : copied) {
            const KRPropertyValueRef* value = interactionData->Get(key);
            if (HoldsValue(value)) {
                target.Set(key, KRPropertyValueRef::Clone(value));
            }
        }
    }
    // Held for the call: the operator may replace the response's entries.
    const auto* payload = PayloadAs<OperatorObjectValue>(held->GetValue());
    const KRIntrusivePointer<IPropertyMapOperator> op(payload != nullptr ? payload->Get()
                                                                         : nullptr);
    if (op) {
        op->Apply(target);
    }
    return true;
}

} // namespace interaction_responses
