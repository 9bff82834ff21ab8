#include "SystemTestSupport.h"

#include "core/refs/KRUResource.h"
#include "properties/schema/PropertyKeySchema.h"
#include "resources/database/ResourceUsageTracker.h"
#include "resources/database/SkuPathResolver.h"
#include "resources/system/IResourcePlatformServices.h"
#include "resources/system/IResourceStartupSettings.h"
#include "resources/system/PropertyFactoryRegistration.h"
#include "resources/system/ResourceFormatPicker.h"
#include "resources/system/ResourceRequests.h"
#include "resources/system/ResourceSystemBuilder.h"

namespace {

using namespace amv_test;

constexpr int32_t kPMap = 21;

std::string Narrow(const KRUnicodeString& text) {
    KRString narrow;
    narrow.AssignWide(text.CStr());
    return narrow.CStr();
}

// The values are chosen to be visible in the built system: mode 2 shows as packages added as
// oldest, which is false in the test without settings, and the listed US comes back as the current
// SKU in lower case.
class Settings final : public IResourceStartupSettings {
public:
    int32_t GetPrecacheMode() const override { return precacheMode; }
    const KRUnicodeString& GetDefaultSKU() const override { return defaultSku; }
    const std::vector<KRUnicodeString>& GetSKUs() const override { return skus; }
    bool GetReportResourceErrors() const override { return true; }
    bool GetCrashOnResourceErrors() const override { return false; }
    bool GetLogResources() const override { return true; }

