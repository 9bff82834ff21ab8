#pragma once

#include "properties/xml/IPropertyLoader.h"

#include <cstdint>

class CDataPropertyLoaderRegistry;
class IArchetypeLookup;
class IMessageTypeNames;
class IPropertyElementWriter;
class IPropertyMapLoaderPublisher;
class IPropertySaverRegistry;
class IPropertyValueSaver;
class IReferencedFileObserver;
class PropertyLoaderRegistry;
class PropertyMapFactory;
class PropertyMapXmlLoader;

// The loaders and savers of the operator and message types that the rule engine supplies:
// 10003, 10004, 12002 to 12005, 12007, 12008, 20004 and 25 (and the saver of 20002), and the
// operator lists 10002, 10005 and 10006, which read as plain vectors when it has none. Entity
// operator lists (22) are not among them: the property system reads and writes those itself.
// Each answer is a new object, or null when the rule engine has none for the code (the code
// then stays unregistered).
class IOperatorPropertyCodecs {
public:
    virtual ~IOperatorPropertyCodecs() = default;

    virtual IPropertyValueLoader* MakeLoader(int32_t code, PropertyLoaderRegistry& registry) = 0;
    virtual IPropertyValueSaver* MakeSaver(int32_t code, IPropertyElementWriter& writer) = 0;
};

// What the core loader registration is given. Only the registry and the map factory are
// required; nothing is owned.
struct CoreLoaderServices {
    PropertyLoaderRegistry* registry = nullptr;
    PropertyMapFactory* mapFactory = nullptr;
    // Archetypes for the map loader's post-load resolver; null resolves every map to itself.
    IArchetypeLookup* archetypes = nullptr;
    const IMessageTypeNames* messageTypes = nullptr;
    IOperatorPropertyCodecs* operators = nullptr;
    // Told every file an "XMLRef" was read from (the game gives none).
    IReferencedFileObserver* dependencyCollector = nullptr;
    // Told when the map loader is made and when it goes (the bridge to property-map messages).
    IPropertyMapLoaderPublisher* publisher = nullptr;
};

// Registers the core loaders in their fixed order (14, 0, 2, 20, 21, 3, 8, 7, 9, 5, 55001,
// 55002, 4, 10, 6, 15, 1, 11, 19, 13, 40044, 40043, 18, 10002, 10005, 10006, 16, 12002, 12007,
// 12008, 20004, 12003, 12004, 10003, 10004, 25, 12005) and publishes the map loader of 16
// process-wide. The registry owns the loaders; the registration withdraws the published map
// loader when it goes.
class CoreLoaderRegistration {
public:
    explicit CoreLoaderRegistration(const CoreLoaderServices& services);
    ~CoreLoaderRegistration();

    CoreLoaderRegistration(const CoreLoaderRegistration&) = delete;
    CoreLoaderRegistration& operator=(const CoreLoaderRegistration&) = delete;

    // Null when the services lacked the registry or the map factory.
    PropertyMapXmlLoader* GetMapLoader() const { return m_mapLoader; }

private:
    PropertyMapXmlLoader* m_mapLoader = nullptr;
    IPropertyMapLoaderPublisher* m_publisher = nullptr;
};

// Registers the core savers in their fixed order (0, 3, 2, 4, 5, 8, 7, 9, 6, 10, 20, 21, 15,
// 14, 1, 11, 16, 18, 19, 13, 40044, 40043, 10002, 10005, 10006, 12007, 20004, 25, 12003, 12004,
// 10003, 10004, 20002, 12002, 12005, 12008); 16 is the registry's own map saver.
class CorePropertySaverRegistration {
public:
    CorePropertySaverRegistration(IPropertySaverRegistry& savers,
                                  const IMessageTypeNames* messageTypes,
                                  IOperatorPropertyCodecs* operators);
};

// The binary decoders of the CDATA form: 0, 6, 10 and 24.
void RegisterCDataLoaders(CDataPropertyLoaderRegistry& registry);
// The CDATA savers that replace the element forms of 0, 6 and 10, and that of 24.
void RegisterCDataSavers(IPropertySaverRegistry& savers);
