/*
 * Connects type codes with the objects that load and save them. The loader registration fills the
 * registry with scalar, vector, pair and operator loaders, then builds the map loader, registers
 * it and makes it known process-wide and to the publisher; its destructor withdraws both. The
 * saver registration does the same for element savers, handing the container savers the registry's
 * element writer so that they can write nested values. Two free functions add the binary CDATA
 * decoders and savers.
 */
#include "properties/xml/CorePropertyRegistrations.h"

#include "properties/enums/KRPropertyType.h"
#include "properties/xml/ArchetypeResolver.h"
#include "properties/xml/BinaryValueDecoders.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/CoreValueLoaders.h"
#include "properties/xml/CoreValueSavers.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/IPropertyValueSaver.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include <new>

namespace {

// A null loader, from a failed allocation or a code the rule engine does not serve, leaves the
// code unregistered.
void Add(PropertyLoaderRegistry& registry, int32_t code, IPropertyValueLoader* loader) {
    if (loader != nullptr) {
        registry.Register(code, loader);
    }
}

// The same rule for savers: null registers nothing, so callers can pass the result of a maker
// straight in.
void Add(IPropertySaverRegistry& savers, int32_t code, IPropertyValueSaver* saver) {
    if (saver != nullptr) {
        savers.RegisterSaver(code, saver);
    }
}

} // namespace

// Without a registry or a map factory nothing is registered or published, and both members stay
// null, which makes the destructor do nothing.
CoreLoaderRegistration::CoreLoaderRegistration(const CoreLoaderServices& services) {
    if (services.registry == nullptr || services.mapFactory == nullptr) {
        return;
    }
    PropertyLoaderRegistry& registry = *services.registry;
    auto scalar = [&](int32_t code) { Add(registry, code, MakeScalarValueLoader(code)); };
    // The vector loader keeps a reference to the registry and looks up each child's loader when it
    // loads, so item types registered further down are found too. The registry must outlive the
    // loader.
    auto vector = [&](int32_t code) {
        Add(registry, code,
            new (std::nothrow) PropertyVectorLoader(code, registry, services.dependencyCollector));
    };
    // Without a rule engine these codes stay unregistered; there is no fallback as there is for
    // the operator lists.
    auto operatorLoader = [&](int32_t code) {
        if (services.operators != nullptr) {
            Add(registry, code, services.operators->MakeLoader(code, registry));
        }
    };

    for (int32_t code : {14, 0, 2, 20, 21, 3, 8, 7, 9, 5}) {
        scalar(code);
    }
    Add(registry, KRPropertyType::DevString, new (std::nothrow) NoValueLoader());
    Add(registry, KRPropertyType::DevPropertyMap, new (std::nothrow) NoValueLoader());
    for (int32_t code : {4, 10, 6, 15, 1, 11}) {
        scalar(code);
    }
    Add(registry, KRPropertyType::PropertyPair, new (std::nothrow) PropertyPairLoader(registry));
    Add(registry, KRPropertyType::PropCopier, new (std::nothrow) PropCopierLoader());
    scalar(KRPropertyType::Identifier);
    Add(registry, KRPropertyType::MessageTypeID,
        new (std::nothrow) MessageTypeIdLoader(services.messageTypes));
    vector(KRPropertyType::PropertyVector);
    // The operator lists are the rule engine's; without it they read as plain vectors.
    for (int32_t code : {10002, 10005, 10006}) {
        // Asked directly and not through operatorLoader, because a null answer must lead to the
        // plain vector loader here instead of leaving the code without one.
        IPropertyValueLoader* list = services.operators != nullptr
                                         ? services.operators->MakeLoader(code, registry)
                                         : nullptr;
        if (list != nullptr) {
            Add(registry, code, list);
        } else {
            vector(code);
        }
    }

    // Stays null when no archetypes are given, and the map loader is then built without a
    // resolver.
    IPostLoadResolver* resolver = nullptr;
    if (services.archetypes != nullptr) {
        resolver = new (std::nothrow) ArchetypeResolver(services.archetypes);
    }
    m_mapLoader = new (std::nothrow) PropertyMapXmlLoader(registry, *services.mapFactory, resolver,
                                                          services.dependencyCollector);
    // When this allocation fails the map loader's constructor has not run, so nothing else holds
    // the resolver and it is deleted here.
    if (m_mapLoader == nullptr) {
        delete resolver;
    } else {
        registry.Register(KRPropertyType::PropertyMap, m_mapLoader);
        // Published only after the map loader exists and is registered, so nobody is handed a
        // loader that the registry does not have yet.
        SetPropertyMapXmlLoader(m_mapLoader);
        m_publisher = services.publisher;
        if (m_publisher != nullptr) {
            m_publisher->PublishMapLoader(m_mapLoader);
        }
    }

    for (int32_t code : {12002, 12007, 12008, 20004, 12003, 12004, 10003, 10004, 25, 12005}) {
        operatorLoader(code);
    }
}

