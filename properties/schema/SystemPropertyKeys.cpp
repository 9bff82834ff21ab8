/*
 * Turns each AMV_SCHEMA_KEY entry of the included list into a Register call; only the content list
 * takes precedence.
 */
#include "properties/schema/PropertyKeyRegistrations.h"

#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

void RegisterSystemPropertyKeys(PropertyKeySchema& schema) {
#define AMV_SCHEMA_KEY(text, type) schema.Register(text, type);
#include "properties/schema/SystemPropertyKeys.inc"
#undef AMV_SCHEMA_KEY
}
