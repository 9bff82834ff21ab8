#include "resources/database/KitAssetLoaders.h"

#include "core/util/IKRStream.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/LoadableResourceTypes.h"

bool KitAssetResource::ReadAll(IKRStream& stream) {
    const uint32_t size = stream.Size();
    m_bytes.resize(size);
    if (size != 0 && stream.Read(m_bytes.data(), size) != size) {
        m_bytes.clear();
        return false;
    }
    return true;
}

KitAssetLoader::KitAssetLoader(int32_t type)
    : KRUResourceLoader(*FindLoadableResourceType(type)),
      m_openKind(FindLoadableResourceType(type)->openKind) {}

void KitAssetLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                      IKRStream& stream, IKRUResourceFactory& factory,
                                      ResourceDatabase& /*database*/, int32_t /*allocationLabel*/) {
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    auto* asset = dynamic_cast<KitAssetResource*>(created.AsResource());
    if (asset == nullptr || !asset->ReadAll(stream)) {
        out.Reset();
        return;
    }
    out = std::move(created);
}
