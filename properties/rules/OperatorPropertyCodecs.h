#pragma once

#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IPropertyValueSaver.h"

class IIdSource;
class IRandomGenerator;
class IRuleOperatorMaker;
class PredicateRegistry;
class PropertyMapXmlSaver;

// The XML forms of the operators the property layer knows: 12005 "PropertySetter", 12008
// "CountChangedOperator", 12007 "PropertyMapOperatorApplier" and 12002
// "PropertyMapOperatorPredicate", each read from its children as a description map; the
// operator lists 10002 "PropertyMapOperatorList", 10005 "PropertyMapOperatorRandom" and 10006
// "StateCycler", one child per operator; and the saver of 20002 "PropertyMapOperator", which
// writes a generic operator entry under its concrete type. Codes of the message layer are
// answered by the codecs handed on, if any.
struct OperatorCodecServices {
    // Makes 12005, 12008 and 12007; without one those codes stay unregistered.
    IRuleOperatorMaker* maker = nullptr;
    // Builds the guard of 12002 from its map; without one 12002 stays unregistered.
    PredicateRegistry* predicates = nullptr;
    // Random-pick lists draw from it; without one they pick nothing.
    IRandomGenerator* random = nullptr;
    // A fresh id for each state cycler loaded (0 without one).
    IIdSource* ids = nullptr;
    // The registry's "propertymap" saver, which writes a map's entries as children of an
    // element. Without one, the element writer is used when it is also that saver.
    IPropertyValueSaver* mapSaver = nullptr;
    // Asked for every code these codecs do not serve themselves.
    IOperatorPropertyCodecs* next = nullptr;
};

class OperatorPropertyCodecs final : public IOperatorPropertyCodecs {
public:
    // Nothing is owned.
    explicit OperatorPropertyCodecs(const OperatorCodecServices& services) : m_services(services) {}

    IPropertyValueLoader* MakeLoader(int32_t code, PropertyLoaderRegistry& registry) override;
    IPropertyValueSaver* MakeSaver(int32_t code, IPropertyElementWriter& writer) override;

private:
    OperatorCodecServices m_services;
};

// 20002: finds the saver of the held operator's own code and lets it write the content, then
// retypes the element to that code, so that the entry reads back as the concrete operator.
class GenericOperatorSaver final : public IPropertyValueSaver {
public:
    // The savers are looked up by code in that registry, which is not owned.
    explicit GenericOperatorSaver(PropertyMapXmlSaver& savers) : m_savers(savers) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    PropertyMapXmlSaver& m_savers;
};
