/*
 * Looks a property up in the override table first and in the entity's own map second, so an empty
 * override does not hide the entity's value.
 */
#include "input/helpers/OverrideMapTable.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "world/Entity.h"

const KRPropertyValueRef* FindOverriddenValue(Entity& entity, const StringToken& key,
                                              IOverrideMapTable* overrides) {
    if (overrides != nullptr) {
        // A map's empty holder for a key it lacks is no override.
        const KRPropertyValueRef* overridden = overrides->Find(entity, key);
        if (overridden != nullptr && overridden->HasValue()) {
            return overridden;
        }
    }
    const IKRPropertyContainer* own = entity.GetPropertyMap();
    // Passed on without a HasValue test, unlike the override.
    return own != nullptr ? own->Get(key) : nullptr;
}
