#pragma once

#include "properties/enums/IPropertyValueConverter.h"
#include "properties/enums/InputModeConverter.h"

#include <cstdint>

class ConverterKeyLookup;
class IIdSource;
class IObjectDispenserFactory;
class IRandomGenerator;
class IResourceRequester;
class IRuleOperatorMaker;
class ITextureRequester;
class ITextureStreamMaker;
class IThrowResponseFactory;
class KRMessageFactory;
class KRMessageManager;
class PredicateRegistry;
class ValueConverterRegistry;

// 20004 "Message": the message the factory makes of the description map.
class MessageConverter final : public IPropertyValueConverter {
public:
    explicit MessageConverter(KRMessageFactory* factory) : m_factory(factory) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    KRMessageFactory* m_factory;
};

// What the value factories hand the objects they make. Nothing is owned; a missing service
// leaves the objects that need it without (or unmade, as each converter says).
struct PropertyValueFactoryServices {
    KRMessageManager* messageManager = nullptr;
    KRMessageFactory* messageFactory = nullptr;
    PredicateRegistry* predicates = nullptr;
    // Random-pick operator lists and object dispensers draw from it.
    IRandomGenerator* random = nullptr;
    // A fresh id for each state cycler.
    IIdSource* cyclerIds = nullptr;
    // The two arguments every dispenser's creators get; the first is read at each conversion,
    // as its owner may set it after the registry is filled.
    void* const* dispenserFirstArgument = nullptr;
    void* dispenserSecondArgument = nullptr;
    IObjectDispenserFactory* dispensers = nullptr;
    IThrowResponseFactory* throwResponses = nullptr;
    void* throwResponseContext = nullptr;
    IRuleOperatorMaker* operators = nullptr;
    // Turns texture streams into textures; without one a stream keeps its pixels.
    ITextureStreamMaker* textureStreams = nullptr;
};

// The value-factory module: fills a converter registry with the converters that turn plain
// values (names in string values, maps of plain entries, descriptions of operators) into
// values of the type their keys are meant to have. Built once by the bootstrap; it must
// outlive the registry it fills, whose input-mode converter it keeps.
class PropertyValueFactoryRegistry {
public:
    explicit PropertyValueFactoryRegistry(const PropertyValueFactoryServices& services)
        : m_services(services) {}
    PropertyValueFactoryRegistry(const PropertyValueFactoryRegistry&) = delete;
    PropertyValueFactoryRegistry& operator=(const PropertyValueFactoryRegistry&) = delete;

    // lookup answers over registry itself; archetypes come through resources and textures
    // through textures (either may be null). False when a converter could not be made or
    // kept (the rest are still there).
    bool Register(ValueConverterRegistry& registry, const ConverterKeyLookup& lookup,
                  IResourceRequester* resources, ITextureRequester* textures);

private:
    PropertyValueFactoryServices m_services;
    InputModeConverter m_inputModes;
};
