/*
 * Turns each AMV_SCHEMA_KEY entry of the included list into a Register call; keys from earlier
 * lists keep their codes.
 */
#include "properties/schema/PropertyKeyRegistrations.h"

#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

void RegisterAppearancePropertyKeys(PropertyKeySchema& schema) {
#define AMV_SCHEMA_KEY(text, type) schema.Register(text, type);
#include "properties/schema/AppearancePropertyKeys.inc"
#undef AMV_SCHEMA_KEY
}
