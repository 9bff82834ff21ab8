#pragma once

#include "messages/rules/PropertyValueFactoryRegistry.h"
#include "properties/IPropertyFactoryRegistration.h"
#include "properties/IResourceRequester.h"
#include "properties/enums/InputModeConverter.h"
#include "properties/enums/ValueConverterRegistry.h"
#include "properties/util/ValueConverters.h"

#include <cstdint>

class ITextureRequester;
class PropertyKeySchema;

// The resource requests of the resource system, which does not exist yet when the value
// factories are registered (the registration runs while it is being built): answered
// through the place the bootstrap fills once it has been made.
class ResourceRequesterPlace final : public IResourceRequester {
public:
    explicit ResourceRequesterPlace(IResourceRequester* const* place) : m_place(place) {}
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& name,
                                                bool synchronous) override;
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t loadMode) override;

private:
    IResourceRequester* const* m_place;
};

// The property-set registration the resource system's builder is given first: the value
// factories of the property system (every converter of the value-factory module), which the
// binary reader of property maps makes the values of types without an encoding with.
class PropertySetFactoryRegistration final : public IPropertyFactoryRegistration {
public:
    // Nothing is owned; everything outlives the registration. resources is read when a value
    // is made, not before; textures may be null (texture values then hold no texture).
    PropertySetFactoryRegistration(const PropertyValueFactoryServices& services,
                                   const PropertyKeySchema* schema,
                                   IResourceRequester* const* resources,
                                   ITextureRequester* textures = nullptr);
    void Register(PropertyValueFactoryMap& factories, const PropertyRegistrationLookup& lookup,
                  ResourceDatabase& database) override;

    const ValueConverterRegistry& GetConverters() const { return m_converters; }

private:
    PropertyValueFactoryRegistry m_module;
    ValueConverterRegistry m_converters;
    ConverterKeyLookup m_keys;
    ResourceRequesterPlace m_resources;
    ITextureRequester* m_textures;
};

// The registration of enum-typed values, given second: the factories that turn enum names
// into values and back, which the binary writer asks for the names of enum values (their plain
// forms, through the plain-form converters where a type has one).
class EnumValueRegistration final : public IPropertyFactoryRegistration {
public:
    // The schema types the entries of plain-form maps; not owned, may be null.
    explicit EnumValueRegistration(const PropertyKeySchema* schema = nullptr)
        : m_plainKeys(schema, m_plainForms) {}
    void Register(PropertyValueFactoryMap& factories, const PropertyRegistrationLookup& lookup,
                  ResourceDatabase& database) override;

    // The plain-form converters the enum values' plain forms come from.
    const ValueConverterRegistry& GetPlainForms() const { return m_plainForms; }

private:
    ValueConverterRegistry m_converters;
    InputModeConverter m_inputModes;
    ValueConverterRegistry m_plainForms;
    ConverterKeyLookup m_plainKeys;
};
