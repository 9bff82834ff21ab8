#pragma once

#include <cstdint>
#include <vector>

class KRPropertyValue;
class KRUnicodeString;
class KRUXMLElement;
class KRUXMLNode;
class StringToken;

// Writes one typed value into a "Property" element that the map writer has already made
// with its "name" and "type".
class IPropertyValueSaver {
public:
    virtual ~IPropertyValueSaver() = default;

    virtual void Save(const KRPropertyValue& value, KRUXMLElement& element) = 0;
    // False when the saver cannot write this value (it reads no payload of the value's
    // family): the map writer then leaves the property out and reports it, since an element
    // without its content would read back as another value.
    virtual bool CanSave(const KRPropertyValue& /*value*/) const { return true; }
    // True when the saver makes its element itself; false for every saver here.
    virtual bool WritesOwnElement() const { return false; }
    // True when the value is written as a CDATA section instead of an element: SaveBytes
    // then appends the value's bytes after the key and its zero byte.
    virtual bool WritesCData() const { return false; }
    virtual void SaveBytes(const KRPropertyValue& /*value*/, std::vector<uint8_t>& /*out*/) {}
};

// What container savers need of the map writer: one child property written through the
// saver of its own type code. The writer makes the node (or, for a non-empty file name,
// an "XMLRef" element and the referenced file) and answers it for the caller to append; null
// when nothing could be written.
class IPropertyElementWriter {
public:
    virtual ~IPropertyElementWriter() = default;

    virtual KRUXMLNode* WriteProperty(const StringToken& name, int32_t typeCode,
                                      const KRPropertyValue& value,
                                      const KRUnicodeString& fileName) = 0;
};

// The saver registry as the registrations fill it.
class IPropertySaverRegistry {
public:
    virtual ~IPropertySaverRegistry() = default;

    // Ownership passes to the registry; a code registered before has its saver replaced.
    virtual void RegisterSaver(int32_t code, IPropertyValueSaver* saver) = 0;
    // The registry's own property-map saver, registered under 16 without passing ownership.
    virtual void RegisterMapSaver(int32_t code) = 0;
    // The writer that container savers write their children through.
    virtual IPropertyElementWriter& GetElementWriter() = 0;
};
