/*
 * Probes a stream with the handlers it owns, binary before XML. Accepts leaves the stream where it
 * stood, so the second probe and the load that follows start from the same byte.
 */
#include "resources/system/ResourceFormatPicker.h"

#include "properties/IKRPropertyContainer.h"
#include "resources/system/XMLResourceLoader.h"

ResourceFormatPicker::ResourceFormatPicker(PropertyLoaderRegistry& registry, ResourceFormat* binary,
                                           IErrorSink* sink)
    : m_xml(std::make_unique<XMLResourceLoader>(registry, sink)), m_binary(binary) {}

ResourceFormatPicker::~ResourceFormatPicker() = default;

ResourceFormat* ResourceFormatPicker::Pick(IKRStream& stream) {
    if (m_binary != nullptr && m_binary->Accepts(stream)) {
        return m_binary.get();
    }
    if (m_xml->Accepts(stream)) {
        return m_xml.get();
    }
    return nullptr;
}

void ResourceFormatPicker::SetBinaryHandler(ResourceFormat* binary) {
    // Pointers to the old handler, from Pick or GetBinaryHandler, end here.
    m_binary.reset(binary);
}
