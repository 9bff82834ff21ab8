/*
 * Expands an included list of key entries into one Register call each on the schema.
 */
#include "ai/AIPropertyKeys.h"

#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

void RegisterAIPropertyKeys(PropertyKeySchema& schema) {
#define AMV_SCHEMA_KEY(text, type) schema.Register(text, type);
#include "ai/AIPropertyKeys.inc"
#undef AMV_SCHEMA_KEY
}
