/*
 * Builds property maps from XML elements, one property per child node that yields a value. Load
 * and LoadNewMap both end in LoadIntoNewMap, which creates the map, lets LoadInto fill it and then
 * hands it to the resolver if there is one. LoadInto takes the children one by one through
 * LoadProperty, where the registry picks the value loader for the node. This loader can itself be
 * picked that way, so nested maps recurse. A process-wide pointer gives other code access to the
 * published loader.
 */
#include "properties/xml/PropertyMapXmlLoader.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/xml/PropertyLoaderRegistry.h"

namespace {

PropertyMapXmlLoader* g_mapLoader = nullptr;

const StringToken& ValKey() {
    static const StringToken token("val");
    return token;
}

// Category of the maps that data files fill.
constexpr int32_t kLoadedMapCategory = 0;

} // namespace

const StringToken& XMLRefFileNameKey() {
    static const StringToken token("XMLRefFileName");
    return token;
}

// A null value pointer ends in the false branch too, since a dynamic_cast of null gives null. The
// name becomes an ordinary entry of the map, next to those read from the file.
bool MarkReferencedMap(const KRPropertyValueRef& holder, const KRUnicodeString& fileName) {
    auto* mapValue = dynamic_cast<MapPropertyValue*>(holder.GetValue());
    if (mapValue == nullptr || mapValue->Get() == nullptr) {
        return false;
    }
    mapValue->Get()->Set(XMLRefFileNameKey(), NewUnicodeStringPropertyValue(fileName));
    return true;
}

PropertyMapXmlLoader* GetPropertyMapXmlLoader() {
    return g_mapLoader;
}

void SetPropertyMapXmlLoader(PropertyMapXmlLoader* loader) {
    g_mapLoader = loader;
}

PropertyMapXmlLoader::PropertyMapXmlLoader(PropertyLoaderRegistry& registry,
                                           PropertyMapFactory& factory, IPostLoadResolver* resolver,
                                           IReferencedFileObserver* observer)
    : m_registry(registry), m_factory(factory), m_resolver(resolver), m_observer(observer) {}

// Clears the global pointer just when it still names this loader; one published later through
// SetPropertyMapXmlLoader stays in place.
PropertyMapXmlLoader::~PropertyMapXmlLoader() {
    if (g_mapLoader == this) {
        g_mapLoader = nullptr;
    }
}

KRPropertyValueRef* PropertyMapXmlLoader::Load(const KRUXMLNode& node, void* context) {
    KRIntrusivePointer<IKRPropertyContainer> map = LoadNewMap(node, context);
    if (!map) {
        return nullptr;
    }
    return MakeRefObjectValue(map.Get());
}

KRIntrusivePointer<IKRPropertyContainer> PropertyMapXmlLoader::LoadNewMap(const KRUXMLNode& element,
                                                                          void* context) {
    return LoadIntoNewMap(UnicodeStringToken(), element, context);
}

KRIntrusivePointer<IKRPropertyContainer>
PropertyMapXmlLoader::LoadIntoNewMap(const UnicodeStringToken& name, const KRUXMLNode& element,
                                     void* context) {
    KRIntrusivePointer<KRPropertyMap> map(
        name.IsNull() ? m_factory.CreateWithPropertyMapName(kLoadedMapCategory)
                      : m_factory.Create(name, kLoadedMapCategory));
    if (!map) {
        return KRIntrusivePointer<IKRPropertyContainer>();
    }
    // Filled before the resolver sees it, so that Resolve works on the complete map.
    LoadInto(*map, element, context);
    if (m_resolver == nullptr) {
        return KRIntrusivePointer<IKRPropertyContainer>(map.Get());
    }
    return m_resolver->Resolve(*map, name);
}

void PropertyMapXmlLoader::LoadInto(IKRPropertyContainer& container, const KRUXMLNode& element,
                                    void* context) {
    // Room for the children is enough: every entry comes from one child, and nested maps
    // reserve their own.
    int32_t children = 0;
    for (const KRUXMLNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        ++children;
    }
    container.Reserve(children);

    StringToken name;
    KRUnicodeString fileName;
    for (const KRUXMLNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        KRPropertyValueRef* value = nullptr;
        int32_t typeCode = 0;
        // LoadProperty sets the name for "XMLRef" nodes and leaves it alone otherwise. Without the
        // clear, a plain child after a reference to "a.xml" would still carry "a.xml" and be
        // treated as loaded from that file.
        fileName.Clear();
        if (!LoadProperty(*child, name, value, typeCode, fileName, context)) {
            continue;
        }
        // Has to come before Set: afterwards the container would hold the key because of this very
        // node, which would then look like a duplicate.
        m_registry.ReportDuplicateKey(container, name);
        // Keep the value reachable after the container took the holder.
        KRIntrusivePointer<IKRPropertyContainer> referenced;
        if (auto* mapValue = dynamic_cast<MapPropertyValue*>(value->GetValue())) {
            referenced = KRIntrusivePointer<IKRPropertyContainer>(mapValue->Get());
        }
        container.Set(name, value);
        // The observer hears of the file even when its value is no map; just the mark needs one.
        if (!fileName.IsEmpty()) {
            if (referenced) {
                referenced->Set(XMLRefFileNameKey(), NewUnicodeStringPropertyValue(fileName));
            }
            if (m_observer != nullptr) {
                m_observer->OnReferencedFile(fileName);
            }
        }
    }
}

// Resets value, name and typeCode but not fileName, which the caller has to clear. False covers
// both a node without a loader and a loader that gave no holder, so after true the value is not
// null.
bool PropertyMapXmlLoader::LoadProperty(const KRUXMLNode& node, StringToken& name,
                                        KRPropertyValueRef*& value, int32_t& typeCode,
                                        KRUnicodeString& fileName, void* context) {
    value = nullptr;
    name = StringToken();
    typeCode = 0;
    IPropertyLoader* loader = m_registry.FindLoaderForElement(node, &typeCode, &name);
    if (loader == nullptr) {
        return false;
    }
    value = loader->Load(node, context);
    if (value == nullptr) {
        return false;
    }
    // Load returns a holder without the file name, so the name is read here from the node's "val"
    // attribute.
    if (typeCode == kXMLRefTypeCode) {
        if (const KRUXMLElement* element = node.ToElement()) {
            element->UnicodeAttribute(ValKey(), fileName, KRUnicodeString());
        }
    }
    return true;
}
