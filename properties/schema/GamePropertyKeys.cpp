/*
 * Turns each AMV_SCHEMA_KEY entry of the included list into a Register call, after the other
 * compiled lists.
 */
#include "properties/schema/PropertyKeyRegistrations.h"

#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

void RegisterPropertyKeys(PropertyKeySchema& schema) {
#define AMV_SCHEMA_KEY(text, type) schema.Register(text, type);
#include "properties/schema/GamePropertyKeys.inc"
#undef AMV_SCHEMA_KEY
}
