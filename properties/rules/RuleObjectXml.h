#pragma once

#include "properties/rules/IObjectDispenser.h"
#include "properties/rules/RuleObjectConverters.h"
#include "properties/xml/IPropertyLoader.h"
#include "properties/xml/IPropertyValueSaver.h"

class PropertyLoaderRegistry;
class PropertyMapXmlLoader;

// The XML forms of the rule-object types: the children of the property element make the
// object's description map (a throw response, a dispenser), or its rows (a body-part table).

// 20003 "ThrowResponse": the children loaded into a map, made a response as the converter
// does.
class ThrowResponseLoader final : public IPropertyValueLoader {
public:
    // The map loader is not owned.
    ThrowResponseLoader(PropertyMapXmlLoader& mapLoader, IThrowResponseFactory* factory,
                        void* context)
        : m_mapLoader(mapLoader), m_creator(factory, context) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    PropertyMapXmlLoader& m_mapLoader;
    ThrowResponseConverter m_creator;
};

// Writes the response's kind as the one child "ThrowResponseType" (an "eThrowResponseType").
class ThrowResponseSaver final : public IPropertyValueSaver {
public:
    // The map saver writes a "propertymap" value's entries as children of an element.
    explicit ThrowResponseSaver(IPropertyValueSaver& mapSaver) : m_mapSaver(mapSaver) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyValueSaver& m_mapSaver;
};

// 12006 "ObjectDispenser": the children loaded into a new map, the dispenser made over it.
class ObjectDispenserLoader final : public IPropertyValueLoader {
public:
    ObjectDispenserLoader(PropertyMapXmlLoader& mapLoader, IObjectDispenserFactory* factory,
                          const ObjectDispenserArguments& arguments)
        : m_mapLoader(mapLoader), m_factory(factory), m_arguments(arguments) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    PropertyMapXmlLoader& m_mapLoader;
    IObjectDispenserFactory* m_factory;
    ObjectDispenserArguments m_arguments;
};

// Writes the dispenser's description map as the children.
class ObjectDispenserSaver final : public IPropertyValueSaver {
public:
    explicit ObjectDispenserSaver(IPropertyValueSaver& mapSaver) : m_mapSaver(mapSaver) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyValueSaver& m_mapSaver;
};

// 30002 "SATBodyPartTranslationTableSmPtr": the element read as a property vector of row
// maps ("MinIndex", "MaxIndex", "BodyPart", "BodyRegion").
class BodyPartTableLoader final : public IPropertyValueLoader {
public:
    // The registry's "propertyvector" loader, not owned.
    explicit BodyPartTableLoader(IPropertyValueLoader& vectorLoader)
        : m_vectorLoader(vectorLoader) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    IPropertyValueLoader& m_vectorLoader;
};

// Writes the rows back as that vector: one "propertymap" child per row, in row order, with
// "MinIndex" and "MaxIndex" ("int"), "BodyPart" ("stringtoken") and "BodyRegion"
// ("eBodyRegion", by name).
class BodyPartTableSaver final : public IPropertyValueSaver {
public:
    explicit BodyPartTableSaver(IPropertyElementWriter& writer) : m_writer(writer) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyElementWriter& m_writer;
};

// 22 "EntityOperatorList": each child, loaded by its own type, that yields an operator adds
// it to the list, in document order; other children are left out. The entry holds the list.
class EntityOperatorListLoader final : public IPropertyValueLoader {
public:
    explicit EntityOperatorListLoader(PropertyLoaderRegistry& registry) : m_registry(registry) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    PropertyLoaderRegistry& m_registry;
};

// Writes each operator of the list as a child named "G" of the operator's own type.
class EntityOperatorListSaver final : public IPropertyValueSaver {
public:
    explicit EntityOperatorListSaver(IPropertyElementWriter& writer) : m_writer(writer) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    IPropertyElementWriter& m_writer;
};
