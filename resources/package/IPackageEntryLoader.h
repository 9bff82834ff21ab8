#pragma once

#include <cstdint>

class FileSource;
class ResourceHandle;
class UnicodeStringToken;
struct ResourceKey;

// What a package's registration asks of the resource database: the resource of a name and
// type, read from the given source (null: the whole file system). The answer is either kind of
// resource the database holds, property maps included. out is overwritten and is null when
// the resource cannot be had.
class IPackageEntryLoader {
public:
    IPackageEntryLoader() = default;
    IPackageEntryLoader(const IPackageEntryLoader&) = delete;
    IPackageEntryLoader& operator=(const IPackageEntryLoader&) = delete;
    virtual ~IPackageEntryLoader() = default;

    virtual void Lookup(ResourceHandle& out, const UnicodeStringToken& name, bool cacheFlag,
                        int32_t type, FileSource* source) = 0;
};

// The resources that a package's registration produced, by key; the table keeps a counted
// reference to each, whichever kind of resource it is.
class IBundleResourceTable {
public:
    IBundleResourceTable() = default;
    IBundleResourceTable(const IBundleResourceTable&) = delete;
    IBundleResourceTable& operator=(const IBundleResourceTable&) = delete;
    virtual ~IBundleResourceTable() = default;

    virtual void Store(const ResourceKey& key, const ResourceHandle& resource) = 0;
};
