/*
 * Loads morph spaces for the resource database: a format picked from the stream parses it into a
 * property map, and a resource made by the factory reads that map. Registration pairs the loader
 * with a factory for the same resource class, which the loader's cast depends on.
 */
#include "render/morph/MorphSpaceLoader.h"

#include "properties/IKRPropertyContainer.h"
#include "render/morph/MorphSpaceResource.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/LoadableResourceTypes.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/system/ResourceFormat.h"
#include "resources/system/ResourceFormatPicker.h"

// The lookup result is dereferenced unchecked, so the morph space type must be in the table of
// loadable types.
MorphSpaceLoader::MorphSpaceLoader(ResourceFormatPicker* picker)
    : KRUResourceLoader(*FindLoadableResourceType(MorphSpaceResource::kResourceType)),
      m_picker(picker),
      m_openKind(FindLoadableResourceType(MorphSpaceResource::kResourceType)->openKind) {}

void MorphSpaceLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                        IKRStream& stream, IKRUResourceFactory& factory,
                                        ResourceDatabase& /*database*/, int32_t allocationLabel) {
    // Emptied first, so each early return below leaves the caller with an empty handle.
    out.Reset();
    ResourceFormat* format = m_picker != nullptr ? m_picker->Pick(stream) : nullptr;
    if (format == nullptr) {
        return;
    }
    const KRIntrusivePointer<IKRPropertyContainer> map =
        format->Load(stream, name, allocationLabel);
    if (map == nullptr) {
        return;
    }
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    auto* space = dynamic_cast<MorphSpaceResource*>(created.AsResource());
    if (space == nullptr) {
        return;
    }
    space->Read(*map);
    // Handed over only after Read, so the caller never receives a space that has not been filled.
    out = std::move(created);
}

void RegisterMorphLoaders(ResourceDatabase& database, ResourceFormatPicker* picker) {
    database.RegisterLoader(MorphSpaceResource::kResourceType, new MorphSpaceLoader(picker),
                            new KRUTemplatedResourceFactory<MorphSpaceResource>());
}
