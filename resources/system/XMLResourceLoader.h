#pragma once

#include "resources/system/ResourceFormat.h"

#include <memory>

class IErrorSink;
class PropertyLoaderRegistry;

// The XML encoding of property-map files: accepts any stream. The text is read whole into a
// buffer made once, so that the many small configuration files cost no allocation; a file
// that does not fit, or one read while the buffer is in use (a map loaded from within the
// building of another), gets a buffer of its own.
class XMLResourceLoader final : public ResourceFormat {
public:
    // The registry's "propertymap" loader builds the maps. Neither is owned; sink may be null
    // (the failures are then not reported).
    XMLResourceLoader(PropertyLoaderRegistry& registry, IErrorSink* sink);
    ~XMLResourceLoader() override;

    KRIntrusivePointer<IKRPropertyContainer> LoadFromReader(IKRStream& stream, uint32_t size,
                                                            const UnicodeStringToken& name,
                                                            int32_t allocationLabel) override;
    KRIntrusivePointer<IKRPropertyContainer> Load(IKRStream& stream, const UnicodeStringToken& name,
                                                  int32_t allocationLabel) override;
    bool Accepts(IKRStream& /*stream*/) override { return true; }

    // The next size bytes of stream as the XML text of a map.
    KRIntrusivePointer<IKRPropertyContainer> LoadText(IKRStream& stream, uint32_t size,
                                                      const UnicodeStringToken& name,
                                                      int32_t allocationLabel);

    static constexpr uint32_t kSharedBufferSize = 50000;

    // How many loads used a buffer of their own, for tests and reports.
    uint32_t GetPrivateBufferCount() const { return m_privateBuffers; }

private:
    // The read failure, or with parsing the parse failure, naming the resource.
    void Report(bool parsing, const UnicodeStringToken& name) const;

    PropertyLoaderRegistry& m_registry;
    IErrorSink* m_sink;
    std::unique_ptr<char[]> m_buffer;
    bool m_bufferInUse = false;
    uint32_t m_privateBuffers = 0;
};
