#pragma once

class Entity;
class KRPropertyValueRef;
class StringToken;

// The setting's override maps by index: what overrides a key for an entity.
class IOverrideMapTable {
public:
    virtual ~IOverrideMapTable() = default;
    // The value in the override map of the entity's index, or null.
    virtual const KRPropertyValueRef* Find(Entity& entity, const StringToken& key) = 0;
};

// The entity's value under the key: the override map's when the table holds the key for the
// entity, else the entity's own (its description's keys included); null when neither has it.
// A null table reads the entity's own map only.
const KRPropertyValueRef* FindOverriddenValue(Entity& entity, const StringToken& key,
                                              IOverrideMapTable* overrides);
