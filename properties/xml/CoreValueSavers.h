#pragma once

#include "properties/PropertyPayloadAccess.h"
#include "properties/xml/IPropertyValueSaver.h"

#include <cstdint>
#include <memory>

class SizedWriterAdapter;
class TextureStreamWriter;

// The element-form savers of the core value types, each writing the form its loader reads.
// The scalar savers read a value through its payload family (an enum or an unsigned under an
// "int" key, an identifier under a "stringtoken" key); a value they cannot read is refused by
// CanSave, so that the map writer leaves it out instead of writing what reads back as another
// value. The container savers write nothing for a value of a class they do not know.

// Savers whose whole behaviour is their type code: 0, 1 (also for 12, whose value is the
// entity id), 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 20, 21 and 40044. Null for other codes.
IPropertyValueSaver* MakeScalarValueSaver(int32_t code);

// 18 "propertyvector" and the vector-form operator lists: one child per element with an empty
// name, written through the map writer (which makes "XMLRef" children for elements that
// carry a file name).
class PropertyVectorSaver final : public IPropertyValueSaver {
public:
    explicit PropertyVectorSaver(IPropertyElementWriter& writer) : m_writer(writer) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyElementWriter& m_writer;
};

// 19 "propertypair": the children "Key" and "Value", each with its own type.
class PropertyPairSaver final : public IPropertyValueSaver {
public:
    explicit PropertyPairSaver(IPropertyElementWriter& writer) : m_writer(writer) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyElementWriter& m_writer;
};

// 13 "PropCopier": one child per pair named by its destination key, "sourceKey" only when
// the source differs.
class PropCopierSaver final : public IPropertyValueSaver {
public:
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;
};

// The CDATA forms: "int" as its 4 bytes (least significant first), "unicodestring" and
// "unicodestringtoken" as their UTF-16 code units without terminator (least significant byte
// first), "eTextureStream" as its stream, written by a texture-stream writer through the
// sized-writer adapter this saver owns. The element form is not written.
class CDataValueSaver final : public IPropertyValueSaver {
public:
    explicit CDataValueSaver(int32_t code);
    ~CDataValueSaver() override;
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;
    bool WritesCData() const override { return true; }
    void SaveBytes(const KRPropertyValue& value, std::vector<uint8_t>& out) override;

private:
    int32_t m_code;
    // Only for "eTextureStream": the adapter owns the writer.
    TextureStreamWriter* m_textureWriter = nullptr;
    std::unique_ptr<SizedWriterAdapter> m_textureAdapter;
};
