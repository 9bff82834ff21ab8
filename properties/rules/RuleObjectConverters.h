#pragma once

#include "properties/enums/IPropertyValueConverter.h"
#include "properties/rules/IObjectDispenser.h"

#include <cstdint>

class IIdSource;
class IKRPropertyContainer;
class IRandomGenerator;
class PredicateRegistry;
class IRuleOperatorMaker;
class IThrowResponseFactory;
class KRPropertyValueRef;

// The converters that turn a description map (already converted by the map converter) into
// a value holding the rule object it describes. Sources that hold no map give null; a map
// that makes no object gives a value holding null.

// 12006 "ObjectDispenser": a dispenser over the map's "PropertyMapValue" map.
class ObjectDispenserConverter final : public IPropertyValueConverter {
public:
    // Nothing is owned. The first creator argument is read through its pointer at each
    // conversion, as its owner may set it after the registries are built.
    ObjectDispenserConverter(IObjectDispenserFactory* factory, KRMessageManager* messageManager,
                             IRandomGenerator* random, void* const* firstCreatorArgument,
                             void* secondCreatorArgument);

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    IObjectDispenserFactory* m_factory;
    KRMessageManager* m_messageManager;
    IRandomGenerator* m_random;
    void* const* m_firstCreatorArgument;
    void* m_secondCreatorArgument;
};

// 20003 "ThrowResponse": the response whose kind the map's "ThrowResponseType" names.
class ThrowResponseConverter final : public IPropertyValueConverter {
public:
    // Neither is owned; the context is handed to every response made.
    ThrowResponseConverter(IThrowResponseFactory* factory, void* context)
        : m_factory(factory), m_context(context) {}

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;
    // The value for a description map: a "ReleaseAttachments" response (type 0, the only
    // kind) with a new, empty map of its own; for any other type, or none, a value holding
    // null. Null only when memory runs out.
    KRPropertyValueRef* CreateFromMap(const IKRPropertyContainer& description);

private:
    IThrowResponseFactory* m_factory;
    void* m_context;
};

// 30002 "SATBodyPartTranslationTableSmPtr": the source through the element converter into a
// property vector of row maps, then a table with one row per map. A source that converts to
// no vector gives a value holding an empty table.
class BodyPartTableConverter final : public IPropertyValueConverter {
public:
    // Takes the element converter (null: every table comes out empty).
    explicit BodyPartTableConverter(IPropertyValueConverter* elementConverter)
        : m_elementConverter(elementConverter) {}
    ~BodyPartTableConverter() override;
    BodyPartTableConverter(const BodyPartTableConverter&) = delete;
    BodyPartTableConverter& operator=(const BodyPartTableConverter&) = delete;

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    IPropertyValueConverter* m_elementConverter;
};

// 12005, 12007 and 12008: the rule engine's operator of that code over the map's
// "PropertyMapValue" map, in an operator value.
class RuleOperatorValueMaker final : public IPropertyValueConverter {
public:
    // The maker is not owned. Codes other than the three make nothing.
    RuleOperatorValueMaker(int32_t code, IRuleOperatorMaker* maker)
        : m_code(code), m_maker(maker) {}

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    int32_t m_code;
    IRuleOperatorMaker* m_maker;
};

// 10002 "PropertyMapOperatorList", 10005 "PropertyMapOperatorRandom" and 10006 "StateCycler":
// the list of that code over the operators held by the elements of the map's
// "PropertyVectorValue" vector, in order (elements holding no operator are left out).
class OperatorListConverter final : public IPropertyValueConverter {
public:
    // Nothing is owned. The random source serves 10005, the id source 10006 (a fresh id per
    // cycler; null gives id 0).
    OperatorListConverter(int32_t code, IRandomGenerator* random, IIdSource* ids)
        : m_code(code), m_random(random), m_ids(ids) {}

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    int32_t m_code;
    IRandomGenerator* m_random;
    IIdSource* m_ids;
};

// 12002 "PropertyMapOperatorPredicate": the predicate the registry makes of the map's
// "PropertyMapValue" map, guarding that map's "Operator". A description that makes no
// predicate or holds no operator is reported and gives nothing.
class PredicatedOperatorConverter final : public IPropertyValueConverter {
public:
    explicit PredicatedOperatorConverter(PredicateRegistry* predicates)
        : m_predicates(predicates) {}

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    PredicateRegistry* m_predicates;
};
