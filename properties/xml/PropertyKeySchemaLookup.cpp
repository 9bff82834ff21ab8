/*
 * Adapts the schema's search to the lookup interface: a null result becomes false, and a found
 * code is copied out.
 */
#include "properties/xml/PropertyKeySchemaLookup.h"

#include "properties/schema/PropertyKeySchema.h"

bool PropertyKeySchemaLookup::FindTypeCode(const StringToken& key, int32_t& code) const {
    const int32_t* found = m_schema.Find(key);
    if (found == nullptr) {
        return false;
    }
    code = *found;
    return true;
}
