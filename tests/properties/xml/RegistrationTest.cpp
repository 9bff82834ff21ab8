/*
 * Pins down which type codes the core registrations fill in, in which order, and what happens at
 * the end of a registration's life. Recording doubles take the place of the rule engine and the
 * publisher, so the tests can compare the codes requested and the pointers published with fixed
 * lists. Lookups then go through the loader registry or the saver table, as they would in use. The
 * order lists are exact, so adding or moving a registration means updating them.
 */
#include "XmlLoadSupport.h"

#include "properties/xml/CoreValueSavers.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the rule engine: a recognisable loader and saver for every code it is asked.
class CountingOperators final : public IOperatorPropertyCodecs {
public:
    class Loader final : public IPropertyValueLoader {
    public:
        // The tests compare loaders by address and never load with this one, so a null result is
        // enough.
        KRPropertyValueRef* Load(const KRUXMLNode&, void*) override { return nullptr; }
    };
    class Saver final : public IPropertyValueSaver {
    public:
        void Save(const KRPropertyValue&, KRUXMLElement&) override {}
    };

    IPropertyValueLoader* MakeLoader(int32_t code, PropertyLoaderRegistry&) override {
        // Noted before the loader is made, so the list shows the order in which the registration
        // asked.
        loaderCodes.push_back(code);
        return new Loader();
    }
    IPropertyValueSaver* MakeSaver(int32_t code, IPropertyElementWriter&) override {
        saverCodes.push_back(code);
        return new Saver();
    }

    std::vector<int32_t> loaderCodes;
    std::vector<int32_t> saverCodes;
};

class RecordingPublisher final : public IPropertyMapLoaderPublisher {
public:
    // Null is recorded too, because a null publication is how a loader is withdrawn.
    void PublishMapLoader(PropertyMapXmlLoader* loader) override { published.push_back(loader); }
    std::vector<PropertyMapXmlLoader*> published;
};

TEST(CoreRegistrations, LoadersAreRegisteredInTheirOrder) {
    RecordingErrorSink sink;
    PropertyLoaderRegistry registry(&sink, nullptr);
    PropertyMapFactory factory;
    CountingOperators operators;
    RecordingPublisher publisher;
    // The objects handed over here are declared before the registration and so outlive it; its
    // destructor still calls the publisher.
    CoreLoaderServices services;
    services.registry = &registry;
    services.mapFactory = &factory;
    services.operators = &operators;
    services.publisher = &publisher;
    {
        CoreLoaderRegistration registration(services);
        const std::vector<int32_t> expected = {
            14, 0,     2,     20,    21,    3,     8,     7,     9,     5,  55001, 55002, 4,
            10, 6,     15,    1,     11,    19,    13,    40044, 40043, 18, 10002, 10005, 10006,
            16, 12002, 12007, 12008, 20004, 12003, 12004, 10003, 10004, 25, 12005};
        EXPECT_EQ(registry.GetRegistrationOrder(), expected);
        // The loader count goes by code, so its match with the length of the order list means that
        // no code was registered twice.
        EXPECT_EQ(registry.GetLoaderCount(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(operators.loaderCodes,
                  (std::vector<int32_t>{10002, 10005, 10006, 12002, 12007, 12008, 20004, 12003,
                                        12004, 10003, 10004, 25, 12005}));
        // Code 16, the property map, is served by the map loader itself and is not requested from
        // the rule engine, though it sits among the operator codes in the order.
        EXPECT_EQ(registry.FindLoader(16), registration.GetMapLoader());
        EXPECT_EQ(GetPropertyMapXmlLoader(), registration.GetMapLoader());
        ASSERT_EQ(publisher.published.size(), 1u);
        EXPECT_EQ(publisher.published[0], registration.GetMapLoader());
        for (int32_t code : expected) {
            EXPECT_NE(registry.FindLoader(code), nullptr) << code;
        }
    }
    // Leaving the block destroyed the registration, which published once more, this time null.
    ASSERT_EQ(publisher.published.size(), 2u);
    EXPECT_EQ(publisher.published[1], nullptr);
    EXPECT_EQ(GetPropertyMapXmlLoader(), nullptr);
    // A failed lookup would have left a report here, so this also confirms that each lookup above
    // found its loader.
    EXPECT_TRUE(sink.texts.empty());
}

TEST(CoreRegistrations, WithoutTheRuleEngineTheOperatorCodesStayUnregistered) {
    RecordingErrorSink sink;
    PropertyLoaderRegistry registry(&sink, nullptr);
    PropertyMapFactory factory;
    CoreLoaderServices services;
    services.registry = &registry;
    services.mapFactory = &factory;
    CoreLoaderRegistration registration(services);
    EXPECT_EQ(registry.GetLoaderCount(), 27);
    EXPECT_EQ(registry.FindLoader(12005), nullptr);
    // The report comes from the FindLoader call just above; registering without a rule engine adds
    // none of its own.
    EXPECT_EQ(sink.texts, std::vector<std::string>{
                              "No property loader found for property type 'PropertySetter'."});
}

TEST(CoreRegistrations, SaversAreRegisteredInTheirOrderWithTheTableAsMapSaver) {
    // The table gets no schema, since this test looks at registration and saves nothing.
    PropertyMapXmlSaver table(nullptr);
    CountingOperators operators;
    CorePropertySaverRegistration registration(table, nullptr, &operators);
    const std::vector<int32_t> expected = {
        0,     3,     2,     4,  5,     8,     7,     9,     6,     10,    20,    21,
        15,    14,    1,     11, 16,    18,    19,    13,    40044, 40043, 10002, 10005,
        10006, 12007, 20004, 25, 12003, 12004, 10003, 10004, 20002, 12002, 12005, 12008};
    EXPECT_EQ(table.GetRegistrationOrder(), expected);
    EXPECT_EQ(table.GetSaverCount(), static_cast<int32_t>(expected.size()));
    // The table acts as the saver for maps, so nested maps come back to the same object and its
    // savers.
    EXPECT_EQ(table.FindSaver(16), &table);
    EXPECT_EQ(operators.saverCodes,
              (std::vector<int32_t>{10002, 10005, 10006, 12007, 20004, 25, 12003, 12004, 10003,
                                    10004, 20002, 12002, 12005, 12008}));
    for (int32_t code : expected) {
        ASSERT_NE(table.FindSaver(code), nullptr) << code;
        // Both flags are false for the core savers: they fill in an element that the table has
        // made, and do not write CDATA.
        EXPECT_FALSE(table.FindSaver(code)->WritesOwnElement()) << code;
        EXPECT_FALSE(table.FindSaver(code)->WritesCData()) << code;
    }
}

TEST(CoreRegistrations, ALaterRegistrationReplacesTheLoaderOfItsCode) {
    RecordingErrorSink sink;
    PropertyLoaderRegistry registry(&sink, nullptr);
    registry.Register(3, new CountingOperators::Loader());
    IPropertyLoader* second = new CountingOperators::Loader();
    registry.Register(3, second);
    registry.Register(1, new CountingOperators::Loader());
    // Three calls but two codes: the second loader for code 3 took the place of the first.
    EXPECT_EQ(registry.GetLoaderCount(), 2);
    EXPECT_EQ(registry.FindLoader(3), second);
}

} // namespace
