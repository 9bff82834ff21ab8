#pragma once

#include "core/strings/KRUnicodeString.h"
#include "resources/database/ResourceHandle.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class CompositeFileSystem;
class FileSource;
class IKRStream;
class IKRUResourceFactory;
struct LoadableResourceType;
class ResourceDatabase;
class UnicodeStringToken;

// Turns an open stream into a resource of one type. Registered with the resource database
// together with the factory of the type; the database owns both from then on.
class IKRUResourceLoader {
public:
    IKRUResourceLoader() = default;
    IKRUResourceLoader(const IKRUResourceLoader&) = delete;
    IKRUResourceLoader& operator=(const IKRUResourceLoader&) = delete;
    virtual ~IKRUResourceLoader() = default;

    // The content kind passed to the file system when a file of this type is opened.
    virtual int32_t GetOpenKind() const = 0;
    // Fills an existing resource of the loader's type again. Nothing here reloads; loaders
    // that can override it.
    virtual bool ReloadFromStream(IKRUResource& resource, IKRStream& stream,
                                  ResourceDatabase& database);
    // The new resource in out, or null.
    virtual void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                  IKRStream& stream, IKRUResourceFactory& factory,
                                  ResourceDatabase& database, int32_t allocationLabel) = 0;
    // Opens path (through source when one is given, else through the file system), builds the
    // resource and gives the stream back. out is null on any failure.
    virtual void Load(ResourceHandle& out, const UnicodeStringToken& name, const char16_t* path,
                      CompositeFileSystem& fileSystem, IKRUResourceFactory& factory,
                      ResourceDatabase& database, FileSource* source) = 0;
    // Extensions without the dot, in the order they are tried; empty when names carry their
    // own.
    virtual const std::vector<KRUnicodeString>& GetExtensions() const = 0;
};

// The loader that reads a stream of its own: opens the file under its allocation label and
// hands the stream to CreateFromStream.
class KRUResourceLoader : public IKRUResourceLoader {
public:
    KRUResourceLoader(int32_t allocationLabel, std::initializer_list<const char*> extensions);
    // The label and extensions of the type's row in the loadable-type table.
    explicit KRUResourceLoader(const LoadableResourceType& row);
    ~KRUResourceLoader() override;

    void Load(ResourceHandle& out, const UnicodeStringToken& name, const char16_t* path,
              CompositeFileSystem& fileSystem, IKRUResourceFactory& factory,
              ResourceDatabase& database, FileSource* source) override;
    const std::vector<KRUnicodeString>& GetExtensions() const override { return m_extensions; }
    int32_t GetAllocationLabel() const { return m_allocationLabel; }

private:
    int32_t m_allocationLabel;
    std::vector<KRUnicodeString> m_extensions;
};
