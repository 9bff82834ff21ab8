/*
 * Looks up an entity's response to an interaction type and runs one of its operators on a target
 * map. Execute first checks that the response has a value under the operator's key, then writes
 * the interaction's parameters into the target, and applies the operator last, so that it can read
 * them there.
 */
#include "properties/InteractionResponseList.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"

namespace {

// NullValue is the map's shared marker for a missing entry, so it counts as absent, just like a
// null holder or one without a value.
bool HoldsValue(const KRPropertyValueRef* holder) {
    return holder != nullptr && holder != KRPropertyMap::NullValue() && holder->HasValue();
}

} // namespace

const InteractionResponse* InteractionResponseList::Find(const StringToken& type) const {
    for (const InteractionResponse& entry : m_entries) {
        if (entry.interactionType == type) {
            return &entry;
        }
    }
    return nullptr;
}

bool InteractionResponseList::Has(const StringToken& type) const {
    return Find(type) != nullptr;
}

const InteractionResponse* InteractionResponseList::FindWithKey(const StringToken& type,
                                                                const StringToken& key) const {
    // Only the first entry of the type is looked at: if it lacks the key, a later entry of the
    // same type is not tried.
    const InteractionResponse* entry = Find(type);
    if (entry == nullptr || !entry->description || !HoldsValue(entry->description->Get(key))) {
        return nullptr;
    }
    return entry;
}

// Every path returns true, so the result does not tell whether an operator ran.
bool InteractionResponse::Execute(IKRPropertyContainer& target, const StringToken& operatorKey,
                                  int32_t playerId, IKRPropertyContainer* interactionData) const {
    if (!description) {
        return true;
    }
    const KRPropertyValueRef* held = description->Get(operatorKey);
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
                // Cloned so that the target gets a holder of its own. An entry missing from
                // interactionData is not removed from the target, so a value from an earlier
                // interaction stays.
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
