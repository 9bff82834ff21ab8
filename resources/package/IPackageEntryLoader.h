#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class FileSource;
class KRUResource;
class UnicodeStringToken;
struct ResourceKey;

// What a package's registration asks of the resource database: a resource loaded by name and
// type, read from the given source (null: the whole file system). Null when it cannot be had.
class IPackageEntryLoader {
public:
    IPackageEntryLoader() = default;
    IPackageEntryLoader(const IPackageEntryLoader&) = delete;
    IPackageEntryLoader& operator=(const IPackageEntryLoader&) = delete;
    virtual ~IPackageEntryLoader() = default;

    virtual KRIntrusivePointer<KRUResource> LookUp(const UnicodeStringToken& name, bool cache,
                                                   int32_t type, FileSource* source) = 0;
};

// The resources that a package's registration produced, by key; the table keeps a counted
// reference to each.
class IBundleResourceTable {
public:
    IBundleResourceTable() = default;
    IBundleResourceTable(const IBundleResourceTable&) = delete;
    IBundleResourceTable& operator=(const IBundleResourceTable&) = delete;
    virtual ~IBundleResourceTable() = default;

    virtual void Store(const ResourceKey& key, KRUResource* resource) = 0;
};
