/*
 * Turns a message's payload and an animal's variable table into floats for controllers that drift
 * a value. A message is first narrowed to its payload, whose tokens ReadValue and ReadNamedRate
 * then resolve against the table. No state is kept between calls beyond the constant key tokens.
 */
#include "ai/trust/DriftValueRule.h"

#include "messages/KRMessage.h"
#include "messages/KRPropertyMapMessage.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"

#include <cmath>

namespace drift_values {

const KRPropertyMap* PayloadOf(const KRMessage& message) {
    // The type check must come before the static_cast, which does no check of its own.
    if (!message.IsPropertyMapMessage()) {
        return nullptr;
    }
    return static_cast<const KRPropertyMapMessage&>(message).GetPayload();
}

float ReadValue(const KRPropertyMap& payload, const IKRPropertyContainer& table, float fallback,
                bool& found) {
    static const StringToken valueKey("VarValue");
    static const StringToken valueFloatKey("VarValueFloat");
    const StringToken named = rule_description::ReadToken(payload, valueKey, StringToken());
    float value = fallback;
    if (!named.IsEmpty()) {
        // A named key that the table lacks ends the search here: "VarValueFloat" is not tried, and
        // the caller gets the fallback with found false.
        found = rule_description::HasVariableFloat(&table, named, value);
        return found ? value : fallback;
    }
    found = rule_description::HasVariableFloat(&payload, valueFloatKey, value);
    return found ? value : fallback;
}

float ReadNamedRate(const KRPropertyMap& payload, const StringToken& tokenKey,
                    const IKRPropertyContainer& table, float fallback, bool& named) {
    const StringToken name = rule_description::ReadToken(payload, tokenKey, StringToken());
    // named says only that the payload carried a token; for a key the table lacks it is still
    // true, and the rate is the fallback.
    named = !name.IsEmpty();
    const float rate = named ? rule_description::VariableFloat(&table, name, fallback) : fallback;
    // A rate that is no number would carry the value to NaN: the current rate stays.
    return std::isnan(rate) ? fallback : rate;
}

bool HasVariables(const IKRPropertyContainer& table, const StringToken* const* keys, int count,
                  const char* animal, const char* what) {
    for (int i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!rule_description::HasVariableFloat(&table, *keys[i], value)) {
            ReportPropertyError("An animal [%s] is missing the variable \"%s\"; it has no %s",
                                animal, keys[i]->CStr(), what);
            return false;
        }
    }
    return true;
}

} // namespace drift_values
