/*
 * Finds a value factory for a property key in two steps, from key to type code through the schema
 * and from code to factory through an owning map. The callback hands that map to a registration
 * object to fill, so lookups made before it has run find nothing.
 */
#include "resources/system/PropertyFactoryRegistration.h"

#include "core/strings/StringToken.h"
#include "properties/schema/PropertyKeySchema.h"

bool PropertyValueFactoryMap::Add(int32_t typeCode, IPropertyValueFactory* factory) {
    // Taking ownership before the checks is what deletes a rejected factory on the early return.
    std::unique_ptr<IPropertyValueFactory> owned(factory);
    if (owned == nullptr || m_factories.count(typeCode) != 0) {
        return false;
    }
    m_factories.emplace(typeCode, std::move(owned));
    return true;
}

IPropertyValueFactory* PropertyValueFactoryMap::Find(int32_t typeCode) const {
    const auto it = m_factories.find(typeCode);
    return it == m_factories.end() ? nullptr : it->second.get();
}

IPropertyValueFactory* PropertyRegistrationLookup::FindForKey(const StringToken& key) const {
    const int32_t* code = m_schema != nullptr ? m_schema->Find(key) : nullptr;
    return code != nullptr ? m_factories.Find(*code) : nullptr;
}

void PropertyFactoryRegistrationCallback::Invoke(ResourceDatabase& database) {
    if (m_registration != nullptr) {
        m_registration->Register(m_lookup.GetFactories(), m_lookup, database);
    }
}
