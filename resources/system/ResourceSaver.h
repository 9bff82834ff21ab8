#pragma once

#include "resources/system/IResourcePlugins.h"

#include <cstdint>
#include <memory>

class BinaryPropertyMapWriter;
class IKRPropertyContainer;
class IKRStream;
class IPropertyValueSaver;

// Writes a map as XML: a "Property" element of type "propertymap" whose children are the
// map's properties, the form the map loader reads back.
class XmlPropertyMapSaver {
public:
    // Not owned: the property system's saver of "propertymap" values.
    explicit XmlPropertyMapSaver(IPropertyValueSaver& valueSaver) : m_valueSaver(valueSaver) {}

    // False when the document could not be made or the stream took fewer bytes than given.
    bool Save(IKRPropertyContainer& object, IKRStream& stream);

private:
    IPropertyValueSaver& m_valueSaver;
};

// Writes a map in the binary encoding.
class BinaryPropertyMapSaver {
public:
    explicit BinaryPropertyMapSaver(const BinaryPropertyMapWriter& writer) : m_writer(writer) {}

    // The binary writer's answer: false when an entry was left out or a write failed.
    bool Save(IKRPropertyContainer& object, IKRStream& stream);

private:
    const BinaryPropertyMapWriter& m_writer;
};

// Both savers behind the format number: 0 binary, 1 XML; any other number saves nothing.
class ResourceSaver final : public IResourceSaver {
public:
    static constexpr int32_t kFormatBinary = 0;
    static constexpr int32_t kFormatXml = 1;

    // Neither is owned; a null one makes its format answer false.
    ResourceSaver(IPropertyValueSaver* valueSaver, const BinaryPropertyMapWriter* binaryWriter);
    ~ResourceSaver() override;

    bool Save(IKRPropertyContainer& object, IKRStream& stream, int32_t format) override;

private:
    std::unique_ptr<XmlPropertyMapSaver> m_xml;
    std::unique_ptr<BinaryPropertyMapSaver> m_binary;
};