CoreLoaderRegistration::~CoreLoaderRegistration() {
    // The registry owns the loader; only the published pointers are withdrawn.
    if (m_mapLoader != nullptr && GetPropertyMapXmlLoader() == m_mapLoader) {
        SetPropertyMapXmlLoader(nullptr);
    }
    // Set only once the map loader was made, so a registration that published nothing sends no
    // withdrawal.
    if (m_publisher != nullptr) {
        m_publisher->PublishMapLoader(nullptr);
    }
}

CorePropertySaverRegistration::CorePropertySaverRegistration(IPropertySaverRegistry& savers,
                                                             const IMessageTypeNames* messageTypes,
                                                             IOperatorPropertyCodecs* operators) {
    // One writer is shared by the vector, pair and operator savers made below; they keep using it
    // for their nested values, so it has to outlive them.
    IPropertyElementWriter& writer = savers.GetElementWriter();
    auto scalar = [&](int32_t code) { Add(savers, code, MakeScalarValueSaver(code)); };
    auto operatorSaver = [&](int32_t code) {
        if (operators != nullptr) {
            Add(savers, code, operators->MakeSaver(code, writer));
        }
    };

    for (int32_t code : {0, 3, 2, 4, 5, 8, 7, 9, 6, 10, 20, 21, 15, 14, 1, 11}) {
        scalar(code);
    }
    savers.RegisterMapSaver(KRPropertyType::PropertyMap);
    Add(savers, KRPropertyType::PropertyVector, new (std::nothrow) PropertyVectorSaver(writer));
    Add(savers, KRPropertyType::PropertyPair, new (std::nothrow) PropertyPairSaver(writer));
    Add(savers, KRPropertyType::PropCopier, new (std::nothrow) PropCopierSaver());
    scalar(KRPropertyType::Identifier);
    Add(savers, KRPropertyType::MessageTypeID, new (std::nothrow) MessageTypeIdSaver(messageTypes));
    for (int32_t code : {10002, 10005, 10006}) {
        IPropertyValueSaver* list =
            operators != nullptr ? operators->MakeSaver(code, writer) : nullptr;
        // Without a list saver from the rule engine the value is written as a plain vector,
        // mirroring the loader side.
        Add(savers, code, list != nullptr ? list : new (std::nothrow) PropertyVectorSaver(writer));
    }
    for (int32_t code :
         {12007, 20004, 25, 12003, 12004, 10003, 10004, 20002, 12002, 12005, 12008}) {
        operatorSaver(code);
    }
}

void RegisterCDataLoaders(CDataPropertyLoaderRegistry& registry) {
    registry.Register(KRPropertyType::Int, new (std::nothrow) IntBinaryDecoder());
    registry.Register(KRPropertyType::UnicodeString,
                      new (std::nothrow) UnicodeStringBinaryDecoder());
    registry.Register(KRPropertyType::UnicodeStringToken,
                      new (std::nothrow) UnicodeStringTokenBinaryDecoder());
    registry.Register(KRPropertyType::eTextureStream,
                      new (std::nothrow) TextureStreamBinaryDecoder());
}

// To replace the element savers of 0, 6 and 10 this has to run after
// CorePropertySaverRegistration, which registers scalar savers for the same codes. Code 24 gets no
// saver there.
void RegisterCDataSavers(IPropertySaverRegistry& savers) {
    for (int32_t code : {0, 6, 10, 24}) {
        Add(savers, code, new (std::nothrow) CDataValueSaver(code));
    }
}
