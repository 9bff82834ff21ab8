#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

class IKRPropertyContainer;

// Reads of setting data through every layer of a map. Data authors write names and paths in
// more than one text type, so each read accepts all of them; an absent key gives the fallback.
namespace setting_values {

// A resource path: a unicode token, a unicode string or an 8-bit string.
UnicodeStringToken ReadPath(const IKRPropertyContainer& map, const StringToken& key);
// A name: a token or an 8-bit string; the empty token when absent.
StringToken ReadToken(const IKRPropertyContainer& map, const StringToken& key,
                      const StringToken& fallback);
int32_t ReadInt(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback);
bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback);

} // namespace setting_values
