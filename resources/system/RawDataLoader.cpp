/*
 * Builds a raw resource in two steps, an object from the factory and then the stream's bytes; when
 * the object is of another class or the read falls short, the handle ends up null.
 */
#include "resources/system/RawDataLoader.h"

#include "resources/database/IKRUResourceFactory.h"
#include "resources/system/RawDataResource.h"

void RawDataLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                     IKRStream& stream, IKRUResourceFactory& factory,
                                     ResourceDatabase& /*database*/, int32_t allocationLabel) {
    ResourceFactory::CreateRef(factory, out, name, 0);
    auto* raw = dynamic_cast<RawDataResource*>(out.AsResource());
    if (raw == nullptr || !raw->ReadAll(stream, allocationLabel)) {
        out.Reset();
    }
}
