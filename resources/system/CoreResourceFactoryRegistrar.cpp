/*
 * Hands the database a new loader and a new factory for each built-in resource type, with the
 * particle systems added through a callback. Only the property-map loader receives the format
 * picker, which it keeps for use at load time.
 */
#include "resources/system/CoreResourceFactoryRegistrar.h"

#include "properties/IKRPropertyContainer.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/system/PMapResourceLoader.h"
#include "resources/system/RawDataLoader.h"
#include "resources/system/RawDataResource.h"
#include "resources/system/XmlDocumentLoader.h"
#include "resources/system/XmlDocumentResource.h"

void CoreResourceFactoryRegistrar::RegisterAll(ResourceDatabase& database,
                                               ResourceFormatPicker* picker) {
    database.RegisterLoader(XmlDocumentResource::kResourceType, new XmlDocumentLoader(),
                            new KRUTemplatedResourceFactory<XmlDocumentResource>());
    database.RegisterLoader(RawDataResource::kResourceType, new RawDataLoader(),
                            new KRUTemplatedResourceFactory<RawDataResource>());
    // Calling an empty std::function would throw, so the step is skipped when no callback has been
    // set.
    if (m_particleSystems) {
        m_particleSystems(database);
    }
    database.RegisterLoader(kPropertyMapResourceType, new PMapResourceLoader(picker),
                            new PropertyMapResourceFactory());
}
