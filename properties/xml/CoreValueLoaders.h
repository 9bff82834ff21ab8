#pragma once

#include "properties/xml/IPropertyLoader.h"

#include <cstdint>

class IReferencedFileObserver;
class PropertyLoaderRegistry;
class StringToken;

// The element-form loaders of the core value types: each reads the "Property" element's
// "val" (or its children) and makes a value of its type's class. None reports an error of its
// own: a loader that cannot make a value answers null and the map loader skips the entry.

// The attribute that carries a scalar value.
const StringToken& ValAttribute();

// The codes whose whole loading and saving is their type code: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
// 10, 11, 14, 15, 20, 21 and 40044.
bool IsScalarValueCode(int32_t code);
// The loader of such a code; any other code gives null.
IPropertyValueLoader* MakeScalarValueLoader(int32_t code);

// 55001 "DevString" and 55002 "DevPropertyMap": developer values never come from data.
class NoValueLoader final : public IPropertyValueLoader {
public:
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;
};

// 18 "propertyvector", and the operator lists 10002, 10005 and 10006 that are vectors in XML:
// the children in document order, each by its own type; children that give no value are
// skipped. "XMLRef" children record their file name with the element.
class PropertyVectorLoader final : public IPropertyValueLoader {
public:
    // The observer is not owned and may be null.
    PropertyVectorLoader(int32_t code, PropertyLoaderRegistry& registry,
                         IReferencedFileObserver* observer)
        : m_code(code), m_registry(registry), m_observer(observer) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;
    int32_t GetCode() const { return m_code; }

private:
    int32_t m_code;
    PropertyLoaderRegistry& m_registry;
    IReferencedFileObserver* m_observer;
};

// 19 "propertypair": the first children named "Key" and "Value"; a missing half stays empty
// with type 55004.
class PropertyPairLoader final : public IPropertyValueLoader {
public:
    explicit PropertyPairLoader(PropertyLoaderRegistry& registry) : m_registry(registry) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    PropertyLoaderRegistry& m_registry;
};

// 13 "PropCopier": one (destination, source) pair per child element: the element name is the
// destination key, "sourceKey" the source key (the element name when absent).
class PropCopierLoader final : public IPropertyValueLoader {
public:
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;
};
