#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <string>

class IKRPropertyContainer;
class KRPropertyValueRef;
class KRPropertyVector;

// Typed reads of the interface's configuration and data maps, each with the default it
// falls back to when the key is absent or of another type.
namespace gui_props {

bool GetBool(const IKRPropertyContainer& map, const char* key, bool fallback);
int32_t GetInt(const IKRPropertyContainer& map, const char* key, int32_t fallback);
float GetFloat(const IKRPropertyContainer& map, const char* key, float fallback);
StringToken GetToken(const IKRPropertyContainer& map, const char* key);
bool HasKey(const IKRPropertyContainer& map, const StringToken& key);
// A "unicodestring" (or a unicode token); false when there is neither.
bool GetWide(const IKRPropertyContainer& map, const char* key, std::u16string& out);
// A "string" (or a token's text); false when there is neither.
bool GetNarrow(const IKRPropertyContainer& map, const char* key, std::string& out);
KRIntrusivePointer<IKRPropertyContainer> GetMap(const IKRPropertyContainer& map, const char* key);
KRIntrusivePointer<KRPropertyVector> GetVector(const IKRPropertyContainer& map, const char* key);

// Element payloads; null or false when the element holds another type.
IKRPropertyContainer* MapOf(const KRPropertyValueRef* holder);
bool WideOf(const KRPropertyValueRef* holder, std::u16string& out);
bool NarrowOf(const KRPropertyValueRef* holder, std::string& out);

std::u16string Widen(const char* text);
std::string Narrow(const std::u16string& text);

} // namespace gui_props
