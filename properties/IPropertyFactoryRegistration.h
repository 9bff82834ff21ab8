#pragma once

// What the property system hands the resource system's builder to fill the binary reader's
// value factories.

#include <cstdint>

class KRPropertyValue;
class KRPropertyValueRef;
class PropertyRegistrationLookup;
class PropertyValueFactoryMap;
class ResourceDatabase;

// Makes an empty value of one property type, for a reader of binary property maps to fill.
class IPropertyValueFactory {
public:
    IPropertyValueFactory() = default;
    IPropertyValueFactory(const IPropertyValueFactory&) = delete;
    IPropertyValueFactory& operator=(const IPropertyValueFactory&) = delete;
    virtual ~IPropertyValueFactory() = default;

    // A new value owned by the caller; null when none can be made.
    virtual KRPropertyValue* CreateValue() const = 0;

    // The value of this type that a plain value stands for, as a binary map stores what has
    // no encoding of its own (a name, a text, a vector or a map); a new holder for the
    // caller, or null when the plain value makes none. The plain value is only read.
    virtual KRPropertyValueRef* CreateFromPlain(const KRPropertyValueRef& /*plain*/) const {
        return nullptr;
    }
    // The reverse, for writing: the plain value that stands for value; null when it has none.
    virtual KRPropertyValueRef* MakePlain(const KRPropertyValue& /*value*/) const {
        return nullptr;
    }
};

// One of the property system's registration objects that the bootstrap hands the resource
// system's builder: the property-value factory registry and the registry of enum-typed values.
class IPropertyFactoryRegistration {
public:
    IPropertyFactoryRegistration() = default;
    IPropertyFactoryRegistration(const IPropertyFactoryRegistration&) = delete;
    IPropertyFactoryRegistration& operator=(const IPropertyFactoryRegistration&) = delete;
    virtual ~IPropertyFactoryRegistration() = default;

    // Adds to factories the factory of every type code it serves. lookup answers over the same
    // factories and database is the resource database; both are for the factories that need
    // them.
    virtual void Register(PropertyValueFactoryMap& factories,
                          const PropertyRegistrationLookup& lookup, ResourceDatabase& database) = 0;
};
