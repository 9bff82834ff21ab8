#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <functional>

class IKRPropertyContainer;
class KRPropertyValueRef;
class KRPropertyVector;

// Reads of rule descriptions and of variable tables. Absent keys give the caller's default
// silently; the Require forms are for settings that must be present and report the kind and
// the key when one is not.
namespace rule_description {

bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback);
// Ints, unsigned ints and enums alike (one payload family).
int32_t ReadInt(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback);
uint32_t ReadUnsigned(const IKRPropertyContainer& map, const StringToken& key, uint32_t fallback);
float ReadFloat(const IKRPropertyContainer& map, const StringToken& key, float fallback);
// Names in any text type: tokens, identifiers, keys, texts (wide text read as UTF-8).
StringToken ReadToken(const IKRPropertyContainer& map, const StringToken& key,
                      const StringToken& fallback);
bool Has(const IKRPropertyContainer& map, const StringToken& key);

// False, with a report naming the kind, when the key holds no value.
bool Require(const IKRPropertyContainer& map, const StringToken& key, const char* kind);

// "TransientEntityHandle" (an empty handle when absent) and "VariableTable" (null).
EntityHandle ReadEntity(const IKRPropertyContainer& map);
IKRPropertyContainer* ReadVariableTable(const IKRPropertyContainer& map);
// Writes both into a child description, replacing what it had.
void WriteOwner(IKRPropertyContainer& child, const EntityHandle& entity,
                IKRPropertyContainer* variableTable);

// The children of a group: calls make with each description map of the list under the key,
// after writing the group's "TransientEntityHandle" and "VariableTable" into it. An element
// that is no map is reported and given as null.
void ForEachChildDescription(const IKRPropertyContainer& group, const StringToken& listKey,
                             const std::function<void(IKRPropertyContainer*)>& make);

KRIntrusivePointer<IKRPropertyContainer> ReadMap(const IKRPropertyContainer& map,
                                                 const StringToken& key);
// The container that a holder's map value holds (no reference taken), or null.
IKRPropertyContainer* HeldMap(const KRPropertyValueRef* holder);
KRIntrusivePointer<KRPropertyVector> ReadVector(const IKRPropertyContainer& map,
                                                const StringToken& key);

// The float of a variable-table entry, or fallback when the table is null or has none.
float VariableFloat(const IKRPropertyContainer* table, const StringToken& key, float fallback);
bool HasVariableFloat(const IKRPropertyContainer* table, const StringToken& key, float& out);

} // namespace rule_description

// A function answering one fixed key, interned on its first use.
#define AMV_RULE_KEY(name, text)                                                                   \
    const StringToken& name() {                                                                    \
        static const StringToken token(text);                                                      \
        return token;                                                                              \
    }
