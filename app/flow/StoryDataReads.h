#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

class IKRPropertyContainer;
class KRPropertyValueRef;
class KRPropertyVector;
class KRUnicodeString;
class PropertyPairValue;

// Reads of the values that story, setting and configuration files hold: each answers null (or
// false, or the fallback) for a missing holder, an empty one, or a value of another kind, so
// that a malformed file is skipped where it is wrong rather than read as something it is not.
// A value is taken in any class of its payload's family (an identifier or a property key as a
// token, a resource name as a unicode token, an unsigned or an enum as an int), as the schema
// may load a key into any of them.
namespace story_data {

const StringToken* TokenOf(const KRPropertyValueRef* holder);
const int32_t* IntOf(const KRPropertyValueRef* holder);
const bool* BoolOf(const KRPropertyValueRef* holder);
IKRPropertyContainer* MapOf(const KRPropertyValueRef* holder);
KRPropertyVector* VectorOf(const KRPropertyValueRef* holder);
PropertyPairValue* PairOf(const KRPropertyValueRef* holder);
// Wide text held as a string or as a token.
bool WideTextOf(const KRPropertyValueRef* holder, KRUnicodeString& out);
// Data authors write names and paths in more than one text type. A name: any text type (wide
// text as UTF-8). A path: a unicode token, a unicode string or an 8-bit string.
bool NameOf(const KRPropertyValueRef* holder, StringToken& out);
bool PathOf(const KRPropertyValueRef* holder, UnicodeStringToken& out);

// The same, for an entry of a map (Get: through every layer of a layered map).
const StringToken* TokenAt(const IKRPropertyContainer& map, const StringToken& key);
const int32_t* IntAt(const IKRPropertyContainer& map, const StringToken& key);
IKRPropertyContainer* MapAt(const IKRPropertyContainer& map, const StringToken& key);
KRPropertyVector* VectorAt(const IKRPropertyContainer& map, const StringToken& key);
bool WideTextAt(const IKRPropertyContainer& map, const StringToken& key, KRUnicodeString& out);
// Whether a setting's or exhibit's "ExhibitTypes" names "Nursery".
bool IsNurseryExhibit(const IKRPropertyContainer& exhibit);

// Entries read with a fallback for what the forms above answer null or false for; a path
// falls back to the empty token.
UnicodeStringToken ReadPath(const IKRPropertyContainer& map, const StringToken& key);
StringToken ReadToken(const IKRPropertyContainer& map, const StringToken& key,
                      const StringToken& fallback);
int32_t ReadInt(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback);
bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback);

} // namespace story_data
