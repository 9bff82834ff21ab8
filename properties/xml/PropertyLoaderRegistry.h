#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CDataPropertyLoaderRegistry;
class IErrorSink;
class IKRPropertyContainer;
class IPropertyLoader;
class KRUXMLNode;
class StringToken;

// Per property type code, the loader that turns one property node into a typed value. Filled
// once at start-up by the registrations, then only read; main thread only.
class PropertyLoaderRegistry {
public:
    // Neither the sink nor the CDATA registry is owned; both may be null (reports then go to
    // the property error sink, and CDATA properties find no loader).
    PropertyLoaderRegistry(IErrorSink* errorSink, CDataPropertyLoaderRegistry* cdataRegistry);
    virtual ~PropertyLoaderRegistry();

    PropertyLoaderRegistry(const PropertyLoaderRegistry&) = delete;
    PropertyLoaderRegistry& operator=(const PropertyLoaderRegistry&) = delete;

    // Takes ownership; a code registered before has its loader deleted and replaced.
    virtual void Register(int32_t code, IPropertyLoader* loader);

    // The loader of the code, or null after reporting "No property loader found for property
    // type '%s'.".
    IPropertyLoader* FindLoader(int32_t code) const;
    // The loader for a property node, chosen by its "type" (CDATA sections by their key);
    // writes the type code and the key into the outputs that are given. Null after reporting
    // what is wrong with the node.
    IPropertyLoader* FindLoaderForElement(const KRUXMLNode& node, int32_t* typeCode,
                                          StringToken* name) const;
    // The same lookup under the name the value loaders use.
    IPropertyLoader* LoaderFor(const KRUXMLNode& node, int32_t* typeCode, StringToken* name) const {
        return FindLoaderForElement(node, typeCode, name);
    }

    // Reports "Duplicate key '%s' found loading from XML!" when the container already holds
    // the key with a value.
    void ReportDuplicateKey(const IKRPropertyContainer& container, const StringToken& key) const;
    // Formats and hands a text to the sink.
    void Report(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    IErrorSink* GetErrorSink() const { return m_errorSink; }
    CDataPropertyLoaderRegistry* GetCDataRegistry() const { return m_cdataRegistry; }
    int32_t GetLoaderCount() const { return static_cast<int32_t>(m_loaders.size()); }
    // Codes in registration order, for checking that start-up filled what it should.
    const std::vector<int32_t>& GetRegistrationOrder() const { return m_order; }

private:
    // Sorted by code.
    std::vector<std::pair<int32_t, std::unique_ptr<IPropertyLoader>>> m_loaders;
    IErrorSink* m_errorSink;
    CDataPropertyLoaderRegistry* m_cdataRegistry;
    std::vector<int32_t> m_order;
};
