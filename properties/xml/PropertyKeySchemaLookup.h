#pragma once

#include "properties/xml/IPropertyTypeLookup.h"

class PropertyKeySchema;

// The property schema as the XML readers and writers ask it.
class PropertyKeySchemaLookup final : public IPropertyTypeLookup {
public:
    // Not owned; outlives the lookup.
    explicit PropertyKeySchemaLookup(const PropertyKeySchema& schema) : m_schema(schema) {}

    bool FindTypeCode(const StringToken& key, int32_t& code) const override;

private:
    const PropertyKeySchema& m_schema;
};
