/*
 * Fills the resource system's factory map, keyed by property type code, with small adapters that
 * make values through converters. Both registrations fill a converter registry of their own, then
 * walk one shared table of codes and add an adapter for each code they can serve. The enum
 * adapters also turn a value back into its plain form. Adapters borrow their converters, so a
 * registration must stay alive for as long as its factories are used.
 */
#include "boot/PropertyFactoryRegistrations.h"

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumValueConverter.h"
#include "properties/enums/IPropertyValueConverter.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/EnumPropertyXml.h"
#include "resources/system/PropertyFactoryRegistration.h"

#include <new>

namespace {

// Each row of the list expands to its code alone, so a type added to the list reaches both
// registration loops without a change here.
const int32_t kPropertyTypeCodes[] = {
#define AMV_PROPERTY_TYPE_ROW(identifier, code, name) code,
#include "properties/enums/PropertyTypeRows.inc"
#undef AMV_PROPERTY_TYPE_ROW
};

// A value of one type made by its converter from the plain value a binary map holds.
class ConverterValueFactory : public IPropertyValueFactory {
public:
    explicit ConverterValueFactory(IPropertyValueConverter* converter) : m_converter(converter) {}
    // Converted values have no empty form.
    KRPropertyValue* CreateValue() const override { return nullptr; }
    KRPropertyValueRef* CreateFromPlain(const KRPropertyValueRef& plain) const override {
        return m_converter->Convert(0, &plain);
    }

private:
    IPropertyValueConverter* m_converter;
};

// An enum value from its name and back to it. The plain form is the plain-form converter's
// where its type has one, so that the binary writer follows the same rule as every other user
// of plain forms; other enum types give their table's name.
class EnumValueFactory final : public ConverterValueFactory {
public:
    EnumValueFactory(IPropertyValueConverter* converter, const EnumNameTable& table,
                     IPropertyValueConverter* plainForm)
        : ConverterValueFactory(converter), m_table(table), m_plainForm(plainForm) {}
    // A plain-form converter has the last word: when it answers null, the name table is not tried.
    KRPropertyValueRef* MakePlain(const KRPropertyValue& value) const override {
        if (m_plainForm != nullptr) {
            // The converter only reads its source, so the value is lent, not copied.
            KRPropertyValueRef lent(const_cast<KRPropertyValue*>(&value));
            KRPropertyValueRef* plain = m_plainForm->Convert(0, &lent);
            // Lets go of the borrowed value before lent is destroyed, since the value still
            // belongs to the caller. It must come after Convert, which reads through lent.
            lent.Detach();
            return plain;
        }
        const int32_t* number = PayloadAs<IntPropertyValue>(&value);
        if (number == nullptr) {
            return nullptr;
        }
        // A number without a name in the table gives an empty token, answered as null so that no
        // empty string stands for an enum value.
        const StringToken name = EnumNameByValue(*number, m_table);
        return name.IsEmpty() ? nullptr : NewStringPropertyValue(KRString(name.CStr()));
    }

private:
    const EnumNameTable& m_table;
    IPropertyValueConverter* m_plainForm;
};

// "InputMode": the "KRIM_" names of the input modes, held as ints.
class InputModeValueFactory final : public IPropertyValueFactory {
public:
    explicit InputModeValueFactory(const InputModeConverter& names) : m_names(names) {}
    KRPropertyValue* CreateValue() const override { return new (std::nothrow) IntPropertyValue(0); }
    KRPropertyValueRef* CreateFromPlain(const KRPropertyValueRef& plain) const override {
        const KRString* text = PayloadAs<StringPropertyValue>(plain.GetValue());
        if (text == nullptr) {
            return nullptr;
        }
        return KRPropertyValueRef::Make(
            new (std::nothrow) IntPropertyValue(m_names.GetValue(StringToken(text->CStr()))));
    }
    KRPropertyValueRef* MakePlain(const KRPropertyValue& value) const override {
        const int32_t* mode = PayloadAs<IntPropertyValue>(&value);
        if (mode == nullptr) {
            return nullptr;
        }
        const StringToken name = m_names.GetName(*mode);
        return name.IsEmpty() ? nullptr : NewStringPropertyValue(KRString(name.CStr()));
    }

private:
    const InputModeConverter& m_names;
};

} // namespace

KRIntrusivePointer<IXMLResource> ResourceRequesterPlace::RequestXML(const UnicodeStringToken& name,
                                                                    bool synchronous) {
    // The place is read at each request, not once in the constructor: a request made while it
    // holds null gets an empty pointer, and the same object forwards the next one after the place
    // is filled.
    return *m_place != nullptr ? (*m_place)->RequestXML(name, synchronous)
                               : KRIntrusivePointer<IXMLResource>();
}

KRIntrusivePointer<IKRPropertyContainer>
ResourceRequesterPlace::RequestPropertyMap(const UnicodeStringToken& name, int32_t loadMode) {
    return *m_place != nullptr ? (*m_place)->RequestPropertyMap(name, loadMode)
                               : KRIntrusivePointer<IKRPropertyContainer>();
}

// m_converters is declared before m_keys, so it is already built when m_keys takes it. m_resources
// gets the address of the place without reading it, so the place may still hold null here.
PropertySetFactoryRegistration::PropertySetFactoryRegistration(
    const PropertyValueFactoryServices& services, const PropertyKeySchema* schema,
    IResourceRequester* const* resources, ITextureRequester* textures)
    : m_module(services), m_keys(schema, m_converters), m_resources(resources),
      m_textures(textures) {}

void PropertySetFactoryRegistration::Register(PropertyValueFactoryMap& factories,
                                              const PropertyRegistrationLookup& /*lookup*/,
                                              ResourceDatabase& /*database*/) {
    // Must run before the loop: it fills m_converters, and Find would have nothing to offer
    // without it.
    m_module.Register(m_converters, m_keys, &m_resources, m_textures);
    for (const int32_t code : kPropertyTypeCodes) {
        if (IPropertyValueConverter* converter = m_converters.Find(code)) {
            factories.Add(code, new (std::nothrow) ConverterValueFactory(converter));
        }
    }
}

void EnumValueRegistration::Register(PropertyValueFactoryMap& factories,
                                     const PropertyRegistrationLookup& /*lookup*/,
                                     ResourceDatabase& /*database*/) {
    RegisterEnumValueConverters(m_converters);
    // m_converters serves CreateFromPlain and m_plainForms serves MakePlain; both are filled
    // before the loop hands their entries to the factories.
    RegisterPlainFormConverters(m_plainForms, m_plainKeys);
    for (const int32_t code : kPropertyTypeCodes) {
        IPropertyValueConverter* converter = m_converters.Find(code);
        const EnumNameTable* table = GetEnumTableForTypeCode(code);
        // Both are needed, as the factory keeps the table by reference. A missing plain-form
        // converter is allowed: Find then passes null and MakePlain uses the table's name.
        if (converter != nullptr && table != nullptr) {
            factories.Add(code, new (std::nothrow)
                                    EnumValueFactory(converter, *table, m_plainForms.Find(code)));
        }
    }
    // Added outside the loop because its names come from m_inputModes, not from an EnumNameTable.
    factories.Add(KRPropertyType::InputMode,
                  new (std::nothrow) InputModeValueFactory(m_inputModes));
}
