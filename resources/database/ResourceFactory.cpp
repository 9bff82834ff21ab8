/*
 * Has the factory fill a temporary handle, so out keeps its old resource until Create returns.
 */
#include "resources/database/IKRUResourceFactory.h"

void ResourceFactory::CreateRef(IKRUResourceFactory& factory, ResourceHandle& out,
                                const UnicodeStringToken& name, int32_t extra) {
    ResourceHandle created;
    factory.Create(created, name, extra);
    out = std::move(created);
}
