#pragma once

#include "properties/IPropertyFactoryRegistration.h"

#include <cstdint>
#include <map>
#include <memory>

class KRPropertyValue;
class PropertyKeySchema;
class PropertyRegistrationLookup;
class ResourceDatabase;
class StringToken;

// Value factories by property type code; owns them.
class PropertyValueFactoryMap {
public:
    // Takes factory. The first factory of a code stays; a later one is deleted at once, and
    // the answer says whether this one was kept. A null factory is ignored.
    bool Add(int32_t typeCode, IPropertyValueFactory* factory);
    // Null when the code has none.
    IPropertyValueFactory* Find(int32_t typeCode) const;
    size_t Count() const { return m_factories.size(); }

private:
    std::map<int32_t, std::unique_ptr<IPropertyValueFactory>> m_factories;
};

// A map of value factories, empty until a registration fills it, answering by property key:
// the factory of the type that the key schema gives the key.
class PropertyRegistrationLookup {
public:
    // The schema is not owned and outlives the lookup; null knows no key.
    explicit PropertyRegistrationLookup(const PropertyKeySchema* schema) : m_schema(schema) {}
    PropertyRegistrationLookup(const PropertyRegistrationLookup&) = delete;
    PropertyRegistrationLookup& operator=(const PropertyRegistrationLookup&) = delete;

    // Null when the schema has no type for the key or the type has no factory.
    IPropertyValueFactory* FindForKey(const StringToken& key) const;

    PropertyValueFactoryMap& GetFactories() { return m_factories; }
    const PropertyValueFactoryMap& GetFactories() const { return m_factories; }

private:
    const PropertyKeySchema* m_schema;
    PropertyValueFactoryMap m_factories;
};

// Runs one registration object into one lookup once the resource database exists: the last
// step of building the resource system.
class PropertyFactoryRegistrationCallback {
public:
    // Neither is owned; a null registration registers nothing.
    PropertyFactoryRegistrationCallback(IPropertyFactoryRegistration* registration,
                                        PropertyRegistrationLookup& lookup)
        : m_registration(registration), m_lookup(lookup) {}

    void Invoke(ResourceDatabase& database);

private:
    IPropertyFactoryRegistration* m_registration;
    PropertyRegistrationLookup& m_lookup;
};
