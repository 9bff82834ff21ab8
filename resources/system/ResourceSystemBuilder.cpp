/*
 * Wires up one resource system from the bootstrap's inputs. CreateResourceSystem first makes two
 * empty lookups and a callback for each, then fills a setup that points at them, at the builder's
 * tracker and at its error sink, and last constructs the system, which runs the callbacks that
 * fill the lookups. The system holds plain pointers into the builder, so it must be destroyed
 * first.
 */
#include "resources/system/ResourceSystemBuilder.h"

#include "core/memory/IMemoryReportSink.h"
#include "resources/system/IResourcePlatformServices.h"
#include "resources/system/IResourceStartupSettings.h"
#include "resources/system/PropertyFactoryRegistration.h"
#include "resources/system/ResourceSystem.h"

// The tracker is a member rather than a local because the system borrows its address; without a
// start-up configuration it is built with logging off.
ResourceSystemBuilder::ResourceSystemBuilder(const ResourceSystemBuilderInputs& inputs,
                                             IPropertyFactoryRegistration* valueFactories,
                                             IPropertyFactoryRegistration* enumValueFactories)
    : m_inputs(inputs), m_valueFactories(valueFactories), m_enumValueFactories(enumValueFactories),
      m_usageTracker(inputs.debugTextSink,
                     inputs.startupConfig != nullptr && inputs.startupConfig->GetLogResources()) {}

// Teardown runs from user to used: the callbacks were built over the factories and the lookups, so
// they go first, and the factories, owned here, go last.
ResourceSystemBuilder::~ResourceSystemBuilder() {
    m_valueCallback.reset();
    m_enumValueCallback.reset();
    m_valueLookup.reset();
    m_enumValueLookup.reset();
    m_valueFactories.reset();
    m_enumValueFactories.reset();
}

std::unique_ptr<ResourceSystem> ResourceSystemBuilder::CreateResourceSystem() {
    // The lookup doubles as the mark that a system was made; it is never cleared before
    // destruction, even if the caller has already deleted that system.
    if (m_valueLookup != nullptr) {
        return nullptr;
    }
    m_valueLookup = std::make_unique<PropertyRegistrationLookup>(m_inputs.keySchema);
    m_enumValueLookup = std::make_unique<PropertyRegistrationLookup>(m_inputs.keySchema);
    m_valueCallback = std::make_unique<PropertyFactoryRegistrationCallback>(m_valueFactories.get(),
                                                                            *m_valueLookup);
    m_enumValueCallback = std::make_unique<PropertyFactoryRegistrationCallback>(
        m_enumValueFactories.get(), *m_enumValueLookup);

    ResourceSystemSetup setup;
    setup.messageManager = m_inputs.messageManager;
    if (m_inputs.startupConfig != nullptr) {
        setup.precacheMode = m_inputs.startupConfig->GetPrecacheMode();
        setup.defaultSku = m_inputs.startupConfig->GetDefaultSKU();
        setup.skus = m_inputs.startupConfig->GetSKUs();
        setup.reportResourceErrors = m_inputs.startupConfig->GetReportResourceErrors();
        setup.crashOnResourceErrors = m_inputs.startupConfig->GetCrashOnResourceErrors();
        setup.logResources = m_inputs.startupConfig->GetLogResources();
    }
    setup.registrar = m_inputs.registrar;
    setup.propertyLoaders = m_inputs.propertyLoaders;
    setup.keySchema = m_inputs.keySchema;
    setup.propertyValueSaver = m_inputs.propertyValueSaver;
    setup.bundleSettings = m_inputs.bundleSettings;
    setup.errorSink = &m_errorSink;
    setup.debugTextSink = m_inputs.debugTextSink;
    setup.usageTracker = &m_usageTracker;
    setup.frameClock = m_inputs.frameClock;
    setup.dataFolder = m_inputs.dataFolder;
    // Order counts: the system runs the callbacks as listed, plain values before enum-typed ones.
    setup.propertyFactoryCallbacks = {m_valueCallback.get(), m_enumValueCallback.get()};
    // Both lookups are still empty here; only their addresses are passed on.
    setup.binaryReadFactories = m_valueLookup.get();
    setup.binaryWriteFactories = m_enumValueLookup.get();

    // Without platform services the log stays null, which the system's constructor accepts;
    // otherwise ownership moves into the system.
    std::unique_ptr<IMemoryReportSink> logSink(
        m_inputs.platformServices != nullptr ? m_inputs.platformServices->CreateResourceLogSink()
                                             : nullptr);
    return std::make_unique<ResourceSystem>(setup, std::move(logSink));
}
