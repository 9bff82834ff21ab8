/*
 * Fills the database with loader and factory pairs: the core registrar's first, then render models
 * from the callback or the built-in loader, then the other kit types. The database keeps the first
 * registration of a type, so the core's pairs take precedence.
 */
#include "resources/database/ResourceFactoryRegistrar.h"

#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KitAssetLoaders.h"
#include "resources/database/ResourceDatabase.h"

void ResourceFactoryRegistrar::RegisterAll(ResourceDatabase& database,
                                           ResourceFormatPicker* picker) {
    m_core.RegisterAll(database, picker);
    // An unset callback and one that returns false both lead to the loader below.
    if (!m_renderModels || !m_renderModels(database)) {
        database.RegisterLoader(12, new HavokRenderModelLoader(m_operatorFactory, m_surfaceNodes),
                                new KRUTemplatedResourceFactory<RenderModelAsset>);
    }
    database.RegisterLoader(19, new HkxContainerLoader,
                            new KRUTemplatedResourceFactory<HkxContainerResource>);
    database.RegisterLoader(18, new HavokCharacterDataLoader,
                            new KRUTemplatedResourceFactory<CharacterDataAsset>);
    database.RegisterLoader(17, new HavokAnimationLoader,
                            new KRUTemplatedResourceFactory<AnimationAsset>);
}

void ResourceFactoryRegistrar::UnregisterAll() {
    m_core.UnregisterAll();
}
