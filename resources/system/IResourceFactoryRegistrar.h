#pragma once

class ResourceDatabase;
class ResourceFormatPicker;

// Registers the loaders and factories of a set of resource types with the database. The
// resource system calls RegisterAll right after it has made its database, and UnregisterAll
// before it deletes anything; the loaders belong to the database from their registration on.
class IResourceFactoryRegistrar {
public:
    virtual ~IResourceFactoryRegistrar() = default;

    // picker reads the property-map files for the loaders that need it; may be null in tests.
    virtual void RegisterAll(ResourceDatabase& database, ResourceFormatPicker* picker) = 0;
    // Removes nothing from the database: its loaders live as long as it does.
    virtual void UnregisterAll() = 0;
};
