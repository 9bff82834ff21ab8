#include "resources/system/ResourceSystemBuilder.h"

#include "core/memory/IMemoryReportSink.h"
#include "resources/system/IResourcePlatformServices.h"
#include "resources/system/IResourceStartupSettings.h"
#include "resources/system/PropertyFactoryRegistration.h"
#include "resources/system/ResourceSystem.h"

ResourceSystemBuilder::ResourceSystemBuilder(const ResourceSystemBuilderInputs& inputs,
                                             IPropertyFactoryRegistration* valueFactories,
                                             IPropertyFactoryRegistration* enumValueFactories)
    : m_messageManager(inputs.messageManager), m_startupConfig(inputs.startupConfig),
      m_registrar(inputs.registrar), m_valueFactories(valueFactories),
      m_enumValueFactories(enumValueFactories), m_debugTextSink(inputs.debugTextSink),
      m_platformServices(inputs.platformServices),
      m_usageTracker(inputs.debugTextSink,
                     inputs.startupConfig != nullptr && inputs.startupConfig->GetLogResources()),
      m_keySchema(inputs.keySchema), m_frameClock(inputs.frameClock),
      m_propertyLoaders(inputs.propertyLoaders), m_dataFolder(inputs.dataFolder) {}

ResourceSystemBuilder::~ResourceSystemBuilder() {
    m_valueCallback.reset();
    m_enumValueCallback.reset();
    m_valueLookup.reset();
    m_enumValueLookup.reset();
    m_valueFactories.reset();
    m_enumValueFactories.reset();
}

std::unique_ptr<ResourceSystem> ResourceSystemBuilder::CreateResourceSystem() {
    if (m_valueLookup != nullptr) {
        return nullptr;
    }
    m_valueLookup = std::make_unique<PropertyRegistrationLookup>(m_keySchema);
    m_enumValueLookup = std::make_unique<PropertyRegistrationLookup>(m_keySchema);
    m_valueCallback = std::make_unique<PropertyFactoryRegistrationCallback>(m_valueFactories.get(),
                                                                            *m_valueLookup);
    m_enumValueCallback = std::make_unique<PropertyFactoryRegistrationCallback>(
        m_enumValueFactories.get(), *m_enumValueLookup);

    ResourceSystemSetup setup;
    setup.messageManager = m_messageManager;
    if (m_startupConfig != nullptr) {
        setup.precacheMode = m_startupConfig->GetPrecacheMode();
        setup.defaultSku = m_startupConfig->GetDefaultSKU();
        setup.skus = m_startupConfig->GetSKUs();
        setup.reportResourceErrors = m_startupConfig->GetReportResourceErrors();
        setup.crashOnResourceErrors = m_startupConfig->GetCrashOnResourceErrors();
        setup.logResources = m_startupConfig->GetLogResources();
    }
    setup.registrar = m_registrar;
    setup.propertyLoaders = m_propertyLoaders;
    setup.errorSink = &m_errorSink;
    setup.debugTextSink = m_debugTextSink;
    setup.usageTracker = &m_usageTracker;
    setup.frameClock = m_frameClock;
    setup.dataFolder = m_dataFolder;
    setup.propertyFactoryCallbacks = {m_valueCallback.get(), m_enumValueCallback.get()};

    std::unique_ptr<IMemoryReportSink> logSink(
        m_platformServices != nullptr ? m_platformServices->CreateResourceLogSink() : nullptr);
    return std::make_unique<ResourceSystem>(setup, std::move(logSink));
}
