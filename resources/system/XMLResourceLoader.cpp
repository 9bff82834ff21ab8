/*
 * Turns XML text from a stream into a property map. Load rewinds and takes the whole stream,
 * LoadFromReader takes a given number of bytes from the current position, and both end in
 * LoadText, which reads, terminates and parses the text and hands the root element to the
 * registered map loader. Failures give an empty pointer.
 */
#include "resources/system/XMLResourceLoader.h"

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include <cstdint>
#include <cstdio>
#include <new>

namespace {

constexpr int32_t kPropertyMapTypeCode = 16;

// Keeps the shared buffer marked busy while a load reads and builds from it.
class BufferClaim {
public:
    explicit BufferClaim(bool& inUse) : m_inUse(inUse) { m_inUse = true; }
    ~BufferClaim() { m_inUse = false; }
    BufferClaim(const BufferClaim&) = delete;
    BufferClaim& operator=(const BufferClaim&) = delete;

private:
    bool& m_inUse;
};

// Collects short reads until size bytes are in: for 100 bytes, reads of 60 and 40 take two rounds.
// A read of 0 ends the loop early, so the caller must compare the result with size.
uint32_t ReadFully(IKRStream& stream, char* out, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        const uint32_t got = stream.Read(out + done, size - done);
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

} // namespace

// The non-throwing allocation may leave the buffer null; each load then takes one of its own.
XMLResourceLoader::XMLResourceLoader(PropertyLoaderRegistry& registry, IErrorSink* sink)
    : m_registry(registry), m_sink(sink), m_buffer(new (std::nothrow) char[kSharedBufferSize]) {}

XMLResourceLoader::~XMLResourceLoader() = default;

KRIntrusivePointer<IKRPropertyContainer>
XMLResourceLoader::LoadFromReader(IKRStream& stream, uint32_t size, const UnicodeStringToken& name,
                                  int32_t allocationLabel) {
    return LoadText(stream, size, name, allocationLabel);
}

KRIntrusivePointer<IKRPropertyContainer> XMLResourceLoader::Load(IKRStream& stream,
                                                                 const UnicodeStringToken& name,
                                                                 int32_t allocationLabel) {
    const uint32_t size = stream.Size();
    if (!stream.Seek(0, IKRStream::kSeekBegin)) {
        Report(false, name);
        return KRIntrusivePointer<IKRPropertyContainer>();
    }
    return LoadText(stream, size, name, allocationLabel);
}

KRIntrusivePointer<IKRPropertyContainer> XMLResourceLoader::LoadText(IKRStream& stream,
                                                                     uint32_t size,
                                                                     const UnicodeStringToken& name,
                                                                     int32_t /*allocationLabel*/) {
    KRIntrusivePointer<IKRPropertyContainer> result;
    // The terminator needs size + 1 bytes, which would wrap to 0 for this value where size_t has
    // 32 bits.
    if (size == UINT32_MAX) {
        Report(false, name);
        return result;
    }
    // Loading a map can load other maps (archetypes, say) before this one is built; those
    // must not write into a buffer still being read.
    const bool shared = m_buffer != nullptr && !m_bufferInUse && size < kSharedBufferSize;
    std::unique_ptr<char[]> own;
    char* text = m_buffer.get();
    if (!shared) {
        own.reset(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
        if (own == nullptr) {
            Report(false, name);
            return result;
        }
        text = own.get();
        ++m_privateBuffers;
    }
    bool unused = false;
    // A load with its own buffer claims a dummy flag. Otherwise a nested load would clear the real
    // flag on its way out while the outer load still uses the shared buffer. The claim lasts until
    // the map is built.
    BufferClaim claim(shared ? m_bufferInUse : unused);

    if (ReadFully(stream, text, size) != size) {
        Report(false, name);
        return result;
    }
    text[size] = '\0';

    KRUXMLDocument document;
    const KRUXMLElement* root = document.Parse(text) ? document.FirstElement() : nullptr;
    if (root == nullptr) {
        Report(true, name);
        return result;
    }
    // The cast gives null both when no loader is registered and when it is of another class;
    // either way the result is empty and the sink hears nothing.
    auto* mapLoader =
        dynamic_cast<PropertyMapXmlLoader*>(m_registry.FindLoader(kPropertyMapTypeCode));
    if (mapLoader == nullptr) {
        return result;
    }
    return mapLoader->LoadIntoNewMap(name, *root, nullptr);
}

void XMLResourceLoader::Report(bool parsing, const UnicodeStringToken& name) const {
    if (m_sink == nullptr) {
        return;
    }
    KRString narrow;
    narrow.AssignWide(name.CStr());
    // Longer messages are cut to 1023 characters, and the text lives only for the duration of the
    // sink's call.
    char text[1024];
    if (parsing) {
        std::snprintf(text, sizeof text, "Failed to parse xml data for resource: %s",
                      narrow.CStr());
    } else {
        std::snprintf(text, sizeof text, "Failed to read file data for resource: %s",
                      narrow.CStr());
    }
    m_sink->Report(text);
}
