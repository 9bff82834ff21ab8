/*
 * Turns each AMV_SCHEMA_KEY entry of the included list into a Register call; Build runs it first,
 * so its codes win.
 */
#include "properties/schema/PropertyKeyRegistrations.h"

#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

void RegisterContentPropertyKeys(PropertyKeySchema& schema) {
#define AMV_SCHEMA_KEY(text, type) schema.Register(text, type);
#include "properties/schema/ContentPropertyKeys.inc"
#undef AMV_SCHEMA_KEY
}
