#pragma once

#include "core/strings/KRUnicodeString.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include <cstdint>
#include <vector>

// Turns a referenced file name into the path the resource system knows it by.
class IResourcePathResolver {
public:
    virtual ~IResourcePathResolver() = default;

    // False when the name has no path.
    virtual bool ResolvePath(const KRUnicodeString& name, KRUnicodeString& path) = 0;
};

// The referenced-file observer that collects the paths of every file an "XMLRef" loaded,
// sorted and each once (the package writer's dependency list).
class ReferencedFileSet final : public IReferencedFileObserver {
public:
    // Not owned; null keeps the names as they came, with "\" turned into "/".
    explicit ReferencedFileSet(IResourcePathResolver* resolver) : m_resolver(resolver) {}

    void OnReferencedFile(const KRUnicodeString& fileName) override;

    int32_t Count() const { return static_cast<int32_t>(m_paths.size()); }
    const KRUnicodeString& PathAt(int32_t index) const {
        return m_paths[static_cast<size_t>(index)];
    }
    bool Contains(const KRUnicodeString& path) const;

private:
    IResourcePathResolver* m_resolver;
    std::vector<KRUnicodeString> m_paths;
};
