#pragma once

#include <cstdint>

class IKRPropertyContainer;
class KRPropertyValueRef;
class KRPropertyVector;
class KRUnicodeString;
class PropertyPairValue;
class StringToken;

// Reads of the values that story and configuration files hold: each answers null (or false)
// for a missing holder, an empty one, or a value of another kind, so that a malformed file
// is skipped where it is wrong rather than read as something it is not.
namespace story_data {

const StringToken* TokenOf(const KRPropertyValueRef* holder);
const int32_t* IntOf(const KRPropertyValueRef* holder);
IKRPropertyContainer* MapOf(const KRPropertyValueRef* holder);
KRPropertyVector* VectorOf(const KRPropertyValueRef* holder);
PropertyPairValue* PairOf(const KRPropertyValueRef* holder);
// Wide text held as a string or as a token.
bool WideTextOf(const KRPropertyValueRef* holder, KRUnicodeString& out);

// The same, for an entry of a map.
const StringToken* TokenAt(const IKRPropertyContainer& map, const StringToken& key);
const int32_t* IntAt(const IKRPropertyContainer& map, const StringToken& key);
IKRPropertyContainer* MapAt(const IKRPropertyContainer& map, const StringToken& key);
KRPropertyVector* VectorAt(const IKRPropertyContainer& map, const StringToken& key);
bool WideTextAt(const IKRPropertyContainer& map, const StringToken& key, KRUnicodeString& out);

} // namespace story_data
