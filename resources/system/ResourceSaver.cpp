#include "resources/system/ResourceSaver.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/XMLStreamWriter.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/xml/IPropertyValueSaver.h"
#include "properties/xml/PropertyMapXmlSaver.h"
#include "resources/binary/BinaryPropertyMap.h"

bool XmlPropertyMapSaver::Save(IKRPropertyContainer& object, IKRStream& stream) {
    const MapPropertyValue boxed(&object);
    KRUXMLElement* element = KRUXMLElement::Create(StringToken("Property"));
    if (element == nullptr) {
        return false;
    }
    element->SetAttribute(StringToken("type"), "propertymap");
    KRUXMLDocument document;
    document.LinkEndChild(element);
    // A child map read from its own file is written back to that file; when that fails, the
    // saved map would name a file that does not hold what was saved.
    auto* mapSaver = dynamic_cast<PropertyMapXmlSaver*>(&m_valueSaver);
    const uint32_t unwrittenBefore = mapSaver != nullptr ? mapSaver->GetUnwrittenFileCount() : 0;
    m_valueSaver.Save(boxed, *element);
    if (mapSaver != nullptr && mapSaver->GetUnwrittenFileCount() != unwrittenBefore) {
        return false;
    }
    return XMLStreamWriter::Write(document, stream);
}

bool BinaryPropertyMapSaver::Save(IKRPropertyContainer& object, IKRStream& stream) {
    return m_writer.Write(&object, stream);
}

ResourceSaver::ResourceSaver(IPropertyValueSaver* valueSaver,
                             const BinaryPropertyMapWriter* binaryWriter) {
    if (valueSaver != nullptr) {
        m_xml = std::make_unique<XmlPropertyMapSaver>(*valueSaver);
    }
    if (binaryWriter != nullptr) {
        m_binary = std::make_unique<BinaryPropertyMapSaver>(*binaryWriter);
    }
}

ResourceSaver::~ResourceSaver() = default;

bool ResourceSaver::Save(IKRPropertyContainer& object, IKRStream& stream, int32_t format) {
    // The object must outlive the save even when a saver drops what it holds.
    KRIntrusivePointer<IKRPropertyContainer> hold(&object);
    if (format == kFormatBinary && m_binary != nullptr) {
        return m_binary->Save(object, stream);
    }
    if (format == kFormatXml && m_xml != nullptr) {
        return m_xml->Save(object, stream);
    }
    return false;
}
