#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/xml/IPropertyValueSaver.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class IPropertyTypeLookup;

// Per type code, the saver that writes one typed value, and the writing of one property
// element through it: the saver registry of the core registrations and the element writer of
// the container savers. Maps are written with their entries in byte order of their keys,
// each typed by the schema (keys the schema does not know are left out). Values that belong
// in a file of their own (vector elements read from an "XMLRef") are written as an "XMLRef"
// element and collected, for the file writer to write.
class PropertySaverTable final : public IPropertySaverRegistry,
                                 public IPropertyElementWriter,
                                 public IPropertyValueSaver {
public:
    // Not owned; null leaves every map entry out.
    explicit PropertySaverTable(const IPropertyTypeLookup* schema);
    ~PropertySaverTable() override;

    PropertySaverTable(const PropertySaverTable&) = delete;
    PropertySaverTable& operator=(const PropertySaverTable&) = delete;

    void RegisterSaver(int32_t code, IPropertyValueSaver* saver) override;
    void RegisterMapSaver(int32_t code) override;
    IPropertyElementWriter& GetElementWriter() override { return *this; }

    // The saver of the code, or null.
    IPropertyValueSaver* FindSaver(int32_t code) const;
    int32_t GetSaverCount() const { return static_cast<int32_t>(m_savers.size()); }
    const std::vector<int32_t>& GetRegistrationOrder() const { return m_order; }

    KRUXMLNode* WriteProperty(const StringToken& name, int32_t typeCode,
                              const KRPropertyValue& value,
                              const KRUnicodeString& fileName) override;

    // The map saver: a "propertymap" value's entries as child properties.
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    // Writes the container's entries as children of element.
    void SaveEntries(IKRPropertyContainer& container, KRUXMLElement& element);

    // Maps that belong in files of their own, in the order they were met.
    struct ReferencedFile {
        KRUnicodeString fileName;
        KRIntrusivePointer<IKRPropertyContainer> map;
    };
    const std::vector<ReferencedFile>& GetReferencedFiles() const { return m_referencedFiles; }

private:
    struct Entry {
        int32_t code;
        IPropertyValueSaver* saver;
        bool owned;
    };

    std::vector<Entry> m_savers; // sorted by code
    std::vector<int32_t> m_order;
    const IPropertyTypeLookup* m_schema;
    std::vector<ReferencedFile> m_referencedFiles;
};
