#pragma once

#include "core/strings/KRUnicodeString.h"
#include "properties/xml/IErrorSink.h"
#include "resources/database/ResourceUsageTracker.h"

#include <memory>

class FrameClock;
class IMemoryReportSink;
class IPropertyFactoryRegistration;
class IPropertyValueSaver;
class IResourceBundleSettings;
class IResourceFactoryRegistrar;
class IResourcePlatformServices;
class IResourceStartupSettings;
class KRMessageManager;
class PropertyFactoryRegistrationCallback;
class PropertyKeySchema;
class PropertyLoaderRegistry;
class PropertyRegistrationLookup;
class ResourceSystem;

// What the bootstrap hands the builder. The builder keeps references only; everything outlives
// the builder and the system it makes. Null leaves a part out: without the start-up settings
// their defaults hold (no SKU, so no loose file is found).
struct ResourceSystemBuilderInputs {
    const IResourceStartupSettings* startupConfig = nullptr;
    KRMessageManager* messageManager = nullptr;
    // Makes the system's resource log.
    IResourcePlatformServices* platformServices = nullptr;
    IResourceFactoryRegistrar* registrar = nullptr;
    // Receives the loose-file report when the system goes.
    IMemoryReportSink* debugTextSink = nullptr;
    // The types of property keys, for the lookups of property-value factories.
    const PropertyKeySchema* keySchema = nullptr;
    FrameClock* frameClock = nullptr;
    // The property-map loading service the XML reader of maps builds with.
    PropertyLoaderRegistry* propertyLoaders = nullptr;
    // The property system's saver of "propertymap" values, for saving maps as XML.
    IPropertyValueSaver* propertyValueSaver = nullptr;
    // Where bundle messages find packages (the start-up configuration); null uses none.
    const IResourceBundleSettings* bundleSettings = nullptr;
    // The loose-file folder; empty means "data/" below the working folder.
    KRUnicodeString dataFolder;
};

// Makes the resource system and keeps what the system borrows for its whole life: the usage
// tracker, the lookups of property-value factories and the registration objects that fill
// them. Owned by the bootstrap, which deletes the system before the builder. Main thread only.
class ResourceSystemBuilder {
public:
    // Takes both registration objects (the property-value factory registry, then the registry
    // of enum-typed values); either may be null, its lookup then stays empty.
    ResourceSystemBuilder(const ResourceSystemBuilderInputs& inputs,
                          IPropertyFactoryRegistration* valueFactories,
                          IPropertyFactoryRegistration* enumValueFactories);
    ResourceSystemBuilder(const ResourceSystemBuilder&) = delete;
    ResourceSystemBuilder& operator=(const ResourceSystemBuilder&) = delete;
    ~ResourceSystemBuilder();

    // The system, with its loaders registered and both lookups filled. The lookups serve this
    // one system, so only the first call makes one; later calls answer null.
    std::unique_ptr<ResourceSystem> CreateResourceSystem();

    ResourceUsageTracker& GetUsageTracker() { return m_usageTracker; }
    // Null until the system has been made. The first serves the binary reader of property
    // maps, the second the binary saver.
    const PropertyRegistrationLookup* GetValueFactoryLookup() const { return m_valueLookup.get(); }
    const PropertyRegistrationLookup* GetEnumValueFactoryLookup() const {
        return m_enumValueLookup.get();
    }

private:
    // The property-map reader's reports go nowhere in the game.
    class DiscardingErrorSink final : public IErrorSink {
    public:
        void Report(const char* /*text*/) override {}
    };

    const ResourceSystemBuilderInputs m_inputs;
    std::unique_ptr<IPropertyFactoryRegistration> m_valueFactories;
    std::unique_ptr<IPropertyFactoryRegistration> m_enumValueFactories;
    ResourceUsageTracker m_usageTracker;
    DiscardingErrorSink m_errorSink;
    std::unique_ptr<PropertyRegistrationLookup> m_valueLookup;
    std::unique_ptr<PropertyRegistrationLookup> m_enumValueLookup;
    std::unique_ptr<PropertyFactoryRegistrationCallback> m_valueCallback;
    std::unique_ptr<PropertyFactoryRegistrationCallback> m_enumValueCallback;
};