    int32_t precacheMode = 2;
    KRUnicodeString defaultSku;
    std::vector<KRUnicodeString> skus{WideText("Uk"), WideText("US")};
};

// Everything below writes what is done to it into one list, so the order shows.
using Events = std::vector<std::string>;

class LogSink final : public IMemoryReportSink {
public:
    // The texts go into a list that belongs to the platform object, so they can still be read
    // after the sink is deleted.
    LogSink(Events& events, std::vector<std::string>& texts) : m_events(events), m_texts(texts) {}
    // The entry shows when the system lets go of the sink, which has to be after the loaders are
    // unregistered.
    ~LogSink() override { m_events.push_back("log sink deleted"); }
    void Write(const char* text) override { m_texts.emplace_back(text); }
    void EndLine() override {}

private:
    Events& m_events;
    std::vector<std::string>& m_texts;
};

class Platform final : public IResourcePlatformServices {
public:
    explicit Platform(Events& events) : m_events(events) {}
    // The caller takes over the new sink: the test never deletes it, and its deletion is noted
    // when the system is reset.
    IMemoryReportSink* CreateResourceLogSink() override {
        m_events.push_back("log sink made");
        return new LogSink(m_events, logTexts);
    }
    std::vector<std::string> logTexts;

private:
    Events& m_events;
};

class Registrar final : public IResourceFactoryRegistrar {
public:
    explicit Registrar(Events& events) : m_events(events) {}
    void RegisterAll(ResourceDatabase& database, ResourceFormatPicker* picker) override {
        // The event tells whether a picker had been made by the time the loaders are registered.
        m_events.push_back(picker != nullptr ? "register with picker" : "register");
        // The real registration is done as well, so maps can be loaded and Registration finds a
        // loader for them.
        m_core.RegisterAll(database, picker);
    }
    void UnregisterAll() override { m_events.push_back("unregister"); }

private:
    Events& m_events;
    CoreResourceFactoryRegistrar m_core;
};

class TaggedFactory final : public IPropertyValueFactory {
public:
    explicit TaggedFactory(std::string name) : tag(std::move(name)) {}
    // No value is ever made from these factories; the tests only ask which one was found, by its
    // tag.
    KRPropertyValue* CreateValue() const override { return nullptr; }
    std::string tag;
};

// Registers a factory per (code, tag) and notes what it was given.
class Registration final : public IPropertyFactoryRegistration {
public:
    Registration(std::string name, Events& events,
                 std::vector<std::pair<int32_t, std::string>> factories)
        : m_name(std::move(name)), m_events(events), m_factories(std::move(factories)) {}
    ~Registration() override { m_events.push_back(m_name + " deleted"); }
    // The checks show up in the text of the event. A lookup over a different map adds "elsewhere"
    // and a database that has no map loader yet adds "before loaders", so the plain "values
    // register" expected later proves both points at once.
    void Register(PropertyValueFactoryMap& factories, const PropertyRegistrationLookup& lookup,
                  ResourceDatabase& database) override {
        // Addresses are compared, as the lookup must serve the very map being filled and not an
        // equal copy.
        const bool ownMap = &lookup.GetFactories() == &factories;
        const bool loadersFirst = database.FindLoader(kPMap) != nullptr;
        m_events.push_back(m_name + " register" + (ownMap ? "" : " elsewhere") +
                           (loadersFirst ? "" : " before loaders"));
        for (const auto& [code, tag] : m_factories) {
            factories.Add(code, new TaggedFactory(tag));
        }
    }

private:
    std::string m_name;
    Events& m_events;
    std::vector<std::pair<int32_t, std::string>> m_factories;
};

std::string TagFor(const PropertyRegistrationLookup* lookup, const char* key) {
    if (lookup == nullptr) {
        return "<no lookup>";
    }
    const auto* factory = dynamic_cast<const TaggedFactory*>(lookup->FindForKey(StringToken(key)));
    return factory != nullptr ? factory->tag : "<none>";
}

TEST(ResourceSystemBuilder, BuildsTheSystemFromItsInputsAndTearsDownInOrder) {
    // Declared first and so destroyed last: the sink and the registrations still write to this
    // list from their destructors.
    Events events;
    TempFolder folder;
    // The only copy lies in a UK folder while the current SKU is us, so finding it later needs the
    // other listed SKU to be searched too.
    folder.Write("data/US/Config/UK/Zoo.xml", IntMapXml("Gates", 2));
    Settings settings;
    Platform platform(events);
    Registrar registrar(events);
    RecordingLogSink debugText;
    PropertyKeySchema schema;
    // The codes steer the lookups below: 0 and 77 have factories among the values, 5 only among
    // the enums.
    schema.Register("Legs", 0);
    schema.Register("Name", 5);
    schema.Register("Odd", 77);
    RecordingErrorSink errors;
    PropertyMapFactory mapFactory;
    PropertyLoaderRegistry registry(&errors, nullptr);

    ResourceSystemBuilderInputs inputs;
    inputs.startupConfig = &settings;
    inputs.platformServices = &platform;
    inputs.registrar = &registrar;
    inputs.debugTextSink = &debugText;
    inputs.keySchema = &schema;
    inputs.propertyLoaders = &registry;
    inputs.dataFolder = WideText(folder / "data");
    // Held by pointer so that the builder can be deleted at a chosen moment, after the system.
    // Code 0 is given twice on purpose, to see which factory is kept.
    auto builder = std::make_unique<ResourceSystemBuilder>(
        inputs, new Registration("values", events, {{0, "int"}, {0, "int again"}, {77, "odd"}}),
        new Registration("enums", events, {{5, "enum"}}));
    // The lookups do not exist until the system is created.
    EXPECT_EQ(builder->GetValueFactoryLookup(), nullptr);
    std::unique_ptr<ResourceSystem> system = builder->CreateResourceSystem();
    ASSERT_NE(system, nullptr);
    // The property registrations come after the loaders, values before enums.
    EXPECT_EQ(events, (Events{"log sink made", "register with picker", "values register",
                              "enums register"}));
    // The lookups serve this one system.
    EXPECT_EQ(builder->CreateResourceSystem(), nullptr);

    // Each lookup answers by the key's type in the schema, over its own factories; the first
    // factory of a code stays.
    const struct {
        // Legs has code 0 in the schema, so the value lookup finds "int", not "int again", and the
        // enum lookup finds nothing. NotAKey has no code at all and gets no factory from either.
        const char* key;
        const char* value;
        const char* enumValue;
    } lookups[] = {
        {"Legs", "int", "<none>"},
        {"Name", "<none>", "enum"},
        {"Odd", "odd", "<none>"},
        {"NotAKey", "<none>", "<none>"},
    };
    for (const auto& row : lookups) {
        EXPECT_EQ(TagFor(builder->GetValueFactoryLookup(), row.key), row.value) << row.key;
        EXPECT_EQ(TagFor(builder->GetEnumValueFactoryLookup(), row.key), row.enumValue) << row.key;
    }

    // The settings reach the system, which counts in the builder's tracker.
    EXPECT_TRUE(system->AddsPackagesAsOldest());
    EXPECT_EQ(Narrow(system->GetSkuResolver().GetCurrentSku()), "us");
    EXPECT_TRUE(system->GetDatabase().GetReportResourceErrors());
    // The same object and not a copy: what the system loads can be counted through the builder.
    EXPECT_EQ(&system->GetUsageTracker(), &builder->GetUsageTracker());
    EXPECT_TRUE(builder->GetUsageTracker().GetLogResources());
    // The key schema types binary maps: the picker reads them.
    EXPECT_NE(system->GetFormatPicker()->GetBinaryHandler(), nullptr);

    // Maps are read through the given property loaders; refused names go to the platform's log.
    {
        // These services hold a bare pointer to the system, so the loaders are registered inside a
        // block that ends before the system is reset.
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &mapFactory;
        services.archetypes = system.get();
        CoreLoaderRegistration loaders(services);
        const KRIntrusivePointer<IKRPropertyContainer> zoo =
            RequestPropertyMapRef(system->GetDatabase(), Name("Config/Zoo.xml"), true);
        ASSERT_TRUE(zoo);
        EXPECT_EQ(*IntAt(*zoo, "Gates"), 2);
        EXPECT_EQ(builder->GetUsageTracker().GetResourcesLoaded(), 1u);
        // A name that climbs out of its folder is refused and gives no map. The single text in the
        // platform's log shows that the sink made at the start is the one in use.
        EXPECT_FALSE(RequestPropertyMapRef(system->GetDatabase(), Name("../Zoo.xml"), true));
        ASSERT_EQ(platform.logTexts.size(), 1u);
        EXPECT_EQ(platform.logTexts[0].rfind("Resource cannot contain", 0), 0u);
    }

    // The building steps are dropped, so the next two comparisons see only the teardown.
    events.clear();
    system.reset();
    EXPECT_EQ(events, (Events{"unregister", "log sink deleted"}));
    EXPECT_FALSE(debugText.texts.empty()) << "no loose-file report";
    builder.reset();
    // The registrations belong to the builder: they outlive the system and go only now, values
    // before enums.
    EXPECT_EQ(events,
              (Events{"unregister", "log sink deleted", "values deleted", "enums deleted"}));
}

TEST(ResourceSystemBuilder, MissingInputsLeaveTheirPartsOut) {
    ResourceSystemBuilder builder(ResourceSystemBuilderInputs(), nullptr, nullptr);
    std::unique_ptr<ResourceSystem> system = builder.CreateResourceSystem();
    ASSERT_NE(system, nullptr);
    // With no schema and no property loaders given there is no picker, so callers must allow for
    // null.
    EXPECT_EQ(system->GetFormatPicker(), nullptr);
    EXPECT_FALSE(system->AddsPackagesAsOldest());
    EXPECT_TRUE(system->GetSkuResolver().GetSkus().empty());
    // Unlike the picker, both lookups are made even without registrations, and stay empty.
    ASSERT_NE(builder.GetValueFactoryLookup(), nullptr);
    EXPECT_EQ(builder.GetValueFactoryLookup()->GetFactories().Count(), 0u);
    EXPECT_EQ(builder.GetEnumValueFactoryLookup()->GetFactories().Count(), 0u);
    EXPECT_TRUE(system->Update());
    ResourceHandle handle;
    // With no registrar nothing can load a map; the request must return with an empty handle.
    system->Request(handle, Name("Config/Zoo.xml"), true, kPMap);
    EXPECT_FALSE(handle);
}

} // namespace
