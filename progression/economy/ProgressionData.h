#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>

class IKRPropertyContainer;
class KRPropertyVector;

// Reads and writes of the data files and save maps of the economy. Every read goes through
// the container's layered lookup; a missing key or a value of another type reads as absent.

// The name under key, in any text type data writes it (a token, an identifier, a property key,
// a text or a unicode text or token, kept as UTF-8); the empty token when absent.
StringToken ReadToken(const IKRPropertyContainer& map, const StringToken& key);
// A signed or unsigned integer under key, as a signed value (unsigned values above the int
// range saturate); false and out unchanged when absent.
bool ReadInteger(const IKRPropertyContainer& map, const StringToken& key, int32_t& out);
// As ReadInteger, with negative values read as 0; the fallback when absent.
uint32_t ReadCount(const IKRPropertyContainer& map, const StringToken& key, uint32_t fallback);
bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback);
// The list under key, or null.
KRIntrusivePointer<KRPropertyVector> ReadList(const IKRPropertyContainer& map,
                                              const StringToken& key);
// The map at index of a list, or null when that element is no map.
IKRPropertyContainer* ListMapAt(const KRPropertyVector& list, int32_t index);
// The name at index of a list, read as ReadToken reads; the empty token when it holds none.
StringToken ListTokenAt(const KRPropertyVector& list, int32_t index);

void AppendListMap(KRPropertyVector& list, IKRPropertyContainer* map);
void AppendListIdentifier(KRPropertyVector& list, const StringToken& id);
// A new empty map (one reference held by the pointer).
KRIntrusivePointer<IKRPropertyContainer> NewDataMap();

class IResourceRequester;
class UnicodeStringToken;

// A resource name under key, written as a token or as text of either width; empty when absent.
UnicodeStringToken ReadResourceName(const IKRPropertyContainer& map, const StringToken& key);
// The property-map file of that name, read at once; null when the name is empty or the file
// does not load.
KRIntrusivePointer<IKRPropertyContainer> RequestDataFile(IResourceRequester* resources,
                                                         const UnicodeStringToken& name);
