#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <memory>

class IErrorSink;
class IKRPropertyContainer;
class IKRStream;
class PropertyLoaderRegistry;
class ResourceFormat;
class UnicodeStringToken;
class XMLResourceLoader;

// Chooses the encoding of a property-map file by its content: the binary handler when there is
// one and it recognises the data ("KRBINARY"), else XML, which takes anything.
class ResourceFormatPicker {
public:
    // Makes the XML handler over the registry's map loader. binary is owned and may be null
    // until the binary encoding is plugged in. sink receives the XML handler's reports.
    ResourceFormatPicker(PropertyLoaderRegistry& registry, ResourceFormat* binary,
                         IErrorSink* sink);
    ResourceFormatPicker(const ResourceFormatPicker&) = delete;
    ResourceFormatPicker& operator=(const ResourceFormatPicker&) = delete;
    ~ResourceFormatPicker();

    // The handler for the stream's content, or null when none takes it.
    ResourceFormat* Pick(IKRStream& stream);
    // Takes ownership, deleting the handler it replaces.
    void SetBinaryHandler(ResourceFormat* binary);

    XMLResourceLoader& GetXmlHandler() const { return *m_xml; }
    ResourceFormat* GetBinaryHandler() const { return m_binary.get(); }

    // The first bytes of a binary property-map file.
    static constexpr const char* kBinaryTag = "KRBINARY";
    static constexpr uint32_t kBinaryTagLength = 8;

private:
    std::unique_ptr<XMLResourceLoader> m_xml;
    std::unique_ptr<ResourceFormat> m_binary;
};
