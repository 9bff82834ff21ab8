#pragma once

#include "properties/xml/IPropertyLoader.h"
#include "properties/xml/IPropertyValueSaver.h"

#include <vector>

class PropertyLoaderRegistry;

// The list types whose XML form is a run of child properties, one per element, each loaded
// and written through the registries by its element type. Children that give no value (no
// loader, or a value of another class) are left out; the registry has reported what it could
// not load.

// 30004 "eBlendSpaceIDList": children of type "eBlendSpaceID".
class BlendSpaceIDListLoader final : public IPropertyValueLoader {
public:
    explicit BlendSpaceIDListLoader(PropertyLoaderRegistry& registry) : m_registry(registry) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    PropertyLoaderRegistry& m_registry;
};

// Writes each integer as an "eBlendSpaceID" child with an empty name.
class BlendSpaceIDListSaver final : public IPropertyValueSaver {
public:
    explicit BlendSpaceIDListSaver(IPropertyElementWriter& writer) : m_writer(writer) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyElementWriter& m_writer;
};

// 23 "ListOfFloatLists": children of type "FloatList".
class ListOfFloatListsLoader final : public IPropertyValueLoader {
public:
    explicit ListOfFloatListsLoader(PropertyLoaderRegistry& registry) : m_registry(registry) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    PropertyLoaderRegistry& m_registry;
};

// Writes each inner list as a "FloatList" child with an empty name.
class ListOfFloatListsSaver final : public IPropertyValueSaver {
public:
    explicit ListOfFloatListsSaver(IPropertyElementWriter& writer) : m_writer(writer) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyElementWriter& m_writer;
};
