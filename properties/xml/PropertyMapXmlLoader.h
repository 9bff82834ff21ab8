#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/xml/IPropertyLoader.h"

#include <cstdint>
#include <memory>

class IKRPropertyContainer;
class KRPropertyMap;
class KRUnicodeString;
class PropertyLoaderRegistry;
class PropertyMapFactory;
class StringToken;
class UnicodeStringToken;

// Given a freshly loaded map, answers the container to use in its place (a layered container
// over archetypes, or the map itself). The answer holds a reference of its own.
class IPostLoadResolver {
public:
    virtual ~IPostLoadResolver() = default;

    virtual KRIntrusivePointer<IKRPropertyContainer> Resolve(KRPropertyMap& map,
                                                             const UnicodeStringToken& name) = 0;
};

// Told every file that an "XMLRef" property was loaded from.
class IReferencedFileObserver {
public:
    virtual ~IReferencedFileObserver() = default;

    virtual void OnReferencedFile(const KRUnicodeString& fileName) = 0;
};

class PropertyMapXmlLoader;

// Told when the registration makes the map loader (and with null when it goes), so that
// code that cannot see this library (the message library's property-map messages) can read
// maps through it.
class IPropertyMapLoaderPublisher {
public:
    virtual ~IPropertyMapLoaderPublisher() = default;

    virtual void PublishMapLoader(PropertyMapXmlLoader* loader) = 0;
};

// The key every map read from a referenced file carries, naming that file.
const StringToken& XMLRefFileNameKey();

// The loader of "propertymap": fills a map from the child nodes of an element, one property
// per child, reporting data errors and going on with the siblings.
class PropertyMapXmlLoader final : public IPropertyLoader {
public:
    // The registry and the factory are not owned; the resolver is (null answers every map
    // itself); the observer is not and may be null.
    PropertyMapXmlLoader(PropertyLoaderRegistry& registry, PropertyMapFactory& factory,
                         IPostLoadResolver* resolver, IReferencedFileObserver* observer);
    ~PropertyMapXmlLoader() override;

    PropertyMapXmlLoader(const PropertyMapXmlLoader&) = delete;
    PropertyMapXmlLoader& operator=(const PropertyMapXmlLoader&) = delete;

    // A holder of the resolved map, or null when no map could be made.
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;
    // The resolved map without a holder; the resolver is given an empty name.
    KRIntrusivePointer<IKRPropertyContainer> LoadNewMap(const KRUXMLNode& element, void* context);
    // As LoadNewMap with a map of the given name, which the resolver also gets.
    KRIntrusivePointer<IKRPropertyContainer>
    LoadIntoNewMap(const UnicodeStringToken& name, const KRUXMLNode& element, void* context);
    // Fills an existing container from the element's child nodes.
    void LoadInto(IKRPropertyContainer& container, const KRUXMLNode& element, void* context);
    // One property node: true with the key, the new holder (the caller owns it), its type code
    // and, for an "XMLRef", the referenced file name; false when the node gave no value.
    bool LoadProperty(const KRUXMLNode& node, StringToken& name, KRPropertyValueRef*& value,
                      int32_t& typeCode, KRUnicodeString& fileName, void* context);

    PropertyLoaderRegistry& GetRegistry() const { return m_registry; }
    IReferencedFileObserver* GetObserver() const { return m_observer; }

private:
    PropertyLoaderRegistry& m_registry;
    PropertyMapFactory& m_factory;
    std::unique_ptr<IPostLoadResolver> m_resolver;
    IReferencedFileObserver* m_observer;
};

// Marks the map that a value loaded from a referenced file holds with the file's name. False
// (nothing changed) when the value holds no map.
bool MarkReferencedMap(const KRPropertyValueRef& holder, const KRUnicodeString& fileName);

// The process-wide map loader, not owned: other code loads maps from elements through it
// without a registry lookup. Null until a registration publishes one.
PropertyMapXmlLoader* GetPropertyMapXmlLoader();
void SetPropertyMapXmlLoader(PropertyMapXmlLoader* loader);
