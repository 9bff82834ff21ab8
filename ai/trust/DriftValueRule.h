#pragma once

#include "core/strings/StringToken.h"

class IKRPropertyContainer;
class KRMessage;
class KRPropertyMap;

// What trust and energy share: the messages' value rule and the keys of the table they live
// in.
namespace drift_values {

// The payload map of a map-carrying message; null for any other message.
const KRPropertyMap* PayloadOf(const KRMessage& message);

// The table's float under the key that the payload's "VarValue" names, when it names one;
// else the payload's "VarValueFloat". found tells whether either gave a value; the fallback
// stands in when neither did.
float ReadValue(const KRPropertyMap& payload, const IKRPropertyContainer& table, float fallback,
                bool& found);

// The table's float under the key that the payload's token names; the fallback when the token
// is empty or names nothing the table holds.
float ReadNamedRate(const KRPropertyMap& payload, const StringToken& tokenKey,
                    const IKRPropertyContainer& table, float fallback, bool& named);

// The keys a controller needs, checked before it is made: false, with a report naming the
// animal and the first key missing, when the table lacks one.
bool HasVariables(const IKRPropertyContainer& table, const StringToken* const* keys, int count,
                  const char* animal, const char* what);

} // namespace drift_values
