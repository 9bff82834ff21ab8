/*
 * Reads an effect include file whole into memory and wraps the bytes in a resource that owns them.
 * The loader is set up from the table row of its type, then fills a buffer from the stream for
 * each request and passes it on to a new resource.
 */
#include "resources/database/RALEffectIncludeD3D.h"

#include "core/util/IKRStream.h"
#include "resources/database/LoadableResourceTypes.h"

#include <new>

RALEffectIncludeD3D::RALEffectIncludeD3D(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

RALEffectIncludeD3D::RALEffectIncludeD3D(const UnicodeStringToken& name,
                                         std::unique_ptr<uint8_t[]> data, uint32_t size)
    : KRUResource(name, kResourceType), m_data(std::move(data)), m_size(size) {}

RALEffectIncludeD3D::~RALEffectIncludeD3D() = default;

// The table must keep its row for type 5, because the lookup result is dereferenced here.
RALEffectIncludeLoaderD3D::RALEffectIncludeLoaderD3D()
    : KRUResourceLoader(*FindLoadableResourceType(RALEffectIncludeD3D::kResourceType)) {}

void RALEffectIncludeLoaderD3D::CreateFromStream(ResourceHandle& out,
                                                 const UnicodeStringToken& name, IKRStream& stream,
                                                 IKRUResourceFactory& /*factory*/,
                                                 ResourceDatabase& /*database*/,
                                                 int32_t /*allocationLabel*/) {
    out.Reset();
    const uint32_t size = stream.Size();
    // One byte more than the file, so that an empty file still gets a buffer of its own.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
    // A failed allocation gives null instead of throwing and ends like a short read, with out
    // already reset.
    if (data == nullptr || stream.Read(data.get(), size) != size) {
        return;
    }
    // size leaves out the spare byte: a 10-byte file has an 11-byte buffer but reports 10.
    out = ResourceHandle(new RALEffectIncludeD3D(name, std::move(data), size));
}
